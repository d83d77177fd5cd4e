// The driver's modem control and input on the emulated 8250: carrier detect,
// DTR, the divisor under DLAB, received bytes one at a time through the one
// result string, the counts and flushes in any state, and both directions at
// full speed with the handler taken wherever the program allows it.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "serial/modem_control.h"
#include "tests/support/serial_fixture.h"

namespace {

using Steps = std::vector<std::string>;

constexpr uint16_t kMcr = kCom1 + 4;

std::string Text(const CountedString& s) {
  return std::string(reinterpret_cast<const char*>(s.text), s.length);
}

class ModemTest : public SerialTest {
 protected:
  ModemTest() {
    EXPECT_EQ(Open(1), serial::OpenStatus::kOpened);
    machine.trace().Clear();
  }

  // Bytes delivered at line speed, each taken by the handler.
  void Arrive(const std::string& bytes) {
    com1.ReceiveAtLineSpeed(bytes);
    TakeArrivals();
  }
};

// ---- carrier detect and DTR --------------------------------------------------------

TEST_P(ModemTest, CarrierFollowsMsrBit80hOnlyWhileOpen) {
  com1.SetModemInputs(/*dcd=*/true, /*cts=*/true, /*dsr=*/true, /*ri=*/false);
  EXPECT_EQ(serial::ComCarrier(), -1);
  com1.SetModemInputs(false, true, true, true);
  EXPECT_EQ(serial::ComCarrier(), 0);
  EXPECT_EQ(machine.trace().Lines(), (Steps{"in 03fe bb", "in 03fe 78"}));

  com1.SetModemInputs(true, false, false, false);
  serial::ComClose();
  machine.trace().Clear();
  EXPECT_EQ(serial::ComCarrier(), 0);
  EXPECT_TRUE(machine.trace().events().empty());
}

struct DtrCase {
  uint8_t mcrBefore;
  int16_t flag;
  uint8_t mcrAfter;
};
void PrintTo(const DtrCase& c, std::ostream* os) {
  *os << "mcr " << int{c.mcrBefore} << " flag " << c.flag << " -> " << int{c.mcrAfter};
}

class DtrTest : public ModemTest {};

TEST_P(DtrTest, ChangesOnlyMcrBit01h) {
  const DtrCase c = TheRow<DtrCase>();
  platform::OutByte(kMcr, c.mcrBefore);
  machine.trace().Clear();
  serial::ComSetDtr(c.flag);
  EXPECT_EQ(com1.mcr(), c.mcrAfter);
  EXPECT_EQ(machine.trace().events().size(), 2u);  // one read, one write
}

INSTANTIATE_TEST_SUITE_P(Flags, DtrTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<DtrCase>{{0x0B, 0, 0x0A},
                                                                              {0x0A, 1, 0x0B},
                                                                              {0x1F, 0, 0x1E},
                                                                              {0x00, -1, 0x01},
                                                                              {0x0A, 0x100, 0x0B},
                                                                              {0x0B, 1, 0x0B},
                                                                              {0x0A, 0, 0x0A}})),
                         CaseName{});

// ---- the line speed -------------------------------------------------------------------

struct BaudCase {
  int32_t speed;
  uint16_t divisor;  // 0: the divisor and the LCR are not touched
};
void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.speed << " bit/s"; }

class BaudTest : public ModemTest {};

