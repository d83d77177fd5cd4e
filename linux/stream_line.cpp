#include "linux/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "linux/descriptor_io.h"
#include "platform/host/machine.h"
#include "platform/host/uart8250.h"
#include "platform/pc/uart.h"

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
constexpr uint8_t kLcrFraming = uart::kLcrWordLengthMask | uart::kLcrStop | uart::kLcrParity |
                                uart::kLcrEvenParity | uart::kLcrStickParity;
constexpr uint8_t kMcrLines = uart::kMcrDtr | uart::kMcrRts;
// What the poll reports when the line can no longer carry bytes to the caller.
constexpr uint32_t kLineGone = EPOLLHUP | EPOLLERR;

bool SameSettings(const UartLineSettings& a, const UartLineSettings& b) {
  return a.divisor == b.divisor && a.lcr == b.lcr;
}

}  // namespace

// ---- the line ----------------------------------------------------------------------

StreamLine::StreamLine(Ends ends) : ends_(std::move(ends)) {
  if (ends_.ttyFd >= 0) MakeTtyRaw(ends_.ttyFd, savedModes_);
}

StreamLine::~StreamLine() {
  Finish();
  if (timerFd_ >= 0) ::close(timerFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
  if (ends_.in.owned && ends_.in.fd >= 0) ::close(ends_.in.fd);
  if (ends_.out.owned && ends_.out.fd >= 0 && ends_.out.fd != ends_.in.fd) ::close(ends_.out.fd);
}

bool StreamLine::UsesDescriptor(int fd) const {
  return std::find(ends_.borrowed.begin(), ends_.borrowed.end(), fd) != ends_.borrowed.end();
}

void StreamLine::Attach(host::Machine& machine, host::Uart8250& chip) {
  chip_ = &chip;
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epollFd_ >= 0 && timerFd_ >= 0) {
    epoll_event timer{};
    timer.events = EPOLLIN;
    timer.data.fd = timerFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &timer);
  }
  // One descriptor for the machine's idle wait stands for all of the line's.
  machine.WatchInput(epollFd_, [this] { OnReady(); });
  machine.WhenCaughtUp([this] { SendStaged(); });
  batched_ = true;

  if (ends_.ttyFd >= 0) {
    uint8_t mcr = uart::kMcrDtr | uart::kMcrRts;  // a pty has no modem lines: as if up
    int bits = 0;
    if (::ioctl(ends_.ttyFd, TIOCMGET, &bits) == 0) {
      hasModemLines_ = true;
      mcr = static_cast<uint8_t>(((bits & TIOCM_DTR) ? uart::kMcrDtr : 0) |
                                 ((bits & TIOCM_RTS) ? uart::kMcrRts : 0));
    }
    foundMcr_ = mcr;
    // The BBS left the port at the tty's speed and framing.
    UartLineSettings settings{chip.divisor(), chip.lcr()};
    ReadTtyLineSettings(ends_.ttyFd, settings);
    chip.Configure(settings.divisor, settings.lcr, mcr);
  }
  mirrored_ = UartLineSettings{chip.divisor(), static_cast<uint8_t>(chip.lcr() & kLcrFraming)};
  chip.SetLineSettingsWritten([this] { FollowLineSettings(); });
  chip.SetModemOutputsChanged([this](uint8_t mcr) { FollowModemOutputs(mcr); });
  ReadModemInputs();
  // The line has been in this state for a while: no change is left to report.
  chip.Read(static_cast<uint8_t>(uart::Reg::kMsr));
  UpdateInterest();
}

void StreamLine::Transmit(const uint8_t* bytes, size_t count) {
  if (hungUp_ || closed_ || ends_.out.fd < 0) return;
  if (!batched_) {
    Send(bytes, count);
    return;
  }
  // Each byte has left the UART by now; the machine is catching up with
  // the real clock, and all it sends meanwhile goes in one write once it has.
  staged_.insert(staged_.end(), bytes, bytes + count);
}

