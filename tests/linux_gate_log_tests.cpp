// The built `gate` with the sysop's own settings: the board's name and the
// log of every run, as a Linux board sets them; many nodes on one log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"

namespace {

namespace fs = std::filesystem;

// The LF at the end of the text does not yield an extra empty line, so the size is the number of
// lines written; an empty text gives none. A CR stays in its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches exactly 19 characters, 10 for the date, a space and 8 for the time, which is why the
// tests split each line at 19.
const std::regex kStamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");

TEST(LinuxGateLog, BothSettingsGiveTheBoardsNameAndOneLineARun) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  DropDirectory logs;
  node.Write("DOOR.SYS", DropFileBytes(DoorSys{}));
  const std::string log = (logs.path() / "gate.log").string();
  // The capture's name is relative and lands in the node's directory, while the log is given by
  // its full path in a directory of its own.
  const GateRun run = RunGateProgram(
      node, {.environment = {{"GATE_CLOCK", "virtual"}, {"GATE_COM1", "com1.capture"},
                             {"GATE_BBS_NAME", "The Dark Tower"}, {"GATE_LOG", log}},
             .arguments = {(node.path() / "DOOR.SYS").string()}});
  ASSERT_EQ(run.status, kExitAdmitted) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(node.Read("com1.capture"), ExpectedWireReport("JOHN SMITH", "45", true, "The Dark Tower"));
  const std::vector<std::string> lines = Lines(logs.Read("gate.log"));
  // Has to stop the test on failure, since lines[0] is taken next.
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_TRUE(std::regex_match(line.substr(0, 19), kStamp)) << line;
  // The drop file as the gate opened it, and LF alone at the end on Linux.
  EXPECT_EQ(line.substr(19), "\t" + (node.path() / "DOOR.SYS").string() + "\tJOHN SMITH\t45\tadmitted") << line;
  // Lines has already dropped the line end, so the raw text is read again to check it.
  EXPECT_EQ(logs.Read("gate.log").back(), '\n');
  EXPECT_EQ(logs.Read("gate.log").find('\r'), std::string::npos);
}

// Several nodes at once on one log: every run's line lands whole, none over
// another's.
TEST(LinuxGateLog, TwentyNodesAtOnceEachLeaveOneWholeLine) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr int kNodes = 20;
  DropDirectory logs;
  const std::string log = (logs.path() / "GATE.LOG").string();
  // Keeps every node's directory in place until the test ends, after all the gates started in them
  // have been waited for.
  std::vector<std::unique_ptr<DropDirectory>> nodes;
  std::vector<pid_t> gates;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<DropDirectory>());
    // The 200 extra characters make each log line long, so a line that is cut or mixed with
    // another fails the pattern below.
    const std::string name = "CALLER " + std::to_string(n) + std::string(200, 'x');
    // Even nodes have 45 minutes and are admitted, odd ones have 4 and are refused. Caller 7, for
    // example, must log 4 and refused.
    nodes.back()->Write("SFDOORS.DAT",
                        DropFileBytes(DropFile{.userName = name, .minutesLeft = n % 2 == 0 ? "45" : "4"}));
    nodes.back()->Write("LOOP", "#!/bin/sh\nexit 0\n", true);
    // Only starts the gate. The waiting is left to a second loop, so that the runs overlap and
    // write to the log at the same time.
    gates.push_back(StartGate(*nodes.back(), {.environment = {{"GATE_CLOCK", "virtual"},
                                                              {"GATE_COM1", "com1.capture"},
                                                              {"GATE_LOG", log}}}));
  }
  for (int n = 0; n < kNodes; ++n) {
    // The 30 seconds are counted anew for each gate from the moment its wait begins.
    EXPECT_EQ(WaitGate(gates[n], SteadyClock::now() + std::chrono::seconds(30)), ExitStatusFor(n % 2 == 0));
  }
  std::set<std::string> seen;
  for (const std::string& line : Lines(logs.Read("GATE.LOG"))) {
    ASSERT_TRUE(std::regex_match(line.substr(0, 19), kStamp)) << line;
    // Group 1 is the node's number and group 2 the minutes with the decision. They are matched as
    // a pair, so 45 with refused fails, and all 200 x's are required.
    const std::regex whole("\tSFDOORS\\.DAT\tCALLER ([0-9]+)x{200}\t(45\tadmitted|4\trefused)");
    std::smatch parts;
    // Must be a named string that outlives the match, since parts keeps iterators into it.
    const std::string rest = line.substr(19);
    ASSERT_TRUE(std::regex_match(rest, parts, whole)) << line;
    const int n = std::stoi(parts[1]);
    EXPECT_EQ(parts[2] == "45\tadmitted", n % 2 == 0) << line;
    // A number found twice counts once, so the set reaches 20 only with 20 different callers.
    seen.insert(parts[1]);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes));
}

TEST(LinuxGateLog, ALogInADirectoryThatCannotBeWrittenLeavesTheRunAsItWas) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  // Four minutes lead to a refusal, so the run also goes through LOOP, and the unusable log must
  // change neither the status nor the report.
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.minutesLeft = "4"}));
  node.Write("LOOP", "#!/bin/sh\nexit 0\n", true);
  // No one makes a file in /proc, root included.
  const std::string log = "/proc/gate-test.log";
  const GateRun run = RunGateProgram(
      node, {.environment = {{"GATE_CLOCK", "virtual"}, {"GATE_COM1", "com1.capture"}, {"GATE_LOG", log}}});
  EXPECT_EQ(run.status, kExitRefused);
  EXPECT_EQ(node.Read("com1.capture"), ExpectedWireReport("JOHN SMITH", "4", false));
  // Comparing the whole list requires this one line and no other.
  EXPECT_EQ(Lines(run.standardError), std::vector<std::string>{"gate: cannot write the log " + log});
  EXPECT_FALSE(fs::exists(log));
}

// A log that leads to the drop file, by a link of another name or the
// drop file's own name in other letters, is refused: the drop file is
// never written.
TEST(LinuxGateLog, ALogThatIsTheDropFileIsRefused) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  for (const char* log : {"run.log", "sfdoors.dat"}) {
    SCOPED_TRACE(log);
    DropDirectory node;
    node.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
    // The link's target is relative and so resolves inside the node's directory. For sfdoors.dat
    // nothing is made: only the letters differ from the drop file's name.
    if (std::string(log) == "run.log") fs::create_symlink("SFDOORS.DAT", node.path() / log);
    // Read before the run, so that a single byte added to the drop file shows up in the
    // comparison.
    const std::string before = node.Read("SFDOORS.DAT");
    const GateRun run = RunGateProgram(
        node, {.environment = {{"GATE_CLOCK", "virtual"}, {"GATE_COM1", "com1.capture"}, {"GATE_LOG", log}}});
    EXPECT_EQ(run.status, kExitAdmitted);
    EXPECT_EQ(node.Read("SFDOORS.DAT"), before);
    EXPECT_EQ(Lines(run.standardError).size(), 1u) << run.standardError;
    EXPECT_NE(run.standardError.find("GATE_LOG"), std::string::npos) << run.standardError;
  }
}

}  // namespace
