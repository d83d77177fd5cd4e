#include "linux/cp437.h"

namespace linux_gate {
namespace {

// Indexed by the byte: what the video font draws in that cell, 16 to a row.
// clang-format off
constexpr char32_t kGlyphs[256] = {
    // 00h-1Fh: the font's pictures, not control codes. 00h draws as a blank.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 20h-7Eh: ASCII; 7Fh: the house.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 80h-FFh
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstPrintable = 0x20;

// Every glyph of the table lies below U+10000: one to three bytes.
Utf8Sequence Encode(char32_t c) {
  Utf8Sequence sequence;
  if (c < 0x80) {
    sequence.bytes[0] = static_cast<uint8_t>(c);
    sequence.length = 1;
  } else if (c < 0x800) {
    sequence.bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    sequence.bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    sequence.length = 2;
  } else {
    sequence.bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    sequence.bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    sequence.bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    sequence.length = 3;
  }
  return sequence;
}

}  // namespace

char32_t Cp437Glyph(uint8_t byte) { return kGlyphs[byte]; }

void AppendCp437AsUtf8(uint8_t byte, std::string& out) {
  const Utf8Sequence sequence = Encode(kGlyphs[byte]);
  out.append(reinterpret_cast<const char*>(sequence.bytes), sequence.length);
}

Utf8Sequence CallerByteAsUtf8(uint8_t byte) {
  if (byte < kFirstPrintable || byte == kDelete) return Encode(byte);
  return Encode(kGlyphs[byte]);
}

std::string ConsoleTextAsUtf8(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    if (byte == '\r') continue;
    if (byte == '\n') {
      out += '\n';
    } else {
      AppendCp437AsUtf8(static_cast<uint8_t>(byte), out);
    }
  }
  return out;
}

}  // namespace linux_gate
