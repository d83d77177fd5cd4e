// Sweeps over whole gate runs on the emulated PC, all on the machine's call
// filter: every DOS, BIOS and expanded-memory call refused in turn with each
// answer it can get; a Ctrl-C at every DOS call under BREAK ON; a critical
// error at every file call. After each run: the documented end, and the PC as
// found. Each sweep prints its figures: runs, failures, host time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/ems.h"
#include "platform/pc/bios.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ems.h"
#include "platform/pc/video.h"
#include "platform/pc/x86.h"
#include "platform/runtime.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/gate_rig.h"

namespace {

constexpr uint8_t kVideoInterrupt = video::kInterrupt;
constexpr uint8_t kKeyboardInterrupt = bios::kKeyboardInterrupt;
constexpr uint8_t kTimeInterrupt = bios::kTimeOfDayInterrupt;
constexpr uint16_t kPageParagraphs = ems::kPageBytes / x86::kParagraphBytes;
constexpr uint8_t kSerialVector = com::kCom1.vector;

// A software interrupt as the filter saw it: its number and registers in.
struct Call {
  uint8_t number = 0;
  platform::Regs in;
};

std::string Describe(const Call& call) {
  char text[64];
  if (call.number == dos::kInterrupt) {
    std::snprintf(text, sizeof text, "INT 21h AH=%02Xh AL=%02Xh BX=%04Xh", call.in.ah(), call.in.al(),
                  call.in.bx);
  } else {
    std::snprintf(text, sizeof text, "INT %02Xh AH=%02Xh", call.number, call.in.ah());
  }
  return text;
}

void SetCarry(platform::Regs& r, uint16_t error) {
  r.ax = error;
  r.flags = static_cast<uint16_t>(r.flags | platform::Regs::kCarryFlag);
}

// ---- what a refusal is for each call -------------------------------------------------

// The DOS, BIOS and expanded-memory calls that the fault sweep refuses.
bool Refusable(const Call& call) {
  if (call.number == ems::kInterrupt) return true;
  if (call.number == kVideoInterrupt || call.number == kKeyboardInterrupt || call.number == kTimeInterrupt) {
    return true;
  }
  if (call.number != dos::kInterrupt) return false;
  switch (call.in.ah()) {
    case dos::kAllocate:
    case dos::kFree:
    case dos::kResize:
    case dos::kOpenFile:
    case dos::kReadFile:
    case dos::kCloseFile:
    case dos::kGetVector:
    case dos::kSetVector:
      return call.in.ah() != dos::kReadFile || call.in.bx >= dos::kFirstFileHandle;
    default:
      return false;
  }
}

struct Refusal {
  std::string name;
  std::function<void(platform::Regs&)> answer;
};

Refusal DosError(uint16_t error) {
  return {"error " + std::to_string(error), [error](platform::Regs& r) { SetCarry(r, error); }};
}

Refusal EmsStatus(uint8_t status) {
  char name[16];
  std::snprintf(name, sizeof name, "status %02Xh", status);
  return {name, [status](platform::Regs& r) { r.set_ah(status); }};
}

// The statuses that LIM EMS 4.0 lists for each function, success aside.
std::vector<uint8_t> LimStatuses(uint8_t function) {
  const std::vector<uint8_t> always = {ems::kInternalError, ems::kHardwareMalfunction,
                                       ems::kUndefinedFunction};
  std::vector<uint8_t> statuses = always;
  auto add = [&](std::initializer_list<uint8_t> more) { statuses.insert(statuses.end(), more); };
  switch (function) {
    case ems::kAllocatePages:
      add({ems::kNoFreeHandle, ems::kMoreThanTotalPages, ems::kMoreThanFreePages, ems::kZeroPagesRequested});
      break;
    case ems::kMapPage:
      add({ems::kInvalidHandle, ems::kLogicalPageOutOfRange, ems::kPhysicalPageOutOfRange});
      break;
    case ems::kDeallocatePages:
      add({ems::kInvalidHandle, ems::kSavedContext});
      break;
    case ems::kGetHandlePages:
      add({ems::kInvalidHandle});
      break;
    case ems::kReallocatePages:
      add({ems::kInvalidHandle, ems::kMoreThanTotalPages, ems::kMoreThanFreePages});
      break;
    default:
      break;
  }
  return statuses;
}

std::vector<Refusal> RefusalsOf(const Call& call) {
  if (call.number == ems::kInterrupt) {
    std::vector<Refusal> refusals;
    for (uint8_t status : LimStatuses(call.in.ah())) refusals.push_back(EmsStatus(status));
    return refusals;
  }
  if (call.number != dos::kInterrupt) return {{"not answered", [](platform::Regs&) {}}};
  switch (call.in.ah()) {
    case dos::kAllocate:
    case dos::kResize:
      // Less room than asked for: BX the largest block there is.
      return {{"error 8",
               [](platform::Regs& r) {
                 r.bx = static_cast<uint16_t>(r.bx - 1);
                 SetCarry(r, 8);
               }},
              DosError(9)};
    case dos::kFree:
      return {DosError(9)};
    case dos::kOpenFile:
      return {DosError(2), DosError(3), DosError(4), DosError(5)};
    case dos::kReadFile:
      return {DosError(5), DosError(6)};
    case dos::kCloseFile:
      return {DosError(6)};
    case dos::kGetVector:
      return {{"answers 0000:0000", [](platform::Regs& r) {
                 r.es = 0;
                 r.bx = 0;
               }}};
    case dos::kSetVector:
      return {{"not set", [](platform::Regs&) {}}};
    default:
      return {};
  }
}

// ---- what must come of a run ------------------------------------------------------------

enum class Wire : uint8_t { kReport, kNothing, kPrefix };

struct Expected {
  int status = 0;
  std::string error;  // on standard error
  Wire wire = Wire::kReport;
  bool loop = false;
};

Expected NormalEnd(const RigSetup& setup) {
  return {ExitStatusFor(setup.admitted), "", Wire::kReport, !setup.admitted};
}

Expected ExpectedAfterRefusal(const RigSetup& setup, const Call& call) {
  // A page the manager will not show is out of the store's reach: the run
  // ends there, with what the port had sent by then.
  if (call.number == ems::kInterrupt && call.in.ah() == ems::kMapPage)
    return {kExitDeviceIo, "Device I/O error: expanded memory\r\n", Wire::kPrefix};
  if (call.number != dos::kInterrupt) return NormalEnd(setup);
  switch (call.in.ah()) {
    case dos::kAllocate:
      // A page of the store: nothing else can take the lines. A ring: the port stays closed.
      if (call.in.bx == kPageParagraphs) return {kExitOutOfMemory, "Out of memory\r\n", Wire::kNothing};
      return {ExitStatusFor(setup.admitted), "", Wire::kNothing, !setup.admitted};
    case dos::kOpenFile:
      // The next names are looked for, and none of them is there.
      return {kExitFileNotFound, kNoNativeDropFile + "\r\n", Wire::kNothing};
    case dos::kReadFile:
      return {kExitDeviceIo, "Device I/O error: SFDOORS.DAT\r\n", Wire::kNothing};
    case dos::kSetVector:
      // No handler on the port's interrupt: whatever part of the report the
      // driver can still send, and the usual end.
      if (call.in.al() == kSerialVector &&
          (uint32_t{call.in.ds} << 16 | call.in.dx) == platform::InterruptEntryAddress()) {
        return {ExitStatusFor(setup.admitted), "", Wire::kPrefix, !setup.admitted};
      }
      return NormalEnd(setup);
    default:
      return NormalEnd(setup);
  }
}

// What the refused call itself kept, left out of "as found".
void Exempt(const Call& call, const PcSnapshot& before, PcSnapshot& after) {
  if (call.number == ems::kInterrupt && call.in.ah() == ems::kDeallocatePages)
    after.DropEmsHandle(call.in.dx);
  if (call.number != dos::kInterrupt) return;
  switch (call.in.ah()) {
    case dos::kFree:
      after.DropBlock(call.in.es);
      break;
    case dos::kCloseFile:
      after.DropOpenFile();
      break;
    case dos::kSetVector:
    case dos::kGetVector:
      if (after.vectors.count(call.in.al()) != 0) after.TakeVectorFrom(before, call.in.al());
      break;
    default:
      break;
  }
}

// CR and LF as \r and \n, so that a report stays on one line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

std::vector<std::string> Problems(const RigRun& run, const Expected& want, const std::string& report) {
  std::vector<std::string> problems;
  if (run.hung) return {"still waiting at the time limit"};
  if (!run.ended) return {"returned instead of ending"};
  if (run.how != host::ProgramExit::How::kExit) problems.push_back("ended by DOS, not by the program");
  if (run.status != want.status) {
    problems.push_back("status " + std::to_string(run.status) + ", want " + std::to_string(want.status));
  }
  if (run.standardError != want.error)
    problems.push_back("standard error \"" + Escaped(run.standardError) + "\"");
  const bool wireRight = want.wire == Wire::kReport    ? run.wire == report
                         : want.wire == Wire::kNothing ? run.wire.empty()
                                                       : report.compare(0, run.wire.size(), run.wire) == 0;
  if (!wireRight) problems.push_back("wire " + std::to_string(run.wire.size()) + " bytes, not as expected");
  if (run.loopStarted != want.loop) problems.push_back(run.loopStarted ? "LOOP started" : "LOOP not started");
  return problems;
}

void AddDifferences(std::vector<std::string>& problems, const char* when, const PcSnapshot& before,
                    const PcSnapshot& state) {
  for (const std::string& difference : Differences(before, state)) problems.push_back(when + difference);
}

// ---- the sweep engine ------------------------------------------------------------------------

// Runs the gate once with a filter that sees every call; the filter gets each
// call and its index among those that `counts` selects.
using Selector = std::function<bool(const Call&)>;
using Action =
    std::function<bool(size_t index, const Call& call, platform::Regs& regs, host::Machine& machine)>;

RigRun RunFiltered(GateRig& rig, const Selector& counts, const Action& action) {
  size_t index = 0;
  rig.machine.SetCallFilter([&](uint8_t number, platform::Regs& regs) {
    const Call call{number, regs};
    if (!counts(call)) return false;
    return action(index++, call, regs, rig.machine);
  });
  RigRun run = rig.Run();
  rig.machine.SetCallFilter(nullptr);
  return run;
}

// The counted calls of a run with nothing refused.
std::vector<Call> CallsOf(const RigSetup& setup, const DropDirectory& directory, const Selector& counts,
                          const std::function<void(GateRig&)>& prepare = {}) {
  GateRig rig(setup, directory.path());
  if (prepare) prepare(rig);
  std::vector<Call> calls;
  RunFiltered(rig, counts, [&](size_t, const Call& call, platform::Regs&, host::Machine&) {
    calls.push_back(call);
    return false;
  });
  return calls;
}

struct Tally {
  size_t runs = 0;
  size_t failures = 0;
  // "INT 21h AH=48h error 8" -> the failed runs of that call and answer, in full.
  std::map<std::string, std::vector<std::string>> byKind;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  void Record(const RigSetup& setup, size_t k, const Call& call, const std::string& what,
              const std::vector<std::string>& problems) {
    ++runs;
    if (problems.empty()) return;
    ++failures;
    std::string line =
        std::string(setup.name) + " call " + std::to_string(k + 1) + " " + Describe(call) + " " + what + ":";
    for (const std::string& problem : problems) line += " [" + problem + "]";
    char kind[96];
    std::snprintf(kind, sizeof kind, "INT %02Xh AH=%02Xh %s", call.number, call.in.ah(), what.c_str());
    byKind[kind].push_back(line);
  }

