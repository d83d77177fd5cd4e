// Which drop file the run reads: chosen once, at the start, by the command
// line (gate/gate.h, OpenDropFile, says how), and opened. For the gate's
// own use.
#pragma once

#include "gate/drop_files.h"
#include "platform/runtime.h"

namespace gate {

struct ChosenDropFile {
  platform::TextFile* file;
  const DropFormat* format;
};
// Ends the program with a run-time error when there is none to read.
ChosenDropFile ChooseDropFile(const DropFormat* const* dropFiles);

// What the tests call: the choice's state as the program loads it.
void ResetChoiceToProgramStart();

}  // namespace gate
