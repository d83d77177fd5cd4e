// The program's environment (the block whose segment the PSP holds, of
// NAME=value strings each ending in a NUL, an empty one after the last),
// and a text to one of its DOS handles.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace platform {

namespace {
constexpr uint16_t kMostEnvironmentBytes = 32768;  // DOS's own limit for the block
}

int16_t EnvironmentValue(const char* name, char* value, uint16_t size) {
  Regs regs;
  regs.set_ah(dos::kGetPsp);
  Interrupt(dos::kInterrupt, regs);
  const uint16_t segment = FarReadWord(regs.bx, dos::kPspEnvironment);
  if (segment == 0 || size == 0) return kNoVariable;
  uint16_t at = 0;
  while (at < kMostEnvironmentBytes && FarReadByte(segment, at) != 0) {
    // NAME= at the start of this string?
    uint16_t i = 0;
    while (name[i] != '\0' && FarReadByte(segment, static_cast<uint16_t>(at + i)) == static_cast<uint8_t>(name[i]))
      ++i;
    const bool match = name[i] == '\0' && i != 0 && FarReadByte(segment, static_cast<uint16_t>(at + i)) == '=';
    at = static_cast<uint16_t>(at + i);
    if (match) {
      ++at;
      uint16_t length = 0;
      int16_t whole = 0;
      for (uint8_t byte; at < kMostEnvironmentBytes && (byte = FarReadByte(segment, at)) != 0; ++at, ++whole) {
        if (length + 1 < size) value[length++] = static_cast<char>(byte);
      }
      value[length] = '\0';
      return whole;
    }
    while (at < kMostEnvironmentBytes && FarReadByte(segment, at) != 0) ++at;
    ++at;  // the string's NUL
  }
  return kNoVariable;
}

void WriteToHandle(uint16_t handle, const char* text) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  for (uint16_t length = 0; *text != '\0'; text += length) {
    for (length = 0; length < kTransferBytes && text[length] != '\0'; ++length) {
    }
    FarWriteBytes(segment, offset, text, length);
    Regs regs;
    regs.set_ah(dos::kWriteFile);
    regs.bx = handle;
    regs.cx = length;
    regs.ds = segment;
    regs.dx = offset;
    Interrupt(dos::kInterrupt, regs);
  }
}

}  // namespace platform