  // The figures: what was swept, how often it ran, what failed, how long it took.
  std::string Figures(const char* sweep, size_t calls) const {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    char text[160];
    std::snprintf(text, sizeof text, "%s: %zu calls, %zu runs, %zu failures, %.0f ms host time\n", sweep,
                  calls, runs, failures, ms);
    return text;
  }

  // The failures grouped by call and answer, the first two of each in full.
  std::string Details() const {
    constexpr size_t kShownPerKind = 2;
    std::string text;
    for (const auto& [kind, lines] : byKind) {
      text += "  " + std::to_string(lines.size()) + " x " + kind + "\n";
      for (size_t i = 0; i < lines.size() && i < kShownPerKind; ++i) text += "    " + lines[i] + "\n";
    }
    return text;
  }

  void Report(const char* sweep, size_t calls) const {
    const std::string figures = Figures(sweep, calls);
    std::printf("%s", figures.c_str());
    EXPECT_EQ(failures, 0u) << figures << Details();
  }
};

class GateSweep : public ::testing::TestWithParam<RigSetup> {
 protected:
  GateSweep() { directory.Write("SFDOORS.DAT", RigDropFile(GetParam())); }
  DropDirectory directory;
};

// ---- every call refused in turn ------------------------------------------------------------

TEST_P(GateSweep, EveryCallRefusedInTurnEndsAsDocumentedAndLeavesThePcAsFound) {
  const RigSetup& setup = GetParam();
  const std::vector<Call> calls = CallsOf(setup, directory, Refusable);
  ASSERT_FALSE(calls.empty());
  Tally tally;
  for (size_t k = 0; k < calls.size(); ++k) {
    for (const Refusal& refusal : RefusalsOf(calls[k])) {
      GateRig rig(setup, directory.path());
      bool refused = false;
      const RigRun run = RunFiltered(
          rig, Refusable, [&](size_t index, const Call& call, platform::Regs& regs, host::Machine&) {
            if (index != k) return false;
            refused = call.number == calls[k].number && call.in.ah() == calls[k].in.ah();
            refusal.answer(regs);
            return true;
          });
      std::vector<std::string> problems;
      if (!refused) problems.push_back("the call refused was not the one counted");
      const Expected want = ExpectedAfterRefusal(setup, calls[k]);
      for (const std::string& problem : Problems(run, want, RigReport(setup))) problems.push_back(problem);
      PcSnapshot after = run.after;
      Exempt(calls[k], run.before, after);
      AddDifferences(problems, "after: ", run.before, after);
      if (run.loopStarted) {
        PcSnapshot atLoop = run.atLoop;
        Exempt(calls[k], run.before, atLoop);
        AddDifferences(problems, "at LOOP: ", run.before, atLoop);
      }
      tally.Record(setup, k, calls[k], refusal.name, problems);
    }
  }
  tally.Report("fault injection", calls.size());
}

// ---- a Ctrl-C at every DOS call --------------------------------------------------------------

bool AnyDosCall(const Call& call) { return call.number == dos::kInterrupt; }

TEST_P(GateSweep, CtrlCAtEveryDosCallUnderBreakOnLeavesThePcAsFound) {
  const RigSetup& setup = GetParam();
  // Which calls the gate makes while its own Ctrl-Break handler is in place.
  std::vector<bool> handled;
  const auto breakOn = [](GateRig& rig) { rig.machine.SetBreak(true); };
  const std::vector<Call> calls = CallsOf(
      setup, directory,
      [&](const Call& call) {
        if (!AnyDosCall(call)) return false;
        handled.push_back(host::Machine::Current().Vector(dos::kBreakInterrupt) ==
                          host::Machine::kBreakEntryAddress);
        return true;
      },
      breakOn);
  ASSERT_FALSE(calls.empty());
  Tally tally;
  for (size_t k = 0; k < calls.size(); ++k) {
    GateRig rig(setup, directory.path());
    rig.machine.SetBreak(true);
    const RigRun run =
        RunFiltered(rig, AnyDosCall, [&](size_t index, const Call&, platform::Regs&, host::Machine& machine) {
          if (index == k) machine.PressCtrlC();
          return false;
        });
    std::vector<std::string> problems;
    if (rig.machine.KeysWaiting() != 0) problems.push_back("DOS did not take the Ctrl-C");
    if (handled[k]) {
      for (const std::string& problem : Problems(run, NormalEnd(setup), RigReport(setup)))
        problems.push_back(problem);
    } else if (!(run.ended && run.how == host::ProgramExit::How::kBreak)) {
      // Before the gate takes INT 23h and after it gives it back, DOS's own handler ends the program.
      problems.push_back("not ended by the Ctrl-C");
    }
    AddDifferences(problems, "after: ", run.before, run.after);
    if (run.loopStarted) AddDifferences(problems, "at LOOP: ", run.before, run.atLoop);
    tally.Record(setup, k, calls[k], handled[k] ? "Ctrl-C, gate's handler" : "Ctrl-C, DOS's handler",
                 problems);
  }
  tally.Report("Ctrl-C", calls.size());
}

// ---- a critical error at every file call -------------------------------------------------------

bool FileCall(const Call& call) {
  if (call.number != dos::kInterrupt) return false;
  const uint8_t function = call.in.ah();
  return function == dos::kOpenFile ||
         ((function == dos::kReadFile || function == dos::kCloseFile) && call.in.bx >= dos::kFirstFileHandle);
}

// The k-th file call fails, once (a retry would work) or from then on (a
// drive that stays not ready: the cleanup's close of the drop file fails too).
TEST_P(GateSweep, CriticalErrorAtEveryFileCallEndsWith57AndLeavesThePcAsFound) {
  const RigSetup& setup = GetParam();
  const std::vector<Call> calls = CallsOf(setup, directory, FileCall);
  ASSERT_GE(calls.size(), 3u) << "open, read, close";
  struct Version {
    const char* name;
    uint8_t major, minor;
  };
  // DOS 5.0 offers Fail; DOS 3.0 does not, and the handler goes back to the program itself.
  const Version versions[] = {{"DOS 5.0", 5, 0}, {"DOS 3.0", 3, 0}};
  Tally tally;
  for (const Version& version : versions) {
    for (const bool lasting : {false, true}) {
      for (size_t k = 0; k < calls.size(); ++k) {
        GateRig rig(setup, directory.path());
        rig.machine.SetDosVersion(version.major, version.minor);
        const RigRun run = RunFiltered(
            rig, FileCall, [&](size_t index, const Call&, platform::Regs&, host::Machine& machine) {
              if (index == k || (lasting && index > k)) machine.FailNextDeviceOperation(dos::kDriveNotReady);
              return false;
            });
        // The close comes after the whole report, and ends the run instead of LOOP.
        const Wire wire = calls[k].in.ah() == dos::kCloseFile ? Wire::kReport : Wire::kNothing;
        const Expected want{kExitDeviceIo, "Device I/O error: SFDOORS.DAT\r\n", wire, false};
        std::vector<std::string> problems = Problems(run, want, RigReport(setup));
        AddDifferences(problems, "after: ", run.before, run.after);
        tally.Record(setup, k, calls[k],
                     std::string("critical error, ") + version.name + (lasting ? ", from then on" : ", once"),
                     problems);
      }
    }
  }
  tally.Report("critical errors", calls.size());
}

INSTANTIATE_TEST_SUITE_P(Runs, GateSweep, ::testing::ValuesIn(kRigSetups), CaseName{});

}  // namespace
