// Text to number: leading blanks, an optional sign, decimal digits up to the
// first other byte; a value beyond the signed 16-bit range saturates.
#include <cstdint>

#include "platform/runtime.h"

namespace platform {

namespace {
constexpr uint8_t kBlank = ' ';
constexpr int32_t kMagnitudeLimit = 32768;  // enough to saturate either way
}  // namespace

// Out of line: its loop keeps fewer values live on its own than inside its caller.
[[gnu::noinline]] int16_t TextToNumber(const CountedString& text) {
  uint16_t position = 0;
  while (position < text.length && text.text[position] == kBlank) ++position;
  bool negative = false;
  if (position < text.length && (text.text[position] == '-' || text.text[position] == '+')) {
    negative = text.text[position] == '-';
    ++position;
  }
  int32_t magnitude = 0;
  for (; position < text.length; ++position) {
    const uint8_t byte = text.text[position];
    if (byte < '0' || byte > '9') break;
    magnitude = magnitude * 10 + (byte - '0');
    if (magnitude > kMagnitudeLimit) magnitude = kMagnitudeLimit;
  }
  if (negative) return static_cast<int16_t>(-magnitude);  // -32768 at most
  return static_cast<int16_t>(magnitude > INT16_MAX ? INT16_MAX : magnitude);
}

}  // namespace platform
