#!/usr/bin/env bash
# Makes the README's pictures again, from the program itself: the gate runs
# on the sample nodes on the emulated PC (gate_screen_dump: node1 admitted,
# node2 refused), the text screen's 4,000 bytes of characters and attributes
# are rendered with the IBM PC's 8x16 font (ansilove, a .bin screen), and
# what the caller's UTF-8 terminal gets (GATE_COM1_CHARSET=utf-8) with a
# monospace font (docs/pictures/terminal.py).
#   docs/pictures.sh                   writes docs/pictures/*.png
#   docs/pictures.sh --check [BUILD]   makes them in a scratch folder and fails
#                                      when one differs, pixel for pixel, from
#                                      the picture in docs/pictures/ (ctest
#                                      runs it so, with the build folder)
# A change to what the sysop or the caller sees then fails until the pictures
# are made again, looked at and committed.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
build=${1:-}
python=/usr/bin/python3  # Debian's, with python3-pil
fail() { echo "docs/pictures.sh: $*" >&2; exit 1; }
command -v ansilove >/dev/null || fail "ansilove is not installed (scripts/setup.sh installs it)"
"$python" -c 'import PIL' 2>/dev/null || fail "python3-pil is not installed (scripts/setup.sh installs it)"
if [ -z "$build" ]; then
  build=build/host
  cmake --preset host >/dev/null
  cmake --build "$build" --target gate_screen_dump -j"$(nproc)" >/dev/null
fi
dump="$build/gate_screen_dump"
[ -x "$dump" ] || fail "no $dump"

pictures=docs/pictures
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gate-pictures-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$pictures
[ "$check" = 1 ] && out=$scratch
for run in node1:admitted node2:refused; do
  node=${run%%:*} kind=${run##*:}
  "$dump" "examples/$node" "$scratch/$kind.bin" "$scratch/$kind.txt"
  ansilove -q -t bin -c 80 -f 80x25 -o "$out/screen-$kind.png" "$scratch/$kind.bin" >/dev/null
  "$python" "$pictures/terminal.py" "$scratch/$kind.txt" "$out/caller-$kind.png"
done
[ "$check" = 1 ] || { echo "made $(ls "$pictures"/*.png | tr '\n' ' ')"; exit 0; }

"$python" - "$pictures" "$scratch" <<'PY'
import os, sys
from PIL import Image
committed, made = sys.argv[1:3]
faults = []
for name in sorted(n for n in os.listdir(made) if n.endswith(".png")):
    path = os.path.join(committed, name)
    if not os.path.exists(path):
        faults.append(f"{path}: not in the repository")
        continue
    old, new = Image.open(path).convert("RGB"), Image.open(os.path.join(made, name)).convert("RGB")
    if old.size != new.size:
        faults.append(f"{path}: {old.size[0]}x{old.size[1]} committed, {new.size[0]}x{new.size[1]} made now")
    elif old.tobytes() != new.tobytes():
        differing = sum(a != b for a, b in zip(old.getdata(), new.getdata()))
        faults.append(f"{path}: {differing} pixels differ from what the program shows now")
for fault in faults:
    print(fault)
if faults:
    print("run docs/pictures.sh, look at the pictures and commit them")
sys.exit(1 if faults else 0)
PY
echo "the pictures show what the program shows"
