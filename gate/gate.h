// The gate: the program's main sequence, run once from start to end.
#pragma once

namespace gate {

// Loads the drop file into the store, reports the caller's time on the screen
// and the serial line, admits or refuses (then starts LOOP), and ends the
// program. Does not return.
[[noreturn]] void RunGate();

}  // namespace gate
