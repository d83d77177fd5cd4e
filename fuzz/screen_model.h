// The local screen as a sysop must see it after the gate: one page of 25
// rows of 80 (or, in the 40-column modes, 40) character and attribute cells,
// laid out as the colour adapter keeps them (character, then attribute), the
// report printed from a cursor, lines wrapping at the last column and the
// page scrolling up at the bottom.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kMostColumns = 80;

  explicit ScreenModel(int columns = kMostColumns) : columns_(columns) {}

  int columns() const { return columns_; }
  size_t Bytes() const { return static_cast<size_t>(kRows * columns_ * 2); }
  ScreenCell At(int row, int column) const {
    const size_t at = static_cast<size_t>(row * columns_ + column) * 2;
    return ScreenCell{bytes_[at], bytes_[at + 1]};
  }
  void Put(int row, int column, ScreenCell cell) {
    const size_t at = static_cast<size_t>(row * columns_ + column) * 2;
    bytes_[at] = cell.character;
    bytes_[at + 1] = cell.attribute;
  }
  int row() const { return row_; }
  int column() const { return column_; }
  const uint8_t* bytes() const { return bytes_.data(); }
  void CopyFrom(const uint8_t* page) { std::memcpy(bytes_.data(), page, Bytes()); }

  void Fill(ScreenCell cell) {
    for (size_t at = 0; at < Bytes(); at += 2) {
      bytes_[at] = cell.character;
      bytes_[at + 1] = cell.attribute;
    }
  }
  void SetCursor(int row, int column) {
    row_ = row;
    column_ = column;
  }
  // A line at the cursor: its bytes in `attribute`, wrapping before the
  // byte that would go beyond the last column; then the cursor at the
  // start of the next row. Below the last row the page scrolls up and the
  // new row is blank in `attribute`.
  void PrintLine(const std::string& text, uint8_t attribute) {
    int row = row_;
    int column = column_;
    for (const char byte : text) {
      if (column == columns_) {
        row = NextRow(row, attribute);
        column = 0;
      }
      Put(row, column, ScreenCell{static_cast<uint8_t>(byte), attribute});
      ++column;
    }
    row_ = NextRow(row, attribute);
    column_ = 0;
  }

  // Text written to the console (DOS handle 2): each byte at the cursor in
  // the attribute its cell has; CR to column 0, LF to the next row; at the
  // bottom the page scrolls and the new row takes the attribute of the cell
  // under the cursor.
  void Teletype(const std::string& text) {
    for (const char byte : text) {
      if (byte == '\r') {
        column_ = 0;
        continue;
      }
      if (byte != '\n') {
        Put(row_, column_, ScreenCell{static_cast<uint8_t>(byte), At(row_, column_).attribute});
        if (++column_ < columns_) continue;
        column_ = 0;
      }
      row_ = NextRow(row_, At(row_, column_).attribute);
    }
  }

 private:
  int NextRow(int row, uint8_t attribute) {
    if (row + 1 < kRows) return row + 1;
    const size_t rowBytes = static_cast<size_t>(columns_ * 2);
    std::memmove(bytes_.data(), bytes_.data() + rowBytes, Bytes() - rowBytes);
    for (int c = 0; c < columns_; ++c) Put(kRows - 1, c, ScreenCell{' ', attribute});
    return kRows - 1;
  }

  int columns_;
  std::array<uint8_t, kRows * kMostColumns * 2> bytes_{};
  int row_ = 0;
  int column_ = 0;
};

}  // namespace fuzz
