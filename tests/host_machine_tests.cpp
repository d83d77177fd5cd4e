// The emulated PC beneath the host build: the DOS arena, the vectors and
// INT 21h, the trace, the bus, the 8259, the 8250, the clock and the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/host/machine.h"
#include "serial/uart_registers.h"

namespace {

using host::Machine;
using host::MemoryArena;
using platform::Regs;

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() { machine.MakeCurrent(); }

  Regs Dos(uint16_t ax, uint16_t bx = 0, uint16_t es = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.es = es;
    platform::Interrupt(0x21, r);
    return r;
  }

  Machine machine;
};

// ---- the arena ---------------------------------------------------------------------

TEST_F(MachineTest, ProgramBlockComesFirstAndTheRestIsOneFreeBlock) {
  MemoryArena& arena = machine.arena();
  EXPECT_EQ(machine.ProgramSegment(), Machine::kFirstMcb + 1);
  EXPECT_EQ(arena.BlockSize(machine.ProgramSegment()), Machine::kProgramParagraphs);
  EXPECT_EQ(arena.BlockCount(), 1);
  const uint32_t expectedFree = Machine::kArenaEnd - (Machine::kFirstMcb + 1 + Machine::kProgramParagraphs) - 1;
  EXPECT_EQ(arena.FreeParagraphs(), expectedFree);
  EXPECT_EQ(arena.LargestFree(), expectedFree);
}

TEST_F(MachineTest, ArenaAllocatesFirstFitAndJoinsFreedNeighbours) {
  MemoryArena& arena = machine.arena();
  const uint32_t freeAtStart = arena.FreeParagraphs();
  const auto a = arena.Allocate(9, 1);
  const auto b = arena.Allocate(9, 1);
  const auto c = arena.Allocate(1024, 1);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(b.value, a.value + 10);  // 9 paragraphs and the next header
  EXPECT_EQ(c.value, b.value + 10);
  EXPECT_EQ(arena.BlockCount(), 4);

  EXPECT_EQ(arena.Free(a.value), 0);
  EXPECT_EQ(arena.Free(b.value), 0);
  // a and b together are 19 paragraphs: a request of 19 fits in the hole.
  const auto d = arena.Allocate(19, 1);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value, a.value);
  EXPECT_EQ(arena.Free(d.value), 0);
  EXPECT_EQ(arena.Free(c.value), 0);
  EXPECT_EQ(arena.LargestFree(), freeAtStart);
  EXPECT_EQ(arena.BlockCount(), 1);
  EXPECT_EQ(arena.CheckChain(), 0);
}

TEST_F(MachineTest, ArenaErrorsAreDosErrors) {
  MemoryArena& arena = machine.arena();
  const uint16_t largest = arena.LargestFree();
  const auto tooBig = arena.Allocate(static_cast<uint16_t>(largest + 1), 1);
  EXPECT_EQ(tooBig.error, MemoryArena::kErrorNoMemory);
  EXPECT_EQ(tooBig.value, largest);

  const auto a = arena.Allocate(16, 1);
  EXPECT_EQ(arena.Free(static_cast<uint16_t>(a.value + 1)), MemoryArena::kErrorBadBlock);
  EXPECT_EQ(arena.Free(0x1234), MemoryArena::kErrorBadBlock);

  // A block boxed in by another cannot grow; the answer is what it could have.
  const auto b = arena.Allocate(16, 1);
  const auto grow = arena.Resize(a.value, 17);
  EXPECT_EQ(grow.error, MemoryArena::kErrorNoMemory);
  EXPECT_EQ(grow.value, 16);
  EXPECT_EQ(arena.BlockSize(a.value), 16);
  EXPECT_TRUE(arena.Resize(a.value, 4).ok());
  EXPECT_EQ(arena.BlockSize(a.value), 4);
  EXPECT_TRUE(arena.Resize(a.value, 16).ok());  // back into the space it gave up
  EXPECT_EQ(arena.Resize(0x1234, 1).error, MemoryArena::kErrorBadBlock);
  EXPECT_TRUE(arena.IsAllocated(b.value));
}

TEST_F(MachineTest, WriteOnePastABlockDestroysTheChain) {
  MemoryArena& arena = machine.arena();
  const auto a = arena.Allocate(9, 1);
  ASSERT_TRUE(a.ok());
  platform::FarWriteByte(a.value, 9 * 16, 0x00);  // the next block's header
  EXPECT_EQ(arena.CheckChain(), MemoryArena::kErrorChainDestroyed);
  EXPECT_EQ(arena.Allocate(1, 1).error, MemoryArena::kErrorChainDestroyed);
}

// ---- INT 21h memory and vectors ----------------------------------------------------------

