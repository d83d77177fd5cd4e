// Every wait of the serial driver has a bound: a send whose interrupt never
// comes goes on by polling, a UART that never empties its holding register
// has the rest dropped, and the drain at the end of a run waits for the last
// byte only while the line makes progress and the caller is still there.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/host/clock.h"
#include "serial/modem_control.h"
#include "tests/support/serial_fixture.h"

namespace {

std::string Bytes(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('!' + i % 90));
  return text;
}

int64_t Tick(uint64_t n) { return host::BiosTickTimeNs(n); }

// ---- a UART whose interrupt never reaches the CPU ------------------------------------

struct StallCase {
  const char* name;
  uint16_t divisor;
  uint8_t lcr;
  int16_t ringBytes;
  uint32_t stallTicks;  // the ring's time at that speed and framing, plus 1 s, in whole ticks
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StallTest : public SerialTest {};

// The interrupt is lost (OUT2 not wired): nothing leaves until the full ring
// has made no progress for its bound, counted from the tick count as the
// wait began; from the next tick's edge on, polling sends every byte in order,
// back to back, and the THRE interrupt stays off.
TEST_P(StallTest, AFullRingWithoutProgressIsSentByPollingAfterItsBound) {
  const StallCase& c = TheRow<StallCase>();
  com1.Configure(c.divisor, c.lcr);
  com1.SetInterruptWired(false);
  ASSERT_EQ(Open(1, 128, c.ringBytes), serial::OpenStatus::kOpened);
  const std::string text = Bytes(static_cast<size_t>(c.ringBytes) + 50);

  serial::ComSend(Counted(text));
  DrainTransmitter(600 * host::kNsPerSecond);

  ASSERT_EQ(com1.SentText(), text);
  const auto& sent = com1.sent();
  const int64_t byteTime = com1.ByteTimeNs();
  EXPECT_EQ(sent[0].time_ns - byteTime, Tick(c.stallTicks + 1)) << "the first byte left after the bound";
  for (size_t i = 1; i < sent.size(); ++i) ASSERT_EQ(sent[i].time_ns - sent[i - 1].time_ns, byteTime) << i;
  EXPECT_EQ(com1.ier(), uart::kIerRdi);
  EXPECT_EQ(state.txCount, 0);
  EXPECT_EQ(machine.ProgramEntries(), 0u);

  // Later sends of this open go straight out by polling, and the close is as usual.
  com1.ClearSent();
  serial::ComSendLine(Counted("after"));
  DrainTransmitter();
  EXPECT_EQ(com1.SentText(), "after\r\n");
  EXPECT_EQ(state.txCount, 0);
  serial::ComClose();
  EXPECT_EQ(com1.ier(), 0x00);
  EXPECT_EQ(machine.Vector(kCom1Vector), state.savedVector);
}

INSTANTIATE_TEST_SUITE_P(Speeds, StallTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<StallCase>{
                             {"Bps2400", 48, 0x03, 128, 28},           // 0.533 s + 1 s = 27.9 ticks
                             {"Bps38400", 3, 0x03, 128, 19},           // 0.033 s + 1 s = 18.8 ticks
                             {"Bps300Even7Two", 384, 0x1E, 128, 104},  // 11 bits: 4.693 s + 1 s = 103.6 ticks
                             {"Bps110TenByteRing", 1047, 0x03, 10, 35},  // 0.909 s + 1 s = 34.8 ticks
                         })),
                         CaseName{});

class SilentInterruptTest : public SerialTest {};

