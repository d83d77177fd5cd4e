// The signals by which a BBS, a shell or a terminal asks a program to stop:
// SIGHUP, SIGINT, SIGQUIT and SIGTERM. The handler only notes the signal and
// writes a byte into a pipe that the machine's wait watches; the run then
// unwinds from that wait, gives back the caller's line and the terminal, and
// the gate ends by the same signal, so that whoever sent it sees what it sent.
// The one exception is the kernel's SIGHUP for a controlling terminal that is
// the caller's own line: that is the caller hanging up, and carrier drops.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <vector>

namespace linux_gate {

inline constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

struct NotedSignal {
  int number = 0;
  bool fromKernel = false;  // si_code SI_KERNEL: a terminal's keys or hang-up, never kill()
};

// Catches each stop signal that the gate was not started with ignored (an
// ignored one stays ignored, as a shell leaves its background jobs). Once per
// process; false when the pipe cannot be made, and then nothing is caught.
bool CatchStopSignals();
// The pipe's reading end, readable while a noted signal has not been taken;
// -1 before CatchStopSignals.
int StopSignalDescriptor();
// The signals noted since the last call, in the order they came; the pipe
// is emptied.
std::vector<NotedSignal> TakeNotedSignals();
// Ends the process by `number` with that signal's default action.
[[noreturn]] void EndBySignal(int number);

// Thrown out of the machine's wait when a stop has come: the run unwinds to main.
struct StopRequested {
  int signal = 0;
};

// What the noted signals mean for this run.
class StopControl {
 public:
  // `callerHangUp` drops carrier on the caller's line; it is called for the
  // kernel's SIGHUP when `callerOnControllingTerminal`.
  StopControl(bool callerOnControllingTerminal, std::function<void()> callerHangUp);

  // Takes the noted signals. The caller's hang-up drops carrier; the first
  // stop is kept. True once a stop has been kept.
  bool Take();
  // Take, and StopRequested thrown once a stop has been kept: the way out of
  // the machine's wait.
  void Check();
  // While a child runs: Take, with each new stop passed on to the child,
  // except the keys of the terminal, which the kernel has sent to the child too.
  void PassOnTo(pid_t child);
  // The kept stop signal, 0 for none.
  int stopSignal() const { return stopSignal_; }

 private:
  // True when the signal is a stop (and keeps the first one).
  bool Consider(const NotedSignal& noted);

  bool callerOnControllingTerminal_ = false;
  std::function<void()> callerHangUp_;
  int stopSignal_ = 0;
};

}  // namespace linux_gate