TEST_P(BaudTest, WritesTheQuotientUnderDlabAndRestoresTheLcr) {
  const BaudCase c = TheRow<BaudCase>();
  // Even parity, 7 data bits, and a break in progress: all must survive.
  platform::OutByte(kCom1 + 3, 0x5A);
  machine.trace().Clear();
  int32_t speed = c.speed;
  serial::ComSetBaud(speed);

  EXPECT_EQ(speed, c.speed);
  EXPECT_EQ(com1.lcr(), 0x5A);
  if (c.divisor == 0) {
    EXPECT_EQ(com1.divisor(), k2400Baud);
    EXPECT_TRUE(machine.trace().events().empty());
    return;
  }
  EXPECT_EQ(com1.divisor(), c.divisor);
  char word[16];
  std::snprintf(word, sizeof word, "outw 03f8 %04x", c.divisor);
  EXPECT_EQ(machine.trace().Lines(), (Steps{"in 03fb 5a", "out 03fb da", word, "in 03fb da", "out 03fb 5a"}));
  EXPECT_TRUE(machine.InterruptsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Speeds, BaudTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<BaudCase>{{300, 384},
                                                                               {65535, 1},
                                                                               {2, 57600},
                                                                               {38400, 3},
                                                                               {9600, 12},
                                                                               {7, 16457},   // 16457.14...
                                                                               {1000, 115},  // 115.2
                                                                               {56000, 2},   // 2.06
                                                                               {115200, 0},
                                                                               {65536, 0},
                                                                               {0x10000 + 300, 0},
                                                                               {1, 0},
                                                                               {0, 0},
                                                                               {-1, 0},
                                                                               {-2400, 0},
                                                                               {INT32_MIN, 0}})),
                         CaseName{});

TEST_P(ModemTest, SpeedAndLineFormatStayInTheUartAfterClose) {
  int32_t speed = 9600;
  serial::ComSetBaud(speed);
  int16_t dataBits = 7, stopBits = 1;
  serial::ComSetLine(Counted("E"), dataBits, stopBits);
  serial::ComClose();
  EXPECT_EQ(com1.divisor(), 12);
  EXPECT_EQ(com1.lcr(), 0x1A);
}

// The handler must never find DLAB set: it would read the latch as RBR and
// write its next byte into the divisor.
host::Uart8250* watchedUart = nullptr;
uint32_t entriesUnderDlab = 0;
uint16_t deepestReceiveRing = 0;
void WatchingEntry() {
  if (watchedUart->lcr() & 0x80) ++entriesUnderDlab;
  serial::ComIsr();
  const uint16_t count = serial::portState.rxCount;
  deepestReceiveRing = std::max(deepestReceiveRing, count);
}

class WatchedModemTest : public ModemTest {
 protected:
  WatchedModemTest() {
    watchedUart = &com1;
    entriesUnderDlab = 0;
    deepestReceiveRing = 0;
    machine.SetInterruptEntry(&WatchingEntry);
  }
};

TEST_P(WatchedModemTest, HandlerIsHeldOffWhileDlabIsSet) {
  machine.SetOperationTime(3'100);  // a byte can arrive between any two steps
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i));
  com1.ReceiveAtLineSpeed(bytes);
  serial::ComSend(Counted(bytes));
  std::string received;
  // 0.83 s of line; at trigger level 14 the last 13 bytes come a time-out each.
  while (received.size() < bytes.size() && machine.clock().now_ns() < 2 * host::kNsPerSecond) {
    int32_t speed = 2400;
    serial::ComSetBaud(speed);
    for (const CountedString* r = &serial::ComRead(); r->length == 1; r = &serial::ComRead())
      received += Text(*r);
  }
  DrainTransmitter();
  EXPECT_EQ(entriesUnderDlab, 0u);
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(com1.SentText(), bytes);
  EXPECT_EQ(com1.divisor(), k2400Baud);
}

// ---- reading ----------------------------------------------------------------------------

TEST_P(ModemTest, BytesComeOutInOrderThenTheEmptyString) {
  Arrive("AB");
  EXPECT_EQ(serial::ComRxCount(), 2);
  const CountedString& first = serial::ComRead();
  EXPECT_EQ(Text(first), "A");
  EXPECT_EQ(serial::ComRxCount(), 1);
  const CountedString& second = serial::ComRead();
  EXPECT_EQ(&second, &first);  // one result, overwritten
  EXPECT_EQ(Text(first), "B");
  EXPECT_EQ(serial::ComRxCount(), 0);
  EXPECT_EQ(serial::ComRead().length, 0);
  EXPECT_EQ(state.rxTail, 2);
  EXPECT_TRUE(machine.InterruptsEnabled());
}

