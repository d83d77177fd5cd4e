// The Linux gate wired to real peers on this machine, in real time: a pty
// (one of our own, a pair made by socat, and the caller's own pty as the
// gate's terminal), a TCP listener, pipes or a socket on standard input and
// output, and an inherited socket. Each caller must get exactly the DOS
// program's report at the line's speed, a tty must end up at the speed and
// framing that the UART was given, a caller may hang up or half-close at any
// time, a stop signal must leave the tty and the terminal as found and end
// the gate by that signal, and a setting that cannot be used is a missing
// UART. Every wait is bounded; nothing leaves the loopback interface.
//
// termios2 from the kernel's own header, to see any speed a divisor gives;
// <termios.h> cannot be in the same file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/tty_line_settings.h"
#include "linux/wiring.h"
#include "platform/host/machine.h"
#include "platform/pc/uart.h"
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

// A node ready for a run: the drop file and a LOOP that leaves a mark.
void PrepareNode(const Node& node, const std::string& minutesLeft) {
  node.Write("SFDOORS.DAT", DropFile(minutesLeft));
  node.Write("LOOP", "#!/bin/sh\necho ran >loop-ran.txt\n", true);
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
  // A gate ended by SIGQUIT leaves no core behind.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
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
  bool endOfFile = false;  // the line was closed (a socket or pipe read 0)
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
    if (got == 0) received.endOfFile = true;
    if (got <= 0) break;  // EOF, or EIO from a pty whose slave has closed
    last = SteadyClock::now();
    if (received.bytes.empty()) first = last;
    received.bytes.append(buffer, static_cast<size_t>(got));
  }
  if (!received.bytes.empty())
    received.firstToLastSeconds = std::chrono::duration<double>(last - first).count();
  return received;
}

