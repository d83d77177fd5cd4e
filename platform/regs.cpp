// The register set's one constructor. In 16-bit code clearing the nine words
// takes 17 bytes; kept out of line, it is there once instead of at each of
// the program's twenty-odd interrupt calls.
#include "platform/regs.h"

namespace platform {

[[gnu::noinline]] Regs::Regs() = default;

}  // namespace platform