TEST_P(ModemTest, EveryByteValueComesBackAsOneByteNulIncluded) {
  ASSERT_EQ(serial::ComRead().length, 0);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string received;
  for (int part = 0; part < 2; ++part) {  // halves, within the 128-byte ring
    Arrive(all.substr(part * 128, 128));
    while (serial::ComRxCount() > 0) {
      const CountedString& r = serial::ComRead();
      ASSERT_EQ(r.length, 1);
      received += Text(r);
    }
  }
  EXPECT_EQ(received, all);
  EXPECT_EQ(received[0], '\0');
}

TEST_P(ModemTest, ClosedPortReadsEmptyButKeepsCountsAndFlushes) {
  Arrive("xyz");
  serial::ComSend(Counted("0123456789"));
  serial::ComClose();
  const uint16_t queued = state.txCount;
  ASSERT_GT(queued, 0);
  machine.trace().Clear();

  EXPECT_EQ(serial::ComRead().length, 0);
  EXPECT_EQ(serial::ComRxCount(), 3);
  EXPECT_EQ(serial::ComTxCount(), queued);
  serial::ComFlushRx();
  serial::ComFlushTx();
  EXPECT_EQ(serial::ComRxCount(), 0);
  EXPECT_EQ(serial::ComTxCount(), 0);
  EXPECT_EQ(state.rxHead, 0);
  EXPECT_EQ(state.txHead, 0);
  EXPECT_TRUE(machine.trace().events().empty());
  EXPECT_TRUE(machine.InterruptsEnabled());
}

TEST_P(ModemTest, FlushedReceiveRingStoresItsNextByteAtIndexZero) {
  Arrive("abcde");
  ASSERT_EQ(Text(serial::ComRead()), "a");
  serial::ComFlushRx();
  EXPECT_EQ(serial::ComRxCount(), 0);
  EXPECT_EQ(serial::ComRead().length, 0);

  Arrive("Z");
  EXPECT_EQ(machine.ReadByte(state.rxSegment, 0), 'Z');
  EXPECT_EQ(state.rxHead, 1);
  EXPECT_EQ(Text(serial::ComRead()), "Z");
}

TEST_P(ModemTest, FlushedTransmitRingStopsSendingAndThreTurnsItselfOff) {
  serial::ComSend(Counted("0123456789"));
  serial::ComFlushTx();
  EXPECT_EQ(serial::ComTxCount(), 0);
  EXPECT_EQ(com1.ier() & 0x02, 0x02);  // left alone by the flush

  DrainTransmitter();
  // Only what the UART already held (one byte shifting, one in THR) goes out;
  // the next THRE finds the ring empty and turns itself off.
  EXPECT_EQ(com1.SentText(), "01");
  EXPECT_EQ(com1.ier(), 0x01);
  EXPECT_EQ(com1.iir(), Iir(uart::kIirNoInt));

  com1.ClearSent();
  serial::ComSend(Counted("Q"));
  DrainTransmitter();
  EXPECT_EQ(com1.SentText(), "Q");
  EXPECT_EQ(state.txTail, 1);  // from index 0 of the emptied ring
}

// ---- both directions at full speed ------------------------------------------------------

constexpr uint32_t kLoadBytes = 64 * 1024;

std::string Pattern(uint32_t seed) {
  std::string bytes(kLoadBytes, '\0');
  uint32_t x = seed;
  for (char& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 23);
  }
  return bytes;
}

