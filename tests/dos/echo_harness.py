#!/usr/bin/env python3
"""ECHO.COM under DOSBox: the serial driver in both directions on a real
(emulated) 16550, through DOSBox's null modem to a listener of this script.

DOSBox calls the listener when the program raises DTR (usedtr:1, which also
makes the line transparent and asserts DCD while connected). The run:

  1. ECHO reports the carrier over the line; 4096 bytes, sixteen rounds of every
     value 00h to FFh (the first in order), come back exactly and in order, and
     the round trip is timed;
  2. command bytes: DTR dropped and raised, the receive ring flushed with ten
     bytes waiting, the transmit ring flushed with 1000 bytes queued;
  3. a last echo, and ECHO quits on command.

DOSBox 0.74 calls only once and leaves DCD on after the far end has gone
(only DSR and CTS drop), so the one carrier change that shows is its coming
when the program raises DTR at open.

    echo_harness.py --dosbox dosbox --helpers DIR --work DIR [--keep] [--runs N]
"""

import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import write_dosbox_config  # noqa: E402  one DOSBox set-up for every run

RUN_LIMIT_SECONDS = 60  # DOSBox is killed past this
SPEED = 38400
DATA_BYTES = 4096
PROGRAM_SECONDS = 40    # ECHO's own bound
STEP_SECONDS = 15       # the longest wait for one answer
FLUSH_TEST_BYTES = 1000


def all_byte_data():
    """Every value 00h..FFh sixteen times: in order, then shuffled rounds."""
    rounds = [bytes(range(256))]
    shuffle = random.Random(0x8250)
    for _ in range(DATA_BYTES // 256 - 1):
        values = list(range(256))
        shuffle.shuffle(values)
        rounds.append(bytes(values))
    return b"".join(rounds)


def write_config(path, folder, port):
    autoexec = ["@echo off", f'mount c "{folder}"', "c:",
                # A bare ECHO.COM would be the shell's own ECHO command.
                f"C:\\ECHO.COM {SPEED} {DATA_BYTES} {PROGRAM_SECONDS}", "exit"]
    write_dosbox_config(path, f"nullmodem server:127.0.0.1 port:{port} transparent:1 usedtr:1", "disabled",
                        False, autoexec)


class Caller:
    """One connection from DOSBox: everything it sends lands in received."""

    def __init__(self, connection):
        self.connection = connection
        self.received = bytearray()
        self.lock = threading.Condition()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                chunk = self.connection.recv(4096)
            except OSError:
                chunk = b""
            with self.lock:
                if not chunk:
                    self.closed = True
                    self.lock.notify_all()
                    return
                self.received += chunk
                self.lock.notify_all()

    closed = False

    def expect(self, length, what, timeout=STEP_SECONDS):
        """The next length bytes (fewer if the time runs out or the line closes)."""
        end = time.monotonic() + timeout
        with self.lock:
            while len(self.received) < length and not self.closed:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)
            got = bytes(self.received[:length])
            del self.received[:length]
        return got

    def until(self, ending, timeout=STEP_SECONDS):
        end = time.monotonic() + timeout
        with self.lock:
            while ending not in self.received and not self.closed:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)
            at = self.received.find(ending)
            cut = at + len(ending) if at >= 0 else len(self.received)
            got = bytes(self.received[:cut])
            del self.received[:cut]
        return got

    def send(self, data):
        self.connection.sendall(data)

    def hang_up(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()
        self.thread.join(timeout=5)


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, actual, expected, what):
        if actual != expected:
            self.failures.append(f"{what}:\n  got  {actual!r}\n  want {expected!r}")
        return actual == expected


