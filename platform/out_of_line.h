// GATE_OUT_OF_LINE marks a function kept out of line for size: in 16-bit
// code a call is shorter than a copy of the body, which the compiler, that
// weighs the body as 32-bit code, would paste into each caller. A function
// kept out of line for another reason (its stack room, the part of the image
// it lies in) says so where it stands.
#pragma once

#define GATE_OUT_OF_LINE [[gnu::noinline]]
