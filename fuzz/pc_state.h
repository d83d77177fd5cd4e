// What "the PC left as found" compares: the vector table, the 8259, each
// UART's registers, every DOS block and the expanded-memory manager's
// handles and pages. Taken before a run and after it, or when LOOP starts.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"

namespace fuzz {

struct UartRegisters {
  uint8_t ier = 0;
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t scr = 0;
  uint8_t fcr = 0;  // a 16550A's FIFOs as the BBS left them (0 on a 16450)
  uint16_t divisor = 0;
  bool operator==(const UartRegisters&) const = default;
};

struct DosBlock {
  uint16_t segment = 0;
  uint16_t paragraphs = 0;
  uint16_t owner = 0;
  bool operator==(const DosBlock&) const = default;
};

struct PcState {
  std::array<uint8_t, 1024> vectors{};
  uint8_t imr = 0;
  uint8_t inService = 0;
  std::map<uint16_t, UartRegisters> uarts;  // by base address
  std::vector<DosBlock> blocks;
  bool chainIntact = true;
  uint16_t emsHandles = 0;
  uint16_t emsFreePages = 0;
  bool operator==(const PcState&) const = default;
};

// The process's one emulated PC, as just switched on, current, with the
// serial driver's handler as the program's interrupt entry, recording no
// trace, and the program's state as at load. Whatever a case installed on
// it before (an EMS driver) must be gone.
host::Machine& FreshMachine();

UartRegisters RegistersOf(const host::Uart8250& uart);
PcState TakePcState(host::Machine& machine, const host::EmsDriver* ems);
// One line per field that differs, each starting with `what`; "" when equal.
std::string DescribeDifferences(const std::string& what, const PcState& expected, const PcState& found);

}  // namespace fuzz
