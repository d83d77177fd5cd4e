#!/usr/bin/env python3
"""The check that every drop-file format is known everywhere, on copies of
the tree with one fault planted at a time: a place that forgets a format,
a new format that no place knows yet, an oracle whose words drift, a
report text written twice in the code. The check must pass on the tree as
it is and fail on each planted copy, naming the place."""
import pathlib
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
source = pathlib.Path(sys.argv[1])
sys.path.insert(0, str(source / "cmake"))
import check_formats  # noqa: E402

FILES = [f for place, _, _ in check_formats.PLACES for f in place.split()]
FILES += [f for place in check_formats.ORACLES for f in place.split()] + ["gate/drop_files.h"]


def copy_tree(root):
    for path in FILES:
        if (source / path).exists():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source / path, root / path)
    for folder in check_formats.CODE:
        shutil.copytree(source / folder, root / folder, dirs_exist_ok=True)


def forget(path, format_name, row):
    """The place without any mention of the format."""
    def plant(root):
        for part in path.split():
            file = root / part
            if file.exists():
                file.write_text(re.sub(re.escape(format_name), "FORGOTTEN", file.read_text(), flags=re.IGNORECASE))
    return plant


def new_format(root):
    """A new row in both lists, known nowhere yet."""
    file = root / "gate/drop_files.h"
    text = file.read_text()
    row = 'inline constexpr DropFormat kNewSys = Named(kChainTxt, "NEW.SYS");\n'
    first_list = text.index("inline constexpr const DropFormat* k")
    text = text[:first_list] + row + text[first_list:]
    file.write_text(text.replace("&kChainTxt,", "&kChainTxt, &kNewSys,"))


def drifted_oracle(root):
    file = root / "tests/support/expected_report.h"
    file.write_text(file.read_text().replace("Mininum Time Reguired", "Minimum Time Required"))


def forget_the_people_name(root):
    """A place that names DORINFO1.DEF and nothing of the node's own files."""
    file = root / "README.md"
    text = file.read_text().replace("DORINFOx.DEF", "DORINFO1.DEF")
    file.write_text(re.sub(r"DORINFO[0-9A-Za-z]{1,2}\.DEF", "DORINFO1.DEF", text, flags=re.IGNORECASE))


def twice_in_the_code(root):
    (root / "gate/copy.cpp").write_text('const char kAgain[] = "Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! ";\n')


CASES = [("as it is", None, None)]
for path, which, how in check_formats.PLACES:
    CASES.append((f"{path} forgets CHAIN.TXT", forget(path, "CHAIN.TXT", "kChainTxt"), path))
CASES += [
    ("a new format", new_format, "NEW.SYS"),
    ("an oracle's words drift", drifted_oracle, "tests/support/expected_report.h"),
    ("a place names no node's own file", forget_the_people_name, "README.md: knows nothing of DORINFO?.DEF"),
    ("a report text twice in the code", twice_in_the_code, "gate/copy.cpp"),
]

failed = 0
for name, plant, named in CASES:
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        copy_tree(root)
        if plant is not None:
            plant(root)
        found = check_formats.faults_in(root)
    if plant is None:
        ok = not found
    else:
        ok = any(named in fault for fault in found)
    if not ok:
        failed += 1
        print(f"{name}: expected {'no fault' if plant is None else 'a fault naming ' + named}, found {found}")
print(f"formats_check_test: {len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
