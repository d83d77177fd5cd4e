// SAVESCR.COM: run after the gate. Writes the text screen (mode, size,
// active page, cursor, every character and attribute cell) to SCREEN.DAT and
// the machine's state to POST.TXT.
#include "platform/cpu.h"
#include "platform/pc/bios.h"
#include "platform/pc/video.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/machine_state.h"

namespace {

dostest::MachineState state;
dostest::OutFile file;
uint8_t chunk[512];

}  // namespace

extern "C" int ProgramMain() {
  platform::Regs regs;
  regs.set_ah(video::kGetMode);
  platform::Interrupt(video::kInterrupt, regs);
  // The keep-cells flag is taken off so that the header and the comparison with the monochrome
  // mode below both use the plain mode number.
  const uint8_t mode = static_cast<uint8_t>(regs.al() & ~video::kModeKeepCells);
  const uint8_t columns = regs.ah();
  const uint8_t page = regs.bh();
  // Fresh registers keep the mode call's results out of the cursor call. Columns and page have
  // been saved by now, since AH and BH are lost here.
  regs = platform::Regs();
  regs.set_ah(video::kGetCursor);
  regs.set_bh(page);
  platform::Interrupt(video::kInterrupt, regs);
  // The BIOS keeps the number of the last row counted from 0, so 24 means 25 rows.
  const uint8_t rows = static_cast<uint8_t>(platform::FarReadByte(bios::kDataSegment, bios::kLastRowOffset) + 1);

  if (!file.Create("SCREEN.DAT")) return 1;
  const uint8_t header[] = {'S', 'C', mode, columns, rows, page, regs.dh(), regs.dl()};
  file.Write(header, sizeof header);
  const uint16_t segment = mode == video::kModeText80Mono ? video::kMonoSegment : video::kColourSegment;
  uint16_t offset = platform::FarReadWord(bios::kDataSegment, bios::kPageStartOffset);
  // Two bytes a cell, character and attribute: 80 by 25 gives 4000 bytes, written below as seven
  // chunks of 512 and one of 416.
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
