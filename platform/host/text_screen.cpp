/*
 * Carries out the video BIOS's text operations directly on the video memory handed to the
 * constructor, so no second copy of the screen has to be kept in step. Cell addresses are worked
 * out from the current mode's column count, so a mode change also changes where a given page and
 * row lie. Teletype combines a page's cursor, single-cell writes and ScrollUp. Single-cell reads
 * off the page give a blank, and such writes do nothing.
 */
#include "platform/host/text_screen.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
}  // namespace

TextScreen::TextScreen(uint8_t* videoMemory) : video_(videoMemory) {
  // The mode already has its 80-column default here, so this writes 2,000 cells in each page; the
  // memory must be there before construction.
  for (int page = 0; page < kPages; ++page) Clear(kBlankAttribute, page);
}

uint8_t* TextScreen::CellAt(int page, int row, int column) const {
  // A page number that is already resolved passes through unchanged, so callers may hand in either
  // form.
  page = Resolve(page);
  const int width = columns();
  if (!Valid(page) || row < 0 || row >= kRows || column < 0 || column >= width) return nullptr;
  // A cell is two bytes, character then attribute. At 80 columns, page 1, row 2, column 5 lies at
  // 4,096 + (160 + 5) * 2 = 4,426.
  return video_ + page * PageBytes() + (row * width + column) * 2;
}

uint8_t TextScreen::Char(int row, int column, int page) const {
  const uint8_t* cell = CellAt(page, row, column);
  return cell == nullptr ? kBlank : cell[0];
}

uint8_t TextScreen::Attribute(int row, int column, int page) const {
  const uint8_t* cell = CellAt(page, row, column);
  return cell == nullptr ? kBlankAttribute : cell[1];
}

void TextScreen::Put(int row, int column, uint8_t character, uint8_t attribute, int page) {
  uint8_t* cell = CellAt(page, row, column);
  if (cell == nullptr) return;
  cell[0] = character;
  cell[1] = attribute;
}

std::string TextScreen::RowText(int row, int page) const {
  std::string text;
  for (int column = 0; column < columns(); ++column) text += static_cast<char>(Char(row, column, page));
  return text;
}

std::string TextScreen::Line(int row, int page) const {
  std::string text = RowText(row, page);
  // For a row of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int TextScreen::cursor_row(int page) const {
  page = Resolve(page);
  return Valid(page) ? cursors_[page].row : 0;
}

int TextScreen::cursor_column(int page) const {
  page = Resolve(page);
  return Valid(page) ? cursors_[page].column : 0;
}

void TextScreen::SetCursor(int row, int column, int page) {
  page = Resolve(page);
  if (!Valid(page)) return;
  // Out-of-range positions are clamped, not refused: column 100 becomes 79 at 80 columns.
  // WriteRepeated relies on this when it turns the cursor into a cell number.
  cursors_[page].row = std::clamp(row, 0, kRows - 1);
  cursors_[page].column = std::clamp(column, 0, columns() - 1);
}

void TextScreen::SetPage(uint8_t page) {
  if (Valid(page)) page_ = page;
}

void TextScreen::SetMode(uint8_t mode) {
  const uint8_t number = mode & static_cast<uint8_t>(~video::kModeKeepCells);
  // Stored before the clearing below, because Clear takes its page spacing and cell count from the
  // mode.
  mode_ = number;
  page_ = 0;
  cursors_ = {};
  // Other modes leave the cells alone, though their page and cursors have been reset too.
  const bool text = number <= video::kModeText80Colour || number == video::kModeText80Mono;
  if (text && !(mode & video::kModeKeepCells)) {
    for (int page = 0; page < kPages; ++page) Clear(kBlankAttribute, page);
  }
}

uint8_t* TextScreen::PageCells(int page) const {
  page = Resolve(page);
  return Valid(page) ? video_ + page * PageBytes() : nullptr;
}

