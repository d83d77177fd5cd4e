// Text to number: leading blanks, an optional sign, decimal digits up to the
// first other byte; a value beyond the signed 16-bit range saturates.
#include <cstdint>

#include "platform/runtime.h"

namespace platform {

namespace {
constexpr uint8_t kBlank = ' ';
constexpr int32_t kMagnitudeLimit = 32768;  // enough to saturate either way
}  // namespace

int16_t TextToNumber(const CountedString& text) {
  const uint8_t* p = text.text;
  const uint8_t* const end = p + text.length;
  while (p != end && *p == kBlank) ++p;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  int32_t magnitude = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kMagnitudeLimit) magnitude = kMagnitudeLimit;
  }
  if (negative) return static_cast<int16_t>(-magnitude);  // -32768 at most
  return static_cast<int16_t>(magnitude > INT16_MAX ? INT16_MAX : magnitude);
}

}  // namespace platform
