// The serial driver's foreground: taking a port over and giving it back,
// the line format, and queueing text, seen on the UART, the 8259, the vector
// table, the DOS arena and the trace.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/pc/uart.h"
#include "platform/runtime.h"
#include "serial/modem_control.h"
#include "tests/support/serial_fixture.h"

namespace {

using Steps = std::vector<std::string>;

TEST_P(SerialTest, OpenSavesTheUartHooksTheVectorAndUnmasksTheIrqInOrder) {
  const uint32_t previousVector = machine.Vector(kCom1Vector);
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  machine.trace().Clear();

  ASSERT_EQ(Open(1, 128, 128), serial::OpenStatus::kOpened);

  const Steps expected = {
      "int 21 ah=35 al=14",                                           // no FOSSIL at INT 14h
      "in 03f9 00",           "out 03f9 00",          "in 03f9 00",   // the UART test
      "int 21 ah=48 bx=0009", "int 21 ah=48 bx=0009",                 // the rings, 9 paragraphs each
      "int 21 ah=35 al=0c",   "int 21 ah=25 al=0c",                   // the vector
      "in 0021 b8",           "out 0021 b8",                          // IRQ 4 masked (already was)
      "in 03fc 00",           "out 03fc 0b",          "out 03f9 01",  // DTR RTS OUT2, RDI only
      "in 0021 b8",           "out 0021 a8",                          // IRQ 4 unmasked
      "in 03fe 00",                                                   // carrier as found
  };
  EXPECT_EQ(TraceSteps(), expected);
  EXPECT_EQ(state.isOpen, 1);
  EXPECT_EQ(state.savedVector, previousVector);
  EXPECT_EQ(machine.Vector(kCom1Vector), platform::InterruptEntryAddress());
  EXPECT_EQ(machine.arena().BlockSize(state.rxSegment), 9);
  EXPECT_EQ(machine.arena().BlockSize(state.txSegment), 9);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore - 2 * (9 + 1));  // each block has its MCB
  // The previous owner's line format and speed are left alone.
  EXPECT_EQ(com1.lcr(), 0x03);
  EXPECT_EQ(com1.divisor(), k2400Baud);
}