// Whether `done` came true before the deadline, looked at every 10 ms.
bool WaitUntil(const std::function<bool()>& done, SteadyClock::time_point deadline) {
  while (!done()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// Reads a terminal's master side in the background, so that drawing never
// waits for room, until Stop() and the terminal has been quiet for a while.
class TerminalReader {
 public:
  explicit TerminalReader(int master) : thread_([this, master] { Run(master); }) {}
  ~TerminalReader() { Stop(); }
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;
  // What the terminal was sent.
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  void Run(int master) {
    constexpr auto kQuiet = milliseconds(200);
    auto lastActivity = SteadyClock::now();
    char buffer[4096];
    while (!(stop_ && SteadyClock::now() - lastActivity > kQuiet)) {
      pollfd wait{master, POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) continue;
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        bytes_.append(buffer, static_cast<size_t>(got));
        lastActivity = SteadyClock::now();
      } else {
        // EIO while no slave is open (before the gate opens it, after it ends).
        std::this_thread::sleep_for(milliseconds(10));
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::string bytes_;
  std::thread thread_;
};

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
  // The caller shuts down its sending side and goes on reading (a socket's peer).
  virtual void ShutDownSending() {}
};

class PtyPeer : public Peer {
 public:
  void Prepare(Launch& launch, uint32_t baud) override {
    SetTty(pty_.master, baud, CS8);
    launch.environment["GATE_COM1"] = pty_.slavePath;
  }
  int CallerEnd(SteadyClock::time_point) override { return pty_.master; }
  void HangUp() override { pty_.Close(); }
  int master() const { return pty_.master; }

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

// A door on the caller's own pty, as many Linux BBSes run one: the pty's
// slave is the gate's standard input and output and its controlling
// terminal (setsid and TIOCSCTTY); the caller is on the master.
class OwnPtyPeer : public Peer {
 public:
  ~OwnPtyPeer() override {
    if (slave_ >= 0) ::close(slave_);
  }
  void Prepare(Launch& launch, uint32_t baud) override {
    SetTty(pty_.master, baud, CS8);
    slave_ = ::open(pty_.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    launch.standardInput = slave_;
    launch.standardOutput = slave_;
    launch.controllingTerminal = slave_;
    launch.environment["GATE_COM1"] = "stdio";
  }
  int CallerEnd(SteadyClock::time_point) override {
    ::close(slave_);  // the gate's now
    slave_ = -1;
    return pty_.master;
  }
  void HangUp() override { pty_.Close(); }
  int master() const { return pty_.master; }

 private:
  Pty pty_;
  int slave_ = -1;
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
  void ShutDownSending() override { ::shutdown(connection_, SHUT_WR); }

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
  void ShutDownSending() override { ::shutdown(pair_[0], SHUT_WR); }

 private:
  int pair_[2] = {-1, -1};
};

// inetd's way: one connected socket as standard input and output.
class StdioSocketPeer : public Peer {
 public:
  ~StdioSocketPeer() override {
    for (int fd : pair_)
      if (fd >= 0) ::close(fd);
  }
  void Prepare(Launch& launch, uint32_t baud) override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    launch.standardInput = pair_[1];
    launch.standardOutput = pair_[1];
    launch.environment["GATE_COM1"] = "stdio";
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
  void ShutDownSending() override { ::shutdown(pair_[0], SHUT_WR); }

 private:
  int pair_[2] = {-1, -1};
};

enum class PeerKind { kPty, kSocat, kOwnPty, kTcp, kStdio, kStdioSocket, kInheritedSocket };

std::unique_ptr<Peer> MakePeer(PeerKind kind, const Node& node) {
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
      return std::make_unique<StdioSocketPeer>();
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

struct LiveOptions {
  size_t hangUpAfter = std::string::npos;          // the caller hangs up after that many bytes
  bool halfClose = false;                          // the caller shuts down its sending side at once
  std::map<std::string, std::string> environment;  // settings beside the peer's own
};

// One live run of the gate with `peer` carrying the caller at `baud`.
LiveRun RunLive(const Node& node, Peer& peer, uint32_t baud, const LiveOptions& options = {}) {
  Launch launch;
  peer.Prepare(launch, baud);
  for (const auto& [name, value] : options.environment) launch.environment[name] = value;
  LiveRun run;
  if (testing::Test::HasFatalFailure()) return run;
  const auto start = SteadyClock::now();
  const auto deadline = start + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  const int caller = peer.CallerEnd(deadline);
  if (caller >= 0 && options.halfClose) peer.ShutDownSending();
  if (caller >= 0) run.received = ReadCaller(caller, gate, deadline, options.hangUpAfter);
  if (options.hangUpAfter != std::string::npos) peer.HangUp();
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
                         testing::Values(PeerKind::kPty, PeerKind::kSocat, PeerKind::kOwnPty, PeerKind::kTcp,
                                         PeerKind::kStdio, PeerKind::kStdioSocket,
                                         PeerKind::kInheritedSocket),
                         PeerName);

// ---- hanging up --------------------------------------------------------------------------------

class LinuxLiveHangup : public testing::TestWithParam<PeerKind> {};

// As on a PC whose modem has lost carrier: the rest of the report leaves
// the UART into nothing, the pause is kept, and a refused caller's LOOP runs.
// On the caller's own pty the kernel's SIGHUP is that hang-up too.
TEST_P(LinuxLiveHangup, ACallerWhoHangsUpHalfwayLetsTheGateFinishItsRunAsUsual) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 2400;
  const struct {
    const char* minutes;
    bool admitted;
    double pauseSeconds;
  } cases[] = {{"45", true, 1.0}, {"4", false, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    Node node;
    PrepareNode(node, c.minutes);
    const std::unique_ptr<Peer> peer = MakePeer(GetParam(), node);
    const std::string report = ExpectedWireReport(kUserName, c.minutes, c.admitted);
    LiveOptions hangUp;
    hangUp.hangUpAfter = 100;
    const LiveRun run = RunLive(node, *peer, kBaud, hangUp);

    EXPECT_EQ(run.status, 0);  // no SIGPIPE, no SIGHUP, no run-time error
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.received.bytes, report.substr(0, 100));
    EXPECT_EQ(fs::exists(node.path() / "loop-ran.txt"), !c.admitted);
    // The run takes what it takes with a caller: the line time of the report
    // that is still queued, then the pause; never a hang.
    const double usual = static_cast<double>(report.size()) * ByteTimeSeconds(kBaud) + c.pauseSeconds;
    EXPECT_GT(run.seconds, c.pauseSeconds);
    EXPECT_LT(run.seconds, usual + 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, LinuxLiveHangup,
                         testing::Values(PeerKind::kPty, PeerKind::kOwnPty, PeerKind::kTcp, PeerKind::kStdio,
                                         PeerKind::kStdioSocket, PeerKind::kInheritedSocket),
                         PeerName);

// ---- a caller who half-closes ------------------------------------------------------------------

// End of file from a socket's peer only means that it sends no more: it
// still reads the whole report. When it then closes fully, that is a
// hang-up, and the run ends in its usual time.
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
    Node node;
    PrepareNode(node, "45");
    const std::unique_ptr<Peer> peer = MakePeer(GetParam(), node);
    const std::string report = ExpectedWireReport(kUserName, "45", true);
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
                         PeerName);

// ---- stop signals ----------------------------------------------------------------------------

// A tty's line discipline, as the gate must leave it.
struct LineDiscipline {
  tcflag_t iflag = 0;
  tcflag_t oflag = 0;
  tcflag_t lflag = 0;
  bool local = false;
  bool operator==(const LineDiscipline&) const = default;
};
LineDiscipline DisciplineOf(int fd) {
  const termios2 t = TtySettings(fd);
  return {t.c_iflag, t.c_oflag, t.c_lflag, (t.c_cflag & CLOCAL) != 0};
}
void PrintTo(const LineDiscipline& d, std::ostream* out) {
  *out << std::hex << "iflag " << d.iflag << " oflag " << d.oflag << " lflag " << d.lflag << " clocal "
       << d.local;
}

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

using StopCase = std::tuple<StopWiring, StopPoint>;
std::string StopCaseName(const testing::TestParamInfo<StopCase>& stopCase) {
  return std::string(NameOf(std::get<0>(stopCase.param))) + "_" + NameOf(std::get<1>(stopCase.param));
}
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
  const std::string report = ExpectedWireReport(kUserName, minutes, !refused);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(signal));
    Node node;
    node.Write("SFDOORS.DAT", DropFile(minutes));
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
    Launch launch;
    peer->Prepare(launch, kBaud);
    Pty terminal;
    int terminalSlave = -1;
    if (wiring == StopWiring::kTerminalScreen) {
      terminalSlave = ::open(terminal.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(node.path() / "loop-started.txt"); }, deadline));
        break;
    }
    const auto signalled = SteadyClock::now();
    ::kill(gate, signal);
    const Received rest = ReadCaller(caller, gate, deadline);
    received.bytes += rest.bytes;
    const int status = WaitGate(gate, deadline);
    const double secondsToEnd = std::chrono::duration<double>(SteadyClock::now() - signalled).count();
    const std::string shown = sysop ? sysop->Stop() : "";

    EXPECT_EQ(status, 1000 + signal);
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
                         StopCaseName);

// The kernel's SIGHUP for a controlling terminal that is not the caller's
// (the sysop's terminal has gone) is a stop like any other.
TEST(LinuxLiveStopByTerminal, TheSysopsTerminalHangingUpEndsTheGateBySighupWithTheCallersTtyAsFound) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  Node node;
  PrepareNode(node, "45");
  PtyPeer caller;
  Launch launch;
  caller.Prepare(launch, 4800);
  Pty terminal;
  const int slave = ::open(terminal.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
  EXPECT_EQ(WaitGate(gate, deadline), 1000 + SIGHUP);
  const std::string report = ExpectedWireReport(kUserName, "45", true);
  EXPECT_LT(received.size(), report.size());
  EXPECT_EQ(report.substr(0, received.size()), received);
  EXPECT_EQ(DisciplineOf(caller.master()), before);
}

// A BBS that gives up on a gate still connecting (the listener's queue is
// full, so the connection waits for its time-out) ends it at once.
TEST(LinuxLiveStopByTerminal, AGateStillConnectingEndsAtOnceByTheSignal) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  Node node;
  PrepareNode(node, "45");
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // One connection waits in the queue, never accepted; the next one waits for room.
  const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Launch launch;
  launch.environment["GATE_COM1"] = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  std::this_thread::sleep_for(milliseconds(500));
  const auto signalled = SteadyClock::now();
  ::kill(gate, SIGTERM);
  EXPECT_EQ(WaitGate(gate, deadline), 1000 + SIGTERM);
  EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - signalled).count(), 5.0);
  ::close(first);
  ::close(listener);
}

