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
  return "Usage: GATE [drop file | node directory]\r\n"
         "Reads the drop file named, or the first in the directory (or the current one)\r\n"
         "of SFDOORS.DAT, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT, CALLINFO.BBS, PCBOARD.SYS,\r\n"
         "DORINFOx.DEF; reports the caller's time on the screen and COM port; admits\r\n"
         "six minutes or more, else runs LOOP. Settings, SET before GATE:\r\n" +
         DosSettingsUsage() +
         "ERRORLEVEL: 0 admitted, 1 refused (after LOOP), 2 a bad argument, 7 out of\r\n"
         "memory, 53 no drop file, 57 a drop file that cannot be read.\r\n";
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
