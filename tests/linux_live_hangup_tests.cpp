// A caller who hangs up halfway through the report, on each peer that can
// hang up, in real time. As on a PC whose modem has lost carrier: the rest
// of the report leaves the UART into nothing, the pause is kept, and a
// refused caller's LOOP runs. On the caller's own pty the kernel's SIGHUP is
// that hang-up too.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"

namespace {

namespace fs = std::filesystem;

// Every peer with an admitted caller; the refused one (the 3 s pause, then
// LOOP after the caller has gone) once, on the caller's own pty, where LOOP
// starts on the terminal that the kernel has hung up.
using HangUpCase = std::tuple<PeerKind, LiveCaller>;
const HangUpCase kHangUpCases[] = {
    {PeerKind::kPty, LiveCaller::kAdmitted},
    {PeerKind::kOwnPty, LiveCaller::kAdmitted},
    {PeerKind::kOwnPty, LiveCaller::kRefused},
    {PeerKind::kTcp, LiveCaller::kAdmitted},
    {PeerKind::kStdio, LiveCaller::kAdmitted},
    {PeerKind::kStdioSocket, LiveCaller::kAdmitted},
    {PeerKind::kInheritedSocket, LiveCaller::kAdmitted},
};

class LinuxLiveHangup : public testing::TestWithParam<HangUpCase> {};

TEST_P(LinuxLiveHangup, ACallerWhoHangsUpHalfwayLetsTheGateFinishItsRunAsUsual) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const auto [kind, caller] = GetParam();
  const bool admitted = caller == LiveCaller::kAdmitted;
  const double pauseSeconds = PauseSecondsOf(caller);
  constexpr uint32_t kBaud = 2400;
  DropDirectory node;
  PrepareLiveNode(node, MinutesOf(caller));
  const std::unique_ptr<Peer> peer = MakePeer(kind, node);
  const std::string report = LiveReport(MinutesOf(caller), admitted);
  LiveOptions hangUp;
  hangUp.hangUpAfter = 100;
  const LiveRun run = RunLive(node, *peer, kBaud, hangUp);

  EXPECT_EQ(run.status, ExitStatusFor(admitted));  // no SIGPIPE, no SIGHUP, no run-time error
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.received.bytes, report.substr(0, 100));
  EXPECT_EQ(fs::exists(node.path() / "loop-ran.txt"), !admitted);
  // The run takes what it takes with a caller: the line time of the report
  // that is still queued, then the pause; never a hang.
  const double usual = static_cast<double>(report.size()) * ByteTimeSeconds(kBaud) + pauseSeconds;
  EXPECT_GT(run.seconds, pauseSeconds);
  EXPECT_LT(run.seconds, usual + 2.0);
}

INSTANTIATE_TEST_SUITE_P(Peers, LinuxLiveHangup, testing::ValuesIn(kHangUpCases), CaseName{});

}  // namespace
