// GATE_CLOCK: the emulated PC's clock in real time, or virtual for a dry run
// with capture files only; the same bytes and status either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linux/capture_file_line.h"
#include "linux/clock_setting.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/environment_lookup.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"

namespace {

namespace fs = std::filesystem;
using host::Clock;

// Any line that is not a capture file: a caller waits on its other end.
class LiveLine : public linux_gate::CallerLine {
 public:
  void Transmit(const uint8_t*, size_t) override {}
};

struct ChoiceCase {
  const char* name;
  std::optional<std::string> value;  // none: unset
  std::vector<bool> liveLines;       // the ports wired, in order; true: live
  Clock::Mode mode;
  const char* problem;  // part of the one line, or "" for none
};

using case_name::PrintTo;

class ClockChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ClockChoice, VirtualOnlyWhenNoCallerWaitsElseRealTimeWithOneLine) {
  const ChoiceCase& c = GetParam();
  DropDirectory directory;
  std::vector<linux_gate::WiredPort> ports;
  for (size_t i = 0; i < c.liveLines.size(); ++i) {
    linux_gate::WiredPort port;
    port.place = linux_gate::kComPorts[i];
    std::string reason;
    if (c.liveLines[i]) {
      port.line = std::make_shared<LiveLine>();
    } else {
      // A file of its own for each port: one file takes one port's capture.
      const std::string name = "capture" + std::to_string(i + 1);
      port.line = linux_gate::CaptureFileLine::Create((directory.path() / name).string(), "GATE_COM1", reason);
      ASSERT_NE(port.line, nullptr) << reason;
    }
    ports.push_back(port);
  }
  TestEnvironment environment;
  if (c.value) environment["GATE_CLOCK"] = *c.value;
  std::string problem;
  EXPECT_EQ(linux_gate::ChooseClock(LookupIn(environment), ports, problem), c.mode);
  if (*c.problem == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    EXPECT_EQ(problem.rfind("gate: GATE_CLOCK=" + *c.value + ": ", 0), 0u) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ClockChoice,
    ::testing::Values(
        ChoiceCase{"Unset", std::nullopt, {true}, Clock::Mode::kRealTime, ""},
        ChoiceCase{"Empty", "", {false}, Clock::Mode::kRealTime, ""},
        ChoiceCase{"Real", "real", {false}, Clock::Mode::kRealTime, ""},
        ChoiceCase{"VirtualCaptures", "virtual", {false, false}, Clock::Mode::kVirtual, ""},
        ChoiceCase{"VirtualNoPorts", "virtual", {}, Clock::Mode::kVirtual, ""},
        ChoiceCase{"VirtualLiveLine", "virtual", {true}, Clock::Mode::kRealTime, "COM1 is a live line"},
        ChoiceCase{
            "VirtualLiveSecond", "virtual", {false, true}, Clock::Mode::kRealTime, "COM2 is a live line"},
        ChoiceCase{"CapitalLetter", "Virtual", {false}, Clock::Mode::kRealTime, "not real or virtual"},
        ChoiceCase{"Unknown", "fast", {false}, Clock::Mode::kRealTime, "not real or virtual"}),
    CaseName{});

// ---- the built program on the sample nodes ---------------------------------------

// The gate in `directory`, COM1 a capture file there, with `settings`.
struct CapturedRun {
  GateRun run;
  std::string capture;
};
CapturedRun RunCaptured(const DropDirectory& directory, TestEnvironment settings) {
  settings["GATE_COM1"] = "com1.capture";
  CapturedRun captured{RunGateProgram(directory, {.environment = std::move(settings)}), ""};
  captured.capture = directory.Read("com1.capture");
  return captured;
}

struct SampleCase {
  const char* name;  // the sample node
  double pauseSeconds;
  const char* userName;
  const char* minutes;
  bool admitted;
};
using case_name::PrintTo;

class VirtualClockRun : public ::testing::TestWithParam<SampleCase> {};

TEST_P(VirtualClockRun, GivesTheBytesAndStatusOfARealTimeRunWithoutWaitingOutThePause) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const SampleCase& c = GetParam();
  // A copy of the sample node; LOOP names the directory it runs in, so both runs share it.
  DropDirectory node;
  const fs::path sample = fs::path(GATE_SOURCE_DIR) / "examples" / c.name;
  fs::copy(sample / "SFDOORS.DAT", node.path() / "SFDOORS.DAT");
  fs::copy(sample / "LOOP", node.path() / "LOOP");
  const CapturedRun real = RunCaptured(node, {});
  const CapturedRun dry = RunCaptured(node, {{"GATE_CLOCK", "virtual"}});

