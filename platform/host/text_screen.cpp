#include "platform/host/text_screen.h"

#include <algorithm>

namespace host {

namespace {
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kKeepCells = 0x80;  // mode bit 7: do not clear the display
}  // namespace

TextScreen::TextScreen(uint8_t* cells) : cells_(cells) { Clear(kBlankAttribute); }

uint8_t TextScreen::Char(int row, int column) const { return cells_[(row * kColumns + column) * 2]; }

uint8_t TextScreen::Attribute(int row, int column) const { return cells_[(row * kColumns + column) * 2 + 1]; }

void TextScreen::Put(int row, int column, uint8_t character, uint8_t attribute) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  cells_[(row * kColumns + column) * 2] = character;
  cells_[(row * kColumns + column) * 2 + 1] = attribute;
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  for (int column = 0; column < kColumns; ++column) text += static_cast<char>(Char(row, column));
  return text;
}

std::string TextScreen::Line(int row) const {
  std::string text = RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TextScreen::SetCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 0, kRows - 1);
  cursorColumn_ = std::clamp(column, 0, kColumns - 1);
}

void TextScreen::SetMode(uint8_t mode) {
  const uint8_t number = mode & static_cast<uint8_t>(~kKeepCells);
  mode_ = number;
  page_ = 0;
  cursorRow_ = 0;
  cursorColumn_ = 0;
  const bool text = number <= 3 || number == 7;
  if (text && !(mode & kKeepCells)) Clear(kBlankAttribute);
}

void TextScreen::Clear(uint8_t attribute) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) Put(row, column, kBlank, attribute);
  }
}

void TextScreen::ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attribute) {
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const int from = row + lines;
      if (from <= bottom) {
        Put(row, column, Char(from, column), Attribute(from, column));
      } else {
        Put(row, column, kBlank, attribute);
      }
    }
  }
}

void TextScreen::ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attribute) {
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int row = bottom; row >= top; --row) {
    for (int column = left; column <= right; ++column) {
      const int from = row - lines;
      if (from >= top) {
        Put(row, column, Char(from, column), Attribute(from, column));
      } else {
        Put(row, column, kBlank, attribute);
      }
    }
  }
}

void TextScreen::WriteRepeated(uint8_t character, uint8_t attribute, uint16_t count) {
  int cell = cursorRow_ * kColumns + cursorColumn_;
  for (uint16_t i = 0; i < count && cell < kRows * kColumns; ++i, ++cell) {
    Put(cell / kColumns, cell % kColumns, character, attribute);
  }
}

void TextScreen::WriteRepeatedKeepAttribute(uint8_t character, uint16_t count) {
  int cell = cursorRow_ * kColumns + cursorColumn_;
  for (uint16_t i = 0; i < count && cell < kRows * kColumns; ++i, ++cell) {
    const int row = cell / kColumns;
    const int column = cell % kColumns;
    Put(row, column, character, Attribute(row, column));
  }
}

void TextScreen::Teletype(uint8_t character) {
  switch (character) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (cursorColumn_ > 0) --cursorColumn_;
      return;
    case kCarriageReturn:
      cursorColumn_ = 0;
      return;
    case kLineFeed:
      break;
    default:
      Put(cursorRow_, cursorColumn_, character, Attribute(cursorRow_, cursorColumn_));
      if (++cursorColumn_ < kColumns) return;
      cursorColumn_ = 0;
      break;
  }
  // A new line; at the bottom the screen scrolls and the new row takes the
  // attribute of the cell under the cursor, as the BIOS does.
  if (cursorRow_ < kRows - 1) {
    ++cursorRow_;
    return;
  }
  ScrollUp(0, 0, kRows - 1, kColumns - 1, 1, Attribute(cursorRow_, cursorColumn_));
}

}  // namespace host