struct PortRow {
  int16_t port;
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
std::string NameOf(const PortRow& row) { return "Com" + std::to_string(row.port); }
using case_name::PrintTo;

class PortTableTest : public PcTest, public ::testing::WithParamInterface<PortRow> {};

TEST_P(PortTableTest, EachPortUsesItsAddressVectorAndMaskBit) {
  const PortRow row = GetParam();
  host::Uart8250& uart = machine.AddUart(row.base, row.irq);
  const uint8_t imrBefore = machine.pic().imr();
  int16_t port = row.port, size = 16, status = -1;
  serial::ComOpen(port, size, size, status);

  ASSERT_EQ(static_cast<serial::OpenStatus>(status), serial::OpenStatus::kOpened);
  EXPECT_EQ(machine.Vector(row.vector), platform::InterruptEntryAddress());
  EXPECT_EQ(machine.pic().imr(), imrBefore & ~(1u << row.irq));
  EXPECT_EQ(uart.mcr(), 0x0B);
  EXPECT_EQ(uart.ier(), 0x01);
  serial::ComClose();
  EXPECT_EQ(machine.pic().imr(), imrBefore);
}

INSTANTIATE_TEST_SUITE_P(Com1To4, PortTableTest,
                         ::testing::Values(PortRow{1, 0x3F8, 4, 0x0C}, PortRow{2, 0x2F8, 3, 0x0B},
                                           PortRow{3, 0x3E8, 4, 0x0C}, PortRow{4, 0x2E8, 3, 0x0B}),
                         CaseName{});

TEST_P(SerialTest, PortNumbersOutsideOneToFourTouchNoHardware) {
  for (int16_t port : {0, 5, -1, 32767}) {
    machine.trace().Clear();
    EXPECT_EQ(Open(port), serial::OpenStatus::kNoSuchPort) << port;
    EXPECT_TRUE(TraceSteps().empty()) << port;
    EXPECT_EQ(state.isOpen, 0);
  }
}

TEST_P(SerialTest, SecondOpenReportsAlreadyOpenAndChangesNothing) {
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  machine.AddUart(0x2F8, 3);
  const uint16_t rxSegment = state.rxSegment;
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  machine.trace().Clear();

  EXPECT_EQ(Open(2, 128, 128), serial::OpenStatus::kAlreadyOpen);
  EXPECT_TRUE(TraceSteps().empty());
  EXPECT_EQ(state.basePort, kCom1);
  EXPECT_EQ(state.rxSegment, rxSegment);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
  // Line control still goes to the port that is open.
  CountedString even = Counted("E");
  int16_t seven = 7, one = 1;
  serial::ComSetLine(even, seven, one);
  EXPECT_EQ(com1.lcr(), 0x1A);
}

TEST_P(SerialTest, NoUartAtTheAddressGivesStatusTwoWithoutAllocating) {
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  const uint8_t imrBefore = machine.pic().imr();
  const uint32_t vectorBefore = machine.Vector(0x0B);
  machine.trace().Clear();

  EXPECT_EQ(Open(2), serial::OpenStatus::kNoSuchPort);  // nothing at 2F8h: the bus reads FFh
  EXPECT_EQ(TraceSteps(), (Steps{"int 21 ah=35 al=14", "in 02f9 ff", "out 02f9 00", "in 02f9 ff"}));
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
  EXPECT_EQ(machine.pic().imr(), imrBefore);
  EXPECT_EQ(machine.Vector(0x0B), vectorBefore);
  EXPECT_EQ(state.isOpen, 0);
}

// Another card at 3F8h, no UART: its IER reads back 01h whatever is
// written, which neither the empty bus's FFh nor a UART's 00h is. The open
// answers 2 having touched nothing but that IER, and takes no memory.
TEST_F(PcTest, ACardWhoseIerReadsBack01hIsNoUart) {
  std::vector<uint8_t> written;
  machine.AddCard(
      kCom1, uart::kRegisterCount, [](uint16_t port) -> uint8_t { return port == kCom1 + 1 ? 0x01 : 0xFF; },
      [&](uint16_t, uint8_t value) { written.push_back(value); });
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  const uint16_t blocksBefore = machine.arena().BlockCount();
  const uint8_t imrBefore = machine.pic().imr();
  const uint32_t vectorBefore = machine.Vector(kCom1Vector);

  int16_t port = 1, size = 128, status = -1;
  serial::ComOpen(port, size, size, status);

  EXPECT_EQ(static_cast<serial::OpenStatus>(status), serial::OpenStatus::kNoSuchPort);
  EXPECT_EQ(machine.trace().LinesStartingWith("in "), (Steps{"in 03f9 01", "in 03f9 01"}));
  EXPECT_EQ(written, (std::vector<uint8_t>{0x00})) << "the UART test's write of IER, nothing else";
  const std::vector<std::string> calls = machine.trace().LinesStartingWith("int ");
  ASSERT_EQ(calls.size(), 1u) << "no DOS block, no vector";
  EXPECT_EQ(calls[0].rfind("int 21 ax=3514", 0), 0u) << "INT 14h's vector read, for a FOSSIL: " << calls[0];
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
  EXPECT_EQ(machine.arena().BlockCount(), blocksBefore);
  EXPECT_EQ(machine.pic().imr(), imrBefore);
  EXPECT_EQ(machine.Vector(kCom1Vector), vectorBefore);
  EXPECT_EQ(serial::portState.isOpen, 0);
}

TEST_P(SerialTest, RefusedRingBlockLeavesNoMemoryAndNoHardwareChanged) {
  com1.Configure(k2400Baud, 0x03, /*mcr=*/0x03, /*ier=*/0x05);
  for (uint32_t refused : {1u, 2u}) {  // the receive block, then the transmit block
    SCOPED_TRACE(refused);
    const uint32_t freeBefore = machine.arena().FreeParagraphs();
    const uint16_t blocksBefore = machine.arena().BlockCount();
    const uint8_t imrBefore = machine.pic().imr();
    const uint32_t vectorBefore = machine.Vector(kCom1Vector);
    machine.RefuseAllocation(refused);

    EXPECT_EQ(Open(1), serial::OpenStatus::kNoRingMemory);
    EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
    EXPECT_EQ(machine.arena().BlockCount(), blocksBefore);
    EXPECT_EQ(machine.pic().imr(), imrBefore);
    EXPECT_EQ(machine.Vector(kCom1Vector), vectorBefore);
    EXPECT_EQ(com1.mcr(), 0x03);
    EXPECT_EQ(com1.ier(), 0x00);  // written by the UART test
    EXPECT_EQ(state.isOpen, 0);
  }
}

// A ring of no bytes could never take one; through ZAR, 0 and negative sizes
// reach the core as 0. Refused before any hardware or memory is touched.
TEST_P(SerialTest, RingSizesBelowOneAreRefusedTouchingNothing) {
  const struct {
    int16_t receive;
    int16_t transmit;
  } cases[] = {{0, 128}, {128, 0}, {0, 0}, {-1, 128}, {128, -5}, {-32768, -32768}};
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.receive) + ", " + std::to_string(c.transmit));
    machine.trace().Clear();
    EXPECT_EQ(Open(1, c.receive, c.transmit), serial::OpenStatus::kRingSizeBelowOne);
    EXPECT_TRUE(TraceSteps().empty());
    EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
    EXPECT_EQ(state.isOpen, 0);
  }
  int16_t status = -1;
  serial::ComAttach(1, 16, 0, status);
  EXPECT_EQ(static_cast<serial::OpenStatus>(status), serial::OpenStatus::kRingSizeBelowOne);
  // A port already open still answers that first.
  ASSERT_EQ(Open(1, 1, 1), serial::OpenStatus::kOpened);
  EXPECT_EQ(Open(1, 0, 0), serial::OpenStatus::kAlreadyOpen);
}

