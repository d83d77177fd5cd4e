// The gate's command line. A BBS runs the gate with none; a sysop may ask
// for the usage (--help) or the version (--version). Anything else is an
// error: the usage on standard error and status 2, and the gate does not run.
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

// -1 when the gate should run (no arguments); otherwise what was asked for
// has been added to `out` and `errors`, and this is the exit status.
int HandleCommandLine(int argc, const char* const* argv, std::string& out, std::string& errors);

}  // namespace linux_gate
