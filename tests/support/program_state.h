// The program's static state as at load time. On DOS the loader's zeroed
// .bss gives it; the host runs many programs in one process, so each run
// starts by calling this.
#pragma once

#include "platform/runtime_internal.h"
#include "serial/port_state.h"
#include "store/store_state.h"

inline void ResetProgramToLoadState() {
  store::ResetToProgramStart();
  serial::ResetToProgramStart();
  platform::ResetRuntimeToProgramStart();
}
