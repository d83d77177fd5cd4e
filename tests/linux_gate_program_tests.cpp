// The built `gate` run as a sysop runs it, with COM1 a capture file or a
// setting that cannot be used: the screen as text on standard output, the
// caller's report, LOOP, the usage and the exit statuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gate/options.h"
#include "linux/clock_setting.h"
#include "linux/command_line.h"
#include "linux/expanded_memory.h"
#include "linux/settings.h"
#include "linux/wiring.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/environment_lookup.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"

namespace {

namespace fs = std::filesystem;

const GateLaunch kCom1Captured = {.environment = {{"GATE_COM1", "com1.capture"}}};

// The status tells the door batch the decision, whatever LOOP's own status.
TEST(LinuxGateProgram, AdmitsOrRefusesShowingTheScreenAsTextAndTheCallerTheReport) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* minutes;
    bool admitted;
    const char* loopEnd;  // the last line of LOOP's script
  } cases[] = {
      {"45", true, "exit 0"}, {"4", false, "exit 0"}, {"4", false, "exit 9"}, {"4", false, "kill $$"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.minutes) + ", LOOP ends by " + c.loopEnd);
    DropDirectory node;
    node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.minutesLeft = c.minutes}));
    node.Write(
        "LOOP",
        std::string("#!/bin/sh\necho LOOP ran >loop-ran.txt\necho LOOP says hello\n") + c.loopEnd + "\n",
        true);
    const GateRun run = RunGateProgram(node, kCom1Captured);

    EXPECT_EQ(run.status, ExitStatusFor(c.admitted));
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(node.Read("com1.capture"), ExpectedWireReport("JOHN SMITH", c.minutes, c.admitted));
    const std::string mode = "Checking Door Availability And Time Constraints.\n";
    std::string frame48;
    std::string frame67;
    for (int i = 0; i < 48; ++i) frame48 += "═";
    for (int i = 0; i < 67; ++i) frame67 += "≡";
    // Rows 1 to 7 are blank, the report starts on row 8.
    const std::string screenStart = std::string(7, '\n') + mode + frame48 + "\n";
    EXPECT_EQ(run.screen.find(screenStart), 0u) << run.screen;
    EXPECT_NE(run.screen.find(frame67 + "\n"), std::string::npos) << run.screen;
    EXPECT_EQ(fs::exists(node.path() / "loop-ran.txt"), !c.admitted);
    EXPECT_EQ(run.screen.find("LOOP says hello") != std::string::npos, !c.admitted);
  }
}

// The path itself is the program's to read (linux_board_files_tests.cpp);
// what the Linux gate answers before it runs is here.
TEST(LinuxGateProgram, HelpAndVersionAnswerAndAnyOtherOptionOrASecondArgumentIsAnErrorWithTheUsage) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* standardOutput;  // the start of it; "" for nothing
    bool usageOnStandardError;
    std::string error = "";  // the first line on standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: gate [PATH | --help | --version]\n", false},
      {{"--version"}, 0, "gate " GATE_VERSION "\n", false},
      {{"--bogus"}, 2, "", true, "gate: unknown option '--bogus'"},
      {{"-h"}, 2, "", true, "gate: unknown option '-h'"},
      {{"--help", "--version"}, 2, "", true},
      {{"SFDOORS.DAT", "DOOR.SYS"}, 2, "", true,
       "gate: takes at most one argument (the drop file or its directory)"},
      {{"no\"de/DOOR.SYS"}, 2, "", true,
       "gate: 'no\"de/DOOR.SYS': holds a double quote, which a command tail cannot carry"},
      {{std::string(120, 'd') + " /DOOR.SYS"}, 2, "", true,
       "gate: '" + std::string(120, 'd') + " /DOOR.SYS': longer than the 126 bytes of a command tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " ..." : ""));
    DropDirectory node;
    node.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
    GateLaunch launch = kCom1Captured;
    launch.arguments = c.arguments;
    const GateRun run = RunGateProgram(node, launch);
    EXPECT_EQ(run.status, c.status);
    if (*c.standardOutput == '\0') {
      EXPECT_EQ(run.screen, "");
    } else {
      EXPECT_EQ(run.screen.find(c.standardOutput), 0u) << run.screen;
    }
    if (c.usageOnStandardError) {
      EXPECT_EQ(run.standardError.rfind("gate: ", 0), 0u) << run.standardError;
      if (!c.error.empty()) {
        EXPECT_EQ(LinesOf(run.standardError).at(0), c.error);
      }
      EXPECT_NE(run.standardError.find("Usage: gate [PATH | --help | --version]"), std::string::npos)
          << run.standardError;
    } else {
      EXPECT_EQ(run.standardError, "");
    }
    // Asked about itself, or given a bad argument, the gate does not run.
    EXPECT_FALSE(fs::exists(node.path() / "com1.capture"));
  }
  // The usage names what it reads, every setting and the exit statuses.
  for (const char* word : {"SFDOORS.DAT", "DOOR32.SYS", "DOOR.SYS", "DORINFOx.DEF", "DORINFO1.DEF", "CHAIN.TXT",
                           "CALLINFO.BBS", "PCBOARD.SYS", "COM1 to COM4", "PATH", "LOOP", "GATE_COMn",
                           "GATE_COMn_BAUD", "GATE_COMn_CHARSET", "GATE_COMn_TELNET", "GATE_EMS_PAGES", " 53 ",
                           " 57 ", "128+n"})
    EXPECT_NE(std::string(linux_gate::UsageText()).find(word), std::string::npos) << word;
}