TEST_P(SerialTest, OpenAndCloseRepeatWithoutLosingMemory) {
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Open(1, 100, 300), serial::OpenStatus::kOpened);
    EXPECT_EQ(machine.arena().BlockSize(state.rxSegment), 7);
    EXPECT_EQ(machine.arena().BlockSize(state.txSegment), 19);
    serial::ComClose();
    EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
  }
}

TEST_P(SerialTest, AByteWaitingAtReopenLandsInsideTheNewRing) {
  // The first session leaves its receive head at 32, where the smaller rings
  // of the second open will have their memory control blocks.
  ASSERT_EQ(Open(1, 128, 128), serial::OpenStatus::kOpened);
  com1.ReceiveAtLineSpeed(std::vector<uint8_t>(32, 0x55));
  TakeArrivals();
  ASSERT_EQ(state.rxHead, 32);
  platform::DisableInterrupts();  // a reader empties the ring
  state.rxTail = 32;
  state.rxCount = 0;
  platform::EnableInterrupts();
  serial::ComClose();

  // A byte arrives while the port is closed (and below a FIFO's trigger level
  // waits out its time-out); the open's RDI enable raises it the moment the
  // IRQ is unmasked, before the rings are reset.
  com1.Receive('q');
  machine.IdleFor(TimeoutNs());
  ASSERT_EQ(Open(1, 16, 16), serial::OpenStatus::kOpened);

  EXPECT_EQ(machine.arena().CheckChain(), 0);
  EXPECT_EQ(machine.ReadByte(state.rxSegment, 0), 'q');
}

struct LineCase {
  const char* parity;
  int16_t dataBits;
  int16_t stopBits;
  uint8_t lcr;
};
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << '"' << c.parity << "\" " << c.dataBits << ' ' << c.stopBits;
}

class LineControlTest : public SerialTest {};

TEST_P(LineControlTest, WritesTheLcrOnce) {
  const LineCase c = TheRow<LineCase>();
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  com1.Write(3, 0xC0);  // break and DLAB, which the new value must clear
  machine.trace().Clear();
  int16_t data = c.dataBits, stop = c.stopBits;
  serial::ComSetLine(Counted(c.parity), data, stop);

  char write[16];
  std::snprintf(write, sizeof write, "out 03fb %02x", c.lcr);
  EXPECT_EQ(TraceSteps(), Steps{write});
  EXPECT_EQ(com1.lcr(), c.lcr);
}

INSTANTIATE_TEST_SUITE_P(Formats, LineControlTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<LineCase>{{"N", 8, 1, 0x03},
                                                                               {"e", 7, 1, 0x1A},
                                                                               {"O", 7, 2, 0x0E},
                                                                               {"M", 8, 1, 0x2B},
                                                                               {"S", 8, 1, 0x3B},
                                                                               {"", 8, 1, 0x03},
                                                                               {"Even", 5, 2, 0x1C},
                                                                               {"x", 6, 1, 0x01},
                                                                               {"s", 9, 3, 0x38}})),
                         CaseName{});

// Every operation but the open does nothing on a port that is not open,
// whether it never was or has been closed.
TEST_P(SerialTest, OperationsOnAClosedPortTouchNoHardware) {
  for (const bool openedBefore : {false, true}) {
    SCOPED_TRACE(openedBefore ? "closed after an open" : "never opened");
    if (openedBefore) {
      ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
      serial::ComClose();
    }
    machine.trace().Clear();
    int16_t eight = 8, one = 1;
    serial::ComSetLine(Counted("E"), eight, one);
    serial::ComSend(Counted("AB"));
    serial::ComSendLine(Counted("AB"));
    serial::ComSetDtr(0);
    serial::ComSetDtr(1);
    int32_t speed = 9600;
    serial::ComSetBaud(speed);
    serial::ComDrain();
    serial::ComClose();
    EXPECT_TRUE(TraceSteps().empty());
    EXPECT_EQ(state.txCount, 0);
    EXPECT_EQ(com1.divisor(), k2400Baud);
  }
}

