// EAT.COM: stays resident holding all but 28 KiB of the free conventional
// memory, so that the gate that follows loads but finds no room for a page
// of its store.
#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "tests/dos/machine_state.h"

namespace {

constexpr uint16_t kLeaveParagraphs = 0x700;  // 28 KiB

dostest::MachineState state;

}  // namespace

extern "C" int ProgramMain() {
  dostest::Capture(state);
  const uint16_t taken = state.largestFreeParagraphs > kLeaveParagraphs
                             ? static_cast<uint16_t>(state.largestFreeParagraphs - kLeaveParagraphs)
                             : 0;
  platform::Regs regs;
  regs.ax = static_cast<uint16_t>(dos::kKeepResident << 8);
  regs.dx = static_cast<uint16_t>(state.ownParagraphs + taken);
  platform::Interrupt(dos::kInterrupt, regs);
  return 1;  // not reached
}
