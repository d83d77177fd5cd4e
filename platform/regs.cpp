// The register set's one constructor. In 16-bit code clearing the nine words
// takes 17 bytes; kept out of line, it is there once instead of at each of
// the program's twenty-odd interrupt calls.
#include "platform/regs.h"

#include "platform/out_of_line.h"

namespace platform {

GATE_OUT_OF_LINE Regs::Regs() = default;

}  // namespace platform
