// What only the tests call: the driver's state as the program loads it (the
// host runs many programs in one process).
#pragma once

namespace serial {

void ResetToProgramStart();

}  // namespace serial
