// What only the tests call: the gate's state as the program loads it (the
// host runs many programs in one process).
#pragma once

namespace gate {

void ResetToProgramStart();
void ResetOptionsToProgramStart();

}  // namespace gate
