// Stop signals from outside (the BBS, a shell, socat when the caller hangs
// up) and the sysop's terminal going away, at each point of a live run: the
// gate leaves the caller's tty, the connection and the sysop's terminal as
// found, passes the signal on to LOOP while that runs, and ends by the same
// signal, at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "tests/support/case_name.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"
#include "tests/support/tty_settings.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// What carries the caller, and where the local screen is.
enum class StopWiring {
  kPtyLine,         // the caller on a pty that the gate opens; the screen as text into a file
  kTcpLine,         // the caller on a TCP connection; the screen as text into a file
  kTerminalScreen,  // the caller on a pty; the screen drawn on the sysop's terminal (a pty too)
};
enum class StopPoint { kBeforeReport, kMidReport, kInPause, kWhileLoopRuns };

const char* NameOf(StopWiring wiring) {
  switch (wiring) {
    case StopWiring::kPtyLine:
      return "PtyLine";
    case StopWiring::kTcpLine:
      return "TcpLine";
    case StopWiring::kTerminalScreen:
      return "PtyLineAndTerminalScreen";
  }
  return "Unknown";
}
const char* NameOf(StopPoint point) {
  switch (point) {
    case StopPoint::kBeforeReport:
      return "BeforeTheReport";
    case StopPoint::kMidReport:
      return "MidReport";
    case StopPoint::kInPause:
      return "InThePause";
    case StopPoint::kWhileLoopRuns:
      return "WhileLoopRuns";
  }
  return "Unknown";
}

using case_name::PrintTo;

using StopCase = std::tuple<StopWiring, StopPoint>;
class LinuxLiveStop : public testing::TestWithParam<StopCase> {};

