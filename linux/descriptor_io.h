// The few pieces of descriptor I/O that the lines, the local screen and the
// gate's own messages share: a whole buffer written, the monotonic clock,
// and a bounded wait for one descriptor that a stop signal cuts short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linux_gate {

// Writes every byte, going on after a signal; stops at the first failure
// (the terminal, pipe or file has gone, the disk is full) and drops the
// rest. False on a failure, with errno saying why.
bool WriteAll(int fd, const void* bytes, size_t count);
inline bool WriteAll(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

// The monotonic clock, in milliseconds.
int64_t MonotonicMs();

// What a wait for one descriptor saw; all false when the deadline came first.
struct DescriptorWait {
  bool ready = false;    // the descriptor reported what was asked, an error or a hang-up
  bool stopped = false;  // a stop signal waits to be taken (StopSignalDescriptor)
  bool failed = false;   // the wait itself failed
};

// Sleeps until `fd` reports one of `events`, a stop signal is noted, or the
// monotonic clock reaches `deadline_ms`. A signal that only interrupts the
// sleep resumes it for the time that is left.
DescriptorWait WaitForDescriptor(int fd, short events, int64_t deadline_ms);

}  // namespace linux_gate
