// What the run-time services share among their own files.
#pragma once

namespace platform {

// While a run-time error runs its cleanup: a failure found then changes
// nothing about how the run ends, and must not cut the cleanup short.
bool RaisingRunTimeError();

}  // namespace platform
