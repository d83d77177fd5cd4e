// The drop file as the Linux gate's wiring needs it before the machine
// runs: which of the boards' drop files the gate is about to read (the first
// of gate::kNativeDropFiles in the node's directory, found in any case as
// the emulated DOS finds it), and, when that is DOOR32.SYS, what it says of
// the caller's line: the comm type (line 1) and the handle (line 2), which
// on Linux is a descriptor the board has handed the door.
#pragma once

#include <filesystem>
#include <string>

#include "gate/drop_files.h"

namespace linux_gate {

struct FoundDropFile {
  const gate::DropFormat* format = nullptr;  // nullptr: none is there
};
FoundDropFile FindDropFile(const std::filesystem::path& directory);

struct Door32Line {
  bool read = false;     // DOOR32.SYS is the drop file, and it could be read
  std::string commType;  // "0" local, "1" serial, "2" telnet
  std::string handle;
};
// Lines 1 and 2 read as the gate reads lines (CR LF, LF or a lone CR end a
// line, 1Ah ends the file, a line keeps its first 255 bytes).
Door32Line ReadDoor32Line(const std::filesystem::path& directory);

}  // namespace linux_gate
