// Reading the text of a setting or a name the way every part of the Linux
// gate reads it: numbers as plain decimal digits, names in either case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace linux_gate {

// Whether `text` is a number of decimal digits alone (no sign, no blanks,
// not empty) of at most `most`; the number in `value`.
bool WholeNumber(std::string_view text, uint32_t most, uint32_t& value);

// The text with its capital letters made small (ASCII).
std::string InSmallLetters(std::string text);

}  // namespace linux_gate
