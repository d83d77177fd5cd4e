// The PC's numbers that the assembly entries use (start.S,
// software_interrupt.S, dos_handlers.S, and those of the programs built on
// this platform), given to the link as absolute symbols from their one home
// in platform/pc/, so that no .S file spells them again. The function only
// carries the definitions: nothing calls it, and the link drops its code.
#include "platform/dos/assembly_constant.h"
#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/video.h"
#include "platform/pc/x86.h"

namespace {

[[gnu::used]] void AssemblyConstants() {
  GATE_ASSEMBLY_CONSTANT("DOS_INTERRUPT", dos::kInterrupt);
  GATE_ASSEMBLY_CONSTANT("DOS_RESIZE", dos::kResize);
  GATE_ASSEMBLY_CONSTANT("DOS_EXIT", dos::kExit);
  GATE_ASSEMBLY_CONSTANT("DOS_CREATE_FILE", dos::kCreateFile);
  GATE_ASSEMBLY_CONSTANT("DOS_WRITE_FILE", dos::kWriteFile);
  GATE_ASSEMBLY_CONSTANT("DOS_CLOSE_FILE", dos::kCloseFile);
  GATE_ASSEMBLY_CONSTANT("DOS_PSP_COMMAND_TEXT", dos::kPspCommandText);
  GATE_ASSEMBLY_CONSTANT("DOS_BREAK_INTERRUPT", dos::kBreakInterrupt);
  GATE_ASSEMBLY_CONSTANT("DOS_CRITICAL_ERROR_INTERRUPT", dos::kCriticalErrorInterrupt);
  GATE_ASSEMBLY_CONSTANT("DOS_CRITICAL_FAIL_ALLOWED", dos::kCriticalFailAllowed);
  GATE_ASSEMBLY_CONSTANT("DOS_CRITICAL_FAIL", dos::kCriticalFail);
  GATE_ASSEMBLY_CONSTANT("DOS_ERROR_FAIL", dos::kErrorFail);
  GATE_ASSEMBLY_CONSTANT("VIDEO_INTERRUPT", video::kInterrupt);
  GATE_ASSEMBLY_CONSTANT("EMS_INTERRUPT", ems::kInterrupt);
  GATE_ASSEMBLY_CONSTANT("X86_FLAG_CARRY", x86::kFlagCarry);
  GATE_ASSEMBLY_CONSTANT("X86_OPCODE_INT", x86::kOpcodeInt);
}

}  // namespace
