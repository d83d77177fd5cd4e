// Writes the manual page: gate.1 as configured, with the settings' entries
// from the one list (linux/settings.h) in place of the line that marks them.
//   write_manual IN OUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "linux/settings.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_manual IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  const std::string mark = ".\\\" The settings, from linux/settings.cpp";
  std::ostringstream page;
  bool placed = false;
  for (std::string line; std::getline(in, line);) {
    if (line == mark) {
      page << linux_gate::SettingsManual();
      placed = true;
    } else {
      page << line << '\n';
    }
  }
  if (!in.eof() || !placed) {
    std::cerr << "write_manual: " << argv[1] << ": no line \"" << mark << "\"\n";
    return 1;
  }
  std::ofstream out(argv[2]);
  out << page.str();
  return out ? 0 : 1;
}
