// The serial driver's interrupt handler on the emulated 8250 and 8259: each
// cause served as the chip needs, every pending cause before the one EOI, and
// the rings filled and drained within their bounds.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "serial/modem_control.h"
#include "tests/support/serial_fixture.h"

namespace {

using Steps = std::vector<std::string>;

// Only the handler's entries and what each did on the bus.
class IsrTest : public SerialTest {
 protected:
  IsrTest() {
    EXPECT_EQ(Open(1), serial::OpenStatus::kOpened);
    machine.trace().Clear();
  }

  uint32_t Eois() {
    uint32_t eois = 0;
    for (const host::TraceEvent& event : machine.trace().events()) {
      if (event.kind == host::TraceEvent::Kind::kOut && event.port == 0x20) ++eois;
    }
    return eois;
  }
};

struct CauseCase {
  const char* name;
  std::function<void(host::Uart8250&)> raise;
  Steps steps;
};
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class CauseTest : public IsrTest {};

TEST_P(CauseTest, ServesTheCauseThenOneEoi) {
  const CauseCase& c = TheRow<CauseCase>();
  // The driver never enables line or modem status; another program might have.
  platform::OutByte(kCom1 + 1, 0x0D);
  machine.trace().Clear();
  c.raise(com1);
  machine.IdleUntil([&] { return machine.ProgramEntries() > 0; }, host::kNsPerSecond);
  EXPECT_EQ(TraceSteps(), SeenOnThisUart(c.steps));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTest,
    ::testing::ValuesIn(OnEveryUart(std::vector<CauseCase>{
        {"ReceivedData",
         [](host::Uart8250& u) { u.Receive('x'); },
         {"irq 4 -> program", "in 03fa 04", "in 03f8 78", "in 03fa 01", "out 0020 20"}},
        {"LineStatusReadsLsrOnce",
         [](host::Uart8250& u) { u.RaiseLineStatus(0x02); },
         {"irq 4 -> program", "in 03fa 06", "in 03fd 62", "in 03fa 01", "out 0020 20"}},
        {"ModemStatusReadsMsrOnce",
         [](host::Uart8250& u) { u.SetModemInputs(true, false, false, false); },
         {"irq 4 -> program", "in 03fa 00", "in 03fe 88", "in 03fa 01", "out 0020 20"}}})),
    CaseName{});

TEST_P(IsrTest, ReceivedBytesAreStoredInOrder) {
  com1.ReceiveAtLineSpeed(std::string("hello"));
  TakeArrivals();
  EXPECT_EQ(state.rxCount, 5);
  EXPECT_EQ(state.rxHead, 5);
  EXPECT_EQ(RingBytes(state.rxSegment, 0, 5), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Eois(), 5u);
}

TEST_P(IsrTest, FullReceiveRingKeepsTheFirstBytesAndDiscardsTheRest) {
  std::vector<uint8_t> burst;
  for (int i = 0; i < 130; ++i) burst.push_back(static_cast<uint8_t>(i + 1));
  com1.ReceiveAtLineSpeed(burst);
  TakeArrivals();

  EXPECT_EQ(state.rxCount, 128);
  EXPECT_EQ(state.rxHead, 0);
  EXPECT_EQ(RingBytes(state.rxSegment, 0, 128), std::vector<uint8_t>(burst.begin(), burst.begin() + 128));
  // The discarded bytes were still read, so nothing is left pending.
  EXPECT_EQ(com1.lsr() & 0x01, 0);
  EXPECT_EQ(com1.iir(), Iir(uart::kIirNoInt));
}

class RingTest : public SerialTest {};

TEST_P(RingTest, IndicesWrapAtASizeThatIsNoPowerOfTwo) {
  ASSERT_EQ(Open(1, 100, 100), serial::OpenStatus::kOpened);
  // Guard bytes in the rest of the 7-paragraph block, past the ring's last byte.
  for (uint16_t offset = 100; offset < 112; ++offset) machine.WriteByte(state.rxSegment, offset, 0xEE);

  std::vector<uint8_t> first(100, 0x11);
  com1.ReceiveAtLineSpeed(first);
  TakeArrivals();
  ASSERT_EQ(state.rxCount, 100);
  EXPECT_EQ(state.rxHead, 0);

  // A reader takes 50 bytes, as the reader does it.
  platform::DisableInterrupts();
  state.rxTail = 50;
  state.rxCount = 50;
  platform::EnableInterrupts();
  com1.ReceiveAtLineSpeed(std::string("abc"));
  TakeArrivals();

  EXPECT_EQ(state.rxCount, 53);
  EXPECT_EQ(state.rxHead, 3);
  EXPECT_EQ(RingBytes(state.rxSegment, 0, 4), (std::vector<uint8_t>{'a', 'b', 'c', 0x11}));
  EXPECT_EQ(RingBytes(state.rxSegment, 100, 12), std::vector<uint8_t>(12, 0xEE));

  // The transmit ring wraps as well: 250 bytes through 100 leave in order.
  std::string text;
  for (int i = 0; i < 250; ++i) text.push_back(static_cast<char>('A' + i % 26));
  serial::ComSend(Counted(text));
  DrainTransmitter();
  EXPECT_EQ(com1.SentText(), text);
  EXPECT_EQ(state.txTail, 50);
  EXPECT_EQ(state.txHead, 50);
}

TEST_P(IsrTest, ThreWithAnEmptyRingTurnsItselfOffAndTheNextByteTurnsItOn) {
  serial::ComSend(Counted("A"));
  DrainTransmitter();
  EXPECT_EQ(com1.ier(), 0x01);
  EXPECT_EQ(com1.iir(), Iir(uart::kIirNoInt));  // nothing left pending

  serial::ComSend(Counted("B"));
  DrainTransmitter();
  EXPECT_EQ(com1.SentText(), "AB");
  EXPECT_EQ(com1.ier(), 0x01);
}

TEST_P(IsrTest, OneEntryServesEveryPendingCauseBeforeItsOneEoi) {
  machine.pic().SetImr(0xB8);  // IRQ 4 held off while both causes arise
  serial::ComSend(Counted("Z"));
  com1.Receive('r');
  machine.IdleFor(TimeoutNs());  // a lone byte below a FIFO's trigger level is reported by then
  machine.trace().Clear();

  platform::OutByte(0x21, 0xA8);

  EXPECT_EQ(TraceSteps(),
            SeenOnThisUart({"out 0021 a8", "irq 4 -> program", "in 03fa 04",
                            "in 03f8 72",                               // received data first
                            "in 03fa 02", "in 03fd 60", "out 03f8 5a",  // THRE: one byte sent
                            "in 03fa 02", "in 03f9 03", "out 03f9 01",  // THRE again, ring empty
                            "in 03fa 01", "out 0020 20"}));
  EXPECT_EQ(state.rxCount, 1);
  DrainTransmitter();
  EXPECT_EQ(com1.SentText(), "Z");
}

// Bytes arrive at 115,200 bit/s faster than the handler takes them (each
// step of the program takes 100 us, more than a byte's 87 us): the cause never
// clears, and the entry ends after 32 causes with its one EOI instead of
// holding the machine.
TEST_P(IsrTest, AnEntryEndsAfterThirtyTwoCausesWithItsEoi) {
  com1.Configure(1, 0x03, com1.mcr(), com1.ier());
  machine.SetOperationTime(100'000);
  com1.ReceiveAtLineSpeed(std::vector<uint8_t>(400, 0x42));
  machine.IdleUntil([&] { return machine.ProgramEntries() > 0; }, host::kNsPerSecond);
  machine.SetOperationTime(0);

  const std::vector<std::string> steps = TraceSteps();
  size_t entry = 0;
  while (entry < steps.size() && steps[entry] != "irq 4 -> program") ++entry;
  ASSERT_LT(entry, steps.size());
  size_t iirReads = 0, rbrReads = 0, end = entry + 1;
  for (; end < steps.size() && steps[end] != "out 0020 20"; ++end) {
    iirReads += steps[end].rfind("in 03fa", 0) == 0;
    rbrReads += steps[end].rfind("in 03f8", 0) == 0;
  }
  ASSERT_LT(end, steps.size()) << "the entry gave its EOI";
  EXPECT_EQ(iirReads, 32u);
  EXPECT_EQ(rbrReads, 32u);
}

// The 8259 takes the UART's interrupt on the rising edge of its line. An
// entry that ends at the cap with a cause still pending must leave the line
// to rise again, or the port never interrupts again: a byte that arrives
// after the burst would never be stored.
TEST_P(IsrTest, AfterAnEntryEndsAtTheCapTheUartStillInterrupts) {
  com1.Configure(1, 0x03, com1.mcr(), com1.ier());
  machine.SetOperationTime(100'000);
  com1.ReceiveAtLineSpeed(std::vector<uint8_t>(400, 0x42));  // 35 ms; an entry of 32 causes takes longer
  machine.IdleFor(200'000'000);
  machine.SetOperationTime(0);
  EXPECT_GT(machine.ProgramEntries(), 1u);
  serial::ComFlushRx();

  com1.Receive('x');
  machine.IdleFor(TimeoutNs() + 1'000'000);

  ASSERT_EQ(serial::ComRxCount(), 1);
  EXPECT_EQ(serial::ComRead().text[0], 'x');
}

// A UART that never stops asking (its received-data cause never clears)
// gets another entry after a capped one only eight times in a row: it cannot
// keep the machine in its handler.
TEST_P(IsrTest, AUartThatNeverStopsAskingGetsAnotherEntryOnlyEightTimesInARow) {
  com1.SetReceiverStuck(true);
  machine.IdleFor(50'000'000);
  com1.SetReceiverStuck(false);

  EXPECT_EQ(machine.ProgramEntries(), 9u);
}

TEST_P(IsrTest, EntryOnAnEmptyBusGivesTheEoiAndReturns) {
  // A spurious IRQ with nothing at the address: the bus reads FFh, bit 01h set.
  state.basePort = 0x2F8;
  machine.trace().Clear();
  serial::ComIsr();
  EXPECT_EQ(TraceSteps(), (Steps{"in 02fa ff", "out 0020 20"}));
}

INSTANTIATE_TEST_SUITE_P(Uarts, IsrTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});
INSTANTIATE_TEST_SUITE_P(Uarts, RingTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});

}  // namespace
