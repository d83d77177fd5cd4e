// Takes a fuzz input apart: fixed fields first, then whatever is left. Past
// the end every read gives 0, so any input, even an empty one, is a case.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ >= size_; }
  size_t Left() const { return Empty() ? 0 : size_ - position_; }

  uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // A number from 0 to limit - 1 (limit at least 1), from one byte.
  uint8_t Below(uint8_t limit) { return static_cast<uint8_t>(Byte() % limit); }

  // The rest of the input, taken whole.
  const uint8_t* Rest(size_t& size) {
    size = Left();
    const uint8_t* rest = data_ + (Empty() ? size_ : position_);
    position_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace fuzz