struct LoadCase {
  const char* name;
  int64_t operationTime_ns;  // 0: bytes arrive only while the program waits
  uint32_t pauseAfter;       // bytes read before the reader pauses (0: no pause)
  uint32_t pauseBytes;       // the pause, in byte times
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public WatchedModemTest {};

// 64 KiB arrive at 115,200 bit/s while the program sends 64 KiB in pieces of
// 1 to 64 bytes as the ring has room, reads what has come, sets the speed
// again, and waits only when it has nothing to do.
TEST_P(LoadTest, BothDirectionsAtFullSpeed) {
  const LoadCase c = TheRow<LoadCase>();
  int32_t speed = 65535;  // divisor 1: 115,200 bit/s
  serial::ComSetBaud(speed);
  machine.SetOperationTime(c.operationTime_ns);
  const std::string incoming = Pattern(1), outgoing = Pattern(2);
  com1.ReceiveAtLineSpeed(incoming);
  const int64_t byteTime = com1.ByteTimeNs();
  const int64_t limit = 3 * int64_t{kLoadBytes} * byteTime;

  std::string received;
  uint32_t queued = 0, pieces = 0x2545, piece = 32;
  uint16_t ringAtPauseEnd = 0;
  size_t readBeforePause = 0;
  bool paused = false;
  while ((received.size() < incoming.size() || queued < outgoing.size() || state.txCount > 0) &&
         machine.clock().now_ns() < limit) {
    bool any = false;
    // A piece only when the ring has room for it, so that the program never
    // waits anywhere but below.
    const uint32_t n = std::min<uint32_t>(piece, static_cast<uint32_t>(outgoing.size() - queued));
    if (n > 0 && serial::ComTxCount() + n <= state.txSize) {
      const std::string text = outgoing.substr(queued, n);
      serial::ComSend(Counted(text));
      queued += n;
      pieces = pieces * 1103515245u + 12345u;
      piece = 1 + (pieces >> 16) % 64;
      any = true;
    }
    if (c.pauseBytes != 0 && !paused && received.size() >= c.pauseAfter) {
      paused = true;
      readBeforePause = received.size();
      machine.IdleFor(c.pauseBytes * byteTime);
      ringAtPauseEnd = serial::ComRxCount();
    }
    for (const CountedString* r = &serial::ComRead(); r->length == 1; r = &serial::ComRead()) {
      received += Text(*r);
      any = true;
    }
    serial::ComSetBaud(speed);
    ASSERT_EQ(com1.divisor(), 1) << "a byte went into the divisor latch";
    if (!any) platform::Idle();
  }
  DrainTransmitter();

  EXPECT_EQ(com1.SentBytes().size(), outgoing.size());
  EXPECT_TRUE(com1.SentText() == outgoing) << "sent bytes lost, doubled or reordered";
  EXPECT_EQ(entriesUnderDlab, 0u);
  if (c.pauseBytes == 0) {
    EXPECT_LT(deepestReceiveRing, state.rxSize);  // the reader kept up
    EXPECT_EQ(received.size(), incoming.size());
    EXPECT_TRUE(received == incoming) << "received bytes lost, doubled or reordered";
    return;
  }
  // The ring kept the 128 bytes after the last read before the pause and lost
  // only what came while it was full; the reader got everything after.
  EXPECT_EQ(ringAtPauseEnd, state.rxSize);
  ASSERT_LT(received.size(), incoming.size());
  const size_t lost = incoming.size() - received.size();
  const size_t gapAt = readBeforePause + state.rxSize;
  EXPECT_GE(lost + state.rxSize, c.pauseBytes - 2u);  // about a pause's worth of arrivals
  EXPECT_TRUE(received.substr(0, gapAt) == incoming.substr(0, gapAt)) << "bytes before the gap";
  EXPECT_TRUE(received.substr(gapAt) == incoming.substr(gapAt + lost)) << "bytes after the gap";
}

INSTANTIATE_TEST_SUITE_P(Load, LoadTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<LoadCase>{
                             {"ArrivalsWhileWaiting", 0, 0, 0},
                             {"ArrivalsBetweenAnyTwoSteps", 1'337, 0, 0},
                             {"ReaderPausesWhileWaiting", 0, 20'000, 1'000},
                             {"ReaderPausesBetweenAnyTwoSteps", 1'337, 20'000, 1'000}})),
                         CaseName{});
INSTANTIATE_TEST_SUITE_P(Uarts, ModemTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});
INSTANTIATE_TEST_SUITE_P(Uarts, WatchedModemTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});

}  // namespace
