/*
 * Takes a snapshot of the machine through port reads, DOS and EMS interrupts and far memory reads,
 * and writes it out as named fields. Capture fills a MachineState with the help of the small
 * readers above it, and WriteState prints that structure without touching the hardware again.
 * SetLine and UartAnswers stand apart: they write to a UART, so a caller that wants the new line
 * settings in the snapshot runs them before Capture.
 */
#include "tests/dos/machine_state.h"

#include "platform/cpu.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/fossil.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"

namespace dostest {
namespace {

constexpr uint16_t kLargestRequest = 0xFFFF;  // always refused: BX then holds the largest free block
// Bounds the arena walk, so that a damaged or circular chain cannot hang the program.
constexpr uint16_t kMostArenaBlocks = 4096;

// The divisor shares its two ports with the data register and IER, and DLAB in LCR selects which
// of them answers. IER is therefore read before DLAB goes on, and LCR is put back afterwards.
// Interrupts stay off in between, or a serial handler would reach the divisor instead of its data.
UartState ReadUart(uint16_t base) {
  using uart::At;
  using uart::Reg;
  UartState s;
  s.ier = platform::InByte(At(base, Reg::kIer));
  s.mcr = platform::InByte(At(base, Reg::kMcr));
  s.lcr = platform::InByte(At(base, Reg::kLcr));
  platform::DisableInterrupts();
  platform::OutByte(At(base, Reg::kLcr), static_cast<uint8_t>(s.lcr | uart::kLcrDlab));
  s.divisor = static_cast<uint16_t>(platform::InByte(At(base, Reg::kDll)) |
                                    (platform::InByte(At(base, Reg::kDlm)) << 8));
  platform::OutByte(At(base, Reg::kLcr), s.lcr);
  platform::EnableInterrupts();
  return s;
}

// Segment in the high word, offset in the low: ES 1234h and BX 0056h give 12340056h.
uint32_t Vector(uint8_t number) {
  platform::Regs regs;
  regs.ax = static_cast<uint16_t>((dos::kGetVector << 8) | number);
  platform::Interrupt(dos::kInterrupt, regs);
  return (static_cast<uint32_t>(regs.es) << 16) | regs.bx;
}

// The segment must be the first of a DOS block, because its arena header is the paragraph just
// below. The size leaves that header out.
uint16_t BlockParagraphs(uint16_t segment) {
  return platform::FarReadWord(static_cast<uint16_t>(segment - 1), dos::kArenaSize);
}

// Compares the device name in the segment that the EMS vector points to. The vector's offset plays
// no part.
bool EmsPresent() {
  const uint16_t segment = static_cast<uint16_t>(Vector(ems::kInterrupt) >> 16);
  for (uint16_t i = 0; i < ems::kDeviceNameBytes; ++i) {
    if (platform::FarReadByte(segment, static_cast<uint16_t>(ems::kDeviceNameOffset + i)) !=
        static_cast<uint8_t>(ems::kDeviceName[i]))
      return false;
  }
  return true;
}

}  // namespace

// The parent's two totals are added to, not set, so the state must come in fresh, with its fields
// zero.
void Capture(MachineState& state) {
  state.vector0B = Vector(com::kCom2.vector);
  state.vector0C = Vector(com::kCom1.vector);
  state.vector23 = Vector(dos::kBreakInterrupt);
  state.vector24 = Vector(dos::kCriticalErrorInterrupt);
  state.vector14 = Vector(fossil::kInterrupt);
  state.imr = platform::InByte(pic::kMaskPort);
  state.com1 = ReadUart(com::kCom1.base);
  state.com2 = ReadUart(com::kCom2.base);

  platform::Regs regs;
  regs.ax = static_cast<uint16_t>(dos::kAllocate << 8);
  regs.bx = kLargestRequest;
  platform::Interrupt(dos::kInterrupt, regs);
  state.largestFreeParagraphs = regs.bx;

  state.psp = DataSegment();
  state.ownParagraphs = BlockParagraphs(state.psp);
  const uint16_t environment = platform::FarReadWord(state.psp, dos::kPspEnvironment);
  // Segment 0 means no environment, and there is no header below it to read.
  state.environmentParagraphs = environment == 0 ? 0 : BlockParagraphs(environment);
  state.parentPsp = platform::FarReadWord(state.psp, dos::kPspParent);

  regs = platform::Regs();
  regs.ax = static_cast<uint16_t>(dos::kListOfLists << 8);
  platform::Interrupt(dos::kInterrupt, regs);
  // The word just before the list of lists holds the segment of the first arena header.
  uint16_t arena = platform::FarReadWord(regs.es, static_cast<uint16_t>(regs.bx - 2));
  for (uint16_t guard = 0; guard < kMostArenaBlocks; ++guard) {
    const uint8_t type = platform::FarReadByte(arena, dos::kArenaSignature);
    const uint16_t owner = platform::FarReadWord(arena, dos::kArenaOwner);
    const uint16_t size = platform::FarReadWord(arena, dos::kArenaSize);
    if (owner == state.parentPsp) {
      ++state.parentBlocks;
      // One more for the header: blocks of 10h and 200h paragraphs add up to 212h.
      state.parentParagraphs = static_cast<uint16_t>(state.parentParagraphs + size + 1);
    }
    // Tested after the owner, so that the last block is counted too.
    if (type == dos::kArenaLast) break;
    arena = static_cast<uint16_t>(arena + size + 1);
  }

  state.emsPresent = EmsPresent() ? 1 : 0;
  // Without a driver the interrupt is not called, and both EMS fields keep their zero.
  if (state.emsPresent) {
    regs = platform::Regs();
    regs.ax = static_cast<uint16_t>(ems::kGetHandleCount << 8);
    platform::Interrupt(ems::kInterrupt, regs);
    state.emsHandles = regs.bx;
    regs = platform::Regs();
    regs.ax = static_cast<uint16_t>(ems::kGetUnallocatedPages << 8);
    platform::Interrupt(ems::kInterrupt, regs);
    state.emsFreePages = regs.bx;
  }
}

// LOOP looks up several of these names in PRE.TXT, so a renamed field must be renamed there as
// well.
void WriteState(OutFile& file, const MachineState& s) {
  file.Field("vector0B", s.vector0B, 8);
  file.Field("vector0C", s.vector0C, 8);
  file.Field("vector23", s.vector23, 8);
  file.Field("vector24", s.vector24, 8);
  file.Field("vector14", s.vector14, 8);
  file.Field("imr", s.imr, 2);
  file.Field("com1_ier", s.com1.ier, 2);
  file.Field("com1_mcr", s.com1.mcr, 2);
  file.Field("com1_lcr", s.com1.lcr, 2);
  file.Field("com1_divisor", s.com1.divisor, 4);
  file.Field("com2_ier", s.com2.ier, 2);
  file.Field("com2_mcr", s.com2.mcr, 2);
  file.Field("com2_lcr", s.com2.lcr, 2);
  file.Field("com2_divisor", s.com2.divisor, 4);
  file.Field("largest_free", s.largestFreeParagraphs, 4);
  file.Field("psp", s.psp, 4);
  file.Field("own_block", s.ownParagraphs, 4);
  file.Field("environment_block", s.environmentParagraphs, 4);
  file.Field("parent_psp", s.parentPsp, 4);
  file.Field("parent_blocks", s.parentBlocks, 4);
  file.Field("parent_paragraphs", s.parentParagraphs, 4);
  file.Field("ems_present", s.emsPresent, 4);
  file.Field("ems_handles", s.emsHandles, 4);
  file.Field("ems_free_pages", s.emsFreePages, 4);
}

// DLAB must be off, or the write lands in the divisor's high byte.
bool UartAnswers(uint16_t base) {
  platform::OutByte(uart::At(base, uart::Reg::kIer), 0);
  return platform::InByte(uart::At(base, uart::Reg::kIer)) == 0;
}

// Divisor 384 goes out as 80h, then 01h. The caller's LCR value must have DLAB clear, since IER is
// reached only after that write.
void SetLine(uint16_t base, uint16_t divisor, uint8_t lcr, uint8_t mcr) {
  using uart::At;
  using uart::Reg;
  platform::DisableInterrupts();
  platform::OutByte(At(base, Reg::kLcr), uart::kLcrDlab);
  platform::OutByte(At(base, Reg::kDll), static_cast<uint8_t>(divisor));
  platform::OutByte(At(base, Reg::kDlm), static_cast<uint8_t>(divisor >> 8));
  platform::OutByte(At(base, Reg::kLcr), lcr);
  platform::OutByte(At(base, Reg::kIer), 0);
  platform::OutByte(At(base, Reg::kMcr), mcr);
  platform::EnableInterrupts();
}

}  // namespace dostest
