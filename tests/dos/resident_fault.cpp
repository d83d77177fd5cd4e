// RESFAULT.COM, never run: after its child it reads a constant and a datum
// that lie in the transient part and .bss, which the child has by then, so
// that cmake/check_resident.py can be held to naming every such read
// (resident_check_sees_reads and the two tests after it): ProgramMain's,
// right after its call to StartProgram; and two after a call to a function
// that reaches the exec only through another one, made from code that lies
// below both (in .text.resident, before ProgramMain and the program's
// resident functions), so that a walk over the callers once, in the order
// they lie in, has not yet found that the callee leads to the exec: one
// callee calls StartProgram, the other ends in a jump to it.
#include "platform/cpu.h"

namespace {

constexpr char kAfterTheChild[] = "gone once the block has shrunk";
volatile uint8_t childRuns;
[[gnu::section(".data.resident")]] volatile uint8_t runsCounted;  // resident: no fault

}  // namespace

// Resident, as the build names their sections; neither reads anything
// outside the resident part after the child.
extern "C" [[gnu::noinline, gnu::section(".text.RunChildThroughAnother")]] void RunChildThroughAnother() {
  platform::StartProgram("LOOP");
  runsCounted = static_cast<uint8_t>(runsCounted + 1);
}
extern "C" [[gnu::noinline, gnu::section(".text.RunChildByAJump")]] void RunChildByAJump() {
  platform::StartProgram("LOOP");  // the call's last act: a jump
}

// Called by nothing (the build keeps them): a second child after
// ProgramMain's would run the search for it in the transient part, which the
// check would name too.
extern "C" [[gnu::noinline, gnu::section(".text.resident")]] int ReadAfterARunThroughAnother() {
  RunChildThroughAnother();
  return kAfterTheChild[(childRuns + 1) & 7];
}
extern "C" [[gnu::noinline, gnu::section(".text.resident")]] int ReadAfterARunByAJump() {
  RunChildByAJump();
  return kAfterTheChild[(childRuns + 2) & 7];
}

extern "C" int ProgramMain() {
  platform::StartProgram("LOOP");
  childRuns = static_cast<uint8_t>(childRuns + 1);
  return kAfterTheChild[childRuns & 7];
}
