// Code page 437 as UTF-8: the local screen's glyphs for every byte, and
// what a caller's UTF-8 terminal gets for each byte that leaves the UART,
// both against the C library's own table where it has glyphs.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include "linux/cp437.h"

namespace {

// The C library's UTF-8 for one code page 437 byte.
class LibraryCp437 {
 public:
  LibraryCp437() : converter_(::iconv_open("UTF-8", "CP437")) {}
  ~LibraryCp437() {
    if (usable()) ::iconv_close(converter_);
  }
  LibraryCp437(const LibraryCp437&) = delete;
  LibraryCp437& operator=(const LibraryCp437&) = delete;
  bool usable() const { return converter_ != reinterpret_cast<iconv_t>(-1); }
  // False when the library has no glyph for it.
  bool Convert(uint8_t byte, std::string& utf8) {
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    if (::iconv(converter_, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1))
      return false;
    utf8.assign(out, outPointer);
    return true;
  }

 private:
  iconv_t converter_;
};

std::string AsText(const linux_gate::Utf8Sequence& sequence) {
  return std::string(reinterpret_cast<const char*>(sequence.bytes), sequence.length);
}

// The same table as the one the C library converts by, where it has glyphs.
TEST(LinuxLocalScreen, PrintableBytesConvertAsTheCLibrarysCodePage437Does) {
  LibraryCp437 library;
  ASSERT_TRUE(library.usable());
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // a control code to the C library, the house glyph on the PC
    std::string expected;
    ASSERT_TRUE(library.Convert(static_cast<uint8_t>(byte), expected)) << byte;
    std::string ours;
    linux_gate::AppendCp437AsUtf8(static_cast<uint8_t>(byte), ours);
    EXPECT_EQ(ours, expected) << "byte " << byte;
  }
}

TEST(LinuxLocalScreen, ControlBytesAreShownAsTheirGlyphs) {
  const struct {
    uint8_t byte;
    const char* glyph;
  } cases[] = {{0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"},
               {0x1A, "→"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x00, " "}};
  for (const auto& c : cases) {
    std::string shown;
    linux_gate::AppendCp437AsUtf8(c.byte, shown);
    EXPECT_EQ(shown, c.glyph) << int{c.byte};
  }
}

// For a caller's UTF-8 terminal every byte value but the control codes
// becomes its glyph, as the C library converts code page 437; the control
// codes (CR, LF, BS, BEL, ESC ...) stay bytes for the terminal to act on.
TEST(LinuxCallerCharset, EveryByteValueBecomesItsGlyphExceptTheControlCodes) {
  LibraryCp437 library;
  ASSERT_TRUE(library.usable());
  for (int value = 0; value <= 0xFF; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    const std::string got = AsText(linux_gate::CallerByteAsUtf8(byte));
    if (byte < 0x20 || byte == 0x7F) {
      EXPECT_EQ(got, std::string(1, static_cast<char>(byte))) << "byte " << value;
      continue;
    }
    std::string expected;
    ASSERT_TRUE(library.Convert(byte, expected)) << value;
    EXPECT_EQ(got, expected) << "byte " << value;
  }
  const struct {
    uint8_t byte;
    const char* utf8;
  } frames[] = {{0xCD, "\xE2\x95\x90"}, {0xF0, "\xE2\x89\xA1"}, {0xFF, "\xC2\xA0"}, {'A', "A"}};
  for (const auto& f : frames) EXPECT_EQ(AsText(linux_gate::CallerByteAsUtf8(f.byte)), f.utf8);
}

}  // namespace
