// Text to number and back: leading blanks, an optional sign, decimal digits
// up to the first other byte, a value beyond the signed 32-bit range
// saturated; and a number in decimal digits.
#include <cstdint>

#include "platform/runtime.h"

namespace platform {

namespace {
constexpr uint8_t kBlank = ' ';
constexpr uint32_t kMagnitudeLimit = 0x80000000u;  // enough to saturate either way
}  // namespace

int32_t TextToNumber(const CountedString& text) {
  const uint8_t* p = text.text;
  const uint8_t* const end = p + text.length;
  while (p != end && *p == kBlank) ++p;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  uint32_t magnitude = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    // Ten times the limit would not fit: past a tenth of it, the limit.
    magnitude = magnitude > kMagnitudeLimit / 10 ? kMagnitudeLimit : magnitude * 10 + static_cast<uint32_t>(*p - '0');
    if (magnitude > kMagnitudeLimit) magnitude = kMagnitudeLimit;
  }
  if (negative) return static_cast<int32_t>(0u - magnitude);  // -2147483648 at most
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

uint16_t NumberToText(int32_t value, uint8_t* text) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  uint16_t length = 0;
  if (value < 0) {
    magnitude = 0u - magnitude;
    text[length++] = '-';
  }
  // The digits from the last, once their count is known.
  uint32_t rest = magnitude;
  do {
    ++length;
    rest /= 10;
  } while (rest != 0);
  uint8_t* digit = text + length;
  do {
    *--digit = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return length;
}

}  // namespace platform
