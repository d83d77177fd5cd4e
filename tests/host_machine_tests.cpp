// The emulated PC beneath the host build: the DOS arena, the vectors and
// INT 21h, the trace, the bus, the 8259, the 8250, the clock and the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "linux/clock_setting.h"
#include "platform/cpu.h"
#include "platform/host/clock.h"
#include "platform/host/machine.h"
#include "platform/pc/bios.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/pit.h"
#include "platform/pc/uart.h"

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
  const uint32_t expectedFree =
      Machine::kArenaEnd - (Machine::kFirstMcb + 1 + Machine::kProgramParagraphs) - 1;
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
  EXPECT_EQ(tooBig.error, dos::kErrorInsufficientMemory);
  EXPECT_EQ(tooBig.value, largest);

  const auto a = arena.Allocate(16, 1);
  EXPECT_EQ(arena.Free(static_cast<uint16_t>(a.value + 1)), dos::kErrorInvalidBlock);
  EXPECT_EQ(arena.Free(0x1234), dos::kErrorInvalidBlock);

  // A block boxed in by another cannot grow; the answer is what it could have.
  const auto b = arena.Allocate(16, 1);
  const auto grow = arena.Resize(a.value, 17);
  EXPECT_EQ(grow.error, dos::kErrorInsufficientMemory);
  EXPECT_EQ(grow.value, 16);
  EXPECT_EQ(arena.BlockSize(a.value), 16);
  EXPECT_TRUE(arena.Resize(a.value, 4).ok());
  EXPECT_EQ(arena.BlockSize(a.value), 4);
  EXPECT_TRUE(arena.Resize(a.value, 16).ok());  // back into the space it gave up
  EXPECT_EQ(arena.Resize(0x1234, 1).error, dos::kErrorInvalidBlock);
  EXPECT_TRUE(arena.IsAllocated(b.value));
}

TEST_F(MachineTest, WriteOnePastABlockDestroysTheChain) {
  MemoryArena& arena = machine.arena();
  const auto a = arena.Allocate(9, 1);
  ASSERT_TRUE(a.ok());
  platform::FarWriteByte(a.value, 9 * 16, 0x00);  // the next block's header
  EXPECT_EQ(arena.CheckChain(), dos::kErrorArenaDestroyed);
  EXPECT_EQ(arena.Allocate(1, 1).error, dos::kErrorArenaDestroyed);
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

// ---- the bus, the 8259 and interrupt delivery ---------------------------------------------

constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint8_t kIrq4 = com::kCom1.irq;
constexpr uint8_t kVector4 = com::kCom1.vector;

TEST_F(MachineTest, AnAddressWithoutUartReadsFfOnEveryRegister) {
  machine.AddUart(0x2F8, 3);
  platform::OutByte(kCom1 + 1, 0x00);
  for (uint16_t reg = 0; reg < 8; ++reg) EXPECT_EQ(platform::InByte(kCom1 + reg), 0xFF) << reg;
  platform::OutByte(0x2F9, 0x00);
  EXPECT_EQ(platform::InByte(0x2F9), 0x00);
}

TEST_F(MachineTest, OneWordWriteFillsBothHalvesOfTheDivisorLatch) {
  host::Uart8250& uart = machine.AddUart(kCom1, kIrq4);
  platform::OutByte(kCom1 + 3, 0x83);
  platform::OutWord(kCom1, 0x0180);
  platform::OutByte(kCom1 + 3, 0x03);
  EXPECT_EQ(uart.divisor(), 384);
  EXPECT_EQ(uart.lcr(), 0x03);
}

TEST(Pic8259, FixedPrioritiesInServiceBlockingAndNonSpecificEoi) {
  host::Pic8259 pic;
  pic.SetImr(0x00);
  pic.SetIrqLine(4, true);
  pic.SetIrqLine(3, true);
  EXPECT_EQ(pic.Acknowledge(), 3);
  EXPECT_EQ(pic.PendingIrq(), -1);  // IRQ 4 waits behind IRQ 3 in service
  pic.SetIrqLine(1, true);
  EXPECT_EQ(pic.Acknowledge(), 1);  // a higher one may nest
  EXPECT_EQ(pic.isr(), 0x0A);
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.isr(), 0x08);  // the EOI ended the highest in service: IRQ 1
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.Acknowledge(), 4);
  pic.Write(0, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(pic.Read(0), 0x10);
  pic.Write(1, 0xEF);
  EXPECT_EQ(pic.Read(1), 0xEF);
}

