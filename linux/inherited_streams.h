// The caller's line on descriptors the gate was started with: its standard
// input and output (GATE_COMn=stdio: a door on the caller's own pty, inetd,
// a pipe pair) or one descriptor that the BBS handed down (fd:N: a connected
// socket, a tty or a pipe). The process's descriptors stay as found: the
// line works on a private copy of each where it can.
#pragma once

#include <memory>
#include <string>

#include "linux/caller_line.h"

namespace linux_gate {

// At the very start, before anything else opens a descriptor: /dev/null on
// each of 0, 1 and 2 that is closed, so that nothing of the gate's takes
// those numbers (and is then taken for the caller's line or the screen).
// The streams found closed stay closed for OpenStandardStreams.
void FillClosedStandardStreams();

// The caller on standard input and output; nullptr and the reason when
// standard output cannot be written (closed when the gate started, or read
// only) or is a socket with no connection.
std::unique_ptr<CallerLine> OpenStandardStreams(std::string& reason);
// An inherited descriptor, open for writing (and for reading where it can);
// nullptr and the reason when it is not open for writing, is one the gate
// opened itself (never passed to it), or is a socket that listens or has no
// connection.
std::unique_ptr<CallerLine> OpenInheritedDescriptor(int fd, std::string& reason);
// The descriptor a board names as its caller's line (DOOR32.SYS): as above,
// but only an open, connected socket or a tty; nullptr and the reason for
// anything else (a pipe, a file, a listening socket).
std::unique_ptr<CallerLine> OpenBoardDescriptor(int fd, std::string& reason);

}  // namespace linux_gate
