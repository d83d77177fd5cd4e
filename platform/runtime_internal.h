// What the run-time services share among their own files: the static state
// zeroed as at program start (the host tests run many programs in one
// process), and the one error number that only the file services raise.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int16_t kErrorDeviceIo = 57;  // a read that DOS refused

void ResetRuntimeToProgramStart();
void ResetScreenToProgramStart();
void ResetTextFileToProgramStart();

}  // namespace platform
