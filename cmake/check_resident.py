#!/usr/bin/env python3
"""Fails the DOS link when code that runs once the program block has shrunk
for a child program, or a constant or data that such code reads, lies
outside the part of the image that the program keeps while the child runs
(platform/dos/com.ld).

While LOOP runs the gate keeps only the block up to the top of its stack:
the transient part and .bss then hold LOOP's bytes. So everything that can
run once the block has shrunk for LOOP must be resident, and so must
everything it reads: ResizeProgramBlock as a whole, and from every call to
it, or to a function that calls it (or ends in a jump to one that does), the
code after that call, up to the end of the program. The walk
follows the disassembly: calls, jumps and the code after a call, up to a
return or a call that does not come back. What the code reads is what the
link's relocations in its instructions name (the link keeps them,
--emit-relocs): each must lie in the PSP, the resident part or the stack.
A value the link defines outside every section (a size, a count of
paragraphs) is a number, not a place. What DOS reads through the exec's
registers is covered where the code after the shrink sets the register (the
parameter block); the path that the search sets before it lies on the stack,
in the environment or in .rodata.resident (platform/dos/start_program.cpp).

Every fault found is one line, in the order of the addresses; the check
then fails.

    check_resident.py GATE.COM.elf OBJDUMP
"""

import bisect
import re
import struct
import subprocess
import sys

# What does not come back: the walk stops after a call to it.
NO_RETURN = ("_ZN8platform10EndProgramEh", "_ZN8platform17RaiseRunTimeErrorEsPKc")
# The program block shrinks for the child and grows back: the walk starts
# here, and after every call that leads here.
SHRINK = "_ZN8platform12_GLOBAL__N_118ResizeProgramBlockEPKc"

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t([a-z][a-z0-9]*)\s*([^<]*)(?:<([^>+]+)(?:\+0x[0-9a-f]+)?>)?")
FUNCTION = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")

SHT_PROGBITS, SHT_SYMTAB, SHT_REL, SHN_ABS = 1, 2, 9, 0xFFF1
R_386_32, R_386_16 = 1, 20  # absolute: the place itself holds the address
ABSOLUTE_BYTES = {R_386_32: 4, R_386_16: 2}


def disassemble(elf, objdump):
    text = subprocess.run([objdump, "-d", "-mi386", "-Maddr16,data16", "--no-show-raw-insn", elf],
                          check=True, capture_output=True, text=True).stdout
    instructions, functions, owner = {}, {}, None
    for line in text.splitlines():
        m = FUNCTION.match(line)
        if m:
            owner = m.group(2)
            functions.setdefault(owner, int(m.group(1), 16))
            continue
        m = INSTRUCTION.match(line)
        if m and owner:
            operand = m.group(3).strip()
            target = int(operand, 16) if re.fullmatch(r"[0-9a-f]+", operand) else None
            instructions[int(m.group(1), 16)] = (m.group(2), target, owner)
    return instructions, functions


