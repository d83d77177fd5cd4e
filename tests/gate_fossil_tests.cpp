// The whole gate on an emulated PC whose BBS has a FOSSIL: the port it takes
// (the FOSSIL where it serves the port, the UART where it does not), the
// report through the FOSSIL byte for byte, a FOSSIL that stops taking bytes,
// a caller who hangs up, an INT 14h without the signature, a local logon;
// and on every run, no FOSSIL call that waits, lowers DTR or sets the line,
// and the PC as found.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "platform/host/clock.h"
#include "platform/host/fossil_driver.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/fossil.h"
#include "platform/pc/uart.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/pc_snapshot.h"

namespace {

using case_name::PrintTo;
using host::FossilConfig;
using host::FossilDriver;
using host::FossilPort;

constexpr uint16_t kDivisor2400 = 48;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kMcrAsLeft = 0x03;  // DTR and RTS, OUT2 off
constexpr uint32_t kAdmittedPauseTicks = 19;
constexpr uint32_t kRefusedPauseTicks = 55;
constexpr int64_t kBitsOfLongestFrame = 12;  // start, 8 data, parity, 2 stop
constexpr int64_t kBytesHeldByUart = uart::kMostBytesHeld;  // the deepest chip's FIFO and shift register

// How long the gate may wait on a FOSSIL that has taken `taken` bytes at
// 2400 bit/s before it gives it up: those bytes and what a UART holds, in
// the longest frame, and a second; in whole ticks.
uint32_t BoundTicks(size_t taken) {
  const int64_t ns = (static_cast<int64_t>(taken) + kBytesHeldByUart) * kBitsOfLongestFrame * host::kNsPerSecond /
                         2400 +
                     host::kNsPerSecond;
  return static_cast<uint32_t>((ns + host::BiosTickTimeNs(1) - 1) / host::BiosTickTimeNs(1));
}

class GateFossilTest : public PcTest {
 protected:
  GateFossilTest() { machine.SetDirectory(directory.path()); }

