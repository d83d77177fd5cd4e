// The PC's master 8259A interrupt controller at 20h/21h: IMR, IRR, ISR, fixed
// priorities (IRQ 0 highest), non-specific and specific EOI, edge-triggered
// inputs as the PC programs it.
#pragma once

#include <cstdint>

#include "platform/pc/pic.h"

namespace host {

class Pic8259 {
 public:
  // Port offsets 0 (20h) and 1 (21h).
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The level of IRQ input n. A request is latched only on a rising edge and
  // withdrawn when the line falls before it is acknowledged.
  void SetIrqLine(uint8_t irq, bool level) {
    const uint8_t bit = pic::Bit(irq);
    // Edge-triggered: only a rising edge latches a request, and the line must
    // stay high until the CPU acknowledges it; a request whose line has fallen
    // again is gone.
    if (level && !(lines_ & bit)) irr_ |= bit;
    if (!level) irr_ = static_cast<uint8_t>(irr_ & ~bit);
    lines_ = level ? static_cast<uint8_t>(lines_ | bit) : static_cast<uint8_t>(lines_ & ~bit);
  }
  bool IrqLine(uint8_t irq) const { return (lines_ >> irq) & 1; }

  // Whether any unmasked request is latched: PendingIrq can be >= 0 only then.
  bool RequestPending() const { return (irr_ & ~imr_) != 0; }
  // The IRQ that the CPU would take now (unmasked, not blocked by an
  // in-service IRQ of equal or higher priority), or -1.
  int PendingIrq() const;
  // The CPU's acknowledge: moves that IRQ from IRR to ISR; returns it or -1.
  int Acknowledge();
  void NonSpecificEoi();  // clears the highest-priority in-service bit

  // As the BBS and the BIOS left it.
  void SetImr(uint8_t imr) { imr_ = imr; }

  uint8_t imr() const { return imr_; }
  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t vector_base() const { return vectorBase_; }
  uint32_t eoi_count() const { return eoiCount_; }

 private:
  // Timer, keyboard, cascade and floppy open, as DOS leaves it.
  uint8_t imr_ = static_cast<uint8_t>(
      ~(pic::Bit(pic::kTimerIrq) | pic::Bit(pic::kKeyboardIrq) | pic::Bit(pic::kCascadeIrq) | pic::Bit(pic::kFloppyIrq)));
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t lines_ = 0;
  uint8_t vectorBase_ = pic::kFirstVector;
  bool readIsr_ = false;  // OCW3: the command port reads ISR instead of IRR
  uint8_t initStep_ = 0;  // ICW2..ICW4 expected on the mask port after ICW1
  bool needIcw3_ = false;
  bool needIcw4_ = false;
  uint32_t eoiCount_ = 0;
};

}  // namespace host
