// RESFAULT.COM, never run: after its child it reads a constant and a datum
// that lie in the transient part and .bss, which the child has by then, so
// that the test resident_check_sees_reads can hold cmake/check_resident.py
// to failing such a link.
#include "platform/cpu.h"

namespace {

constexpr char kAfterTheChild[] = "gone once the block has shrunk";
volatile uint8_t childRuns;

}  // namespace

extern "C" int ProgramMain() {
  platform::StartProgram("LOOP");
  childRuns = static_cast<uint8_t>(childRuns + 1);
  return kAfterTheChild[childRuns & 7];
}
