#!/usr/bin/env python3
"""Every drop-file format of the gate's lists (gate/drop_files.h) is known
in each place that tells of them or tries them: the README, the manuals,
GATE.TXT, the archive's and the package's descriptions, the usage texts,
the manual page, the fuzz model and the DOSBox harness. And the report's
texts stand once in the code, every oracle holding the same words.

    check_formats.py SOURCE_DIR

One line for each thing missing; status 1 when there is any."""
import pathlib
import re
import sys

# Each place, and which of the program's lists it must know: "dos" for
# GATE.COM's (kDosDropFiles), "native" for the Linux gate's, "all" both.
# A place (one file, or several read as one) knows a format when it names
# it: by its name, a name of its pattern (DORINFO2.DEF for DORINFO?.DEF), or
# the name people write for a pattern (DORINFOx.DEF, for DORINFO1.DEF too).
PLACES = [
    ("README.md", "all", "name"),
    ("docs/linux.md", "native", "name"),
    ("docs/dos.md", "dos", "name"),
    ("dos/GATE.TXT", "dos", "name"),
    ("dos/FILE_ID.DIZ.in", "dos", "name"),
    ("CMakeLists.txt", "all", "name"),  # the package's description
    ("linux/command_line.cpp", "all", "name"),  # --help and GATE /?
    ("linux/gate.1.in", "native", "name"),
    ("tests/dos/harness.py", "dos", "name"),
    ("fuzz/drop_file_model.h fuzz/drop_file_model.cpp", "all", "name"),
]

# The report's texts in the code, and where each must stand with the same
# words: the oracles that hold the report written out on their own.
TEXTS = ["kChecking", "kTimeLeft", "kMinimumTime", "kEnjoy", "kSorry", "kDefaultBoardName"]
CODE = ["gate", "store", "serial", "platform"]  # the core, which both programs run
# Each oracle, with the texts it writes out (an installed gate's test sees
# an admitted caller only).
ORACLES = {
    "tests/support/expected_report.h": TEXTS,
    "tests/dos/harness.py": TEXTS,
    "fuzz/drop_file_model.h fuzz/drop_file_model.cpp": TEXTS,
    "bench/live_gates.py": TEXTS,
    "tests/linux_install_test.sh": ["kChecking", "kTimeLeft", "kMinimumTime", "kEnjoy", "kDefaultBoardName"],
}

FORMAT = re.compile(r'inline constexpr DropFormat (k\w+)(?:\{\.name = "([^"]+)"|\s*=\s*Named\(\w+, "([^"]+)"\))')
LIST = re.compile(r"inline constexpr const DropFormat\* (k\w+DropFiles)\[\] = \{([^}]*)\}", re.S)
TEXT = re.compile(r'constexpr char (k\w+)\[\] = "((?:[^"\\]|\\.)*)";')


def human(name):
    """A name with a node's mark (? or ##) as people write it."""
    return re.sub(r"\?|##", "x", name)


def pattern(name):
    """The names a row's name stands for: ? a digit or a letter, # a digit."""
    return re.compile("".join("[0-9A-Za-z]" if c == "?" else "[0-9]" if c == "#" else re.escape(c) for c in name),
                      re.IGNORECASE)


def knows(text, name, names):
    """Whether the text names the format: itself, a name of its pattern that
    is no other row's (DORINFO1.DEF tells nothing of DORINFOx.DEF), or the
    people's name of its own pattern or of a pattern that it fits."""
    others = {n.upper() for n in names if n != name}
    if human(name) in text or any(m.group(0).upper() not in others for m in pattern(name).finditer(text)):
        return True
    return any(human(other) in text for other in names if other != name and pattern(other).fullmatch(name))


def read(root, place):
    """A place's text, its files one after the other; None when one is missing."""
    texts = []
    for path in place.split():
        if not (root / path).exists():
            return None
        text = (root / path).read_text(errors="replace")
        if path.endswith(".1.in"):
            # roff's alternating fonts: .BR DORINFO x .DEF reads DORINFOx.DEF.
            text += "\n" + "\n".join(re.sub(r"\s+", "", line[3:]) for line in text.splitlines()
                                     if re.match(r"\.(BR|RB|BI|IB|IR|RI) ", line))
        texts.append(text)
    return "\n".join(texts)


def formats(root):
    source = (root / "gate/drop_files.h").read_text()
    rows = {m.group(1): m.group(2) or m.group(3) for m in FORMAT.finditer(source)}
    lists = {}
    for m in LIST.finditer(source):
        lists[m.group(1)] = [r for r in re.findall(r"&(k\w+)", m.group(2))]
    return rows, lists


def pieces(text):
    """A report text's fixed pieces, between the places that the run fills
    (\\1 to \\3 in the code), those with words in them."""
    return [p for p in re.split(r"\\[123]", text) if len(p.strip()) >= 4]


def faults_in(root):
    root = pathlib.Path(root)
    faults = []
    rows, lists = formats(root)
    dos = lists.get("kDosDropFiles", [])
    native = lists.get("kNativeDropFiles", [])
    wanted = {"dos": dos, "native": native, "all": list(dict.fromkeys(native + dos))}
    names = list(rows.values())
    for path, which, how in PLACES:
        text = read(root, path)
        if text is None:
            faults.append(f"{path}: missing, and with it every drop file it should name")
            continue
        for row in wanted[which]:
            if not knows(text, rows[row], names):
                faults.append(f"{path}: knows nothing of {rows[row]} ({row})")

    code = {}
    for folder in CODE:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix in (".cpp", ".h"):
                code[file] = file.read_text(errors="replace")
    gate = (root / "gate/gate.cpp").read_text()
    texts = {m.group(1): m.group(2) for m in TEXT.finditer(gate)}
    for name in TEXTS:
        if name not in texts:
            faults.append(f"gate/gate.cpp: no report text {name}")
            continue
        for piece in pieces(texts[name]):
            where = [str(f.relative_to(root)) for f, t in code.items() if piece in t]
            if len(where) != 1:
                faults.append(f"{name}: {piece!r} stands in {len(where)} places of the code: {', '.join(where)}")
            for oracle, written in ORACLES.items():
                text = read(root, oracle)
                if name in written and (text is None or piece.strip() not in text):
                    faults.append(f"{oracle}: the report's {piece.strip()!r} ({name}) is not in its words")
    return faults


if __name__ == "__main__":
    found = faults_in(pathlib.Path(sys.argv[1]))
    for fault in found:
        print(fault)
    sys.exit(1 if found else 0)
