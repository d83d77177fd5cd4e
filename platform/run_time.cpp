// The far heap's balance, the run-time error and the end of the program.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"

namespace platform {

namespace {

constexpr uint16_t kStandardError = 2;  // DOS handle: the console on DOS

struct ErrorText {
  int16_t code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {kErrorOutOfMemory, "Out of memory"},
    {kErrorFileNotFound, "File not found"},
    {kErrorDeviceIo, "Device I/O error"},
};

int32_t farHeapBalance = 0;
void (*errorCleanup)() = nullptr;
bool raisingError = false;
bool breakCaught = false;
uint32_t previousBreakHandler = 0;
uint32_t previousCriticalErrorHandler = 0;

// Appends text to the report, within its buffer.
void Append(uint8_t* report, uint16_t& length, const char* text) {
  for (uint16_t i = 0; text[i] != '\0' && length < kTransferBytes; ++i)
    report[length++] = static_cast<uint8_t>(text[i]);
}

void AppendNumber(uint8_t* report, uint16_t& length, int16_t number) {
  char digits[8] = {};
  uint16_t magnitude = static_cast<uint16_t>(number < 0 ? -static_cast<int32_t>(number) : number);
  int position = 7;
  do {
    digits[--position] = static_cast<char>('0' + magnitude % 10);
    magnitude = static_cast<uint16_t>(magnitude / 10);
  } while (magnitude != 0);
  if (number < 0) digits[--position] = '-';
  Append(report, length, digits + position);
}

void WriteReport(int16_t code, const char* subject) {
  uint8_t report[kTransferBytes];
  uint16_t length = 0;
  const char* text = nullptr;
  for (const ErrorText& known : kErrorTexts) {
    if (known.code == code) text = known.text;
  }
  if (text != nullptr) {
    Append(report, length, text);
  } else {
    Append(report, length, "Run-time error ");
    AppendNumber(report, length, code);
  }
  if (subject != nullptr) {
    Append(report, length, ": ");
    Append(report, length, subject);
  }
  if (length > kTransferBytes - 2) length = kTransferBytes - 2;
  report[length++] = '\r';
  report[length++] = '\n';

  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  FarWriteBytes(segment, offset, report, length);
  Regs regs;
  regs.set_ah(dos::kWriteFile);
  regs.bx = kStandardError;
  regs.cx = length;
  regs.ds = segment;
  regs.dx = offset;
  Interrupt(dos::kInterrupt, regs);
}

}  // namespace

void ResetRuntimeToProgramStart() {
  farHeapBalance = 0;
  errorCleanup = nullptr;
  raisingError = false;
  breakCaught = false;
  ResetScreenToProgramStart();
  ResetTextFileToProgramStart();
}

void AdjustFarHeap(int32_t bytes) { farHeapBalance += bytes; }

int32_t FarHeapBalance() { return farHeapBalance; }

void SetRunTimeErrorCleanup(void (*cleanup)()) { errorCleanup = cleanup; }

bool RaisingRunTimeError() { return raisingError; }

void RaiseRunTimeError(int16_t code) { RaiseRunTimeError(code, nullptr); }

void RaiseRunTimeError(int16_t code, const char* subject) {
  // An error raised by the cleanup itself reports at once, without a second cleanup.
  if (!raisingError) {
    raisingError = true;
    if (errorCleanup != nullptr) errorCleanup();
  }
  WriteReport(code, subject);
  EndProgram(static_cast<uint8_t>(code));
}

void CatchBreakAndCriticalErrors() {
  if (breakCaught) return;
  previousBreakHandler = DosGetVector(dos::kBreakInterrupt);
  previousCriticalErrorHandler = DosGetVector(dos::kCriticalErrorInterrupt);
  DosSetVector(dos::kBreakInterrupt, BreakHandlerAddress());
  DosSetVector(dos::kCriticalErrorInterrupt, CriticalErrorHandlerAddress());
  breakCaught = true;
}

void ReleaseBreakAndCriticalErrors() {
  if (!breakCaught) return;
  breakCaught = false;
  DosSetVector(dos::kCriticalErrorInterrupt, previousCriticalErrorHandler);
  DosSetVector(dos::kBreakInterrupt, previousBreakHandler);
}

void EndProgram(uint8_t status) {
  Regs regs;
  regs.set_ah(dos::kExit);
  regs.set_al(status);
  Interrupt(dos::kInterrupt, regs);
  for (;;) Idle();  // DOS does not come back
}

}  // namespace platform