def converse(server, checks, figures):
    """The harness's side of the run, step by step; stops at the first step that fails."""
    server.settimeout(RUN_LIMIT_SECONDS / 2)
    first = Caller(server.accept()[0])
    if not checks.equal(first.until(b"\r\n"), b"CARRIER ON\r\n", "first thing on the line"):
        return

    data = all_byte_data()
    started = time.monotonic()
    first.send(data)
    echoed = first.expect(len(data), "the echo")
    figures["round_trip_seconds"] = time.monotonic() - started
    if not checks.equal(echoed, data, f"echo of {len(data)} bytes, every value 00h-FFh sixteen times"):
        return

    first.send(b"hello D")
    if not checks.equal(first.until(b"\r\n"), b"hello DTR 0A 0B\r\n", "DTR dropped (MCR 0Ah) and raised (0Bh)"):
        return
    first.send(b"R0123456789")
    if not checks.equal(first.until(b"\r\n"), b"RX FLUSHED 000A\r\n", "receive ring flushed with 10 bytes waiting"):
        return
    first.send(b"after")
    if not checks.equal(first.expect(5, "echo after the flush"), b"after", "echo after the receive flush"):
        return
    first.send(b"T")
    answer = first.until(b"\r\n")
    sent_x = len(answer) - len(answer.lstrip(b"x"))
    tail = answer[sent_x:]
    if not checks.equal(tail[:11], b"TX FLUSHED ", "transmit flush answer"):
        return
    flushed = int(tail[11:15], 16)
    checks.equal(sent_x + flushed, FLUSH_TEST_BYTES, "bytes sent before the flush + bytes flushed")
    checks.equal(flushed > FLUSH_TEST_BYTES // 2, True, f"most of the queue flushed ({flushed})")
    figures["sent_before_tx_flush"] = sent_x

    first.send(b"abcQ")
    checks.equal(first.until(b"BYE\r\n"), b"abcBYE\r\n", "echo, then quit")
    first.thread.join(timeout=STEP_SECONDS)  # the program closes the port and DOSBox the line


def expected_log(flushed):
    return [
        "OPEN 0000",
        f"DIVISOR {115200 // SPEED:04X} LCR 03",
        "CARRIER ON",
        f"DATA ECHOED {DATA_BYTES:04X}",
        "DTR 0A 0B",
        "RX FLUSHED 000A",
        f"TX FLUSHED {flushed:04X}",
        "BYE",
    ]


def run(args):
    os.makedirs(args.work, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="echo.", dir=os.path.abspath(args.work))
    shutil.copy(os.path.join(args.helpers, "ECHO.COM"), folder)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    config = os.path.join(folder, "dosbox.conf")
    write_config(config, folder, server.getsockname()[1])
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    checks, figures = Checks(), {}
    started = time.monotonic()
    with open(os.path.join(folder, "dosbox.log"), "wb") as log:
        dosbox = subprocess.Popen([args.dosbox, "-conf", config, "-exit"], env=environment, stdout=log,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            converse(server, checks, figures)
        except (OSError, socket.timeout) as error:
            checks.failures.append(f"the line: {error!r}")
        try:
            dosbox.wait(timeout=max(1, RUN_LIMIT_SECONDS - (time.monotonic() - started)))
        except subprocess.TimeoutExpired:
            dosbox.kill()
            dosbox.wait()
            checks.failures.append(f"DOSBox did not end within {RUN_LIMIT_SECONDS} s")
    server.close()

    log_path = os.path.join(folder, "ECHO.TXT")
    lines = open(log_path, "rb").read().decode("ascii", "replace").split("\r\n")[:-1] if os.path.exists(log_path) else []
    flushed = FLUSH_TEST_BYTES - figures.get("sent_before_tx_flush", 0)
    checks.equal(lines, expected_log(flushed), "ECHO.TXT, the program's own account")
    return checks, figures, folder


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=1, help="repeat, for the round-trip figure")
    parser.add_argument("--keep", action="store_true", help="keep the folder of a passing run")
    args = parser.parse_args()
    if not args.dosbox or shutil.which(args.dosbox) is None:
        print("dosbox is not installed (apt-get install dosbox)")
        return 1
    line_seconds = DATA_BYTES * 10 / SPEED  # start, 8 data, stop
    ok = True
    for _ in range(args.runs):
        checks, figures, folder = run(args)
        trip = figures.get("round_trip_seconds")
        if trip is not None:
            print(f"echo round trip of {DATA_BYTES} bytes at {SPEED} bit/s: {trip:.3f} s "
                  f"(the line alone: {line_seconds:.3f} s each way; {DATA_BYTES / trip:.0f} B/s "
                  f"of {SPEED // 10} B/s)")
        if "sent_before_tx_flush" in figures:
            print(f"{figures['sent_before_tx_flush']} of {FLUSH_TEST_BYTES} bytes left before the transmit flush")
        print(f"run folder: {folder}")
        for failure in checks.failures:
            print("FAIL:", failure)
        if checks.failures:
            ok = False
        elif not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
