// What a program can leave behind in the machine: the serial IRQ vectors,
// INT 23h and 24h, the 8259's mask, the two UARTs' registers, DOS memory and expanded-memory
// handles. Captured before the gate (PRE), while LOOP runs and after it.
#pragma once

#include <cstdint>

#include "tests/dos/dos_io.h"

namespace dostest {

struct UartState {
  uint8_t ier = 0;
  uint8_t mcr = 0;
  uint8_t lcr = 0;
  uint16_t divisor = 0;
};

struct MachineState {
  uint32_t vector0B = 0;
  uint32_t vector0C = 0;
  uint32_t vector23 = 0;  // Ctrl-Break
  uint32_t vector24 = 0;  // critical error
  uint32_t vector14 = 0;  // serial services: the BIOS's, or a FOSSIL's
  uint8_t imr = 0;
  UartState com1;
  UartState com2;
  uint16_t largestFreeParagraphs = 0;
  uint16_t psp = 0;
  uint16_t ownParagraphs = 0;          // this program's block
  uint16_t environmentParagraphs = 0;  // its environment's block
  uint16_t parentPsp = 0;
  uint16_t parentBlocks = 0;      // blocks that the parent owns
  uint16_t parentParagraphs = 0;  // their sizes, each with its arena header
  uint16_t emsPresent = 0;
  uint16_t emsHandles = 0;  // open handles, the system's handle 0 included
  uint16_t emsFreePages = 0;
};

void Capture(MachineState& state);
void WriteState(OutFile& file, const MachineState& state);

// The UART's line: speed divisor and format, as a BBS leaves it.
void SetLine(uint16_t base, uint16_t divisor, uint8_t lcr, uint8_t mcr);
// Whether a UART is at `base`: IER written 0 reads back 0 (and the UART is
// left with its interrupts off).
bool UartAnswers(uint16_t base);

}  // namespace dostest