  // A FOSSIL serving the ports given, each as `port` says.
  FossilDriver& InstallFossil(std::array<bool, 4> served, FossilPort port = {}, bool signature = true) {
    FossilConfig config{.signature = signature};
    for (size_t i = 0; i < served.size(); ++i) {
      config.ports[i] = port;
      config.ports[i].served = served[i];
    }
    fossil = std::make_unique<FossilDriver>(machine, config);
    return *fossil;
  }
  host::Uart8250& AddUart(const com::Port& port) {
    host::Uart8250& uart = machine.AddUart(port.base, port.irq);
    uart.Configure(kDivisor2400, kLcr8N1, kMcrAsLeft, 0);
    return uart;
  }
  void WriteDropFile(const std::string& comPort, bool admit, const std::string& callerSpeed = "38400") {
    minutes = admit ? "45" : "3";
    admitted = admit;
    directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST",
                                                          .callerSpeed = callerSpeed,
                                                          .comPort = comPort,
                                                          .minutesLeft = minutes,
                                                          .displayFlag = "FALSE"}));
  }
  std::string Report() const { return ExpectedWireReport("GUEST", minutes, admitted); }

  // Runs the gate to its end; the exit status, or nullopt when it would have
  // waited past a long limit.
  std::optional<int> Run() {
    found = TakeSnapshot(machine, nullptr);
    startTicks = machine.BiosTicks();
    machine.SetStartProgram([this](const std::string& name) {
      started.push_back(name);
      atLoop = TakeSnapshot(machine, nullptr);
    });
    machine.SetTimeLimit(machine.clock().now_ns() + 600 * host::kNsPerSecond);
    std::optional<int> status;
    try {
      gate::RunGate();
    } catch (const host::ProgramExit& exit) {
      status = exit.status;
    } catch (const host::TimeLimitReached&) {
    }
    machine.SetTimeLimit(host::Uart8250::kNever);
    endTicks = machine.BiosTicks() - startTicks;
    return status;
  }

  // The rules of every run: only the calls that never wait, never lower DTR
  // and never set the line (03h, 04h, 05h, 0Bh, 1Bh); 1Bh and the rest only
  // on a port whose 04h answered, and that port given back by one 05h, the
  // last call of the run. The PC as found, when LOOP starts and at the end.
  void ExpectTheRules() {
    std::optional<uint16_t> opened;
    size_t closes = 0;
    for (const host::FossilCall& call : fossil->Calls()) {
      const uint8_t f = call.function();
      EXPECT_TRUE(f == fossil::kStatus || f == fossil::kInitialise || f == fossil::kDeinitialise ||
                  f == fossil::kSendNoWait || f == fossil::kDriverInfo)
          << "function " << std::hex << int(f);
      if (f == fossil::kInitialise) {
        EXPECT_FALSE(opened.has_value()) << "04h after a port was opened";
        if (call.out.ax == fossil::kSignature) opened = call.port();
        continue;
      }
      EXPECT_TRUE(opened.has_value() && call.port() == *opened) << "function " << int(f) << " on a port not opened";
      EXPECT_EQ(closes, 0u) << "a call after 05h";
      if (f == fossil::kDeinitialise) ++closes;
    }
    EXPECT_EQ(closes, opened.has_value() ? 1u : 0u);
    if (opened) {
      EXPECT_TRUE(fossil->Dtr(static_cast<uint8_t>(*opened))) << "DTR left as the open raised it";
    }
    EXPECT_EQ(Differences(found, TakeSnapshot(machine, nullptr)), std::vector<std::string>{});
    EXPECT_EQ(started, admitted ? std::vector<std::string>{} : std::vector<std::string>{"LOOP"});
    if (!admitted && atLoop) {
      EXPECT_EQ(Differences(found, *atLoop), std::vector<std::string>{});
    }
  }

  // The calls' functions, each run of one function as one entry.
  std::vector<std::string> CallRuns() const {
    std::vector<std::string> runs;
    char text[16];
    for (const host::FossilCall& call : fossil->Calls()) {
      std::snprintf(text, sizeof text, "%02X", call.function());
      if (call.function() == fossil::kInitialise) std::snprintf(text, sizeof text, "04 DX=%u", call.port());
      if (runs.empty() || runs.back() != text) runs.push_back(text);
    }
    return runs;
  }

  DropDirectory directory;
  std::unique_ptr<FossilDriver> fossil;  // after the machine, so it goes first
  std::string minutes;
  bool admitted = false;
  PcSnapshot found;
  std::optional<PcSnapshot> atLoop;
  std::vector<std::string> started;
  uint32_t startTicks = 0;
  uint32_t endTicks = 0;
};

// ---- which port: the FOSSIL where it serves it, the UART where it does not -----------

struct PortCase {
  const char* name;
  std::string comPort;        // line 6
  std::array<bool, 4> served; // by the FOSSIL: COM1 to COM4
  std::array<bool, 4> uarts;
  bool signature;
  int carrier;                // n: the FOSSIL's COMn; -n: the UART's; 0: the screen alone
  std::vector<uint16_t> asked;  // DX of each 04h, in order
  bool admitted;
};

class GateFossilPort : public GateFossilTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(GateFossilPort, TheReportGoesThroughTheFossilWhereItServesThePort) {
  const PortCase& c = GetParam();
  FossilDriver& driver = InstallFossil(c.served, FossilPort{}, c.signature);
  host::Uart8250* uarts[4] = {};
  for (size_t n = 0; n < 4; ++n) {
    if (c.uarts[n]) uarts[n] = &AddUart(com::kPorts[n]);
  }
  WriteDropFile(c.comPort, c.admitted);
  ASSERT_EQ(Run(), ExitStatusFor(c.admitted));

