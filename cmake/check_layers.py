#!/usr/bin/env python3
"""Fails when a file includes a layer it may not lean on.

The PC's facts include nothing of the project. The shared platform includes
only itself, and neither of the two PCs beneath it: the emulated one
(platform/host/) and the real one (platform/dos/) each include the shared
platform and themselves, never each other. No platform file names the core.
The store and the serial driver lean on the shared platform and never on
each other; the gate sits on both. dos/ and linux/ are the programs that join
the layers, so they may include anything.
"""
import pathlib
import re
import sys

# layer -> the layers its files may include; the PC's facts (platform/pc/)
# are everyone's and are not listed.
ALLOWED = {
    "platform/pc": set(),
    "platform": {"platform"},
    "platform/host": {"platform", "platform/host"},
    "platform/dos": {"platform", "platform/dos"},
    "store": {"platform", "store"},
    "serial": {"platform", "serial"},
    "gate": {"platform", "store", "serial", "gate"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+/[^"]+)"', re.M)
CORE_NAME = re.compile(r"\b(gate|store|serial)::")


def layer_of(relative):
    """The layer a path (relative to the root) lies in: the longest layer
    folder it starts with, or else its top folder."""
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if relative.startswith(folder + "/"):
            return folder
    return relative.split("/", 1)[0]


def faults_in(root):
    faults = []
    # Only the layers' own folders: the rest of the tree (build folders that
    # tests fill and empty while this runs) is nobody's layer.
    tops = sorted({folder.split("/", 1)[0] for folder in ALLOWED})
    paths = sorted(path for top in tops for path in (root / top).glob("**/*"))
    for path in paths:
        if path.suffix not in {".h", ".cpp", ".S"}:
            continue
        relative = path.relative_to(root).as_posix()
        layer = layer_of(relative)
        if layer not in ALLOWED:
            continue
        text = path.read_text(errors="replace")
        for included in INCLUDE.findall(text):
            if included.startswith("platform/pc/"):
                continue  # the PC's facts are everyone's
            if layer_of(included) not in ALLOWED[layer]:
                faults.append(f"{relative}: includes {included}, which {layer}/ may not lean on")
        if layer.startswith("platform"):
            for line_number, line in enumerate(text.splitlines(), 1):
                code = line.split("//", 1)[0]
                if CORE_NAME.search(code):
                    faults.append(f"{relative}:{line_number}: names the core ({CORE_NAME.search(code).group(0)})")
        if layer == "platform/pc" and re.search(r"#\s*include\s*<(?!cstdint>)", text):
            faults.append(f"{relative}: the PC's facts include only <cstdint>")
    return faults


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else ".")
    faults = faults_in(root)
    for fault in faults:
        print(fault)
    print(f"check_layers: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
