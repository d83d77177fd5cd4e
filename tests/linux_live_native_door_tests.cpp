// The built gate as a native door of a Linux board, in real time. The test
// plays the board: it accepts the caller's TCP connection, writes
// DOOR32.SYS with the accepted socket's descriptor and starts the gate with
// that descriptor inherited and no GATE_COM1; the caller must get exactly
// the report in telnet's framing, while its client sends negotiation. Then a
// real telnet client is the caller. And the other boards' drop files on a
// pty and a capture file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"

namespace {

using case_name::PrintTo;
namespace fs = std::filesystem;
using namespace std::string_literals;

// The descriptor the board hands the door, as DOOR32.SYS names it.
constexpr int kBoardDescriptor = 5;

// What a telnet line carries for the bytes that leave the UART.
std::string TelnetFramed(const std::string& bytes) {
  std::string framed;
  for (const char byte : bytes) {
    framed += byte;
    if (static_cast<uint8_t>(byte) == 0xFF) framed += byte;
  }
  return framed;
}

void PrepareBoardNode(const DropDirectory& node, const std::string& minutes) {
  node.Write("door32.sys", DropFileBytes(Door32Sys{.commType = "2",
                                                   .handle = std::to_string(kBoardDescriptor),
                                                   .userName = kLiveUserName,
                                                   .minutesLeft = minutes}));
  node.Write("LOOP", "#!/bin/sh\necho ran >loop-ran.txt\n", true);
}

// The board starts the door with the caller's connection and lets go of it.
pid_t StartDoor(const DropDirectory& node, int& accepted) {
  GateLaunch launch;
  launch.inherited.emplace_back(accepted, kBoardDescriptor);
  const pid_t gate = StartGate(node, launch);
  ::close(accepted);
  accepted = -1;
  return gate;
}

// A client's opening and its answers: DO SGA, WILL TTYPE, WILL NAWS with the
// window's size (80x24), DO ECHO; later a terminal type, a NOP, an AYT.
const std::string kOpening = "\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0\xFF\xFD\x01"s;
const std::string kLater = "\xFF\xFA\x18\x00XTERM\xFF\xF0\xFF\xF1\xFF\xF6"s;

struct BoardCase {
  const char* name;
  LiveCaller caller;
};

class LinuxLiveNativeDoor : public testing::TestWithParam<BoardCase> {};

TEST_P(LinuxLiveNativeDoor, TheBoardsTelnetCallerGetsExactlyTheReportInTelnetsFraming) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const bool admitted = GetParam().caller == LiveCaller::kAdmitted;
  const std::string minutes = MinutesOf(GetParam().caller);
  DropDirectory node;
  PrepareBoardNode(node, minutes);
  LoopbackListener board;
  const int caller = board.Connect();
  ASSERT_GE(caller, 0);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  int accepted = board.Accept(deadline);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(::send(caller, kOpening.data(), kOpening.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kOpening.size()));

  const pid_t gate = StartDoor(node, accepted);
  ASSERT_EQ(::send(caller, kLater.data(), kLater.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kLater.size()));
  const Received received = ReadCaller(caller, gate, deadline);
  const int status = WaitGate(gate, deadline);
  ::close(caller);

  EXPECT_EQ(status, ExitStatusFor(admitted));
  EXPECT_EQ(node.Read("stderr.txt"), "");
  const std::string report = LiveReport(minutes, admitted);
  ASSERT_NE(report.find('\xFF'), std::string::npos) << "the name holds FFh";
  EXPECT_EQ(received.bytes, TelnetFramed(report));
  EXPECT_EQ(fs::exists(node.path() / "loop-ran.txt"), !admitted);
  EXPECT_EQ(node.Read("door32.sys"), DropFileBytes(Door32Sys{.commType = "2",
                                                              .handle = std::to_string(kBoardDescriptor),
                                                              .userName = kLiveUserName,
                                                              .minutesLeft = minutes}));
}

INSTANTIATE_TEST_SUITE_P(Callers, LinuxLiveNativeDoor,
                         testing::Values(BoardCase{"Admitted", LiveCaller::kAdmitted},
                                         BoardCase{"Refused", LiveCaller::kRefused}),
                         CaseName{});

