// The byte pump of a live line: bytes that left the UART written to the
// peer (staged until the machine has caught up, then kept for a slow peer),
// the caller's bytes read into the receiver, and the line's state as both
// go. The poll set is LinePoll's (linux/line_poll.h); a tty's modem lines,
// speed and framing are TtyMirror's (linux/tty_mirror.h).
#include "linux/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "linux/descriptor_io.h"
#include "platform/host/machine.h"
#include "platform/host/uart8250.h"

namespace linux_gate {
namespace {

// Bytes read from the caller ahead of the receiver; beyond this the peer
// waits in the kernel (TCP's window, the pty's buffer), as behind a modem.
constexpr size_t kMostPendingArrivals = 512;
// Bytes kept for a peer that reads slower than the line runs; more are lost,
// as on a line that nobody listens to.
constexpr size_t kOutboxLimit = 65536;
// How often a tty's modem inputs are read, and a throttled input looked at.
constexpr long kLinePollInterval_ns = 50'000'000;
// What the last bytes get at the end, for a peer that is slow to read them.
constexpr int kFinishWait_ms = 2000;
// What the poll reports when the line can no longer carry bytes to the caller.
constexpr uint32_t kLineGone = EPOLLHUP | EPOLLERR;

}  // namespace

// ---- the line ----------------------------------------------------------------------

StreamLine::StreamLine(Ends ends) : ends_(std::move(ends)) {
  if (ends_.ttyFd >= 0) MakeTtyRaw(ends_.ttyFd, savedModes_);
}

StreamLine::~StreamLine() {
  Finish();
  if (ends_.in.owned && ends_.in.fd >= 0) ::close(ends_.in.fd);
  if (ends_.out.owned && ends_.out.fd >= 0 && ends_.out.fd != ends_.in.fd) ::close(ends_.out.fd);
}

bool StreamLine::UsesDescriptor(int fd) const {
  return std::find(ends_.borrowed.begin(), ends_.borrowed.end(), fd) != ends_.borrowed.end();
}

void StreamLine::Attach(host::Machine& machine, host::Uart8250& chip) {
  chip_ = &chip;
  poll_.Open();
  // One descriptor for the machine's idle wait stands for all of the line's.
  machine.WatchInput(poll_.fd(), [this] { OnReady(); });
  machine.WhenCaughtUp([this] { SendStaged(); });
  if (state_.out == State::Out::kAtOnce) state_.out = State::Out::kWhenCaughtUp;

  tty_.Attach(ends_.ttyFd, chip);
  chip.SetLineSettingsWritten([this] {
    state_.portUsed = true;
    if (!state_.Gone()) tty_.FollowLineSettings();
  });
  chip.SetModemOutputsChanged([this](uint8_t mcr) {
    state_.portUsed = true;
    if (!state_.Gone()) tty_.FollowOutputs(mcr);
  });
  tty_.StartInputs(state_.Gone());
  UpdateInterest();
}

// ---- bytes to the caller ----------------------------------------------------------------

void StreamLine::Transmit(const uint8_t* bytes, size_t count) {
  state_.portUsed = true;
  if (state_.Gone() || ends_.out.fd < 0) return;
  if (state_.out == State::Out::kAtOnce) {
    Send(bytes, count);
    return;
  }
  // Each byte has left the UART by now; the machine is catching up with
  // the real clock, and all it sends meanwhile goes in one write once it has.
  staged_.insert(staged_.end(), bytes, bytes + count);
}

void StreamLine::SendStaged() {
  if (staged_.empty()) return;
  if (!state_.Gone()) Send(staged_.data(), staged_.size());
  staged_.clear();
}

void StreamLine::Send(const uint8_t* bytes, size_t count) {
  size_t done = 0;
  if (outbox_.empty()) {
    const ssize_t written = WriteSome(bytes, count);
    if (written < 0) {
      HangUp();
      return;
    }
    done = static_cast<size_t>(written);
    if (done == count) return;
  }
  const bool wasEmpty = outbox_.empty();
  const size_t room = outbox_.size() < kOutboxLimit ? kOutboxLimit - outbox_.size() : 0;
  outbox_.insert(outbox_.end(), bytes + done, bytes + done + std::min(room, count - done));
  if (wasEmpty) UpdateInterest();
}

ssize_t StreamLine::WriteSome(const uint8_t* bytes, size_t count) {
  for (;;) {
    const ssize_t written = ends_.out.socket ? ::send(ends_.out.fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : ::write(ends_.out.fd, bytes, count);
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EPIPE, EIO (a pty whose other side has gone), ECONNRESET
  }
}

void StreamLine::FlushOutbox() {
  while (!outbox_.empty() && !state_.Gone()) {
    const ssize_t written = WriteSome(outbox_.data(), outbox_.size());
    if (written < 0) {
      HangUp();
      return;
    }
    if (written == 0) break;
    outbox_.erase(outbox_.begin(), outbox_.begin() + written);
  }
  UpdateInterest();
}

// ---- what the poll reports, and bytes from the caller ----------------------------------------

void StreamLine::OnReady() {
  epoll_event events[4];
  const int count = poll_.Ready(events, 4);
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (poll_.IsTimer(fd)) {
      OnTimer();
      continue;
    }
    const uint32_t what = events[i].events;
    // Input first, so that the caller's last bytes are not lost.
    if (fd == ends_.in.fd && (what & (EPOLLIN | EPOLLRDHUP | kLineGone))) ReadInput();
    if (fd != ends_.out.fd) continue;
    if (what & kLineGone) {
      HangUp();
    } else if (what & EPOLLOUT) {
      FlushOutbox();
    }
  }
}

void StreamLine::ReadInput() {
  if (state_.Gone() || state_.in != State::In::kRead || ends_.in.fd < 0) return;
  const size_t pending = chip_->PendingArrivals();
  if (pending >= kMostPendingArrivals) {
    state_.in = State::In::kThrottled;
    UpdateInterest();
    return;
  }
  uint8_t buffer[kMostPendingArrivals];
  const size_t room = kMostPendingArrivals - pending;
  ssize_t got = 0;
  do {
    got =
        ends_.in.socket ? ::recv(ends_.in.fd, buffer, room, MSG_DONTWAIT) : ::read(ends_.in.fd, buffer, room);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    std::vector<uint8_t> bytes(buffer, buffer + got);
    if (receiveFilter_) receiveFilter_(bytes);
    // On the wire the bytes follow each other at the line's speed.
    if (!bytes.empty()) chip_->ReceiveAtLineSpeed(std::move(bytes));
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got == 0 && !ends_.endOfInputIsHangup) {
    // A socket whose peer has shut down its sending side, a pipe or a file
    // at its end: the caller sends nothing more, but may still be reading.
    state_.in = State::In::kEnded;
    UpdateInterest();
    return;
  }
  HangUp();
}

void StreamLine::OnTimer() {
  poll_.TakeTimer();
  if (tty_.HasModemLines() && !state_.Gone()) tty_.ReadInputs(false);
  if (state_.in == State::In::kThrottled && chip_->PendingArrivals() <= kMostPendingArrivals / 2) {
    state_.in = State::In::kRead;
    UpdateInterest();
  }
}

void StreamLine::UpdateInterest() {
  const bool gone = state_.Gone();
  const bool reading = !gone && state_.in == State::In::kRead && ends_.in.fd >= 0;
  const bool writing = !gone && !outbox_.empty() && ends_.out.fd >= 0;
  const uint32_t inEvents = reading ? (EPOLLIN | (ends_.in.socket ? EPOLLRDHUP : 0u)) : 0u;
  // The way to the caller is watched all along, so that its end is noticed
  // while nothing is being sent.
  const bool watchingOut = !gone && ends_.out.fd >= 0;
  const uint32_t outEvents =
      (writing ? static_cast<uint32_t>(EPOLLOUT) : 0u) | (watchingOut ? kLineGone : 0u);
  if (ends_.in.fd == ends_.out.fd) {
    poll_.Want(ends_.in.fd, inEvents | outEvents);
  } else {
    poll_.Want(ends_.in.fd, inEvents);
    poll_.Want(ends_.out.fd, outEvents);
  }
  // The timer runs only while something must be looked at now and then.
  poll_.RunTimer(!gone && (tty_.HasModemLines() || state_.in == State::In::kThrottled), kLinePollInterval_ns);
}

// ---- the end of the line ----------------------------------------------------------------------

void StreamLine::HangUp() {
  if (state_.out == State::Out::kNowhere) return;
  // An abandoned line stays closed; its chip loses carrier all the same.
  if (state_.out != State::Out::kClosed) state_.out = State::Out::kNowhere;
  staged_.clear();
  outbox_.clear();
  UpdateInterest();
  tty_.DropCarrier();
}

void StreamLine::Finish() {
  if (state_.finished) return;
  SendStaged();
  const int64_t deadline = MonotonicMs() + kFinishWait_ms;
  while (!outbox_.empty() && !state_.Gone() && MonotonicMs() < deadline) {
    // A signal that asks the gate to stop ends the wait.
    const DescriptorWait wait = WaitForDescriptor(ends_.out.fd, POLLOUT, deadline);
    if (wait.failed || wait.stopped) break;
    FlushOutbox();
  }
  state_.finished = true;
  if (ends_.ttyFd >= 0) RestoreTtyModes(ends_.ttyFd, savedModes_, state_.portUsed);
  for (const auto& [fd, flags] : ends_.flagsToRestore) ::fcntl(fd, F_SETFL, flags);
  ends_.flagsToRestore.clear();
}

void StreamLine::Abandon() {
  // What has left the UART goes as far as the peer takes it at once; the rest is dropped.
  SendStaged();
  outbox_.clear();
  // The driver's close keeps DTR as it is and brings back the lines it found.
  if (!state_.finished && !state_.Gone() && state_.portUsed) tty_.LeaveOutputsAsTheCloseDoes();
  Finish();
  state_.out = State::Out::kClosed;
  UpdateInterest();
  if (ends_.in.owned && ends_.in.fd >= 0) ::close(ends_.in.fd);
  if (ends_.out.owned && ends_.out.fd >= 0 && ends_.out.fd != ends_.in.fd) ::close(ends_.out.fd);
  ends_.in.fd = ends_.out.fd = ends_.ttyFd = -1;
  tty_.Release();
}

// ---- a tty device ----------------------------------------------------------------------

std::unique_ptr<CallerLine> TtyLine(int fd) {
  StreamLine::Ends ends;
  ends.in = StreamLine::End{fd, false, true};
  ends.out = StreamLine::End{fd, false, false};
  ends.ttyFd = fd;
  ends.ttyDevice = TtyDeviceNumber(fd);
  ends.endOfInputIsHangup = true;
  return std::make_unique<StreamLine>(std::move(ends));
}

}  // namespace linux_gate