// ---- a caller whose terminal takes UTF-8 -------------------------------------------------------

// The report as a UTF-8 terminal wants it: the frame bytes and the user
// name's graphics as their glyphs; CR LF and the other control codes as they are.
std::string AsUtf8ForTheCaller(const std::string& report) {
  const std::map<uint8_t, std::string> glyphs = {{0xCD, "═"}, {0xF0, "≡"}, {0xB0, "░"}, {0xFF, "\u00A0"}};
  std::string out;
  for (const char c : report) {
    const auto byte = static_cast<uint8_t>(c);
    const auto glyph = glyphs.find(byte);
    if (glyph != glyphs.end()) {
      out += glyph->second;
    } else {
      EXPECT_LT(byte, 0x80) << "no glyph given for " << int{byte};
      out += c;
    }
  }
  return out;
}

// Each byte that leaves the UART is written as its glyph's UTF-8 at once:
// the line still takes one byte time per byte of the report, not per byte
// of UTF-8 (753 bytes here for 407: 1.7 s of the line against 3.1 s).
TEST(LinuxLiveCharset, AUtf8CallerGetsTheGlyphsPacedByTheUartsBytes) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 2400;
  Node node;
  PrepareNode(node, "45");
  PtyPeer peer;
  LiveOptions options;
  options.environment["GATE_COM1_CHARSET"] = "utf-8";
  const LiveRun run = RunLive(node, peer, kBaud, options);
  const std::string report = ExpectedWireReport(kUserName, "45", true);
  const std::string expected = AsUtf8ForTheCaller(report);
  ASSERT_GT(expected.size(), report.size() + 300);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.received.bytes, expected);
  const double uartSeconds = static_cast<double>(report.size() - 1) * ByteTimeSeconds(kBaud);
  const double utf8Seconds = static_cast<double>(expected.size() - 1) * ByteTimeSeconds(kBaud);
  EXPECT_GT(run.received.firstToLastSeconds, 0.8 * uartSeconds);
  EXPECT_LT(run.received.firstToLastSeconds, std::min(uartSeconds + 1.5, utf8Seconds));
}

