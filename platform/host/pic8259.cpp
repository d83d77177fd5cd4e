#include "platform/host/pic8259.h"

#include "platform/pc/pic.h"

namespace host {

namespace {
constexpr uint8_t kCommandOffset = 0;  // 20h
constexpr uint8_t kMaskOffset = 1;     // 21h

// Fixed priority: the lowest-numbered set bit, or -1.
int Highest(uint8_t bits) { return bits == 0 ? -1 : __builtin_ctz(bits); }
}  // namespace

uint8_t Pic8259::Read(uint8_t offset) {
  if (offset == kMaskOffset) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint8_t offset, uint8_t value) {
  if (offset == kCommandOffset) {
    if (value & pic::kIcw1) {
      // ICW1 clears the mask and the in-service bits and waits for ICW2..4.
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      readIsr_ = false;
      needIcw3_ = (value & pic::kIcw1Single) == 0;
      needIcw4_ = (value & pic::kIcw1NeedIcw4) != 0;
      initStep_ = 2;
    } else if (value & pic::kOcw3) {
      if (value & pic::kOcw3ReadRegister) readIsr_ = (value & pic::kOcw3ReadIsr) != 0;
    } else {
      const uint8_t command = value & pic::kOcw2CommandMask;
      if (command == pic::kNonSpecificEoi) {
        NonSpecificEoi();
      } else if (command == pic::kSpecificEoi) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & pic::kOcw2LevelMask)));
        ++eoiCount_;
      }
    }
    return;
  }
  switch (initStep_) {
    case 2:
      vectorBase_ = static_cast<uint8_t>(value & pic::kIcw2VectorMask);
      initStep_ = needIcw3_ ? 3 : (needIcw4_ ? 4 : 0);
      return;
    case 3:
      initStep_ = needIcw4_ ? 4 : 0;
      return;
    case 4:
      initStep_ = 0;
      return;
    default:
      imr_ = value;
      return;
  }
}

int Pic8259::PendingIrq() const {
  const int request = Highest(static_cast<uint8_t>(irr_ & ~imr_));
  if (request < 0) return -1;
  const int inService = Highest(isr_);
  if (inService >= 0 && inService <= request) return -1;
  return request;
}

int Pic8259::Acknowledge() {
  const int irq = PendingIrq();
  if (irq < 0) return -1;
  irr_ = static_cast<uint8_t>(irr_ & ~(1u << irq));
  isr_ = static_cast<uint8_t>(isr_ | (1u << irq));
  return irq;
}

void Pic8259::NonSpecificEoi() {
  const int irq = Highest(isr_);
  if (irq >= 0) isr_ = static_cast<uint8_t>(isr_ & ~(1u << irq));
  ++eoiCount_;
}

}  // namespace host
