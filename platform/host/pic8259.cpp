#include "platform/host/pic8259.h"

namespace host {

namespace {
constexpr uint8_t kIcw1 = 0x10;        // on the command port: start of initialisation
constexpr uint8_t kIcw1Single = 0x02;  // no ICW3
constexpr uint8_t kIcw1NeedIcw4 = 0x01;
constexpr uint8_t kOcw3 = 0x08;  // bit 3 set (bit 4 clear): OCW3, else OCW2
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2CommandMask = 0xE0;
constexpr uint8_t kOcw2NonSpecificEoi = 0x20;
constexpr uint8_t kOcw2SpecificEoi = 0x60;
constexpr uint8_t kOcw2LevelMask = 0x07;

// Fixed priority: the lowest-numbered set bit, or -1.
int Highest(uint8_t bits) { return bits == 0 ? -1 : __builtin_ctz(bits); }
}  // namespace

uint8_t Pic8259::Read(uint8_t offset) {
  if (offset == 1) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint8_t offset, uint8_t value) {
  if (offset == 0) {
    if (value & kIcw1) {
      // ICW1 clears the mask and the in-service bits and waits for ICW2..4.
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      readIsr_ = false;
      needIcw3_ = (value & kIcw1Single) == 0;
      needIcw4_ = (value & kIcw1NeedIcw4) != 0;
      initStep_ = 2;
    } else if (value & kOcw3) {
      if (value & kOcw3ReadRegister) readIsr_ = (value & kOcw3ReadIsr) != 0;
    } else {
      const uint8_t command = value & kOcw2CommandMask;
      if (command == kOcw2NonSpecificEoi) {
        NonSpecificEoi();
      } else if (command == kOcw2SpecificEoi) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & kOcw2LevelMask)));
        ++eoiCount_;
      }
    }
    return;
  }
  switch (initStep_) {
    case 2:
      vectorBase_ = static_cast<uint8_t>(value & 0xF8);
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