TEST(Pic8259, OnlyARisingEdgeRaisesARequest) {
  host::Pic8259 pic;
  pic.SetImr(0x00);
  pic.SetIrqLine(4, true);
  EXPECT_EQ(pic.Acknowledge(), 4);
  pic.Write(0, 0x20);
  pic.SetIrqLine(4, true);  // still high: no new request
  EXPECT_EQ(pic.PendingIrq(), -1);
  pic.SetIrqLine(4, false);
  pic.SetIrqLine(4, true);
  EXPECT_EQ(pic.PendingIrq(), 4);
  pic.SetIrqLine(4, false);  // fell before it was taken: withdrawn
  EXPECT_EQ(pic.PendingIrq(), -1);
}

class DeliveryTest : public MachineTest {
 protected:
  DeliveryTest() : uart(machine.AddUart(kCom1, kIrq4)) {
    current = this;
    machine.SetInterruptEntry(&Handler);
    machine.pic().SetImr(0xEF);  // IRQ 4 open
    uart.Configure(48, 0x03, uart::kMcrOut2, uart::kIerRdi);
  }
  ~DeliveryTest() override { current = nullptr; }

  // The program's handler: notes that it ran and with which flag, and serves
  // the UART only when asked to.
  static void Handler() {
    DeliveryTest& t = *current;
    ++t.entries;
    t.flagInHandler = t.machine.InterruptsEnabled();
    if (t.serve) platform::InByte(kCom1);
    platform::OutByte(0x20, 0x20);
  }

  static DeliveryTest* current;
  host::Uart8250& uart;
  int entries = 0;
  bool flagInHandler = true;
  bool serve = true;
};
DeliveryTest* DeliveryTest::current = nullptr;

TEST_F(DeliveryTest, TheVectorDecidesBetweenTheProgramAndTheStandIn) {
  uart.Receive('x');  // the vector still leads to the BIOS
  EXPECT_EQ(machine.StandInEntries(kVector4), 1u);
  EXPECT_EQ(machine.pic().isr(), 0);  // the stand-in sent the EOI
  platform::InByte(kCom1);

  machine.SetVector(kVector4, platform::InterruptEntryAddress());
  uart.Receive('y');
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(flagInHandler);
  EXPECT_TRUE(machine.InterruptsEnabled());
  EXPECT_EQ(machine.ProgramEntries(), 1u);
  const auto irqs = machine.trace().LinesStartingWith("irq");
  EXPECT_EQ(irqs, (std::vector<std::string>{"irq 4 -> stand-in", "irq 4 -> program"}));
}

TEST_F(DeliveryTest, NothingIsTakenWhileInterruptsAreDisabledOrTheIrqMasked) {
  machine.SetVector(kVector4, platform::InterruptEntryAddress());
  platform::DisableInterrupts();
  uart.Receive('a');
  platform::InByte(0x21);
  EXPECT_EQ(entries, 0);
  platform::EnableInterrupts();
  EXPECT_EQ(entries, 1);

  platform::OutByte(0x21, 0xFF);
  uart.Receive('b');
  EXPECT_EQ(entries, 1);
  platform::OutByte(0x21, 0xEF);  // the line is still high: the request waited
  EXPECT_EQ(entries, 2);
}

TEST_F(DeliveryTest, ACauseLeftPendingStopsFurtherInterrupts) {
  machine.SetVector(kVector4, platform::InterruptEntryAddress());
  serve = false;
  uart.Receive('a');
  uart.Receive('b');  // the line never fell: no edge, no interrupt
  machine.IdleFor(host::kNsPerSecond / 10);
  EXPECT_EQ(entries, 1);
  serve = true;
  platform::InByte(kCom1);  // the foreground empties RBR: the line falls
  uart.Receive('c');
  EXPECT_EQ(entries, 2);
}

// ---- the clock ---------------------------------------------------------------------------

