// Keeping the node's drop file out of the wiring's reach: a capture file is
// written, the drop file only ever read, and one path can name both (the
// same name in other letters, ./SFDOORS.DAT, a link, a second hard link).
#pragma once

#include <string>

namespace linux_gate {

// Whether a capture file opened at `path` would write a file that the gate
// may read as its drop file in `nodeDirectory` (any name of
// gate::kNativeDropFiles, in any case, DORINFOx.DEF with any node's mark): the same file by device and inode, however named; or,
// for a path that is not there yet, a new entry of that directory under
// such a name, or the place that such a name's symbolic link leads to,
// either of which the gate would then read as its drop file.
bool ReachesDropFile(const std::string& path, const std::string& nodeDirectory);

}  // namespace linux_gate
