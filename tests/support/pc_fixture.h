// A fresh emulated PC for each test, with the program's static state as at
// load time, so that tests in one process do not see each other's store,
// port or run-time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/clock.h"
#include "platform/host/machine.h"
#include "platform/host/pit8254.h"
#include "platform/pc/pit.h"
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

// Where in its BIOS tick a wait starts, in timer clocks after the tick's edge.
struct StartPhase {
  const char* name;
  uint32_t clocks;
};
inline constexpr StartPhase kStartPhases[] = {
    {"at the edge", 0},  {"just after it", 1},     {"a third in", 21845},
    {"mid-tick", 32768}, {"past the half", 40000}, {"just before the next", 65535},
};

// Virtual time to the given phase of the tick after the next one.
inline void GoToPhase(host::Machine& machine, uint32_t clocks) {
  const uint64_t tick = host::BiosTicksAt(machine.clock().now_ns()) + 2;
  const int64_t at =
      host::BiosTickTimeNs(tick) +
      static_cast<int64_t>((uint64_t{clocks} * host::kNsPerSecond + pit::kInputHz - 1) / pit::kInputHz);
  machine.IdleFor(at - machine.clock().now_ns());
  ASSERT_EQ(machine.pit().Phase(), clocks);
}
