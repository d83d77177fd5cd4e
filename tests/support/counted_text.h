// Texts as the program passes them, and the exit status of a program that
// ends inside a test: the small pieces that every test file needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/counted_string.h"
#include "platform/host/machine.h"
#include "platform/runtime.h"

// The counted string points into the text: a literal, or a string that outlives it.
inline CountedString Counted(const char* text) {
  return CountedString{static_cast<uint16_t>(std::strlen(text)), reinterpret_cast<const uint8_t*>(text)};
}
inline CountedString Counted(const std::string& text) {
  return CountedString{static_cast<uint16_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())};
}
CountedString Counted(std::string&& text) = delete;

inline std::string AsString(const CountedString& text) {
  return std::string(reinterpret_cast<const char*>(text.text), text.length);
}

// The exit statuses of the run-time's errors: the error's number.
inline constexpr int kExitBadArgument = static_cast<int>(platform::RunTimeError::kBadArgument);
inline constexpr int kExitOutOfMemory = static_cast<int>(platform::RunTimeError::kOutOfMemory);
inline constexpr int kExitFileNotFound = static_cast<int>(platform::RunTimeError::kFileNotFound);
inline constexpr int kExitDeviceIo = static_cast<int>(platform::RunTimeError::kDeviceIo);

// The gate's two ways out, as a door batch tells them apart.
inline constexpr int kExitAdmitted = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int ExitStatusFor(bool admitted) { return admitted ? kExitAdmitted : kExitRefused; }

// The exit status of a program that ends inside body (INT 21h 4Ch), or -1 if it returns.
template <typename Body>
int ExitStatusOf(Body body) {
  try {
    body();
  } catch (const host::ProgramExit& exit) {
    return exit.status;
  }
  return -1;
}
