#!/usr/bin/env python3
"""End-to-end runs of GATE.COM under DOSBox.

Each scenario gets a folder with a drop file (SFDOORS.DAT, DOOR.SYS,
DORINFO1.DEF or DORINFO2.DEF, CHAIN.TXT, PCBOARD.SYS; in a node's folder of
its own where the gate is given its path), GATE.COM and the helpers
(PRE.COM records the machine before the gate, LOOP.COM what the gate left
behind while it still runs, SAVESCR.COM the screen afterwards; FOSSIL.COM,
where the board's port is a FOSSIL's, serves COM1 through COM3), a DOSBox
configuration whose serial ports are null modems to listeners of this script
on 127.0.0.1, and one headless DOSBox run. Every byte that arrives on a port
is recorded and compared with the report the gate must send.

    harness.py --list
    harness.py --scenario NAME --dosbox dosbox --helpers DIR --gate GATE.COM --work DIR
    harness.py --measure ...   (figures for docs/dos.md, not a test)
"""

import argparse
import dataclasses
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

CYCLES = 30000          # fixed, so that a run takes the same few seconds everywhere
RUN_LIMIT_SECONDS = 60  # DOSBox is killed past this
SCREEN_ROW = 7          # row 8, column 1, counted from 0
STACK_FILL = 0x5A       # start.S fills the stack area with it
IMAGE_TAIL = 32         # constant bytes of the gate's image that STACKCHK.COM reads before its data
PSP_BYTES = 0x100       # a .COM's image starts behind its PSP
EXIT_LEVELS = (1, 2, 7, 8, 53, 54, 255)  # IF ERRORLEVEL n means "at least n"

# ---------------------------------------------------------------------------
# The report, built from its texts.

CRLF = b"\r\n"
LINE1 = b"Checking Door Availability And Time Constraints."
LINE2 = b"\xcd" * 48
LINE5 = b"\xcd" * 58
ADMITTED = b"Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! "
REFUSED = b"Sorry You Do Not Have Enough Time Left To Play This Door/Game Today!"
LINE7 = b"\xf0" * 67
MAX_TEXT = 255
PRE_MARKER = "BBS SCREEN BEFORE THE GATE"  # printed by PRE.COM


def text_to_number(text: bytes) -> int:
    """Leading blanks, an optional sign, decimal digits; saturates to 16 bits."""
    i = 0
    while i < len(text) and text[i] == 0x20:
        i += 1
    sign = 1
    if i < len(text) and text[i] in b"+-":
        sign = -1 if text[i] == ord("-") else 1
        i += 1
    value = 0
    while i < len(text) and 0x30 <= text[i] <= 0x39:
        value = min(value * 10 + text[i] - 0x30, 40000)
        i += 1
    return max(-32768, min(32767, sign * value))


DEFAULT_BOARD_NAME = b"Vardell BBS"
MOST_BOARD_NAME = 60  # GATE_BBS_NAME's bytes that the report takes


def report_lines(name: bytes, minutes: bytes, board: bytes = DEFAULT_BOARD_NAME) -> list:
    name, minutes = name[:MAX_TEXT], minutes[:MAX_TEXT]
    admitted = text_to_number(minutes) >= 6
    return [
        LINE1,
        LINE2,
        name + b" Has " + minutes + b" Minutes Left On " + board + b"!",
        b"Mininum Time Reguired Is Six Minutes And You Have " + minutes + b" Left!",
        LINE5,
        ADMITTED if admitted else REFUSED,
        LINE7,
    ]


# ---------------------------------------------------------------------------
# The drop files: where each keeps what the gate uses (lines from 1).


