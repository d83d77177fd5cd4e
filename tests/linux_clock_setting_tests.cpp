// GATE_CLOCK: the emulated PC's clock in real time, or virtual for a dry run
// with capture files only; the same bytes and status either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/capture_file_line.h"
#include "linux/clock_setting.h"
#include "tests/support/drop_directory.h"
#include "tests/support/expected_report.h"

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

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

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
      port.line = linux_gate::CaptureFileLine::Create((directory.path() / "capture").string(), reason);
    }
    ports.push_back(port);
  }
  const linux_gate::EnvironmentLookup lookup = [&c](const char* name) -> const char* {
    return std::string(name) == "GATE_CLOCK" && c.value ? c.value->c_str() : nullptr;
  };
  std::string problem;
  EXPECT_EQ(linux_gate::ChooseClock(lookup, ports, problem), c.mode);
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
    [](const ::testing::TestParamInfo<ChoiceCase>& test) { return std::string(test.param.name); });

// ---- the built program on the sample nodes ---------------------------------------

fs::path GateBinary() { return fs::read_symlink("/proc/self/exe").parent_path() / "gate"; }

struct GateRun {
  int status = -1;
  std::string screen;
  std::string errors;
  std::string capture;
  double seconds = 0;
};

// The gate in `directory`, COM1 a capture file there, with `settings`.
GateRun RunGateIn(const DropDirectory& directory, const std::string& settings) {
  const std::string command = "cd '" + directory.path().string() + "' && GATE_COM1=com1.capture " + settings +
                              " '" + GateBinary().string() + "' 2>stderr.txt </dev/null";
  GateRun run;
  const auto start = std::chrono::steady_clock::now();
  FILE* const pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.screen.append(buffer, got);
  const int wait = ::pclose(pipe);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  run.errors = directory.Read("stderr.txt");
  run.capture = directory.Read("com1.capture");
  return run;
}

struct SampleCase {
  const char* node;
  double pauseSeconds;
  const char* name;
  const char* minutes;
  bool admitted;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.node; }

class VirtualClockRun : public ::testing::TestWithParam<SampleCase> {};

TEST_P(VirtualClockRun, GivesTheBytesAndStatusOfARealTimeRunWithoutWaitingOutThePause) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const SampleCase& c = GetParam();
  // A copy of the sample node; LOOP names the directory it runs in, so both runs share it.
  DropDirectory node;
  const fs::path sample = fs::path(GATE_SOURCE_DIR) / "examples" / c.node;
  fs::copy(sample / "SFDOORS.DAT", node.path() / "SFDOORS.DAT");
  fs::copy(sample / "LOOP", node.path() / "LOOP");
  const GateRun real = RunGateIn(node, "");
  const GateRun dry = RunGateIn(node, "GATE_CLOCK=virtual");

  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.capture, ExpectedWireReport(c.name, c.minutes, c.admitted));
  EXPECT_GE(real.seconds, c.pauseSeconds);
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(dry.capture, real.capture);
  EXPECT_EQ(dry.screen, real.screen);  // the screen's text, and LOOP's line on refusal
  EXPECT_EQ(dry.errors, "");
  EXPECT_LT(dry.seconds, c.pauseSeconds / 2) << "the virtual run waited for the pause";
}

INSTANTIATE_TEST_SUITE_P(SampleNodes, VirtualClockRun,
                         ::testing::Values(SampleCase{"node1", 1.0, "JOHN SMITH", "45", true},
                                           SampleCase{"node2", 3.0, "MARY JENKINS", "4", false}),
                         [](const ::testing::TestParamInfo<SampleCase>& test) {
                           return std::string(test.param.node);
                         });

// A caller on a pty with GATE_CLOCK=virtual: one line says no, and the caller
// gets the report at the line's pace with the whole pause, as on any run.
TEST(VirtualClockRefused, WithALiveLineTheRunStaysInRealTime) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string slavePath = ::ttyname(slave);
  DropDirectory directory;
  directory.Write("SFDOORS.DAT",
                  WithLineEnds({"1", "JOHN SMITH", "x", "x", "x", "1", "45", "x", "x", "FALSE"}));
  const std::string command = "cd '" + directory.path().string() + "' && GATE_CLOCK=virtual GATE_COM1='" +
                              slavePath + "' '" + GateBinary().string() +
                              "' 2>stderr.txt </dev/null >/dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int wait = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << wait;
  EXPECT_EQ(
      directory.Read("stderr.txt"),
      "gate: GATE_CLOCK=virtual: COM1 is a live line, not a capture file; the clock runs in real time\n");
  EXPECT_GE(seconds, 1.0);
  std::string received;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
  EXPECT_EQ(received, ExpectedWireReport("JOHN SMITH", "45", true));
  ::close(slave);
  ::close(master);
}

}  // namespace
