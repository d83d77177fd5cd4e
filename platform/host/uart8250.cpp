#include "platform/host/uart8250.h"

#include <algorithm>

#include "platform/host/clock.h"
#include "serial/uart_registers.h"

namespace host {

namespace {
using uart::Reg;
constexpr uint8_t Offset(Reg reg) { return static_cast<uint8_t>(reg); }
constexpr uint8_t kLsrErrors = uart::kLsrOe | uart::kLsrPe | uart::kLsrFe | uart::kLsrBi;
constexpr uint8_t kMsrDeltas = uart::kMsrDcts | uart::kMsrDdsr | uart::kMsrTeri | uart::kMsrDdcd;
constexpr uint8_t kIerMask = 0x0F;  // bits 4-7 read 0
constexpr uint8_t kMcrMask = 0x1F;  // bits 5-7 read 0
constexpr uint32_t kDivisorZeroCounts = 65536;
}  // namespace

Uart8250::Uart8250(const Clock& clock) : clock_(clock) {}

uint8_t Uart8250::Read(uint8_t offset) {
  const bool dlab = (lcr_ & uart::kLcrDlab) != 0;
  switch (offset) {
    case Offset(Reg::kRbr):
      if (dlab) return static_cast<uint8_t>(divisor_);
      lsr_ &= static_cast<uint8_t>(~uart::kLsrDr);
      UpdateInterrupt();
      return rbr_;
    case Offset(Reg::kIer):
      if (dlab) return static_cast<uint8_t>(divisor_ >> 8);
      return ier_;
    case Offset(Reg::kIir): {
      const uint8_t value = iir_;
      // Reading IIR clears the THRE cause only when it is the one reported.
      if ((value & uart::kIirNoInt) == 0 && (value & uart::kIirIdMask) == uart::kIirThri) {
        threPending_ = false;
        UpdateInterrupt();
      }
      return value;
    }
    case Offset(Reg::kLcr):
      return lcr_;
    case Offset(Reg::kMcr):
      return mcr_;
    case Offset(Reg::kLsr): {
      const uint8_t value = lsr_;
      lsr_ &= static_cast<uint8_t>(~kLsrErrors);
      UpdateInterrupt();
      return value;
    }
    case Offset(Reg::kMsr): {
      const uint8_t value = msr_;
      msr_ &= static_cast<uint8_t>(~kMsrDeltas);
      UpdateInterrupt();
      return value;
    }
    case Offset(Reg::kScr):
      return scr_;
    default:
      return 0xFF;
  }
}

void Uart8250::Write(uint8_t offset, uint8_t value) {
  const bool dlab = (lcr_ & uart::kLcrDlab) != 0;
  switch (offset) {
    case Offset(Reg::kThr):
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        if (lineSettingsWritten_) lineSettingsWritten_();
        return;
      }
      // A byte over a full THR replaces it: the earlier byte is lost.
      thr_ = value;
      thrFull_ = true;
      lsr_ &= static_cast<uint8_t>(~(uart::kLsrThre | uart::kLsrTemt));
      threPending_ = false;
      UpdateInterrupt();
      // An idle shift register takes the byte at once, so THRE (and its
      // interrupt) comes back while that byte is still on its way out.
      if (!tsrBusy_) {
        StartShifting(thr_, clock_.now_ns());
        UpdateInterrupt();
      }
      return;
    case Offset(Reg::kIer): {
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        if (lineSettingsWritten_) lineSettingsWritten_();
        return;
      }
      const uint8_t enabling = static_cast<uint8_t>(~ier_ & value);
      ier_ = value & kIerMask;
      // Enabling the THRE interrupt while THR is empty raises it at once.
      if ((enabling & uart::kIerThri) && (lsr_ & uart::kLsrThre)) threPending_ = true;
      UpdateInterrupt();
      return;
    }
    case Offset(Reg::kFcr):
      return;  // a 16450 has no FIFO control register
    case Offset(Reg::kLcr):
      lcr_ = value;
      if (lineSettingsWritten_) lineSettingsWritten_();
      return;
    case Offset(Reg::kMcr): {
      const uint8_t outputs = uart::kMcrDtr | uart::kMcrRts;
      const bool outputsChanged = ((mcr_ ^ value) & outputs) != 0;
      mcr_ = value & kMcrMask;
      UpdateInterrupt();
      if (outputsChanged && modemOutputsChanged_) modemOutputsChanged_(mcr_);
      return;
    }
    case Offset(Reg::kScr):
      scr_ = value;
      return;
    default:
      return;  // LSR and MSR are read only here
  }
}

void Uart8250::UpdateInterrupt() {
  uint8_t id = uart::kIirNoInt;
  if ((ier_ & uart::kIerRlsi) && (lsr_ & kLsrErrors)) {
    id = uart::kIirRlsi;
  } else if ((ier_ & uart::kIerRdi) && (lsr_ & uart::kLsrDr)) {
    id = uart::kIirRdi;
  } else if ((ier_ & uart::kIerThri) && threPending_) {
    id = uart::kIirThri;
  } else if ((ier_ & uart::kIerMsi) && (msr_ & kMsrDeltas)) {
    id = uart::kIirMsi;
  }
  iir_ = id;
  // On the PC the INTRPT pin reaches the 8259 through a gate driven by OUT2.
  const bool line = id != uart::kIirNoInt && (mcr_ & uart::kMcrOut2);
  if (line != line_) {
    line_ = line;
    if (lineChanged_) lineChanged_(line);
  }
}

bool Uart8250::InterruptLine() const { return line_; }

