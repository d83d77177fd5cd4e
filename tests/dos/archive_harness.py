#!/usr/bin/env python3
"""The DOS archive as a sysop gets it: its files, then DOOR.BAT under DOSBox.

The archive is unpacked into a node folder of a DOSBox drive (C:\\BBS\\NODE1,
where the sample batch goes), beside the BBS's drop file and a LOOP.BAT; the
door step the batch calls (C:\\DOORS\\MYDOOR\\MYDOOR.BAT) and LOOP.BAT each leave
a mark on the drive. DOOR.BAT runs for an admitted and for a refused caller,
with COM1 a null modem to a listener here: the caller gets the report both
times, the door step runs for the admitted caller only, LOOP for the refused
one only, and the batch returns to the BBS each time.

    archive_harness.py --dosbox dosbox --archive GATE100.ZIP --gate GATE.COM \\
        --readme README.md --license LICENSE --work DIR [--keep]
"""
import argparse
import os
import shutil
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (CRLF, Listener, drop_file, report_lines, run_dosbox_headless,  # noqa: E402
                     serial_line, write_dosbox_config)

MEMBERS = ["GATE.COM", "GATE.TXT", "FILE_ID.DIZ", "DOOR.BAT", "LICENSE.TXT"]
NODE = ("BBS", "NODE1")
DOOR_STEP = ("DOORS", "MYDOOR", "MYDOOR.BAT")
CALLERS = [  # name, minutes left, admitted
    (b"JOHN SMITH", b"45", True),
    (b"MARY JENKINS", b"4", False),
]


def text_lines(data, name, failures, most_columns, most_lines=None, ascii_only=False):
    """The lines of a DOS text member, checked: CR LF after each, the limits kept."""
    if not data.endswith(CRLF) or data.replace(CRLF, b"").find(b"\n") >= 0 or \
            data.replace(CRLF, b"").find(b"\r") >= 0:
        failures.append(f"{name}: not CR LF line ends throughout")
    lines = data.split(CRLF)[:-1]
    for number, line in enumerate(lines, 1):
        if len(line) > most_columns:
            failures.append(f"{name}:{number}: {len(line)} columns, at most {most_columns}")
        if ascii_only and any(byte < 0x20 or byte > 0x7E for byte in line):
            failures.append(f"{name}:{number}: not plain ASCII: {line!r}")
        if any(byte < 0x20 for byte in line):
            failures.append(f"{name}:{number}: a control character: {line!r}")
    if most_lines is not None and len(lines) > most_lines:
        failures.append(f"{name}: {len(lines)} lines, at most {most_lines}")
    return [line.decode("cp437") for line in lines]


def check_members(archive, args, failures):
    names = archive.namelist()
    if sorted(names) != sorted(MEMBERS):
        failures.append(f"the archive holds {names}, not {MEMBERS}")
        return
    if archive.read("GATE.COM") != open(args.gate, "rb").read():
        failures.append("GATE.COM in the archive is not the one built")
    manual = text_lines(archive.read("GATE.TXT"), "GATE.TXT", failures, 79)
    for heading in ("Installing it", "The drop files", "ERRORLEVEL and what the screen says"):
        if heading not in manual:
            failures.append(f"GATE.TXT has no section {heading!r}")
    text_lines(archive.read("FILE_ID.DIZ"), "FILE_ID.DIZ", failures, 45, 10, ascii_only=True)
    batch = text_lines(archive.read("DOOR.BAT"), "DOOR.BAT", failures, 79, ascii_only=True)
    # The README and the manual show the same batch.
    readme = open(args.readme, encoding="utf-8").read().splitlines()
    if not any(readme[i:i + len(batch)] == batch for i in range(len(readme))):
        failures.append("the README's door batch is not DOOR.BAT")
    shown = [line.strip() for line in manual]
    if not any(shown[i:i + len(batch)] == batch for i in range(len(shown))):
        failures.append("GATE.TXT's door batch is not DOOR.BAT")
    licence = text_lines(archive.read("LICENSE.TXT"), "LICENSE.TXT", failures, 79, ascii_only=True)
    if licence != open(args.license, encoding="utf-8").read().splitlines():
        failures.append("LICENSE.TXT is not the project's LICENSE")


def unpack(archive, args, name, minutes):
    os.makedirs(args.work, exist_ok=True)
    drive = tempfile.mkdtemp(prefix="archive_door_batch.", dir=os.path.abspath(args.work))
    node = os.path.join(drive, *NODE)
    os.makedirs(node)
    archive.extractall(node)
    with open(os.path.join(node, "SFDOORS.DAT"), "wb") as f:
        f.write(b"".join(line + CRLF for line in drop_file(name=name, minutes=minutes)))
    with open(os.path.join(node, "LOOP.BAT"), "wb") as f:
        f.write(b"@ECHO OFF\r\nECHO loop> C:\\LOOP.RAN\r\n")
    step = os.path.join(drive, *DOOR_STEP)
    os.makedirs(os.path.dirname(step))
    with open(step, "wb") as f:
        f.write(b"@ECHO OFF\r\nECHO door> C:\\DOOR.RAN\r\n")
    return drive


def run_batch(drive, args):
    listener = Listener()
    config = os.path.join(drive, "dosbox.conf")
    batch = "\\" + "\\".join(NODE) + "\\DOOR.BAT"
    autoexec = ["@echo off", f'mount c "{drive}"', "c:", f"CALL {batch}", "ECHO back> C:\\BACK.RAN", "exit"]
    write_dosbox_config(config, serial_line(listener), "disabled", False, autoexec)
    seconds = run_dosbox_headless(args.dosbox, config, drive)
    listener.close()
    return bytes(listener.received), seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--archive", required=True)
    parser.add_argument("--gate", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the drives of passing runs")
    args = parser.parse_args()
    if not args.dosbox or shutil.which(args.dosbox) is None:
        print("dosbox is not installed (apt-get install dosbox)")
        return 1
    failures = []
    with zipfile.ZipFile(args.archive) as archive:
        check_members(archive, args, failures)
        if failures:
            for failure in failures:
                print("FAIL:", failure)
            return 1
        drives = []
        for name, minutes, admitted in CALLERS:
            drive = unpack(archive, args, name, minutes)
            drives.append(drive)
            received, seconds = run_batch(drive, args)
            caller = f"{name.decode()} ({minutes.decode()} minutes)"
            print(f"{caller}: DOSBox ran {seconds:.2f} s in {drive}")
            expected = b"".join(line + CRLF for line in report_lines(name, minutes))
            if received != expected:
                failures.append(f"{caller}: the caller got {received!r}")
            ran = {mark: os.path.exists(os.path.join(drive, mark)) for mark in ("DOOR.RAN", "LOOP.RAN", "BACK.RAN")}
            for mark, want in (("DOOR.RAN", admitted), ("LOOP.RAN", not admitted), ("BACK.RAN", True)):
                if ran[mark] != want:
                    what = {"DOOR.RAN": "the door step", "LOOP.RAN": "LOOP", "BACK.RAN": "the return to the BBS"}
                    failures.append(f"{caller}: {what[mark]} {'did not run' if want else 'ran'}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures and not args.keep:
        for drive in drives:
            shutil.rmtree(drive, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
