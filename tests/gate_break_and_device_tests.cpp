// The gate against Ctrl-Break and failing devices: INT 23h and INT 24h are
// its own while it holds the machine and back as found before LOOP; a drop
// file that is no regular file (a FIFO without a writer, a link to a device,
// a directory) ends the run at once with the documented error, on the
// emulated PC and in the Linux executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/runtime.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/gate_rig.h"
#include "tests/support/live_gate.h"

namespace {
namespace fs = std::filesystem;

class GateBreak : public ::testing::TestWithParam<RigSetup> {
 protected:
  GateBreak() { directory.Write("SFDOORS.DAT", RigDropFile(GetParam())); }
  DropDirectory directory;
};

// Ctrl-Cs typed during the pause under BREAK ON, when the gate makes no DOS
// call: each of its later calls takes one and the gate ignores it. One is
// ignored and the run ends as usual. A keyboard full of them outlasts the
// gate's calls: the gate gives everything back and INT 23h with it, and the
// next one ends the program through DOS's own handler, at the exec of LOOP or
// at the end, as Ctrl-C does to any program.
TEST_P(GateBreak, CtrlCTypedDuringThePauseIsIgnoredWhileTheGateHoldsTheMachine) {
  const RigSetup& setup = GetParam();
  constexpr size_t kFullKeyboard = 15;  // the BIOS keyboard buffer's keys
  int64_t end_ns = 0;
  {
    GateRig reference(setup, directory.path());
    end_ns = reference.Run().end_ns;
  }
  for (const size_t presses : {size_t{1}, kFullKeyboard}) {
    GateRig rig(setup, directory.path());
    rig.machine.SetBreak(true);
    host::Machine& machine = rig.machine;
    uint32_t breakVector = 0;
    uint32_t criticalVector = 0;
    machine.At(end_ns - host::BiosTickTimeNs(5), [&] {
      for (size_t i = 0; i < presses; ++i) machine.PressCtrlC();
      breakVector = machine.Vector(dos::kBreakInterrupt);
      criticalVector = machine.Vector(dos::kCriticalErrorInterrupt);
    });
    const RigRun run = rig.Run();
    const bool outlasted = presses == kFullKeyboard;
    EXPECT_EQ(breakVector, platform::BreakHandlerAddress()) << presses;
    EXPECT_EQ(criticalVector, platform::CriticalErrorHandlerAddress()) << presses;
    EXPECT_TRUE(run.ended) << presses;
    // DOS's own Ctrl-C handler ends a program with status 0.
    EXPECT_EQ(run.status, outlasted ? 0 : ExitStatusFor(setup.admitted)) << presses;
    EXPECT_EQ(run.how, outlasted ? host::ProgramExit::How::kBreak : host::ProgramExit::How::kExit) << presses;
    EXPECT_EQ(run.wire, RigReport(setup)) << presses;
    EXPECT_EQ(run.loopStarted, !setup.admitted && !outlasted) << presses;
    EXPECT_EQ(Differences(run.before, run.after), std::vector<std::string>{}) << presses;
    if (run.loopStarted) {
      EXPECT_EQ(Differences(run.before, run.atLoop), std::vector<std::string>{})
          << "INT 23h and 24h back before LOOP";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, GateBreak, ::testing::ValuesIn(kRigSetups), CaseName{});

// ---- a drop file that is no regular file -----------------------------------------------------

struct OddFile {
  const char* name;
  std::function<void(const fs::path&)> make;
  int status;
  std::string error;
};

const OddFile kOddFiles[] = {
    {"FifoWithoutWriter", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, kExitDeviceIo,
     "Device I/O error: SFDOORS.DAT\r\n"},
    {"LinkToDevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, kExitDeviceIo,
     "Device I/O error: SFDOORS.DAT\r\n"},
    {"UnixSocket", MakeUnixSocket, kExitDeviceIo, "Device I/O error: SFDOORS.DAT\r\n"},
    // Found in any case, as DOS finds its names.
    {"UnixSocketInSmallLetters", [](const fs::path& p) { MakeUnixSocket(p.parent_path() / "sfdoors.dat"); },
     kExitDeviceIo, "Device I/O error: SFDOORS.DAT\r\n"},
    // DOS refuses to open a directory (access denied), with no critical
    // error: the drop file is not there, as for any open that DOS refuses.
    {"Directory", [](const fs::path& p) { fs::create_directory(p); }, kExitFileNotFound,
     kNoNativeDropFile + "\r\n"},
};

void PrintTo(const OddFile& odd, std::ostream* os) { *os << odd.name; }

class GateOddDropFile : public ::testing::TestWithParam<OddFile> {};

TEST_P(GateOddDropFile, EndsAtOnceWithItsErrorAndTouchesNothing) {
  const OddFile& odd = GetParam();
  DropDirectory directory;
  odd.make(directory.path() / "SFDOORS.DAT");
  GateRig rig(kRigSetups[0], directory.path());
  const RigRun run = rig.Run();
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.status, odd.status);
  EXPECT_EQ(run.standardError, odd.error);
  EXPECT_EQ(run.wire, "");
  EXPECT_FALSE(run.loopStarted);
  EXPECT_LT(run.end_ns, host::BiosTickTimeNs(1)) << "no wait of any kind";
  EXPECT_EQ(Differences(run.before, run.after), std::vector<std::string>{});
}

// The Linux executable beside the test binary, in a node directory whose
// SFDOORS.DAT is no regular file: it must end by itself, with the same status.
TEST_P(GateOddDropFile, TheLinuxGateEndsAtOnceWithItsError) {
  const OddFile& odd = GetParam();
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  odd.make(node.path() / "SFDOORS.DAT");
  // A gate that blocks is killed after 20 s: the test fails rather than hangs.
  const GateRun run = RunGateProgram(node, {}, std::chrono::seconds(20));
  EXPECT_EQ(run.status, odd.status);
  EXPECT_EQ(run.standardError, odd.error.substr(0, odd.error.size() - 2) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, GateOddDropFile, ::testing::ValuesIn(kOddFiles), CaseName{});

}  // namespace
