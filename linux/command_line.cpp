#include "linux/command_line.h"

#include <cstring>

#include "linux/settings.h"

#ifndef GATE_VERSION
#error "GATE_VERSION is set by the build from the project's version"
#endif

namespace linux_gate {

std::string UsageText() {
  return "Usage: gate [--help | --version]\n"
         "\n"
         "Run by a BBS in a node's directory just before a door. Reads the drop file\n"
         "there (SFDOORS.DAT, else DOOR32.SYS, DOOR.SYS or DORINFO1.DEF, in any case;\n"
         "never written), reports the caller's time left on the local screen and on\n"
         "the caller's COM port (as the drop file names it), then admits a caller with\n"
         "six minutes or more, or refuses and runs LOOP from the current directory or\n"
         "PATH.\n"
         "\n"
         "The emulated PC beneath it is set up by the environment (n is 1 to 4):\n" +
         SettingsUsage() +
         "\n"
         "Exit status: 0 when the caller was admitted; 1 when refused, once LOOP has\n"
         "ended (so that the door batch does not go on into the door); 53 when no\n"
         "drop file can be opened, 7 when it does not fit in memory, 57 when it\n"
         "cannot be read; 2 for a bad argument. SIGHUP, SIGINT, SIGQUIT or SIGTERM:\n"
         "the gate gives back the line and the terminal, then ends by that signal\n"
         "(128+n in a shell).\n";
}

std::string DosUsageText() {
  return "Usage: GATE [drop file | node directory]    GATE /? shows this\r\n"
         "\r\n"
         "Run by a BBS just before a door. Reads the drop file named; with a directory,\r\n"
         "or none (the current one), the first there of SFDOORS.DAT, DOOR.SYS,\r\n"
         "DORINFO1.DEF, CHAIN.TXT, CALLINFO.BBS, PCBOARD.SYS, or the one DORINFOx.DEF.\r\n"
         "Reports the caller's time left on the screen and on the caller's COM port\r\n"
         "(COM1 to COM4, or the FOSSIL's), then admits a caller with six minutes or\r\n"
         "more, or refuses and runs LOOP from the current directory or PATH.\r\n"
         "\r\n"
         "Settings (SET NAME=value before GATE):\r\n" +
         DosSettingsUsage() +
         "\r\n"
         "ERRORLEVEL: 0 admitted; 1 refused, once LOOP has ended; 2 a bad argument;\r\n"
         "53 no drop file; 7 out of memory; 57 a drop file that cannot be read.\r\n";
}

int HandleCommandLine(int argc, const char* const* argv, std::string& out, std::string& errors) {
  if (argc <= 1) return -1;
  const char* const argument = argv[1];
  if (argc == 2 && std::strcmp(argument, "--help") == 0) {
    out += UsageText();
    return 0;
  }
  if (argc == 2 && std::strcmp(argument, "--version") == 0) {
    out += std::string("gate ") + GATE_VERSION + '\n';
    return 0;
  }
  if (argc == 2) {
    errors += std::string("gate: unknown argument '") + argument + "'\n";
  } else {
    errors += "gate: takes at most one argument\n";
  }
  errors += UsageText();
  return kUsageStatus;
}

}  // namespace linux_gate
