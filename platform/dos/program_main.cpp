// GATE.COM's entry, called by start.S: the gate ends the program itself.
#include "gate/gate.h"

extern "C" int ProgramMain() {
  gate::RunGate();
  return 0;
}
