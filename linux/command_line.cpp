#include "linux/command_line.h"

#include <cstring>

#ifndef GATE_VERSION
#error "GATE_VERSION is set by the build from the project's version"
#endif

namespace linux_gate {

const char* UsageText() {
  return "Usage: gate [--help | --version]\n"
         "\n"
         "Run by a BBS in a node's directory just before a door. Reads the drop file\n"
         "there (SFDOORS.DAT, else DOOR32.SYS, DOOR.SYS or DORINFO1.DEF, in any case;\n"
         "never written), reports the caller's time left on the local screen and on\n"
         "the caller's COM port (as the drop file names it), then admits a caller with\n"
         "six minutes or more, or refuses and runs LOOP from the current directory or\n"
         "PATH.\n"
         "\n"
         "The emulated PC beneath it is set up by the environment (n is 1 to 4):\n"
         "  GATE_COMn          what carries COMn's line: a tty or pty path, tcp:HOST:PORT,\n"
         "                     stdio, fd:N, or a capture file; unset: no UART at COMn\n"
         "                     (COM1 is DOOR32.SYS's descriptor for comm types 1 and 2)\n"
         "  GATE_COMn_BAUD     the UART's speed where the line has none of its own:\n"
         "                     115200 divided by a whole number (38400)\n"
         "  GATE_COMn_CHARSET  cp437 (the bytes as they are; the default) or utf-8\n"
         "  GATE_COMn_TELNET   on or off: telnet's framing on the line (on for COM1 when\n"
         "                     DOOR32.SYS says telnet, comm type 2; off otherwise)\n"
         "  GATE_EMS_PAGES     free 16 KiB pages of expanded memory, 0 to 2048 (256)\n"
         "\n"
         "Exit status: 0 when the caller was admitted; 1 when refused, once LOOP has\n"
         "ended (so that the door batch does not go on into the door); 53 when no\n"
         "drop file can be opened, 7 when it does not fit in memory, 57 when it\n"
         "cannot be read; 2 for a bad argument. SIGHUP, SIGINT, SIGQUIT or SIGTERM: the gate gives back\n"
         "the line and the terminal, then ends by that signal (128+n in a shell).\n";
}

int HandleCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& errors) {
  if (argc <= 1) return -1;
  const char* const argument = argv[1];
  if (argc == 2 && std::strcmp(argument, "--help") == 0) {
    out << UsageText() << std::flush;
    return 0;
  }
  if (argc == 2 && std::strcmp(argument, "--version") == 0) {
    out << "gate " << GATE_VERSION << '\n' << std::flush;
    return 0;
  }
  if (argc == 2) {
    errors << "gate: unknown argument '" << argument << "'\n";
  } else {
    errors << "gate: takes at most one argument\n";
  }
  errors << UsageText() << std::flush;
  return kUsageStatus;
}

}  // namespace linux_gate
