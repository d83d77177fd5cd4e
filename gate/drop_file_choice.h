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

// The path of the file tried last or opened, and what a 53 or a 2 names
// (the files looked for, or the path given); for the log.
const char* ChosenPath();
const char* ChoiceMessage();

// Whether the command line asks for the usage: /? alone.
bool AsksForUsage();

// The name after a path's last drive or directory.
const char* NameOf(const char* path);

// What the tests call: the choice's state as the program loads it.
void ResetChoiceToProgramStart();

}  // namespace gate
