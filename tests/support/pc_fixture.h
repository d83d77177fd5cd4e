// A fresh emulated PC for each test, with the program's static state as at
// load time, so that tests in one process do not see each other's store,
// port or run-time.
#pragma once

#include <gtest/gtest.h>

#include "platform/host/machine.h"
#include "platform/host/trace.h"
#include "platform/runtime.h"
#include "serial/com_driver.h"
#include "store/far_store.h"
#include "tests/support/program_state.h"

class PcTest : public ::testing::Test {
 protected:
  PcTest() {
    machine.MakeCurrent();
    machine.SetInterruptEntry(&serial::ComIsr);
    ResetProgramToLoadState();
  }

  // Whether the program read or wrote a port of the block of 16 that a
  // UART's registers at `base` lie in (03F0h-03FFh for COM1).
  bool PortTouched(uint16_t base) {
    for (const host::TraceEvent& event : machine.trace().events()) {
      const bool access = event.kind == host::TraceEvent::Kind::kIn || event.kind == host::TraceEvent::Kind::kOut ||
                          event.kind == host::TraceEvent::Kind::kOutWord;
      if (access && event.port >> 4 == base >> 4) return true;
    }
    return false;
  }

  host::Machine machine;
};