void Uart8250::SetInterruptLineChanged(std::function<void(bool)> changed) {
  lineChanged_ = std::move(changed);
}

void Uart8250::Configure(uint16_t divisor, uint8_t lcr, uint8_t mcr, uint8_t ier) {
  divisor_ = divisor;
  lcr_ = lcr;
  mcr_ = mcr & kMcrMask;
  ier_ = ier & kIerMask;
  UpdateInterrupt();
}

void Uart8250::StartShifting(uint8_t byte, int64_t start_ns) {
  tsr_ = byte;
  tsrBusy_ = true;
  thrFull_ = false;
  tsrDone_ns_ = start_ns + ByteTimeNs();
  lsr_ |= uart::kLsrThre;
  lsr_ &= static_cast<uint8_t>(~uart::kLsrTemt);
  threPending_ = true;
}

void Uart8250::FinishShifting() {
  const SentByte sent{tsr_, tsrDone_ns_};
  tsrBusy_ = false;
  sent_.push_back(sent);
  if (thrFull_) {
    StartShifting(thr_, sent.time_ns);
  } else {
    lsr_ |= uart::kLsrTemt;
    tsrDone_ns_ = kNever;
  }
  UpdateInterrupt();
  if (sink_) sink_(sent.value);
}

void Uart8250::Receive(uint8_t byte) {
  if (lsr_ & uart::kLsrDr) lsr_ |= uart::kLsrOe;
  rbr_ = byte;
  lsr_ |= uart::kLsrDr;
  UpdateInterrupt();
}

void Uart8250::ReceiveAtLineSpeed(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  if (arrivals_.empty()) nextArrival_ns_ = clock_.now_ns() + ByteTimeNs();
  arrivals_.insert(arrivals_.end(), bytes.begin(), bytes.end());
}

void Uart8250::ReceiveAtLineSpeed(const std::string& bytes) {
  ReceiveAtLineSpeed(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void Uart8250::SetModemInputs(bool dcd, bool cts, bool dsr, bool ri) {
  const uint8_t inputs = static_cast<uint8_t>((dcd ? uart::kMsrDcd : 0) | (cts ? uart::kMsrCts : 0) |
                                              (dsr ? uart::kMsrDsr : 0) | (ri ? uart::kMsrRi : 0));
  const uint8_t changed = static_cast<uint8_t>((msr_ ^ inputs) & 0xF0);
  uint8_t deltas = 0;
  if (changed & uart::kMsrCts) deltas |= uart::kMsrDcts;
  if (changed & uart::kMsrDsr) deltas |= uart::kMsrDdsr;
  if (changed & uart::kMsrDcd) deltas |= uart::kMsrDdcd;
  if ((changed & uart::kMsrRi) && !ri) deltas |= uart::kMsrTeri;  // trailing edge only
  msr_ = static_cast<uint8_t>(inputs | (msr_ & kMsrDeltas) | deltas);
  UpdateInterrupt();
}

void Uart8250::RaiseLineStatus(uint8_t bits) {
  lsr_ |= bits & kLsrErrors;
  UpdateInterrupt();
}

void Uart8250::SetSink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }

void Uart8250::SetLineSettingsWritten(std::function<void()> written) {
  lineSettingsWritten_ = std::move(written);
}

void Uart8250::SetModemOutputsChanged(std::function<void(uint8_t)> changed) {
  modemOutputsChanged_ = std::move(changed);
}

std::vector<uint8_t> Uart8250::SentBytes() const {
  std::vector<uint8_t> bytes;
  for (const SentByte& s : sent_) bytes.push_back(s.value);
  return bytes;
}

std::string Uart8250::SentText() const {
  std::string text;
  for (const SentByte& s : sent_) text += static_cast<char>(s.value);
  return text;
}

int64_t Uart8250::ByteTimeNs() const {
  const uint32_t dataBits = 5u + (lcr_ & uart::kLcrWordLengthMask);
  const uint32_t parityBits = (lcr_ & uart::kLcrParity) ? 1 : 0;
  // Stop bits in halves: 1, or 2 (1.5 with 5 data bits) when LCR bit 2 is set.
  uint32_t stopHalves = 2;
  if (lcr_ & uart::kLcrStop) stopHalves = dataBits == 5 ? 3 : 4;
  const uint64_t halfBits = 2 * (1 + dataBits + parityBits) + stopHalves;
  const uint64_t counts = divisor_ == 0 ? kDivisorZeroCounts : divisor_;
  const uint64_t clocks = halfBits * counts * 8;  // 16 clocks per bit
  return static_cast<int64_t>((clocks * kNsPerSecond + kInputClockHz / 2) / kInputClockHz);
}

int64_t Uart8250::NextEventNs() const {
  return std::min(tsrBusy_ ? tsrDone_ns_ : kNever, arrivals_.empty() ? kNever : nextArrival_ns_);
}

void Uart8250::AdvanceTo(int64_t time_ns) {
  while (true) {
    const int64_t shiftDone = tsrBusy_ ? tsrDone_ns_ : kNever;
    const int64_t arrival = arrivals_.empty() ? kNever : nextArrival_ns_;
    if (std::min(shiftDone, arrival) > time_ns) return;
    if (shiftDone <= arrival) {
      FinishShifting();
    } else {
      const uint8_t byte = arrivals_.front();
      arrivals_.pop_front();
      nextArrival_ns_ = arrivals_.empty() ? kNever : arrival + ByteTimeNs();
      Receive(byte);
    }
  }
}

}  // namespace host
