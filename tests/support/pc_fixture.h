// A fresh emulated PC for each test, with the program's static state as at
// load time, so that tests in one process do not see each other's store,
// port or run-time.
#pragma once

#include <gtest/gtest.h>

#include "platform/host/machine.h"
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

  host::Machine machine;
};
