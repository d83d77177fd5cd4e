// A live gate held up: by a long drop-file load (a big file, read a block at
// a time) or stopped outright (SIGSTOP, a busy host). The time it was held
// is time the emulated PC spent in that call: the caller's bytes still leave
// a byte time apart afterwards, never all at once; and a stop signal that
// comes during the load ends the run at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The node's drop file, then NUL bytes up to `bytes` (a sparse file: no disk
// taken), which the gate reads through as one more line it never uses.
void WriteLongDropFile(const DropDirectory& node, uintmax_t bytes) {
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = kLiveUserName}));
  fs::resize_file(node.path() / "SFDOORS.DAT", bytes);
}

// One byte and the time the kernel took it in from the gate's write.
struct Arrival {
  char byte;
  int64_t time_ns;
};

// Every byte on `fd` with its time of arrival (SO_TIMESTAMPNS: the kernel's
// own, whatever keeps this reader), read one at a time until the gate closes
// the line; `each` runs after every byte.
std::vector<Arrival> ReadWithArrivals(int fd, const std::function<void(size_t)>& each) {
  const int on = 1;
  EXPECT_EQ(::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
  std::vector<Arrival> arrivals;
  for (;;) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, 0) != 1) break;
    int64_t time_ns = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec at{};
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        time_ns = int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
      }
    }
    arrivals.push_back({byte, time_ns});
    each(arrivals.size());
  }
  return arrivals;
}

// At 1200 bit/s, after a load that holds the gate before the report and a
// stop of 300 ms in the middle of it: the whole report, and no run of bytes
// ever faster than the line. Between any two bytes at least a byte time per
// byte between them, less the most one write can lag the gate's look at the
// clock: the host may take the gate off the processor between the two (ASan
// builds on a loaded two-processor machine: over a millisecond), which
// shortens one gap and not the pace. Three byte times of that is far short
// of the 36 bytes a stop of 300 ms would put on the line at once.
TEST(LinuxLiveStall, AfterAStallTheBytesStillLeaveAByteTimeApart) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 1200;
  constexpr size_t kStopAfter = 150;
  DropDirectory node;
  WriteLongDropFile(node, uintmax_t{64} << 20);
  LoopbackListener listener;
  GateLaunch launch{.environment = {{"GATE_COM1", listener.Setting()}, {"GATE_COM1_BAUD", "1200"}}};
  const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
  const pid_t gate = StartGate(node, launch);
  const int caller = listener.Accept(deadline);
  ASSERT_GE(caller, 0);
  const std::vector<Arrival> arrivals = ReadWithArrivals(caller, [gate](size_t count) {
    if (count != kStopAfter) return;
    ::kill(gate, SIGSTOP);
    std::this_thread::sleep_for(milliseconds(300));
    ::kill(gate, SIGCONT);
  });
  ::close(caller);
  EXPECT_EQ(WaitGate(gate, deadline), 0);

  std::string received;
  for (const Arrival& arrival : arrivals) received += arrival.byte;
  EXPECT_EQ(received, LiveReport("45", true));
  const int64_t byteTime_ns = static_cast<int64_t>(ByteTimeSeconds(kBaud) * 1e9);
  const int64_t lag_ns = 3 * byteTime_ns;
  // The pace is kept when arrival[i] - arrival[j] >= (i - j) * byteTime - lag
  // for every j < i: arrival[i] - i * byteTime against the highest
  // arrival[j] - j * byteTime before it.
  int64_t highest_ns = arrivals.empty() ? 0 : arrivals[0].time_ns;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    const int64_t mine_ns = arrivals[i].time_ns - static_cast<int64_t>(i) * byteTime_ns;
    ASSERT_GE(mine_ns, highest_ns - lag_ns)
        << "byte " << i << " of " << arrivals.size() << " is "
        << (highest_ns - mine_ns) / 1000 << " us ahead of the line's pace";
    highest_ns = std::max(highest_ns, mine_ns);
  }
}

// SIGTERM half a second into the load of a 1 GiB drop file (seconds of
// reading): the gate ends by it at once, with nothing sent.
TEST(LinuxLiveStall, AStopSignalDuringALongLoadEndsTheRunAtOnce) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  WriteLongDropFile(node, uintmax_t{1} << 30);
  const pid_t gate = StartGate(node, {.environment = {{"GATE_COM1", "com1.capture"}}});
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_FALSE(HasEnded(gate)) << "the load is over already";
  const auto signalled = SteadyClock::now();
  ::kill(gate, SIGTERM);
  EXPECT_EQ(WaitGate(gate, signalled + std::chrono::seconds(20)), EndedBySignal(SIGTERM));
  EXPECT_LT(SteadyClock::now() - signalled, milliseconds(100));
  EXPECT_EQ(node.Read("com1.capture"), "");
}

}  // namespace
