// Starting a program by name on Linux, as the DOS build's EXEC does on DOS:
// the current directory first, then each directory of PATH; in each, an
// executable file named as given, then the same name in small letters. The
// program runs as a child with the gate's standard streams; the gate waits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace linux_gate {

// Notes which signals the gate was started with ignored; called first
// thing, before the gate ignores any of its own. The child keeps those
// ignored and has every other signal at its default action.
void NoteSignalsIgnoredAtStart();

// The path of the program that StartNamedProgram would run, if any. An empty
// entry of the search path is the current directory, as for the shell.
std::optional<std::string> FindProgram(const std::string& name, const std::string& currentDirectory,
                                       const std::string& searchPath);

// What the wait for the child watches besides the child: a descriptor, and
// what to do with the child when that descriptor is readable.
struct ChildWatch {
  int fd = -1;
  std::function<void(pid_t child)> ready;
};

// Runs it from the current directory and waits, calling `watch.ready` while
// it runs whenever `watch.fd` is readable. It starts as a shell starts a
// program: every signal at its default action but those the gate was started
// with ignored (NoteSignalsIgnoredAtStart), and none blocked. When none is
// found, or it cannot be started, one line on `errors` says so and this
// returns as if it had run.
void StartNamedProgram(const std::string& name, const std::string& searchPath, std::ostream& errors,
                       const ChildWatch& watch = {});
// The same, with the line (and its line end) in `error` instead, for a
// caller that has no stream at hand.
void StartNamedProgram(const std::string& name, const std::string& searchPath, std::string& error,
                       const ChildWatch& watch);

}  // namespace linux_gate
