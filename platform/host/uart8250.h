// An 8250/16450 UART as the chip behaves (no program-visible FIFO): the
// register file with the divisor latch under DLAB, the interrupt
// identification recomputed in one place from IER and the pending causes,
// a transmitter that holds one byte in THR and shifts one in TSR for one
// byte time at the programmed speed and framing, and the receiver's RBR.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace host {

class Clock;

class Uart8250 {
 public:
  // The UART's crystal: 1.8432 MHz, sixteen clocks per bit at divisor 1.
  static constexpr uint32_t kInputClockHz = 1843200;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  struct SentByte {
    uint8_t value = 0;
    int64_t time_ns = 0;  // when its last stop bit left the line
  };

  explicit Uart8250(const Clock& clock);

  // ---- the program's side: register offsets 0..7 --------------------------
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The INTRPT output gated by MCR OUT2, which is what reaches the 8259.
  bool InterruptLine() const;
  void SetInterruptLineChanged(std::function<void(bool)> changed);

  // As the previous owner left the chip.
  void Configure(uint16_t divisor, uint8_t lcr, uint8_t mcr = 0, uint8_t ier = 0);

  // ---- the line in ------------------------------------------------------------
  // A byte in RBR now; if RBR still held one, it is overwritten and OE is set.
  void Receive(uint8_t byte);
  // Bytes that arrive at the programmed speed: the first one byte time from
  // now, each next one a byte time later.
  void ReceiveAtLineSpeed(const std::vector<uint8_t>& bytes);
  void ReceiveAtLineSpeed(const std::string& bytes);
  // The modem inputs; a change sets the MSR's delta bits (RI on its trailing edge).
  void SetModemInputs(bool dcd, bool cts, bool dsr, bool ri);
  void RaiseLineStatus(uint8_t bits);  // OE, PE, FE, BI

  // ---- the line out -------------------------------------------------------------
  void SetSink(std::function<void(uint8_t)> sink);
  // Whatever carries the line follows the program's settings: `written` runs
  // after each write to LCR or to the divisor latch (DLAB set).
  void SetLineSettingsWritten(std::function<void()> written);
  // After each MCR write that changes DTR or RTS, with the new MCR.
  void SetModemOutputsChanged(std::function<void(uint8_t mcr)> changed);
  const std::vector<SentByte>& sent() const { return sent_; }
  std::vector<uint8_t> SentBytes() const;
  std::string SentText() const;
  void ClearSent() { sent_.clear(); }

  // ---- time -----------------------------------------------------------------------
  // (1 start + 5..8 data + parity + 1, 1.5 or 2 stop) bits * divisor * 16 clocks.
  int64_t ByteTimeNs() const;
  int64_t NextEventNs() const;  // kNever when nothing is due
  void AdvanceTo(int64_t time_ns);
  bool TransmitterIdle() const { return !tsrBusy_ && !thrFull_; }
  size_t PendingArrivals() const { return arrivals_.size(); }

  // ---- peeks without side effects ----------------------------------------------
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
  void StartShifting(uint8_t byte, int64_t start_ns);
  void FinishShifting();

  const Clock& clock_;
  uint8_t rbr_ = 0;
  uint8_t thr_ = 0;
  uint8_t tsr_ = 0;
  uint8_t ier_ = 0;
  uint8_t iir_ = 0x01;
  uint8_t lcr_ = 0x03;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = 0x60;  // THRE and TEMT
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint16_t divisor_ = 48;  // 2400 bit/s
  bool threPending_ = false;
  bool thrFull_ = false;
  bool tsrBusy_ = false;
  int64_t tsrDone_ns_ = kNever;
  bool line_ = false;
  std::function<void(bool)> lineChanged_;
  std::function<void(uint8_t)> sink_;
  std::function<void()> lineSettingsWritten_;
  std::function<void(uint8_t)> modemOutputsChanged_;
  std::vector<SentByte> sent_;
  std::deque<uint8_t> arrivals_;
  int64_t nextArrival_ns_ = kNever;
};

}  // namespace host
