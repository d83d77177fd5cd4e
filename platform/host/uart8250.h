// An 8250-family UART as the chip behaves, whichever row of the chips
// (platform/pc/uart.h) it is: an 8250/16450 (no program-visible FIFO), or a
// chip whose FIFOs the program turns on through FCR (a 16550A; a 16750,
// whose 64-byte FIFOs FCR bit 5 selects while DLAB is set). The register
// file with the divisor latch under DLAB, the interrupt identification
// recomputed in one place from IER and the pending causes, a transmitter
// that holds bytes in THR (or the transmit FIFO) and shifts one in TSR for
// one byte time at the programmed speed and framing, and the receiver's RBR
// (or the receive FIFO with its trigger level and character time-out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/pc/uart.h"

namespace host {

class Clock;

class Uart8250 {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  struct SentByte {
    uint8_t value = 0;
    int64_t time_ns = 0;  // when its last stop bit left the line
  };

  // `chip` one of uart::kChips' rows, or another that outlives the UART.
  explicit Uart8250(const Clock& clock, const uart::Chip& chip = uart::k16450);

  // ---- the program's side: register offsets 0..7 --------------------------
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The INTRPT output gated by MCR OUT2, which is what reaches the 8259.
  bool InterruptLine() const;
  void SetInterruptLineChanged(std::function<void(bool)> changed);

  // As the previous owner left the chip.
  void Configure(uint16_t divisor, uint8_t lcr, uint8_t mcr = 0, uint8_t ier = 0);
  // As the previous owner left a chip with FIFOs: on (the chip's own select
  // bits written too, with DLAB set, as its data sheet asks) at the trigger
  // level of FCR bits 6-7 (uart::kFcrTrigger1 to kFcrTrigger14), both
  // emptied. A chip without FIFOs has no FCR: nothing changes.
  void LeaveFifosOn(uint8_t trigger);

  // ---- faults of the card -------------------------------------------------------
  // A card whose OUT2 gate is not wired to the bus: no interrupt reaches the 8259.
  void SetInterruptWired(bool wired);
  // A transmitter whose clock has stopped: the byte in TSR never leaves, so
  // THR (or the FIFO) never empties again. Cleared, the byte takes its time.
  void SetTransmitterStalled(bool stalled);
  // A transmitter whose TEMT never comes: bytes leave and THRE comes as
  // usual, but LSR never shows the transmitter empty.
  void SetTransmitterNeverEmpty(bool neverEmpty);
  // A receiver whose data-available cause never clears: IIR reports received
  // data (while IER enables it) however often the program reads RBR, which
  // then gives the byte it last held.
  void SetReceiverStuck(bool stuck);

  // ---- the line in ------------------------------------------------------------
  // A byte in RBR now; if RBR still held one, it is overwritten and OE is set.
  // With the FIFOs on it joins the receive FIFO; a full FIFO keeps its
  // bytes, the new one is lost and OE is set.
  void Receive(uint8_t byte);
  // Bytes that arrive at the programmed speed: the first one byte time from
  // now, each next one a byte time later.
  void ReceiveAtLineSpeed(const std::vector<uint8_t>& bytes);
  void ReceiveAtLineSpeed(const std::string& bytes);
  // The modem inputs; a change sets the MSR's delta bits (RI on its trailing edge).
  void SetModemInputs(bool dcd, bool cts, bool dsr, bool ri);
  // OE, PE, FE, BI; with the FIFOs on, PE, FE and BI also set LSR bit 7. The
  // errors are the line's, not tied to a byte in the FIFO.
  void RaiseLineStatus(uint8_t bits);

