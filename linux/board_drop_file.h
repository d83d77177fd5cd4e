// The drop file as the Linux gate's wiring needs it before the report: the
// program has chosen and opened it (gate::OpenDropFile), and when it is
// DOOR32.SYS, what it says of the caller's line is read from that same open
// file: the comm type (line 1) and the handle (line 2), which on Linux is a
// descriptor the board has handed the door.
#pragma once

#include <string>

#include "gate/drop_files.h"

namespace host {
class Machine;
}

namespace linux_gate {

struct Door32Line {
  bool read = false;     // DOOR32.SYS is the drop file, and it could be read
  std::string commType;  // "0" local, "1" serial, "2" telnet
  std::string handle;
};

// Lines 1 and 2 read as the gate reads lines (CR LF, LF or a lone CR end a
// line, 1Ah ends the file, a line keeps its first 255 bytes), from the file
// that the program has open as its drop file, without moving its place.
Door32Line ReadDoor32Line(const host::Machine& machine, const gate::DropFormat& opened);

// The host directory of the drop file that the program has open.
std::string DropFileDirectory(const host::Machine& machine);

}  // namespace linux_gate