TEST(LinuxGateProgram, AMissingDropFileIsReportedOnceOnStandardErrorWithItsStatus) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  const GateRun run = RunGateProgram(node, kCom1Captured);
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(LinesOf(run.standardError).size(), 1u) << run.standardError;
  EXPECT_NE(run.standardError.find("File not found"), std::string::npos) << run.standardError;
  EXPECT_EQ(node.Read("com1.capture"), "");
}

TEST(LinuxGateProgram, WithoutLoopOneLineSaysSoAndTheGateEndsAsRefused) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.minutesLeft = "2"}));
  const GateRun run = RunGateProgram(node, {.environment = {{"PATH", "/nonexistent"}}});
  EXPECT_EQ(run.status, kExitRefused);
  const std::vector<std::string> lines = LinesOf(run.standardError);
  ASSERT_EQ(lines.size(), 1u) << run.standardError;
  EXPECT_NE(lines[0].find("LOOP"), std::string::npos);
}

TEST(LinuxGateProgram, ABadSettingLeavesTheReportOnTheScreenOnlyWithOneLineOnStandardError) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
  const std::string setting = "tcp:127.0.0.1:" + std::to_string(ClosedPort());
  const GateRun run = RunGateProgram(node, {.environment = {{"GATE_COM1", setting}}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError,
            "gate: GATE_COM1=" + setting + ": cannot connect: Connection refused; COM1 has no UART\n");
  EXPECT_NE(run.screen.find("Checking Door Availability And Time Constraints."), std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("Enjoy This Online Door."), std::string::npos) << run.screen;
}

// Every setting the wiring reads is a row of the one list, and every row is
// read; each row is in the usage and in the manual page that the build wrote.
TEST(LinuxGateProgram, EverySettingTheWiringReadsIsInTheUsageAndTheManualPage) {
  std::set<std::string> read;
  TestEnvironment environment;
  for (int n = 1; n <= 4; ++n) environment[linux_gate::SettingForPort(linux_gate::kComLineSetting, n)] = "x";
  const auto base = LookupIn(environment);
  const linux_gate::EnvironmentLookup recording = [&](const char* name) {
    std::string asked = name;
    for (int n = 1; n <= 4; ++n) {
      const std::string port = "GATE_COM" + std::to_string(n);
      if (asked.rfind(port, 0) == 0) asked.replace(port.size() - 1, 1, "n");
    }
    read.insert(asked);
    return base(name);
  };
  std::vector<std::string> problems;
  linux_gate::ReadPortSettings(recording, problems);
  linux_gate::ExpandedMemoryPages(recording);
  std::string problem;
  linux_gate::ChooseClock(recording, {}, problem);

  // The gate's own settings are read by the core, on both PCs, from the
  // names it looks up in the environment; the rows say which those are.
  std::set<std::string> readByTheGate(std::begin(gate::kEnvironmentSettings), std::end(gate::kEnvironmentSettings));
  std::set<std::string> listed;
  std::set<std::string> markedForDos;
  for (const linux_gate::Setting& setting : linux_gate::Settings()) {
    listed.insert(setting.name);
    if (setting.dosToo) markedForDos.insert(setting.name);
  }
  EXPECT_EQ(markedForDos, readByTheGate);
  read.insert(readByTheGate.begin(), readByTheGate.end());
  EXPECT_EQ(read, listed);

  const std::string usage = linux_gate::UsageText();
  std::ifstream manualFile(GateBinary().parent_path() / "gate.1");
  std::ostringstream manual;
  manual << manualFile.rdbuf();
  ASSERT_FALSE(manual.str().empty()) << "gate.1 is not built";
  for (const linux_gate::Setting& setting : linux_gate::Settings()) {
    SCOPED_TRACE(setting.name);
    EXPECT_NE(usage.find("\n  " + std::string(setting.name) + " "), std::string::npos) << usage;
    const std::string heading = std::string(setting.name).find("COMn") == std::string::npos
                                    ? ".B " + std::string(setting.name) + "\n"
                                    : ".BR " + linux_gate::SettingForPort(setting.name, 1) + " \" .. \" " +
                                          linux_gate::SettingForPort(setting.name, 4) + "\n";
    EXPECT_NE(manual.str().find(".TP\n" + heading), std::string::npos) << heading;
  }
}

