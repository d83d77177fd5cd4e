// The gate: the program's main sequence, run once from start to end.
#pragma once

#include "gate/drop_files.h"

namespace gate {

// Loads the first of the drop files that is there into the store, reports
// the caller's time on the screen and the serial line, admits or refuses
// (then starts LOOP), and ends the program. Does not return.
[[noreturn]] void RunGate(const DropFormat* const* dropFiles = kNativeDropFiles);

}  // namespace gate
