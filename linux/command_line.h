// The gate's command line. A BBS runs the gate with none (the drop file in
// the current directory), or with the drop file's path or its directory; a
// sysop may ask for the usage (--help) or the version (--version). Any other
// option, a second argument, or a path that a DOS command tail cannot carry
// is an error: one line and the usage on standard error, status 2, and the
// gate does not run. The path itself is the emulated program's to read, as
// GATE.COM reads its own: it goes into the PSP's command tail.
#pragma once

#include <string>

namespace linux_gate {

inline constexpr int kUsageStatus = 2;

// The usage: what the gate reads, its settings and its exit statuses.
std::string UsageText();

// GATE.COM's usage (GATE /?): what it reads, the settings it takes from
// the DOS environment (the rows of the one list marked for DOS), its
// ERRORLEVELs; lines of at most 79 columns, each ending in CR LF. The build
// writes it into GATE.COM (linux/tools/write_dos_usage.cpp).
std::string DosUsageText();

// -1 when the gate should run, with the command tail for the emulated
// program in `tail` (empty without an argument; the path in double quotes
// where it holds a blank or a tab); otherwise what was asked for has been
// added to `out` and `errors`, and this is the exit status.
int HandleCommandLine(int argc, const char* const* argv, std::string& out, std::string& errors,
                      std::string& tail);

}  // namespace linux_gate