// Another program masks IRQ 4 once the port is open: the report still goes
// out, and the handler still takes received bytes when the IRQ comes back;
// no THRE interrupt reaches it again in this open.
TEST_P(SilentInterruptTest, ReceivingGoesOnWhenTheInterruptComesBack) {
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  machine.pic().SetImr(machine.pic().imr() | 0x10);
  const std::string text = Bytes(300);
  serial::ComSend(Counted(text));
  DrainTransmitter(60 * host::kNsPerSecond);
  EXPECT_EQ(com1.SentText(), text);
  EXPECT_EQ(machine.ProgramEntries(), 0u);

  machine.pic().SetImr(machine.pic().imr() & ~0x10);
  com1.ReceiveAtLineSpeed(std::string("hello"));
  serial::ComSend(Counted("more"));
  TakeArrivals();
  DrainTransmitter();
  EXPECT_EQ(RingBytes(state.rxSegment, 0, 5), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(com1.SentText(), text + "more");
  EXPECT_EQ(machine.ProgramEntries(), 5u) << "one entry per received byte, none for THRE";
  EXPECT_EQ(com1.ier() & uart::kIerThri, 0);
}

// A transmitter that never empties its holding register: the send gives up on
// the ring after the stall bound, on THRE after one more, and drops the rest;
// nothing of this open waits again.
TEST_P(SilentInterruptTest, AUartThatNeverEmptiesHasTheRestDropped) {
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  com1.SetTransmitterStalled(true);
  const std::string queued1 = Bytes(300);
  serial::ComSend(Counted(queued1));
  const int64_t gaveUp = machine.clock().now_ns();
  EXPECT_EQ(gaveUp, Tick(2 * (28 + 1))) << "two stall bounds at 2400 bit/s";
  EXPECT_EQ(state.txCount, 0);

  serial::ComSendLine(Counted("more"));
  serial::ComDrain();
  EXPECT_EQ(machine.clock().now_ns(), gaveUp);
  serial::ComClose();
  EXPECT_EQ(machine.Vector(kCom1Vector), state.savedVector);
  EXPECT_EQ(com1.SentText(), "");
}

INSTANTIATE_TEST_SUITE_P(Uarts, SilentInterruptTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});

// ---- the CPU kept elsewhere past a bound -----------------------------------------------

