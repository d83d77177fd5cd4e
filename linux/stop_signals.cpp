#include "linux/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace linux_gate {
namespace {

constexpr size_t kKinds = sizeof kStopSignals / sizeof kStopSignals[0];
// One slot for each stop signal sent by kill() and one for the kernel's.
constexpr size_t kSlots = 2 * kKinds;

// Lock-free atomics are what a handler may touch besides write(2).
std::atomic<uint32_t> arrivals{0};
std::atomic<uint32_t> arrivalOf[kSlots];  // 0: not noted; otherwise its place in the order
std::atomic<int> pipeRead{-1};
std::atomic<int> pipeWrite{-1};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

size_t KindOf(int number) {
  for (size_t kind = 0; kind < kKinds; ++kind) {
    if (kStopSignals[kind] == number) return kind;
  }
  return kKinds;
}

void Note(int number, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const size_t kind = KindOf(number);
  if (kind < kKinds) {
    const bool fromKernel = info != nullptr && info->si_code == SI_KERNEL;
    arrivalOf[kind * 2 + (fromKernel ? 1 : 0)].store(arrivals.fetch_add(1) + 1);
    const char byte = static_cast<char>(number);
    // A full pipe already wakes the wait.
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite.load(), &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

bool CatchStopSignals() {
  if (pipeRead.load() >= 0) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pipeRead.store(ends[0]);
  pipeWrite.store(ends[1]);
  for (const int number : kStopSignals) {
    struct sigaction found {};
    if (::sigaction(number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
    struct sigaction caught {};
    caught.sa_sigaction = &Note;
    // No SA_RESTART: a wait that the signal interrupts returns, and the
    // pipe tells why.
    caught.sa_flags = SA_SIGINFO;
    sigemptyset(&caught.sa_mask);
    ::sigaction(number, &caught, nullptr);
  }
  return true;
}

int StopSignalDescriptor() { return pipeRead.load(); }

std::vector<NotedSignal> TakeNotedSignals() {
  // The pipe first: a signal that comes in between is taken now and leaves
  // a byte that only wakes the next wait for nothing.
  char drained[64];
  while (pipeRead.load() >= 0 && ::read(pipeRead.load(), drained, sizeof drained) > 0) {
  }
  std::vector<std::pair<uint32_t, NotedSignal>> taken;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    const uint32_t arrival = arrivalOf[slot].exchange(0);
    if (arrival != 0) taken.push_back({arrival, NotedSignal{kStopSignals[slot / 2], slot % 2 == 1}});
  }
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NotedSignal> noted;
  for (const auto& entry : taken) noted.push_back(entry.second);
  return noted;
}

void EndBySignal(int number) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(number, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  // A stop signal's default action ends the process; should it not, the
  // status says the same as a shell would.
  std::_Exit(128 + number);
}

StopControl::StopControl(bool callerOnControllingTerminal, std::function<void()> callerHangUp)
    : callerOnControllingTerminal_(callerOnControllingTerminal), callerHangUp_(std::move(callerHangUp)) {}

bool StopControl::Consider(const NotedSignal& noted) {
  if (noted.number == SIGHUP && noted.fromKernel && callerOnControllingTerminal_) {
    if (callerHangUp_) callerHangUp_();
    return false;
  }
  if (stopSignal_ == 0) stopSignal_ = noted.number;
  return true;
}

bool StopControl::Take() {
  for (const NotedSignal& noted : TakeNotedSignals()) Consider(noted);
  return stopSignal_ != 0;
}

void StopControl::Check() {
  if (Take()) throw StopRequested{stopSignal_};
}

void StopControl::PassOnTo(pid_t child) {
  for (const NotedSignal& noted : TakeNotedSignals()) {
    if (!Consider(noted)) continue;
    // The terminal's keys go to its whole foreground process group, the
    // child included; its hang-up goes to the session leader alone.
    if (noted.fromKernel && noted.number != SIGHUP) continue;
    ::kill(child, noted.number);
  }
}

}  // namespace linux_gate
