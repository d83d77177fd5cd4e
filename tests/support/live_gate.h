// The built `gate` run as a BBS runs it, in real time: started in a node's
// directory with the environment and standard streams the test gives it,
// and waited for with a limit, so that a gate that hangs fails its test
// instead of hanging the suite. Beside it, what a test needs to be the far
// end: ptys, a loopback listener, and readers that take what the caller or
// the sysop's terminal got, with its timing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/drop_directory.h"

using SteadyClock = std::chrono::steady_clock;

// The gate executable, built beside the test binary.
std::filesystem::path GateBinary();

// A standard stream that the gate is started without.
inline constexpr int kClosedStream = -2;

struct GateLaunch {
  std::map<std::string, std::string> environment{};  // beside PATH=/usr/bin:/bin, which it may replace
  std::vector<std::string> arguments{};
  int standardInput = -1;                        // -1: /dev/null; or kClosedStream
  int standardOutput = -1;                       // -1: screen.txt in the node; or kClosedStream
  int standardError = -1;                        // -1: stderr.txt in the node
  std::vector<std::pair<int, int>> inherited{};  // the test's descriptor, its number in the gate
  int controllingTerminal = -1;                  // a pty slave to become the gate's terminal
  std::vector<int> ignoredSignals{};             // ignored from the start; every other at its default
  std::vector<int> blockedSignals{};             // the signal mask it starts with (none by default)
  std::string directory{};                       // where it runs, within the node's directory; "": there
};

// Starts the gate in `node` in a session of its own (so no terminal of the
// test's reaches it, and a gate ended by SIGQUIT leaves no core), standard
// error into stderr.txt there, nothing else of the test's inherited.
pid_t StartGate(const DropDirectory& node, const GateLaunch& launch);

// Whether it has ended, waited for or not.
bool HasEnded(pid_t gate);

// What WaitGate gives for a gate ended by signal n.
constexpr int EndedBySignal(int n) { return 1000 + n; }
inline constexpr int kKilledAtTheDeadline = -1;

// The gate's exit status or EndedBySignal(n); at the deadline it is killed
// and this is kKilledAtTheDeadline.
int WaitGate(pid_t gate, SteadyClock::time_point deadline);

struct GateRun {
  int status = kKilledAtTheDeadline;
  std::string screen;  // screen.txt: standard output, when the launch left it there
  std::string standardError;
  double seconds = 0;  // from start to exit
};

// Starts the gate, waits for it within `limit`, and reads what it left.
GateRun RunGateProgram(const DropDirectory& node, const GateLaunch& launch = {},
                       std::chrono::seconds limit = std::chrono::seconds(20));

struct Received {
  std::string bytes;
  double firstToLastSeconds = 0;
  bool endOfFile = false;  // the line was closed (a socket or pipe read 0)
};

// What the far end `fd` reads until the line closes, the gate has ended and
// the line is quiet, `stopAfter` bytes, or the deadline.
Received ReadCaller(int fd, pid_t gate, SteadyClock::time_point deadline,
                    size_t stopAfter = std::string::npos);

// Whether `done` came true before the deadline, looked at every 10 ms.
bool WaitUntil(const std::function<bool()>& done, SteadyClock::time_point deadline);

// A pty whose master the test holds; the gate opens the slave by its name.
// Termios calls on the master reach the slave's settings.
struct Pty {
  Pty();
  ~Pty() { Close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void Close();
  // The slave, opened by the test (to hand to the gate); -1 on failure.
  int OpenSlave() const;

  int master = -1;
  std::string slavePath;
};

// Reads a terminal's master side in the background, so that drawing never
// waits for room, until Stop() and the terminal has been quiet for a while.
class TerminalReader {
 public:
  explicit TerminalReader(int master) : thread_([this, master] { Run(master); }) {}
  ~TerminalReader() { Stop(); }
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;
  // What the terminal was sent.
  std::string Stop();

 private:
  void Run(int master);

  std::atomic<bool> stop_{false};
  std::string bytes_;
  std::thread thread_;
};

// A TCP listener on loopback, on a port of its own.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 1);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // GATE_COMn's value for a line to it.
  std::string Setting() const;
  // The next connection, or -1 when none came by the deadline.
  int Accept(SteadyClock::time_point deadline);
  // A connection of the test's own to it, never accepted; -1 on failure.
  int Connect() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port number on loopback where nobody listens.
int ClosedPort();

// The lines of what the gate wrote (its standard error, its screen as text),
// without their line ends.
std::vector<std::string> LinesOf(const std::string& text);