TEST_F(MachineTest, BiosTicksFollowVirtualTime) {
  EXPECT_EQ(machine.BiosTicks(), 0u);
  machine.IdleFor(host::kNsPerSecond);
  EXPECT_EQ(machine.BiosTicks(), 18u);  // 18.2065 per second
  machine.IdleFor(9 * host::kNsPerSecond);
  EXPECT_EQ(machine.BiosTicks(), 182u);
  EXPECT_EQ(machine.clock().now_ns(), 10 * host::kNsPerSecond);
  EXPECT_EQ(host::BiosTicksAt(host::BiosTickTimeNs(1000)), 1000u);
  EXPECT_EQ(host::BiosTicksAt(host::BiosTickTimeNs(1000) - 1), 999u);

  Regs r;
  r.ax = 0x0000;
  platform::Interrupt(0x1A, r);
  EXPECT_EQ(r.dx, 182);
  EXPECT_EQ(r.cx, 0);
}

// The tick that ends the day makes the count 0; INT 1Ah reports midnight once.
TEST_F(MachineTest, TickCountRollsOverAtMidnight) {
  const struct {
    uint32_t ticksPassed;  // from the day's last tick
    uint32_t count;
  } cases[] = {{1, 0}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticksPassed);
    machine.SetBiosTicks(bios::kTicksPerDay - 1);
    machine.IdleFor(host::BiosTickTimeNs(host::BiosTicksAt(machine.clock().now_ns()) + c.ticksPassed) -
                    machine.clock().now_ns());
    EXPECT_EQ(machine.BiosTicks(), c.count);
    Regs r;
    r.ax = 0x0000;
    platform::Interrupt(0x1A, r);
    EXPECT_EQ(r.al(), 1);  // midnight has passed, reported once
    EXPECT_EQ(uint32_t{r.cx} << 16 | r.dx, c.count);
    r.ax = 0x0000;
    platform::Interrupt(0x1A, r);
    EXPECT_EQ(r.al(), 0);
  }
}

// Counter 0 in mode 3: from each tick's edge it counts down by 2 from 65,536
// with OUT high, then again with OUT low; the read-back latches the status
// (OUT, low-then-high access, mode 3) and the count together.
TEST_F(MachineTest, TimerCounterZeroFollowsTheTicksOfTheClock) {
  const struct {
    uint32_t phase;  // clocks after a tick's edge
    uint16_t count;
    bool out;
  } cases[] = {{0, 0, true},      {1, 65534, true},      {32767, 2, true},
               {32768, 0, false}, {32769, 65534, false}, {65535, 2, false}};
  uint32_t tick = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    tick += 2;
    const int64_t at =
        host::BiosTickTimeNs(tick) +
        static_cast<int64_t>((uint64_t{c.phase} * host::kNsPerSecond + pit::kInputHz - 1) / pit::kInputHz);
    machine.IdleFor(at - machine.clock().now_ns());
    ASSERT_EQ(machine.BiosTicks(), tick);
    platform::OutByte(0x43, 0xC2);  // read-back: status and count of counter 0
    const uint8_t status = platform::InByte(0x40);
    const uint16_t count = static_cast<uint16_t>(platform::InByte(0x40) | platform::InByte(0x40) << 8);
    EXPECT_EQ(status, (c.out ? 0x80 : 0x00) | 0x36);
    EXPECT_EQ(count, c.count);
    platform::OutByte(0x43, 0x00);  // counter latch command: the count alone
    machine.IdleFor(1000);          // the latch holds while the counter runs on
    EXPECT_EQ(platform::InByte(0x40) | platform::InByte(0x40) << 8, c.count);
  }
}

TEST_F(MachineTest, AWaitPastTheVirtualTimeLimitThrows) {
  machine.SetTimeLimit(host::kNsPerSecond / 2);
  EXPECT_THROW(
      {
        for (;;) platform::Idle();
      },
      host::TimeLimitReached);
  EXPECT_EQ(machine.clock().now_ns(), host::kNsPerSecond / 2);
}

TEST_F(MachineTest, IdleStopsAtTheNextEventAndTheLineFollowsIt) {
  host::Uart8250& uart = machine.AddUart(kCom1, kIrq4);
  platform::OutByte(kCom1, 'Z');
  platform::Idle();
  EXPECT_EQ(machine.clock().now_ns(), uart.ByteTimeNs());  // before the first tick
  EXPECT_EQ(uart.SentText(), "Z");
  platform::Idle();
  EXPECT_EQ(machine.clock().now_ns(), host::BiosTickTimeNs(1));
}

