// The Linux gate wired to real peers on this machine, in real time: each
// caller must get exactly the DOS program's report at the line's speed, and
// a tty must end up at the speed and framing that the UART was given. Every
// wait is bounded; nothing leaves the loopback interface.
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
#include "tests/support/tty_settings.h"

namespace {

namespace fs = std::filesystem;

// Every peer with an admitted caller. The refused caller's run (its 3 s
// pause, the line given back, LOOP) is the same on every line but one: on
// the caller's own pty LOOP starts on the caller's line and terminal, so
// that is where it runs.
using PeerCase = std::tuple<PeerKind, LiveCaller>;
const PeerCase kPeerCases[] = {
    {PeerKind::kPty, LiveCaller::kAdmitted},         {PeerKind::kSocat, LiveCaller::kAdmitted},
    {PeerKind::kOwnPty, LiveCaller::kAdmitted},      {PeerKind::kOwnPty, LiveCaller::kRefused},
    {PeerKind::kTcp, LiveCaller::kAdmitted},         {PeerKind::kStdio, LiveCaller::kAdmitted},
    {PeerKind::kStdioSocket, LiveCaller::kAdmitted}, {PeerKind::kInheritedSocket, LiveCaller::kAdmitted},
};

class LinuxLivePeer : public testing::TestWithParam<PeerCase> {};

TEST_P(LinuxLivePeer, TheCallerGetsExactlyTheReportAtTheLineSpeed) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const auto [kind, caller] = GetParam();
  const bool admitted = caller == LiveCaller::kAdmitted;
  constexpr uint32_t kBaud = 9600;
  DropDirectory node;
  PrepareLiveNode(node, MinutesOf(caller));
  const std::unique_ptr<Peer> peer = MakePeer(kind, node);
  const LiveRun run = RunLive(node, *peer, kBaud);

  EXPECT_EQ(run.status, ExitStatusFor(admitted));
  EXPECT_EQ(run.standardError, "");
  const std::string expected = LiveReport(MinutesOf(caller), admitted);
  EXPECT_EQ(run.received.bytes, expected);
  EXPECT_EQ(fs::exists(node.path() / "loop-ran.txt"), !admitted);
  // Paced by the line, not a burst: the bytes follow each other one byte
  // time apart (loosely: the peer's own delays only add to it).
  const double lineSeconds = static_cast<double>(expected.size() - 1) * ByteTimeSeconds(kBaud);
  EXPECT_GT(run.received.firstToLastSeconds, 0.8 * lineSeconds);
  EXPECT_LT(run.received.firstToLastSeconds, lineSeconds + 2.0);
  if (auto* socat = dynamic_cast<SocatPeer*>(peer.get())) {
    // The tty the gate had: still at the BBS's speed, 8N1 after ComSetLine.
    const termios2 t = TtySettings(socat->gateSideFd());
    EXPECT_EQ(t.c_ospeed, kBaud);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), tcflag_t{CS8});
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, LinuxLivePeer, testing::ValuesIn(kPeerCases), CaseName{});

}  // namespace