void StreamLine::SendStaged() {
  if (staged_.empty()) return;
  if (!hungUp_ && !closed_) Send(staged_.data(), staged_.size());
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
  while (!outbox_.empty() && !hungUp_) {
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

void StreamLine::OnReady() {
  epoll_event events[4];
  const int count = ::epoll_wait(epollFd_, events, 4, 0);
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (fd == timerFd_) {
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
  if (hungUp_ || inputEnded_ || throttled_ || ends_.in.fd < 0) return;
  const size_t pending = chip_->PendingArrivals();
  if (pending >= kMostPendingArrivals) {
    throttled_ = true;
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
    inputEnded_ = true;
    UpdateInterest();
    return;
  }
  HangUp();
}

void StreamLine::OnTimer() {
  uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t got = ::read(timerFd_, &expirations, sizeof expirations);
  if (hasModemLines_ && !hungUp_) ReadModemInputs();
  if (throttled_ && chip_->PendingArrivals() <= kMostPendingArrivals / 2) {
    throttled_ = false;
    UpdateInterest();
  }
}

void StreamLine::HangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  staged_.clear();
  outbox_.clear();
  UpdateInterest();
  // The modem has lost carrier; it is still there (CTS, DSR as they were).
  const uint8_t msr = chip_ != nullptr ? chip_->msr() : 0;
  if (chip_ != nullptr)
    chip_->SetModemInputs(false, (msr & uart::kMsrCts) != 0, (msr & uart::kMsrDsr) != 0, false);
}

void StreamLine::ReadModemInputs() {
  if (chip_ == nullptr) return;
  bool dcd = !hungUp_;
  bool cts = true;
  bool dsr = true;
  bool ri = false;
  if (hasModemLines_) {
    int bits = 0;
    if (::ioctl(ends_.ttyFd, TIOCMGET, &bits) != 0) return;
    dcd = (bits & TIOCM_CAR) != 0 && !hungUp_;
    cts = (bits & TIOCM_CTS) != 0;
    dsr = (bits & TIOCM_DSR) != 0;
    ri = (bits & TIOCM_RNG) != 0;
  }
  const uint8_t now = chip_->msr();
  const bool same = ((now & uart::kMsrDcd) != 0) == dcd && ((now & uart::kMsrCts) != 0) == cts &&
                    ((now & uart::kMsrDsr) != 0) == dsr && ((now & uart::kMsrRi) != 0) == ri;
  if (!same) chip_->SetModemInputs(dcd, cts, dsr, ri);
}

void StreamLine::FollowLineSettings() {
  if (hungUp_ || ends_.ttyFd < 0) return;
  const uint8_t lcr = chip_->lcr();
  // While DLAB is set the divisor is being changed; it counts once DLAB is clear.
  if (lcr & uart::kLcrDlab) return;
  const UartLineSettings now{chip_->divisor(), static_cast<uint8_t>(lcr & kLcrFraming)};
  if (!SameSettings(now, mirrored_)) {
    WriteTtyLineSettings(ends_.ttyFd, now);  // refused: the chip goes on at its own setting
    mirrored_ = now;
  }
  const bool breakOn = (lcr & uart::kLcrSbc) != 0;
  if (breakOn != breakOn_) {
    SetTtyBreak(ends_.ttyFd, breakOn);
    breakOn_ = breakOn;
  }
}

void StreamLine::FollowModemOutputs(uint8_t mcr) {
  if (hungUp_ || ends_.ttyFd < 0) return;
  int raise = 0;
  int drop = 0;
  ((mcr & uart::kMcrDtr) ? raise : drop) |= TIOCM_DTR;
  ((mcr & uart::kMcrRts) ? raise : drop) |= TIOCM_RTS;
  // A pty has no modem lines: ENOTTY or EINVAL, and nothing to do.
  if (raise != 0) ::ioctl(ends_.ttyFd, TIOCMBIS, &raise);
  if (drop != 0) ::ioctl(ends_.ttyFd, TIOCMBIC, &drop);
}

void StreamLine::Register(int fd, uint32_t events) {
  if (epollFd_ < 0 || fd < 0) return;
  auto found = std::find_if(registered_.begin(), registered_.end(),
                            [fd](const std::pair<int, uint32_t>& r) { return r.first == fd; });
  const uint32_t before = found == registered_.end() ? 0 : found->second;
  if (before == events) return;
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  // A descriptor with no interest leaves the set: epoll reports a hangup even then.
  if (events == 0) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    registered_.erase(found);
    return;
  }
  if (before == 0) {
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) return;  // a file: always ready, never watched
    registered_.emplace_back(fd, events);
  } else {
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
    found->second = events;
  }
}

