// What the run-time services share among their own files.
#pragma once

#include <cstdint>

#include "platform/regs.h"

namespace platform {

// The path (NUL-terminated, at most 127 bytes) in the transfer buffer, and
// DS:DX leading to it.
void PutPath(const char* path, Regs& regs);

// Where the value of NAME= lies in the environment's block (its segment,
// 0 for none); false when the variable is not there.
bool FindVariable(uint16_t environment, const char* name, uint16_t& value);

// While a run-time error runs its cleanup: a failure found then changes
// nothing about how the run ends, and must not cut the cleanup short.
bool RaisingRunTimeError();

}  // namespace platform