// SIGTERM, SIGINT, SIGHUP and SIGQUIT from outside (kill: the BBS, a shell),
// at each point of a run: the gate gives back the caller's tty as found, the
// connection and the sysop's terminal (colours, wrapping, the cursor below
// the screen), passes the signal to LOOP while that runs, and then ends by
// that same signal, at once.
TEST_P(LinuxLiveStop, EachStopSignalLeavesTheLineAndTheTerminalAsFoundAndEndsTheGateByIt) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const auto [wiring, point] = GetParam();
  constexpr uint32_t kBaud = 4800;
  // The refused caller's 3 s pause leaves room to be inside it.
  const bool refused = point == StopPoint::kInPause || point == StopPoint::kWhileLoopRuns;
  const char* const minutes = refused ? "4" : "45";
  const std::string report = LiveReport(minutes, !refused);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(signal));
    DropDirectory node;
    node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = kLiveUserName, .minutesLeft = minutes}));
    // LOOP's shell becomes the sleep, so the signal passed on reaches it.
    node.Write("LOOP", "#!/bin/sh\necho $$ >loop-started.txt\nexec sleep 30\n", true);
    std::unique_ptr<Peer> peer;
    PtyPeer* ptyPeer = nullptr;
    if (wiring == StopWiring::kTcpLine) {
      peer = std::make_unique<TcpPeer>();
    } else {
      auto pty = std::make_unique<PtyPeer>();
      ptyPeer = pty.get();
      peer = std::move(pty);
    }
    GateLaunch launch;
    peer->Prepare(launch, kBaud);
    Pty terminal;
    int terminalSlave = -1;
    if (wiring == StopWiring::kTerminalScreen) {
      terminalSlave = terminal.OpenSlave();
      ASSERT_GE(terminalSlave, 0);
      launch.standardOutput = terminalSlave;
      launch.controllingTerminal = terminalSlave;
    }
    const LineDiscipline before = ptyPeer != nullptr ? DisciplineOf(ptyPeer->master()) : LineDiscipline{};
    const auto deadline = SteadyClock::now() + std::chrono::seconds(25);
    const pid_t gate = StartGate(node, launch);
    if (terminalSlave >= 0) ::close(terminalSlave);
    std::unique_ptr<TerminalReader> sysop;
    if (wiring == StopWiring::kTerminalScreen) sysop = std::make_unique<TerminalReader>(terminal.master);

    const int caller = peer->CallerEnd(deadline);
    EXPECT_GE(caller, 0);
    Received received;
    switch (point) {
      case StopPoint::kBeforeReport:
        // The line is up (the tty raw, the connection made); nothing read yet.
        if (ptyPeer != nullptr) {
          EXPECT_TRUE(
              WaitUntil([&] { return (TtySettings(ptyPeer->master()).c_lflag & ICANON) == 0; }, deadline));
        }
        break;
      case StopPoint::kMidReport:
        received = ReadCaller(caller, gate, deadline, 100);
        break;
      case StopPoint::kInPause:
        received = ReadCaller(caller, gate, deadline, report.size());
        break;
      case StopPoint::kWhileLoopRuns:
        received = ReadCaller(caller, gate, deadline, report.size());
        // Its pid written whole: the shell creates the file before it writes to it.
        EXPECT_TRUE(WaitUntil([&] { return node.Read("loop-started.txt").ends_with('\n'); }, deadline));
        break;
    }
    const auto signalled = SteadyClock::now();
    ::kill(gate, signal);
    const Received rest = ReadCaller(caller, gate, deadline);
    received.bytes += rest.bytes;
    const int status = WaitGate(gate, deadline);
    const double secondsToEnd = std::chrono::duration<double>(SteadyClock::now() - signalled).count();
    const std::string shown = sysop ? sysop->Stop() : "";

    EXPECT_EQ(status, EndedBySignal(signal));
    EXPECT_LT(secondsToEnd, 5.0);  // neither the pause nor LOOP's 30 s waited out
    EXPECT_EQ(node.Read("stderr.txt"), "");
    EXPECT_LE(received.bytes.size(), report.size());
    EXPECT_EQ(report.substr(0, received.bytes.size()), received.bytes);
    if (refused) {
      EXPECT_EQ(received.bytes, report);
    }
    EXPECT_EQ(fs::exists(node.path() / "loop-started.txt"), point == StopPoint::kWhileLoopRuns);
    if (point == StopPoint::kWhileLoopRuns) {
      // LOOP got the signal and ended before the gate did.
      const pid_t loop = static_cast<pid_t>(std::atoi(node.Read("loop-started.txt").c_str()));
      ASSERT_GT(loop, 0);
      EXPECT_NE(::kill(loop, 0), 0) << "LOOP still runs";
      if (::kill(loop, 0) == 0) ::kill(loop, SIGKILL);
    }
    if (ptyPeer != nullptr) {
      EXPECT_EQ(DisciplineOf(ptyPeer->master()), before);
    }
    if (wiring == StopWiring::kTcpLine) {
      EXPECT_TRUE(rest.endOfFile);  // the connection closed
    }
    if (wiring == StopWiring::kTerminalScreen) {
      // Wrapping off while drawn, back on at the end with the cursor below the screen.
      const size_t wrapOff = shown.rfind("\x1B[?7l");
      if (point != StopPoint::kBeforeReport) {
        EXPECT_NE(wrapOff, std::string::npos);
      }
      if (wrapOff != std::string::npos) {
        // The terminal's own ONLCR turns the line feed into CR LF.
        const std::string end = "\x1B[24B\r\r\n\x1B[?7h";
        ASSERT_GE(shown.size(), end.size());
        EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WiringsAndPoints, LinuxLiveStop,
                         testing::Combine(testing::Values(StopWiring::kPtyLine, StopWiring::kTcpLine,
                                                          StopWiring::kTerminalScreen),
                                          testing::Values(StopPoint::kBeforeReport, StopPoint::kMidReport,
                                                          StopPoint::kInPause, StopPoint::kWhileLoopRuns)),
                         CaseName{});

// The kernel's SIGHUP for a controlling terminal that is not the caller's
// (the sysop's terminal has gone) is a stop like any other.
TEST(LinuxLiveStopByTerminal, TheSysopsTerminalHangingUpEndsTheGateBySighupWithTheCallersTtyAsFound) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  PrepareLiveNode(node, "45");
  PtyPeer caller;
  GateLaunch launch;
  caller.Prepare(launch, 4800);
  Pty terminal;
  const int slave = terminal.OpenSlave();
  ASSERT_GE(slave, 0);
  launch.standardOutput = slave;
  launch.controllingTerminal = slave;
  const LineDiscipline before = DisciplineOf(caller.master());
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  ::close(slave);
  std::string received;
  {
    TerminalReader sysop(terminal.master);
    received = ReadCaller(caller.master(), gate, deadline, 100).bytes;
  }
  terminal.Close();  // the kernel hangs the terminal up: SIGHUP for its session leader
  received += ReadCaller(caller.master(), gate, deadline).bytes;
  EXPECT_EQ(WaitGate(gate, deadline), EndedBySignal(SIGHUP));
  const std::string report = LiveReport("45", true);
  EXPECT_LT(received.size(), report.size());
  EXPECT_EQ(report.substr(0, received.size()), received);
  EXPECT_EQ(DisciplineOf(caller.master()), before);
}

// A BBS that gives up on a gate still connecting (the listener's queue is
// full, so the connection waits for its time-out) ends it at once.
TEST(LinuxLiveStopByTerminal, AGateStillConnectingEndsAtOnceByTheSignal) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  PrepareLiveNode(node, "45");
  LoopbackListener listener(0);
  // One connection waits in the queue, never accepted; the next one waits for room.
  const int first = listener.Connect();
  ASSERT_GE(first, 0);
  GateLaunch launch;
  launch.environment["GATE_COM1"] = listener.Setting();
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  std::this_thread::sleep_for(milliseconds(500));
  const auto signalled = SteadyClock::now();
  ::kill(gate, SIGTERM);
  EXPECT_EQ(WaitGate(gate, deadline), EndedBySignal(SIGTERM));
  EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - signalled).count(), 5.0);
  ::close(first);
}

}  // namespace
