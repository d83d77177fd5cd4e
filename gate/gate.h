// The gate: the program's main sequence, run once from start to end.
#pragma once

#include <cstdint>

#include "gate/drop_files.h"
#include "platform/counted_string.h"

namespace gate {

// The run's first steps: Ctrl-Break and critical errors caught for the run,
// the store started, and the drop file chosen and opened. The choice is
// made once, here, by the command line: no word, the first of `dropFiles`
// that is in the current directory; one word, the drop file it names
// (its format by its name) or a directory, searched as the current one is.
// Ends the program with 53 when there is none to open (the message names
// the files looked for, or the path given), or when several files named
// after a node are there and none was named; with 2 for a word that names
// neither a drop file nor a directory, or a second word; with 57 when DOS
// fails on the way. Returns the format of the file opened.
//
// Before that, the gate's own settings are read from the environment
// (gate/options.h), and /? alone prints the program's usage, when it has
// one, and ends the program with 0, touching no port.
struct ProgramTexts {
  const char* usage;       // nullptr: /? is a bad argument as any other
  const char* logLineEnd;  // what ends a line of the log: the system's own
};
inline constexpr ProgramTexts kNativeTexts{nullptr, "\n"};
const DropFormat& OpenDropFile(const DropFormat* const* dropFiles, const ProgramTexts& texts = kNativeTexts);

// The DOS handle that the opened drop file is read through, for a program
// that looks at its first lines before the run goes on (the Linux gate's
// wiring reads DOOR32.SYS's line for the caller so, from the same file).
uint16_t DropFileHandle();

// The rest of the run, for the drop file opened: it is read into the store,
// the caller's time is reported on the screen and the serial line, the
// caller admitted or refused (then LOOP started), and the program ended.
// A local logon leaves every port alone but those of `portsNeverSilenced`
// (bit n - 1 for COMn: ports that carry the caller wherever the caller
// sits). Does not return.
[[noreturn]] void RunGate(const DropFormat& opened, uint8_t portsNeverSilenced = 0);

// The whole run.
[[noreturn]] inline void RunGate(const DropFormat* const* dropFiles = kNativeDropFiles,
                                 const ProgramTexts& texts = kNativeTexts) {
  RunGate(OpenDropFile(dropFiles, texts));
}

}  // namespace gate