// Another program keeps the CPU, interrupts off, for longer than the stall
// bound, once, right after one I/O of the driver's; the UART goes on
// meanwhile. The wait that spans it must judge the line by what it finds
// after, not by the time alone: nothing is taken over or dropped that works.
struct HoldCase {
  const char* name;
  bool interruptWired;
  int16_t ringBytes;
  // The interrupt point the hold follows: the driver's I/O so far, and the state then.
  bool (*holdAfter)(const std::vector<host::TraceEvent>& io, const serial::PortState& s,
                    uint32_t programEntries);
  serial::TransmitPath path;  // how this open sends afterwards
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

constexpr int64_t kHeld_ns = 2 * host::kNsPerSecond;  // past either bound at 2400 bit/s

bool ReadThrFull(const host::TraceEvent& e) {
  return e.kind == host::TraceEvent::Kind::kIn && e.port == kCom1 + static_cast<uint8_t>(uart::Reg::kLsr) &&
         (e.value & uart::kLsrThre) == 0;
}

const std::vector<HoldCase> kHoldCases = {
    // The handler's EOI while the send waits for room in a ring of one byte
    // (the third entry: the first two fill THR and the shift register), whose
    // tail stays at 0 as the byte leaves.
    {"RingOfOneEmptiedDuringTheHold", true, 1,
     [](const std::vector<host::TraceEvent>& io, const serial::PortState&, uint32_t entries) {
       return entries == 3 && io.back().kind == host::TraceEvent::Kind::kOut &&
              io.back().port == pic::kCommandPort;
     },
     serial::TransmitPath::kInterrupt},
    // Sending by polling (the interrupt not wired), the wait's second LSR read
    // that finds THR full, the first after the wait took its start time; the
    // UART empties THR while the CPU is held.
    {"ThreCameDuringTheHold", false, 128,
     [](const std::vector<host::TraceEvent>& io, const serial::PortState& s, uint32_t) {
       return s.transmitPath == serial::TransmitPath::kPolling && io.size() >= 2 && ReadThrFull(io.back()) &&
              ReadThrFull(io[io.size() - 2]);
     },
     serial::TransmitPath::kPolling},
};

class HeldCpuTest : public SerialTest {};

TEST_P(HeldCpuTest, AWaitThatSpansAHoldFindsTheLineWorking) {
  const HoldCase& c = TheRow<HoldCase>();
  com1.SetInterruptWired(c.interruptWired);
  ASSERT_EQ(Open(1, 128, c.ringBytes), serial::OpenStatus::kOpened);
  bool held = false;
  machine.SetInterruptPointHook([&] {
    if (held || !c.holdAfter(machine.trace().events(), state, machine.ProgramEntries())) return;
    held = true;
    machine.PassTimeHeld(kHeld_ns);
  });
  const std::string text = Bytes(static_cast<size_t>(c.ringBytes) + 20);

  serial::ComSend(Counted(text));
  DrainTransmitter(600 * host::kNsPerSecond);

  EXPECT_TRUE(held);
  EXPECT_EQ(com1.SentText(), text);
  EXPECT_EQ(state.transmitPath, c.path);
  machine.SetInterruptPointHook(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldCpuTest, ::testing::ValuesIn(OnEveryUart(kHoldCases)), CaseName{});

// ---- the drain at the end of a run ------------------------------------------------------

// What happens to the carrier while the drain waits: as it was at the open,
// then changed as the nth byte leaves.
struct CarrierChange {
  size_t afterByte;
  bool dcd;
};
struct DrainCase {
  const char* name;
  bool dcdAtOpen;
  std::vector<CarrierChange> changes;
  size_t stopsAfter;  // the byte after which the drain returns; 0: the last
};
void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

class DrainTest : public SerialTest {};

TEST_P(DrainTest, WaitsForTheLastByteWhileTheCallerIsThere) {
  const DrainCase& c = TheRow<DrainCase>();
  com1.Configure(384, 0x03);  // 300 bit/s
  com1.SetModemInputs(c.dcdAtOpen, true, true, false);
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  size_t out = 0;
  com1.SetSink([&](uint8_t) {
    ++out;
    for (const CarrierChange& change : c.changes) {
      if (change.afterByte == out) com1.SetModemInputs(change.dcd, true, true, false);
    }
  });
  const std::string text = Bytes(100);
  serial::ComSend(Counted(text));  // 100 bytes, most of them still queued

  serial::ComDrain();

  const int64_t stopped = machine.clock().now_ns();
  if (c.stopsAfter == 0) {
    ASSERT_EQ(com1.SentText(), text);
    EXPECT_TRUE(com1.TransmitterIdle());
    EXPECT_EQ(stopped, com1.sent().back().time_ns) << "returns the moment the last byte has left";
  } else {
    EXPECT_GT(state.txCount, 0);
    ASSERT_GE(com1.sent().size(), c.stopsAfter);
    EXPECT_EQ(stopped, com1.sent()[c.stopsAfter - 1].time_ns) << "returns when carrier is gone";
  }
  serial::ComClose();  // drops whatever is still queued
}

INSTANTIATE_TEST_SUITE_P(Carrier, DrainTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<DrainCase>{
                             {"HeldThroughout", true, {}, 0},
                             {"NeverSeenThreeWireLine", false, {}, 0},
                             {"DroppedMidDrain", true, {{30, false}}, 30},
                             {"RaisedAfterOpenThenDropped", false, {{20, true}, {40, false}}, 40},
                         })),
                         CaseName{});

class DrainBoundTest : public SerialTest {
 protected:
  // What a UART may hold beyond the ring: a full transmit FIFO of the
  // deepest chip and its shift register.
  static constexpr int64_t kUartHolds = uart::kMostBytesHeld;
  // That many bytes at the line's speed and a second, in whole ticks.
  uint64_t WholeTicks(int64_t bytes) const {
    return static_cast<uint64_t>((bytes * com1.ByteTimeNs() + host::kNsPerSecond + Tick(1) - 1) / Tick(1));
  }
};

// Carrier that a program saw through ComCarrier counts as seen at the drain.
TEST_P(DrainBoundTest, CarrierSeenByComCarrierCounts) {
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  com1.SetModemInputs(true, true, true, false);
  EXPECT_EQ(serial::ComCarrier(), -1);
  com1.SetModemInputs(false, true, true, false);
  const std::string queued2 = Bytes(100);
  serial::ComSend(Counted(queued2));
  const int64_t start = machine.clock().now_ns();
  serial::ComDrain();
  EXPECT_EQ(machine.clock().now_ns(), start);
}

