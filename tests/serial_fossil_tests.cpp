// The serial driver's other operations on a port a FOSSIL serves, which the
// gate does not call: each goes through the FOSSIL's own call and none
// touches the UART beside it; the close waits for the FOSSIL's output; a
// FOSSIL without driver information is counted at 300 bit/s; a later open
// of another port goes to its UART as ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cpu.h"
#include "platform/host/clock.h"
#include "platform/host/fossil_driver.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/fossil.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/modem_control.h"
#include "tests/support/counted_text.h"
#include "tests/support/pc_fixture.h"

namespace {

using host::FossilConfig;
using host::FossilDriver;
using host::FossilPort;

class FossilPortTest : public PcTest {
 protected:
  FossilDriver& Install(FossilConfig config) {
    fossil.reset();  // the one before takes its answers away
    fossil = std::make_unique<FossilDriver>(machine, config);
    return *fossil;
  }

  std::unique_ptr<FossilDriver> fossil;  // after the machine, so it goes first
};

TEST_F(FossilPortTest, EveryOperationGoesThroughTheFossilAndNoneTouchesTheUart) {
  host::Uart8250& uart = machine.AddUart(com::kCom1.base, com::kCom1.irq);
  FossilDriver& driver = Install({});
  ASSERT_EQ(serial::ComAttach(1, 128, 128), serial::OpenStatus::kOpened);

  serial::ComLineControl(0, 7, 2);
  int32_t speed = 9600;
  serial::ComSetBaud(speed);
  EXPECT_EQ(driver.Format(0), fossil::Format(5, fossil::kLength8)) << "the speed and format the BBS set";
  EXPECT_EQ(serial::ComCarrier(), -1);
  driver.SetCarrier(0, false);
  EXPECT_EQ(serial::ComCarrier(), 0);
  driver.SetCarrier(0, true);  // the caller back: the close waits for the output
  serial::ComSetDtr(0);
  EXPECT_FALSE(driver.Dtr(0)) << "asked for by the caller";
  serial::ComSetDtr(1);
  EXPECT_TRUE(driver.Dtr(0));

  EXPECT_EQ(serial::ComRxCount(), 0);
  EXPECT_EQ(serial::ComRead().length, 0);
  driver.Receive(0, "hi");
  EXPECT_EQ(serial::ComRxCount(), 1);
  EXPECT_EQ(AsString(serial::ComRead()), "h");
  EXPECT_EQ(AsString(serial::ComRead()), "i");
  EXPECT_EQ(serial::ComRead().length, 0);

  serial::ComSend(Counted("abc"));
  EXPECT_EQ(driver.Taken(0), "abc");
  EXPECT_EQ(serial::ComTxCount(), 1) << "it holds output";
  serial::ComDrain();
  EXPECT_EQ(driver.CallsOf(fossil::kDeinitialise), 0u);
  platform::DisableInterrupts();
  serial::ComDetach();
  EXPECT_FALSE(machine.InterruptsEnabled()) << "the interrupt flag as the caller had it";
  platform::EnableInterrupts();
  EXPECT_EQ(driver.Sent(0), "abc") << "the close waits for what it took";
  EXPECT_EQ(driver.Calls().back().function(), fossil::kDeinitialise);
  EXPECT_TRUE(driver.Dtr(0));
  EXPECT_EQ(serial::ComCarrier(), 0) << "closed";
  EXPECT_FALSE(PortTouched(com::kCom1.base));
  EXPECT_EQ(uart.SentText(), "");

  // COM2 is not the FOSSIL's: its UART, as ever, with the FOSSIL asked first.
  host::Uart8250& com2 = machine.AddUart(com::kCom2.base, com::kCom2.irq);
  ASSERT_EQ(serial::ComAttach(2, 128, 128), serial::OpenStatus::kOpened);
  serial::ComSendLine(Counted("x"));
  serial::ComDrain();
  serial::ComDetach();
  EXPECT_EQ(com2.SentText(), "x\r\n");
  EXPECT_EQ(driver.Calls().back().port(), 1u);
  EXPECT_EQ(driver.Calls().back().function(), fossil::kInitialise);
}

// Without 1Bh the bound is counted at 300 bit/s (for the first byte: the
// most a UART holds, of 12 bits each, and a second), with it at the speed
// 1Bh gives (2400 bit/s), so that neither is short: in whole ticks, and given up
// only once more than that many have passed, so never before them, from
// wherever in its tick the wait starts.
TEST_F(FossilPortTest, AFossilThatTakesNothingIsGivenUpAtItsSpeedsBound) {
  const int64_t tick = host::BiosTickTimeNs(1);
  for (const uint8_t highest : {fossil::kDriverInfo, fossil::kFlowControl}) {
    const int64_t bitsPerSecond = highest == fossil::kDriverInfo ? 2400 : 300;
    const int64_t bound_ns = int64_t{uart::kMostBytesHeld} * 12 * host::kNsPerSecond / bitsPerSecond + host::kNsPerSecond;
    const int64_t boundTicks = (bound_ns + tick - 1) / tick;
    for (const StartPhase& phase : kStartPhases) {
      SCOPED_TRACE(std::to_string(int(highest)) + ", " + phase.name);
      FossilConfig config{.highestFunction = highest};
      config.ports[0].takesPerCall = 0;
      FossilDriver& driver = Install(config);
      ASSERT_EQ(serial::ComAttach(1, 128, 128), serial::OpenStatus::kOpened);
      GoToPhase(machine, phase.clocks);
      const int64_t start = machine.clock().now_ns();
      serial::ComSendLine(Counted("lost"));
      const int64_t waited = machine.clock().now_ns() - start;
      EXPECT_GE(waited, boundTicks * tick);
      EXPECT_LE(waited, (boundTicks + 1) * tick);
      EXPECT_EQ(driver.CallsOf(fossil::kDriverInfo), highest == fossil::kDriverInfo ? 1u : 0u);
      const int64_t closing = machine.clock().now_ns();
      serial::ComDetach();
      EXPECT_EQ(machine.clock().now_ns(), closing) << "a FOSSIL given up is not waited for";
      EXPECT_EQ(driver.Taken(0), "");
    }
  }
}

}  // namespace
