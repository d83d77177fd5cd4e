// SAVESCR.COM: run after the gate. Writes the text screen (mode, size,
// active page, cursor, every character and attribute cell) to SCREEN.DAT and
// the machine's state to POST.TXT.
#include "platform/cpu.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/machine_state.h"

namespace {

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kGetMode = 0x0F;    // AL mode, AH columns, BH page
constexpr uint8_t kGetCursor = 0x03;  // DH row, DL column (from 0)
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kBiosPageOffset = 0x4E;
constexpr uint16_t kBiosLastRow = 0x84;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

dostest::MachineState state;
dostest::OutFile file;
uint8_t chunk[512];

}  // namespace

extern "C" int ProgramMain() {
  platform::Regs regs;
  regs.set_ah(kGetMode);
  platform::Interrupt(kVideoInterrupt, regs);
  const uint8_t mode = static_cast<uint8_t>(regs.al() & 0x7F);
  const uint8_t columns = regs.ah();
  const uint8_t page = regs.bh();
  regs = platform::Regs();
  regs.set_ah(kGetCursor);
  regs.set_bh(page);
  platform::Interrupt(kVideoInterrupt, regs);
  const uint8_t rows = static_cast<uint8_t>(platform::FarReadByte(kBiosDataSegment, kBiosLastRow) + 1);

  if (!file.Create("SCREEN.DAT")) return 1;
  const uint8_t header[] = {'S', 'C', mode, columns, rows, page, regs.dh(), regs.dl()};
  file.Write(header, sizeof header);
  const uint16_t segment = mode == kMonochromeMode ? kMonochromeSegment : kColourSegment;
  uint16_t offset = platform::FarReadWord(kBiosDataSegment, kBiosPageOffset);
  uint16_t remaining = static_cast<uint16_t>(2u * columns * rows);
  while (remaining > 0) {
    const uint16_t n = remaining < sizeof chunk ? remaining : static_cast<uint16_t>(sizeof chunk);
    platform::FarReadBytes(segment, offset, chunk, n);
    file.Write(chunk, n);
    offset = static_cast<uint16_t>(offset + n);
    remaining = static_cast<uint16_t>(remaining - n);
  }
  file.Close();

  dostest::Capture(state);
  if (!file.Create("POST.TXT")) return 1;
  dostest::WriteState(file, state);
  file.Close();
  return 0;
}
