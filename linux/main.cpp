// The gate for Linux: the core on an emulated PC whose directory is the
// process's current directory, whose COM ports are wired by the environment
// (linux/wiring.h), whose screen is shown on standard output, and whose clock
// runs in real time, so the pauses last as long as on a PC.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "gate/gate.h"
#include "linux/cp437.h"
#include "linux/local_screen.h"
#include "linux/start_loop.h"
#include "linux/wiring.h"
#include "platform/host/machine.h"
#include "serial/com_driver.h"

namespace {

std::string CurrentDirectory() {
  char* const path = ::getcwd(nullptr, 0);
  if (path == nullptr) return ".";
  std::string directory(path);
  std::free(path);
  return directory;
}

// PATH as the program would search it; execvp's own default when it is unset.
std::string SearchPath() {
  const char* const path = std::getenv("PATH");
  return path != nullptr ? path : "/bin:/usr/bin";
}

}  // namespace

int main() {
  host::Machine machine;
  machine.MakeCurrent();
  machine.SetInterruptEntry(&serial::ComIsr);
  machine.trace().SetEnabled(false);  // a live run keeps no record of its steps
  machine.SetDirectory(CurrentDirectory());

  const std::vector<linux_gate::WiredPort> ports = linux_gate::WireComPorts(
      machine, [](const char* name) { return std::getenv(name); }, std::cerr);

  linux_gate::LocalScreen screen(machine, STDOUT_FILENO);
  machine.SetStartProgram([&screen](const std::string& name) {
    // The gate's screen is final once it starts LOOP: show it before the
    // child takes over the terminal.
    screen.Finish();
    linux_gate::StartNamedProgram(name, SearchPath(), std::cerr);
  });

  screen.Start();
  machine.clock().SetMode(host::Clock::Mode::kRealTime);
  int status = 0;
  try {
    gate::RunGate();
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  }
  screen.Finish();
  // A run-time error's report went to DOS handle 2, the PC's console; the
  // sysop also gets it on the process's standard error.
  std::cerr << linux_gate::ConsoleTextAsUtf8(machine.StandardError()) << std::flush;
  return status;
}
