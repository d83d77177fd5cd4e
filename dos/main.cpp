// GATE.COM: the gate over the real PC. The platform (platform/dos/) starts
// the program here and leads the serial port's interrupt into the driver's
// handler through the hook this program binds.
#include "dos/usage.h"
#include "gate/gate.h"
#include "platform/dos/program_entry.h"
#include "serial/com_driver.h"

// The gate ends the program itself; the log's lines end as DOS's text
// files do.
extern "C" int ProgramMain() { gate::RunGate(gate::kDosDropFiles, gate::ProgramTexts{kDosUsage, "\r\n"}); }

extern "C" void ProgramInterruptHandler() { serial::ComIsr(); }