// Debian's telnet as the caller. The board has negotiated before it starts
// the door (it offers to echo and to suppress go-ahead), so the client's
// answers reach the gate's line; the client shows what it gets after its
// own lines ("Trying ...", "Escape character is ...").
TEST(LinuxLiveNativeDoorClient, ARealTelnetClientShowsExactlyTheReport) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  ASSERT_EQ(::access("/usr/bin/telnet", X_OK), 0) << "telnet is not installed (scripts/setup.sh)";
  DropDirectory node;
  PrepareBoardNode(node, "45");
  LoopbackListener board;
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string port = std::to_string(board.port());
  const pid_t client = ::fork();
  if (client == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execl("/usr/bin/telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  int accepted = board.Accept(deadline);
  ASSERT_GE(accepted, 0);
  const std::string offer = "\xFF\xFB\x01\xFF\xFB\x03";  // WILL ECHO, WILL SGA
  ASSERT_EQ(::send(accepted, offer.data(), offer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(offer.size()));

  const pid_t gate = StartDoor(node, accepted);
  // The client ends when the gate has ended and its connection is closed.
  const Received shown = ReadCaller(output[0], client, deadline);
  const int status = WaitGate(gate, deadline);
  if (!HasEnded(client)) ::kill(client, SIGTERM);
  ::waitpid(client, nullptr, 0);
  ::close(input[1]);
  ::close(output[0]);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(node.Read("stderr.txt"), "");
  const std::string report = LiveReport("45", true);
  ASSERT_GE(shown.bytes.size(), report.size()) << shown.bytes;
  EXPECT_EQ(shown.bytes.substr(shown.bytes.size() - report.size()), report);
  EXPECT_EQ(shown.bytes.find("Checking"), shown.bytes.size() - report.size()) << "the report once, whole";
}

// ---- the other boards' drop files on a pty and a capture file -----------------------

struct OtherBoardCase {
  const char* name;
  const char* file;
  std::string bytes;
  bool onPty;  // otherwise GATE_COM1 is a capture file
  bool local;  // the caller sits at the sysop's keyboard: nothing on the line
};

class LinuxLiveOtherBoards : public testing::TestWithParam<OtherBoardCase> {};

TEST_P(LinuxLiveOtherBoards, TheCallerGetsTheReportFromTheBoardsDropFile) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const OtherBoardCase& c = GetParam();
  DropDirectory node;
  node.Write(c.file, c.bytes);
  const std::string report = LiveReport("45", true);
  std::string received;
  int status = kKilledAtTheDeadline;
  if (c.onPty) {
    PtyPeer pty;
    const LiveRun run = RunLive(node, pty, 9600);
    status = run.status;
    received = run.received.bytes;
    EXPECT_EQ(run.standardError, "");
  } else {
    const GateRun run =
        RunGateProgram(node, {.environment = {{"GATE_COM1", (node.path() / "com1.capture").string()}}});
    status = run.status;
    received = node.Read("com1.capture");
    EXPECT_EQ(run.standardError, "");
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(received, c.local ? "" : report);
  EXPECT_EQ(node.Read(c.file), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LinuxLiveOtherBoards,
    testing::Values(OtherBoardCase{"DoorSysOnAPty", "DOOR.SYS", DropFileBytes(DoorSys{.userName = kLiveUserName}),
                                   true, false},
                    OtherBoardCase{"DoorSysCaptured", "door.sys",
                                   DropFileBytes(DoorSys{.userName = kLiveUserName, .older = true}), false, false},
                    OtherBoardCase{"DoorSysLocalOnAPty", "DOOR.SYS",
                                   DropFileBytes(DoorSys{.comPort = "COM0:", .userName = kLiveUserName}), true,
                                   true},
                    OtherBoardCase{"Dorinfo1DefOnAPty", "dorinfo1.def",
                                   DropFileBytes(Dorinfo1Def{.firstName = "J\x11\x13\xFF\xB0", .lastName = "SMITH"}),
                                   true, false},
                    OtherBoardCase{"Dorinfo1DefCaptured", "DORINFO1.DEF",
                                   DropFileBytes(Dorinfo1Def{.firstName = "J\x11\x13\xFF\xB0", .lastName = "SMITH"}),
                                   false, false}),
    CaseName{});

}  // namespace