// A sysop's everyday mistakes in the settings: each is one line on standard
// error, that port without a UART (or a capture that takes no bytes), and a
// run that goes on as on a PC without that card; nothing blocks, and the
// drop file is never written.
TEST(LinuxGateProgram, SettingsThatMustNeverHurtTheNode) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  const struct {
    const char* name;
    std::map<std::string, std::string> settings;
    const char* error;  // the start of the one line on standard error
    bool streamsClosed = false;
    int inherited = -1;  // a descriptor of the test's, as the gate's 3
  } cases[] = {
      {"TheDropFile", {{"GATE_COM1", "SFDOORS.DAT"}}, "gate: GATE_COM1=SFDOORS.DAT: the drop file"},
      {"TheDropFileOnAnUnusedPort",
       {{"GATE_COM2", "./SFDOORS.DAT"}},
       "gate: GATE_COM2=./SFDOORS.DAT: the drop file"},
      {"AFifo", {{"GATE_COM1", "fifo"}}, "gate: GATE_COM1=fifo: a FIFO, not a capture file"},
      {"AFifoOnAnUnusedPort", {{"GATE_COM3", "fifo"}}, "gate: GATE_COM3=fifo: a FIFO, not a capture file"},
      {"ACaptureThatTakesNoBytes",
       {{"GATE_COM1", "/dev/full"}},
       "gate: GATE_COM1=/dev/full: cannot write the capture file: No space left on device"},
      {"ASpeedBelowTheLatch",
       {{"GATE_COM1", "com1.capture"}, {"GATE_COM1_BAUD", "1"}},
       "gate: GATE_COM1_BAUD=1: not a speed of the UART"},
      {"StdioWithTheStreamsClosed",
       {{"GATE_COM1", "stdio"}},
       "gate: GATE_COM1=stdio: standard output is not open for writing",
       true},
      {"AListeningSocket",
       {{"GATE_COM1", "fd:3"}},
       "gate: GATE_COM1=fd:3: descriptor 3 is a listening socket",
       false,
       listening},
      {"APtyMaster", {{"GATE_COM1", "/dev/ptmx"}}, "gate: GATE_COM1=/dev/ptmx: a pty's master side"},
      {"AChipThatIsNoRow",
       {{"GATE_COM1", "com1.capture"}, {"GATE_COM1_UART", "8251"}},
       "gate: GATE_COM1_UART=8251: not 16450, 16550a or 16750; COM1 has a 16450"},
  };
  const std::string dropFile = DropFileBytes(DropFile{.minutesLeft = "45"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropDirectory node;
    node.Write("SFDOORS.DAT", dropFile);
    ASSERT_EQ(::mkfifo((node.path() / "fifo").c_str(), 0600), 0);
    GateLaunch launch{.environment = c.settings};
    launch.environment["GATE_CLOCK"] = "virtual";
    if (c.streamsClosed) launch.standardInput = launch.standardOutput = kClosedStream;
    if (c.inherited >= 0) launch.inherited = {{c.inherited, 3}};
    const GateRun run = RunGateProgram(node, launch, std::chrono::seconds(10));
    EXPECT_EQ(run.status, kExitAdmitted);
    const std::vector<std::string> lines = LinesOf(run.standardError);
    ASSERT_EQ(lines.size(), 1u) << run.standardError;
    EXPECT_EQ(lines[0].rfind(c.error, 0), 0u) << lines[0];
    EXPECT_EQ(node.Read("SFDOORS.DAT"), dropFile);
    if (!c.streamsClosed) {
      EXPECT_NE(run.screen.find("Enjoy This Online Door."), std::string::npos) << run.screen;
    }
  }
  ::close(listening);
}

