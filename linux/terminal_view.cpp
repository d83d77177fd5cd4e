#include "linux/terminal_view.h"

#include "linux/cp437.h"

namespace linux_gate {
namespace {

constexpr char kEscape = '\x1B';
// The PC's colour numbers (blue = 1, red = 4) in ANSI's order (red = 1, blue = 4).
constexpr int kAnsiColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kBright = 0x08;
// Unchanged cells between two changed ones that are drawn rather than skipped.
constexpr int kBridgeCells = 8;

std::string Csi(const std::string& body) { return std::string(1, kEscape) + "[" + body; }

bool IsBlank(uint8_t character) { return character == ' ' || character == 0x00; }

}  // namespace

std::string ScreenText(const ScreenImage& screen) {
  std::string text;
  std::string pendingEmptyRows;
  for (int row = 0; row < ScreenImage::kRows; ++row) {
    int end = ScreenImage::kColumns;
    while (end > 0 && IsBlank(screen.at(row, end - 1).character)) --end;
    if (end == 0) {
      pendingEmptyRows += '\n';
      continue;
    }
    text += pendingEmptyRows;
    pendingEmptyRows.clear();
    for (int column = 0; column < end; ++column) AppendCp437AsUtf8(screen.at(row, column).character, text);
    text += '\n';
  }
  return text;
}

std::string AttributeSgr(uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const int foregroundCode = ((foreground & kBright) ? 90 : 30) + kAnsiColourOfPc[foreground & 0x07];
  const int backgroundCode = 40 + kAnsiColourOfPc[background];
  std::string body = "0;" + std::to_string(foregroundCode) + ";" + std::to_string(backgroundCode);
  if (attribute & kBlink) body += ";5";
  return Csi(body + "m");
}

std::string TerminalView::Begin() {
  begun_ = true;
  anythingShown_ = false;
  // 24 line feeds scroll the terminal as far as needed for 25 rows; back up
  // to the first of them and save that place (DECSC). Wrapping off, so a
  // narrow terminal cuts the rows instead of breaking them.
  std::string out = "\r";
  out.append(ScreenImage::kRows - 1, '\n');
  out += Csi(std::to_string(ScreenImage::kRows - 1) + "A");
  out += std::string(1, kEscape) + "7";
  out += Csi("?7l");
  return out;
}

std::string TerminalView::MoveTo(int row, int column) const {
  row = row < 0 ? 0 : (row >= ScreenImage::kRows ? ScreenImage::kRows - 1 : row);
  column = column < 0 ? 0 : (column >= ScreenImage::kColumns ? ScreenImage::kColumns - 1 : column);
  std::string out = std::string(1, kEscape) + "8";  // DECRC: the screen's top left corner
  if (row > 0) out += Csi(std::to_string(row) + "B");
  if (column > 0) out += Csi(std::to_string(column) + "C");
  return out;
}

std::string TerminalView::Update(const ScreenImage& screen) {
  if (!begun_) return {};
  const auto changed = [&](int row, int column) {
    return !anythingShown_ || !(screen.at(row, column) == shown_.at(row, column));
  };
  std::string out;
  int currentAttribute = -1;
  for (int row = 0; row < ScreenImage::kRows; ++row) {
    int column = 0;
    while (column < ScreenImage::kColumns) {
      if (!changed(row, column)) {
        ++column;
        continue;
      }
      // A run of changed cells: one move, then glyphs. A few unchanged cells
      // inside the run are drawn again, which is shorter than moving past them.
      out += MoveTo(row, column);
      int end = column;
      for (int probe = column; probe < ScreenImage::kColumns && probe < end + kBridgeCells; ++probe) {
        if (changed(row, probe)) end = probe + 1;
      }
      for (; column < end; ++column) {
        const ScreenCell& cell = screen.at(row, column);
        if (cell.attribute != currentAttribute) {
          out += AttributeSgr(cell.attribute);
          currentAttribute = cell.attribute;
        }
        AppendCp437AsUtf8(cell.character, out);
      }
    }
  }
  if (!out.empty() || !anythingShown_ || screen.cursorRow != shown_.cursorRow ||
      screen.cursorColumn != shown_.cursorColumn) {
    out += Csi("0m");
    out += MoveTo(screen.cursorRow, screen.cursorColumn);
  }
  shown_ = screen;
  anythingShown_ = true;
  return out;
}

std::string TerminalView::End() {
  if (!begun_) return {};
  begun_ = false;
  return Csi("0m") + MoveTo(ScreenImage::kRows - 1, 0) + "\r\n" + Csi("?7h");
}

}  // namespace linux_gate