TEST_F(MachineTest, RealTimeIdleWakesForWatchedInputAndCatchesUp) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  host::Uart8250& uart = machine.AddUart(kCom1, kIrq4);
  machine.WatchInput(fds[0], [&] {
    char byte = 0;
    if (read(fds[0], &byte, 1) == 1) uart.Receive(static_cast<uint8_t>(byte));
  });
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  platform::Idle();  // wakes for the input
  EXPECT_EQ(uart.rbr(), 'k');
  machine.IdleFor(host::kNsPerSecond / 50);
  EXPECT_GE(machine.clock().now_ns(), host::kNsPerSecond / 50);
  close(fds[0]);
  close(fds[1]);
}

// What leaves a UART while the machine catches up with the real clock goes
// to the line in one piece, when the machine is about to sleep or the line
// has gone quiet; never a byte before the real clock has reached the time
// at which it left the UART.
TEST_F(MachineTest, RealTimeBytesThatLeftTogetherGoOutInOnePieceNeverEarly) {
  constexpr int64_t kSlack = 5'000'000;
  constexpr size_t kBytes = 64;  // 5.6 ms of line at 115200 bit/s
  host::Uart8250& uart = machine.AddUart(kCom1, kIrq4);
  uart.Configure(1, uart::kLcrWordLengthMask);
  struct Batch {
    std::string bytes;
    int64_t sentAt = 0;  // the real clock, in the machine's terms, when it went
  };
  std::string pending;
  std::vector<Batch> batches;
  uart.SetSink([&pending](uint8_t byte) { pending += static_cast<char>(byte); });
  machine.WhenCaughtUp([&] {
    if (pending.empty()) return;
    batches.push_back(Batch{pending, machine.clock().RealNow()});
    pending.clear();
  });
  machine.SetLineSlack(kSlack);
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  std::string sent;
  for (size_t i = 0; i < kBytes; ++i) {
    ASSERT_TRUE(
        machine.IdleUntil([&uart] { return (uart.lsr() & uart::kLsrThre) != 0; }, host::kNsPerSecond));
    const char byte = static_cast<char>('A' + i % 26);
    machine.Out(kCom1, static_cast<uint8_t>(byte));
    sent += byte;
  }
  ASSERT_TRUE(machine.IdleUntil([&uart] { return uart.TransmitterIdle(); }, host::kNsPerSecond));

  // All of it, without another wait: the line went quiet.
  std::string received;
  size_t index = 0;
  for (const Batch& batch : batches) {
    received += batch.bytes;
    for (size_t i = 0; i < batch.bytes.size(); ++i, ++index)
      EXPECT_GE(batch.sentAt, uart.sent()[index].time_ns) << "byte " << index << " went early";
  }
  EXPECT_EQ(received, sent);
  // Some of the slack's worth in each piece (one piece a byte without it).
  EXPECT_LE(batches.size(), kBytes / 4);
}

// A real clock of the test's own: it stands still but for the machine's
// sleeps, each of which ends `late` after its time, and a hold, which moves
// it on as a program held up (a long DOS call, the process stopped) sees it.
class SteppedRealClock : public host::RealClock {
 public:
  explicit SteppedRealClock(int64_t late) : late_(late) {}
  int64_t Now() const override { return now_; }
  int Wait(pollfd*, size_t, int64_t delay_ns) override {
    if (delay_ns > 0) now_ += delay_ns + late_;
    return 0;
  }
  void Hold(int64_t ns) { now_ += ns; }

 private:
  int64_t late_;
  int64_t now_ = 1'000'000'000;
};