  EXPECT_EQ(real.run.status, ExitStatusFor(c.admitted));
  EXPECT_EQ(real.capture, ExpectedWireReport(c.userName, c.minutes, c.admitted));
  EXPECT_GE(real.run.seconds, c.pauseSeconds);
  EXPECT_EQ(dry.run.status, real.run.status);
  EXPECT_EQ(dry.capture, real.capture);
  EXPECT_EQ(dry.run.screen, real.run.screen);  // the screen's text, and LOOP's line on refusal
  EXPECT_EQ(dry.run.standardError, "");
  EXPECT_LT(dry.run.seconds, c.pauseSeconds / 2) << "the virtual run waited for the pause";
}

INSTANTIATE_TEST_SUITE_P(SampleNodes, VirtualClockRun,
                         ::testing::Values(SampleCase{"node1", 1.0, "JOHN SMITH", "45", true},
                                           SampleCase{"node2", 3.0, "MARY JENKINS", "4", false}),
                         CaseName{});

// In real time a capture is written as the bytes leave the UART: a reader
// following the file (tail -f) sees the report come at the line's pace, in
// many pieces, not all of it when the gate ends. A dry run writes it at once.
TEST(RealTimeCapture, AReaderFollowingTheFileSeesTheReportComeAsItLeavesTheUart) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
  const fs::path capture = node.path() / "com1.capture";
  // At 9600 bit/s the report's 407 bytes take 0.42 s on the line.
  const pid_t gate =
      StartGate(node, {.environment = {{"GATE_COM1", capture.string()}, {"GATE_COM1_BAUD", "9600"}}});
  std::string followed;
  size_t pieces = 0;  // looks at the file that found it grown
  int fd = -1;
  for (bool ended = false; !ended;) {
    ended = HasEnded(gate);
    if (fd < 0) fd = ::open(capture.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    bool grown = false;
    for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0; grown = true)
      followed.append(buffer, static_cast<size_t>(got));
    pieces += grown ? 1 : 0;
    if (!ended) ::usleep(2000);
  }
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(WaitGate(gate, SteadyClock::now() + std::chrono::seconds(10)), 0);
  EXPECT_EQ(followed, ExpectedWireReport("JOHN SMITH", "45", true));
  EXPECT_GE(pieces, 10u) << "the capture was not written as the bytes left";
}

// A caller on a pty with GATE_CLOCK=virtual: one line says no, and the caller
// gets the report at the line's pace with the whole pause, as on any run.
TEST(VirtualClockRefused, WithALiveLineTheRunStaysInRealTime) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  Pty caller;
  // Held open by the test as well, so that the caller's bytes stay readable after the gate has ended.
  const int slave = caller.OpenSlave();
  ASSERT_GE(slave, 0);
  DropDirectory directory;
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.displayFlag = "FALSE"}));
  const GateRun run = RunGateProgram(
      directory, {.environment = {{"GATE_CLOCK", "virtual"}, {"GATE_COM1", caller.slavePath}}});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.standardError,
      "gate: GATE_CLOCK=virtual: COM1 is a live line, not a capture file; the clock runs in real time\n");
  EXPECT_GE(run.seconds, 1.0);
  std::string received;
  ::fcntl(caller.master, F_SETFL, ::fcntl(caller.master, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = ::read(caller.master, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
  EXPECT_EQ(received, ExpectedWireReport("JOHN SMITH", "45", true));
  ::close(slave);
}

}  // namespace
