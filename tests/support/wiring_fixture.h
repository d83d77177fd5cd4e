// A fresh emulated PC whose COM ports a test wires as the environment would
// (linux/wiring.h), each problem's line caught in `errors`.
#pragma once

#include <fcntl.h>

#include <sstream>
#include <string>
#include <vector>

#include "linux/wiring.h"
#include "tests/support/environment_lookup.h"
#include "tests/support/pc_fixture.h"

class WiringTest : public PcTest {
 protected:
  std::vector<linux_gate::WiredPort> Wire(const TestEnvironment& environment) {
    return linux_gate::WireComPorts(machine, LookupIn(environment), errors);
  }
  // COM1 on `setting`, with `more` settings beside it.
  std::vector<linux_gate::WiredPort> WireCom1(const std::string& setting, TestEnvironment more = {}) {
    more["GATE_COM1"] = setting;
    return Wire(more);
  }

  std::ostringstream errors;
};

// A descriptor of the test's as a board hands one to the gate: through the
// exec that starts it, which leaves none close-on-exec. (One that is
// close-on-exec the gate takes for one of its own.)
inline int AsPassed(int fd) {
  ::fcntl(fd, F_SETFD, 0);
  return fd;
}
