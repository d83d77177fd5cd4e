// The run-time error, Ctrl-Break and critical errors, and the end of the program.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/out_of_line.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"
#include "platform/runtime_testing.h"

namespace platform {

namespace {

// The run-time's state, all zero at load.
struct RunTimeState {
  void (*errorCleanup)() = nullptr;
  bool raisingError = false;
  RunTimeError raised = RunTimeError{};
  bool breakCaught = false;
  uint32_t previousBreakHandler = 0;
  uint32_t previousCriticalErrorHandler = 0;
};
constinit RunTimeState runTime;

// Every code that the program raises has its text; any other is reported
// without one (the exit status still carries its number).
const char* TextOf(RunTimeError error) {
  switch (error) {
    case RunTimeError::kBadArgument:
      return "Bad argument";
    case RunTimeError::kOutOfMemory:
      return "Out of memory";
    case RunTimeError::kFileNotFound:
      return "File not found";
    case RunTimeError::kDeviceIo:
      return "Device I/O error";
  }
  return "Run-time error";
}

// The report, piece by piece, through the one routine that writes a text.
void WriteReport(RunTimeError error, const char* subject) {
  WriteToHandle(dos::kStandardError, TextOf(error));
  if (subject != nullptr) {
    WriteToHandle(dos::kStandardError, ": ");
    WriteToHandle(dos::kStandardError, subject);
  }
  WriteToHandle(dos::kStandardError, "\r\n");
}

}  // namespace

void ResetRunTimeToProgramStart() { runTime = RunTimeState{}; }

void SetRunTimeErrorCleanup(void (*cleanup)()) { runTime.errorCleanup = cleanup; }

bool RaisingRunTimeError() { return runTime.raisingError; }

RunTimeError RaisedRunTimeError() { return runTime.raised; }

void RaiseRunTimeError(RunTimeError error) { RaiseRunTimeError(error, nullptr); }

void RaiseRunTimeError(RunTimeError error, const char* subject) {
  // An error raised by the cleanup itself reports at once, without a second cleanup.
  if (!runTime.raisingError) {
    runTime.raisingError = true;
    runTime.raised = error;
    if (runTime.errorCleanup != nullptr) runTime.errorCleanup();
  }
  WriteReport(error, subject);
  EndProgram(static_cast<uint8_t>(error));
}

void CatchBreakAndCriticalErrors() {
  if (runTime.breakCaught) return;
  runTime.previousBreakHandler = DosGetVector(dos::kBreakInterrupt);
  runTime.previousCriticalErrorHandler = DosGetVector(dos::kCriticalErrorInterrupt);
  DosSetVector(dos::kBreakInterrupt, BreakHandlerAddress());
  DosSetVector(dos::kCriticalErrorInterrupt, CriticalErrorHandlerAddress());
  runTime.breakCaught = true;
}

void ReleaseBreakAndCriticalErrors() {
  if (!runTime.breakCaught) return;
  runTime.breakCaught = false;
  DosSetVector(dos::kCriticalErrorInterrupt, runTime.previousCriticalErrorHandler);
  DosSetVector(dos::kBreakInterrupt, runTime.previousBreakHandler);
}

GATE_OUT_OF_LINE void EndProgram(uint8_t status) {
  Regs regs;
  regs.set_ah(dos::kExit);
  regs.set_al(status);
  Interrupt(dos::kInterrupt, regs);
  for (;;) Idle();  // DOS does not come back
}

}  // namespace platform
