// The Linux gate wired to real peers on this machine, in real time: a pty
// (one of our own and a pair made by socat), a TCP listener, a pipe on
// standard input and output, and an inherited socket. Each caller must get
// exactly the DOS program's report at the line's speed, a tty must end up at
// the speed and framing that the UART was given, a caller may hang up at any
// time, and a setting that cannot be used is a missing UART. Every wait is
// bounded; nothing leaves the loopback interface.
//
// termios2 from the kernel's own header, to see any speed a divisor gives;
// <termios.h> cannot be in the same file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/tty_line_settings.h"
#include "linux/wiring.h"
#include "platform/host/machine.h"
#include "serial/uart_registers.h"
#include "tests/support/drop_directory.h"
#include "tests/support/expected_report.h"
#include "tests/support/pc_fixture.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ---- a node, its drop file and the report ------------------------------------------

using Node = DropDirectory;

// Bytes that a terminal program would take for flow control or telnet's IAC,
// and code page 437 graphics: on the wire they stay bytes.
const std::string kUserName = "J\x11\x13\xFF\xB0 SMITH";

std::string DropFile(const std::string& minutesLeft) {
  const std::vector<std::string> lines = {"17",        kUserName, "JOHN",  "SMITH", "38400", "1",
                                          minutesLeft, "14:24",   "FALSE", "TRUE",  "50"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A node ready for a run: the drop file and a LOOP that does nothing.
void PrepareNode(const Node& node, const std::string& minutesLeft) {
  node.Write("SFDOORS.DAT", DropFile(minutesLeft));
  node.Write("LOOP", "#!/bin/sh\nexit 0\n", true);
}

// 1 start, 8 data and 1 stop bit.
double ByteTimeSeconds(uint32_t baud) { return 10.0 / baud; }

// ---- ttys ---------------------------------------------------------------------------------

termios2 TtySettings(int fd) {
  termios2 t{};
  EXPECT_EQ(::ioctl(fd, TCGETS2, &t), 0);
  return t;
}

// Speed and framing, as a BBS leaves its line.
void SetTty(int fd, uint32_t baud, tcflag_t framing) {
  termios2 t = TtySettings(fd);
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= BOTHER | framing;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  ASSERT_EQ(::ioctl(fd, TCSETS2, &t), 0);
}

// A pty whose master the test holds; the gate opens the slave by its name.
// Termios calls on the master reach the slave's settings.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slavePath = ::ptsname(master);
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  int master = -1;
  std::string slavePath;
};

// ---- running the built gate -----------------------------------------------------------------

fs::path GateBinary() { return fs::read_symlink("/proc/self/exe").parent_path() / "gate"; }

struct Launch {
  std::map<std::string, std::string> environment;
  int standardInput = -1;                      // -1: /dev/null
  int standardOutput = -1;                     // -1: screen.txt in the node
  std::vector<std::pair<int, int>> inherited;  // the test's descriptor, its number in the gate
  int controllingTerminal = -1;                // a pty slave to become the gate's terminal
};

// Starts the gate in `node` in a session of its own (so no terminal of the
// test's reaches it), standard error into stderr.txt.
pid_t StartGate(const Node& node, const Launch& launch) {
  const std::string gate = GateBinary().string();
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : launch.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string directory = node.path().string();
  const std::string errors = (node.path() / "stderr.txt").string();
  const std::string screen = (node.path() / "screen.txt").string();

  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setsid();
  if (launch.controllingTerminal >= 0) ::ioctl(launch.controllingTerminal, TIOCSCTTY, 0);
  const int in = launch.standardInput >= 0 ? launch.standardInput : ::open("/dev/null", O_RDONLY);
  const int out = launch.standardOutput >= 0 ? launch.standardOutput
                                             : ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Through numbers above every target first, so that no target is overwritten early.
  std::vector<std::pair<int, int>> moves = {{in, 0}, {out, 1}, {err, 2}};
  moves.insert(moves.end(), launch.inherited.begin(), launch.inherited.end());
  int highest = 2;
  for (auto& move : moves) highest = std::max(highest, move.second);
  for (auto& move : moves) move.first = ::fcntl(move.first, F_DUPFD, highest + 1);
  for (const auto& move : moves) ::dup2(move.first, move.second);
  ::close_range(static_cast<unsigned>(highest + 1), ~0u, 0);
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  char* const argv[] = {const_cast<char*>(gate.c_str()), nullptr};
  ::execve(gate.c_str(), argv, envp.data());
  ::_exit(127);
}

// Ended, whether or not it has been waited for yet.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid == pid;
}

