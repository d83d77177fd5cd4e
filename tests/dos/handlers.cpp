// HANDLERS.COM: the run's INT 23h and INT 24h handlers (dos_handlers.S),
// installed as the gate installs them (CatchBreakAndCriticalErrors) and
// entered through their vectors as DOS enters them (raise.S): Ctrl-Break,
// and critical errors on a disk and on a character device, with Fail allowed
// (DOS 3.1 and later) and without it. Then given back. Writes HANDLERS.TXT,
// one line per check, "name=1" when it held, and "done=1" last.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/pc/dos.h"
#include "platform/pc/x86.h"
#include "platform/runtime.h"
#include "tests/dos/dos_io.h"

extern "C" char DosBreakEntry[];
extern "C" char DosCriticalErrorEntry[];

// raise.S's record: registers and flags at the INT and as it came back, the
// program's at its INT 21h beneath DOS's frame, how SP moved, where it came back.
struct Registers {
  uint16_t ax, bx, cx, dx, si, di, bp, ds, es;
  bool operator==(const Registers&) const = default;
};
struct RaisedRecord {
  Registers registers;
  uint16_t flags;
  Registers program;
  uint16_t programFlags;
  uint16_t spMoved;
  uint16_t cameBack;
};
static_assert(sizeof(RaisedRecord) == 44);
extern "C" RaisedRecord Raised;
extern "C" void RaiseBreak();
extern "C" void RaiseCriticalError();