@dataclasses.dataclass(frozen=True)
class DropFormat:
    name_lines: tuple     # the name's line, or the first and last name's
    local_line: int       # reads one of local_words for a caller at the sysop's keyboard
    local_words: tuple
    port_line: int        # the port number 2, 3 or 4 alone, as `spelling` writes it; anything else: 1, then 2
    spelling: tuple       # "digit": n alone; "com": COMn, with a colon or not
    minutes_line: int
    display_line: int
    bright: tuple         # the display's words for bright text; None: a number above 0
    plain: tuple
    seconds: bool = False  # the minutes line counts seconds: whole minutes, rounded down
    board_line: int = 0    # the board's own name (0: the format has none)

    def name(self, field):
        first = field(self.name_lines[0])
        if len(self.name_lines) == 1 or not field(self.name_lines[1]):
            return first
        return (first + b" " + field(self.name_lines[1]))[:MAX_TEXT]

    def display(self, field):
        """"TRUE" for a bright cleared screen, "FALSE" for a grey one, None for the screen left alone."""
        text = field(self.display_line)
        if self.bright is None:
            bright = text.isdigit() and text.strip(b"0") != b""
        else:
            bright = text in self.bright
        return "TRUE" if bright else "FALSE" if text in self.plain else None

    def port(self, field):
        """The port the report belongs on alone (2 to 4), 0 for port 1 then 2, None for a local logon."""
        if field(self.local_line) in self.local_words:
            return None
        text = field(self.port_line)
        if "com" in self.spelling and text.startswith(b"COM"):
            text = text[3:]
            text = text[:-1] if len(text) == 2 and text.endswith(b":") else text
        elif "digit" not in self.spelling:
            return 0
        number = text[0] - 0x30 if len(text) == 1 and text.isdigit() else 0
        return number if 2 <= number <= 4 else 0

    def minutes(self, field):
        text = field(self.minutes_line)
        if not self.seconds:
            return text
        seconds = text_to_number32(text)
        return b"%d" % (seconds // 60)  # rounded down, below 0 too


def text_to_number32(text: bytes) -> int:
    i = 0
    while i < len(text) and text[i] == 0x20:
        i += 1
    sign = -1 if i < len(text) and text[i] == ord("-") else 1
    if i < len(text) and text[i] in b"+-":
        i += 1
    value = 0
    while i < len(text) and 0x30 <= text[i] <= 0x39:
        value = min(value * 10 + text[i] - 0x30, 1 << 31)
        i += 1
    return max(-(1 << 31), min((1 << 31) - 1, sign * value))


DORINFO = DropFormat((7, 8), 4, (b"COM0",), 4, ("com",), 12, 10, None, (b"0",), board_line=1)
DROP_FORMATS = {
    "SFDOORS.DAT": DropFormat((2,), 5, (b"0",), 6, ("digit",), 7, 10, (b"TRUE",), (b"FALSE",)),
    "DOOR.SYS": DropFormat((10,), 1, (b"COM0:", b"COM0"), 1, ("com",), 19, 20, (b"GR", b"RIP"), (b"NG",)),
    "DORINFO1.DEF": DORINFO,
    "DORINFO2.DEF": DORINFO,
    "CHAIN.TXT": DropFormat((3,), 15, (b"0",), 21, ("digit",), 16, 14, (b"1",), (b"0",), seconds=True,
                            board_line=22),
    "CALLINFO.BBS": DropFormat((1,), 28, (b"LOCAL",), 29, ("digit", "com"), 5, 6, (b"COLOR",), (b"MONO",)),
    # PCBOARD.SYS's fields as the lines the gate keeps of them (pcboard_lines).
    "PCBOARD.SYS": DropFormat((1,), 3, (b"Local",), 4, ("digit",), 2, 5, (b"1",), (b"0",)),
}


def pcboard_lines(record: bytes) -> list:
    """PCBOARD.SYS's record as the gate keeps it: the full name, the minutes,
    Local or nothing, the port's digit, the ANSI flag's digit."""
    name = record[84:109].rstrip(b" \0")
    minutes = b"%d" % struct.unpack_from("<h", record, 109)[0]
    port, ansi = record[125], record[128]
    local = b"Local" if port == ord("0") or record[18:23] == b"Local" else b""
    digit = bytes([port]) if ord("1") <= port <= ord("4") else bytes([0x30 + port]) if 1 <= port <= 4 else b""
    flag = b"1" if ansi in (1, ord("1")) else b"0" if ansi in (0, ord("0")) else b""
    return [name, minutes, local, digit, flag]


# ---------------------------------------------------------------------------
# Scenarios.


@dataclasses.dataclass
class Scenario:
    name: str
    # Lines of the drop file (None: no drop file at all).
    lines: list = None
    drop: str = "SFDOORS.DAT"  # the drop file's name
    com1: bool = True   # a null modem on COM1 (False: the port is disabled)
    com2: bool = True
    program: str = "GATE.COM"
    loop: str = "COM"   # "COM": LOOP.COM beside the gate, "PATH": in C:\BIN on PATH, "BAT": LOOP.BAT
    exit_status: int = None   # an error's status; None: the decision's (0 admitted, 1 refused)
    error_text: bytes = None  # the run-time error report, for the scenarios that raise one
    door_batch: bool = False  # the gate run from a door batch that enters the door unless ERRORLEVEL 1
    pre_arguments: str = ""   # "40": PRE leaves the screen in 40 columns; "UNMASK": IRQ 3 and 4 on
    eat_memory: bool = False  # EAT.COM leaves the gate no room for a page
    drop_directory: bool = False  # SFDOORS.DAT is a directory, not a file
    ems: bool = False         # DOSBox's expanded memory on
    ems_leave: int = None     # TAKEEMS.COM leaves the gate this many free EMS pages
    com1_irq: int = None      # COM1's UART on another IRQ than 4 (DOSBox's irq: option)
    fossil: bool = False      # FOSSIL.COM resident before PRE: COM1 is its, its line COM3's null modem
    com4: bool = False        # a null modem on COM4, the UART at 2E8h on IRQ 3
    record: bytes = None      # a binary drop file's bytes (PCBOARD.SYS), in place of lines
    arguments: str = ""       # the gate's command tail
    run_dir: str = ""         # the folder the gate and its helpers run in ("" the drive's root)
    drop_dir: str = ""        # the folder the drop file lies in
    environment: tuple = ()   # NAME=value strings SET before the gate runs
    log: bool = False         # SET GATE_LOG=C:\GATE.LOG: the run's line checked there
    usage: bool = False       # GATE /?: the usage on standard output, nothing else done

    def field(self, number: int) -> bytes:
        lines = pcboard_lines(self.record) if self.record is not None else self.lines
        if lines is None or number > len(lines):
            return b""
        return lines[number - 1][:MAX_TEXT]

    @property
    def is_gate(self) -> bool:
        return self.program == "GATE.COM"

    @property
    def format(self) -> DropFormat:
        return DROP_FORMATS.get(self.drop, DROP_FORMATS["SFDOORS.DAT"])

    def user_name(self) -> bytes:
        return self.format.name(self.field)

    def board_name(self) -> bytes:
        """GATE_BBS_NAME set and not empty, else the file's own (its blanks at
        the end left out), else the gate's."""
        for string in self.environment:
            name, _, value = string.partition("=")
            if name == "GATE_BBS_NAME" and value:
                return value.encode()[:MOST_BOARD_NAME]
        own = self.field(self.format.board_line).rstrip(b" ") if self.format.board_line else b""
        return own or DEFAULT_BOARD_NAME

    def minutes(self) -> bytes:
        return self.format.minutes(self.field)

    def display(self):
        return self.format.display(self.field)

    @property
    def admitted(self) -> bool:
        return text_to_number(self.minutes()) >= 6

    @property
    def reports(self) -> bool:
        return self.error_text is None and not self.usage

    @property
    def expected_status(self) -> int:
        if self.usage:
            return 0
        if self.exit_status is not None:
            return self.exit_status
        return 0 if not self.is_gate or self.admitted else 1

    def wire_port(self):
        """The port that carries the report, or None."""
        if not self.reports:
            return None
        alone = self.format.port(self.field)
        if alone is None:
            return None  # a local logon: the caller sits at the sysop's keyboard
        if self.fossil and alone == 0:
            return 3  # port 1 is the FOSSIL's, which sends on COM3
        if alone:
            present = {2: self.com2, 4: self.com4}.get(alone, False)
            return alone if present else None
        if self.com1:
            return 1
        return 2 if self.com2 else None


def drop_file(name=b"GUEST USER", port=b"1", minutes=b"45", flag=b"TRUE", count=10, speed=b"LINE 5") -> list:
    lines = [b"LINE %d" % (i + 1) for i in range(count)]
    for number, value in ((2, name), (5, speed), (6, port), (7, minutes), (10, flag)):
        if number <= count:
            lines[number - 1] = value
    return lines


def door_sys(name=b"JOHN SMITH", port=b"COM1:", minutes=b"45", graphics=b"GR") -> list:
    """DOOR.SYS's 52 lines as a board writes them."""
    lines = [b"LINE %d" % (i + 1) for i in range(52)]
    for number, value in ((1, port), (2, b"38400"), (10, name), (18, b"2700"), (19, minutes), (20, graphics)):
        lines[number - 1] = value
    return lines


def dorinfo1_def(first=b"JOHN", last=b"SMITH", port=b"COM1", graphics=b"1", minutes=b"45",
                 board=b"VARDELL BBS") -> list:
    """DORINFO1.DEF's 13 lines as a board writes them."""
    return [board, b"SAM", b"SYSOP", port, b"38400 BAUD,N,8,1", b"0", first, last, b"SPRINGFIELD",
            graphics, b"100", minutes, b"-1"]


def chain_txt(real=b"JOHN SMITH", ansi=b"1", remote=b"1", seconds=b"2700", port=b"1") -> list:
    """CHAIN.TXT's 32 lines as its definition lays them out (Renegade writes 32)."""
    lines = [b"LINE %d" % (i + 1) for i in range(32)]
    for number, value in ((2, b"JOHNNY"), (3, real), (14, ansi), (15, remote), (16, seconds), (21, port)):
        lines[number - 1] = value
    return lines


def callinfo_bbs(name=b"JOHN SMITH", minutes=b"45", colour=b"COLOR", logon=b"REMOTE", port=b"COM1") -> list:
    """CALLINFO.BBS's 36 lines as its definition lays them out."""
    lines = [b"LINE %d" % (i + 1) for i in range(36)]
    for number, value in ((1, name), (5, minutes), (6, colour), (28, logon), (29, port)):
        lines[number - 1] = value
    return lines


def pcboard_sys(name=b"JOHN SMITH", minutes=45, port=b"1", speed=b"38400", ansi=1, size=151) -> bytes:
    """PCBOARD.SYS's record as Renegade writes it (151 bytes when whole)."""
    record = bytearray(b" " * 84 + b"\0" * (size - 84))
    record[0:2] = b"-1"
    record[11:13] = b"YA"
    record[13:18] = b"38400"
    record[18:23] = speed.ljust(5)
    record[84:109] = name.ljust(25)
    record[109:111] = struct.pack("<h", minutes)
    record[125] = port[0]
    record[128] = ansi
    return bytes(record[:size])


def door32_sys(comm_type=b"0", name=b"JOHN SMITH", minutes=b"45") -> list:
    return [comm_type, b"0", b"38400", b"VARDELL BBS 1.0", b"17", name, b"JOHNNY", b"100", minutes, b"1", b"1"]


SCENARIOS = [
    Scenario("hello_wire", program="HELLO.COM", com2=False),
    Scenario("platform_primitives", program="PRIMS.COM", com1=False, com2=False),
    Scenario("break_and_critical_error_handlers", program="HANDLERS.COM", com1=False, com2=False),
    Scenario("gate_admitted_true", drop_file(minutes=b"45", flag=b"TRUE")),
    Scenario("gate_refused_false", drop_file(minutes=b"5", flag=b"FALSE")),
    Scenario("gate_admitted_at_six_other_flag", drop_file(minutes=b"6", flag=b"true")),
    Scenario("gate_refused_negative_blank_flag", drop_file(minutes=b"-12", flag=b" TRUE")),
    Scenario("gate_comport2", drop_file(port=b"2", minutes=b"0", flag=b"FALSE")),
    Scenario("gate_refused_irqs_left_unmasked", drop_file(port=b"2", minutes=b"1"), pre_arguments="UNMASK"),
    Scenario("gate_comport1_missing_uses_com2", drop_file(port=b"1", minutes=b"30"), com1=False),
    Scenario("gate_comport2_missing_screen_only", drop_file(port=b"2", minutes=b"2"), com2=False),
    Scenario("gate_comport_other_uses_com1", drop_file(port=b"COM2", minutes=b"045")),
    # SFDOORS.DAT's port 4: COM4 alone, the UART at 2E8h on IRQ 3; COM1's and COM2's untouched.
    Scenario("gate_comport4_on_uart_at_2e8", drop_file(port=b"4", minutes=b"45"), com4=True),
    Scenario("gate_no_ports", drop_file(port=b"1", minutes=b"1"), com1=False, com2=False),
    # The caller at the sysop's keyboard: both UARTs as found, no byte on either line.
    Scenario("gate_local_logon_refused", drop_file(speed=b"0", port=b"1", minutes=b"3")),
    # The other boards' drop files, where no SFDOORS.DAT is.
    Scenario("gate_door_sys_admitted", door_sys(minutes=b"45", graphics=b"GR"), drop="DOOR.SYS"),
    Scenario("gate_door_sys_refused_on_com2", door_sys(port=b"COM2:", minutes=b"3", graphics=b"NG"),
             drop="DOOR.SYS"),
    Scenario("gate_dorinfo1_def_admitted_on_com2", dorinfo1_def(port=b"COM2", minutes=b"30"), drop="DORINFO1.DEF"),
    # The drop file named on the command line, the gate started from the door's folder.
    Scenario("gate_door_sys_named_from_another_directory", door_sys(port=b"COM2:", minutes=b"3", name=b"NODE TWO"),
             drop="DOOR.SYS", arguments="C:\\NODE2\\DOOR.SYS", run_dir="DOORS", drop_dir="NODE2"),
    Scenario("gate_node_directory_named", dorinfo1_def(port=b"COM2", minutes=b"30"), drop="DORINFO2.DEF",
             arguments="..\\NODE2", run_dir="DOORS", drop_dir="NODE2"),
    Scenario("gate_callinfo_bbs_on_com2", callinfo_bbs(port=b"COM2", minutes=b"30", colour=b"MONO"),
             drop="CALLINFO.BBS"),
    Scenario("gate_chain_txt", chain_txt(seconds=b"  179.50", ansi=b"0"), drop="CHAIN.TXT"),
    Scenario("gate_chain_txt_com4_beyond_16_bits", chain_txt(seconds=b"59940", port=b"4"), drop="CHAIN.TXT",
             com4=True),
    Scenario("gate_pcboard_sys_on_com2", None, drop="PCBOARD.SYS", record=pcboard_sys(port=b"2", minutes=4)),
    Scenario("gate_pcboard_sys_local", None, drop="PCBOARD.SYS", record=pcboard_sys(speed=b"Local")),
    Scenario("gate_dorinfo2_def", dorinfo1_def(first=b"NODE", last=b"TWO", minutes=b"45"), drop="DORINFO2.DEF"),
    # The sysop's own board: the name from SET, from the drop file, the setting over the file; the log.
    Scenario("gate_bbs_name_set", drop_file(minutes=b"45"), environment=("GATE_BBS_NAME=The Dark Tower",)),
    Scenario("gate_dorinfo1_def_own_board_name", dorinfo1_def(board=b"Springfield Nights  "), drop="DORINFO1.DEF"),
    Scenario("gate_bbs_name_over_the_files", dorinfo1_def(board=b"Springfield Nights"), drop="DORINFO1.DEF",
             environment=("GATE_BBS_NAME=The Dark Tower",)),
    Scenario("gate_log_admitted", door_sys(minutes=b"45"), drop="DOOR.SYS", log=True),
    Scenario("gate_log_refused", drop_file(minutes=b"3"), log=True),
    Scenario("gate_usage", drop_file(), arguments="/?", usage=True),
    Scenario("gate_named_file_missing", None, arguments="C:\\NODE9\\DOOR.SYS", exit_status=53,
             error_text=b"File not found: C:\\NODE9\\DOOR.SYS"),
    Scenario("gate_bad_argument", drop_file(), arguments="GATE.COM", exit_status=2,
             error_text=b"Bad argument: GATE.COM: no drop file or directory"),
    # DOOR32.SYS carries a 32-bit system's handle: GATE.COM does not read it.
    Scenario("gate_door32_sys_is_not_read", door32_sys(), drop="DOOR32.SYS", exit_status=53,
             error_text=b"File not found: SFDOORS.DAT, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT"),
    # A board whose port is a FOSSIL's: no UART at 3F8h, the report through the
    # FOSSIL alone (on COM3, which the gate never opens), COM2's UART untouched.
    Scenario("gate_fossil_admitted", drop_file(minutes=b"45"), com1=False, fossil=True),
    Scenario("gate_fossil_refused", drop_file(minutes=b"3", flag=b"FALSE"), com1=False, com2=False, fossil=True),
    Scenario("gate_fossil_local_logon", drop_file(speed=b"0", minutes=b"3"), com1=False, fossil=True),
    Scenario("gate_fossil_door_sys_admitted", door_sys(minutes=b"45"), drop="DOOR.SYS", com1=False, com2=False,
             fossil=True),
    Scenario("gate_100_lines", drop_file(minutes=b"12", count=100)),
    Scenario("gate_empty_drop_file", []),
    Scenario("gate_user_name_300_bytes", drop_file(name=bytes(0x41 + i % 26 for i in range(300)), minutes=b"3")),
    Scenario("gate_missing_drop_file", None, exit_status=53, error_text=b"File not found: SFDOORS.DAT, DOOR.SYS"),
    # DOS opens no directory as a file: as for any open it refuses, 53.
    Scenario("gate_drop_file_is_a_directory", None, exit_status=53, error_text=b"File not found: SFDOORS.DAT, DOOR",
             drop_directory=True),
    Scenario("gate_out_of_memory", drop_file(minutes=b"3"), exit_status=7, error_text=b"Out of memory",
             eat_memory=True),
    Scenario("gate_refused_with_expanded_memory", drop_file(minutes=b"2", count=100), ems=True),
    Scenario("gate_true_from_40_columns", drop_file(minutes=b"8", flag=b"TRUE"), pre_arguments="40"),
    Scenario("gate_other_flag_in_40_columns", drop_file(minutes=b"8", flag=b"MAYBE"), pre_arguments="40"),
    Scenario("gate_loop_on_path", drop_file(minutes=b"4"), loop="PATH"),
    Scenario("gate_loop_batch", drop_file(minutes=b"4"), loop="BAT"),
    # The node's door batch: a refused caller's LOOP.BAT returns to it, and
    # the batch must not go on into the door; an admitted caller goes in.
    Scenario("gate_refused_door_batch_goes_back", drop_file(minutes=b"4"), loop="BAT", door_batch=True),
    Scenario("gate_admitted_door_batch_enters", drop_file(minutes=b"45"), door_batch=True),
    # COM1's UART raises IRQ 5, which the gate does not hook: it sends by polling.
    Scenario("gate_uart_on_irq5_refused", drop_file(minutes=b"3"), com1_irq=5),
    # The BBS left the line at 300 bit/s: the report takes 13 s, beyond the pause.
    Scenario("gate_admitted_at_300_bps", drop_file(minutes=b"45"), pre_arguments="BAUD300"),
    # At 1200 bit/s the report's last byte leaves the UART just before the gate
    # ends and DOSBox exits: the null modem must not still hold it (txdelay).
    Scenario("gate_admitted_at_1200_bps", drop_file(minutes=b"45"), pre_arguments="BAUD1200"),
]

# The expanded-memory scenarios live beside this file.
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expanded_memory_scenarios  # noqa: E402

SCENARIOS += expanded_memory_scenarios.scenarios(Scenario, drop_file)

# ---------------------------------------------------------------------------
# The run.


class Listener:
    """A null modem's far end: accepts DOSBox's connection, records every byte."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(RUN_LIMIT_SECONDS)
        self.port = self.server.getsockname()[1]
        self.received = bytearray()
        self.connected = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            connection, _ = self.server.accept()
        except OSError:
            return
        self.connected = True
        with connection:
            while True:
                try:
                    chunk = connection.recv(4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.received += chunk

    def close(self):
        self.thread.join(timeout=5)
        self.server.close()


def serial_line(listener, irq=None):
    if listener is None:
        return "disabled"
    # The null modem gathers sent bytes for txdelay ms before it writes them to
    # its socket, and drops what it holds when DOSBox exits; at 1 ms, less than
    # a byte's time at 9600 bit/s and below, a byte is out before the UART
    # reports it gone (LSR TEMT).
    line = f"nullmodem server:127.0.0.1 port:{listener.port} transparent:1 txdelay:1"
    return line if irq is None else f"{line} irq:{irq}"


def gate_layout(gate):
    """Where GATE.COM's data (the last part of its image that a run writes) and
    its stack area lie, from its map file."""
    layout = map_symbols(gate + ".map", {"__stack_bottom", "__stack_top"})
    for line in open(gate + ".map"):
        parts = line.split()
        if len(parts) >= 2 and parts[0] == ".data" and parts[1].startswith("0x"):
            layout["data"] = int(parts[1], 16)
    return layout


def write_config(path, folder, scenario, listeners, layout):
    autoexec = ["@echo off", f'mount c "{folder}"', "c:"]
    if scenario.run_dir:
        autoexec.append(f"cd \\{scenario.run_dir}")
    if scenario.loop == "PATH":
        autoexec.append("set PATH=Z:\\;C:\\BIN")
    # DOSBox opens an IF line's redirection whether or not the condition holds:
    # one file per level, written only when the exit status reaches it.
    if scenario.eat_memory:
        autoexec.append("EAT.COM")
    if scenario.ems_leave is not None:
        autoexec.append(f"TAKEEMS.COM {scenario.ems_leave}")
    if scenario.fossil:
        autoexec.append("FOSSIL.COM")
    autoexec += [f"set {string}" for string in scenario.environment]
    if scenario.log:
        autoexec.append("set GATE_LOG=C:\\GATE.LOG")
    run = "CALL NODE.BAT" if scenario.door_batch else f"{scenario.program} {scenario.arguments}".strip()
    if scenario.usage:
        run += " > USAGE.TXT"
    autoexec += [f"PRE.COM {scenario.pre_arguments}".strip(), run]
    autoexec += [f"if errorlevel {n} echo {n}> LEVEL{n}.TXT" for n in EXIT_LEVELS]
    if scenario.is_gate:
        # Loaded where the gate was: what the gate left in its stack area.
        autoexec.append(f"STACKCHK.COM {layout['data'] - IMAGE_TAIL} {layout['__stack_top']}")
    autoexec.append("SAVESCR.COM")
    if scenario.fossil:
        # After STACKCHK.COM, which must be loaded where the gate was.
        autoexec.append("FOSSIL.COM REPORT")
    autoexec.append("exit")
    write_dosbox_config(path, serial_line(listeners.get(1), scenario.com1_irq), serial_line(listeners.get(2)),
                        scenario.ems, autoexec, serial_line(listeners.get(3)), serial_line(listeners.get(4)))


def write_dosbox_config(path, serial1, serial2, ems, autoexec, serial3="disabled", serial4="disabled"):
    """A headless DOSBox at fixed speed: COM1 to COM4 as given (COM4 the UART
    at 2E8h on IRQ 3, DOSBox's own place for it), nothing else on, the
    autoexec lines run in order."""
    config = f"""[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=normal
cputype=auto
cycles=fixed {CYCLES}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1={serial1}
serial2={serial2}
serial3={serial3}
serial4={serial4}
[dos]
xms=true
ems={"true" if ems else "false"}
umb=false
[ipx]
ipx=false
[autoexec]
""" + "\n".join(autoexec) + "\n"
    with open(path, "w", newline="\r\n") as f:
        f.write(config)


def prepare(scenario, args):
    """The scenario's drive: its folder, and the folder in it that the gate and
    its helpers run in (where they leave what they found), which it returns too."""
    # A folder of its own for each run: several test runs may share one build folder.
    os.makedirs(args.work, exist_ok=True)
    drive = tempfile.mkdtemp(prefix=scenario.name + ".", dir=os.path.abspath(args.work))
    folder = os.path.join(drive, scenario.run_dir)
    os.makedirs(folder, exist_ok=True)
    shutil.copy(args.gate if scenario.is_gate else os.path.join(args.helpers, scenario.program),
                os.path.join(folder, scenario.program))
    for helper in ("PRE.COM", "SAVESCR.COM", "EAT.COM", "TAKEEMS.COM", "STACKCHK.COM", "FOSSIL.COM"):
        shutil.copy(os.path.join(args.helpers, helper), folder)
    loop = os.path.join(args.helpers, "LOOP.COM")
    if scenario.loop == "COM":
        shutil.copy(loop, folder)
    elif scenario.loop == "PATH":
        os.makedirs(os.path.join(drive, "BIN"))
        shutil.copy(loop, os.path.join(drive, "BIN"))
    elif scenario.loop == "BAT":
        shutil.copy(loop, os.path.join(folder, "LOOPPROG.COM"))
        with open(os.path.join(folder, "LOOP.BAT"), "wb") as f:
            f.write(b"@echo off\r\necho batch> LOOPBAT.TXT\r\nLOOPPROG.COM\r\n")
    if scenario.door_batch:
        # The steps of the door batch (dos/DOOR.BAT, whose own paths the
        # archive's test runs) in this drive's folder: the gate, the status
        # test and the door step; the door leaves DOOR.TXT behind.
        with open(os.path.join(folder, "NODE.BAT"), "wb") as f:
            f.write(b"@ECHO OFF\r\nGATE\r\nIF ERRORLEVEL 1 GOTO BACK\r\nCALL DOOR.BAT\r\n:BACK\r\n")
        with open(os.path.join(folder, "DOOR.BAT"), "wb") as f:
            f.write(b"@ECHO OFF\r\nECHO door> DOOR.TXT\r\n")
    node = os.path.join(drive, scenario.drop_dir)
    os.makedirs(node, exist_ok=True)
    if scenario.drop_directory:
        os.makedirs(os.path.join(node, "SFDOORS.DAT"))
    elif scenario.record is not None:
        with open(os.path.join(node, scenario.drop), "wb") as f:
            f.write(scenario.record)
    elif scenario.lines is not None:
        with open(os.path.join(node, scenario.drop), "wb") as f:
            f.write(b"".join(line + CRLF for line in scenario.lines))
    return drive, folder


def run_dosbox_headless(dosbox, config, folder):
    """Runs DOSBox on the configuration without a window or sound, its output
    in folder/dosbox.log, within RUN_LIMIT_SECONDS; returns the seconds it took."""
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    started = time.monotonic()
    with open(os.path.join(folder, "dosbox.log"), "wb") as log:
        try:
            subprocess.run([dosbox, "-conf", config, "-exit"], env=environment, stdout=log,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=RUN_LIMIT_SECONDS,
                           check=False)
        except subprocess.TimeoutExpired:
            raise SystemExit(f"DOSBox did not end within {RUN_LIMIT_SECONDS} s")
    return time.monotonic() - started


def run_dosbox(scenario, args, drive):
    listeners = {}
    if scenario.com1:
        listeners[1] = Listener()
    if scenario.com2:
        listeners[2] = Listener()
    if scenario.fossil:
        listeners[3] = Listener()
    if scenario.com4:
        listeners[4] = Listener()
    config = os.path.join(drive, "dosbox.conf")
    write_config(config, drive, scenario, listeners, gate_layout(args.gate) if scenario.is_gate else None)
    seconds = run_dosbox_headless(args.dosbox, config, drive)
    for listener in listeners.values():
        listener.close()
    return {port: bytes(listener.received) for port, listener in listeners.items()}, seconds


# ---------------------------------------------------------------------------
# What a run left.


def read_fields(path):
    if not os.path.exists(path):
        return None
    fields = {}
    with open(path, "rb") as f:
        for line in f.read().split(b"\r\n"):
            if b"=" in line:
                key, value = line.split(b"=", 1)
                fields[key.decode()] = int(value, 16)
    return fields


@dataclasses.dataclass
class Screen:
    mode: int
    columns: int
    rows: int
    page: int
    cursor_row: int
    cursor_column: int
    cells: bytes

    def char(self, row, column):
        return self.cells[2 * (row * self.columns + column)]

    def attribute(self, row, column):
        return self.cells[2 * (row * self.columns + column) + 1]

    def text(self):
        return "\n".join(bytes(self.char(r, c) for c in range(self.columns)).decode("cp437")
                         for r in range(self.rows))


def read_screen(path):
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    if data[:2] != b"SC":
        return None
    mode, columns, rows, page, row, column = data[2:8]
    return Screen(mode, columns, rows, page, row, column, data[8:])


def read_exit_level(folder):
    """The highest of EXIT_LEVELS that the exit status reached, or 0."""
    reached = [0]
    for n in EXIT_LEVELS:
        path = os.path.join(folder, f"LEVEL{n}.TXT")
        if os.path.exists(path) and open(path, "rb").read().strip():
            reached.append(n)
    return max(reached)


def exit_threshold(status):
    return max([0] + [n for n in EXIT_LEVELS if status >= n])


def printed_cells(lines, columns, first_row):
    """Where the report lines land on a screen of that width: {(row, column): byte}."""
    cells = {}
    row = first_row
    for line in lines:
        for i, byte in enumerate(line):
            cells[(row + i // columns, i % columns)] = byte
        row += max(1, (len(line) + columns - 1) // columns)
    return cells, row


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def equal(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: got {actual!r}, want {expected!r}")


def check_hello(scenario, folder, wire, checks):
    expected = b"HELLO FROM DOS\r\n" + bytes(range(256)) + b"ZC"
    checks.equal(wire.get(1), expected, "bytes on COM1")
    screen = read_screen(os.path.join(folder, "SCREEN.DAT"))
    if checks.expect(screen is not None, "SCREEN.DAT written"):
        checks.expect("HELLO ON SCREEN" in screen.text(), "HELLO's text on the screen")


PRIMITIVE_CHECKS = 28  # check lines that PRIMS.COM writes; "figure_" lines are measurements
PIT_HZ = 1193182


def check_primitives(scenario, folder, wire, checks):
    results = read_fields(os.path.join(folder, "PRIMS.TXT"))
    if checks.expect(results is not None, "PRIMS.TXT written"):
        figures = {name: value for name, value in results.items() if name.startswith("figure_")}
        held = {name: value for name, value in results.items() if name not in figures}
        checks.equal(len(held), PRIMITIVE_CHECKS, "checks run")
        checks.equal(sorted(name for name, value in held.items() if value != 1), [], "checks that failed")
        if "figure_pause_least_clocks" in figures and "figure_pause_most_clocks" in figures:
            print(f"1 s pauses from five start phases: {figures['figure_pause_least_clocks'] / PIT_HZ:.4f} "
                  f"to {figures['figure_pause_most_clocks'] / PIT_HZ:.4f} s")


def check_handlers(scenario, folder, wire, checks):
    results = read_fields(os.path.join(folder, "HANDLERS.TXT"))
    if checks.expect(results is not None, "HANDLERS.TXT written"):
        checks.equal(results.get("done"), 1, "HANDLERS.COM ran to its end")
        checks.equal(sorted(name for name, value in results.items() if value != 1), [], "checks that failed")
        checks.equal(read_exit_level(folder), 0, "HANDLERS.COM's exit status")


def check_gate(scenario, folder, wire, checks, args):
    pre = read_fields(os.path.join(folder, "PRE.TXT"))
    post = read_fields(os.path.join(folder, "POST.TXT"))
    loop = read_fields(os.path.join(folder, "LOOP.TXT"))
    screen = read_screen(os.path.join(folder, "SCREEN.DAT"))
    if not checks.expect(pre is not None and post is not None and screen is not None,
                         "PRE.TXT, POST.TXT and SCREEN.DAT written"):
        return

    checks.equal(read_exit_level(folder), exit_threshold(scenario.expected_status),
                 "exit status (highest ERRORLEVEL reached)")

    # The wire: the whole report, each line with CR LF, on the one port it belongs to.
    lines = report_lines(scenario.user_name(), scenario.minutes(), scenario.board_name()) if scenario.reports else []
    port = scenario.wire_port()
    for number, received in sorted(wire.items()):
        expected = b"".join(line + CRLF for line in lines) if number == port else b""
        if received != expected:
            checks.failures.append(f"bytes on COM{number}: got {len(received)} bytes, want {len(expected)}\n"
                                   f"  got  {received!r}\n  want {expected!r}")

    # The machine after the gate, whichever way it ended.
    checks.equal(post["vector0B"], pre["vector0B"], "vector 0Bh after the gate")
    checks.equal(post["vector0C"], pre["vector0C"], "vector 0Ch after the gate")
    checks.equal(post["vector23"], pre["vector23"], "vector 23h (Ctrl-Break) after the gate")
    checks.equal(post["vector24"], pre["vector24"], "vector 24h (critical error) after the gate")
    checks.equal(post["vector14"], pre["vector14"], "vector 14h (the FOSSIL's, or the BIOS's) after the gate")
    checks.equal(post["imr"], pre["imr"], "8259 mask after the gate")
    for number in (1, 2):
        if not (scenario.com1 if number == 1 else scenario.com2):
            continue
        key = f"com{number}_"
        checks.equal(post[key + "ier"], pre[key + "ier"], f"COM{number} IER after the gate")
        checks.equal(post[key + "divisor"], pre[key + "divisor"], f"COM{number} speed after the gate")
        if number == port:
            checks.equal(post[key + "mcr"], pre[key + "mcr"] | 0x01, f"COM{number} MCR after the gate (DTR kept)")
            checks.equal(post[key + "lcr"], 0x03, f"COM{number} line format after the gate (8N1)")
        else:
            checks.equal(post[key + "mcr"], pre[key + "mcr"], f"COM{number} MCR untouched")
            checks.equal(post[key + "lcr"], pre[key + "lcr"], f"COM{number} line format untouched")
    checks.equal(pre["ems_present"], 1 if scenario.ems else 0, "expanded memory as configured")
    checks.equal(post["ems_handles"], pre["ems_handles"], "expanded-memory handles after the gate")
    checks.equal(post["ems_free_pages"], pre["ems_free_pages"], "free expanded-memory pages after the gate")
    if scenario.ems_leave is not None:
        check_take_ems(scenario, folder, pre, checks)
    free_before = pre["largest_free"] + pre["own_block"] + pre["environment_block"]
    free_after = post["largest_free"] + post["own_block"] + post["environment_block"]
    checks.equal(free_after, free_before, "free DOS memory after the gate (paragraphs, helpers' blocks added)")

    # LOOP: started on refusal only, after the port and the store were given back.
    refused = scenario.reports and not scenario.admitted
    checks.equal(loop is not None, refused, "LOOP ran")
    if refused and loop is not None:
        checks.equal(loop.get("vectors_restored"), 1, "LOOP found vectors 0Bh and 0Ch restored")
        checks.equal(loop.get("break_vectors_restored"), 1, "LOOP found vectors 23h and 24h as PRE did")
        checks.equal(loop.get("imr_restored"), 1, "LOOP found the IRQ 3 and 4 mask bits restored")
        # Through COMSPEC /C the batch's programs are the command interpreter's children.
        checks.expect(scenario.loop == "BAT" or loop.get("memory_restored") == 1,
                      f"LOOP found every block of the gate but its own freed (free {loop.get('largest_free')}, "
                      f"want {loop.get('expected_free')}, gate blocks {loop.get('parent_blocks')})")
        checks.equal(loop["ems_handles"], pre["ems_handles"], "expanded-memory handles while LOOP runs")
        checks.equal(loop["ems_free_pages"], pre["ems_free_pages"], "free expanded-memory pages while LOOP runs")
        if port in (1, 2):
            key = f"com{port}_"
            checks.equal(loop[key + "ier"], pre[key + "ier"], f"COM{port} IER while LOOP runs")
            checks.equal(loop[key + "mcr"], pre[key + "mcr"] | 0x01, f"COM{port} MCR while LOOP runs")
        checks.equal(loop["vector14"], pre["vector14"], "vector 14h while LOOP runs")
    if scenario.loop == "BAT":
        checks.expect(os.path.exists(os.path.join(folder, "LOOPBAT.TXT")) == refused, "LOOP.BAT ran through COMSPEC")
    if scenario.door_batch:
        checks.equal(os.path.exists(os.path.join(folder, "DOOR.TXT")), scenario.admitted,
                     "the door batch went on into the door")

    if scenario.fossil:
        check_fossil(scenario, folder, lines, checks)
    if scenario.log:
        check_log(scenario, folder, checks)
    if scenario.usage:
        check_usage(folder, args, checks)
    else:
        check_screen(scenario, screen, lines, checks)
    check_stack(folder, pre, args, checks)


def check_log(scenario, folder, checks):
    """One line in C:\GATE.LOG, ended by CR LF: the date and time, the drop
    file as opened, the caller, the minutes as shown, the outcome."""
    path = os.path.join(folder, "GATE.LOG")
    if not checks.expect(os.path.exists(path), "GATE.LOG written"):
        return
    data = open(path, "rb").read()
    checks.expect(data.endswith(CRLF) and data.count(CRLF) == 1, f"GATE.LOG one line ended by CR LF: {data!r}")
    fields = data[:-2].split(b"\t")
    if not checks.expect(len(fields) == 5, f"GATE.LOG's five fields: {data!r}"):
        return
    checks.expect(re.fullmatch(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", fields[0]) is not None,
                  f"GATE.LOG's date and time: {fields[0]!r}")
    outcome = b"admitted" if scenario.admitted else b"refused"
    checks.equal(fields[2:], [scenario.user_name(), scenario.minutes(), outcome], "GATE.LOG's caller, minutes, outcome")
    checks.expect(fields[1].upper().endswith(scenario.drop.encode()), f"GATE.LOG's drop file: {fields[1]!r}")


def check_usage(folder, args, checks):
    """GATE /?: the usage the build wrote, as DOS's redirection took it."""
    path = os.path.join(folder, "USAGE.TXT")
    if not checks.expect(os.path.exists(path), "USAGE.TXT written"):
        return
    data = open(path, "rb").read()
    checks.expect(data.startswith(b"Usage: GATE") and b"GATE_BBS_NAME" in data and b"GATE_LOG" in data,
                  f"the usage with its settings: {data!r}")
    checks.expect(all(len(line) <= 79 for line in data.split(CRLF)), "the usage in 80 columns")


def check_fossil(scenario, folder, lines, checks):
    """The FOSSIL's counts of calls: only the calls that never wait, lower DTR
    or set the line; 04h, 1Bh and 05h once each and a byte a call for the
    report when it carries it, and no call at all otherwise."""
    calls = read_fields(os.path.join(folder, "FOSSIL.TXT"))
    if not checks.expect(calls is not None and calls.get("installed") == 1, "FOSSIL.TXT written by the resident FOSSIL"):
        return
    carries = scenario.wire_port() == 3
    report = sum(len(line) + len(CRLF) for line in lines)
    want = {f"f{n:02X}": 0 for n in range(0x1C)}
    if carries:
        want.update({"f04": 1, "f1B": 1, "f05": 1, "f0B": report})
        want["f03"] = calls.get("f03")  # the open's and the drain's: as many as the drain takes
        checks.expect(calls.get("f03", 0) >= 2, f"03h at the open and in the drain ({calls.get('f03')})")
    got = {key: calls.get(key) for key in want}
    checks.equal(got, want, "FOSSIL calls by function")
    checks.equal(calls.get("dtr_lowered"), 0, "FOSSIL calls that lowered DTR")
    checks.equal(calls.get("other_ports"), 0, "FOSSIL calls for another port than COM1")


def deepest_stack_use(folder, args):
    """How deep the gate's stack went, from STACKCHK.COM's STACK.BIN: (bytes used,
    bytes of stack), or None with the reason."""
    layout = gate_layout(args.gate)
    found = read_fields(os.path.join(folder, "STACK.TXT"))
    path = os.path.join(folder, "STACK.BIN")
    if found is None or not os.path.exists(path):
        return None, "STACKCHK.COM wrote no STACK.TXT and STACK.BIN"
    data = open(path, "rb").read()
    first = layout["data"] - IMAGE_TAIL
    stack_bytes = layout["__stack_top"] - layout["__stack_bottom"]
    if len(data) != layout["__stack_top"] - first:
        return None, f"STACK.BIN holds {len(data)} bytes, want {layout['__stack_top'] - first}"
    # Its bytes must be the gate's: constants before the data as GATE.COM has them.
    with open(args.gate, "rb") as f:
        f.seek(first - PSP_BYTES)
        tail = f.read(IMAGE_TAIL)
    if data[:IMAGE_TAIL] != tail:
        return None, "STACKCHK.COM's segment does not hold the gate's image: not loaded where the gate was"
    stack = data[layout["__stack_bottom"] - first:]
    untouched = 0
    while untouched < len(stack) and stack[untouched] == STACK_FILL:
        untouched += 1
    return (stack_bytes - untouched, stack_bytes), None


def check_stack(folder, pre, args, checks):
    """The deepest stack use of the run, which must leave the margin untouched."""
    found = read_fields(os.path.join(folder, "STACK.TXT"))
    if found is not None:
        checks.equal(found.get("psp"), pre.get("psp"), "STACKCHK.COM's PSP is PRE's (the gate's slot)")
    use, problem = deepest_stack_use(folder, args)
    if not checks.expect(use is not None, f"the gate's stack area read: {problem}"):
        return
    used, stack_bytes = use
    print(f"stack: deepest use {used} of {stack_bytes} bytes, {stack_bytes - used} left "
          f"(margin {args.stack_margin})")
    checks.expect(used <= stack_bytes - args.stack_margin,
                  f"deepest stack use {used} of {stack_bytes} bytes eats into the {args.stack_margin}-byte margin")


def check_take_ems(scenario, folder, pre, checks):
    """TAKEEMS.COM's try of the manager's reallocation, and the pages it left."""
    taken = read_fields(os.path.join(folder, "TAKEEMS.TXT"))
    if not checks.expect(taken is not None, "TAKEEMS.TXT written"):
        return
    checks.equal(taken.get("version"), 0x40, "DOSBox's manager reports LIM 4.0")
    for key, want in (("grow", 0), ("map_page_1", 0), ("kept", 1), ("shrink", 0), ("map_page_1_after_shrink", 0x8A)):
        checks.equal(taken.get(key), want, f"reallocation (51h) tried by TAKEEMS: {key}")
    checks.equal(taken.get("free_after"), scenario.ems_leave, "free EMS pages TAKEEMS left")
    checks.equal(pre["ems_free_pages"], scenario.ems_leave, "free EMS pages PRE found")


def check_screen(scenario, screen, lines, checks):
    flag = scenario.display()
    if not scenario.reports:
        # The run-time error report, and nothing of the report.
        characters = bytes(screen.cells[0::2])
        checks.expect(scenario.error_text in characters, f"{scenario.error_text!r} on the screen\n{screen.text()}")
        checks.expect(LINE1 not in characters, "no report on the screen")
        return
    # An 80-column text mode for TRUE and FALSE; otherwise the mode PRE left.
    started_40 = "40" in scenario.pre_arguments
    want_mode = 3 if flag is not None or not started_40 else 1
    checks.equal((screen.mode, screen.columns), (want_mode, 80 if want_mode == 3 else 40), "video mode and columns")
    cells, end_row = printed_cells(lines, screen.columns, SCREEN_ROW)
    wrong = [(r, c) for (r, c), byte in cells.items() if screen.char(r, c) != byte]
    checks.expect(not wrong, f"report on the screen from row 8, column 1 ({len(wrong)} cells differ)\n"
                             f"{screen.text()}")
    checks.equal((screen.cursor_row, screen.cursor_column), (end_row, 0), "cursor at the start of the row after the report")
    if flag is not None:
        colour = 0x0F if flag == "TRUE" else 0x07
        wrong_colour = [(r, c) for (r, c) in cells if screen.attribute(r, c) != colour]
        checks.expect(not wrong_colour, f"report in colour {colour:02X}h ({len(wrong_colour)} cells differ)")
        blank = all(screen.char(r, c) in (0x20, 0x00)
                    for r in range(screen.rows) for c in range(screen.columns) if (r, c) not in cells)
        checks.expect(blank, f"screen cleared around the report\n{screen.text()}")
    else:
        checks.expect(PRE_MARKER in screen.text(), f"screen left as PRE wrote it around the report\n{screen.text()}")


def run_scenario(scenario, args):
    drive, folder = prepare(scenario, args)
    wire, seconds = run_dosbox(scenario, args, drive)
    checks = Checks()
    for number, received in wire.items():
        with open(os.path.join(folder, f"COM{number}.bin"), "wb") as f:
            f.write(received)
    if scenario.is_gate:
        check_gate(scenario, folder, wire, checks, args)
    elif scenario.program == "PRIMS.COM":
        check_primitives(scenario, folder, wire, checks)
    elif scenario.program == "HANDLERS.COM":
        check_handlers(scenario, folder, wire, checks)
    else:
        check_hello(scenario, folder, wire, checks)
    print(f"{scenario.name}: DOSBox ran {seconds:.2f} s in {folder}")
    for failure in checks.failures:
        print("FAIL:", failure)
    return not checks.failures, seconds, drive


def map_symbols(path, names):
    symbols = {}
    for line in open(path):
        parts = line.split()
        if len(parts) >= 2 and parts[1] in names and parts[0].startswith("0x"):
            symbols[parts[1]] = int(parts[0], 16)
    return symbols


def timed_runs(scenario, args, count):
    """Wall times of count runs, and the folder of the last."""
    seconds, drive, folder = [], None, None
    for _ in range(count):
        if drive:
            shutil.rmtree(drive, ignore_errors=True)
        drive, folder = prepare(scenario, args)
        seconds.append(run_dosbox(scenario, args, drive)[1])
    return sorted(seconds)[count // 2], folder


def held_while_loop_runs(folder):
    """What LOOP.COM found the gate holding: (bytes with its environment and the
    arena headers, the floor of any program: its PSP, its environment and the
    headers), or None when LOOP did not run as the gate's own child (a batch's
    LOOP is the command interpreter's, whose blocks it counts too)."""
    loop = read_fields(os.path.join(folder, "LOOP.TXT"))
    pre = read_fields(os.path.join(folder, "PRE.TXT"))
    image = os.path.join(folder, "PARENT.BIN")
    if loop is None or pre is None or "gate_held" not in loop or not os.path.exists(image):
        return None
    if loop.get("parent_psp") != pre.get("psp"):
        return None
    held = loop["gate_held"] * 16
    return held, PSP_BYTES + held - os.path.getsize(image)


def over_scenarios(args):
    """Every gate scenario, run eight at a time: the deepest stack use (bytes,
    scenario), and the most held while LOOP runs ((bytes, floor), scenario)."""
    import concurrent.futures

    def one(scenario):
        drive, folder = prepare(scenario, args)
        run_dosbox(scenario, args, drive)
        use, problem = deepest_stack_use(folder, args)
        held = held_while_loop_runs(folder)
        shutil.rmtree(drive, ignore_errors=True)
        if use is None:
            raise SystemExit(f"{scenario.name}: {problem}")
        return (use[0], scenario.name), (held, scenario.name)

    gates = [s for s in SCENARIOS if s.is_gate]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(one, gates))
    return max(stack for stack, _ in results), max(held for _, held in results if held[0] is not None)


def measure(args):
    """GATE.COM's size, the memory it holds while LOOP runs, its deepest stack
    use over every gate scenario, the time of one run."""
    by_name = {s.name: s for s in SCENARIOS}
    symbols = map_symbols(args.gate + ".map", {"__image_end", "__stack_bottom", "__stack_top", "__bss_end"})
    refused_seconds, folder = timed_runs(by_name["gate_refused_false"], args, 3)
    admitted_seconds, _ = timed_runs(by_name["gate_admitted_true"], args, 3)
    baseline_seconds, _ = timed_runs(Scenario("measure_baseline", program="SAVESCR.COM"), args, 3)
    loop = read_fields(os.path.join(folder, "LOOP.TXT"))
    image = open(os.path.join(folder, "PARENT.BIN"), "rb").read()
    stack_bytes = symbols["__stack_top"] - symbols["__stack_bottom"]
    (deepest, deepest_scenario), ((most_held, most_floor), held_scenario) = over_scenarios(args)
    print(f"GATE.COM: {os.path.getsize(args.gate)} bytes")
    print(f"memory in use while it runs: {symbols['__bss_end']} bytes of its segment, PSP included")
    print(f"held while LOOP runs: program block {len(image)} bytes, "
          f"with its environment and both arena headers {loop['gate_held'] * 16} bytes")
    print(f"free for LOOP: {(loop['free_before'] - loop['gate_held']) * 16} bytes "
          f"of {loop['free_before'] * 16} free before the gate")
    print(f"most held while LOOP runs over every gate scenario that starts it itself: {most_held} bytes, "
          f"floor {most_floor} (its PSP, its environment and both arena headers) ({held_scenario})")
    print(f"deepest stack use over every gate scenario: {deepest} of {stack_bytes} bytes ({deepest_scenario})")
    print(f"one DOSBox run, median of 3: refused {refused_seconds:.2f} s ({refused_seconds - 3:.2f} s beyond "
          f"the 3 s pause), admitted {admitted_seconds:.2f} s ({admitted_seconds - 1:.2f} s beyond the 1 s pause), "
          f"without the gate {baseline_seconds:.2f} s")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--scenario")
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--helpers")
    parser.add_argument("--gate")
    parser.add_argument("--work")
    parser.add_argument("--stack-margin", type=int, default=0,
                        help="bytes at the bottom of the gate's stack that no run may reach")
    parser.add_argument("--keep", action="store_true", help="keep the scenario folder of a passing run")
    args = parser.parse_args()
    if args.list:
        print("\n".join(s.name for s in SCENARIOS))
        return 0
    if not args.dosbox or shutil.which(args.dosbox) is None:
        print("dosbox is not installed (apt-get install dosbox)")
        return 1
    if args.measure:
        return measure(args)
    scenario = next((s for s in SCENARIOS if s.name == args.scenario), None)
    if scenario is None:
        print(f"no scenario {args.scenario}")
        return 1
    ok, _, folder = run_scenario(scenario, args)
    if ok and not args.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