// In real time with the live gate's slack, on the UART's own record in
// machine time (whatever the host's load): real time the machine lags by
// beyond its tolerance, twice the slack (a UART's events may wait out one
// slack, and the wake-up come up to another one late), is time the program
// was held, and what the UART has under way leaves that much later; a
// wake-up late by less is not, and every byte leaves one byte time after the
// one before. A line slower than the slack gets none: any lag is held time.
TEST_F(MachineTest, RealTimeHeldTimeIsTheLagBeyondTheTolerance) {
  constexpr size_t kBytes = 80;
  const struct {
    const char* name;
    uint16_t divisor;
    int64_t late;      // how late each sleep of the machine ends
    size_t heldWhile;  // the program held once while this byte is in the shift register (0: never)
    int64_t hold;
  } cases[] = {
      {"38400 bit/s, each wake-up late by 9/10 of the slack", 3, linux_gate::kLineSlack_ns * 9 / 10, 0, 0},
      {"1200 bit/s, held 100 ms while a byte is under way", 96, 0, 40, 100'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedRealClock real(c.late);
    Machine pc;
    pc.MakeCurrent();
    host::Uart8250& uart = pc.AddUart(kCom1, kIrq4);
    uart.Configure(c.divisor, uart::kLcrWordLengthMask);
    pc.SetLineSlack(linux_gate::kLineSlack_ns);
    pc.clock().SetRealClock(real);
    pc.clock().SetMode(host::Clock::Mode::kRealTime);
    for (size_t i = 0; i < kBytes; ++i) {
      ASSERT_TRUE(pc.IdleUntil([&uart] { return (uart.lsr() & uart::kLsrThre) != 0; }, host::kNsPerSecond));
      // THR is empty: the byte before this one is in the shift register.
      if (c.heldWhile != 0 && i == c.heldWhile + 1) real.Hold(c.hold);
      pc.Out(kCom1, static_cast<uint8_t>('A' + i % 26));
    }
    ASSERT_TRUE(pc.IdleUntil([&uart] { return uart.TransmitterIdle(); }, host::kNsPerSecond));

    const auto& sent = uart.sent();
    ASSERT_EQ(sent.size(), kBytes);
    for (size_t i = 1; i < sent.size(); ++i) {
      if (i == c.heldWhile) {
        EXPECT_GE(sent[i].time_ns - sent[i - 1].time_ns, c.hold + uart.ByteTimeNs()) << "byte " << i;
      } else {
        EXPECT_EQ(sent[i].time_ns - sent[i - 1].time_ns, uart.ByteTimeNs()) << "byte " << i;
      }
    }
  }
  machine.MakeCurrent();
}

// While no UART has anything under way, the machine takes ticks at once,
// ahead of the real clock, up to the most it may; a port access then waits
// for the real clock, so the pause takes its whole time but few sleeps.
TEST_F(MachineTest, RealTimeRunsAheadThroughTicksAndWaitsForTheRealClockAtAPort) {
  constexpr int64_t kPause = 300'000'000;  // five ticks and a part
  const struct {
    const char* name;
    int64_t mostAhead;
    uint64_t mostSleeps;  // 0: not bounded
  } cases[] = {{"never ahead: a sleep a tick", 0, 0},
               {"250 ms ahead", 250'000'000, 3},
               {"1 s ahead", 1'000'000'000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine pc;
    pc.MakeCurrent();
    host::Uart8250& uart = pc.AddUart(kCom1, kIrq4);
    pc.SetMostAhead(c.mostAhead);
    pc.clock().SetMode(host::Clock::Mode::kRealTime);
    const auto start = std::chrono::steady_clock::now();
    pc.IdleFor(kPause);
    EXPECT_GE(pc.clock().now_ns(), kPause);
    EXPECT_EQ(pc.BiosTicks(), host::BiosTicksAt(pc.clock().now_ns()));
    pc.Out(uart::At(kCom1, uart::Reg::kScr), 0x5A);
    const auto seen = std::chrono::steady_clock::now();
    // The write is not seen before its time on the real clock.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(seen - start).count(), kPause);
    EXPECT_EQ(uart.scr(), 0x5A);
    if (c.mostSleeps != 0) {
      EXPECT_LE(pc.RealTimeSleeps(), c.mostSleeps);
    } else {
      EXPECT_GE(pc.RealTimeSleeps(), 5u);
    }
  }
  machine.MakeCurrent();
}

// Running ahead, the machine still takes input as it comes: input already
// there at its first step, and input that comes while a port access waits
// for the real clock (a stop signal's descriptor: the wait unwinds at once).
TEST_F(MachineTest, RealTimeRunningAheadStillTakesInputAsItComes) {
  struct Stopped {};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  ASSERT_GE(timer, 0);
  int64_t inputAt = -1;
  machine.WatchInput(fds[0], [&] {
    char byte = 0;
    if (read(fds[0], &byte, 1) == 1) inputAt = machine.clock().now_ns();
  });
  machine.WatchInput(timer, [] { throw Stopped{}; });
  machine.AddUart(kCom1, kIrq4);
  machine.SetMostAhead(10 * host::kNsPerSecond);
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  machine.IdleFor(2 * host::kNsPerSecond);
  EXPECT_GE(inputAt, 0);
  EXPECT_LT(inputAt, host::BiosTickTimeNs(2));  // taken at the first step, not at the end
  // The real clock is 2 s behind; 50 ms into the wait for it, the timer fires.
  itimerspec fire{};
  fire.it_value.tv_nsec = 50'000'000;
  ASSERT_EQ(timerfd_settime(timer, 0, &fire, nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(machine.Out(uart::At(kCom1, uart::Reg::kScr), 1), Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  close(timer);
  close(fds[0]);
  close(fds[1]);
}

// ---- the screen through INT 10h ----------------------------------------------------------

void Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  platform::Interrupt(0x10, r);
}

TEST_F(MachineTest, Int10WritesCellsMovesTheCursorAndScrolls) {
  host::TextScreen& screen = machine.screen();
  screen.Put(3, 3, 'q', 0x4E);
  Video(0x0003);  // mode 3 clears to 07h
  EXPECT_EQ(screen.Char(3, 3), ' ');
  EXPECT_EQ(screen.Attribute(3, 3), 0x07);

  Video(0x0200, 0, 0, 0x0502);  // row 5, column 2
  Video(0x0941, 0x001F, 3);     // "AAA" in 1Fh, cursor stays
  EXPECT_EQ(screen.Line(5), "  AAA");
  EXPECT_EQ(screen.Attribute(5, 4), 0x1F);
  EXPECT_EQ(screen.cursor_column(), 2);

  for (uint8_t c :
       {uint8_t{'x'}, uint8_t{0x08}, uint8_t{'y'}, uint8_t{0x0D}, uint8_t{'z'}, uint8_t{0x0A}, uint8_t{0x07}})
    Video(static_cast<uint16_t>(0x0E00 | c));
  EXPECT_EQ(screen.Line(5), "z yAA");
  EXPECT_EQ(screen.Attribute(5, 2), 0x1F);  // teletype keeps the cell's colour
  EXPECT_EQ(screen.Attribute(5, 0), 0x07);
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.bells(), 1u);

  Video(0x0200, 0, 0, 0x0502);
  Regs r;
  r.ax = 0x0800;
  platform::Interrupt(0x10, r);
  EXPECT_EQ(r.ax, 0x1F79);  // 'y' in 1Fh

  Video(0x0200, 0, 0, 0x184F);  // the last cell: the next byte scrolls
  Video(0x0E21);
  EXPECT_EQ(screen.Line(4), "z yAA");
  EXPECT_EQ(screen.Line(23), std::string(79, ' ') + "!");

  Video(0x0600, 0x7000, 0x0000, 0x184F);  // AL 0: the whole window blank in 70h
  EXPECT_EQ(screen.Line(4), "");
  EXPECT_EQ(screen.Attribute(24, 79), 0x70);

  r = Regs{};
  r.ax = 0x0F00;
  platform::Interrupt(0x10, r);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 80);
}

// INT 10h 06h and 07h on a window inside the screen: the window's rows move
// by the count and the rows left behind are blanked in BH; nothing outside
// the window changes.
TEST_F(MachineTest, Int10ScrollsAWindowUpAndDownLeavingTheRestAlone) {
  host::TextScreen& screen = machine.screen();
  // Each cell shows its row as a letter, in an attribute of its column.
  const auto fill = [&screen] {
    for (int row = 0; row < host::TextScreen::kRows; ++row)
      for (int column = 0; column < host::TextScreen::kColumns; ++column)
        screen.Put(row, column, static_cast<uint8_t>('A' + row), static_cast<uint8_t>(column));
  };
  const struct {
    const char* name;
    uint16_t ax;
    int lines;  // rows moved: up positive, down negative; the window's height blanks it
  } cases[] = {{"up by 2", 0x0602, 2},
               {"down by 2", 0x0702, -2},
               {"up by 0 blanks", 0x0600, 5},
               {"down by 9 blanks", 0x0709, -5}};
  constexpr int kTop = 2, kLeft = 10, kBottom = 6, kRight = 19;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    Video(c.ax, 0x1E00, kTop << 8 | kLeft, kBottom << 8 | kRight);
    for (int row = 0; row < host::TextScreen::kRows; ++row) {
      for (int column = 0; column < host::TextScreen::kColumns; ++column) {
        const bool inside = row >= kTop && row <= kBottom && column >= kLeft && column <= kRight;
        const int from = row + c.lines;
        uint8_t character = static_cast<uint8_t>('A' + row);
        uint8_t attribute = static_cast<uint8_t>(column);
        if (inside && from >= kTop && from <= kBottom) {
          character = static_cast<uint8_t>('A' + from);
        } else if (inside) {
          character = ' ';
          attribute = 0x1E;
        }
        ASSERT_EQ(screen.Char(row, column), character) << row << "," << column;
        ASSERT_EQ(screen.Attribute(row, column), attribute) << row << "," << column;
      }
    }
  }
}

// ---- DOS files and the console --------------------------------------------------------------

class DosFileTest : public MachineTest {
 protected:
  DosFileTest() {
    char pattern[] = "/tmp/host_machine_XXXXXX";
    directory = mkdtemp(pattern);
    std::ofstream(directory + "/SFDoors.dat") << "line one\r\nline two\r\n";
    machine.SetDirectory(directory);
    platform::TransferBuffer(segment, offset);
  }
  ~DosFileTest() override {
    std::remove((directory + "/SFDoors.dat").c_str());
    rmdir(directory.c_str());
  }

  Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.ds = segment;
    r.dx = offset;
    platform::Interrupt(0x21, r);
    return r;
  }
  Regs Open(const std::string& name) {
    platform::FarWriteBytes(segment, offset, name.c_str(), static_cast<uint16_t>(name.size() + 1));
    return Call(0x3D00);
  }

  std::string directory;
  uint16_t segment = 0;
  uint16_t offset = 0;
};