class Elf:
    """The sections, symbols and relocations of a 32-bit little-endian ELF."""

    def __init__(self, path):
        self.data = open(path, "rb").read()
        shoff, = struct.unpack_from("<I", self.data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", self.data, 0x2E)
        fields = [struct.unpack_from("<IIIIIIIIII", self.data, shoff + i * shentsize) for i in range(shnum)]
        names = fields[shstrndx][4]
        self.sections = [dict(name=self.string(names, f[0]), type=f[1], addr=f[3], offset=f[4], size=f[5],
                              link=f[6], info=f[7], entsize=f[9]) for f in fields]
        self.symbols = []
        for section in self.sections:
            if section["type"] == SHT_SYMTAB:
                strings = self.sections[section["link"]]["offset"]
                for at in range(section["offset"], section["offset"] + section["size"], 16):
                    name, value, size, _, _, shndx = struct.unpack_from("<IIIBBH", self.data, at)
                    self.symbols.append(dict(name=self.string(strings, name), value=value, size=size, shndx=shndx))

    def string(self, table, at):
        return self.data[table + at:self.data.index(b"\0", table + at)].decode()

    def relocations(self):
        """(place, type, symbol) of every relocation the link kept."""
        for section in self.sections:
            if section["type"] == SHT_REL:
                for at in range(section["offset"], section["offset"] + section["size"], 8):
                    place, info = struct.unpack_from("<II", self.data, at)
                    yield place, info & 0xFF, self.symbols[info >> 8]

    def word_at(self, address, size):
        for section in self.sections:
            if section["type"] == SHT_PROGBITS and section["addr"] <= address < section["addr"] + section["size"]:
                at = section["offset"] + address - section["addr"]
                return int.from_bytes(self.data[at:at + size], "little")
        return None

    def symbol_named(self, name):
        for symbol in self.symbols:
            if symbol["name"] == name:
                return symbol["value"]
        raise SystemExit(f"check_resident.py: no symbol {name}")

    def what_lies_at(self, address):
        """The data symbol that holds the address, or the output section."""
        holders = [s for s in self.symbols if s["name"] and s["size"] and s["value"] <= address < s["value"] + s["size"]]
        if holders:
            return holders[0]["name"]
        for section in self.sections:
            if section["addr"] and section["addr"] <= address < section["addr"] + section["size"]:
                return section["name"]
        return "nothing"


def main():
    elf_path, objdump = sys.argv[1], sys.argv[2]
    elf = Elf(elf_path)
    resident_end = elf.symbol_named("__resident_end")
    kept = ((0, resident_end), (elf.symbol_named("__stack_bottom"), elf.symbol_named("__stack_top")))
    instructions, functions = disassemble(elf_path, objdump)
    addresses = sorted(instructions)
    following = dict(zip(addresses, addresses[1:]))
    by_name = {}
    for name, address in functions.items():
        by_name.setdefault(name.split(".")[0], []).append(address)

    # The places each instruction reads or writes through an address the link wrote into it.
    reads = {}
    for place, kind, symbol in elf.relocations():
        if kind not in ABSOLUTE_BYTES or symbol["shndx"] == SHN_ABS:
            continue
        i = bisect.bisect_right(addresses, place) - 1
        if i >= 0:
            target = elf.word_at(place, ABSOLUTE_BYTES[kind])
            if target is not None:
                reads.setdefault(addresses[i], []).append(target)

    work = list(by_name.get(SHRINK, []))
    if not work:
        raise SystemExit(f"check_resident.py: {SHRINK} not found")
    # Whether a call comes back to the instruction after it: not where that is
    # another function's first (the compiler ends a function with a call only
    # when the call never returns).
    def comes_back(address, owner):
        return address in following and instructions[following[address]][2] == owner

    # The code after every call that comes back once the block has shrunk:
    # the callers of ResizeProgramBlock, their callers, and so on, to a fixed
    # point (a caller may lie before its callee). A function that ends in a
    # jump to such a function (a tail call) comes back through it too.
    starts = set(functions.values())
    returning, grown = {SHRINK}, True
    while grown:
        grown = False
        for address, (mnemonic, target, owner) in instructions.items():
            if target not in instructions or instructions[target][2].split(".")[0] not in returning:
                continue
            if mnemonic.startswith("call") and comes_back(address, owner):
                work.append(following[address])
            elif not (mnemonic.startswith("jmp") and target in starts and instructions[target][2] != owner):
                continue
            if owner.split(".")[0] not in returning:
                returning.add(owner.split(".")[0])
                grown = True

    def at_or_after(address):
        i = bisect.bisect_left(addresses, address)
        return addresses[i] if i < len(addresses) else None

    # Every fault found, by the instruction (and the place it reads): one line each.
    faults = {}
    seen = set()
    while work:
        address = at_or_after(work.pop())
        while address is not None and address not in seen:
            seen.add(address)
            mnemonic, target, owner = instructions[address]
            if address >= resident_end:
                faults[(address, -1)] = (f"{owner} at {address:#06x} runs once the block has shrunk for a child program "
                                         f"but lies in the transient part (resident part ends at {resident_end:#06x})")
                break  # the line names where it enters; what follows there is not walked
            for place in reads.get(address, []):
                if not any(low <= place < high for low, high in kept):
                    faults[(address, place)] = (f"{owner} at {address:#06x} runs once the block has shrunk for a child "
                                                f"program and reads {elf.what_lies_at(place)} at {place:#06x}, outside "
                                                f"the resident part (ends at {resident_end:#06x}) and the stack")
            if mnemonic.startswith("ret") or mnemonic.startswith("iret"):
                break
            if target is not None and mnemonic.startswith("call"):
                work.append(target)
                callee = instructions.get(target, (None, None, ""))[2]
                if callee.split(".")[0] in NO_RETURN or not comes_back(address, owner):
                    break
            elif target is not None and mnemonic.startswith("jmp"):
                address = at_or_after(target)
                continue
            elif target is not None and mnemonic.startswith("j"):
                work.append(target)
            elif mnemonic.startswith("jmp"):
                break  # through a register: within the resident part, by the checks above
            address = following.get(address)
    if faults:
        for key in sorted(faults):
            print(f"check_resident.py: {faults[key]}", file=sys.stderr)
        sys.exit(1)
    print(f"check_resident.py: {len(seen)} instructions run once the block has shrunk for a child program, "
          f"all below {resident_end:#06x}, reading only the resident part and the stack")


if __name__ == "__main__":
    main()
