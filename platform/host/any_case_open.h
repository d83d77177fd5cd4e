// A file opened by name as DOS finds it, whose names have one case: the
// name as the program spelt it (the usual case), or else the directory's
// first entry that matches it in any case. Read-only, close-on-exec, and
// never blocking: a FIFO without a writer opens at once and its reader
// refuses it. The emulated DOS opens files so, and the Linux gate's wiring
// looks for the drop file the same way before the machine runs.
#pragma once

#include <string>

namespace host {

struct AnyCaseOpen {
  int fd = -1;           // -1: not opened, and errno says why
  std::string entry;     // the name opened or tried; empty when none matched
  bool listed = true;    // false: the name as spelt was not there and the directory could not be read
};
AnyCaseOpen OpenInAnyCase(const std::string& directory, const std::string& name);

}  // namespace host
