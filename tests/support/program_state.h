// The program's static state as at load time. On DOS the loader's zeroed
// .bss gives it; the host runs many programs in one process, so each run
// starts by calling this.
#pragma once

#include "gate/gate_testing.h"
#include "platform/runtime_testing.h"
#include "serial/serial_testing.h"
#include "store/store_testing.h"

inline void ResetProgramToLoadState() {
  gate::ResetToProgramStart();
  store::ResetToProgramStart();
  serial::ResetToProgramStart();
  platform::ResetRunTimeToProgramStart();
  platform::ResetScreenToProgramStart();
  platform::ResetTextFileToProgramStart();
}
