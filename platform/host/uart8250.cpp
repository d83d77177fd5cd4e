#include "platform/host/uart8250.h"

#include <algorithm>

#include "platform/host/clock.h"
#include "platform/pc/uart.h"

namespace host {

namespace {
using uart::Reg;
constexpr uint8_t Offset(Reg reg) { return static_cast<uint8_t>(reg); }
constexpr uint8_t kFcrKept = uart::kFcrEnable | uart::kFcrDmaMode | uart::kFcrTriggerMask;
constexpr uint8_t kNoRegister = 0xFF;  // what an offset the chip does not decode reads
}  // namespace

Uart8250::Uart8250(const Clock& clock, const uart::Chip& chip) : clock_(clock), chip_(chip) {}

const uart::Chip& Uart8250::fifo_mode() const {
  if (chip_.fcrSelect == 0 || (fcr_ & chip_.fcrSelect) != 0 || chip_.otherwise == nullptr) return chip_;
  return *chip_.otherwise;
}

bool Uart8250::fifos_on() const { return fifo_mode().fifoBytes != 0 && (fcr_ & uart::kFcrEnable) != 0; }

size_t Uart8250::trigger_level() const { return fifo_mode().triggers[fcr_ >> uart::kFcrTriggerShift]; }

uint8_t Uart8250::Read(uint8_t offset) {
  const bool dlab = (lcr_ & uart::kLcrDlab) != 0;
  switch (offset) {
    case Offset(Reg::kRbr):
      if (dlab) return static_cast<uint8_t>(divisor_);
      return ReadReceiver();
    case Offset(Reg::kIer):
      if (dlab) return static_cast<uint8_t>(divisor_ >> 8);
      return ier_;
    case Offset(Reg::kIir): {
      const uint8_t value = iir_;
      // Reading IIR clears the THRE cause only when it is the one reported.
      if ((value & uart::kIirNoInt) == 0 && (value & uart::kIirFifoIdMask) == uart::kIirThri) {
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
      const uint8_t value = transmitterNeverEmpty_ ? static_cast<uint8_t>(lsr_ & ~uart::kLsrTemt) : lsr_;
      lsr_ &= static_cast<uint8_t>(~(uart::kLsrBrkErrorBits | uart::kLsrRxFifoError));
      UpdateInterrupt();
      return value;
    }
    case Offset(Reg::kMsr): {
      const uint8_t value = msr_;
      msr_ &= static_cast<uint8_t>(~uart::kMsrAnyDelta);
      UpdateInterrupt();
      return value;
    }
    case Offset(Reg::kScr):
      return scr_;
    default:
      return kNoRegister;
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
      WriteTransmitter(value);
      return;
    case Offset(Reg::kIer): {
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        if (lineSettingsWritten_) lineSettingsWritten_();
        return;
      }
      const uint8_t enabling = static_cast<uint8_t>(~ier_ & value);
      ier_ = value & uart::kIerAll;
      // Enabling the THRE interrupt while THR is empty raises it at once.
      if ((enabling & uart::kIerThri) && (lsr_ & uart::kLsrThre)) threPending_ = true;
      UpdateInterrupt();
      return;
    }
    case Offset(Reg::kFcr):
      WriteFifoControl(value, dlab);
      return;
    case Offset(Reg::kLcr):
      lcr_ = value;
      if (lineSettingsWritten_) lineSettingsWritten_();
      return;
    case Offset(Reg::kMcr): {
      const uint8_t outputs = uart::kMcrDtr | uart::kMcrRts;
      const bool outputsChanged = ((mcr_ ^ value) & outputs) != 0;
      mcr_ = value & uart::kMcrAll;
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

void Uart8250::WriteFifoControl(uint8_t value, bool dlab) {
  if (chip_.fifoBytes == 0) return;  // no FIFO control register
  // The select bits are taken only while DLAB is set; otherwise they stay.
  const uint8_t select = static_cast<uint8_t>((dlab ? value : fcr_) & chip_.fcrSelect);
  const uint8_t kept = static_cast<uint8_t>((value & kFcrKept) | select);
  // Turning the FIFOs on or off, or another size, empties both.
  if ((kept ^ fcr_) & (uart::kFcrEnable | chip_.fcrSelect)) value |= uart::kFcrClearRx | uart::kFcrClearTx;
  fcr_ = (value & uart::kFcrEnable) ? kept : 0;
  if (value & uart::kFcrClearRx) {
    rxFifo_.clear();
    lsr_ &= static_cast<uint8_t>(~(uart::kLsrDr | uart::kLsrRxFifoError));
    timeoutPending_ = false;
    timeout_ns_ = kNever;
  }
  if (value & uart::kFcrClearTx) {
    txFifo_.clear();
    lsr_ |= uart::kLsrThre;
    if (!tsrBusy_) lsr_ |= uart::kLsrTemt;
    threPending_ = true;
  }
  UpdateInterrupt();
}

uint8_t Uart8250::ReadReceiver() {
  if (fifos_on()) {
    if (!rxFifo_.empty()) {
      rbr_ = rxFifo_.front();
      rxFifo_.pop_front();
    }
    if (rxFifo_.empty()) lsr_ &= static_cast<uint8_t>(~uart::kLsrDr);
    RestartTimeout();  // a read is activity: the time-out starts again
  } else {
    lsr_ &= static_cast<uint8_t>(~uart::kLsrDr);
  }
  UpdateInterrupt();
  return rbr_;
}

void Uart8250::WriteTransmitter(uint8_t value) {
  // A byte over a full THR (or transmit FIFO) takes the oldest one's place:
  // that byte is lost.
  if (txFifo_.size() >= TransmitDepth()) txFifo_.pop_front();
  txFifo_.push_back(value);
  lsr_ &= static_cast<uint8_t>(~(uart::kLsrThre | uart::kLsrTemt));
  threPending_ = false;
  UpdateInterrupt();
  // An idle shift register takes the byte at once, so THRE (and its
  // interrupt) comes back while that byte is still on its way out.
  if (!tsrBusy_) {
    StartShifting(clock_.now_ns());
    UpdateInterrupt();
  }
}

bool Uart8250::ReceivedDataPending() const {
  if (receiverStuck_) return true;
  if (!fifos_on()) return (lsr_ & uart::kLsrDr) != 0;
  return rxFifo_.size() >= trigger_level();
}

void Uart8250::UpdateInterrupt() {
  uint8_t id = uart::kIirNoInt;
  if ((ier_ & uart::kIerRlsi) && (lsr_ & uart::kLsrBrkErrorBits)) {
    id = uart::kIirRlsi;
  } else if ((ier_ & uart::kIerRdi) && timeoutPending_) {
    id = uart::kIirTimeout;
  } else if ((ier_ & uart::kIerRdi) && ReceivedDataPending()) {
    id = uart::kIirRdi;
  } else if ((ier_ & uart::kIerThri) && threPending_) {
    id = uart::kIirThri;
  } else if ((ier_ & uart::kIerMsi) && (msr_ & uart::kMsrAnyDelta)) {
    id = uart::kIirMsi;
  }
  iir_ = static_cast<uint8_t>(id | (fifos_on() ? fifo_mode().iirFifoBits : 0));
  // On the PC the INTRPT pin reaches the 8259 through a gate driven by OUT2.
  const bool line = id != uart::kIirNoInt && (mcr_ & uart::kMcrOut2) && interruptWired_;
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
  mcr_ = mcr & uart::kMcrAll;
  ier_ = ier & uart::kIerAll;
  UpdateInterrupt();
}

void Uart8250::LeaveFifosOn(uint8_t trigger) {
  WriteFifoControl(static_cast<uint8_t>(uart::kFcrEnable | uart::kFcrClearRx | uart::kFcrClearTx |
                                        (trigger & uart::kFcrTriggerMask) | chip_.fcrSelect),
                   true);
}

void Uart8250::SetInterruptWired(bool wired) {
  interruptWired_ = wired;
  UpdateInterrupt();
}

void Uart8250::SetTransmitterNeverEmpty(bool neverEmpty) { transmitterNeverEmpty_ = neverEmpty; }

void Uart8250::SetReceiverStuck(bool stuck) {
  receiverStuck_ = stuck;
  UpdateInterrupt();
}

void Uart8250::SetTransmitterStalled(bool stalled) {
  transmitterStalled_ = stalled;
  if (!tsrBusy_) return;
  tsrDone_ns_ = stalled ? kNever : clock_.now_ns() + ByteTimeNs();
}

void Uart8250::StartShifting(int64_t start_ns) {
  tsr_ = txFifo_.front();
  txFifo_.pop_front();
  tsrBusy_ = true;
  tsrDone_ns_ = transmitterStalled_ ? kNever : start_ns + ByteTimeNs();
  lsr_ &= static_cast<uint8_t>(~uart::kLsrTemt);
  // THRE means THR (or the whole transmit FIFO) empty.
  if (txFifo_.empty()) {
    lsr_ |= uart::kLsrThre;
    threPending_ = true;
  }
}

void Uart8250::FinishShifting() {
  const SentByte sent{tsr_, tsrDone_ns_};
  tsrBusy_ = false;
  if (keepSent_) sent_.push_back(sent);
  if (!txFifo_.empty()) {
    StartShifting(sent.time_ns);
  } else {
    lsr_ |= uart::kLsrTemt;
    tsrDone_ns_ = kNever;
  }
  UpdateInterrupt();
  if (sink_) sink_(sent.value);
}

void Uart8250::Receive(uint8_t byte) {
  if (fifos_on()) {
    // The byte in the shift register is lost, the FIFO keeps its bytes.
    if (rxFifo_.size() >= fifo_mode().fifoBytes) {
      lsr_ |= uart::kLsrOe;
    } else {
      rxFifo_.push_back(byte);
    }
    lsr_ |= uart::kLsrDr;
    // A new byte restarts the time-out's timer, but one that has occurred
    // stands until the program reads RBR.
    if (!timeoutPending_) RestartTimeout();
  } else {
    if (lsr_ & uart::kLsrDr) lsr_ |= uart::kLsrOe;
    rbr_ = byte;
    lsr_ |= uart::kLsrDr;
  }
  UpdateInterrupt();
}

void Uart8250::RestartTimeout() {
  timeoutPending_ = false;
  timeout_ns_ =
      rxFifo_.empty() ? kNever : clock_.now_ns() + int64_t{uart::kTimeoutCharacterTimes} * ByteTimeNs();
}

void Uart8250::TimeOut() {
  timeout_ns_ = kNever;
  // At or above the trigger level the received-data cause stands already.
  if (fifos_on() && !rxFifo_.empty() && rxFifo_.size() < trigger_level()) timeoutPending_ = true;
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
  const uint8_t changed = static_cast<uint8_t>((msr_ ^ inputs) & uart::kMsrInputs);
  uint8_t deltas = 0;
  if (changed & uart::kMsrCts) deltas |= uart::kMsrDcts;
  if (changed & uart::kMsrDsr) deltas |= uart::kMsrDdsr;
  if (changed & uart::kMsrDcd) deltas |= uart::kMsrDdcd;
  if ((changed & uart::kMsrRi) && !ri) deltas |= uart::kMsrTeri;  // trailing edge only
  msr_ = static_cast<uint8_t>(inputs | (msr_ & uart::kMsrAnyDelta) | deltas);
  UpdateInterrupt();
}

void Uart8250::RaiseLineStatus(uint8_t bits) {
  lsr_ |= bits & uart::kLsrBrkErrorBits;
  if (fifos_on() && (bits & uart::kLsrFifoErrorBits)) lsr_ |= uart::kLsrRxFifoError;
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
  const uint64_t clocks =
      uint64_t{uart::HalfBitsPerCharacter(lcr_)} * uart::DivisorCounts(divisor_) * (uart::kClocksPerBit / 2);
  return static_cast<int64_t>((clocks * kNsPerSecond + uart::kInputClockHz / 2) / uart::kInputClockHz);
}

int64_t Uart8250::NextEventNs() const {
  const int64_t shiftDone = tsrBusy_ ? tsrDone_ns_ : kNever;
  const int64_t arrival = arrivals_.empty() ? kNever : nextArrival_ns_;
  return std::min({shiftDone, arrival, timeout_ns_});
}

void Uart8250::Postpone(int64_t delay_ns) {
  for (int64_t* due : {&tsrDone_ns_, &timeout_ns_, &nextArrival_ns_}) {
    if (*due != kNever) *due += delay_ns;
  }
}

void Uart8250::AdvanceTo(int64_t time_ns) {
  while (true) {
    const int64_t shiftDone = tsrBusy_ ? tsrDone_ns_ : kNever;
    const int64_t arrival = arrivals_.empty() ? kNever : nextArrival_ns_;
    const int64_t next = std::min({shiftDone, arrival, timeout_ns_});
    if (next > time_ns || next == kNever) return;
    if (shiftDone == next) {
      FinishShifting();
    } else if (arrival == next) {
      // An arrival at the time-out's moment is activity: it comes first.
      const uint8_t byte = arrivals_.front();
      arrivals_.pop_front();
      nextArrival_ns_ = arrivals_.empty() ? kNever : arrival + ByteTimeNs();
      Receive(byte);
    } else {
      TimeOut();
    }
  }
}

}  // namespace host