TEST_P(SerialTest, SendLineQueuesTheTextThenCrLfAndTurnsOnThre) {
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  machine.pic().SetImr(0xFF);  // hold the handler off to see the ring
  machine.trace().Clear();

  serial::ComSendLine(Counted("AB"));

  EXPECT_EQ(state.txCount, 4);
  EXPECT_EQ(state.txHead, 4);
  EXPECT_EQ(RingBytes(state.txSegment, 0, 4), (std::vector<uint8_t>{0x41, 0x42, 0x0D, 0x0A}));
  EXPECT_EQ(com1.ier(), 0x03);
  // One read-modify-write of the IER per byte, nothing else on the bus.
  EXPECT_EQ(TraceSteps(), (Steps{"in 03f9 01", "out 03f9 03", "in 03f9 03", "out 03f9 03", "in 03f9 03",
                                 "out 03f9 03", "in 03f9 03", "out 03f9 03"}));

  machine.pic().SetImr(0xA8);
  DrainTransmitter();
  EXPECT_EQ(com1.SentText(), "AB\r\n");
}

TEST_P(SerialTest, EmptyTextQueuesNothingNotEvenCrLf) {
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  machine.trace().Clear();
  serial::ComSendLine(Counted(""));
  serial::ComSend(Counted(""));
  EXPECT_TRUE(TraceSteps().empty());
  EXPECT_EQ(state.txCount, 0);
  EXPECT_EQ(com1.ier(), 0x01);
}

TEST_P(SerialTest, TextLongerThanTheRingLeavesCompleteInOrderAtLineSpeed) {
  com1.Configure(12, 0x03);  // 9600 bit/s
  ASSERT_EQ(Open(1, 128, 16), serial::OpenStatus::kOpened);
  int16_t seven = 7, two = 2;
  serial::ComSetLine(Counted("E"), seven, two);  // 11 bits a byte
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>(i));

  serial::ComSend(Counted(text));
  // Returns once the last byte has found room: the rest is still queued.
  EXPECT_GT(state.txCount, 0);
  EXPECT_LE(state.txCount, 16);
  DrainTransmitter();

  const auto& sent = com1.sent();
  ASSERT_EQ(com1.SentBytes(), std::vector<uint8_t>(text.begin(), text.end()));
  const int64_t byteTime = com1.ByteTimeNs();
  EXPECT_EQ(byteTime, int64_t{11} * 12 * 16 * host::kNsPerSecond / uart::kInputClockHz);
  for (size_t i = 1; i < sent.size(); ++i) ASSERT_EQ(sent[i].time_ns - sent[i - 1].time_ns, byteTime) << i;
}

// The lines at close: those the BBS left, and DTR too when it is raised at
// the close, whether ComSetDtr or another program's write to MCR raised it.
struct CloseCase {
  const char* name;
  uint8_t mcrFound;  // as the BBS left it
  bool byComSetDtr;  // the change while open: ComSetDtr(change), or MCR written as change
  int16_t change;
  uint8_t mcrAfter;
};

class CloseTest : public SerialTest {};

TEST_P(CloseTest, GivesTheLinesBackKeepingARaisedDtr) {
  const CloseCase c = TheRow<CloseCase>();
  com1.Configure(k2400Baud, 0x03, c.mcrFound, /*ier=*/0x00);
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  if (c.byComSetDtr) {
    serial::ComSetDtr(c.change);
  } else {
    platform::OutByte(uart::At(kCom1, uart::Reg::kMcr), static_cast<uint8_t>(c.change));
  }
  serial::ComClose();
  EXPECT_EQ(com1.mcr(), c.mcrAfter);
}

INSTANTIATE_TEST_SUITE_P(Mcr, CloseTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<CloseCase>{
                             {"DroppedComesBackWhenFoundRaised", 0x09, true, 0, 0x09},
                             {"DroppedStaysDownWhenFoundDown", 0x08, true, 0, 0x08},
                             {"RaisedStaysRaised", 0x00, true, 1, 0x01},
                             {"WrittenRaisedStaysRaised", 0x00, false, 0x0B, 0x01},
                             {"WrittenDownStaysDown", 0x00, false, 0x0A, 0x00},
                             {"WrittenDroppedComesBackAsFound", 0x03, false, 0x0A, 0x03},
                             {"WrittenRaisedJoinsTheFoundLines", 0x0A, false, 0x09, 0x0B},
                             {"WrittenRaisedJoinsFoundOut2", 0x08, false, 0x0B, 0x09}})),
                         CaseName{});

