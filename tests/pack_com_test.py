#!/usr/bin/env python3
"""The packing of a .COM's transient part (cmake/pack_com.py), through its
own model of the unpacker run in place: images of every kind come out byte
for byte, and the packing refuses, naming why, a layout where unpacking in
place would go wrong. The unpacker's machine code itself runs in every DOSBox
scenario of GATE.COM.

    pack_com_test.py PACK_COM_DIR UNPACKER
"""

import random
import sys

sys.path.insert(0, sys.argv[1])
import pack_com  # noqa: E402

UNPACKER = open(sys.argv[2], "rb").read()
RESIDENT_END = 0x368
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}")


RESIDENT = bytes(random.Random(1).randrange(256) for _ in range(RESIDENT_END - pack_com.ORIGIN))


def packed(transient, gap=0x390):
    """pack() of a program whose resident part ends at RESIDENT_END and whose
    transient part lies gap bytes above it; pack() itself checks what its
    model unpacks in place."""
    start = RESIDENT_END + gap
    return pack_com.pack(RESIDENT + transient, UNPACKER, RESIDENT_END, start, start + len(transient))


def refused(transient, words, **layout):
    try:
        packed(transient, **layout)
    except pack_com.PackError as e:
        return words in str(e)
    return False


rng = random.Random(26)
FARTHEST_COPIES = (b"".join(bytes((i % 251, i // 251)) for i in range(4096)) * 2)[:pack_com.FARTHEST + 40]
check(any(item and item[1] == pack_com.FARTHEST for item in pack_com.items_of(FARTHEST_COPIES[::-1])),
      "the fixture of the farthest copies holds one")
code_like = bytes(rng.choice(b"\x66\x67\x89\x8b\xe8\x00\x01\x0f\xb7\xc3") for _ in range(6000))
images = {
    "empty": b"",
    "one byte": b"\x90",
    "a run far longer than a copy (distance 1, overlapping)": b"\xaa" * 1000,
    "two bytes repeating (distance 2)": b"\x12\x34" * 500,
    "code-like bytes": code_like,
    # 8,192 bytes that barely pack, then their start again: copies from as
    # far as a copy reaches. They grow by an eighth, which takes room above
    # the transient part.
    "copies from the farthest distance": (FARTHEST_COPIES, 0x500),
    "random bytes, then what repeats them": bytes(rng.randrange(256) for _ in range(300)) * 3,
    "random bytes only, with room for their growth": bytes(rng.randrange(256) for _ in range(2000)),
}
for name, transient in images.items():
    transient, gap = transient if isinstance(transient, tuple) else (transient, 0x390)
    try:
        out = packed(transient, gap)
        check(out.startswith(RESIDENT), f"{name}: the resident part as it stands")
        if name.startswith("a run"):
            check(len(out) - len(RESIDENT) - len(UNPACKER) < len(transient) // 4,
                  f"{name}: packed to less than a quarter")
    except pack_com.PackError as e:
        check(False, f"{name}: refused ({e})")

# The longest copy: 9 bytes; every length from 2 to 9 comes out.
for n in range(2, 10):
    transient = b"abcdefghij"[:n] + b"-" + b"abcdefghij"[:n] + b"+"
    try:
        packed(transient)
    except pack_com.PackError as e:
        check(False, f"a copy of {n} bytes: refused ({e})")

# Bytes that do not pack at the transient part's start, which is written
# last, with the transient part right above the unpacker: the writing would
# overtake the bytes still to be read.
noise = bytes(rng.randrange(256) for _ in range(1000)) + bytes(3000)
check(refused(noise, "overtakes", gap=len(UNPACKER)), "noise unpacked in place over itself is refused")
# No room below the transient part for the unpacker.
check(refused(b"\x90" * 100, "does not fit", gap=len(UNPACKER) - 1), "an unpacker with no room is refused")
# An image shorter or longer than the link says.
try:
    pack_com.pack(RESIDENT + b"x" * 10, UNPACKER, RESIDENT_END, 0x700, 0x709)
    check(False, "an image of the wrong length is refused")
except pack_com.PackError as e:
    check("transient bytes" in str(e), f"an image of the wrong length is refused for that ({e})")
# An unpacker that does not start with the three MOVs it fills in.
try:
    pack_com.pack(RESIDENT + b"x" * 10, b"\x90" + UNPACKER[1:], RESIDENT_END, 0x700, 0x70A)
    check(False, "a foreign unpacker is refused")
except pack_com.PackError as e:
    check("MOV" in str(e), f"a foreign unpacker is refused for that ({e})")


# A fault planted in the packing (every copy's distance one byte off) must be
# caught by the in-place check, not written out.
items_as_chosen = pack_com.items_of
pack_com.items_of = lambda data: [item and (item[0], min(item[1] + 1, pack_com.FARTHEST))
                                  for item in items_as_chosen(data)]
check(refused(code_like, "comes out wrong"), "a planted fault in the copies' distances is caught")
pack_com.items_of = items_as_chosen

if failures:
    sys.exit(f"{len(failures)} failed")
print("pack_com: every image came out byte for byte; every bad layout refused")
