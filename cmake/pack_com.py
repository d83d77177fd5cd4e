#!/usr/bin/env python3
"""Writes a .COM with its transient part packed (platform/dos/unpack.S).

The image as linked (objcopy's flat output) is the resident part, then the
transient part, which start.S moved up above the stack. A packed .COM holds
the same resident part, then the unpacker (its three addresses filled in),
then the transient part packed; _start calls the unpacker, which writes the
transient part where the move would have put it, from its last byte down.

Before it writes the file, the script loads it into a model of the
program's segment and unpacks it there the unpacker's way, in place: the
result must be the transient part byte for byte, with the unpacker's own
bytes and everything past the transient part untouched. Where it is not
(the writing would overtake the bytes still to be read, or reach the
unpacker), the build fails.

    pack_com.py IMAGE.elf IMAGE UNPACKER OUTPUT
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_resident import Elf  # noqa: E402

ORIGIN = 0x100           # a .COM's image starts behind its PSP
SEGMENT = 0x10000
SHORTEST, LONGEST = 2, 9  # a copy's length: three bits
FARTHEST = 1 << 13        # a copy's distance: thirteen bits
LITERAL_BITS, COPY_BITS = 9, 17
# The unpacker's first instructions, MOV SI / DI / BP with a 16-bit immediate
# each, in this order: the addresses the script fills in.
MOV_SI, MOV_DI, MOV_BP = 0xBE, 0xBF, 0xBD


class PackError(Exception):
    pass


def longest_matches(data):
    """For each position, the longest earlier copy within reach: (length, distance)."""
    heads, chain, best = {}, [-1] * len(data), []
    for i in range(len(data)):
        key = data[i:i + SHORTEST]
        j, length, distance = heads.get(key, -1), 0, 0
        while j >= 0 and i - j <= FARTHEST and length < LONGEST:
            n = 0
            while n < LONGEST and i + n < len(data) and data[j + n] == data[i + n]:
                n += 1
            if n > length:
                length, distance = n, i - j
            j = chain[j]
        if len(key) == SHORTEST:
            chain[i], heads[key] = heads.get(key, -1), i
        best.append((length, distance) if length >= SHORTEST else (0, 0))
    return best


def items_of(data):
    """The fewest bits' worth of items: None for a byte as it stands, or
    (length, distance) for a copy."""
    best = longest_matches(data)
    cost, choice = [0] * (len(data) + 1), [None] * len(data)
    for i in range(len(data) - 1, -1, -1):
        cost[i], choice[i] = LITERAL_BITS + cost[i + 1], None
        length, distance = best[i]
        for n in range(SHORTEST, length + 1):
            if COPY_BITS + cost[i + n] < cost[i]:
                cost[i], choice[i] = COPY_BITS + cost[i + n], (n, distance)
    items, i = [], 0
    while i < len(data):
        items.append(choice[i])
        i += choice[i][0] if choice[i] else 1
    return items


def stream_of(data):
    """The stream in the order the unpacker reads it, for data in the order it
    writes it."""
    stream, flags_at, bit, i = bytearray(), None, 8, 0
    for item in items_of(data):
        if bit == 8:
            flags_at, bit = len(stream), 0
            stream.append(0)
        if item is None:
            stream[flags_at] |= 1 << bit
            stream.append(data[i])
            i += 1
        else:
            length, distance = item
            stream += bytes((((length - SHORTEST) << 5) | ((distance - 1) >> 8), (distance - 1) & 0xFF))
            i += length
        bit += 1
    return bytes(stream)


def unpack_in_place(memory, si, di, bp):
    """The unpacker's loop on the segment's bytes, as unpack.S runs it."""
    bits = 1
    while di != bp:
        carry, bits = bits & 1, bits >> 1
        if bits == 0:
            bits = 0x100 | memory[si]
            si -= 1
            carry, bits = bits & 1, bits >> 1
        if carry:
            memory[di] = memory[si]
            si, di = si - 1, di - 1
        else:
            p, q = memory[si], memory[si - 1]
            si -= 2
            length, source = (p >> 5) + SHORTEST, di + 1 + (((p & 31) << 8) | q)
            for _ in range(length):
                memory[di] = memory[source]
                di, source = di - 1, source - 1
        if si < 0 or di < 0 or si >= SEGMENT or di >= SEGMENT:
            raise PackError("the unpacking leaves the segment")


def pack(image, unpacker, resident_end, transient_start, transient_end):
    """The packed .COM's bytes, checked by unpacking them in place."""
    resident = image[:resident_end - ORIGIN]
    transient = image[resident_end - ORIGIN:]
    if len(transient) != transient_end - transient_start:
        raise PackError(f"the image holds {len(transient)} transient bytes, the link "
                        f"{transient_end - transient_start}")
    if [unpacker[0], unpacker[3], unpacker[6]] != [MOV_SI, MOV_DI, MOV_BP]:
        raise PackError("the unpacker does not start with MOV SI, MOV DI, MOV BP")
    stream = stream_of(transient[::-1])
    base = resident_end + len(unpacker)
    if base > transient_start:
        raise PackError(f"the unpacker ({len(unpacker)} bytes) does not fit below the transient part")
    end = base + len(stream)
    addresses = (end - 1, transient_end - 1, transient_start - 1)
    code = bytearray(unpacker)
    for at, value in zip((1, 4, 7), addresses):
        code[at:at + 2] = value.to_bytes(2, "little")
    packed = resident + bytes(code) + stream[::-1]

    memory = bytearray(SEGMENT)
    memory[ORIGIN:ORIGIN + len(packed)] = packed
    loaded = bytes(memory)
    unpack_in_place(memory, *addresses)
    if memory[transient_start:transient_end] != transient:
        raise PackError("unpacked in place, the transient part comes out wrong: the writing "
                        "overtakes the bytes still to be read")
    if memory[:transient_start] != loaded[:transient_start] or memory[transient_end:] != loaded[transient_end:]:
        raise PackError("the unpacking writes outside the transient part")
    return packed


def main():
    elf_path, image_path, unpacker_path, output = sys.argv[1:5]
    elf = Elf(elf_path)
    image = open(image_path, "rb").read()
    unpacker = open(unpacker_path, "rb").read()
    try:
        packed = pack(image, unpacker, elf.symbol_named("__resident_end"), elf.symbol_named("__transient_start"),
                      elf.symbol_named("__transient_end"))
    except PackError as e:
        raise SystemExit(f"pack_com.py: {output}: {e}")
    with open(output, "wb") as f:
        f.write(packed)


if __name__ == "__main__":
    main()