  for (int n = 1; n <= 4; ++n) {
    const std::string report = Report();
    EXPECT_EQ(driver.Sent(static_cast<uint8_t>(n - 1)), c.carrier == n ? report : "") << "FOSSIL COM" << n;
    if (uarts[n - 1] != nullptr) {
      EXPECT_EQ(uarts[n - 1]->SentText(), c.carrier == -n ? report : "") << "UART COM" << n;
      // The UART of a port the FOSSIL has is never touched; one that
      // carries the report is.
      if (c.carrier == n || c.carrier == -n) {
        EXPECT_EQ(PortTouched(com::kPorts[n - 1].base), c.carrier == -n) << "UART COM" << n;
      }
    }
  }
  std::vector<uint16_t> asked;
  for (const host::FossilCall& call : driver.Calls()) {
    if (call.function() == fossil::kInitialise) asked.push_back(call.port());
  }
  EXPECT_EQ(asked, c.asked);
  if (!c.signature) {
    EXPECT_TRUE(driver.Calls().empty()) << "an INT 14h without the signature is never called";
  }
  if (c.carrier > 0) {
    const std::string dx = "04 DX=" + std::to_string(c.carrier - 1);
    std::vector<std::string> runs = CallRuns();
    if (c.asked.size() == 2) runs.erase(runs.begin());  // the port not served
    EXPECT_EQ(runs, (std::vector<std::string>{dx, "1B", "03", "0B", "03", "05"}));
    EXPECT_EQ(driver.CallsOf(fossil::kSendNoWait), Report().size());
  }
  ExpectTheRules();
}

INSTANTIATE_TEST_SUITE_P(
    Ports, GateFossilPort,
    ::testing::Values(
        PortCase{"Com1Admitted", "1", {true, false}, {true, true}, true, 1, {0}, true},
        PortCase{"Com1Refused", "1", {true, false}, {true, true}, true, 1, {0}, false},
        PortCase{"Com1NoUarts", "1", {true, true}, {false, false}, true, 1, {0}, true},
        PortCase{"Com2Admitted", "2", {false, true}, {true, true}, true, 2, {1}, true},
        PortCase{"Com2Refused", "2", {true, true}, {false, false}, true, 2, {1}, false},
        PortCase{"OnlyCom2ServedUartOnCom1", "1", {false, true}, {true, false}, true, -1, {0}, true},
        PortCase{"OnlyCom2ServedNoUartOnCom1", "1", {false, true}, {false, false}, true, 2, {0, 1}, false},
        PortCase{"OnlyCom1ServedLineTwo", "2", {true, false}, {true, true}, true, -2, {1}, true},
        PortCase{"NoSignatureUartOnCom1", "1", {true, true}, {true, false}, false, -1, {}, true},
        PortCase{"NoSignatureNoUart", "1", {true, true}, {false, false}, false, 0, {}, false},
        // COM3 and COM4 alone: the FOSSIL's ports 2 and 3 where it serves them, the UART where not.
        PortCase{"Com3ByTheFossil", "3", {false, false, true}, {true, true, true}, true, 3, {2}, true},
        PortCase{"Com4ByItsUart", "4", {true, true}, {true, true, false, true}, true, -4, {3}, false},
        PortCase{"Com3NeitherServedNorThere", "3", {true, true}, {true, true}, true, 0, {2}, true}),
    CaseName{});

// ---- a FOSSIL that stops taking bytes ------------------------------------------------

struct StallCase {
  const char* name;
  FossilPort port;
  size_t taken;     // of the report; SIZE_MAX: all of it
  bool sent;        // what it took reaches the line, at its speed
  bool drainWaits;  // the drain waits out its bound (what it took never leaves)
};

class GateFossilStall : public GateFossilTest, public ::testing::WithParamInterface<StallCase> {};

// What the FOSSIL does not take within its bound is dropped, the drain does
// not wait on a FOSSIL given up, and the run ends as usual, no later than the
// bounds and the pause allow.
TEST_P(GateFossilStall, WhatItDoesNotTakeIsDroppedAndTheRunEnds) {
  const StallCase& c = GetParam();
  FossilPort port = c.port;
  port.served = true;
  FossilDriver& driver = InstallFossil({true, false}, port);
  WriteDropFile("1", true);
  ASSERT_EQ(Run(), kExitAdmitted);

  const std::string report = Report();
  const size_t taken = c.taken == SIZE_MAX ? report.size() : c.taken;
  EXPECT_EQ(driver.Taken(0), report.substr(0, taken));
  EXPECT_EQ(driver.Sent(0), c.sent ? report.substr(0, taken) : "");
  uint32_t least = kAdmittedPauseTicks;
  if (taken < report.size()) least += BoundTicks(taken);  // one wait on the send, none on the drain
  if (c.drainWaits) least += BoundTicks(taken);
  if (c.sent) {
    // Its buffer full, the report goes at the line's speed.
    const int64_t line_ns = static_cast<int64_t>(report.size() - port.outputBytes) * driver.ByteTimeNs(0);
    least += static_cast<uint32_t>(line_ns / host::BiosTickTimeNs(1));
  }
  EXPECT_GE(endTicks + 1, least);
  EXPECT_LE(endTicks, least + 2);
  ExpectTheRules();
}