TEST_P(SerialTest, CloseRestoresIerImrBitAndVectorThenFreesTransmitThenReceive) {
  com1.Configure(k2400Baud, 0x03, /*mcr=*/0x00, /*ier=*/0x05);
  const uint32_t previousVector = machine.Vector(kCom1Vector);
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  // Other drivers change their IRQs' bits while the port is open.
  platform::OutByte(0x21, static_cast<uint8_t>((machine.pic().imr() | 0x01) & ~0x80));
  ASSERT_EQ(machine.pic().imr(), 0x29);
  machine.trace().Clear();

  serial::ComClose();

  char freeTx[24], freeRx[24];
  std::snprintf(freeTx, sizeof freeTx, "int 21 ah=49 es=%04x", state.txSegment);
  std::snprintf(freeRx, sizeof freeRx, "int 21 ah=49 es=%04x", state.rxSegment);
  EXPECT_EQ(TraceSteps(), (Steps{"in 0021 29", "out 0021 39",                 // IRQ 4 masked
                                 "int 21 ah=25 al=0c",                        // the vector back
                                 "in 03fc 0b", "out 03fc 01", "out 03f9 05",  // lines, then IER as found
                                 "in 0021 39", "out 0021 39",                 // only IRQ 4's bit as found
                                 freeTx, freeRx}));
  EXPECT_EQ(machine.pic().imr(), 0x39);  // IRQ 4 masked again as found, 0 and 7 as changed
  EXPECT_EQ(machine.Vector(kCom1Vector), previousVector);
  EXPECT_EQ(com1.ier(), 0x05);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
  EXPECT_EQ(state.isOpen, 0);
}

struct PreviousOwnerCase {
  const char* name;
  uint8_t ier;
};
void PrintTo(const PreviousOwnerCase& c, std::ostream* os) { *os << c.name; }

class PreviousOwnerTest : public SerialTest {};

// The BBS's own driver had its interrupts on and its IRQ unmasked. The close
// gives the vector back before the IER: the THRE cause that the IER raises
// again goes to the BBS's handler, and the IER stays as the BBS left it.
TEST_P(PreviousOwnerTest, GetsItsIerBackAndTheCausesItRaises) {
  const uint8_t ier = TheRow<PreviousOwnerCase>().ier;
  com1.Configure(k2400Baud, 0x03, /*mcr=*/0x0B, ier);
  machine.pic().SetImr(0xA8);
  const uint32_t previousVector = machine.Vector(kCom1Vector);
  ASSERT_EQ(Open(), serial::OpenStatus::kOpened);
  serial::ComSendLine(Counted("bye"));
  DrainTransmitter();
  const uint32_t programEntries = machine.ProgramEntries();
  const uint32_t standInEntries = machine.StandInEntries(kCom1Vector);

  serial::ComClose();

  EXPECT_EQ(com1.ier(), ier);
  EXPECT_EQ(com1.mcr(), 0x0B);
  EXPECT_EQ(machine.pic().imr(), 0xA8);
  EXPECT_EQ(machine.Vector(kCom1Vector), previousVector);
  EXPECT_EQ(machine.ProgramEntries(), programEntries) << "ComIsr took a cause of the previous owner";
  EXPECT_EQ(machine.StandInEntries(kCom1Vector), standInEntries + 1);
}

INSTANTIATE_TEST_SUITE_P(Ier, PreviousOwnerTest,
                         ::testing::ValuesIn(OnEveryUart(std::vector<PreviousOwnerCase>{{"Ier03h", 0x03},
                                                                                        {"Ier0Fh", 0x0F}})),
                         CaseName{});

TEST_P(SerialTest, BytesStillQueuedAtCloseAreNotSent) {
  ASSERT_EQ(Open(1), serial::OpenStatus::kOpened);
  const std::string text = "0123456789";
  serial::ComSend(Counted(text));
  const uint16_t queued = state.txCount;
  ASSERT_GT(queued, 0);

  serial::ComClose();
  machine.IdleFor(host::kNsPerSecond);

  EXPECT_EQ(com1.SentText(), text.substr(0, text.size() - queued));
  EXPECT_EQ(state.txCount, queued);  // the ring fields keep their last values
  EXPECT_EQ(com1.ier(), 0x00);
}

INSTANTIATE_TEST_SUITE_P(Uarts, SerialTest, ::testing::ValuesIn(OnEveryUart()), CaseName{});

}  // namespace
