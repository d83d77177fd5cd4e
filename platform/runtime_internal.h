// What the run-time services share among their own files: the static state
// zeroed as at program start (the host tests run many programs in one
// process).
#pragma once

#include <cstdint>

namespace platform {

void ResetRuntimeToProgramStart();
void ResetScreenToProgramStart();
void ResetTextFileToProgramStart();

}  // namespace platform
