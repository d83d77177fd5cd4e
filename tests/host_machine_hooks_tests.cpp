// The emulated PC's hooks for campaigns: an event placed at any interrupt
// point of the program, and a power cycle that gives the machine as built.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"

namespace {

constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint8_t kIrq4 = com::kCom1.irq;
constexpr uint8_t kIrq4Vector = com::kCom1.vector;
constexpr uint16_t kScratch = kCom1 + 7;

int entries = 0;
void CountEntry() {
  ++entries;
  host::Machine& m = host::Machine::Current();
  m.In(kCom1);  // RBR: the cause goes
  m.Out(0x20, 0x20);
}

// A byte placed at the third interrupt point is taken at that point, after
// the primitive that made it; with interrupts off it waits for them.
TEST(MachineInterruptPoints, AnEventAtAPointIsTakenThereOrWhenInterruptsComeBack) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "interrupts off" : "interrupts on");
    host::Machine machine;
    machine.MakeCurrent();
    machine.SetInterruptEntry(&CountEntry);
    host::Uart8250& uart = machine.AddUart(kCom1, kIrq4);
    uart.Configure(12, uart::kLcrWordLengthMask, uart::kMcrOut2, uart::kIerRdi);
    machine.SetVector(kIrq4Vector, host::Machine::kInterruptEntryAddress);
    machine.pic().SetImr(0);
    entries = 0;
    int points = 0;
    machine.SetInterruptPointHook([&] {
      if (++points == 3) uart.Receive('x');
    });
    if (disabled) platform::DisableInterrupts();
    std::vector<int> entriesAfter;
    for (int n = 0; n < 5; ++n) {
      platform::OutByte(kScratch, static_cast<uint8_t>(n));
      entriesAfter.push_back(entries);
    }
    if (disabled) {
      EXPECT_EQ(entriesAfter, (std::vector<int>{0, 0, 0, 0, 0}));
      platform::EnableInterrupts();
      EXPECT_EQ(entries, 1);
    } else {
      EXPECT_EQ(entriesAfter, (std::vector<int>{0, 0, 1, 1, 1}));
    }
    EXPECT_GT(points, 5) << "the handler's own primitives are interrupt points too";
  }
}

// Time passed from the hook with the CPU held: the line and the BIOS tick
// count go on, and the byte that came meanwhile is taken only once the hook
// has returned.
TEST(MachineInterruptPoints, TimePassedWithTheCpuHeldMovesTheDevicesAndDeliversNothing) {
  host::Machine machine;
  machine.MakeCurrent();
  machine.SetInterruptEntry(&CountEntry);
  host::Uart8250& uart = machine.AddUart(kCom1, kIrq4);
  uart.Configure(12, uart::kLcrWordLengthMask, uart::kMcrOut2, uart::kIerRdi);
  machine.SetVector(kIrq4Vector, host::Machine::kInterruptEntryAddress);
  machine.pic().SetImr(0);
  entries = 0;
  const int64_t held_ns = host::kNsPerSecond / 2;  // nine ticks
  int points = 0;
  bool checked = false;
  machine.SetInterruptPointHook([&] {
    if (++points != 2) return;
    uart.Receive('x');
    machine.PassTimeHeld(held_ns);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(machine.clock().now_ns(), held_ns);
    EXPECT_EQ(machine.BiosTicks(), 9u);
    EXPECT_EQ(uart.SentText(), "A");
    checked = true;
  });
  platform::OutByte(kCom1, 'A');  // THR
  EXPECT_EQ(entries, 0);
  platform::OutByte(kScratch, 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(entries, 1);

  machine.SetInterruptPointHook(nullptr);
  machine.SetTimeLimit(machine.clock().now_ns() + 1);
  EXPECT_THROW(machine.PassTimeHeld(2), host::TimeLimitReached);
}

TEST(MachinePowerCycle, GivesTheMachineAsBuilt) {
  host::Machine fresh;
  host::Machine machine;
  machine.MakeCurrent();
  {
    host::EmsDriver ems(machine, host::EmsConfig{});
    machine.AddUart(kCom1, kIrq4).Configure(1, 0x1A);
    machine.WriteWord(0x1234, 0x0010, 0xBEEF);
    machine.SetVector(0x21, 0x12345678);
    machine.pic().SetImr(0x00);
    machine.screen().SetMode(0x13);
    machine.trace().SetEnabled(false);
    machine.SetOperationTime(1000);
    machine.DisableInterrupts();
    uint16_t segment = 0;
    ASSERT_TRUE(platform::DosAllocate(0x100, segment));
    machine.IdleFor(host::kNsPerSecond);
  }
  machine.PowerCycle();

  EXPECT_EQ(std::memcmp(machine.Linear(0), fresh.Linear(0), 0x100000), 0);
  EXPECT_EQ(machine.UartAt(kCom1), nullptr);
  EXPECT_EQ(machine.clock().now_ns(), 0);
  EXPECT_EQ(machine.pic().imr(), fresh.pic().imr());
  EXPECT_EQ(machine.screen().mode(), fresh.screen().mode());
  EXPECT_EQ(machine.arena().FreeParagraphs(), fresh.arena().FreeParagraphs());
  EXPECT_TRUE(machine.trace().enabled());
  EXPECT_TRUE(machine.trace().events().empty());
  EXPECT_EQ(&host::Machine::Current(), &machine);
  // Operations cost no time again, and the CPU takes interrupts.
  EXPECT_TRUE(machine.InterruptsEnabled());
  platform::FarReadByte(0, 0);
  EXPECT_EQ(machine.clock().now_ns(), 0);
}

}  // namespace
