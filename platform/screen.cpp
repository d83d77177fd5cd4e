// The local screen by the video BIOS (INT 10h): 25 rows of text, one attribute
// for everything written, bytes shown as their glyphs.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/out_of_line.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"
#include "platform/runtime_testing.h"

namespace platform {

namespace {

constexpr uint8_t kRows = video::kRows;
constexpr uint8_t kDefaultAttribute = video::kLightGreyOnBlack;

// The screen's state as at load.
struct ScreenState {
  uint8_t attribute = kDefaultAttribute;  // for everything written
};
constinit ScreenState screen;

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
  Regs regs = VideoCall(video::kGetMode);
  Interrupt(video::kInterrupt, regs);
  return VideoState{regs.bh(), regs.ah() != 0 ? regs.ah() : video::kColumns};
}

uint8_t ActivePage() { return CurrentVideoState().page; }

// Row and column from 0.
void PlaceCursor(uint8_t page, uint8_t row, uint8_t column) {
  Regs regs = VideoCall(video::kSetCursor);
  regs.set_bh(page);
  regs.set_dh(row);
  regs.set_dl(column);
  Interrupt(video::kInterrupt, regs);
}

// Scrolls rows top..24 up by `lines` (0: blanks them all) in the current attribute.
void ScrollUp(uint8_t lines, uint8_t columns) {
  Regs regs = VideoCall(video::kScrollUp);
  regs.set_al(lines);
  regs.set_bh(screen.attribute);
  regs.cx = 0;
  regs.set_dh(kRows - 1);
  regs.set_dl(static_cast<uint8_t>(columns - 1));
  Interrupt(video::kInterrupt, regs);
}

// The row below `row`, scrolling the screen when `row` is the last.
GATE_OUT_OF_LINE uint8_t NextRow(uint8_t row, uint8_t columns) {
  if (row + 1 < kRows) return static_cast<uint8_t>(row + 1);
  ScrollUp(1, columns);
  return kRows - 1;
}

}  // namespace

void ResetScreenToProgramStart() { screen = ScreenState{}; }

// Mode 0 is the 80x25 text screen: an 80-column text mode already in use is
// kept (no clear, no flicker), any other mode is replaced by mode 3.
void ScreenSetMode(int16_t /*mode*/) {
  Regs regs = VideoCall(video::kGetMode);
  Interrupt(video::kInterrupt, regs);
  const uint8_t current = static_cast<uint8_t>(regs.al() & ~video::kModeKeepCells);
  if (current == video::kModeText80Grey || current == video::kModeText80Colour ||
      current == video::kModeText80Mono) {
    return;
  }
  Regs set = VideoCall(video::kSetMode);
  set.set_al(video::kModeText80Colour);
  Interrupt(video::kInterrupt, set);
}

// The further numbers are the colour switch, which a text-mode screen of an
// EGA or later ignores, and the page shown, of which page 0 is the one used.
void ScreenSetMode(int16_t mode, int16_t /*colourSwitch*/, int16_t /*activePage*/) {
  ScreenSetMode(mode);
  Regs regs = VideoCall(video::kSelectPage);
  regs.set_al(0);
  Interrupt(video::kInterrupt, regs);
}

void ScreenSetColours(int16_t foreground, int16_t background) {
  screen.attribute = video::Attribute(static_cast<uint8_t>(foreground), static_cast<uint8_t>(background));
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
  Regs where = VideoCall(video::kGetCursor);
  where.set_bh(page);
  Interrupt(video::kInterrupt, where);
  uint8_t row = where.dh() < kRows ? where.dh() : kRows - 1;
  uint8_t column = where.dl() < columns ? where.dl() : static_cast<uint8_t>(columns - 1);
  for (uint16_t i = 0; i < text.length; ++i) {
    // The wrap waits for the next byte, so a line of exactly 80 moves one row.
    if (column == columns) {
      row = NextRow(row, columns);
      column = 0;
    }
    PlaceCursor(page, row, column);
    Regs glyph = VideoCall(video::kWriteCells);
    glyph.set_al(text.text[i]);
    glyph.set_bh(page);
    glyph.set_bl(screen.attribute);
    glyph.cx = 1;
    Interrupt(video::kInterrupt, glyph);
    ++column;
  }
  PlaceCursor(page, NextRow(row, columns), 0);
}

}  // namespace platform
