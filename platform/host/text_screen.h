// The colour text screen: character and attribute cells in the emulated
// video memory at B800:0000, 25 rows of 80 columns (40 in modes 0 and 1),
// eight display pages of 4 KiB (2 KiB at 40 columns) as the colour adapter
// keeps them, each with its cursor, and the mode. Rows and columns count from
// 0, as the BIOS counts. What a person sees is the active page: the calls
// without a page act on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc/video.h"

namespace host {

class TextScreen {
 public:
  static constexpr int kColumns = video::kColumns;  // the widest mode's
  static constexpr int kColumns40 = video::kColumns40;
  static constexpr int kRows = video::kRows;
  static constexpr int kPages = video::kColourPages;
  static constexpr uint16_t kPageBytes = video::kColourPageBytes;  // the widest mode's
  static constexpr uint8_t kBlankAttribute = video::kLightGreyOnBlack;
  static constexpr uint16_t kVideoSegment = video::kColourSegment;
  static constexpr int kActivePage = -1;  // as a page argument: the page shown

  explicit TextScreen(uint8_t* videoMemory);  // kPages * kPageBytes bytes

  uint8_t Char(int row, int column, int page = kActivePage) const;
  uint8_t Attribute(int row, int column, int page = kActivePage) const;
  void Put(int row, int column, uint8_t character, uint8_t attribute, int page = kActivePage);
  // The row's cells as they lie in video memory, character and attribute
  // byte by byte, as many as the mode's columns; nullptr for a row or page
  // that is not there.
  const uint8_t* RowCells(int row, int page = kActivePage) const { return CellAt(page, row, 0); }
  // The row's characters (as many as the mode's columns), and the same
  // without trailing blanks.
  std::string RowText(int row, int page = kActivePage) const;
  std::string Line(int row, int page = kActivePage) const;

  int cursor_row(int page = kActivePage) const;
  int cursor_column(int page = kActivePage) const;
  void SetCursor(int row, int column, int page = kActivePage);
  uint8_t mode() const { return mode_; }
  int columns() const {
    return mode_ == video::kModeText40Grey || mode_ == video::kModeText40Colour ? kColumns40 : kColumns;
  }
  // How far apart the pages lie in video memory in the mode in use.
  uint16_t PageBytes() const { return columns() == kColumns40 ? kPageBytes / 2 : kPageBytes; }
  uint8_t page() const { return page_; }
  void SetPage(uint8_t page);  // pages beyond the eighth are ignored
  uint32_t bells() const { return bells_; }

  // INT 10h 00h: the text modes (0 and 1 of 40 columns, 2, 3 and 7 of 80)
  // clear every page to attribute 07h unless bit 7 asks to keep the cells;
  // page 0 becomes active and every cursor goes home. Every mode is
  // remembered.
  void SetMode(uint8_t mode);
  void Clear(uint8_t attribute, int page = kActivePage);
  // The window's rows move up (down) by lines; lines 0 blanks the window.
  void ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attribute,
                int page = kActivePage);
  void ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attribute,
                  int page = kActivePage);
  // INT 10h 09h / 0Ah: count copies from the page's cursor on; the cursor stays.
  void WriteRepeated(uint8_t character, uint8_t attribute, uint16_t count, int page = kActivePage);
  void WriteRepeatedKeepAttribute(uint8_t character, uint16_t count, int page = kActivePage);
  // INT 10h 0Eh: CR, LF, BS and BEL act; other bytes are shown and the cursor
  // moves on, wrapping and scrolling; cells keep their attribute.
  void Teletype(uint8_t character, int page = kActivePage);

 private:
  struct Cursor {
    int row = 0;
    int column = 0;
  };
  int Resolve(int page) const { return page == kActivePage ? page_ : page; }
  static bool Valid(int page) { return page >= 0 && page < kPages; }
  uint8_t* CellAt(int page, int row, int column) const;
  uint8_t* PageCells(int page) const;  // the page's first cell, or nullptr

  uint8_t* video_;
  std::array<Cursor, kPages> cursors_{};
  uint8_t mode_ = video::kModeText80Colour;
  uint8_t page_ = 0;
  uint32_t bells_ = 0;
};

}  // namespace host
