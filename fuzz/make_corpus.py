#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/), and
adds single cases to them.

  fuzz/make_corpus.py                       every seed, rewritten
  fuzz/make_corpus.py gate NAME DROPFILE [--com1] [--com2] [--ems PAGES]
                      [--no-drop-file] [--speed1 N] [--speed2 N] [--mode N]
                      [--format NAME] [--mark X] [--argument none|file|folder|missing]
                      [--dos] [--com3] [--com4] [--fossil PORT]...
                                            one whole-gate case from a drop file

A case is a file of input bytes as the target decodes them
(fuzz/gate_case.cpp, fuzz/store_case.cpp, fuzz/bus_case.cpp).
"""
import argparse
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")

# ---- the whole gate ---------------------------------------------------------
SPEEDS = {38400: 0, 2400: 1, 115200: 2, 300: 3}
MODES = [0x03, 0x02, 0x07, 0x00, 0x01, 0x04, 0x05, 0x06, 0x0D, 0x0E, 0x10, 0x12, 0x13, 0x11]
FORMATS = ["SFDOORS.DAT", "DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF", "CHAIN.TXT", "CALLINFO.BBS", "PCBOARD.SYS",
           "DORINFOx.DEF"]
# The sysop's GATE_BBS_NAME, as fuzz/gate_case.cpp numbers them: unset, a
# name, 60 bytes (the most taken whole), set but empty.
BBS_NAMES = [None, "name", "sixty", "empty"]
# DORINFOx.DEF's node marks, as fuzz/gate_case.cpp numbers them.
MARKS = ["2", "9", "0", "A", "Z", "a", "z", "11", "42", "99", "1", "", "123", "_", "B", "7"]
ARGUMENTS = {"none": 0, "file": 1, "folder": 2, "missing": 3}


# INT 14h: the BIOS's, a FOSSIL, a FOSSIL without driver information (its
# highest function 0Fh), a handler that answers as one without the signature.
INT14 = {"bios": 0, "fossil": 1, "fossil-without-info": 2, "no-signature": 3}
TAKES = {"all": 0, 1: 1, 3: 2, 0: 3}


def gate_case(drop, com1=True, com2=False, ems=None, drop_file=True, lcr=0, mcr=0,
              speed1=38400, speed2=38400, mode=0x03, page=0, text_on_screen=False,
              ier_rdi=False, irq3_masked=True, irq4_masked=True, near_midnight=False, typed=0,
              drop_format="SFDOORS.DAT", small_letters=False, later_formats_too=False, dos=False,
              int14="bios", served=(), takes="all", carrier=True, line_held=False, buffer=1024,
              mark="2", argument="none", com3=False, com4=False, bbs_name=None):
    wiring = (com1 and 1) | (com2 and 2) | ((ems is not None) and 4) | ((not drop_file) and 8)
    wiring |= (lcr & 3) << 4 | (mcr & 3) << 6
    speeds = SPEEDS[speed1] | SPEEDS[speed2] << 2 | MODES.index(mode) << 4
    screen = (page & 7) | (text_on_screen and 8) | (ier_rdi and 0x10) | (irq3_masked and 0x20)
    screen |= (irq4_masked and 0x40) | (near_midnight and 0x80)
    files = FORMATS.index(drop_format) | (small_letters and 8) | (later_formats_too and 0x10) | (dos and 0x20)
    files |= ARGUMENTS[argument] << 6
    fossil = INT14[int14] | (1 in served and 4) | (2 in served and 8) | TAKES[takes] << 4
    fossil |= (carrier and 0x40) | (line_held and 0x80)
    more = MARKS.index(mark) | (com3 and 0x10) | (com4 and 0x20) | BBS_NAMES.index(bbs_name) << 6
    return bytes([wiring, speeds, screen, (ems or 0) & 0xFF, typed & 0xFF, files, fossil, buffer // 8 - 1,
                  more]) + drop


def lines(*texts, end=b"\r\n"):
    return b"".join(t + end for t in texts)


def drop(name=b"GUEST", port=b"1", minutes=b"45", flag=b"FALSE", speed=b"x5"):
    return lines(b"1", name, b"x3", b"x4", speed, port, minutes, b"x8", b"x9", flag)


def door_sys(name=b"JOHN SMITH", port=b"COM1:", minutes=b"45", graphics=b"GR", count=52):
    texts = [b"x%d" % (n + 1) for n in range(count)]
    for number, value in ((1, port), (10, name), (19, minutes), (20, graphics)):
        if number <= count:
            texts[number - 1] = value
    return lines(*texts)


def dorinfo1_def(first=b"JOHN", last=b"SMITH", port=b"COM1", graphics=b"1", minutes=b"45"):
    return lines(b"BBS", b"SAM", b"SYSOP", port, b"38400 BAUD,N,8,1", b"0", first, last, b"CITY", graphics,
                 b"100", minutes, b"-1")


def door32_sys(comm_type=b"2", name=b"JOHN SMITH", minutes=b"45", emulation=b"1"):
    return lines(comm_type, b"3", b"38400", b"BBS 1.0", b"17", name, b"JOHNNY", b"100", minutes, emulation, b"1")


def chain_txt(real=b"JOHN SMITH", ansi=b"1", remote=b"1", seconds=b"2700", port=b"1", end=b"\r\n"):
    texts = [b"x%d" % (n + 1) for n in range(32)]
    for number, value in ((3, real), (14, ansi), (15, remote), (16, seconds), (21, port)):
        texts[number - 1] = value
    return lines(*texts, end=end)


def callinfo_bbs(name=b"JOHN SMITH", minutes=b"45", colour=b"COLOR", logon=b"REMOTE", port=b"COM1"):
    texts = [b"x%d" % (n + 1) for n in range(36)]
    for number, value in ((1, name), (5, minutes), (6, colour), (28, logon), (29, port)):
        texts[number - 1] = value
    return lines(*texts)


def pcboard_sys(name=b"JOHN SMITH", pad=b" ", minutes=45, port=b"1", speed=b"38400", ansi=1, size=144):
    record = bytearray(b"\0" * max(size, 129))
    record[18:23] = speed.ljust(5)[:5]
    record[84:109] = name[:25].ljust(25, pad)
    record[109:111] = struct.pack("<h", minutes)
    record[125] = port[0] if isinstance(port, bytes) else port
    record[128] = ansi
    return bytes(record[:size])


def numbered(count):
    texts = [b"1", b"SYSOP", b"x3", b"x4", b"x5", b"1", b"30", b"x8", b"x9", b"FALSE"]
    texts += [b"line %d" % n for n in range(11, count + 1)]
    return lines(*texts[:count])


def gate_seeds():
    node1 = open(os.path.join(ROOT, "examples", "node1", "SFDOORS.DAT"), "rb").read()
    node2 = open(os.path.join(ROOT, "examples", "node2", "SFDOORS.DAT"), "rb").read()
    long_line = b"N" * 255
    seeds = {
        "node1-com1-ems": gate_case(node1, ems=64),
        "node1-com2-only": gate_case(node1, com1=False, com2=True, speed2=2400),
        "node1-no-uart": gate_case(node1, com1=False),
        "node2-com1-ems": gate_case(node2, ems=64, text_on_screen=True),
        "node2-both-conventional": gate_case(node2, com2=True, speed1=115200, typed=200),
        "node1-caller-types": gate_case(node1, ems=64, typed=40, mcr=3, ier_rdi=True, irq4_masked=False),
        "node2-300-baud": gate_case(node2, speed1=300, lcr=1, mcr=1),
        "node2-midnight": gate_case(node2, near_midnight=True, mode=0x07, page=2),
        "missing-drop-file": gate_case(b"", com2=True, drop_file=False),
        "empty-file": gate_case(b""),
        "three-lines": gate_case(b"1\r\nSHORT\r\nx3\r\n"),
        "no-final-line-end": gate_case(b"1\r\nBOB\r\n3\r\n4\r\n5\r\n1\r\n7\r\n8\r\n9\r\nFALSE"),
        "hundred-lines": gate_case(numbered(100), ems=8),
        "hundred-and-fifty-lines": gate_case(numbered(150)),
        "name-of-300": gate_case(drop(name=b"N" * 300), mode=0x13),
        "nul-in-name": gate_case(drop(name=b"Jo\0e", flag=b"")),
        "escape-and-bell": gate_case(drop(name=b"\x1b[2J\x1b[31mEVE\x07", flag=b"")),
        "non-ascii-name": gate_case(drop(name=b"Ren\x82 \xb0\xdb\xff", flag=b"")),
        "lone-cr-in-name": gate_case(drop(name=b"ANN\rBOB", flag=b"")),
        "end-mark-in-name": gate_case(drop(name=b"ED\x1aDIE", flag=b"")),
        "lf-line-ends": gate_case(lines(b"1", b"LF", b"3", b"4", b"5", b"2", b"9", b"8", b"9", b"TRUE",
                                        end=b"\n"), com2=True),
        "cr-line-ends": gate_case(lines(b"1", b"CR", b"3", b"4", b"5", b"1", b"9", b"8", b"9", b"TRUE",
                                        end=b"\r")),
        "flag-true-mode-1": gate_case(drop(flag=b"TRUE"), mode=0x01, page=3, text_on_screen=True),
        "flag-false-mode-13h": gate_case(drop(flag=b"FALSE"), mode=0x13, text_on_screen=True),
        "flag-small-letters": gate_case(drop(flag=b"true"), text_on_screen=True),
        "port-two": gate_case(drop(port=b"2"), com2=True, speed2=2400),
        "port-two-missing": gate_case(drop(port=b"2")),
        "port-com2": gate_case(drop(port=b"COM2"), com2=True),
        "port-blank-two": gate_case(drop(port=b" 2"), com2=True),
        "local-logon": gate_case(drop(speed=b"0"), com2=True, mcr=3, ier_rdi=True),
        "local-logon-refused-port-two": gate_case(drop(speed=b"0", port=b"2", minutes=b"3"), com2=True),
        "speed-zeros-is-a-caller": gate_case(drop(speed=b"00", minutes=b"3")),
        "minutes-leading-zero": gate_case(drop(minutes=b"045")),
        "minutes-saturate": gate_case(drop(minutes=b"99999")),
        "minutes-below-range": gate_case(drop(minutes=b"-40000")),
        "minutes-negative": gate_case(drop(minutes=b"-3")),
        "minutes-text": gate_case(drop(minutes=b"lots")),
        "minutes-blanks-sign": gate_case(drop(minutes=b"  +6x")),
        "minutes-long": gate_case(drop(name=long_line, minutes=b"7" + b"0" * 254), ier_rdi=True),
        "store-short-of-ems": gate_case(lines(*[long_line] * 100), ems=2),
        "store-no-ems-pages": gate_case(node1, ems=0),
        "door-sys": gate_case(door_sys(), drop_format="DOOR.SYS", com2=True),
        "door-sys-31-lines-com2-ng": gate_case(door_sys(port=b"COM2:", graphics=b"NG", minutes=b"5", count=31),
                                               drop_format="DOOR.SYS", com2=True),
        "door-sys-com0-local": gate_case(door_sys(port=b"COM0:"), drop_format="DOOR.SYS", com2=True),
        "door-sys-com12-7e": gate_case(door_sys(port=b"COM12:", graphics=b"7E"), drop_format="DOOR.SYS"),
        "door-sys-small-letters-rip": gate_case(door_sys(graphics=b"RIP"), drop_format="DOOR.SYS",
                                                small_letters=True, later_formats_too=True),
        "door-sys-ten-lines": gate_case(door_sys(count=10), drop_format="DOOR.SYS"),
        "dorinfo1-def": gate_case(dorinfo1_def(), drop_format="DORINFO1.DEF"),
        "dorinfo1-def-no-last-name-plain": gate_case(dorinfo1_def(last=b"", graphics=b"0"), drop_format="DORINFO1.DEF"),
        "dorinfo1-def-long-names-com2": gate_case(dorinfo1_def(first=b"F" * 200, last=b"L" * 100, port=b"COM2"),
                                                  drop_format="DORINFO1.DEF", com2=True),
        "dorinfo1-def-com0-minus-one": gate_case(dorinfo1_def(port=b"COM0", graphics=b"-1", minutes=b"-1"),
                                                 drop_format="DORINFO1.DEF"),
        "door32-sys": gate_case(door32_sys(), drop_format="DOOR32.SYS", later_formats_too=True),
        "door32-sys-local": gate_case(door32_sys(comm_type=b"0", emulation=b"0"), drop_format="DOOR32.SYS",
                                      com2=True),
        "door32-sys-emulation-five": gate_case(door32_sys(emulation=b"5", minutes=b"2"), drop_format="DOOR32.SYS",
                                               small_letters=True),
        "door32-sys-dos-program": gate_case(door32_sys(), drop_format="DOOR32.SYS", dos=True),
        "door32-sys-dos-program-decoys": gate_case(door32_sys(), drop_format="DOOR32.SYS", dos=True,
                                                   later_formats_too=True),
        "sfdoors-dat-before-decoys": gate_case(node1, later_formats_too=True),
        "no-sfdoors-dat-decoys-after": gate_case(b"", drop_file=False, later_formats_too=True),
        "report-over-a-40-column-screen": gate_case(b"1\r\nGUEST\r\nx3\r\nx4\r\nx5\r\x1a1\r\n45\r\n",
                                                    mode=0x01, page=3, text_on_screen=True),
        # A FOSSIL: where it serves the port it has it, the UART beside it untouched.
        "fossil-com1-uart-beside": gate_case(node1, int14="fossil", served=(1,), speed1=2400),
        "fossil-both-ports-line-two": gate_case(drop(port=b"2", minutes=b"3"), com1=False, int14="fossil",
                                                served=(1, 2), speed2=300),
        "fossil-com2-only-uart-on-com1": gate_case(node1, com2=True, int14="fossil", served=(2,)),
        "fossil-com2-only-no-uart": gate_case(drop(minutes=b"2"), com1=False, int14="fossil", served=(2,),
                                              speed2=2400),
        "fossil-takes-nothing": gate_case(node2, com1=False, int14="fossil", served=(1,), takes=0),
        "fossil-buffer-fills-on-a-held-line": gate_case(node1, com1=False, int14="fossil", served=(1,),
                                                        line_held=True, buffer=64),
        "fossil-held-line-no-carrier": gate_case(drop(minutes=b"4"), int14="fossil", served=(1,),
                                                 line_held=True, carrier=False),
        "fossil-one-a-call-small-buffer": gate_case(node2, com1=False, int14="fossil", served=(1,), takes=1,
                                                    buffer=8, speed1=115200),
        "fossil-without-info": gate_case(node1, com1=False, int14="fossil-without-info", served=(1,),
                                         speed1=300, line_held=True, buffer=128),
        # It takes the whole report and its line holds it: the drain waits out its bound, at 300 bit/s.
        "fossil-without-info-drain-bound": gate_case(node1, com1=False, int14="fossil-without-info",
                                                     served=(1,), speed1=115200, line_held=True, buffer=2048),
        "int14-without-signature": gate_case(node1, com2=True, int14="no-signature", served=(1, 2)),
        "fossil-local-logon": gate_case(drop(speed=b"0", minutes=b"3"), com2=True, int14="fossil",
                                        served=(1, 2)),
        # Ports 3 and 4 alone, by every format's spelling.
        "sfdoors-dat-port-3": gate_case(drop(port=b"3"), com2=True, com3=True),
        "sfdoors-dat-port-4-missing": gate_case(drop(port=b"4", minutes=b"2"), com2=True),
        "door-sys-com4-without-colon": gate_case(door_sys(port=b"COM4"), drop_format="DOOR.SYS", com4=True),
        "door-sys-com0-without-colon": gate_case(door_sys(port=b"COM0"), drop_format="DOOR.SYS", com3=True),
        "fossil-port-3-by-uart": gate_case(drop(port=b"3"), int14="fossil", served=(1, 2), com3=True),
        # COM3 drives IRQ 4 beside a COM1 whose receiver interrupt the BBS left on.
        "com3-beside-a-noisy-com1": gate_case(drop(port=b"3"), com3=True, ier_rdi=True, irq4_masked=False,
                                              typed=30),
        # CHAIN.TXT's seconds, CALLINFO.BBS, PCBOARD.SYS's record.
        "chain-txt": gate_case(chain_txt(), drop_format="CHAIN.TXT", com2=True),
        "chain-txt-padded-seconds-lf": gate_case(chain_txt(seconds=b"    2700.00", ansi=b"0", end=b"\n"),
                                                 drop_format="CHAIN.TXT", small_letters=True),
        "chain-txt-seconds-beyond-16-bits": gate_case(chain_txt(seconds=b"59940"), drop_format="CHAIN.TXT"),
        "chain-txt-negative-seconds": gate_case(chain_txt(seconds=b"-61"), drop_format="CHAIN.TXT"),
        "chain-txt-local-port-2": gate_case(chain_txt(remote=b"0", port=b"2"), drop_format="CHAIN.TXT",
                                            com2=True),
        "chain-txt-port-4": gate_case(chain_txt(port=b"4"), drop_format="CHAIN.TXT", com4=True,
                                      later_formats_too=True),
        "callinfo-bbs": gate_case(callinfo_bbs(), drop_format="CALLINFO.BBS"),
        "callinfo-bbs-bare-port-3-mono": gate_case(callinfo_bbs(port=b"3", colour=b"MONO", minutes=b"5"),
                                                   drop_format="CALLINFO.BBS", com3=True),
        "callinfo-bbs-local": gate_case(callinfo_bbs(logon=b"LOCAL"), drop_format="CALLINFO.BBS", com2=True),
        "pcboard-sys": gate_case(pcboard_sys(), drop_format="PCBOARD.SYS"),
        "pcboard-sys-nuls-digit-ansi-binary-port-2": gate_case(pcboard_sys(pad=b"\0", ansi=ord("1"), port=2),
                                                               drop_format="PCBOARD.SYS", com2=True),
        "pcboard-sys-local-speed": gate_case(pcboard_sys(speed=b"Local", minutes=5), drop_format="PCBOARD.SYS"),
        "pcboard-sys-port-digit-0-151": gate_case(pcboard_sys(port=b"0", size=151), drop_format="PCBOARD.SYS"),
        "pcboard-sys-minutes-1ah": gate_case(pcboard_sys(minutes=26, ansi=ord("Y")), drop_format="PCBOARD.SYS"),
        "pcboard-sys-negative-129": gate_case(pcboard_sys(minutes=-300, size=129), drop_format="PCBOARD.SYS"),
        "pcboard-sys-short": gate_case(pcboard_sys(size=128), drop_format="PCBOARD.SYS"),
        # DORINFOx.DEF after the node: the one there, several, marks that are no node's.
        "dorinfo-node-2": gate_case(dorinfo1_def(port=b"COM2"), drop_format="DORINFOx.DEF", com2=True),
        "dorinfo-node-a-small-letters": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="A",
                                                  small_letters=True),
        "dorinfo-node-11": gate_case(dorinfo1_def(port=b"COM4"), drop_format="DORINFOx.DEF", mark="11",
                                     com4=True),
        "dorinfo-node-11-dos": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="11", dos=True),
        "dorinfo-no-mark": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark=""),
        "dorinfo-three-digits": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="123"),
        "dorinfo-1-is-dorinfo1-def": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="1"),
        "dorinfo-several": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", later_formats_too=True),
        "dorinfo-7-beside-its-decoy": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="7",
                                                small_letters=True, later_formats_too=True),
        "dorinfo-decoy-alone": gate_case(b"", drop_format="PCBOARD.SYS", drop_file=False, later_formats_too=True),
        # The command line: the file, its folder, a path that is not there.
        "argument-file-chain-txt": gate_case(chain_txt(port=b"3"), drop_format="CHAIN.TXT", argument="file",
                                             com3=True, later_formats_too=True),
        "argument-file-small-letters-dos": gate_case(door_sys(), drop_format="DOOR.SYS", argument="file",
                                                     small_letters=True, dos=True),
        "argument-file-door32-sys-dos": gate_case(door32_sys(), drop_format="DOOR32.SYS", argument="file",
                                                  dos=True),
        "argument-file-not-there": gate_case(b"", drop_format="CALLINFO.BBS", argument="file", drop_file=False),
        # The path names a file that is not the case's own but another node's, which is there.
        "argument-file-names-the-decoy": gate_case(b"", drop_format="DORINFOx.DEF", mark="7", drop_file=False,
                                                   later_formats_too=True, argument="file", dos=True),
        "argument-no-drop-files-name": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="_",
                                                 argument="file"),
        "argument-file-pcboard-sys-short": gate_case(pcboard_sys(size=100), drop_format="PCBOARD.SYS",
                                                     argument="file"),
        "argument-folder": gate_case(dorinfo1_def(port=b"COM2"), drop_format="DORINFOx.DEF", mark="z",
                                     argument="folder", com2=True),
        "argument-folder-empty": gate_case(b"", drop_file=False, argument="folder"),
        "argument-folder-several": gate_case(dorinfo1_def(), drop_format="DORINFOx.DEF", mark="B",
                                             later_formats_too=True, argument="folder"),
        "argument-missing": gate_case(node1, argument="missing"),
        # The board's name: the file's (DORINFOx.DEF's line 1, CHAIN.TXT's 22, blanks at the end left
        # out, a blank one not counting), the sysop's setting over it, 60 bytes of it, set but empty.
        "board-name-dorinfo-padded": gate_case(lines(b"The Dark Tower  ", *dorinfo1_def().split(b"\r\n")[1:-1]),
                                               drop_format="DORINFO1.DEF"),
        "board-name-dorinfo-blank": gate_case(lines(b"   ", *dorinfo1_def().split(b"\r\n")[1:-1]),
                                              drop_format="DORINFO1.DEF"),
        "board-name-chain-txt": gate_case(chain_txt(), drop_format="CHAIN.TXT"),
        "board-name-setting-over-the-file": gate_case(dorinfo1_def(), drop_format="DORINFO1.DEF", bbs_name="name"),
        "board-name-setting-sixty-bytes": gate_case(node1, bbs_name="sixty"),
        "board-name-setting-empty": gate_case(dorinfo1_def(), drop_format="DORINFO1.DEF", bbs_name="empty"),
    }
    return seeds


# ---- the store ------------------------------------------------------------
STORE_NEW, STORE_HELD, PUT_NEW, PUT_HELD, GET, ADD_PAGE, RESTART, STORE_RUN = range(8)


def store_script(ops, ems=None, init=0):
    setup = ((ems is not None) and 1) | (init & 3) << 1
    out = bytes([setup, (ems or 0) & 0x1F])
    for op in ops:
        out += bytes(op)
    return out


def store_new(length):
    return [STORE_NEW] + list(struct.pack("<H", length))


def store_held(pick, length):
    return [STORE_HELD, pick] + list(struct.pack("<H", length))


def store_seeds():
    fill_page = [[STORE_RUN, 62, 255], store_new(255)]
    replace = [store_new(10), store_new(200), store_new(30), [GET, 1], [PUT_HELD, 1, 10], [PUT_HELD, 1, 3],
               [PUT_HELD, 2, 250], [GET, 2], [PUT_HELD, 3, 0], [GET, 3]]
    return {
        "one-string": store_script([store_new(5), [GET, 1], [GET, 0], [GET, 0xF3]]),
        "empty-and-300": store_script([store_new(0), store_new(300), [GET, 1], [GET, 2]]),
        "fill-a-page": store_script(fill_page + [store_new(127), store_new(128), [GET, 63]]),
        "replace-in-place": store_script(replace),
        "replace-in-place-expanded": store_script(replace, ems=16),
        "move-to-another-page": store_script(fill_page + [store_new(100), [PUT_HELD, 5, 255],
                                                          store_held(5, 300), [GET, 5]]),
        "put-without-a-page": store_script([[PUT_NEW, 10], [PUT_HELD, 0xF1, 3], store_held(0xF2, 4),
                                            [ADD_PAGE], [PUT_NEW, 20]]),
        "expanded-growth": store_script([[STORE_RUN, 130, 255], [GET, 1], [GET, 70], [GET, 129]], ems=20),
        "expanded-growth-refused": store_script([[STORE_RUN, 200, 255], [GET, 1]], ems=3),
        "expanded-no-pages": store_script([store_new(1)], ems=0),
        "init-256-is-conventional": store_script([store_new(9), [ADD_PAGE], [GET, 1]], ems=8, init=2),
        "restart": store_script([store_new(9), [RESTART, 0], store_new(8), [GET, 1], [RESTART, 3], store_new(7)],
                                ems=8),
        "conventional-memory-full": store_script([[ADD_PAGE]] * 36 + [store_new(1)]),
    }


# ---- the serial driver ------------------------------------------------------
(SEND, SEND_LINE, READ, IDLE, ARRIVALS, MODEM, LINE_ERROR, FLUSH_RX, FLUSH_TX, DTR, CARRIER, SPEED,
 FORMAT, COUNTS, OPERATION_TIME, HOLD) = range(16)
# The UART at COM1, as fuzz/bus_case.cpp counts the settings of the chips' rows: an 8250/16450, a 16550A
# with its FIFOs off, or on at a trigger level of 1, 4, 8, 14; a 16750 with its FIFOs off, or on in its
# 64-byte mode at 1, 16, 32, 56.
(UART_16450, FIFOS_OFF, FIFO_1, FIFO_4, FIFO_8, FIFO_14,
 UART_16750, FIFO64_1, FIFO64_16, FIFO64_32, FIFO64_56) = range(11)


def bus_script(ops, rx=128, tx=128, speed=1, operation=0, uart=UART_16450):
    out = bytes([(rx - 1) % 160, (tx - 1) % 160, (speed & 3) | (operation & 7) << 2, uart])
    for op in ops:
        out += bytes(op)
    return out


def bus_seeds():
    return {
        "send-and-read": bus_script([[SEND_LINE, 2], [ARRIVALS, 1, 0, 0], [IDLE, 20], [READ, 3], [COUNTS]]),
        "long-line-small-ring": bus_script([[SEND_LINE, 64], [SEND, 40], [IDLE, 31]], tx=10, operation=4),
        "arrivals-during-send": bus_script([[ARRIVALS, 7, 5, 30], [SEND, 64], [READ, 15], [IDLE, 8], [READ, 15]],
                                           operation=5),
        "full-receive-ring": bus_script([[ARRIVALS, 7, 0, 1], [IDLE, 31], [ARRIVALS, 7, 0, 1], [IDLE, 31],
                                         [READ, 15]], rx=3),
        "overrun": bus_script([[OPERATION_TIME, 0], [ARRIVALS, 3, 0, 0], [IDLE, 31], [READ, 15]]),
        "ring-of-one": bus_script([[SEND, 5], [ARRIVALS, 4, 2, 9], [READ, 1], [IDLE, 12], [READ, 15]],
                                  rx=1, tx=1, operation=4),
        "flushes": bus_script([[SEND, 64], [FLUSH_TX], [ARRIVALS, 5, 0, 20], [IDLE, 30], [FLUSH_RX], [READ, 2],
                               [SEND, 3]], tx=20, operation=3),
        "modem-and-dtr": bus_script([[MODEM, 0, 0], [CARRIER], [DTR, 1], [CARRIER], [MODEM, 0, 1], [IDLE, 1],
                                     [CARRIER], [DTR, 2], [LINE_ERROR, 0, 2], [SEND, 4]]),
        "speed-and-format": bus_script([[SPEED, 1], [FORMAT, 1], [SEND, 8], [SPEED, 6], [SPEED, 9], [FORMAT, 5],
                                        [ARRIVALS, 2, 0, 40], [SEND_LINE, 3], [IDLE, 31], [READ, 4]],
                                       speed=2, operation=6),
        # The 16550A: a burst below the trigger level reaches the ring by time-outs, one byte each.
        "fifo14-time-outs": bus_script([[ARRIVALS, 4, 0, 1], [IDLE, 31], [IDLE, 31], [IDLE, 31], [READ, 15]],
                                       uart=FIFO_14),
        "fifo8-arrivals-during-send": bus_script([[ARRIVALS, 7, 0, 3], [ARRIVALS, 7, 30, 3], [SEND_LINE, 64],
                                                  [READ, 15], [IDLE, 31], [READ, 15]], operation=5, uart=FIFO_8),
        # The CPU held while 24 bytes come: the FIFO keeps its first 16, the rest are lost; then the
        # handler takes it down below the trigger level and the time-outs take the others.
        "fifo14-full-overrun": bus_script([[HOLD, 0, 29], [ARRIVALS, 7, 0, 0], [ARRIVALS, 7, 0, 0],
                                           [ARRIVALS, 7, 0, 0], [IDLE, 31], [IDLE, 31], [READ, 15], [READ, 15]],
                                          uart=FIFO_14),
        # At a trigger level of 1 one handler entry takes all 16 bytes; a ring of 5 keeps five.
        "fifo1-entry-takes-sixteen": bus_script([[HOLD, 0, 17], [ARRIVALS, 7, 0, 0], [ARRIVALS, 7, 0, 0],
                                                 [IDLE, 8], [READ, 15]], rx=5, uart=FIFO_1),
        # A time-out that occurs while the CPU is held stands through the next byte's arrival.
        "fifo8-time-out-then-arrival": bus_script([[HOLD, 0, 4], [ARRIVALS, 0, 0, 0], [HOLD, 0, 5],
                                                   [ARRIVALS, 0, 0, 0], [IDLE, 31], [READ, 15]], uart=FIFO_8),
        "fifo4-flushes-and-line-errors": bus_script([[ARRIVALS, 7, 0, 2], [LINE_ERROR, 3, 0x0E], [SEND, 64],
                                                     [FLUSH_RX], [ARRIVALS, 5, 1, 1], [IDLE, 31], [READ, 15]],
                                                    tx=20, operation=3, uart=FIFO_4),
        # With the FIFOs off a 16550A overruns as the 16450 does: the unread byte in RBR is lost.
        "fifos-off-held-overrun": bus_script([[HOLD, 0, 3], [ARRIVALS, 3, 0, 0], [IDLE, 31], [READ, 15]],
                                             uart=FIFOS_OFF),
        "held-overrun": bus_script([[HOLD, 0, 3], [ARRIVALS, 3, 0, 0], [IDLE, 31], [READ, 15]]),
        # The 16750's 64-byte FIFOs: the CPU held while 72 bytes come keeps 64 and loses the rest; at 56 a
        # burst below the level reaches the ring by time-outs.
        "fifo64-56-full-overrun": bus_script([[HOLD, 0, 79]] + [[ARRIVALS, 7, 0, 0]] * 9 + [[IDLE, 31]] * 4
                                             + [[READ, 15]] * 6, uart=FIFO64_56),
        "fifo64-16-arrivals-during-send": bus_script([[ARRIVALS, 7, 0, 3], [ARRIVALS, 7, 30, 3], [SEND_LINE, 64],
                                                      [READ, 15], [IDLE, 31], [READ, 15]], operation=5,
                                                     uart=FIFO64_16),
        # Holds at 300 bit/s longer than a ring of one byte's stall bound, the first in the handler while
        # the send waits for room, the second while it polls: a ring that moved and a THR that emptied
        # during a hold are neither taken over nor given up.
        "held-past-the-stall-bound": bus_script([[SEND, 29], [HOLD, 159, 39], [HOLD, 206, 39], [SPEED, 0],
                                                 [SEND, 0], [SEND, 15]], rx=1, tx=1, speed=0),
    }


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    if len(sys.argv) == 1:
        for target, seeds in (("gate", gate_seeds()), ("store", store_seeds()), ("bus", bus_seeds())):
            for name, data in seeds.items():
                write(target, name, data)
        return 0
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="target", required=True)
    gate = sub.add_parser("gate", help="a whole-gate case from a drop file")
    gate.add_argument("name")
    gate.add_argument("dropfile")
    gate.add_argument("--com1", action="store_true")
    gate.add_argument("--com2", action="store_true")
    gate.add_argument("--ems", type=int, metavar="PAGES", help="an EMS manager with that many free pages")
    gate.add_argument("--no-drop-file", action="store_true")
    gate.add_argument("--speed1", type=int, default=38400, choices=sorted(SPEEDS))
    gate.add_argument("--speed2", type=int, default=38400, choices=sorted(SPEEDS))
    gate.add_argument("--mode", type=lambda v: int(v, 0), default=3, help="the video mode the BBS left")
    gate.add_argument("--format", default="SFDOORS.DAT", choices=FORMATS, help="the drop file's format")
    gate.add_argument("--mark", default="2", choices=MARKS, help="DORINFOx.DEF's node mark")
    gate.add_argument("--argument", default="none", choices=sorted(ARGUMENTS), help="what the command line names")
    gate.add_argument("--dos", action="store_true", help="the DOS program's list of drop files")
    gate.add_argument("--com3", action="store_true")
    gate.add_argument("--com4", action="store_true")
    gate.add_argument("--fossil", type=int, action="append", choices=(1, 2), default=[], metavar="PORT",
                      help="a FOSSIL serving that port (again for both)")
    args = parser.parse_args()
    data = open(args.dropfile, "rb").read()
    write("gate", args.name, gate_case(data, com1=args.com1, com2=args.com2, ems=args.ems,
                                       drop_file=not args.no_drop_file, speed1=args.speed1,
                                       speed2=args.speed2, mode=args.mode, drop_format=args.format,
                                       dos=args.dos, int14="fossil" if args.fossil else "bios",
                                       served=tuple(args.fossil), mark=args.mark, argument=args.argument,
                                       com3=args.com3, com4=args.com4))
    return 0


if __name__ == "__main__":
    sys.exit(main())