// The gate's exit status, or -1 if it had to be killed at the deadline.
int WaitGate(pid_t pid, SteadyClock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (SteadyClock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

struct Received {
  std::string bytes;
  double firstToLastSeconds = 0;
};

// What the caller's side reads until the line closes, the gate has ended and
// the line is quiet, `stopAfter` bytes, or the deadline.
Received ReadCaller(int fd, pid_t gate, SteadyClock::time_point deadline,
                    size_t stopAfter = std::string::npos) {
  Received received;
  SteadyClock::time_point first;
  SteadyClock::time_point last;
  char buffer[4096];
  while (received.bytes.size() < stopAfter && SteadyClock::now() < deadline) {
    const bool ended = HasEnded(gate);
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, ended ? 200 : 50);
    if (ready == 0) {
      if (ended) break;
      continue;
    }
    const size_t want = std::min(sizeof buffer, stopAfter - received.bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    // A pty master reads EIO while no slave is open: before the gate has
    // opened it, or once it has ended.
    if (got < 0 && errno == EIO && !ended) {
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    if (got <= 0) break;  // EOF, or EIO from a pty whose slave has closed
    last = SteadyClock::now();
    if (received.bytes.empty()) first = last;
    received.bytes.append(buffer, static_cast<size_t>(got));
  }
  if (!received.bytes.empty())
    received.firstToLastSeconds = std::chrono::duration<double>(last - first).count();
  return received;
}

// A port number on loopback where nobody listens.
int ClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// ---- the peers ---------------------------------------------------------------------------------

// One way of carrying the caller: the setting it needs, what the gate
// inherits, and the caller's end once the gate runs.
class Peer {
 public:
  virtual ~Peer() = default;
  // Before the gate starts; the line at `baud`.
  virtual void Prepare(Launch& launch, uint32_t baud) = 0;
  // After the gate has started: the descriptor the caller reads.
  virtual int CallerEnd(SteadyClock::time_point deadline) = 0;
  // The caller hangs up.
  virtual void HangUp() = 0;
};

class PtyPeer : public Peer {
 public:
  void Prepare(Launch& launch, uint32_t baud) override {
    SetTty(pty_.master, baud, CS8);
    launch.environment["GATE_COM1"] = pty_.slavePath;
  }
  int CallerEnd(SteadyClock::time_point) override { return pty_.master; }
  void HangUp() override { pty_.Close(); }

 private:
  Pty pty_;
};

// Two ptys joined by socat, raw and without echo: the gate opens one link,
// the caller reads the other.
class SocatPeer : public Peer {
 public:
  explicit SocatPeer(const fs::path& directory) : gateSide_(directory / "A"), callerSide_(directory / "B") {}
  ~SocatPeer() override {
    for (int fd : {gateSideFd_, callerFd_})
      if (fd >= 0) ::close(fd);
    if (socat_ > 0) {
      ::kill(socat_, SIGTERM);
      ::waitpid(socat_, nullptr, 0);
    }
  }
  void Prepare(Launch& launch, uint32_t baud) override {
    const std::string a = "pty,raw,echo=0,link=" + gateSide_.string();
    const std::string b = "pty,raw,echo=0,link=" + callerSide_.string();
    socat_ = ::fork();
    if (socat_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 2);
      ::execlp("socat", "socat", "-d", "-d", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    while (!(fs::exists(gateSide_) && fs::exists(callerSide_)) && SteadyClock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(fs::exists(gateSide_) && fs::exists(callerSide_)) << "socat made no ptys";
    callerFd_ = ::open(callerSide_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(callerFd_, 0);
    // Held open by the test too, so that the link outlives the gate's run
    // and the test can look at its settings.
    gateSideFd_ = ::open(gateSide_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(gateSideFd_, 0);
    // Left at 8N2 before the door: the gate's ComSetLine makes it 8N1.
    SetTty(gateSideFd_, baud, CS8 | CSTOPB);
    launch.environment["GATE_COM1"] = gateSide_.string();
  }
  int CallerEnd(SteadyClock::time_point) override { return callerFd_; }
  void HangUp() override {}
  int gateSideFd() const { return gateSideFd_; }

 private:
  fs::path gateSide_;
  fs::path callerSide_;
  pid_t socat_ = -1;
  int gateSideFd_ = -1;
  int callerFd_ = -1;
};

class TcpPeer : public Peer {
 public:
  TcpPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TcpPeer() override {
    HangUp();
    ::close(listener_);
  }
  void Prepare(Launch& launch, uint32_t baud) override {
    launch.environment["GATE_COM1"] = "tcp:127.0.0.1:" + std::to_string(port_);
    launch.environment["GATE_COM1_BAUD"] = std::to_string(baud);
  }
  int CallerEnd(SteadyClock::time_point deadline) override {
    pollfd wait{listener_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    if (::poll(&wait, 1, static_cast<int>(std::max<int64_t>(left, 0))) == 1)
      connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_;
  }
  void HangUp() override {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  int connection_ = -1;
};

// The caller on the gate's standard streams: a pipe in, which the caller
// keeps open and never writes, and a pipe out.
class StdioPeer : public Peer {
 public:
  ~StdioPeer() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
  }
  void Prepare(Launch& launch, uint32_t baud) override {
    ASSERT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    launch.standardInput = in_[0];
    launch.standardOutput = out_[1];
    launch.environment["GATE_COM1"] = "stdio";
    launch.environment["GATE_COM1_BAUD"] = std::to_string(baud);
  }
  int CallerEnd(SteadyClock::time_point) override {
    // The gate's ends are its own now.
    ::close(in_[0]);
    ::close(out_[1]);
    in_[0] = out_[1] = -1;
    return out_[0];
  }
  void HangUp() override {
    ::close(out_[0]);
    out_[0] = -1;
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

// A telnet BBS's way: the connected socket handed over as descriptor 3.
class InheritedSocketPeer : public Peer {
 public:
  ~InheritedSocketPeer() override {
    for (int fd : pair_)
      if (fd >= 0) ::close(fd);
  }
  void Prepare(Launch& launch, uint32_t baud) override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    launch.inherited.emplace_back(pair_[1], 3);
    launch.environment["GATE_COM1"] = "fd:3";
    launch.environment["GATE_COM1_BAUD"] = std::to_string(baud);
  }
  int CallerEnd(SteadyClock::time_point) override {
    ::close(pair_[1]);
    pair_[1] = -1;
    return pair_[0];
  }
  void HangUp() override {
    ::close(pair_[0]);
    pair_[0] = -1;
  }

 private:
  int pair_[2] = {-1, -1};
};

enum class PeerKind { kPty, kSocat, kTcp, kStdio, kInheritedSocket };

std::unique_ptr<Peer> MakePeer(PeerKind kind, const Node& node) {
  switch (kind) {
    case PeerKind::kPty:
      return std::make_unique<PtyPeer>();
    case PeerKind::kSocat:
      return std::make_unique<SocatPeer>(node.path());
    case PeerKind::kTcp:
      return std::make_unique<TcpPeer>();
    case PeerKind::kStdio:
      return std::make_unique<StdioPeer>();
    case PeerKind::kInheritedSocket:
      return std::make_unique<InheritedSocketPeer>();
  }
  return nullptr;
}

const char* NameOf(PeerKind kind) {
  switch (kind) {
    case PeerKind::kPty:
      return "Pty";
    case PeerKind::kSocat:
      return "SocatPtyPair";
    case PeerKind::kTcp:
      return "TcpListener";
    case PeerKind::kStdio:
      return "StdioPipes";
    case PeerKind::kInheritedSocket:
      return "InheritedSocket";
  }
  return "Unknown";
}

std::string PeerName(const testing::TestParamInfo<PeerKind>& info) { return NameOf(info.param); }
void PrintTo(PeerKind kind, std::ostream* out) { *out << NameOf(kind); }

struct LiveRun {
  int status = -1;
  Received received;
  double seconds = 0;  // from start to exit
  std::string standardError;
};

// One live run of the gate with `peer` carrying the caller at `baud`; the
// caller hangs up after `hangUpAfter` bytes when that is given.
LiveRun RunLive(const Node& node, Peer& peer, uint32_t baud, size_t hangUpAfter = std::string::npos) {
  Launch launch;
  peer.Prepare(launch, baud);
  LiveRun run;
  if (testing::Test::HasFatalFailure()) return run;
  const auto start = SteadyClock::now();
  const auto deadline = start + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  const int caller = peer.CallerEnd(deadline);
  if (caller >= 0) run.received = ReadCaller(caller, gate, deadline, hangUpAfter);
  if (hangUpAfter != std::string::npos) peer.HangUp();
  run.status = WaitGate(gate, deadline);
  run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  run.standardError = node.Read("stderr.txt");
  return run;
}

// ---- the report through each peer --------------------------------------------------------

class LinuxLivePeer : public testing::TestWithParam<PeerKind> {};

TEST_P(LinuxLivePeer, TheCallerGetsExactlyTheReportAtTheLineSpeed) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 9600;
  const struct {
    const char* minutes;
    bool admitted;
  } cases[] = {{"45", true}, {"4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    Node node;
    PrepareNode(node, c.minutes);
    const std::unique_ptr<Peer> peer = MakePeer(GetParam(), node);
    const LiveRun run = RunLive(node, *peer, kBaud);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, "");
    const std::string expected = ExpectedWireReport(kUserName, c.minutes, c.admitted);
    EXPECT_EQ(run.received.bytes, expected);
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
}

INSTANTIATE_TEST_SUITE_P(Peers, LinuxLivePeer,
                         testing::Values(PeerKind::kPty, PeerKind::kSocat, PeerKind::kTcp, PeerKind::kStdio,
                                         PeerKind::kInheritedSocket),
                         PeerName);

// ---- hanging up --------------------------------------------------------------------------------

class LinuxLiveHangup : public testing::TestWithParam<PeerKind> {};

TEST_P(LinuxLiveHangup, ACallerWhoHangsUpHalfwayLetsTheGateEndWithinItsPause) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 2400;
  Node node;
  PrepareNode(node, "45");
  const std::unique_ptr<Peer> peer = MakePeer(GetParam(), node);
  const std::string report = ExpectedWireReport(kUserName, "45", true);
  const LiveRun run = RunLive(node, *peer, kBaud, 100);

  EXPECT_EQ(run.status, 0);  // no SIGPIPE, no run-time error
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.received.bytes, report.substr(0, 100));
  // The run takes what it takes with a caller: the line time of the report
  // that is still queued, then the 1 s pause; never a hang.
  const double usual = static_cast<double>(report.size()) * ByteTimeSeconds(kBaud) + 1.0;
  EXPECT_LT(run.seconds, usual + 2.0);
}

INSTANTIATE_TEST_SUITE_P(Peers, LinuxLiveHangup,
                         testing::Values(PeerKind::kPty, PeerKind::kTcp, PeerKind::kStdio,
                                         PeerKind::kInheritedSocket),
                         PeerName);

// ---- a tty follows the chip ---------------------------------------------------------------------

class LinuxLiveTty : public PcTest {
 protected:
  std::vector<linux_gate::WiredPort> Wire(const std::string& setting) {
    environment_ = {{"GATE_COM1", setting}};
    return linux_gate::WireComPorts(
        machine,
        [this](const char* name) -> const char* {
          const auto found = environment_.find(name);
          return found == environment_.end() ? nullptr : found->second.c_str();
        },
        errors);
  }
  // The driver's way of setting the divisor: DLAB on, both latch bytes, DLAB off.
  void SetDivisorAndLineControl(uint16_t divisor, uint8_t lcr) {
    machine.Out(uart::At(kBase, uart::Reg::kLcr), uart::kLcrDlab);
    machine.OutWord(uart::At(kBase, uart::Reg::kDll), divisor);
    machine.Out(uart::At(kBase, uart::Reg::kLcr), lcr);
  }

  static constexpr uint16_t kBase = 0x3F8;
  std::ostringstream errors;
  std::map<std::string, std::string> environment_;
};

// ---- a tty in the UART's terms, both ways ----------------------------------------------------

TEST(LinuxLiveTtySettings, ATtysSpeedAndFramingAreADivisorAndALineControlByte) {
  const struct {
    tcflag_t cflag;
    uint32_t speed;
    uint16_t divisor;
    uint8_t lcr;
  } cases[] = {
      {CS8, 38400, 3, 0x03},
      {CS7 | PARENB, 4800, 24, 0x1A},
      {CS7 | PARENB | PARODD | CSTOPB, 300, 384, 0x0E},
      {CS8 | PARENB | PARODD | CMSPAR, 115200, 1, 0x2B},  // mark
      {CS8 | PARENB | CMSPAR, 9600, 12, 0x3B},            // space
      {CS5 | CSTOPB, 50, 2304, 0x04},
      {CS8, 23040, 5, 0x03},
      {CS8, 230400, 1, 0x03},                   // faster than the chip: its fastest
      {CS8 | CMSPAR | PARODD, 2400, 48, 0x03},  // stick and odd mean nothing without parity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    linux_gate::UartLineSettings settings;
    ASSERT_TRUE(linux_gate::UartSettingsOf(c.cflag | CREAD | CLOCAL, c.speed, settings));
    EXPECT_EQ(settings.divisor, c.divisor);
    EXPECT_EQ(settings.lcr, c.lcr);
  }
  linux_gate::UartLineSettings unchanged{7, 0x55};
  EXPECT_FALSE(linux_gate::UartSettingsOf(CS8, 0, unchanged));  // B0 asks for a hangup, not a speed
}

TEST(LinuxLiveTtySettings, TheChipsDivisorAndLineControlBecomeTheTtysSpeedAndFraming) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t speed;
    tcflag_t baudCode;  // BOTHER for a speed without a name
    tcflag_t framing;
  } cases[] = {
      {12, 0x03, 9600, B9600, CS8},
      {5, 0x1A, 23040, BOTHER, CS7 | PARENB},
      {384, 0x0E, 300, B300, CS7 | CSTOPB | PARENB | PARODD},
      {1, 0x2B, 115200, B115200, CS8 | PARENB | PARODD | CMSPAR},  // mark
      {3, 0x3B, 38400, B38400, CS8 | PARENB | CMSPAR},             // space
      {1047, 0x00, 110, B110, CS5},                                // 110.03 bit/s counts as 110
      {857, 0x03, 134, B134, CS8},                                 // and 134.4 as 134.5
      {0, 0x03, 2, BOTHER, CS8},                                   // a latch of 0 counts 65,536
      {3, 0xC3, 38400, B38400, CS8},                               // break and DLAB are no framing
  };
  constexpr tcflag_t kKept = CREAD | CLOCAL | HUPCL;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    uint32_t speed = 0;
    const uint32_t cflag = linux_gate::CflagFor(B2400 | CS7 | PARENB | kKept, {c.divisor, c.lcr}, speed);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(cflag, c.baudCode | c.framing | kKept);
  }
}

TEST_F(LinuxLiveTty, ThePortStartsAtTheTtysSpeedAndFraming) {
  Pty pty;
  SetTty(pty.master, 4800, CS8 | CSTOPB);  // 8N2
  const auto ports = Wire(pty.slavePath);
  ASSERT_EQ(errors.str(), "");
  const host::Uart8250* chip = machine.UartAt(kBase);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->divisor(), 24);
  EXPECT_EQ(chip->lcr(), 0x07);
  // A pty has no modem lines: DTR and RTS as if up, carrier while the master is open.
  EXPECT_EQ(chip->mcr() & (uart::kMcrDtr | uart::kMcrRts), uart::kMcrDtr | uart::kMcrRts);
  EXPECT_NE(chip->msr() & uart::kMsrDcd, 0);
}

// A pty keeps 8 data bits and no parity whatever it is asked (the kernel's
// pty driver); its speed and stop bits show what the chip was given.
TEST_F(LinuxLiveTty, TheTtyTakesTheDivisorAndLineControlThatTheProgramWrites) {
  Pty pty;
  SetTty(pty.master, 2400, CS8);
  const auto ports = Wire(pty.slavePath);
  ASSERT_NE(machine.UartAt(kBase), nullptr);
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t speed;
    tcflag_t baudCode;
    bool twoStopBits;
  } cases[] = {
      {12, 0x03, 9600, B9600, false},    {5, 0x07, 23040, BOTHER, true}, {384, 0x0E, 300, B300, true},
      {1, 0x2B, 115200, B115200, false}, {1047, 0x04, 110, B110, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    SetDivisorAndLineControl(c.divisor, c.lcr);
    const termios2 t = TtySettings(pty.master);
    EXPECT_EQ(t.c_ospeed, c.speed);
    EXPECT_EQ(t.c_cflag & CBAUD, c.baudCode);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  }
  // While DLAB is set the latch may be half written: the tty keeps its
  // speed until DLAB is cleared.
  machine.Out(uart::At(kBase, uart::Reg::kLcr), uart::kLcrDlab | 0x03);
  machine.Out(uart::At(kBase, uart::Reg::kDll), 0x30);
  machine.Out(uart::At(kBase, uart::Reg::kDlm), 0x00);
  EXPECT_EQ(TtySettings(pty.master).c_ospeed, 110u);
  machine.Out(uart::At(kBase, uart::Reg::kLcr), 0x03);
  EXPECT_EQ(TtySettings(pty.master).c_ospeed, 2400u);
}

TEST_F(LinuxLiveTty, RawWhileWiredAndTheLineDisciplineAsFoundAfterwards) {
  Pty pty;
  const termios2 before = TtySettings(pty.master);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    auto ports = Wire(pty.slavePath);
    const termios2 during = TtySettings(pty.master);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
    SetDivisorAndLineControl(12, 0x07);  // 9600 8N2
    linux_gate::FinishLines(ports);
  }
  const termios2 after = TtySettings(pty.master);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // Speed and framing stay as the program left the UART.
  EXPECT_EQ(after.c_ospeed, 9600u);
  EXPECT_NE(after.c_cflag & CSTOPB, 0u);
}

// ---- carrier and received bytes, in real time --------------------------------------------------

TEST_F(LinuxLiveTty, CarrierDropsWhenTheCallerHangsUpAndLaterBytesGoNowhere) {
  Pty pty;
  SetTty(pty.master, 38400, CS8);
  const auto ports = Wire(pty.slavePath);
  host::Uart8250* chip = machine.UartAt(kBase);
  ASSERT_NE(chip, nullptr);
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  ASSERT_NE(chip->msr() & uart::kMsrDcd, 0);
  pty.Close();
  const bool dropped =
      machine.IdleUntil([chip] { return (chip->msr() & uart::kMsrDcd) == 0; }, 2 * host::kNsPerSecond);
  EXPECT_TRUE(dropped);
  EXPECT_NE(chip->msr() & uart::kMsrDdcd, 0);  // the change is there for the program to see
  // The transmitter goes on at its speed; the bytes have nowhere to go.
  machine.Out(uart::At(kBase, uart::Reg::kThr), 'A');
  machine.IdleFor(5'000'000);
  EXPECT_EQ(chip->SentText(), "A");
}

TEST_F(LinuxLiveTty, BytesFromTheCallerReachTheReceiverAtTheLineSpeedWithOverrun) {
  Pty pty;
  SetTty(pty.master, 9600, CS8);
  const auto ports = Wire(pty.slavePath);
  host::Uart8250* chip = machine.UartAt(kBase);
  ASSERT_NE(chip, nullptr);
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  ASSERT_EQ(::write(pty.master, "XYZ", 3), 3);
  // Nobody reads RBR: each byte overwrites the one before, as on the chip.
  const bool all = machine.IdleUntil([chip] { return (chip->lsr() & uart::kLsrDr) && chip->rbr() == 'Z'; },
                                     2 * host::kNsPerSecond);
  ASSERT_TRUE(all);
  EXPECT_NE(chip->lsr() & uart::kLsrOe, 0);
  EXPECT_EQ(chip->PendingArrivals(), 0u);
}

// ---- settings that cannot be used ------------------------------------------------------------

TEST_F(LinuxLiveTty, AnUnusableSettingIsAMissingUartWithOneLineNamingItAndWhy) {
  int readOnly[2];
  ASSERT_EQ(::pipe2(readOnly, O_CLOEXEC), 0);
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(ClosedPort());
  const struct {
    std::string setting;
    const char* reason;
  } cases[] = {
      {refused, "Connection refused"},
      {"tcp:127.0.0.1", "not tcp:HOST:PORT"},
      {"tcp:127.0.0.1:99999", "not tcp:HOST:PORT"},
      {"tcp::23", "not tcp:HOST:PORT"},
      {"fd:x", "not fd:N"},
      {"fd:", "not fd:N"},
      {"fd:987", "descriptor 987 is not open"},
      {"fd:" + std::to_string(readOnly[0]), "is not open for writing"},
      {"/dev/no-such-tty", "no such device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    errors.str("");
    const auto ports = Wire(c.setting);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(machine.UartAt(kBase), nullptr);
    const std::string text = errors.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find("gate: GATE_COM1=" + c.setting + ": "), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("COM1 has no UART"), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists("/dev/no-such-tty"));
  ::close(readOnly[0]);
  ::close(readOnly[1]);
}

TEST_F(LinuxLiveTty, Com3AndCom4HaveTheirUartsWhenWired) {
  Node node;
  environment_ = {{"GATE_COM3", (node.path() / "com3").string()},
                  {"GATE_COM4", (node.path() / "com4").string()}};
  const auto ports = linux_gate::WireComPorts(
      machine,
      [this](const char* name) -> const char* {
        const auto found = environment_.find(name);
        return found == environment_.end() ? nullptr : found->second.c_str();
      },
      errors);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(ports.size(), 2u);
  EXPECT_NE(machine.UartAt(0x3E8), nullptr);
  EXPECT_NE(machine.UartAt(0x2E8), nullptr);
  EXPECT_EQ(machine.UartAt(0x3F8), nullptr);
  EXPECT_EQ(machine.UartAt(0x2F8), nullptr);
}

// ---- the built program -------------------------------------------------------------------------------

TEST(LinuxLiveProgram, ABadSettingLeavesTheReportOnTheScreenOnlyWithOneLineOnStandardError) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  Node node;
  PrepareNode(node, "45");
  Launch launch;
  const std::string setting = "tcp:127.0.0.1:" + std::to_string(ClosedPort());
  launch.environment["GATE_COM1"] = setting;
  const pid_t gate = StartGate(node, launch);
  EXPECT_EQ(WaitGate(gate, SteadyClock::now() + std::chrono::seconds(20)), 0);
  const std::string errors = node.Read("stderr.txt");
  EXPECT_EQ(errors,
            "gate: GATE_COM1=" + setting + ": cannot connect: Connection refused; COM1 has no UART\n");
  const std::string screen = node.Read("screen.txt");
  EXPECT_NE(screen.find("Checking Door Availability And Time Constraints."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Enjoy This Online Door."), std::string::npos) << screen;
}

// A door started on the caller's stdio by a BBS that runs on the sysop's
// terminal: the report goes to standard output, the screen to the terminal.
TEST(LinuxLiveProgram, WithTheCallerOnStdioTheScreenGoesToTheControllingTerminal) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  Node node;
  PrepareNode(node, "45");
  Pty terminal;
  const int slave = ::open(terminal.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  StdioPeer caller;
  Launch launch;
  caller.Prepare(launch, 38400);
  launch.controllingTerminal = slave;
  launch.inherited.emplace_back(slave, 3);  // kept open across exec until the gate opens /dev/tty
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  ::close(slave);
  // The terminal is read all along, so that drawing never waits for room.
  Received shown;
  std::thread sysop([&] { shown = ReadCaller(terminal.master, gate, deadline); });
  const Received received = ReadCaller(caller.CallerEnd(deadline), gate, deadline);
  EXPECT_EQ(WaitGate(gate, deadline), 0);
  sysop.join();
  EXPECT_EQ(received.bytes, ExpectedWireReport(kUserName, "45", true));
  EXPECT_NE(shown.bytes.find("Has 45 Minutes Left On Vardell BBS!"), std::string::npos) << shown.bytes;
  EXPECT_NE(shown.bytes.find("═══"), std::string::npos);
  EXPECT_EQ(node.Read("stderr.txt"), "");
}

}  // namespace
