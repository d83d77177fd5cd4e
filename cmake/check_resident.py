#!/usr/bin/env python3
"""Fails the DOS link when code that runs after a child program lies outside
the resident part of the image (platform/dos/com.ld).

While LOOP runs the gate keeps only the block up to its stack: the transient
code then holds LOOP's bytes. So everything that can run once LOOP has
returned must be resident: StartProgram and all it reaches, EndProgram and
all it reaches, and the program's entry from each return of its call to
StartProgram. The walk follows the disassembly: calls, jumps and the code
after a call, up to a return or a call that does not come back.

    check_resident.py GATE.COM.elf OBJDUMP
"""

import bisect
import re
import subprocess
import sys

# What does not come back: the walk stops after a call to it.
NO_RETURN = ("_ZN8platform10EndProgramEh", "_ZN8platform17RaiseRunTimeErrorEsPKc")
# Where the walk starts: whole functions, and the code after each call to the first.
START_PROGRAM = "_ZN8platform12StartProgramEPKc"
ROOTS = (START_PROGRAM, "_ZN8platform10EndProgramEh")
ENTRY = "ProgramMain"

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t([a-z][a-z0-9]*)\s*([^<]*)(?:<([^>+]+)(?:\+0x[0-9a-f]+)?>)?")
FUNCTION = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")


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


def symbol(elf, objdump, name):
    table = subprocess.run([objdump, "-t", elf], check=True, capture_output=True, text=True).stdout
    for line in table.splitlines():
        parts = line.split()
        if parts and parts[-1] == name:
            return int(parts[0], 16)
    raise SystemExit(f"check_resident.py: no symbol {name} in {elf}")


def main():
    elf, objdump = sys.argv[1], sys.argv[2]
    resident_end = symbol(elf, objdump, "__resident_end")
    instructions, functions = disassemble(elf, objdump)
    addresses = sorted(instructions)
    following = dict(zip(addresses, addresses[1:]))
    by_name = {}
    for name, address in functions.items():
        by_name.setdefault(name.split(".")[0], []).append(address)

    work = [a for root in ROOTS for a in by_name.get(root, [])]
    if not work:
        raise SystemExit("check_resident.py: StartProgram and EndProgram not found")
    # The program's entry from each return of its call to StartProgram.
    starts = set(by_name.get(START_PROGRAM, []))
    for address, (mnemonic, target, owner) in instructions.items():
        if owner == ENTRY and mnemonic.startswith("call") and target in starts:
            work.append(following[address])

    def at_or_after(address):
        i = bisect.bisect_left(addresses, address)
        return addresses[i] if i < len(addresses) else None

    seen = set()
    while work:
        address = at_or_after(work.pop())
        while address is not None and address not in seen:
            seen.add(address)
            mnemonic, target, owner = instructions[address]
            if address >= resident_end:
                raise SystemExit(f"check_resident.py: {owner} at {address:#06x} runs after a child program "
                                 f"but lies in the transient part (resident part ends at {resident_end:#06x})")
            if mnemonic.startswith("ret") or mnemonic.startswith("iret"):
                break
            if target is not None and mnemonic.startswith("call"):
                work.append(target)
                callee = instructions.get(target, (None, None, ""))[2]
                if callee.split(".")[0] in NO_RETURN:
                    break
            elif target is not None and mnemonic.startswith("jmp"):
                address = at_or_after(target)
                continue
            elif target is not None and mnemonic.startswith("j"):
                work.append(target)
            elif mnemonic.startswith("jmp"):
                break  # through a register: within the resident part, by the checks above
            address = following.get(address)
    print(f"check_resident.py: {len(seen)} instructions run after a child program, all below {resident_end:#06x}")


if __name__ == "__main__":
    main()