// The interrupt is lost in the middle of the drain: the ring stops moving,
// and the drain ends when it has not moved for the UART's own bytes' time
// and one second, long before its whole bound.
TEST_P(DrainBoundTest, ARingThatStopsMovingEndsTheDrain) {
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  size_t out = 0;
  com1.SetSink([&](uint8_t) {
    if (++out == 20) machine.pic().SetImr(machine.pic().imr() | 0x10);
  });
  const std::string queued3 = Bytes(120);
  serial::ComSend(Counted(queued3));
  serial::ComDrain();
  EXPECT_GT(state.txCount, 0);
  // The handler last fed the UART as the 19th byte left the line; from then
  // on the most a UART holds at 2400 bit/s and 1 s, in whole ticks, and the
  // tick it began in.
  ASSERT_GE(com1.sent().size(), 19u);
  const int64_t lastMove = com1.sent()[18].time_ns;
  EXPECT_EQ(machine.clock().now_ns(), Tick(host::BiosTicksAt(lastMove) + WholeTicks(kUartHolds) + 1));
}

// A line that stops altogether: the drain ends within the queued bytes'
// time and one second, whatever the UART does.
TEST_P(DrainBoundTest, ALineThatStopsEndsTheDrainWithinItsBound) {
  com1.Configure(384, 0x03);  // 300 bit/s: 33.3 ms a byte
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  const std::string queued4 = Bytes(60);
  serial::ComSend(Counted(queued4));
  com1.SetTransmitterStalled(true);
  const uint16_t queued = state.txCount;
  const int64_t start = machine.clock().now_ns();
  serial::ComDrain();
  const int64_t took = machine.clock().now_ns() - start;
  // The queued bytes and those a UART holds, 1 s, and the tick on which the count began.
  const int64_t bound = (queued + kUartHolds) * com1.ByteTimeNs() + host::kNsPerSecond + 2 * Tick(1);
  EXPECT_LE(took, bound);
  EXPECT_GT(took, 0);
}

// A UART whose TEMT never comes once the ring has gone: nothing says when
// its own bytes have left, and the drain polls for them up to its whole
// bound, from the tick count as it began: the bytes queued then and the most
// any chip holds (the driver does not know which it has), at the line's
// byte time, and one second, in whole ticks. At 110 bit/s a byte outlasts a
// tick, so every byte of the bound shows.
TEST_P(DrainBoundTest, ATransmitterThatNeverShowsEmptyEndsTheDrainAtItsBound) {
  for (const uint16_t divisor : {384, 1047}) {  // 300 bit/s: 33.3 ms a byte; 110 bit/s: 90.9 ms
    SCOPED_TRACE(divisor);
    com1.Configure(divisor, 0x03);
    com1.SetTransmitterNeverEmpty(false);
    com1.ClearSent();
    ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
    const std::string text = Bytes(60);
    serial::ComSend(Counted(text));
    com1.SetTransmitterNeverEmpty(true);
    const uint16_t queued = state.txCount;
    const uint64_t startTick = machine.BiosTicks();
    serial::ComDrain();
    EXPECT_EQ(com1.SentText(), text);
    EXPECT_EQ(state.txCount, 0);
    EXPECT_EQ(machine.clock().now_ns(), Tick(startTick + WholeTicks(queued + kUartHolds) + 1));
    serial::ComClose();
  }
}

// The drain enables interrupts while it waits for the handler, and gives
// the caller's flag back either way.
TEST_P(DrainBoundTest, DrainLeavesTheInterruptFlagAsTheCallerHadIt) {
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  for (const bool enabled : {false, true}) {
    const std::string text = Bytes(40);
    serial::ComSend(Counted(text));
    if (enabled) {
      platform::EnableInterrupts();
    } else {
      platform::DisableInterrupts();
    }
    serial::ComDrain();
    EXPECT_EQ(machine.InterruptsEnabled(), enabled);
    EXPECT_EQ(state.txCount, 0);
    EXPECT_TRUE(com1.TransmitterIdle());
  }
}

TEST_P(DrainBoundTest, DrainOfAnIdleOrClosedPortTakesNoTime) {
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  machine.trace().Clear();
  serial::ComDrain();
  EXPECT_EQ(TraceSteps(), (std::vector<std::string>{"in 03fd 60"})) << "one look at LSR";
  serial::ComClose();
  machine.trace().Clear();
  serial::ComDrain();
  EXPECT_TRUE(TraceSteps().empty());
  EXPECT_EQ(machine.clock().now_ns(), 0);
}

INSTANTIATE_TEST_SUITE_P(Uarts, DrainBoundTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});

}  // namespace
