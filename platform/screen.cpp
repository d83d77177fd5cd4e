// The local screen by the video BIOS (INT 10h): 25 rows of text, one attribute
// for everything written, bytes shown as their glyphs.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"

namespace platform {

namespace {

namespace bios {
inline constexpr uint8_t kVideoInterrupt = 0x10;
inline constexpr uint8_t kSetMode = 0x00;
inline constexpr uint8_t kSetCursor = 0x02;
inline constexpr uint8_t kGetCursor = 0x03;
inline constexpr uint8_t kSelectPage = 0x05;
inline constexpr uint8_t kScrollUp = 0x06;
inline constexpr uint8_t kWriteCharacter = 0x09;  // glyph and attribute at the cursor, no control bytes
inline constexpr uint8_t kGetMode = 0x0F;
// The 80-column text modes: 2 and 3 on a colour adapter, 7 on a monochrome one.
inline constexpr uint8_t kModeText80Grey = 0x02;
inline constexpr uint8_t kModeText80Colour = 0x03;
inline constexpr uint8_t kModeText80Mono = 0x07;
}  // namespace bios

constexpr uint8_t kRows = 25;
constexpr uint8_t kDefaultAttribute = 0x07;  // light grey on black

uint8_t attribute = kDefaultAttribute;

Regs VideoCall(uint8_t function) {
  Regs regs;
  regs.set_ah(function);
  return regs;
}

// The page shown and the width of the mode in use: a BBS may leave a
// 40-column mode behind, and lines must wrap where that screen ends.
struct VideoState {
  uint8_t page;
  uint8_t columns;
};

VideoState CurrentVideoState() {
  Regs regs = VideoCall(bios::kGetMode);
  Interrupt(bios::kVideoInterrupt, regs);
  return VideoState{regs.bh(), regs.ah() != 0 ? regs.ah() : static_cast<uint8_t>(80)};
}

uint8_t ActivePage() { return CurrentVideoState().page; }

// Row and column from 0.
void PlaceCursor(uint8_t page, uint8_t row, uint8_t column) {
  Regs regs = VideoCall(bios::kSetCursor);
  regs.set_bh(page);
  regs.set_dh(row);
  regs.set_dl(column);
  Interrupt(bios::kVideoInterrupt, regs);
}

// Scrolls rows top..24 up by `lines` (0: blanks them all) in the current attribute.
void ScrollUp(uint8_t lines, uint8_t columns) {
  Regs regs = VideoCall(bios::kScrollUp);
  regs.set_al(lines);
  regs.set_bh(attribute);
  regs.cx = 0;
  regs.set_dh(kRows - 1);
  regs.set_dl(static_cast<uint8_t>(columns - 1));
  Interrupt(bios::kVideoInterrupt, regs);
}

// The row below `row`, scrolling the screen when `row` is the last.
// Out of line: in 16-bit code a call is shorter than a copy of the body.
[[gnu::noinline]] uint8_t NextRow(uint8_t row, uint8_t columns) {
  if (row + 1 < kRows) return static_cast<uint8_t>(row + 1);
  ScrollUp(1, columns);
  return kRows - 1;
}

}  // namespace

void ResetScreenToProgramStart() { attribute = kDefaultAttribute; }

// Mode 0 is the 80x25 text screen: an 80-column text mode already in use is
// kept (no clear, no flicker), any other mode is replaced by mode 3.
void ScreenSetMode(int16_t /*mode*/) {
  Regs regs = VideoCall(bios::kGetMode);
  Interrupt(bios::kVideoInterrupt, regs);
  const uint8_t current = static_cast<uint8_t>(regs.al() & 0x7F);  // bit 7: "don't clear" flag
  if (current == bios::kModeText80Grey || current == bios::kModeText80Colour ||
      current == bios::kModeText80Mono) {
    return;
  }
  Regs set = VideoCall(bios::kSetMode);
  set.set_al(bios::kModeText80Colour);
  Interrupt(bios::kVideoInterrupt, set);
}

// The further numbers are the colour switch, which a text-mode screen of an
// EGA or later ignores, and the page shown, of which page 0 is the one used.
void ScreenSetMode(int16_t mode, int16_t /*colourSwitch*/, int16_t /*activePage*/) {
  ScreenSetMode(mode);
  Regs regs = VideoCall(bios::kSelectPage);
  regs.set_al(0);
  Interrupt(bios::kVideoInterrupt, regs);
}

void ScreenSetColours(int16_t foreground, int16_t background) {
  attribute = static_cast<uint8_t>((background & 0x0F) << 4 | (foreground & 0x0F));
}

void ScreenClear() {
  const VideoState video = CurrentVideoState();
  ScrollUp(0, video.columns);
  PlaceCursor(video.page, 0, 0);
}

void ScreenSetCursor(int16_t row, int16_t column) {
  PlaceCursor(ActivePage(), static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}

void ScreenPrintLine(const CountedString& text) {
  const VideoState video = CurrentVideoState();
  const uint8_t page = video.page;
  const uint8_t columns = video.columns;
  Regs where = VideoCall(bios::kGetCursor);
  where.set_bh(page);
  Interrupt(bios::kVideoInterrupt, where);
  uint8_t row = where.dh() < kRows ? where.dh() : kRows - 1;
  uint8_t column = where.dl() < columns ? where.dl() : static_cast<uint8_t>(columns - 1);
  for (uint16_t i = 0; i < text.length; ++i) {
    // The wrap waits for the next byte, so a line of exactly 80 moves one row.
    if (column == columns) {
      row = NextRow(row, columns);
      column = 0;
    }
    PlaceCursor(page, row, column);
    Regs glyph = VideoCall(bios::kWriteCharacter);
    glyph.set_al(text.text[i]);
    glyph.set_bh(page);
    glyph.set_bl(attribute);
    glyph.cx = 1;
    Interrupt(bios::kVideoInterrupt, glyph);
    ++column;
  }
  PlaceCursor(page, NextRow(row, columns), 0);
}

}  // namespace platform
