/*
 * Launches the gate as a child process whose environment, descriptors and signal state come from
 * the launch alone, and collects what it does. RunGateProgram is the short path: StartGate,
 * WaitGate, then the two output files read back. For a live line, ReadCaller can run between the
 * start and the wait, because HasEnded looks at the child without reaping it and leaves the status
 * for WaitGate. Deadlines are points on the steady clock, so setting the system time does not move
 * them.
 */
#include "tests/support/live_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Resolved from the running test binary, so the test's working directory does not matter.
fs::path GateBinary() { return fs::read_symlink("/proc/self/exe").parent_path() / "gate"; }

pid_t StartGate(const DropDirectory& node, const GateLaunch& launch) {
  const std::string gate = GateBinary().string();
  // A map, so that a PATH from the launch replaces this one instead of standing beside it. The
  // test's own environment is not passed on.
  std::map<std::string, std::string> settings = {{"PATH", "/usr/bin:/bin"}};
  for (const auto& [name, value] : launch.environment) settings[name] = value;
  std::vector<std::string> environment;
  for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
  // These pointers lead into the strings of environment, which must not change again before
  // execve.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {gate};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string directory = (node.path() / launch.directory).string();
  const std::string errors = (node.path() / "stderr.txt").string();
  const std::string screen = (node.path() / "screen.txt").string();
  // Each descriptor and the number it gets, the standard three filled in by
  // the child: it allocates nothing, as another thread of the test may hold
  // the allocator's lock at the fork.
  std::vector<std::pair<int, int>> moves = {{-1, 0}, {-1, 1}, {-1, 2}};
  moves.insert(moves.end(), launch.inherited.begin(), launch.inherited.end());
  // Starts at 2 for the standard streams. With one inherited descriptor going to 3 it becomes 3,
  // and the temporary copies below lie from 4 up.
  int highest = 2;
  for (const auto& move : moves) highest = std::max(highest, move.second);

  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setsid();
  // Signals as the launch says, none of the test's: every one at its default
  // but those to ignore, and only those asked for blocked.
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  // An ignored signal stays ignored across execve, as does the mask set below, so both can be
  // arranged here.
  for (const int number : launch.ignoredSignals) ::signal(number, SIG_IGN);
  sigset_t mask;
  sigemptyset(&mask);
  for (const int number : launch.blockedSignals) sigaddset(&mask, number);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Works only for a session leader without a terminal, hence after setsid.
  if (launch.controllingTerminal >= 0) ::ioctl(launch.controllingTerminal, TIOCSCTTY, 0);
  // kClosedStream is negative too, so such a stream is first opened like a default one and closed
  // after the moves. Number 0 is thus filled while the others are placed.
  moves[0].first = launch.standardInput >= 0 ? launch.standardInput : ::open("/dev/null", O_RDONLY);
  moves[1].first = launch.standardOutput >= 0 ? launch.standardOutput
                                              : ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  moves[2].first = launch.standardError >= 0 ? launch.standardError
                                             : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Through numbers above every target first, so that no target is overwritten early.
  for (auto& move : moves) move.first = ::fcntl(move.first, F_DUPFD, highest + 1);
  // dup2 leaves close-on-exec off on the new number, so a descriptor the test opened with that
  // flag still reaches the gate.
  for (const auto& move : moves) ::dup2(move.first, move.second);
  if (launch.standardInput == kClosedStream) ::close(0);
  if (launch.standardOutput == kClosedStream) ::close(1);
  ::close_range(static_cast<unsigned>(highest + 1), ~0u, 0);
  // Status 126 tells a directory that could not be entered from a failed execve, 127. _exit keeps
  // the child from running the test's exit handlers or flushing its copied stdio buffers.
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::execve(gate.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

bool HasEnded(pid_t gate) {
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped later. ECHILD means it already was, which counts as
  // ended.
  if (::waitid(P_PID, static_cast<id_t>(gate), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  // While the child runs, WNOHANG makes waitid succeed with si_pid at 0.
  return info.si_pid == gate;
}

int WaitGate(pid_t gate, SteadyClock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(gate, &status, WNOHANG);
    // Exit statuses stop at 255 and signals start above 1000, so they cannot be confused: SIGKILL
    // gives 1009.
    if (done == gate) return WIFEXITED(status) ? WEXITSTATUS(status) : EndedBySignal(WTERMSIG(status));
    // Looked at after waitpid, so a gate that has ended by the deadline still gives its own
    // status.
    if (SteadyClock::now() >= deadline) {
      ::kill(gate, SIGKILL);
      ::waitpid(gate, &status, 0);
      return kKilledAtTheDeadline;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

GateRun RunGateProgram(const DropDirectory& node, const GateLaunch& launch, std::chrono::seconds limit) {
  GateRun run;
  // Taken before the fork, so both the limit and the seconds include starting the process.
  const auto start = SteadyClock::now();
  run.status = WaitGate(StartGate(node, launch), start + limit);
  run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  run.screen = node.Read("screen.txt");
  run.standardError = node.Read("stderr.txt");
  return run;
}

Received ReadCaller(int fd, pid_t gate, SteadyClock::time_point deadline, size_t stopAfter) {
  Received received;
  SteadyClock::time_point first;
  SteadyClock::time_point last;
  char buffer[4096];
  while (received.bytes.size() < stopAfter && SteadyClock::now() < deadline) {
    // Asked before the poll: only a silence that began after the gate's end proves that nothing
    // more is coming. Asked afterwards, a gate that wrote and ended in between would lose its last
    // bytes.
    const bool ended = HasEnded(gate);
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, ended ? 200 : 50);
    if (ready == 0) {
      if (ended) break;
      continue;
    }
    // Never reads past stopAfter; what follows stays in the line for a later read.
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
    // Must come before the append, while bytes is still empty. If everything arrives in one read,
    // first equals last and the time is 0.
    if (received.bytes.empty()) first = last;
    received.bytes.append(buffer, static_cast<size_t>(got));
  }
  if (!received.bytes.empty())
    received.firstToLastSeconds = std::chrono::duration<double>(last - first).count();
  return received;
}

bool WaitUntil(const std::function<bool()>& done, SteadyClock::time_point deadline) {
  // done is tried at least once, even when the deadline has already passed.
  while (!done()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// ---- ptys and terminals ------------------------------------------------------------------

Pty::Pty() {
  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal.
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  slavePath = ::ptsname(master);
}

void Pty::Close() {
  if (master >= 0) ::close(master);
  // Makes a second Close, such as the destructor's, harmless to a descriptor that has since taken
  // the number.
  master = -1;
}

int Pty::OpenSlave() const { return ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }

std::string TerminalReader::Stop() {
  stop_ = true;
  // Only the reader thread touches bytes_ until this join, so it needs no lock.
  if (thread_.joinable()) thread_.join();
  return bytes_;
}

void TerminalReader::Run(int master) {
  constexpr auto kQuiet = milliseconds(200);
  auto lastActivity = SteadyClock::now();
  char buffer[4096];
  // A stop request alone does not end the loop: each read restarts the 200 ms of quiet, so output
  // still on its way is collected.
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

// ---- loopback ------------------------------------------------------------------------------

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// The port that the kernel gave a socket bound to port 0.
int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(0);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd_, backlog), 0);
  // Port 0 lets the kernel choose at bind, so the number can be read only after it.
  port_ = BoundPort(fd_);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackListener::Setting() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

int LoopbackListener::Accept(SteadyClock::time_point deadline) {
  pollfd wait{fd_, POLLIN, 0};
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
  // A passed deadline gives a negative rest, which poll would take as waiting for ever. At 0 it
  // still finds a connection that is already queued.
  if (::poll(&wait, 1, static_cast<int>(std::max<int64_t>(left, 0))) != 1) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

int LoopbackListener::Connect() const {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port_);
  // The kernel completes the connection from the listen backlog, so this succeeds without an
  // Accept.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line: "a\nb\n" gives two lines, and empty text none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int ClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(0);
  ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Bound but never listening, and its number read before the close gives it up.
  const int port = BoundPort(probe);
  ::close(probe);
  return port;
}
