/*
 * Keeps a UART chip object and a Linux tty in step, in both directions. Attach comes first, since
 * it stores the chip and descriptor that the rest work on, and StartInputs then takes the first
 * reading. From there the modem inputs go from the tty to the chip, while divisor, framing, break
 * and outputs go from the chip's registers to the tty. What the tty was last given is remembered,
 * so unchanged line settings and an unchanged break are not sent again.
 */
#include "linux/tty_mirror.h"

#include <sys/ioctl.h>

#include "platform/host/uart8250.h"
#include "platform/pc/uart.h"

namespace linux_gate {
namespace {

constexpr uint8_t kMcrLines = uart::kMcrDtr | uart::kMcrRts;

bool SameSettings(const UartLineSettings& a, const UartLineSettings& b) {
  return a.divisor == b.divisor && a.lcr == b.lcr;
}

}  // namespace

void TtyMirror::Attach(int ttyFd, host::Uart8250& chip) {
  ttyFd_ = ttyFd;
  chip_ = &chip;
  if (ttyFd_ >= 0) {
    uint8_t mcr = kMcrLines;  // a pty has no modem lines: as if up
    int bits = 0;
    // This one call decides hasModemLines_ for good: later reads ask the tty only if it succeeded
    // here.
    if (::ioctl(ttyFd_, TIOCMGET, &bits) == 0) {
      hasModemLines_ = true;
      mcr = static_cast<uint8_t>(((bits & TIOCM_DTR) ? uart::kMcrDtr : 0) |
                                 ((bits & TIOCM_RTS) ? uart::kMcrRts : 0));
    }
    foundMcr_ = mcr;
    // The BBS left the port at the tty's speed and framing.
    UartLineSettings settings{chip.divisor(), chip.lcr()};
    ReadTtyLineSettings(ttyFd_, settings);
    chip.Configure(settings.divisor, settings.lcr, mcr);
  }
  // Only the framing bits are kept, the same mask as in FollowLineSettings, so its first call
  // writes nothing until the program changes something.
  mirrored_ = UartLineSettings{chip.divisor(), static_cast<uint8_t>(chip.lcr() & uart::kLcrFraming)};
}

void TtyMirror::StartInputs(bool callerGone) {
  ReadInputs(callerGone);
  // Reading an 8250's MSR clears its change bits, so the value read is dropped.
  if (chip_ != nullptr) chip_->Read(static_cast<uint8_t>(uart::Reg::kMsr));
}

void TtyMirror::ReadInputs(bool callerGone) {
  if (chip_ == nullptr) return;
  bool dcd = !callerGone;
  bool cts = true;
  bool dsr = true;
  bool ri = false;
  if (hasModemLines_) {
    int bits = 0;
    // A failed read leaves the chip's inputs as they were.
    if (::ioctl(ttyFd_, TIOCMGET, &bits) != 0) return;
    dcd = (bits & TIOCM_CAR) != 0 && !callerGone;
    cts = (bits & TIOCM_CTS) != 0;
    dsr = (bits & TIOCM_DSR) != 0;
    ri = (bits & TIOCM_RNG) != 0;
  }
  const uint8_t now = chip_->msr();
  const bool same = ((now & uart::kMsrDcd) != 0) == dcd && ((now & uart::kMsrCts) != 0) == cts &&
                    ((now & uart::kMsrDsr) != 0) == dsr && ((now & uart::kMsrRi) != 0) == ri;
  if (!same) chip_->SetModemInputs(dcd, cts, dsr, ri);
}

void TtyMirror::DropCarrier() {
  if (chip_ == nullptr) return;
  const uint8_t msr = chip_->msr();
  chip_->SetModemInputs(false, (msr & uart::kMsrCts) != 0, (msr & uart::kMsrDsr) != 0, false);
}

void TtyMirror::FollowLineSettings() {
  // Only Attach sets a descriptor of 0 or more, together with chip_, so chip_ needs no null check.
  if (ttyFd_ < 0) return;
  const uint8_t lcr = chip_->lcr();
  // While DLAB is set the divisor is being changed; it counts once DLAB is clear.
  if (lcr & uart::kLcrDlab) return;
  const UartLineSettings now{chip_->divisor(), static_cast<uint8_t>(lcr & uart::kLcrFraming)};
  if (!SameSettings(now, mirrored_)) {
    WriteTtyLineSettings(ttyFd_, now);  // refused: the chip goes on at its own setting
    // Recorded even when refused, or every later call would try the same setting again.
    mirrored_ = now;
  }
  const bool breakOn = (lcr & uart::kLcrSbc) != 0;
  if (breakOn != breakOn_) {
    SetTtyBreak(ttyFd_, breakOn);
    breakOn_ = breakOn;
  }
}

void TtyMirror::FollowOutputs(uint8_t mcr) {
  if (ttyFd_ < 0) return;
  // Each ioctl touches only the bits it names. With DTR set and RTS clear, raise is TIOCM_DTR and
  // drop is TIOCM_RTS.
  int raise = 0;
  int drop = 0;
  ((mcr & uart::kMcrDtr) ? raise : drop) |= TIOCM_DTR;
  ((mcr & uart::kMcrRts) ? raise : drop) |= TIOCM_RTS;
  // A pty has no modem lines: ENOTTY or EINVAL, and nothing to do.
  if (raise != 0) ::ioctl(ttyFd_, TIOCMBIS, &raise);
  if (drop != 0) ::ioctl(ttyFd_, TIOCMBIC, &drop);
}

void TtyMirror::LeaveOutputsAsTheCloseDoes() {
  if (!hasModemLines_ || chip_ == nullptr) return;
  FollowOutputs(static_cast<uint8_t>((chip_->mcr() & uart::kMcrDtr) | (foundMcr_ & kMcrLines)));
}

}  // namespace linux_gate
