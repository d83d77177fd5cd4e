// The program's environment (the block whose segment the PSP holds, of
// NAME=value strings each ending in a NUL, an empty one after the last),
// and a text to one of its DOS handles.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"

namespace platform {

namespace {
constexpr uint16_t kMostEnvironmentBytes = 32768;  // DOS's own limit for the block
}

bool FindVariable(uint16_t environment, const char* name, uint16_t& value) {
  if (environment == 0) return false;
  // One NAME=value string after the other, up to an empty one.
  for (uint16_t offset = 0; offset < kMostEnvironmentBytes && FarReadByte(environment, offset) != 0;) {
    const char* wanted = name;
    for (; *wanted != 0 && FarReadByte(environment, offset) == static_cast<uint8_t>(*wanted); ++wanted) ++offset;
    if (*wanted == 0 && FarReadByte(environment, offset) == '=') {
      value = static_cast<uint16_t>(offset + 1);
      return true;
    }
    while (offset < kMostEnvironmentBytes && FarReadByte(environment, offset++) != 0) {
    }
  }
  return false;
}

int16_t EnvironmentValue(const char* name, char* value, uint16_t size) {
  Regs regs;
  regs.set_ah(dos::kGetPsp);
  Interrupt(dos::kInterrupt, regs);
  const uint16_t environment = FarReadWord(regs.bx, dos::kPspEnvironment);
  uint16_t at = 0;
  if (size == 0 || name[0] == '\0' || !FindVariable(environment, name, at)) return kNoVariable;
  int16_t whole = 0;
  for (uint8_t byte; at < kMostEnvironmentBytes && (byte = FarReadByte(environment, at)) != 0; ++at, ++whole) {
    if (static_cast<uint16_t>(whole) + 1 < size) value[whole] = static_cast<char>(byte);
  }
  value[static_cast<uint16_t>(whole) + 1 < size ? whole : size - 1] = '\0';
  return whole;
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
