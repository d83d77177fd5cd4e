// The log of every run: one line added to the file the sysop names, after
// the decision and for every error status.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace gate {

// The line: the local date and time (YYYY-MM-DD HH:MM:SS), the drop file as
// opened, the caller's name, the minutes as shown and the outcome (with the
// error's number after it, when not 0), one tab between them, ended by
// lineEnd; a control byte in a field is written as
// a blank, so that no field can end the line or start another. Cut to what
// one DOS write through the transfer buffer takes. A log that cannot be
// written is one line on the standard error (the console: the screen); the
// run goes on.
void LogRun(const char* logPath, const char* lineEnd, const char* dropFile, const CountedString& name,
            const CountedString& minutes, const char* outcome, int16_t error);

}  // namespace gate
