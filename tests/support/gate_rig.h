// One whole gate run on a PC of its own, for the tests that run the gate many
// times over: COM1 as the BBS left it (8N1, DTR and RTS), expanded memory or
// not, and a picture of the PC before the run, while LOOP runs and after.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "platform/host/clock.h"
#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "serial/com_driver.h"
#include "tests/support/case_name.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/pc_snapshot.h"
#include "tests/support/program_state.h"

struct RigSetup {
  const char* name;
  bool expanded;
  bool admitted;
};

inline constexpr RigSetup kRigSetups[] = {
    {"ConventionalAdmitted", false, true},
    {"ConventionalRefused", false, false},
    {"ExpandedAdmitted", true, true},
    {"ExpandedRefused", true, false},
};

inline void PrintTo(const RigSetup& setup, std::ostream* os) { case_name::PrintTo(setup, os); }

inline const char* MinutesFor(const RigSetup& setup) { return setup.admitted ? "45" : "3"; }

// Ten lines, then 90 of 255 bytes: the store needs two pages, so expanded
// memory grows once.
inline std::string RigDropFile(const RigSetup& setup) {
  return DropFileBytes(DropFile{.userName = "GUEST",
                                .minutesLeft = MinutesFor(setup),
                                .displayFlag = "FALSE",
                                .after = FillerLines(90)});
}

inline std::string RigReport(const RigSetup& setup) {
  return ExpectedWireReport("GUEST", MinutesFor(setup), setup.admitted);
}

struct RigRun {
  bool ended = false;  // the program ended (rather than waiting past the limit)
  bool hung = false;
  int status = -1;
  host::ProgramExit::How how = host::ProgramExit::How::kExit;
  std::string wire;
  std::string standardError;
  bool loopStarted = false;
  PcSnapshot before, atLoop, after;
  int64_t end_ns = 0;
};

class GateRig {
 public:
  static constexpr uint16_t kCom1 = com::kCom1.base;
  static constexpr uint16_t kDivisor2400 = 48;
  static constexpr uint8_t kLcr8N1 = 0x03;
  static constexpr uint8_t kMcrAsLeft = 0x03;  // DTR and RTS, OUT2 off
  // Far beyond any run's pauses and drain: a run still waiting then never ends.
  static constexpr int64_t kTimeLimit_ns = 120 * host::kNsPerSecond;

  GateRig(const RigSetup& setup, const std::filesystem::path& directory, uint16_t divisor = kDivisor2400)
      : com1(machine.AddUart(kCom1, 4)) {
    machine.MakeCurrent();
    machine.SetInterruptEntry(&serial::ComIsr);
    machine.trace().SetEnabled(false);
    machine.SetDirectory(directory.string());
    com1.Configure(divisor, kLcr8N1, kMcrAsLeft, 0);
    if (setup.expanded) ems = std::make_unique<host::EmsDriver>(machine, host::EmsConfig{.freePages = 16});
    ResetProgramToLoadState();
  }

  PcSnapshot Snapshot() { return TakeSnapshot(machine, ems.get()); }

  RigRun Run() {
    RigRun run;
    machine.SetStartProgram([this, &run](const std::string&) {
      run.loopStarted = true;
      run.atLoop = Snapshot();
    });
    run.before = Snapshot();
    machine.SetTimeLimit(kTimeLimit_ns);
    try {
      gate::RunGate();
    } catch (const host::ProgramExit& exit) {
      run.ended = true;
      run.status = exit.status;
      run.how = exit.how;
    } catch (const host::TimeLimitReached&) {
      run.hung = true;
    }
    machine.SetTimeLimit(host::Uart8250::kNever);
    machine.SetStartProgram(nullptr);
    run.end_ns = machine.clock().now_ns();
    run.after = Snapshot();
    run.wire = com1.SentText();
    run.standardError = machine.StandardError();
    return run;
  }

  host::Machine machine;
  host::Uart8250& com1;
  std::unique_ptr<host::EmsDriver> ems;  // after the machine, so it goes first
};
