// Run-time services: screen, pauses, the command line, files by path, the
// drop file, text to number and back, the far heap, the run-time error and
// the end of the program. Shared by both builds:
// written on the CPU primitives and the BIOS, DOS and timer services beneath.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform_far_heap.h"

namespace platform {

// Screen (INT 10h). Rows and columns count from 1.
void ScreenSetMode(int16_t mode);
void ScreenSetMode(int16_t mode, int16_t colourSwitch, int16_t activePage);
void ScreenSetColours(int16_t foreground, int16_t background);
void ScreenClear();
void ScreenSetCursor(int16_t row, int16_t column);
void ScreenPrintLine(const CountedString& text);

// Returns when that many seconds have passed: never sooner, and at most one
// timer tick later (two where the timer's phase cannot be read).
void PauseSeconds(int32_t seconds);

// The BIOS tick count (0040:006Ch, 18.2065 ticks a second, back to 0 at
// midnight), read as one value; and the ticks from an earlier count to now,
// across one midnight. The clock of every bounded wait.
uint32_t BiosTickCount();
uint32_t TicksSince(uint32_t earlier);

// The program's command line: the words of the command tail that DOS
// passed in the PSP, cut at blanks and tabs; a double quote starts or ends a
// stretch whose blanks belong to the word, and is itself left out. Read from
// the PSP at each call: make the first before anything writes the tail
// there (starting another program builds its tail in the same place). The
// words stay valid until the next call.
inline constexpr uint8_t kCommandWordsKept = 4;
struct CommandWords {
  uint8_t count;                        // every word, those beyond the kept ones too
  const char* word[kCommandWordsKept];  // each NUL-terminated
};
const CommandWords& ReadCommandWords();

// Files and directories by path (INT 21h): a drive, directories and a name,
// NUL-terminated, at most 127 bytes. What is at the path (43h); nothing
// where DOS finds nothing, or cannot look.
enum class PathKind : uint8_t { kNothing, kFile, kDirectory };
PathKind KindOfPath(const char* path);
// The names that match a pattern (4Eh, 4Fh: its last component may hold ?
// and *), files only: the first, then the next after each; nullptr when
// there are no more. Each name is NUL-terminated, at most 13 characters,
// and valid until the next call; no other DOS file call may come between
// two calls of one search.
const char* FindFirstFile(const char* pattern);
const char* FindNextFile();

// A text file read by lines. One file at a time.
struct TextFile;
TextFile* TextFileOpen(const char* name);  // failure: run-time error 53, no return
// The same, but nullptr when DOS cannot open the file (not there, a
// directory of that name); a critical error still ends the run with 57.
TextFile* TextFileOpenIfThere(const char* name);
bool TextFileAtEnd(TextFile* file);
// The next line without its line end; valid until the next call.
CountedString TextFileReadLine(TextFile* file);
// The next `count` bytes as they are (1Ah too; at most 512): a record of a
// file of fixed records. A file that ends before them ends the run with 57,
// "Device I/O error", as a read that fails does. Valid until the next call.
CountedString TextFileReadRecord(TextFile* file, uint16_t count);
// The DOS handle the file is read through.
uint16_t TextFileHandle(const TextFile* file);
void TextFileClose(TextFile* file);

// Adds the bytes to the end of the file at path (DOS's name, drive and
// directories allowed), making the file when it is not there: one open, one
// write and the close at once, so that lines of several nodes do not mix.
// At most kTransferBytes. False when any step fails; nothing is raised (a
// critical error, while caught, fails the step).
bool AppendToFile(const char* path, const CountedString& bytes);

// The value of NAME in the program's environment (the PSP's block), NUL
// ended and cut to size - 1 bytes; returns its whole length, or kNoVariable.
// Names are compared as written: DOS's SET gives them in capitals.
inline constexpr int16_t kNoVariable = -1;
int16_t EnvironmentValue(const char* name, char* value, uint16_t size);

// A NUL-ended text written to a DOS handle (1 the standard output, 2 the
// standard error), as it is: line ends are the caller's.
void WriteToHandle(uint16_t handle, const char* text);

// The local date and time, from DOS (INT 21h 2Ah and 2Ch).
struct DateAndTime {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};
DateAndTime LocalDateAndTime();

// Leading blanks, an optional sign, decimal digits up to the first other
// byte; beyond the signed 32-bit range the value saturates.
int32_t TextToNumber(const CountedString& text);
// The number in decimal digits, with a minus before a negative one, at
// `text` (room for 11 bytes); its length.
uint16_t NumberToText(int32_t value, uint8_t* text);

// The far heap kept in step with the blocks that the store and the driver
// take from DOS: AdjustFarHeap(bytes), bytes given up to them (negative) or
// taken back. Each platform gives it in its own platform_far_heap.h: the
// program keeps no far heap of its own, so there is nothing to adjust, and
// the emulated PC records each call.

// Run-time errors. The one cleanup (the gate's: give back the port and the
// store) runs first, then the report, then the program ends with the error's
// number as its exit status.
// The run-time's own error numbers, not DOS's error codes.
enum class RunTimeError : uint8_t {
  kBadArgument = 2,  // the command line names nothing the program can take
  kOutOfMemory = 7,
  kFileNotFound = 53,
  kDeviceIo = 57,  // a file that DOS could not read (a critical error failed)
};
void SetRunTimeErrorCleanup(void (*cleanup)());
// The error being raised, for the cleanup; RunTimeError{} (0) while none is.
RunTimeError RaisedRunTimeError();
[[noreturn]] void RaiseRunTimeError(RunTimeError error);
[[noreturn]] void RaiseRunTimeError(RunTimeError error, const char* subject);

// Ctrl-Break and critical errors while the program holds the machine: from
// Catch on, Ctrl-Break is ignored and a critical error fails its DOS call
// (error 83), which the caller then reports as a run-time error after its
// cleanup. Release gives INT 23h and INT 24h back as Catch found them; DOS
// also puts them back from the PSP when the program ends.
void CatchBreakAndCriticalErrors();
void ReleaseBreakAndCriticalErrors();

// Ends the program with the exit status (INT 21h 4Ch).
[[noreturn]] void EndProgram(uint8_t status);

}  // namespace platform
