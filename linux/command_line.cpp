#include "linux/command_line.h"

#include <cstring>

#include "linux/settings.h"
#include "platform/pc/dos.h"

#ifndef GATE_VERSION
#error "GATE_VERSION is set by the build from the project's version"
#endif

namespace linux_gate {

std::string UsageText() {
  return "Usage: gate [PATH | --help | --version]\n"
         "\n"
         "Run by a BBS just before a door. Reads the caller's drop file (never\n"
         "written): PATH, whose format its name gives (SFDOORS.DAT, DOOR32.SYS,\n"
         "DOOR.SYS, DORINFOx.DEF with x the node's digit or letter, or two digits,\n"
         "CHAIN.TXT, CALLINFO.BBS or PCBOARD.SYS, in any case); or the first of\n"
         "those in the directory PATH, or without PATH in the current directory, in\n"
         "that order, DORINFO1.DEF before the others of DORINFOx.DEF (several of\n"
         "those: name one). Reports the caller's time left on the local screen and\n"
         "on the caller's COM port as the drop file names it (COM1 to COM4; 1, 2, 3\n"
         "or 4 alone, COMn or COMn:), then admits a caller with six minutes or more,\n"
         "or refuses and runs LOOP from the current directory or PATH.\n"
         "\n"
         "The emulated PC beneath it is set up by the environment (n is 1 to 4):\n" +
         SettingsUsage() +
         "\n"
         "Exit status: 0 when the caller was admitted; 1 when refused, once LOOP has\n"
         "ended (so that the door batch does not go on into the door); 53 when no\n"
         "drop file can be opened (or PATH is not there, or several DORINFOx.DEF are\n"
         "and none is named), 7 when it does not fit in memory, 57 when it cannot be\n"
         "read; 2 for a bad argument (PATH neither a drop file's name nor a\n"
         "directory, a second argument, an unknown option). SIGHUP, SIGINT, SIGQUIT\n"
         "or SIGTERM: the gate gives back the line and the terminal, then ends by\n"
         "that signal (128+n in a shell).\n";
}

std::string DosUsageText() {
  return "Usage: GATE [drop file | node directory]\r\n"
         "Reads the caller's time from the board's drop file, shows it, and admits\r\n"
         "six minutes or more, else runs LOOP. Settings, SET before GATE:\r\n" +
         DosSettingsUsage() +
         "ERRORLEVEL: 0 admitted, 1 refused, 2 bad argument, 7 out of memory,\r\n"
         "53 no drop file, 57 drop file unreadable.\r\n";
}

namespace {

// The path as the emulated DOS's command tail carries it: in double quotes
// where it holds a blank or a tab; false when it cannot be carried.
bool TailFor(const std::string& path, std::string& tail, std::string& problem) {
  if (path.find('"') != std::string::npos) {
    problem = "holds a double quote, which a command tail cannot carry";
    return false;
  }
  tail = path.find_first_of(" \t") == std::string::npos ? path : '"' + path + '"';
  if (tail.size() > dos::kCommandTailBytes) {
    problem = "longer than the " + std::to_string(dos::kCommandTailBytes) + " bytes of a command tail";
    return false;
  }
  return true;
}

}  // namespace

int HandleCommandLine(int argc, const char* const* argv, std::string& out, std::string& errors,
                      std::string& tail) {
  tail.clear();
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
  std::string problem;
  if (argc == 2 && argument[0] != '-' && TailFor(argument, tail, problem)) return -1;
  if (!problem.empty()) {
    errors += std::string("gate: '") + argument + "': " + problem + "\n";
  } else if (argc == 2) {
    errors += std::string("gate: unknown option '") + argument + "'\n";
  } else {
    errors += "gate: takes at most one argument (the drop file or its directory)\n";
  }
  errors += UsageText();
  return kUsageStatus;
}

}  // namespace linux_gate