namespace {

constexpr uint16_t kCameBackAfterTheInt = 1;
constexpr uint16_t kCameBackToTheProgram = 2;
// Beneath INT 24h's own frame: the program's nine registers and its call's return frame.
constexpr uint16_t kProgramFrameBytes = 2 * (9 + 3);
// The flags compared, all set at the INT: an IRET gives them back, a RETF
// would not (INT clears IF).
constexpr uint16_t kComparedFlags =
    x86::kFlagCarry | x86::kFlagZero | x86::kFlagInterrupt | x86::kFlagOverflow;
constexpr uint16_t kFlagsAtTheInt = kComparedFlags;
constexpr uint16_t kProgramFlags = x86::kFlagZero | x86::kFlagInterrupt;  // its call's, carry clear

// DOS's registers at the INT and the program's at its call: every word
// different, the segments any value (the handlers touch no memory).
constexpr Registers kAtTheInt = {0x0000, 0xB1B1, 0xC1C1, 0xD1D1, 0x51A1, 0x0000, 0xB9B9, 0x4321, 0x5432};
constexpr Registers kProgram = {
    uint16_t{dos::kReadFile} << 8, 0x2B2B, 0x2C2C, 0x2D2D, 0x2E2E, 0x2F2F, 0x2A2A, 0x6543, 0x7654};

dostest::OutFile file;

void Check(const char* name, bool held) { file.Field(name, held ? 1 : 0, 1); }

uint32_t Entry(const char* code) {
  return static_cast<uint32_t>(dostest::DataSegment()) << 16 | dostest::Near(code);
}

void Raise(void (*raise)(), const Registers& atTheInt) {
  Raised.registers = atTheInt;
  Raised.flags = kFlagsAtTheInt;
  Raised.program = kProgram;
  Raised.programFlags = kProgramFlags;
  Raised.cameBack = 0;
  raise();
}

bool ReturnedByIret() {
  return Raised.cameBack == kCameBackAfterTheInt && Raised.spMoved == 0 &&
         (Raised.flags & kComparedFlags) == kFlagsAtTheInt;
}

// Ctrl-Break ignored: IRET, and DOS goes on with the call as it was.
void Break() {
  Registers atTheInt = kAtTheInt;
  atTheInt.ax = 0xA1A1;
  atTheInt.di = 0xD9D9;
  Raise(RaiseBreak, atTheInt);
  Check("break_returns_by_iret", ReturnedByIret());
  Check("break_keeps_registers", Raised.registers == atTheInt);
}

struct CriticalErrorCase {
  const char* name;
  uint8_t ah;  // what failed, and from DOS 3.1 on the answers allowed
  uint8_t al;  // the drive, for a disk
  uint8_t di;  // the driver's error code
};

constexpr uint8_t kAllAllowed =
    dos::kCriticalIgnoreAllowed | dos::kCriticalRetryAllowed | dos::kCriticalFailAllowed;
constexpr uint8_t kDriveC = 2;
constexpr CriticalErrorCase kCriticalErrors[] = {
    {"disk_fail_allowed", kAllAllowed | dos::kCriticalAreaData, kDriveC, dos::kDriveNotReady},
    {"device_fail_allowed", dos::kCriticalCharacterDevice | kAllAllowed | dos::kCriticalWrite, 0,
     dos::kWriteFault},
    {"disk_before_dos_3_1", dos::kCriticalAreaData, kDriveC, dos::kDriveNotReady},
    {"device_before_dos_3_1", dos::kCriticalCharacterDevice | dos::kCriticalWrite, 0, dos::kWriteFault},
};

// "CASE_WHAT=1" (or 0) and CR LF.
void Field(const char* caseName, const char* what, bool held) {
  file.Text(caseName);
  file.Text("_");
  Check(what, held);
}

// With Fail allowed the answer is Fail (AL 3) by IRET, every other register
// kept. Without it the handler goes back to the program itself: the program's
// registers, AX error 83 and the carry set in its call's flags, SP where it
// was before that call.
void CriticalError(const CriticalErrorCase& c) {
  Registers atTheInt = kAtTheInt;
  atTheInt.ax = static_cast<uint16_t>(c.ah << 8 | c.al);
  atTheInt.di = c.di;
  Raise(RaiseCriticalError, atTheInt);
  if ((c.ah & dos::kCriticalFailAllowed) != 0) {
    Registers answered = atTheInt;
    answered.ax = static_cast<uint16_t>(c.ah << 8 | dos::kCriticalFail);
    Field(c.name, "answers_fail", (Raised.registers.ax & 0xFF) == dos::kCriticalFail);
    Field(c.name, "returns_by_iret", ReturnedByIret());
    Field(c.name, "keeps_registers", Raised.registers == answered);
  } else {
    Registers failed = kProgram;
    failed.ax = dos::kErrorFail;
    Field(c.name, "fails_the_call",
          Raised.registers.ax == dos::kErrorFail && (Raised.flags & x86::kFlagCarry) != 0);
    Field(c.name, "returns_to_the_program",
          Raised.cameBack == kCameBackToTheProgram && Raised.spMoved == kProgramFrameBytes &&
              (Raised.flags & kComparedFlags) == ((kProgramFlags | x86::kFlagCarry) & kComparedFlags));
    Field(c.name, "gives_the_program_its_registers", Raised.registers == failed);
  }
}

}  // namespace

extern "C" int ProgramMain() {
  if (!file.Create("HANDLERS.TXT")) return 1;
  const uint32_t breakBefore = platform::DosGetVector(dos::kBreakInterrupt);
  const uint32_t criticalBefore = platform::DosGetVector(dos::kCriticalErrorInterrupt);
  platform::CatchBreakAndCriticalErrors();
  Check("catch_sets_break_vector", platform::DosGetVector(dos::kBreakInterrupt) == Entry(DosBreakEntry));
  Check("catch_sets_critical_error_vector",
        platform::DosGetVector(dos::kCriticalErrorInterrupt) == Entry(DosCriticalErrorEntry));
  Break();
  for (const CriticalErrorCase& c : kCriticalErrors) CriticalError(c);
  platform::ReleaseBreakAndCriticalErrors();
  Check("release_gives_both_back", platform::DosGetVector(dos::kBreakInterrupt) == breakBefore &&
                                       platform::DosGetVector(dos::kCriticalErrorInterrupt) == criticalBefore);
  file.Field("done", 1, 1);
  file.Close();
  return 0;
}