// ---- a tty follows the chip ---------------------------------------------------------------------

class LinuxLiveTty : public PcTest {
 protected:
  std::vector<linux_gate::WiredPort> Wire(const std::string& setting,
                                          const std::map<std::string, std::string>& more = {}) {
    environment_ = more;
    environment_["GATE_COM1"] = setting;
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

// Only what leaves the UART is turned into UTF-8; what the caller types
// reaches the receiver byte for byte.
TEST_F(LinuxLiveTty, AUtf8CallersLineCarriesGlyphsOutAndTheCallersOwnBytesInUnchanged) {
  Pty pty;
  SetTty(pty.master, 9600, CS8);
  const auto ports = Wire(pty.slavePath, {{"GATE_COM1_CHARSET", "utf-8"}});
  ASSERT_EQ(errors.str(), "");
  host::Uart8250* chip = machine.UartAt(kBase);
  ASSERT_NE(chip, nullptr);
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  for (const uint8_t byte : {uint8_t{0xCD}, uint8_t{'\r'}, uint8_t{0xF0}, uint8_t{0x1B}}) {
    machine.Out(uart::At(kBase, uart::Reg::kThr), byte);
    ASSERT_TRUE(machine.IdleUntil([chip] { return chip->TransmitterIdle(); }, 2 * host::kNsPerSecond));
  }
  std::string sent;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (sent.size() < 8 && SteadyClock::now() < deadline) {
    pollfd wait{pty.master, POLLIN, 0};
    if (::poll(&wait, 1, 50) != 1) continue;
    char buffer[64];
    const ssize_t got = ::read(pty.master, buffer, sizeof buffer);
    if (got > 0) sent.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ(sent, "\xE2\x95\x90\r\xE2\x89\xA1\x1B");  // ═ CR ≡ ESC

  ASSERT_EQ(::write(pty.master, "\xC3\xA9", 2), 2);  // é as a UTF-8 terminal sends it
  std::string arrived;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        machine.IdleUntil([chip] { return (chip->lsr() & uart::kLsrDr) != 0; }, 2 * host::kNsPerSecond));
    arrived += static_cast<char>(machine.In(uart::At(kBase, uart::Reg::kRbr)));
  }
  EXPECT_EQ(arrived, "\xC3\xA9");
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
