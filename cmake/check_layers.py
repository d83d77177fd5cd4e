#!/usr/bin/env python3
"""Fails when a file includes a layer it may not lean on.

The PC's facts include nothing of the project; the platform (shared, DOS and
host) includes only the platform and names nothing of the core; the store and
the serial driver never include each other; the gate sits on both. dos/ and
linux/ are the programs that join the layers, so they may include anything.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
# folder -> the project folders its files may include
ALLOWED = {
    "platform/pc": set(),
    "platform": {"platform"},
    "store": {"platform", "store"},
    "serial": {"platform", "serial"},
    "gate": {"platform", "store", "serial", "gate"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)
CORE_NAME = re.compile(r"\b(gate|store|serial)::")


def layer_of(path):
    relative = path.relative_to(ROOT).as_posix()
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if relative.startswith(folder + "/"):
            return folder
    return None


faults = []
for path in sorted(ROOT.glob("*/**/*")):
    if path.suffix not in {".h", ".cpp", ".S"}:
        continue
    layer = layer_of(path)
    if layer is None:
        continue
    text = path.read_text(errors="replace")
    relative = path.relative_to(ROOT).as_posix()
    for top, rest in INCLUDE.findall(text):
        included = f"{top}/{rest}"
        if included.startswith("platform/pc/"):
            continue  # the PC's facts are everyone's
        if top not in ALLOWED[layer]:
            faults.append(f"{relative}: includes {included}, which {layer}/ may not lean on")
    if layer.startswith("platform"):
        for line_number, line in enumerate(text.splitlines(), 1):
            code = line.split("//", 1)[0]
            if CORE_NAME.search(code):
                faults.append(f"{relative}:{line_number}: names the core ({CORE_NAME.search(code).group(0)})")
    if layer == "platform/pc" and re.search(r"#\s*include\s*<(?!cstdint>)", text):
        faults.append(f"{relative}: the PC's facts include only <cstdint>")

for fault in faults:
    print(fault)
print(f"check_layers: {len(faults)} fault(s)")
sys.exit(1 if faults else 0)
