// The video BIOS (INT 10h) and the text modes of the colour and monochrome
// adapters: function numbers, modes, the attribute byte, video memory.
#pragma once

#include <cstdint>

namespace video {

inline constexpr uint8_t kInterrupt = 0x10;

// INT 10h function numbers (AH).
inline constexpr uint8_t kSetMode = 0x00;  // AL the mode; bit 7 keeps the cells
inline constexpr uint8_t kSetCursorShape = 0x01;
inline constexpr uint8_t kSetCursor = 0x02;  // BH page, DH row, DL column (from 0)
inline constexpr uint8_t kGetCursor = 0x03;  // BH page -> DH row, DL column, CX shape
inline constexpr uint8_t kSelectPage = 0x05;
inline constexpr uint8_t kScrollUp = 0x06;       // AL lines (0: blank), BH attribute, CX top left, DX bottom right
inline constexpr uint8_t kScrollDown = 0x07;
inline constexpr uint8_t kReadCell = 0x08;
inline constexpr uint8_t kWriteCells = 0x09;  // glyph and attribute at the cursor, CX times, no control bytes
inline constexpr uint8_t kWriteChars = 0x0A;  // the same, the cells keeping their attribute
inline constexpr uint8_t kTeletype = 0x0E;
inline constexpr uint8_t kGetMode = 0x0F;  // AL mode, AH columns, BH page shown

// Text modes: 0 and 1 of 40 columns and 2 and 3 of 80 on a colour adapter, 7 on a monochrome one.
inline constexpr uint8_t kModeText40Grey = 0x00;
inline constexpr uint8_t kModeText40Colour = 0x01;
inline constexpr uint8_t kModeText80Grey = 0x02;
inline constexpr uint8_t kModeText80Colour = 0x03;
inline constexpr uint8_t kModeText80Mono = 0x07;
inline constexpr uint8_t kModeKeepCells = 0x80;  // with kSetMode: do not clear; in kGetMode's AL: the mode kept so

inline constexpr uint8_t kRows = 25;
inline constexpr uint8_t kColumns = 80;
inline constexpr uint8_t kColumns40 = 40;
inline constexpr uint8_t kColourPages = 8;
inline constexpr uint16_t kColourPageBytes = 0x1000;  // at 80 columns; half that at 40
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kUnderlineCursor = 0x0607;  // the colour adapter's cursor shape (start and end line)

// The attribute byte: background colour in the high nibble, foreground in the low.
inline constexpr uint8_t kColourMask = 0x0F;
inline constexpr uint8_t kBackgroundShift = 4;
inline constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr uint8_t Attribute(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>((background & kColourMask) << kBackgroundShift | (foreground & kColourMask));
}

}  // namespace video
