// Code page 437 as the PC's character generator draws it, for showing the
// emulated screen on a Unicode terminal and for callers whose terminal
// takes UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace linux_gate {

// The glyph that the PC shows for a byte. 01h-1Fh and 7Fh are the graphic
// glyphs of the video font (never control characters); 00h is a blank cell.
char32_t Cp437Glyph(uint8_t byte);

// Appends the glyph of `byte` to `out` as UTF-8.
void AppendCp437AsUtf8(uint8_t byte, std::string& out);

// A byte on its way to a caller whose terminal takes UTF-8: the control
// codes (00h-1Fh, 7Fh) stay as they are, for the terminal to act on (CR, LF,
// ESC of an ANSI sequence); every other byte becomes its glyph.
struct Utf8Sequence {
  uint8_t bytes[3] = {};
  uint8_t length = 0;
};
Utf8Sequence CallerByteAsUtf8(uint8_t byte);

// Text written to the DOS console as a Linux terminal wants it: CR LF line
// ends become LF, every other byte its glyph.
std::string ConsoleTextAsUtf8(const std::string& text);

}  // namespace linux_gate