TEST_F(MachineTest, Int21MemoryFunctionsSetCarryAndAx) {
  Regs r = Dos(0x4800, 9);
  ASSERT_FALSE(r.carry());
  const uint16_t block = r.ax;
  EXPECT_EQ(machine.arena().BlockSize(block), 9);
  EXPECT_EQ(machine.arena().Blocks()[1].owner, machine.ProgramSegment());

  r = Dos(0x4800, 0xFFFF);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, machine.arena().LargestFree());

  r = Dos(0x4A00, 20, block);
  EXPECT_FALSE(r.carry());
  r = Dos(0x4A00, 0xFFFF, block);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, 8);
  r = Dos(0x4900, 0, block);
  EXPECT_FALSE(r.carry());
  r = Dos(0x4900, 0, static_cast<uint16_t>(block + 3));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, 9);
}

TEST_F(MachineTest, RefusedAllocationsOnDemand) {
  machine.RefuseAllocation(2);
  EXPECT_FALSE(Dos(0x4800, 9).carry());
  Regs refused = Dos(0x4800, 9);
  EXPECT_TRUE(refused.carry());
  EXPECT_EQ(refused.ax, 8);
  EXPECT_LT(refused.bx, 9);
  EXPECT_FALSE(Dos(0x4800, 9).carry());
  EXPECT_EQ(machine.arena().BlockCount(), 3);

  machine.RefuseAllAllocations(true);
  EXPECT_TRUE(Dos(0x4800, 1).carry());
  EXPECT_TRUE(Dos(0x4800, 1).carry());
  machine.RefuseAllAllocations(false);
  EXPECT_FALSE(Dos(0x4800, 1).carry());
}

TEST_F(MachineTest, VectorsLiveAtZeroAndInt21GetsAndSetsThem) {
  const uint32_t bios = machine.Vector(0x0C);
  EXPECT_EQ(bios >> 16, Machine::kBiosSegment);
  Regs r;
  r.ax = 0x250C;
  r.ds = 0x1234;
  r.dx = 0x5678;
  platform::Interrupt(0x21, r);
  EXPECT_EQ(machine.ReadWord(0, 0x0C * 4), 0x5678);
  EXPECT_EQ(machine.ReadWord(0, 0x0C * 4 + 2), 0x1234);
  r = Regs{};
  r.ax = 0x350C;
  platform::Interrupt(0x21, r);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx, 0x5678);
}

TEST_F(MachineTest, NoExpandedMemoryManagerBehindInt67) {
  const uint16_t segment = static_cast<uint16_t>(machine.Vector(0x67) >> 16);
  std::string name;
  for (uint16_t i = 0; i < 8; ++i) name += static_cast<char>(machine.ReadByte(segment, 0x0A + i));
  EXPECT_NE(name, "EMMXXXX0");
  Regs r;
  r.ax = 0x4000;
  platform::Interrupt(0x67, r);
  EXPECT_EQ(r.ax, 0x4000);  // an IRET: nothing answers
}

TEST_F(MachineTest, TransferBufferLiesInsideTheProgramsBlock) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  platform::TransferBuffer(segment, offset);
  const uint32_t start = uint32_t{segment} * 16 + offset;
  const uint32_t blockStart = uint32_t{machine.ProgramSegment()} * 16;
  EXPECT_GE(start, blockStart);
  EXPECT_LE(start + platform::kTransferBytes, blockStart + uint32_t{Machine::kProgramParagraphs} * 16);
}

// ---- the trace and the empty bus --------------------------------------------------------

TEST_F(MachineTest, TraceRecordsPortsAndInterruptsInOrder) {
  machine.trace().Clear();
  platform::OutByte(0x3F9, 0x01);
  EXPECT_EQ(platform::InByte(0x3F9), 0xFF);  // nothing at COM1
  platform::OutWord(0x2F8, 0x0030);
  Dos(0x4800, 9);
  Dos(0x4800, 0xFFFF);
  const std::vector<std::string> lines = machine.trace().Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "out 03f9 01");
  EXPECT_EQ(lines[1], "in 03f9 ff");
  EXPECT_EQ(lines[2], "outw 02f8 0030");
  EXPECT_EQ(lines[3].rfind("int 21 ax=4800 bx=0009 cx=0000 dx=0000 -> ax=", 0), 0u);
  EXPECT_EQ(lines[3].substr(lines[3].size() - 4), "cf=0");
  EXPECT_EQ(lines[4].substr(lines[4].size() - 4), "cf=1");

  machine.trace().SetEnabled(false);
  platform::InByte(0x21);
  machine.trace().SetEnabled(true);
  EXPECT_EQ(machine.trace().events().size(), 5u);
  EXPECT_EQ(machine.trace().LinesStartingWith("int 21").size(), 2u);
}

TEST_F(MachineTest, ExitEndsTheProgramWithItsStatus) {
  try {
    Dos(0x4C07);
    FAIL() << "INT 21h 4Ch returned";
  } catch (const host::ProgramExit& exit) {
    EXPECT_EQ(exit.status, 7);
  }
  EXPECT_EQ(machine.trace().Lines().back(), "int 21 ax=4c07 bx=0000 cx=0000 dx=0000 -> exit");
}

}  // namespace
