// A socket's peer that shuts down its sending side: end of file only means
// that it sends no more, so it still reads the whole report. When it then
// closes fully, that is a hang-up, and the run ends in its usual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/drop_directory.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"

namespace {

namespace fs = std::filesystem;

class LinuxLiveHalfClose : public testing::TestWithParam<PeerKind> {};

TEST_P(LinuxLiveHalfClose, APeerThatShutsDownItsSendingSideStillGetsTheWholeReport) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 9600;
  const struct {
    const char* name;
    size_t closesAfter;  // npos: reads to the end
  } cases[] = {{"reads to the end", std::string::npos}, {"then closes after 100 bytes", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropDirectory node;
    PrepareLiveNode(node, "45");
    const std::unique_ptr<Peer> peer = MakePeer(GetParam(), node);
    const std::string report = LiveReport("45", true);
    LiveOptions options;
    options.halfClose = true;
    options.hangUpAfter = c.closesAfter;
    const LiveRun run = RunLive(node, *peer, kBaud, options);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.received.bytes, report.substr(0, c.closesAfter));
    const double usual = static_cast<double>(report.size()) * ByteTimeSeconds(kBaud) + 1.0;
    EXPECT_GT(run.seconds, 1.0);
    EXPECT_LT(run.seconds, usual + 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, LinuxLiveHalfClose,
                         testing::Values(PeerKind::kTcp, PeerKind::kStdioSocket, PeerKind::kInheritedSocket),
                         CaseName{});

}  // namespace