// The drop file named on the command line, in another directory, is as out
// of a capture's reach as the current directory's: however the capture
// names it, and the other drop-file names beside it.
TEST(LinuxGateProgram, ACaptureNeverWritesTheDropFileNamedOnTheCommandLine) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const std::string dropFile = DropFileBytes(DoorSys{});
  for (const char* capture : {"bbs/n2/door.sys", "./bbs/n2/DOOR.SYS", "bbs/n2/chain.txt"}) {
    SCOPED_TRACE(capture);
    DropDirectory node;
    fs::create_directories(node.path() / "bbs" / "n2");
    node.Write("bbs/n2/DOOR.SYS", dropFile);
    GateLaunch launch{.environment = {{"GATE_COM1", capture}, {"GATE_CLOCK", "virtual"}}};
    launch.arguments = {"bbs/n2/DOOR.SYS"};
    const GateRun run = RunGateProgram(node, launch, std::chrono::seconds(10));
    EXPECT_EQ(run.status, kExitAdmitted);
    const std::vector<std::string> lines = LinesOf(run.standardError);
    ASSERT_EQ(lines.size(), 1u) << run.standardError;
    EXPECT_EQ(lines[0], std::string("gate: GATE_COM1=") + capture +
                            ": the drop file, which the gate only reads, not a capture file; COM1 has no UART");
    EXPECT_EQ(node.Read("bbs/n2/DOOR.SYS"), dropFile);
    EXPECT_FALSE(fs::exists(node.path() / "bbs" / "n2" / "chain.txt"));
  }
}

// Two ports naming one file (the same name, a link to it, another hard link)
// would each cut the other's capture: the second is refused with one line,
// and the first keeps the whole report, in real time and in a dry run.
TEST(LinuxGateProgram, OfTwoPortsNamingOneCaptureFileTheSecondIsRefused) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* name;
    const char* second;  // GATE_COM2, in the node's directory
    bool capturedBefore;  // com1.capture holds an earlier run's bytes
  } cases[] = {
      {"TheSameName", "com1.capture", false},
      {"ASymbolicLink", "link.capture", false},  // to com1.capture, not there when the gate starts
      {"AHardLink", "hard.capture", true},
  };
  for (const char* clock : {"virtual", "real"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", GATE_CLOCK=" + clock);
      DropDirectory node;
      node.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
      if (c.capturedBefore) node.Write("com1.capture", std::string(4096, 'x'));
      fs::create_symlink("com1.capture", node.path() / "link.capture");
      if (c.capturedBefore) fs::create_hard_link(node.path() / "com1.capture", node.path() / "hard.capture");
      const GateRun run = RunGateProgram(
          node, {.environment = {{"GATE_COM1", "com1.capture"}, {"GATE_COM2", c.second}, {"GATE_CLOCK", clock}}});
      EXPECT_EQ(run.status, kExitAdmitted);
      EXPECT_EQ(run.standardError, std::string("gate: GATE_COM2=") + c.second +
                                       ": the same file as the capture of GATE_COM1=com1.capture; COM2 has no UART\n");
      EXPECT_EQ(node.Read("com1.capture"), ExpectedWireReport("JOHN SMITH", "45", true));
    }
  }
}

// A DOOR32.SYS handle that names a descriptor the gate opened itself (the
// /dev/null on a standard stream closed at the start, its stop pipe) was
// never the board's: the one line says so, not what that descriptor is.
TEST(LinuxGateProgram, ADoor32SysHandleThatTheBoardDidNotPassIsSaidToBeSo) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* handle;
    const char* problem;
  } cases[] = {
      {"0", "was not passed to the gate"},  // standard input closed: the gate's /dev/null
      {"3", "was not passed to the gate"},  // the stop pipe's two ends
      {"4", "was not passed to the gate"},
      {"9", "is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    DropDirectory node;
    node.Write("DOOR32.SYS", DropFileBytes(Door32Sys{.commType = "2", .handle = c.handle}));
    GateLaunch launch{.environment = {{"GATE_CLOCK", "virtual"}}};
    launch.standardInput = kClosedStream;
    const GateRun run = RunGateProgram(node, launch);
    EXPECT_EQ(run.status, kExitAdmitted);
    EXPECT_EQ(run.standardError, std::string("gate: DOOR32.SYS: descriptor ") + c.handle + " " + c.problem +
                                     "; COM1 has no UART\n");
  }
}

}  // namespace
