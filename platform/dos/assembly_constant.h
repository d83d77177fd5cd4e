// GATE_ASSEMBLY_CONSTANT gives the link a number as an absolute symbol, so
// that an assembly file can use a constant from its one home in C++ without
// spelling it again. Used inside a function the link then drops.
#pragma once

#define GATE_ASSEMBLY_CONSTANT(name, value) asm(".globl " name "\n\t.set " name ", %c0" : : "i"(value))
