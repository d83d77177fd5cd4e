// What a DOS program built on this platform defines: its entry, which start.S
// calls once the image is in place (the result is the exit status), and the
// handler that the hardware interrupt entry (isr_entry.S) calls with every
// register saved, on a stack of its own, interrupts disabled.
#pragma once

extern "C" int ProgramMain();
extern "C" void ProgramInterruptHandler();
