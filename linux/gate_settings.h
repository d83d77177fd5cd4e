// The gate's own settings (the rows of the settings list marked for DOS too:
// GATE_BBS_NAME, GATE_LOG), passed from the Linux gate's environment into
// the emulated DOS's, where the gate reads them as GATE.COM reads DOS's.
// The log is the one file the emulated disk lets the gate write.
#pragma once

#include <string>
#include <vector>

#include "linux/wiring.h"
#include "platform/host/machine.h"

namespace linux_gate {

// Sets the machine's environment to those settings that are set (as the
// strings NAME=value) and, for GATE_LOG, makes that file the one the
// machine lets the program write; a log that would write a drop file of
// the directories the gate may read one from (however named: a link, a
// hard link, other letters) is refused with one line in `problems`, and
// the gate keeps no log.
void PassGateSettings(host::Machine& machine, const EnvironmentLookup& lookup,
                      const std::vector<std::string>& dropFileDirectories, std::string& problems);

}  // namespace linux_gate
