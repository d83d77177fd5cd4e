// The 8250/16450 model on its own: interrupt identification and its clearing
// rules, the transmitter's timing, the receiver and the modem inputs; then the
// FIFOs of every chip that has them (the 16550A, the 16750's 64-byte mode),
// what each chip holds on the way out, and the card faults that a test can
// ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/uart8250.h"
#include "platform/pc/uart.h"

namespace {

using host::Uart8250;
using uart::Reg;

constexpr uint8_t R(Reg reg) { return static_cast<uint8_t>(reg); }

class UartTest : public ::testing::Test {
 protected:
  explicit UartTest(const uart::Chip& kind = uart::k16450) : chip(clock, kind) {
    chip.SetInterruptLineChanged([this](bool level) { edges.push_back(level); });
    chip.Configure(48, 0x03);  // 2400 bit/s, 8N1
  }
  uint8_t Iir() { return chip.Read(R(Reg::kIir)); }
  void Advance(int64_t ns) {
    clock.AdvanceTo(clock.now_ns() + ns);
    chip.AdvanceTo(clock.now_ns());
  }

  host::Clock clock;
  Uart8250 chip;
  std::vector<bool> edges;
};

TEST_F(UartTest, IirReportsTheHighestCauseAndEachReadClearsOnlyItsOwn) {
  chip.Write(R(Reg::kMcr), uart::kMcrOut2);
  chip.Write(R(Reg::kIer), 0x0F);  // THR is empty: THRE is pending at once
  chip.Receive(0x41);
  chip.RaiseLineStatus(uart::kLsrFe);
  chip.SetModemInputs(true, false, false, false);

  EXPECT_EQ(Iir(), uart::kIirRlsi);
  EXPECT_EQ(Iir(), uart::kIirRlsi);  // reading IIR clears nothing but a reported THRE
  EXPECT_EQ(chip.Read(R(Reg::kLsr)) & uart::kLsrFe, uart::kLsrFe);
  EXPECT_EQ(Iir(), uart::kIirRdi);
  EXPECT_EQ(chip.Read(R(Reg::kRbr)), 0x41);
  EXPECT_EQ(Iir(), uart::kIirThri);  // this read clears THRE ...
  EXPECT_EQ(Iir(), uart::kIirMsi);   // ... so modem status comes next
  EXPECT_EQ(chip.Read(R(Reg::kMsr)), uart::kMsrDcd | uart::kMsrDdcd);
  EXPECT_EQ(Iir(), uart::kIirNoInt);
  EXPECT_EQ(chip.msr(), uart::kMsrDcd);
  EXPECT_FALSE(chip.InterruptLine());
  EXPECT_EQ(edges, (std::vector<bool>{true, false}));
}

TEST_F(UartTest, ThreRisesWhenItsEnableBitGoesFromZeroToOne) {
  chip.Write(R(Reg::kIer), uart::kIerThri);
  EXPECT_EQ(Iir(), uart::kIirThri);
  EXPECT_EQ(Iir(), uart::kIirNoInt);
  chip.Write(R(Reg::kIer), uart::kIerThri);  // already set: no new cause
  EXPECT_EQ(Iir(), uart::kIirNoInt);
  chip.Write(R(Reg::kIer), 0);
  chip.Write(R(Reg::kIer), uart::kIerThri);
  EXPECT_EQ(Iir(), uart::kIirThri);
}

TEST_F(UartTest, ThreHiddenBehindReceivedDataSurvivesTheIirRead) {
  chip.Write(R(Reg::kIer), uart::kIerRdi | uart::kIerThri);
  chip.Receive(0x42);
  EXPECT_EQ(Iir(), uart::kIirRdi);
  chip.Read(R(Reg::kRbr));
  EXPECT_EQ(Iir(), uart::kIirThri);
}

TEST_F(UartTest, HoldingRegisterEmptiesAtOnceWhileTheFirstByteShifts) {
  chip.Write(R(Reg::kIer), uart::kIerThri);
  EXPECT_EQ(Iir(), uart::kIirThri);
  chip.Write(R(Reg::kThr), 'A');
  // A moved straight into the shift register: THR is free for the next byte.
  EXPECT_EQ(chip.lsr() & (uart::kLsrThre | uart::kLsrTemt), uart::kLsrThre);
  EXPECT_EQ(Iir(), uart::kIirThri);
  chip.Write(R(Reg::kThr), 'B');
  EXPECT_EQ(chip.lsr() & uart::kLsrThre, 0);
  EXPECT_EQ(Iir(), uart::kIirNoInt);

  Advance(chip.ByteTimeNs());
  EXPECT_EQ(chip.SentText(), "A");
  EXPECT_EQ(Iir(), uart::kIirThri);  // B went on into the shift register
  Advance(chip.ByteTimeNs());
  EXPECT_EQ(chip.SentText(), "AB");
  EXPECT_TRUE(chip.TransmitterIdle());
  EXPECT_EQ(chip.lsr() & uart::kLsrTemt, uart::kLsrTemt);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  chip.Write(R(Reg::kIer), uart::kIerRdi);
  chip.Receive(0x43);
  EXPECT_EQ(chip.iir(), uart::kIirRdi);
  EXPECT_FALSE(chip.InterruptLine());
  chip.Write(R(Reg::kMcr), uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2);
  EXPECT_TRUE(chip.InterruptLine());
  chip.Write(R(Reg::kMcr), uart::kMcrDtr);
  EXPECT_FALSE(chip.InterruptLine());
  EXPECT_EQ(edges, (std::vector<bool>{true, false}));
}

struct FramingCase {
  uint16_t divisor;
  uint8_t lcr;
  double bits;  // per byte, stop bits included
};

TEST_F(UartTest, ByteTimeFollowsSpeedAndFraming) {
  const FramingCase cases[] = {
      {48, 0x03, 10},   // 2400 8N1: 1/240 s
      {48, 0x1E, 11},   // 2400 7E2
      {12, 0x03, 10},   // 9600 8N1
      {384, 0x0B, 11},  // 300 8O1
      {48, 0x04, 7.5},  // 5 data bits with 1.5 stop bits
      {1, 0x07, 11},    // 115200 8N2
  };
  for (const FramingCase& c : cases) {
    chip.Configure(c.divisor, c.lcr);
    const double expected_ns = c.bits * c.divisor * 16 * 1e9 / uart::kInputClockHz;
    EXPECT_NEAR(static_cast<double>(chip.ByteTimeNs()), expected_ns, 1.0) << "lcr " << int{c.lcr};
  }
}

TEST_F(UartTest, BytesLeaveTheLineOneByteTimeApartAtTheLcrInForce) {
  std::vector<uint8_t> sunk;
  chip.SetSink([&](uint8_t b) { sunk.push_back(b); });
  const int64_t start = 1000;
  clock.AdvanceTo(start);
  chip.Write(R(Reg::kThr), 0x31);
  chip.Write(R(Reg::kThr), 0x32);
  const int64_t byte8n1 = chip.ByteTimeNs();
  EXPECT_EQ(byte8n1, 4166667);  // 1/240 s
  // The second byte enters the shift register after the first has gone,
  // under the framing set meanwhile.
  chip.Write(R(Reg::kLcr), 0x1E);
  Advance(10 * byte8n1);
  ASSERT_EQ(chip.sent().size(), 2u);
  EXPECT_EQ(chip.sent()[0].time_ns, start + byte8n1);
  EXPECT_EQ(chip.sent()[1].time_ns, start + byte8n1 + chip.ByteTimeNs());
  EXPECT_EQ(sunk, (std::vector<uint8_t>{0x31, 0x32}));
}

TEST_F(UartTest, ReceiverOverrunAndLineStatusClearOnLsrRead) {
  chip.Receive(0x01);
  chip.Receive(0x02);  // RBR still full: the earlier byte is lost
  EXPECT_EQ(chip.Read(R(Reg::kLsr)) & (uart::kLsrDr | uart::kLsrOe), uart::kLsrDr | uart::kLsrOe);
  EXPECT_EQ(chip.lsr() & uart::kLsrOe, 0);
  EXPECT_EQ(chip.Read(R(Reg::kRbr)), 0x02);
  EXPECT_EQ(chip.lsr() & uart::kLsrDr, 0);
}

TEST_F(UartTest, ArrivalsAtLineSpeedComeOneByteTimeApart) {
  chip.ReceiveAtLineSpeed(std::string("AB"));
  EXPECT_EQ(chip.NextEventNs(), chip.ByteTimeNs());
  Advance(chip.ByteTimeNs());
  EXPECT_EQ(chip.Read(R(Reg::kRbr)), 'A');
  EXPECT_EQ(chip.lsr() & uart::kLsrDr, 0);
  Advance(chip.ByteTimeNs());
  EXPECT_EQ(chip.Read(R(Reg::kRbr)), 'B');
  EXPECT_EQ(chip.NextEventNs(), Uart8250::kNever);
}

TEST_F(UartTest, ModemInputsSetDeltasThatTheMsrReadClears) {
  chip.SetModemInputs(true, true, true, true);
  EXPECT_EQ(chip.Read(R(Reg::kMsr)), 0xF0 | uart::kMsrDcts | uart::kMsrDdsr | uart::kMsrDdcd);
  EXPECT_EQ(chip.Read(R(Reg::kMsr)), 0xF0);
  chip.SetModemInputs(true, true, true, false);  // RI's trailing edge
  EXPECT_EQ(chip.Read(R(Reg::kMsr)), 0xB0 | uart::kMsrTeri);
}

TEST_F(UartTest, DivisorLatchSitsUnderDlab) {
  chip.Write(R(Reg::kLcr), uart::kLcrDlab | 0x03);
  chip.Write(R(Reg::kDll), 0x80);
  chip.Write(R(Reg::kDlm), 0x01);
  EXPECT_EQ(chip.Read(R(Reg::kDll)), 0x80);
  EXPECT_EQ(chip.divisor(), 384);
  chip.Write(R(Reg::kLcr), 0x03);
  EXPECT_EQ(chip.Read(R(Reg::kIer)), 0x00);  // the real IER again
  chip.Write(R(Reg::kIer), 0xFF);
  EXPECT_EQ(chip.ier(), 0x0F);  // the upper four bits do not exist
}

// ---- the chips with FIFOs ------------------------------------------------------------

constexpr uint8_t kFifoOn = uart::kFcrEnable | uart::kFcrClearRx | uart::kFcrClearTx;

TEST_F(UartTest, A16450HasNoFifoControl) {
  chip.Write(R(Reg::kFcr), kFifoOn | uart::kFcrTrigger14);
  EXPECT_FALSE(chip.fifos_on());
  EXPECT_EQ(Iir(), uart::kIirNoInt);  // no FIFO bits
  chip.Receive(1);
  chip.Receive(2);
  EXPECT_EQ(chip.Read(R(Reg::kLsr)) & uart::kLsrOe, uart::kLsrOe);  // one RBR, overrun at once
}

// Every row of the chips that has FIFOs, turned on as a BBS turns them on
// (the chip's select bits too, under DLAB).
std::vector<const uart::Chip*> ChipsWithFifos() {
  std::vector<const uart::Chip*> chips;
  for (const uart::Chip* chip : uart::kChips) {
    if (chip->fifoBytes != 0) chips.push_back(chip);
  }
  return chips;
}

class FifoUartTest : public UartTest, public ::testing::WithParamInterface<const uart::Chip*> {
 protected:
  FifoUartTest() : UartTest(*GetParam()), row(*GetParam()) {
    chip.Write(R(Reg::kMcr), uart::kMcrOut2);
    chip.Write(R(Reg::kIer), uart::kIerRdi);
  }
  uint8_t Shown(uint8_t id) const { return static_cast<uint8_t>(row.iirFifoBits | id); }
  // FCR bits 6-7 for the nth trigger level, lowest first.
  static uint8_t Trigger(size_t n) { return static_cast<uint8_t>(n << uart::kFcrTriggerShift); }

