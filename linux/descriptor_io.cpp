#include "linux/descriptor_io.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "linux/stop_signals.h"

namespace linux_gate {

bool WriteAll(int fd, const void* bytes, size_t count) {
  const auto* const from = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(fd, from + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;  // a file that takes nothing more
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DescriptorWait WaitForDescriptor(int fd, short events, int64_t deadline_ms) {
  pollfd wait[2] = {{fd, events, 0}, {StopSignalDescriptor(), POLLIN, 0}};
  int ready = 0;
  do {
    const int64_t left = std::max<int64_t>(0, deadline_ms - MonotonicMs());
    ready = ::poll(wait, 2, static_cast<int>(left));
  } while (ready < 0 && errno == EINTR);
  DescriptorWait seen;
  seen.failed = ready < 0;
  seen.ready = wait[0].revents != 0;
  seen.stopped = (wait[1].revents & POLLIN) != 0;
  return seen;
}

}  // namespace linux_gate
