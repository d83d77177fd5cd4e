// A live line's descriptors in one epoll set, with a periodic timer beside
// them, so that the machine's idle wait watches one descriptor for the
// whole line. Each descriptor is in the set only while something is asked
// of it (epoll reports a hang-up even without interest).
#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace linux_gate {

class LinePoll {
 public:
  LinePoll() = default;
  ~LinePoll();
  LinePoll(const LinePoll&) = delete;
  LinePoll& operator=(const LinePoll&) = delete;

  // Makes the set and the timer (in the set from the start). The set's
  // descriptor is -1 when the kernel refused it, and nothing is watched.
  void Open();
  int fd() const { return epollFd_; }
  bool IsTimer(int fd) const { return fd == timerFd_; }

  // The events wanted from fd (EPOLLIN, EPOLLOUT, ...); 0 takes it out of
  // the set. A descriptor epoll cannot watch (a regular file, always ready)
  // stays out.
  void Want(int fd, uint32_t events);
  // The timer expiring every period_ns, or stopped.
  void RunTimer(bool on, long period_ns);
  // Takes the timer's expirations, so that it is no longer ready.
  void TakeTimer();
  // What is ready now (never waits): up to `most` events, their count.
  int Ready(epoll_event* events, int most);

 private:
  int epollFd_ = -1;
  int timerFd_ = -1;
  bool timerRunning_ = false;
  std::vector<std::pair<int, uint32_t>> wanted_;  // descriptor, its events in the set
};

}  // namespace linux_gate
