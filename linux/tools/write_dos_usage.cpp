// Writes GATE.COM's usage text (GATE /?) as a C++ source, from the one list
// of settings that --help and the manual page come from too.
//   write_dos_usage OUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "linux/command_line.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_dos_usage OUT\n";
    return 2;
  }
  std::string literal;
  for (const char c : linux_gate::DosUsageText()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      literal += "\\n\"\n    \"";
    } else if (byte == '\r') {
      literal += "\\r";
    } else if (byte == '"' || byte == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      literal += escape;
    } else {
      literal += c;
    }
  }
  std::ofstream out(argv[1]);
  out << "// Written by the build (linux/tools/write_dos_usage.cpp) from the settings\n"
         "// list: GATE.COM's usage, GATE /?.\n"
         "#include \"dos/usage.h\"\n\n"
         "const char kDosUsage[] =\n    \""
      << literal << "\";\n";
  return out ? 0 : 1;
}