  // ---- the line out -------------------------------------------------------------
  void SetSink(std::function<void(uint8_t)> sink);
  // Whatever carries the line follows the program's settings: `written` runs
  // after each write to LCR or to the divisor latch (DLAB set).
  void SetLineSettingsWritten(std::function<void()> written);
  // After each MCR write that changes DTR or RTS, with the new MCR.
  void SetModemOutputsChanged(std::function<void(uint8_t mcr)> changed);
  // Every byte that has left, with its time, while the record is kept (from
  // the start, unless KeepSentRecord(false): a live gate keeps none).
  const std::vector<SentByte>& sent() const { return sent_; }
  void KeepSentRecord(bool keep) { keepSent_ = keep; }
  std::vector<uint8_t> SentBytes() const;
  std::string SentText() const;
  void ClearSent() { sent_.clear(); }

  // ---- time -----------------------------------------------------------------------
  // (1 start + 5..8 data + parity + 1, 1.5 or 2 stop) bits * divisor * 16 clocks.
  int64_t ByteTimeNs() const;
  int64_t NextEventNs() const;  // kNever when nothing is due
  void AdvanceTo(int64_t time_ns);
  // Everything under way (the byte in TSR, a character time-out, the next
  // arrival) that much later: the chip was idle while the PC was held.
  void Postpone(int64_t delay_ns);
  bool TransmitterIdle() const { return !tsrBusy_ && txFifo_.empty(); }
  size_t PendingArrivals() const { return arrivals_.size(); }

  // ---- peeks without side effects ----------------------------------------------
  const uart::Chip& chip() const { return chip_; }
  bool fifos_on() const;
  // The FIFOs as they work now: the chip's own, or while its select bits
  // are not written, those of the chip it works as then.
  const uart::Chip& fifo_mode() const;
  size_t trigger_level() const;
  uint8_t fcr() const { return fcr_; }
  size_t rx_fifo_level() const { return rxFifo_.size(); }
  size_t tx_fifo_level() const { return txFifo_.size(); }
  uint8_t ier() const { return ier_; }
  uint8_t iir() const { return iir_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint8_t lsr() const { return lsr_; }
  uint8_t msr() const { return msr_; }
  uint8_t scr() const { return scr_; }
  uint8_t rbr() const { return rbr_; }
  uint16_t divisor() const { return divisor_; }
  bool thre_pending() const { return threPending_; }

 private:
  // The one place that derives IIR and the interrupt output from IER and the
  // pending causes.
  void UpdateInterrupt();
  bool ReceivedDataPending() const;
  void WriteFifoControl(uint8_t value, bool dlab);
  uint8_t ReadReceiver();
  void WriteTransmitter(uint8_t value);
  void StartShifting(int64_t start_ns);
  void FinishShifting();
  void RestartTimeout();
  void TimeOut();
  size_t TransmitDepth() const { return fifos_on() ? fifo_mode().fifoBytes : 1; }

  const Clock& clock_;
  const uart::Chip& chip_;
  uint8_t rbr_ = 0;
  uint8_t tsr_ = 0;
  uint8_t ier_ = 0;
  uint8_t iir_ = uart::kIirNoInt;
  uint8_t fcr_ = 0;
  uint8_t lcr_ = uart::kLcrWordLength8;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = uart::kLsrThre | uart::kLsrTemt;
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint16_t divisor_ = uart::kBaudBase / 2400;
  bool threPending_ = false;
  bool tsrBusy_ = false;
  int64_t tsrDone_ns_ = kNever;
  std::deque<uint8_t> txFifo_;  // THR itself (one byte) while the FIFOs are off
  std::deque<uint8_t> rxFifo_;  // with the FIFOs on; RBR serves otherwise
  bool timeoutPending_ = false;
  int64_t timeout_ns_ = kNever;
  bool interruptWired_ = true;
  bool transmitterStalled_ = false;
  bool transmitterNeverEmpty_ = false;
  bool receiverStuck_ = false;
  bool line_ = false;
  std::function<void(bool)> lineChanged_;
  std::function<void(uint8_t)> sink_;
  std::function<void()> lineSettingsWritten_;
  std::function<void(uint8_t)> modemOutputsChanged_;
  std::vector<SentByte> sent_;
  bool keepSent_ = true;
  std::deque<uint8_t> arrivals_;
  int64_t nextArrival_ns_ = kNever;
};

}  // namespace host
