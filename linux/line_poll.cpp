#include "linux/line_poll.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

namespace linux_gate {

LinePoll::~LinePoll() {
  if (timerFd_ >= 0) ::close(timerFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
}

void LinePoll::Open() {
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epollFd_ >= 0 && timerFd_ >= 0) {
    epoll_event timer{};
    timer.events = EPOLLIN;
    timer.data.fd = timerFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &timer);
  }
}

void LinePoll::Want(int fd, uint32_t events) {
  if (epollFd_ < 0 || fd < 0) return;
  auto found = std::find_if(wanted_.begin(), wanted_.end(),
                            [fd](const std::pair<int, uint32_t>& w) { return w.first == fd; });
  const uint32_t before = found == wanted_.end() ? 0 : found->second;
  if (before == events) return;
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  // A descriptor with no interest leaves the set: epoll reports a hangup even then.
  if (events == 0) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    wanted_.erase(found);
    return;
  }
  if (before == 0) {
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) return;  // a file: always ready, never watched
    wanted_.emplace_back(fd, events);
  } else {
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
    found->second = events;
  }
}

void LinePoll::RunTimer(bool on, long period_ns) {
  if (timerFd_ < 0 || on == timerRunning_) return;
  itimerspec period{};
  if (on) {
    period.it_interval.tv_nsec = period_ns;
    period.it_value.tv_nsec = period_ns;
  }
  ::timerfd_settime(timerFd_, 0, &period, nullptr);
  timerRunning_ = on;
}

void LinePoll::TakeTimer() {
  uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t got = ::read(timerFd_, &expirations, sizeof expirations);
}

int LinePoll::Ready(epoll_event* events, int most) { return ::epoll_wait(epollFd_, events, most, 0); }

}  // namespace linux_gate
