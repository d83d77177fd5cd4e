#include "tests/dos/machine_state.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "serial/uart_registers.h"

namespace dostest {
namespace {

constexpr uint8_t kListOfLists = 0x52;  // ES:BX-2 holds the first arena header
constexpr uint16_t kPspParent = 0x16;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kArenaOwner = 1;
constexpr uint16_t kArenaSize = 3;
constexpr uint8_t kArenaLast = 'Z';
constexpr uint8_t kEmsInterrupt = 0x67;
constexpr uint8_t kEmsHandleCount = 0x4B;
constexpr uint8_t kEmsUnallocatedPages = 0x42;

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

uint32_t Vector(uint8_t number) {
  platform::Regs regs;
  regs.ax = static_cast<uint16_t>((platform::dos::kGetVector << 8) | number);
  platform::Interrupt(platform::dos::kInterrupt, regs);
  return (static_cast<uint32_t>(regs.es) << 16) | regs.bx;
}

uint16_t BlockParagraphs(uint16_t segment) {
  return platform::FarReadWord(static_cast<uint16_t>(segment - 1), kArenaSize);
}

bool EmsPresent() {
  const uint16_t segment = static_cast<uint16_t>(Vector(kEmsInterrupt) >> 16);
  const char* name = "EMMXXXX0";
  for (uint16_t i = 0; i < 8; ++i) {
    if (platform::FarReadByte(segment, static_cast<uint16_t>(0x0A + i)) != static_cast<uint8_t>(name[i]))
      return false;
  }
  return true;
}

}  // namespace

void Capture(MachineState& state) {
  state.vector0B = Vector(0x0B);
  state.vector0C = Vector(0x0C);
  state.vector23 = Vector(platform::dos::kBreakInterrupt);
  state.vector24 = Vector(platform::dos::kCriticalErrorInterrupt);
  state.imr = platform::InByte(pic::kMaskPort);
  state.com1 = ReadUart(kCom1);
  state.com2 = ReadUart(kCom2);

  platform::Regs regs;
  regs.ax = static_cast<uint16_t>(platform::dos::kAllocate << 8);
  regs.bx = 0xFFFF;  // always refused: BX then holds the largest free block
  platform::Interrupt(platform::dos::kInterrupt, regs);
  state.largestFreeParagraphs = regs.bx;

  state.psp = DataSegment();
  state.ownParagraphs = BlockParagraphs(state.psp);
  const uint16_t environment = platform::FarReadWord(state.psp, kPspEnvironment);
  state.environmentParagraphs = environment == 0 ? 0 : BlockParagraphs(environment);
  state.parentPsp = platform::FarReadWord(state.psp, kPspParent);

  regs = platform::Regs();
  regs.ax = static_cast<uint16_t>(kListOfLists << 8);
  platform::Interrupt(platform::dos::kInterrupt, regs);
  uint16_t arena = platform::FarReadWord(regs.es, static_cast<uint16_t>(regs.bx - 2));
  for (uint16_t guard = 0; guard < 4096; ++guard) {
    const uint8_t type = platform::FarReadByte(arena, 0);
    const uint16_t owner = platform::FarReadWord(arena, kArenaOwner);
    const uint16_t size = platform::FarReadWord(arena, kArenaSize);
    if (owner == state.parentPsp) {
      ++state.parentBlocks;
      state.parentParagraphs = static_cast<uint16_t>(state.parentParagraphs + size + 1);
    }
    if (type == kArenaLast) break;
    arena = static_cast<uint16_t>(arena + size + 1);
  }

  state.emsPresent = EmsPresent() ? 1 : 0;
  if (state.emsPresent) {
    regs = platform::Regs();
    regs.ax = static_cast<uint16_t>(kEmsHandleCount << 8);
    platform::Interrupt(kEmsInterrupt, regs);
    state.emsHandles = regs.bx;
    regs = platform::Regs();
    regs.ax = static_cast<uint16_t>(kEmsUnallocatedPages << 8);
    platform::Interrupt(kEmsInterrupt, regs);
    state.emsFreePages = regs.bx;
  }
}

void WriteState(OutFile& file, const MachineState& s) {
  file.Field("vector0B", s.vector0B, 8);
  file.Field("vector0C", s.vector0C, 8);
  file.Field("vector23", s.vector23, 8);
  file.Field("vector24", s.vector24, 8);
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
