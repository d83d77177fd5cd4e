// The emulated PC's local screen shown on the Linux side: drawn live on a
// terminal with ANSI colours, or written out as plain UTF-8 text at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace linux_gate {

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;  // PC text attribute: background in bits 4-6, foreground in bits 0-3, blink 80h
  bool operator==(const ScreenCell&) const = default;
};

// A picture of the 80x25 text screen and its cursor (rows and columns from 0).
struct ScreenImage {
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  std::array<ScreenCell, kRows * kColumns> cells{};
  int cursorRow = 0;
  int cursorColumn = 0;

  ScreenCell& at(int row, int column) { return cells[static_cast<size_t>(row * kColumns + column)]; }
  const ScreenCell& at(int row, int column) const {
    return cells[static_cast<size_t>(row * kColumns + column)];
  }
};

// The screen's text as UTF-8 lines, each ended by LF: blanks at the end of a
// row and empty rows at the end of the screen left out.
std::string ScreenText(const ScreenImage& screen);

// The ANSI SGR sequence for a PC attribute in the 16 PC colours.
std::string AttributeSgr(uint8_t attribute);

// Draws a screen in a block of 25 terminal rows that starts where the
// terminal's cursor was, redrawing only the cells that changed. Each call
// returns the bytes to write to the terminal.
class TerminalView {
 public:
  // Makes room for the screen below the cursor and remembers where it starts.
  std::string Begin();
  std::string Update(const ScreenImage& screen);
  // The terminal's cursor below the screen, its colours and wrapping as before.
  std::string End();

 private:
  std::string MoveTo(int row, int column) const;

  ScreenImage shown_{};
  bool anythingShown_ = false;
  bool begun_ = false;
};

}  // namespace linux_gate