TEST_F(DosFileTest, OpensByNameWhateverItsCaseAndReadsToTheEnd) {
  Regs r = Open("sfdoors.DAT");
  ASSERT_FALSE(r.carry());
  const uint16_t handle = r.ax;
  EXPECT_GE(handle, 5);
  r = Call(0x3F00, handle, 100);
  ASSERT_FALSE(r.carry());
  ASSERT_EQ(r.ax, 20);
  std::string text(20, '\0');
  platform::FarReadBytes(segment, offset, text.data(), 20);
  EXPECT_EQ(text, "line one\r\nline two\r\n");
  EXPECT_EQ(Call(0x3F00, handle, 100).ax, 0);  // the end
  EXPECT_FALSE(Call(0x3E00, handle).carry());
  r = Call(0x3F00, handle, 1);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, 6);
}

TEST_F(DosFileTest, OpenErrorsAreDosCodes) {
  struct Case {
    const char* name;
    uint16_t error;
  } cases[] = {{"NOSUCH.DAT", 2}, {"C:\\BBS\\SFDOORS.DAT", 3}, {"SUB\\SFDOORS.DAT", 3}};
  for (const Case& c : cases) {
    const Regs r = Open(c.name);
    EXPECT_TRUE(r.carry()) << c.name;
    EXPECT_EQ(r.ax, c.error) << c.name;
  }
  int opened = 0;
  Regs r;
  while (!(r = Open("SFDOORS.DAT")).carry()) ++opened;
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(opened, 15);  // handles 5 to 19
}

TEST_F(DosFileTest, ConsoleHandlesWriteToTheScreenAndAreKept) {
  const std::string text = "Hi\r\n";
  platform::FarWriteBytes(segment, offset, text.data(), 4);
  Regs r = Call(0x4000, 1, 4);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.ax, 4);
  Call(0x4000, 2, 2);
  EXPECT_EQ(machine.StandardOutput(), "Hi\r\n");
  EXPECT_EQ(machine.StandardError(), "Hi");
  EXPECT_EQ(machine.screen().Line(0), "Hi");
  EXPECT_EQ(machine.screen().Line(1), "Hi");
}

}  // namespace