void StreamLine::UpdateInterest() {
  const bool reading = !hungUp_ && !closed_ && !inputEnded_ && !throttled_ && ends_.in.fd >= 0;
  const bool writing = !hungUp_ && !closed_ && !outbox_.empty() && ends_.out.fd >= 0;
  const uint32_t inEvents = reading ? (EPOLLIN | (ends_.in.socket ? EPOLLRDHUP : 0u)) : 0u;
  // The way to the caller is watched all along, so that its end is noticed
  // while nothing is being sent.
  const bool watchingOut = !hungUp_ && !closed_ && ends_.out.fd >= 0;
  const uint32_t outEvents =
      (writing ? static_cast<uint32_t>(EPOLLOUT) : 0u) | (watchingOut ? kLineGone : 0u);
  if (ends_.in.fd == ends_.out.fd) {
    Register(ends_.in.fd, inEvents | outEvents);
  } else {
    Register(ends_.in.fd, inEvents);
    Register(ends_.out.fd, outEvents);
  }
  // The timer runs only while something must be looked at now and then.
  const bool wantTimer = !hungUp_ && !closed_ && (hasModemLines_ || throttled_);
  if (timerFd_ >= 0 && wantTimer != timerArmed_) {
    itimerspec period{};
    if (wantTimer) {
      period.it_interval.tv_nsec = kLinePollInterval_ns;
      period.it_value.tv_nsec = kLinePollInterval_ns;
    }
    ::timerfd_settime(timerFd_, 0, &period, nullptr);
    timerArmed_ = wantTimer;
  }
}

void StreamLine::Finish() {
  if (finished_) return;
  SendStaged();
  const int64_t deadline = MonotonicMs() + kFinishWait_ms;
  while (!outbox_.empty() && !hungUp_ && MonotonicMs() < deadline) {
    // A signal that asks the gate to stop ends the wait.
    const DescriptorWait wait = WaitForDescriptor(ends_.out.fd, POLLOUT, deadline);
    if (wait.failed || wait.stopped) break;
    FlushOutbox();
  }
  finished_ = true;
  if (ends_.ttyFd >= 0) RestoreTtyModes(ends_.ttyFd, savedModes_);
  for (const auto& [fd, flags] : ends_.flagsToRestore) ::fcntl(fd, F_SETFL, flags);
  ends_.flagsToRestore.clear();
}

void StreamLine::Abandon() {
  // What has left the UART goes as far as the peer takes it at once; the rest is dropped.
  SendStaged();
  outbox_.clear();
  if (!finished_ && hasModemLines_ && chip_ != nullptr) {
    // The driver's close keeps DTR as it is and brings back the lines it found.
    FollowModemOutputs(static_cast<uint8_t>((chip_->mcr() & uart::kMcrDtr) | (foundMcr_ & kMcrLines)));
  }
  Finish();
  closed_ = true;
  UpdateInterest();
  if (ends_.in.owned && ends_.in.fd >= 0) ::close(ends_.in.fd);
  if (ends_.out.owned && ends_.out.fd >= 0 && ends_.out.fd != ends_.in.fd) ::close(ends_.out.fd);
  ends_.in.fd = ends_.out.fd = ends_.ttyFd = -1;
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
