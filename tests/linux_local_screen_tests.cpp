// The local screen on the Linux side: the screen's text, the PC's colours
// in ANSI, and a terminal drawn with glyphs only where the screen changed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "linux/terminal_view.h"

namespace {

using linux_gate::ScreenImage;

TEST(LinuxLocalScreen, TextLeavesOutTrailingBlanksAndEmptyRowsAtTheEnd) {
  ScreenImage screen;
  const std::string row7 = "\xCD\xCD x";
  for (size_t i = 0; i < row7.size(); ++i)
    screen.at(7, static_cast<int>(i)).character = static_cast<uint8_t>(row7[i]);
  screen.at(9, 0).character = 0xF0;
  screen.at(9, 1).character = 0x00;  // a blank cell as well
  EXPECT_EQ(linux_gate::ScreenText(screen), std::string(7, '\n') + "══ x\n\n≡\n");
  EXPECT_EQ(linux_gate::ScreenText(ScreenImage{}), "");
}

TEST(LinuxLocalScreen, AttributesBecomeThe16PcColoursInAnsi) {
  const struct {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1B[0;37;40m"},    // light grey on black
      {0x0F, "\x1B[0;97;40m"},    // bright white
      {0x1E, "\x1B[0;93;44m"},    // yellow on blue
      {0x46, "\x1B[0;33;41m"},    // brown on red
      {0x38, "\x1B[0;90;46m"},    // dark grey on cyan
      {0x9C, "\x1B[0;91;44;5m"},  // light red on blue, blinking
  };
  for (const auto& c : cases) EXPECT_EQ(linux_gate::AttributeSgr(c.attribute), c.sgr) << int{c.attribute};
}

// Every byte below 20h that reaches the terminal is an ESC that starts a
// CSI sequence or the cursor's save/restore: no cell's byte gets through.
void ExpectOnlyTheViewsOwnControlSequences(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<uint8_t>(out[i]);
    ASSERT_NE(byte, 0x7F) << "at " << i;
    if (byte >= 0x20) continue;
    ASSERT_EQ(byte, 0x1B) << "control byte " << int{byte} << " at " << i;
    ASSERT_LT(i + 1, out.size());
    const char next = out[i + 1];
    if (next == '7' || next == '8') continue;
    ASSERT_EQ(next, '[') << "at " << i;
    size_t end = i + 2;
    while (end < out.size() &&
           (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';' || out[end] == '?'))
      ++end;
    ASSERT_LT(end, out.size());
    ASSERT_NE(std::string("ABCDmhl").find(out[end]), std::string::npos) << "at " << i;
  }
}

TEST(LinuxLocalScreen, TheTerminalGetsGlyphsNeverTheCellsBytes) {
  ScreenImage screen;
  for (int i = 0; i < 256; ++i)
    screen.at(i / 80, i % 80) = {static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  linux_gate::TerminalView view;
  std::string out = view.Begin();
  const std::string drawn = view.Update(screen);
  out += drawn + view.End();
  for (const char* glyph : {"☺", "♪", "◙", "←", "⌂", "═", "≡"})
    EXPECT_NE(drawn.find(glyph), std::string::npos) << glyph;
  // Begin and End may move the terminal's cursor with CR and LF; the drawing itself never.
  ExpectOnlyTheViewsOwnControlSequences(drawn);
  EXPECT_EQ(out.find('\x1B' + std::string("[?7h")), out.size() - 5);  // wrapping back on at the very end
}

TEST(LinuxLocalScreen, TheTerminalIsRedrawnOnlyWhereTheScreenChanged) {
  ScreenImage screen;
  linux_gate::TerminalView view;
  view.Begin();
  EXPECT_NE(view.Update(screen), "");
  EXPECT_EQ(view.Update(screen), "");
  screen.at(7, 3) = {0xCD, 0x0F};
  EXPECT_EQ(view.Update(screen),
            "\x1B"
            "8\x1B[7B\x1B[3C\x1B[0;97;40m═\x1B[0m\x1B"
            "8");
  // Changes a few cells apart are one run; far apart, two.
  screen.at(7, 10) = {'a', 0x07};
  screen.at(7, 13) = {'c', 0x07};
  screen.at(7, 40) = {'b', 0x07};
  EXPECT_EQ(view.Update(screen),
            "\x1B"
            "8\x1B[7B\x1B[10C\x1B[0;37;40ma  c"
            "\x1B"
            "8\x1B[7B\x1B[40Cb\x1B[0m\x1B"
            "8");
}

}  // namespace