INSTANTIATE_TEST_SUITE_P(
    Fossils, GateFossilStall,
    ::testing::Values(
        StallCase{"TakesNothing", FossilPort{.takesPerCall = 0}, 0, false, false},
        StallCase{"BufferFillsOnAHeldLine", FossilPort{.outputBytes = 100, .lineMoves = false}, 100, false, false},
        StallCase{"TakesAllOnAHeldLine", FossilPort{.lineMoves = false}, SIZE_MAX, false, true},
        StallCase{"SmallBufferOnAMovingLine", FossilPort{.outputBytes = 16}, SIZE_MAX, true, false}),
    CaseName{});

// ---- a caller who hangs up -------------------------------------------------------------

struct HangUpCase {
  const char* name;
  bool carrierAtOpen;
  bool dropsDuringTheReport;
};

class GateFossilHangUp : public GateFossilTest, public ::testing::WithParamInterface<HangUpCase> {};

// The FOSSIL holds the report on a line that no longer moves: a caller whose
// carrier was seen and is gone is not waited for; a line that never showed
// carrier (a three-wire cable) is, within the bound.
TEST_P(GateFossilHangUp, TheDrainDoesNotWaitForACallerWhoHasGone) {
  const HangUpCase& c = GetParam();
  FossilDriver& driver = InstallFossil({true, false}, FossilPort{.lineMoves = false, .carrier = c.carrierAtOpen});
  if (c.dropsDuringTheReport) machine.At(host::kNsPerSecond / 2, [&driver] { driver.SetCarrier(0, false); });
  WriteDropFile("1", true);
  ASSERT_EQ(Run(), kExitAdmitted);
  EXPECT_EQ(driver.Taken(0), Report());
  if (c.dropsDuringTheReport) {
    EXPECT_LE(endTicks, kAdmittedPauseTicks + 1);
  } else {
    EXPECT_GE(endTicks + 1, kAdmittedPauseTicks + BoundTicks(Report().size()));
    EXPECT_LE(endTicks, kAdmittedPauseTicks + BoundTicks(Report().size()) + 2);
  }
  ExpectTheRules();
}

INSTANTIATE_TEST_SUITE_P(Carrier, GateFossilHangUp,
                         ::testing::Values(HangUpCase{"Lost", true, true},
                                           HangUpCase{"NeverShown", false, false}),
                         CaseName{});

// ---- a local logon --------------------------------------------------------------------

struct LocalCase {
  const char* name;
  std::array<bool, 2> uarts;
  bool admitted;
};

class GateFossilLocalLogon : public GateFossilTest, public ::testing::WithParamInterface<LocalCase> {};

// The caller at the sysop's keyboard: neither the FOSSIL nor a UART is
// touched, and the rest of the run is as for any caller.
TEST_P(GateFossilLocalLogon, NoFossilCallAndNoPortTouched) {
  const LocalCase& c = GetParam();
  FossilDriver& driver = InstallFossil({true, true});
  if (c.uarts[0]) AddUart(com::kCom1);
  if (c.uarts[1]) AddUart(com::kCom2);
  WriteDropFile("1", c.admitted, "0");
  ASSERT_EQ(Run(), ExitStatusFor(c.admitted));
  EXPECT_TRUE(driver.Calls().empty());
  EXPECT_EQ(driver.Taken(0) + driver.Taken(1), "");
  for (const com::Port& port : com::kPorts) EXPECT_FALSE(PortTouched(port.base));
  EXPECT_EQ(endTicks, c.admitted ? kAdmittedPauseTicks : kRefusedPauseTicks);
  ExpectTheRules();
}

INSTANTIATE_TEST_SUITE_P(Logon, GateFossilLocalLogon,
                         ::testing::Values(LocalCase{"FossilAloneAdmitted", {false, false}, true},
                                           LocalCase{"FossilAndUartsRefused", {true, true}, false}),
                         CaseName{});

}  // namespace
