// What the run-time services share among their own files.
#pragma once

#include "platform/regs.h"

namespace platform {

// The path (NUL-terminated, at most 127 bytes) in the transfer buffer, and
// DS:DX leading to it.
void PutPath(const char* path, Regs& regs);

// While a run-time error runs its cleanup: a failure found then changes
// nothing about how the run ends, and must not cut the cleanup short.
bool RaisingRunTimeError();

}  // namespace platform
