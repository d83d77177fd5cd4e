#include "linux/setting_text.h"

#include <cctype>
#include <charconv>

namespace linux_gate {

bool WholeNumber(std::string_view text, uint32_t most, uint32_t& value) {
  const char* const end = text.data() + text.size();
  uint32_t number = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end || number > most) return false;
  value = number;
  return true;
}

std::string InSmallLetters(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace linux_gate
