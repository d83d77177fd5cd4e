// 64-bit division, which the 386 cannot do in one instruction: g++ calls
// these for int64_t / and %. Shift and subtract only, so that they cannot
// be compiled into calls to themselves; the link drops them while unused.
#include <cstdint>

namespace {

uint64_t DivideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  uint64_t quotient = 0;
  uint64_t rest = 0;
  if (divisor != 0) {
    for (int bit = 63; bit >= 0; --bit) {
      rest = (rest << 1) | ((dividend >> bit) & 1);
      if (rest >= divisor) {
        rest -= divisor;
        quotient |= uint64_t{1} << bit;
      }
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t a, uint64_t b) { return DivideUnsigned(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t rest;
  DivideUnsigned(a, b, &rest);
  return rest;
}

int64_t __divdi3(int64_t a, int64_t b) {
  const uint64_t q = DivideUnsigned(Magnitude(a), Magnitude(b), nullptr);
  return (a < 0) != (b < 0) ? static_cast<int64_t>(uint64_t{0} - q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t rest;
  DivideUnsigned(Magnitude(a), Magnitude(b), &rest);
  return a < 0 ? static_cast<int64_t>(uint64_t{0} - rest) : static_cast<int64_t>(rest);
}

}  // extern "C"