  const uart::Chip& row;
};

TEST_P(FifoUartTest, FifoBitsInIirFollowTheEnableBit) {
  EXPECT_EQ(chip.iir(), uart::kIirNoInt);  // off at reset, as a 16450
  chip.LeaveFifosOn(uart::kFcrTrigger1);
  EXPECT_TRUE(chip.fifos_on());
  EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
  chip.Write(R(Reg::kFcr), 0);
  EXPECT_FALSE(chip.fifos_on());
  EXPECT_EQ(chip.iir(), uart::kIirNoInt);
}

// Below the trigger level nothing is reported until four byte times without a
// byte in or out; at the level, received data at once.
TEST_P(FifoUartTest, ReceiveInterruptAtTheTriggerLevelOrAfterTheTimeout) {
  for (size_t n = 0; n < uart::kFcrTriggerLevels; ++n) {
    const size_t level = row.triggers[n];
    SCOPED_TRACE(level);
    chip.LeaveFifosOn(Trigger(n));
    for (size_t b = 1; b < level; ++b) chip.Receive(static_cast<uint8_t>(b));
    EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
    chip.Receive(static_cast<uint8_t>(level));
    EXPECT_EQ(chip.iir(), Shown(uart::kIirRdi));
    EXPECT_TRUE(chip.InterruptLine());

    // One byte read: below the level again, and the time-out starts over.
    EXPECT_EQ(chip.Read(R(Reg::kRbr)), 1);
    if (level > 1) {
      EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
      Advance(int64_t{uart::kTimeoutCharacterTimes} * chip.ByteTimeNs() - 1);
      EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
      Advance(1);
      EXPECT_EQ(chip.iir(), Shown(uart::kIirTimeout));
      EXPECT_EQ(chip.Read(R(Reg::kRbr)), 2);  // a read clears the time-out
      EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
    }
    chip.LeaveFifosOn(Trigger(n));
    EXPECT_EQ(chip.rx_fifo_level(), 0u);
    EXPECT_EQ(chip.lsr() & uart::kLsrDr, 0);
  }
}

TEST_P(FifoUartTest, ArrivalsKeepTheTimeoutAwayAndAFullFifoOverruns) {
  const size_t highest = row.triggers[uart::kFcrTriggerLevels - 1];
  chip.LeaveFifosOn(uart::kFcrTrigger14);
  std::vector<uint8_t> bytes;
  for (size_t b = 1; b <= row.fifoBytes + 4u; ++b) bytes.push_back(static_cast<uint8_t>(b));
  chip.ReceiveAtLineSpeed(bytes);
  // Bytes a byte time apart, one short of the level: no time-out between them.
  Advance(static_cast<int64_t>(highest - 1) * chip.ByteTimeNs());
  EXPECT_EQ(chip.rx_fifo_level(), highest - 1);
  EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
  Advance(static_cast<int64_t>(row.fifoBytes + 5 - highest) * chip.ByteTimeNs());
  EXPECT_EQ(chip.rx_fifo_level(), row.fifoBytes);  // the last four overran it
  EXPECT_EQ(chip.Read(R(Reg::kLsr)) & (uart::kLsrOe | uart::kLsrDr), uart::kLsrOe | uart::kLsrDr);
  for (size_t b = 1; b <= row.fifoBytes; ++b) ASSERT_EQ(chip.Read(R(Reg::kRbr)), static_cast<uint8_t>(b));
  EXPECT_EQ(chip.lsr() & uart::kLsrDr, 0);
}

// Once a time-out has occurred only a read of RBR ends it: a byte that
// arrives before the handler comes neither withdraws it nor restarts the
// timer, and the interrupt line stays up for the 8259.
TEST_P(FifoUartTest, ATimeOutStandsThroughAnArrivalUntilARead) {
  chip.LeaveFifosOn(uart::kFcrTrigger8);
  chip.Receive('a');
  Advance(int64_t{uart::kTimeoutCharacterTimes} * chip.ByteTimeNs());
  ASSERT_EQ(chip.iir(), Shown(uart::kIirTimeout));
  chip.Receive('b');
  EXPECT_EQ(chip.iir(), Shown(uart::kIirTimeout));
  Advance(int64_t{uart::kTimeoutCharacterTimes} * chip.ByteTimeNs());
  EXPECT_EQ(chip.iir(), Shown(uart::kIirTimeout));
  EXPECT_EQ(edges, (std::vector<bool>{true}));

  EXPECT_EQ(chip.Read(R(Reg::kRbr)), 'a');
  EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
  // The read restarted the timer for the byte still held.
  Advance(int64_t{uart::kTimeoutCharacterTimes} * chip.ByteTimeNs() - 1);
  EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
  Advance(1);
  EXPECT_EQ(chip.iir(), Shown(uart::kIirTimeout));
  EXPECT_EQ(chip.Read(R(Reg::kRbr)), 'b');
  EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
  EXPECT_EQ(chip.NextEventNs(), Uart8250::kNever);
}

TEST_P(FifoUartTest, TransmitFifoHoldsItsBytesAndThreComesWhenItIsEmpty) {
  chip.LeaveFifosOn(uart::kFcrTrigger1);
  chip.Write(R(Reg::kIer), uart::kIerThri);
  EXPECT_EQ(chip.Read(R(Reg::kIir)), Shown(uart::kIirThri));
  std::vector<uint8_t> written;
  for (size_t b = 0; b <= row.fifoBytes; ++b) {
    written.push_back(static_cast<uint8_t>(b));
    chip.Write(R(Reg::kThr), written.back());
  }
  // The first went on into the shift register; the FIFO is full behind it.
  EXPECT_EQ(chip.tx_fifo_level(), row.fifoBytes);
  EXPECT_EQ(chip.lsr() & uart::kLsrThre, 0);
  EXPECT_EQ(chip.iir(), Shown(uart::kIirNoInt));
  chip.Write(R(Reg::kThr), 0xEE);  // over a full FIFO: takes the oldest one's place
  written.erase(written.begin() + 1);
  written.push_back(0xEE);
  Advance(static_cast<int64_t>(row.fifoBytes) * chip.ByteTimeNs());
  EXPECT_EQ(chip.lsr() & (uart::kLsrThre | uart::kLsrTemt), uart::kLsrThre);  // the last still shifting
  EXPECT_EQ(chip.iir(), Shown(uart::kIirThri));
  Advance(chip.ByteTimeNs());
  EXPECT_EQ(chip.SentBytes(), written);
  EXPECT_TRUE(chip.TransmitterIdle());
  for (size_t i = 1; i < chip.sent().size(); ++i)
    ASSERT_EQ(chip.sent()[i].time_ns - chip.sent()[i - 1].time_ns, chip.ByteTimeNs());
}

TEST_P(FifoUartTest, FifoErrorBitJoinsTheLineStatusAndClearsOnItsRead) {
  chip.RaiseLineStatus(uart::kLsrFe);
  EXPECT_EQ(chip.Read(R(Reg::kLsr)) & uart::kLsrRxFifoError, 0);  // FIFOs off: no bit 7
  chip.LeaveFifosOn(uart::kFcrTrigger1);
  chip.RaiseLineStatus(uart::kLsrOe);
  EXPECT_EQ(chip.Read(R(Reg::kLsr)) & uart::kLsrRxFifoError, 0);  // an overrun is not in the FIFO
  for (uint8_t error : {uart::kLsrPe, uart::kLsrFe, uart::kLsrBi}) {
    chip.RaiseLineStatus(error);
    EXPECT_EQ(chip.Read(R(Reg::kLsr)) & (uart::kLsrRxFifoError | error), uart::kLsrRxFifoError | error);
    EXPECT_EQ(chip.lsr() & (uart::kLsrRxFifoError | error), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, FifoUartTest, ::testing::ValuesIn(ChipsWithFifos()),
                         [](const ::testing::TestParamInfo<const uart::Chip*>& chip) {
                           return std::string("Uart") + chip.param->name;
                         });

// The 16750's 64-byte FIFOs need FCR bit 5, which the chip takes only while
// DLAB is set; FIFOs on without it are a 16550A's, and a later write of FCR
// without DLAB keeps the bit as it was.
TEST(Uart16750, ItsDeepFifosComeOnlyWithBit5WrittenUnderDlab) {
  host::Clock clock;
  Uart8250 chip(clock, uart::k16750);
  chip.Write(R(Reg::kFcr), kFifoOn | uart::kFcrFifo64 | uart::kFcrTrigger14);
  EXPECT_EQ(&chip.fifo_mode(), &uart::k16550A);
  EXPECT_EQ(chip.trigger_level(), 14u);
  EXPECT_EQ(chip.iir(), uart::kIirFifoMask | uart::kIirNoInt);
  chip.Write(R(Reg::kLcr), uart::kLcrDlab | uart::kLcrWordLength8);
  chip.Write(R(Reg::kFcr), kFifoOn | uart::kFcrFifo64 | uart::kFcrTrigger14);
  chip.Write(R(Reg::kLcr), uart::kLcrWordLength8);
  EXPECT_EQ(&chip.fifo_mode(), &uart::k16750);
  EXPECT_EQ(chip.trigger_level(), 56u);
  EXPECT_EQ(chip.iir(), uart::kIirFifoMask | uart::kIirFifo64 | uart::kIirNoInt);
  chip.Write(R(Reg::kFcr), uart::kFcrEnable | uart::kFcrTrigger8);
  EXPECT_EQ(chip.trigger_level(), 32u) << "bit 5 kept";
}

// What each chip holds on the way out, all of it sent in order; one byte
// more than that is lost. The driver's bounds allow for the most of them.
TEST(UartChips, EachHoldsItsFifoAndTheShiftRegisterAndTheMostIsWhatADriverAllowsFor) {
  size_t most = 0;
  for (const uart::Chip* row : uart::kChips) {
    SCOPED_TRACE(row->name);
    for (const size_t extra : {0, 1}) {
      host::Clock clock;
      Uart8250 chip(clock, *row);
      chip.Configure(48, uart::kLcrWordLength8);
      chip.LeaveFifosOn(uart::kFcrTrigger1);
      const size_t held = uart::BytesHeld(*row);
      for (size_t b = 0; b < held + extra; ++b) chip.Write(R(Reg::kThr), static_cast<uint8_t>(b));
      clock.AdvanceTo(static_cast<int64_t>(held + 1) * chip.ByteTimeNs());
      chip.AdvanceTo(clock.now_ns());
      EXPECT_EQ(chip.SentBytes().size(), held) << "with " << extra << " more";
      if (extra == 0) {
        for (size_t b = 0; b < held; ++b) EXPECT_EQ(chip.SentBytes()[b], b);
      }
    }
    most = std::max<size_t>(most, uart::BytesHeld(*row));
  }
  EXPECT_EQ(most, uart::kMostBytesHeld);
}

// ---- faults of the card ------------------------------------------------------------

TEST_F(UartTest, AnUnwiredOut2KeepsTheInterruptFromTheBus) {
  chip.SetInterruptWired(false);
  chip.Write(R(Reg::kMcr), uart::kMcrOut2);
  chip.Write(R(Reg::kIer), uart::kIerRdi);
  chip.Receive('x');
  EXPECT_EQ(Iir(), uart::kIirRdi);  // the chip sees its cause
  EXPECT_FALSE(chip.InterruptLine());
  EXPECT_TRUE(edges.empty());
}

TEST_F(UartTest, AStalledTransmitterNeverEmpties) {
  chip.SetTransmitterStalled(true);
  chip.Write(R(Reg::kThr), 'A');
  chip.Write(R(Reg::kThr), 'B');
  EXPECT_EQ(chip.NextEventNs(), Uart8250::kNever);
  Advance(100 * chip.ByteTimeNs());
  EXPECT_EQ(chip.SentText(), "");
  EXPECT_EQ(chip.lsr() & (uart::kLsrThre | uart::kLsrTemt), 0);
  chip.SetTransmitterStalled(false);
  Advance(2 * chip.ByteTimeNs());
  EXPECT_EQ(chip.SentText(), "AB");
}

}  // namespace
