// The 80x25 colour text screen: character and attribute cells in the emulated
// video memory at B800:0000, with the cursor, the mode and the active page as
// the BIOS keeps them. Rows and columns count from 0, as the BIOS counts.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr uint8_t kBlankAttribute = 0x07;
  static constexpr uint16_t kVideoSegment = 0xB800;

  explicit TextScreen(uint8_t* cells);  // kRows * kColumns * 2 bytes

  uint8_t Char(int row, int column) const;
  uint8_t Attribute(int row, int column) const;
  void Put(int row, int column, uint8_t character, uint8_t attribute);
  // The row's 80 characters, and the same without trailing blanks.
  std::string RowText(int row) const;
  std::string Line(int row) const;

  int cursor_row() const { return cursorRow_; }
  int cursor_column() const { return cursorColumn_; }
  void SetCursor(int row, int column);
  uint8_t mode() const { return mode_; }
  uint8_t page() const { return page_; }
  void SetPage(uint8_t page) { page_ = page; }
  uint32_t bells() const { return bells_; }

  // INT 10h 00h: 80x25 text modes (2, 3, 7; 0 and 1 too) clear to attribute
  // 07h unless bit 7 asks to keep the cells; every mode is remembered.
  void SetMode(uint8_t mode);
  void Clear(uint8_t attribute);
  // The window's rows move up (down) by lines; lines 0 blanks the window.
  void ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attribute);
  void ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attribute);
  // INT 10h 09h / 0Ah: count copies from the cursor on, the cursor stays.
  void WriteRepeated(uint8_t character, uint8_t attribute, uint16_t count);
  void WriteRepeatedKeepAttribute(uint8_t character, uint16_t count);
  // INT 10h 0Eh: CR, LF, BS and BEL act; other bytes are shown and the cursor
  // moves on, wrapping and scrolling; cells keep their attribute.
  void Teletype(uint8_t character);

 private:
  uint8_t* cells_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  uint8_t mode_ = 3;
  uint8_t page_ = 0;
  uint32_t bells_ = 0;
};

}  // namespace host
