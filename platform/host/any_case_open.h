// Paths as DOS finds them, on a host whose names have one case. A DOS path
// is a drive, directories and a name: `C:` (the one drive, or none) and
// components separated by \ or /; one that starts with a separator counts
// from the host's root, any other from the current directory. Each
// component is the entry as the program spelt it (the usual case), or else
// the directory's first entry that matches it in any case. Files open
// read-only, close-on-exec, and never blocking: a FIFO without a writer
// opens at once and its reader refuses it. The emulated DOS opens, finds
// and lists files so.
#pragma once

#include <string>

namespace host {

// Where a DOS path leads on the host.
struct AnyCasePath {
  std::string path;      // the host path: what was found, then the rest as spelt
  bool folders = true;   // every directory on the way is there (and could be read where it had to be)
  bool found = true;     // the last component is there too
  std::string name;      // the last component as found (empty for a path that ends in a separator)
};
AnyCasePath FindInAnyCase(const std::string& directory, const std::string& dosPath);

struct AnyCaseOpen {
  int fd = -1;           // -1: not opened, and errno says why
  std::string path;      // the host path opened or tried
  bool folders = true;   // false: a directory on the way is not there
  bool found = true;     // false: no entry matched the name
};
AnyCaseOpen OpenInAnyCase(const std::string& directory, const std::string& dosPath);

// Whether a name matches a DOS wildcard pattern: its name and its extension
// (after the last dot) each against the pattern's; ? stands for any one
// character, or none at the end of a part, * for the rest of the part;
// letters in either case.
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

}  // namespace host
