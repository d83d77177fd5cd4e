// The pictures' source: runs the gate on a node on the emulated PC, as the
// Linux gate does in a dry run (the virtual clock, COM1 a capture file that
// takes what a UTF-8 terminal gets), and writes what the sysop and the caller
// see: the text screen's 4,000 bytes (80x25 cells, each its character and its
// attribute, as in the colour adapter's memory) and the caller's bytes.
// LOOP is not started: the screen is the gate's as it hands over.
//   gate_screen_dump NODE_DIR SCREEN.BIN CALLER.TXT
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "gate/gate.h"
#include "linux/clock_setting.h"
#include "linux/expanded_memory.h"
#include "linux/wiring.h"
#include "platform/host/machine.h"
#include "serial/com_driver.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gate_screen_dump NODE_DIR SCREEN.BIN CALLER.TXT\n";
    return 2;
  }
  const std::string node = argv[1];
  const std::string screenPath = argv[2];
  const std::string callerPath = argv[3];
  const linux_gate::EnvironmentLookup settings = [&callerPath](const char* name) -> const char* {
    if (std::strcmp(name, "GATE_COM1") == 0) return callerPath.c_str();
    if (std::strcmp(name, "GATE_COM1_CHARSET") == 0) return "utf-8";
    if (std::strcmp(name, "GATE_CLOCK") == 0) return "virtual";
    return nullptr;
  };

  host::Machine machine;
  machine.MakeCurrent();
  machine.SetInterruptEntry(&serial::ComIsr);
  machine.trace().SetEnabled(false);
  machine.SetDirectory(node);
  std::string problems;
  const auto expandedMemory = linux_gate::InstallExpandedMemory(machine, settings, problems);
  const std::vector<linux_gate::WiredPort> ports = linux_gate::WireComPorts(machine, settings, problems);
  linux_gate::StartClock(machine, settings, ports, problems);
  machine.SetStartProgram([](const std::string&) {});
  int status = 0;
  try {
    gate::RunGate();
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  }
  linux_gate::FinishLines(ports);
  std::cerr << problems;

  std::string cells;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      cells += static_cast<char>(machine.screen().Char(row, column));
      cells += static_cast<char>(machine.screen().Attribute(row, column));
    }
  }
  std::ofstream screen(screenPath, std::ios::binary);
  screen.write(cells.data(), static_cast<std::streamsize>(cells.size()));
  if (!screen || !problems.empty()) {
    std::cerr << "gate_screen_dump: " << (problems.empty() ? "cannot write " + screenPath : "see above")
              << "\n";
    return 1;
  }
  // An admitted or a refused caller; any other status is a run-time error's screen.
  if (status != 0 && status != 1) {
    std::cerr << "gate_screen_dump: the gate in " << node << " ended with status " << status << "\n";
    return 1;
  }
  return 0;
}
