// What the run-time services share among their own files: the static state
// zeroed as at program start (the host tests run many programs in one
// process).
#pragma once

#include <cstdint>

namespace platform {

// While a run-time error runs its cleanup: a failure found then changes
// nothing about how the run ends, and must not cut the cleanup short.
bool RaisingRunTimeError();

void ResetRuntimeToProgramStart();
void ResetScreenToProgramStart();
void ResetTextFileToProgramStart();

}  // namespace platform
