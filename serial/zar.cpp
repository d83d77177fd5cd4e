#include "serial/zar.h"

#include "platform/runtime.h"
#include "serial/com_driver.h"

namespace serial {
namespace {

// What the far heap keeps beside the two rings for each open.
constexpr int32_t kRingOverheadBytes = 64;
// After a close the far heap takes back whatever it can.
constexpr int32_t kReclaimAllBytes = 999999;

constexpr uint8_t kCaseBit = 0x20;

ParityCode ParityFromLetter(const CountedString& parity) {
  if (parity.length == 0) return ParityCode::kNone;
  uint8_t letter = parity.text[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter & ~kCaseBit);
  switch (letter) {
    case 'S':
      return ParityCode::kSpace;
    case 'M':
      return ParityCode::kMark;
    case 'E':
      return ParityCode::kEven;
    case 'O':
      return ParityCode::kOdd;
    default:
      return ParityCode::kNone;
  }
}

// A size below 1 reaches the core as 0, which it refuses.
uint16_t RingSize(int16_t size) { return size < 1 ? 0 : static_cast<uint16_t>(size); }

}  // namespace

void ComOpen(int16_t& port, int16_t& receiveSize, int16_t& transmitSize, int16_t& status) {
  platform::AdjustFarHeap(
      -(static_cast<int32_t>(receiveSize) + static_cast<int32_t>(transmitSize) + kRingOverheadBytes));
  status = static_cast<int16_t>(ComAttach(port, RingSize(receiveSize), RingSize(transmitSize)));
}

void ComSetLine(const CountedString& parity, int16_t& dataBits, int16_t& stopBits) {
  ComLineControl(static_cast<uint16_t>(ParityFromLetter(parity)), static_cast<uint16_t>(dataBits),
                 static_cast<uint16_t>(stopBits));
}

void ComClose() {
  ComDetach();
  platform::AdjustFarHeap(kReclaimAllBytes);
}

}  // namespace serial