namespace {
// A run of cells set to one character and attribute.
void FillCells(uint8_t* cell, int count, uint8_t character, uint8_t attribute) {
  for (int i = 0; i < count; ++i, cell += 2) {
    cell[0] = character;
    cell[1] = attribute;
  }
}
}  // namespace

void TextScreen::Clear(uint8_t attribute, int page) {
  uint8_t* const cells = PageCells(page);
  if (cells != nullptr) FillCells(cells, kRows * columns(), kBlank, attribute);
}

void TextScreen::ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attribute, int page) {
  const int width = columns();
  // Only the bottom right corner is clamped; top and left are used as given and must be 0 or more.
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, width - 1);
  uint8_t* const cells = PageCells(page);
  if (cells == nullptr || top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // Zero, negative or too large a distance becomes the full height, so no row has a source inside
  // the window and all of it is blanked.
  if (lines <= 0 || lines >= height) lines = height;
  const size_t rowBytes = static_cast<size_t>(right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row) {
    uint8_t* const to = cells + (row * width + left) * 2;
    const int from = row + lines;
    if (from <= bottom) {
      std::memmove(to, cells + (from * width + left) * 2, rowBytes);
    } else {
      FillCells(to, right - left + 1, kBlank, attribute);
    }
  }
}

void TextScreen::ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attribute,
                            int page) {
  const int width = columns();
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, width - 1);
  uint8_t* const cells = PageCells(page);
  if (cells == nullptr || top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const size_t rowBytes = static_cast<size_t>(right - left + 1) * 2;
  for (int row = bottom; row >= top; --row) {
    uint8_t* const to = cells + (row * width + left) * 2;
    const int from = row - lines;
    if (from >= top) {
      std::memmove(to, cells + (from * width + left) * 2, rowBytes);
    } else {
      FillCells(to, right - left + 1, kBlank, attribute);
    }
  }
}

void TextScreen::WriteRepeated(uint8_t character, uint8_t attribute, uint16_t count, int page) {
  uint8_t* const cells = PageCells(page);
  if (cells == nullptr) return;
  const int cell = cursor_row(page) * columns() + cursor_column(page);
  // The run goes on across row ends but stops at the end of the page: from row 24, column 70 of
  // 80, cell 1,990, at most 10 cells are written.
  FillCells(cells + cell * 2, std::min<int>(count, kRows * columns() - cell), character, attribute);
}

void TextScreen::WriteRepeatedKeepAttribute(uint8_t character, uint16_t count, int page) {
  int cell = cursor_row(page) * columns() + cursor_column(page);
  for (uint16_t i = 0; i < count && cell < kRows * columns(); ++i, ++cell) {
    const int row = cell / columns();
    const int column = cell % columns();
    // Written cell by cell because each one's own attribute has to be read back first.
    Put(row, column, character, Attribute(row, column, page), page);
  }
}

void TextScreen::Teletype(uint8_t character, int page) {
  page = Resolve(page);
  if (!Valid(page)) return;
  Cursor& cursor = cursors_[page];
  switch (character) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      // Moves the cursor without erasing, and does not go back to the previous row.
      if (cursor.column > 0) --cursor.column;
      return;
    case kCarriageReturn:
      cursor.column = 0;
      return;
    case kLineFeed:
      // Leaves the switch for the new-line step below with the column unchanged.
      break;
    default:
      Put(cursor.row, cursor.column, character, Attribute(cursor.row, cursor.column, page), page);
      // After column 79 of 80 the column reaches 80, so it returns to 0 and the new-line step
      // follows.
      if (++cursor.column < columns()) return;
      cursor.column = 0;
      break;
  }
  // A new line; at the bottom the page scrolls and the new row takes the
  // attribute of the cell under the cursor, as the BIOS does.
  if (cursor.row < kRows - 1) {
    ++cursor.row;
    return;
  }
  // The attribute is read before any row moves. After a wrap it comes from column 0 of the bottom
  // row, and the cursor stays on that row.
  ScrollUp(0, 0, kRows - 1, columns() - 1, 1, Attribute(cursor.row, cursor.column, page), page);
}

}  // namespace host
