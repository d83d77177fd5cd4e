/*
 * Carries the gate's caller over ptys, TCP, pipes or sockets behind one interface. RunLive drives
 * the order: Prepare makes the line and names it in GATE_COM1, the gate starts, CallerEnd gives
 * the descriptor to read, and the gate is waited for. Where the gate inherits its end, CallerEnd
 * also closes the test's copy, since the caller would otherwise never see the line close. Closed
 * descriptors become -1, so hanging up and destruction can follow each other in any order.
 */
#include "tests/support/live_peers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/tty_settings.h"

namespace fs = std::filesystem;

void PrepareLiveNode(const DropDirectory& node, const std::string& minutesLeft) {
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = kLiveUserName, .minutesLeft = minutesLeft}));
  // The script writes to a relative name, so the mark lands in the directory LOOP is run from.
  node.Write("LOOP", "#!/bin/sh\necho ran >loop-ran.txt\n", true);
}

std::string LiveReport(const std::string& minutesLeft, bool admitted) {
  return ExpectedWireReport(kLiveUserName, minutesLeft, admitted);
}

namespace {

// Takes pointers so that it can reset each descriptor. The kernel reuses numbers, and closing one
// twice could close a file opened since.
void CloseAll(std::initializer_list<int*> fds) {
  for (int* fd : fds) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace

// ---- a pty of the test's own -------------------------------------------------------------

void PtyPeer::Prepare(GateLaunch& launch, uint32_t baud) {
  // Set through the master, so the slave has its speed before the gate opens it by name.
  SetTty(pty_.master, baud, CS8);
  launch.environment["GATE_COM1"] = pty_.slavePath;
}

// ---- socat's pty pair --------------------------------------------------------------------

SocatPeer::SocatPeer(const fs::path& directory) : gateSide_(directory / "A"), callerSide_(directory / "B") {}

SocatPeer::~SocatPeer() {
  CloseAll({&gateSideFd_, &callerFd_});
  // Without a started socat this is -1, and kill(-1) would signal every process the test may
  // reach. The wait leaves no zombie behind.
  if (socat_ > 0) {
    ::kill(socat_, SIGTERM);
    ::waitpid(socat_, nullptr, 0);
  }
}

void SocatPeer::Prepare(GateLaunch& launch, uint32_t baud) {
  const std::string a = "pty,raw,echo=0,link=" + gateSide_.string();
  const std::string b = "pty,raw,echo=0,link=" + callerSide_.string();
  socat_ = ::fork();
  if (socat_ == 0) {
    // With -d -d socat logs its progress on standard error, which would mix with the test's
    // output. If socat cannot be run, the child exits with 127 and the parent learns of it from
    // links that do not appear.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execlp("socat", "socat", "-d", "-d", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  // socat makes the links in its own time, and opening either before it exists would fail. A
  // failed ASSERT_ leaves only this function; RunLive checks for that.
  ASSERT_TRUE(WaitUntil([this] { return fs::exists(gateSide_) && fs::exists(callerSide_); }, deadline))
      << "socat made no ptys";
  callerFd_ = ::open(callerSide_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(callerFd_, 0);
  gateSideFd_ = ::open(gateSide_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(gateSideFd_, 0);
  // Left at 8N2 before the door: the gate's ComSetLine makes it 8N1.
  SetTty(gateSideFd_, baud, CS8 | CSTOPB);
  launch.environment["GATE_COM1"] = gateSide_.string();
}

// ---- the caller's own pty ------------------------------------------------------------------

OwnPtyPeer::~OwnPtyPeer() { CloseAll({&slave_}); }

// One slave serves as input, output and controlling terminal. It is opened here because StartGate
// takes descriptors of the test, not paths, for these.
void OwnPtyPeer::Prepare(GateLaunch& launch, uint32_t baud) {
  SetTty(pty_.master, baud, CS8);
  slave_ = pty_.OpenSlave();
  ASSERT_GE(slave_, 0);
  launch.standardInput = slave_;
  launch.standardOutput = slave_;
  launch.controllingTerminal = slave_;
  launch.environment["GATE_COM1"] = "stdio";
}

int OwnPtyPeer::CallerEnd(SteadyClock::time_point) {
  // While the test held a slave open, the master would not report EIO after the gate's end, and
  // ReadCaller would have to fall back on its quiet time.
  CloseAll({&slave_});  // the gate's now
  return pty_.master;
}

// ---- TCP -------------------------------------------------------------------------------------

void TcpPeer::Prepare(GateLaunch& launch, uint32_t baud) {
  launch.environment["GATE_COM1"] = listener_.Setting();
  // A socket has no line speed to read back, so the rate goes in as a setting; the pty peers put
  // it in the terminal settings instead.
  launch.environment["GATE_COM1_BAUD"] = std::to_string(baud);
}

int TcpPeer::CallerEnd(SteadyClock::time_point deadline) {
  // Stays -1 when the gate has not connected by the deadline; RunLive then reads nothing and goes
  // on to collect the gate.
  connection_ = listener_.Accept(deadline);
  return connection_;
}

void TcpPeer::HangUp() { CloseAll({&connection_}); }

// The gate reads end of file, while its own bytes still reach the caller.
void TcpPeer::ShutDownSending() { ::shutdown(connection_, SHUT_WR); }

// ---- pipes on standard input and output ------------------------------------------------------

StdioPeer::~StdioPeer() { CloseAll({&in_[0], &in_[1], &out_[0], &out_[1]}); }

void StdioPeer::Prepare(GateLaunch& launch, uint32_t baud) {
  ASSERT_EQ(::pipe2(in_, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out_, O_CLOEXEC), 0);
  // A pipe's end 0 is for reading and end 1 for writing: the gate reads in_[0] and writes out_[1],
  // the test keeps in_[1] and out_[0].
  launch.standardInput = in_[0];
  launch.standardOutput = out_[1];
  launch.environment["GATE_COM1"] = "stdio";
  launch.environment["GATE_COM1_BAUD"] = std::to_string(baud);
}

int StdioPeer::CallerEnd(SteadyClock::time_point) {
  // A pipe gives end of file only when its last writer is gone, so with out_[1] left open here the
  // caller would not see the gate close it. in_[1] stays open, so the gate's input does not end.
  CloseAll({&in_[0], &out_[1]});  // the gate's ends are its own now
  return out_[0];
}

// With no reader left, the gate's next write fails with EPIPE or raises SIGPIPE; its input stays
// open.
void StdioPeer::HangUp() { CloseAll({&out_[0]}); }

// ---- a socket pair ------------------------------------------------------------------------------

SocketPairPeer::~SocketPairPeer() { CloseAll({&pair_[0], &pair_[1]}); }

void SocketPairPeer::Prepare(GateLaunch& launch, uint32_t baud) {
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
  if (where_ == Where::kDescriptor3) {
    // StartGate moves the end to number 3. Standard input and output keep their defaults here,
    // /dev/null and screen.txt.
    launch.inherited.emplace_back(pair_[1], 3);
    launch.environment["GATE_COM1"] = "fd:3";
  } else {
    launch.standardInput = pair_[1];
    // A socket carries both directions, so a single end can serve as both streams.
    launch.standardOutput = pair_[1];
    launch.environment["GATE_COM1"] = "stdio";
  }
  launch.environment["GATE_COM1_BAUD"] = std::to_string(baud);
}

int SocketPairPeer::CallerEnd(SteadyClock::time_point) {
  CloseAll({&pair_[1]});
  return pair_[0];
}

void SocketPairPeer::HangUp() { CloseAll({&pair_[0]}); }

void SocketPairPeer::ShutDownSending() { ::shutdown(pair_[0], SHUT_WR); }

// ---- choosing one, running through it --------------------------------------------------------

const char* NameOf(PeerKind kind) {
  switch (kind) {
    case PeerKind::kPty:
      return "Pty";
    case PeerKind::kSocat:
      return "SocatPtyPair";
    case PeerKind::kOwnPty:
      return "CallersOwnPtyAsTerminal";
    case PeerKind::kTcp:
      return "TcpListener";
    case PeerKind::kStdio:
      return "StdioPipes";
    case PeerKind::kStdioSocket:
      return "StdioSocket";
    case PeerKind::kInheritedSocket:
      return "InheritedSocket";
  }
  // Reached only by a value outside the enumerators. With no default label above, compilers can
  // warn when a new kind is not handled.
  return "Unknown";
}

const char* NameOf(LiveCaller caller) { return caller == LiveCaller::kAdmitted ? "Admitted" : "Refused"; }

std::unique_ptr<Peer> MakePeer(PeerKind kind, const DropDirectory& node) {
  switch (kind) {
    case PeerKind::kPty:
      return std::make_unique<PtyPeer>();
    case PeerKind::kSocat:
      return std::make_unique<SocatPeer>(node.path());
    case PeerKind::kOwnPty:
      return std::make_unique<OwnPtyPeer>();
    case PeerKind::kTcp:
      return std::make_unique<TcpPeer>();
    case PeerKind::kStdio:
      return std::make_unique<StdioPeer>();
    case PeerKind::kStdioSocket:
      // This kind and the next share a class and differ only in where the gate finds its end.
      return std::make_unique<SocketPairPeer>(SocketPairPeer::Where::kStandardStreams);
    case PeerKind::kInheritedSocket:
      return std::make_unique<SocketPairPeer>(SocketPairPeer::Where::kDescriptor3);
  }
  return nullptr;
}

LiveRun RunLive(const DropDirectory& node, Peer& peer, uint32_t baud, const LiveOptions& options) {
  GateLaunch launch;
  peer.Prepare(launch, baud);
  // Applied after Prepare, so a test's setting wins over the peer's, GATE_COM1_BAUD for instance.
  for (const auto& [name, value] : options.environment) launch.environment[name] = value;
  LiveRun run;
  // A failed Prepare means there is no line, so no gate is started and the result keeps its
  // defaults. An earlier fatal failure in the same test stops the run here too.
  if (testing::Test::HasFatalFailure()) return run;
  const auto start = SteadyClock::now();
  // Connecting, reading and waiting share this one deadline, so together they stay within the 20
  // seconds instead of getting that much each.
  const auto deadline = start + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  const int caller = peer.CallerEnd(deadline);
  if (caller >= 0 && options.halfClose) peer.ShutDownSending();
  // The hang-up point is also the read limit: with 100, reading stops at 100 bytes and the line is
  // dropped next. By default reading goes on until the line closes or falls quiet after the gate's
  // end.
  if (caller >= 0) run.received = ReadCaller(caller, gate, deadline, options.hangUpAfter);
  if (options.hangUpAfter != std::string::npos) peer.HangUp();
  // Comes after the reading, since a gate whose output nobody drains could block on a full line
  // and never exit.
  run.status = WaitGate(gate, deadline);
  run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  run.standardError = node.Read("stderr.txt");
  return run;
}
