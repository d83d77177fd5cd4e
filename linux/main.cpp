// The gate for Linux: the core on an emulated PC whose directory is the
// process's current directory, whose command tail is the path given, whose COM ports are wired by the environment
// (linux/wiring.h), with expanded memory (linux/expanded_memory.h), whose screen is shown on standard output
// (or, when the caller is there, on the controlling terminal), and whose clock runs in real time, so the
// pauses and the bytes on the line take as long as on a PC (or, for a dry run, virtual:
// linux/clock_setting.h). A stop signal unwinds the run from its wait (linux/stop_signals.h); the
// line and the terminal are given back on every way out.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "gate/gate.h"
#include "linux/clock_setting.h"
#include "linux/command_line.h"
#include "linux/cp437.h"
#include "linux/descriptor_io.h"
#include "linux/expanded_memory.h"
#include "linux/inherited_streams.h"
#include "linux/local_screen.h"
#include "linux/start_loop.h"
#include "linux/stop_signals.h"
#include "linux/tty_line_settings.h"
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

// The gate's own lines to its standard streams go out with write(), and
// nothing the gate runs uses a C++ stream: the link leaves them out (with
// the locales they set up), so a short run's start-up maps, relocates and
// touches a good deal less.
using linux_gate::WriteAll;

int main(int argc, char** argv) {
  // Before anything opens a descriptor: nothing of the gate's may become 0, 1 or 2.
  linux_gate::FillClosedStandardStreams();
  linux_gate::NoteSignalsIgnoredAtStart();
  // The path the BBS passes goes to the program as its command tail.
  std::string tail;
  if (argc > 1) {
    std::string out;
    std::string errors;
    const int status = linux_gate::HandleCommandLine(argc, argv, out, errors, tail);
    WriteAll(STDOUT_FILENO, out);
    WriteAll(STDERR_FILENO, errors);
    if (status >= 0) return status;
  }
  // A caller who hangs up is a failed write on the line, never the end of the gate.
  std::signal(SIGPIPE, SIG_IGN);
  linux_gate::CatchStopSignals();
  host::Machine machine;
  machine.MakeCurrent();
  machine.SetInterruptEntry(&serial::ComIsr);
  machine.trace().SetEnabled(false);  // a live run keeps no record of its steps
  machine.SetLineSlack(linux_gate::kLineSlack_ns);
  machine.SetMostAhead(linux_gate::kMostAhead_ns);
  machine.SetDirectory(CurrentDirectory());
  machine.SetCommandTail(tail);

  const linux_gate::EnvironmentLookup environment = [](const char* name) { return std::getenv(name); };
  std::string problems;
  const std::unique_ptr<host::EmsDriver> expandedMemory =
      linux_gate::InstallExpandedMemory(machine, environment, problems);
  // The program chooses and opens its drop file first, so that the wiring
  // reads the very file it reads: a board that hands a native door its
  // caller names the line in DOOR32.SYS. When there is none to read, the
  // run has ended already, and nothing is wired.
  int status = 0;
  const gate::DropFormat* opened = nullptr;
  try {
    opened = &gate::OpenDropFile(gate::kNativeDropFiles);
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  }
  const linux_gate::Door32Line door =
      opened != nullptr ? linux_gate::ReadDoor32Line(machine, *opened) : linux_gate::Door32Line{};
  const std::vector<linux_gate::WiredPort> ports =
      opened != nullptr ? linux_gate::WireComPorts(machine, environment, problems, door,
                                                   linux_gate::DropFileDirectory(machine))
                        : std::vector<linux_gate::WiredPort>{};
  WriteAll(STDERR_FILENO, problems);
  // Nor of the bytes sent: they are on the lines.
  for (const linux_gate::WiredPort& port : ports) machine.UartAt(port.place.base)->KeepSentRecord(false);

  // The kernel's SIGHUP for a controlling terminal that carries the caller
  // is the caller hanging up, as a modem that loses carrier.
  const dev_t terminal = linux_gate::ControllingTerminal();
  bool callerOnTerminal = false;
  for (const linux_gate::WiredPort& port : ports) callerOnTerminal |= linux_gate::CarriedOn(port, terminal);
  linux_gate::StopControl stops(callerOnTerminal, [&ports, terminal] {
    for (const linux_gate::WiredPort& port : ports)
      if (linux_gate::CarriedOn(port, terminal)) port.line->HangUp();
  });
  if (linux_gate::StopSignalDescriptor() >= 0)
    machine.WatchInput(linux_gate::StopSignalDescriptor(), [&stops] { stops.Check(); });

  const int screenFd = linux_gate::LocalScreenDescriptor(ports);
  linux_gate::LocalScreen screen(machine, screenFd);
  machine.SetStartProgram([&screen, &ports, &stops](const std::string& name) {
    stops.Check();  // told to stop before LOOP: no LOOP
    // The gate's screen is final once it starts LOOP: show it before the
    // child takes over the terminal, and leave the caller's line as found.
    screen.Finish();
    linux_gate::FinishLines(ports);
    stops.Check();  // one that came while the last bytes went
    // A stop while LOOP runs is LOOP's to act on; the gate ends after it.
    const linux_gate::ChildWatch watch{linux_gate::StopSignalDescriptor(),
                                       [&stops](pid_t child) { stops.PassOnTo(child); }};
    std::string error;
    linux_gate::StartNamedProgram(name, SearchPath(), error, watch);
    WriteAll(STDERR_FILENO, error);
  });

  try {
    stops.Check();
    screen.Start();
    if (opened != nullptr) {
      std::string clockProblem;
      linux_gate::StartClock(machine, environment, ports, clockProblem);
      WriteAll(STDERR_FILENO, clockProblem);
      // A local logon never silences a line that the gate was started on:
      // on a Linux board that is the caller's, at the console or not.
      gate::RunGate(*opened, linux_gate::PortsCarryingTheCaller(ports));
    }
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  } catch (const linux_gate::StopRequested&) {
    // Unwound from a wait: the program's own clean-up has not run.
  }
  screen.Finish();
  if (stops.Take()) {
    linux_gate::AbandonLines(ports);
  } else {
    linux_gate::FinishLines(ports);
  }
  // A run-time error's report went to DOS handle 2, the PC's console; the
  // sysop also gets it on the process's standard error, unless that is the
  // terminal the screen was drawn on, which shows it already.
  const dev_t screenTerminal = screenFd >= 0 ? linux_gate::TtyDeviceNumber(screenFd) : 0;
  if (screenTerminal == 0 || linux_gate::TtyDeviceNumber(STDERR_FILENO) != screenTerminal)
    WriteAll(STDERR_FILENO, linux_gate::ConsoleTextAsUtf8(machine.StandardError()));
  if (screenFd > STDERR_FILENO) ::close(screenFd);
  // A stop that came during the last steps counts as well.
  if (stops.Take()) {
    linux_gate::AbandonLines(ports);
    linux_gate::EndBySignal(stops.stopSignal());
  }
  return status;
}
