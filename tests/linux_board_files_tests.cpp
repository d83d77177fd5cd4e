// The built gate on drop files as the boards write them (tests/support/
// board_files.h: each laid out line for line as its board's writer lays it
// out), where they write them and how they start the door: every format,
// local logons, COM2 to COM4, the node's mark in DORINFOx.DEF, the drop file
// named on the command line as a file, as a directory, and missing, several
// files side by side, and a caller on the gate's own standard streams. One
// table, each case a run of the gate, each COM port wired to a capture file
// of its own (a dry run, GATE_CLOCK=virtual), or COM1 to standard output.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/board_files.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"

namespace {

namespace fs = std::filesystem;
using board_files::BoardFile;
using board_files::Caller;
using case_name::PrintTo;

constexpr int kStandardOutput = -1;  // the report on the gate's standard output (GATE_COM1=stdio)

struct Placed {
  std::string folder;  // within the test's directory
  BoardFile file;
};

struct BoardRunCase {
  const char* name;
  std::vector<Placed> files;
  std::string argument;  // the command line's one argument; "": none
  std::string from;      // where the BBS starts the door, within the test's directory
  int status;
  int port;  // the COM port that carries the report, kStandardOutput, or 0 for none (a local logon)
  std::string userName = "";
  std::string minutes = "";
  std::string error = "";  // a run that ends with an error: its line on standard error
  bool onStdio = false;    // GATE_COM1=stdio in place of its capture
  // The board's name that the report ends with: the file's own where its
  // format has one (DORINFOx.DEF, CHAIN.TXT), as the board wrote it.
  std::string boardName = kDefaultBoardName;
};

class LinuxBoardFiles : public ::testing::TestWithParam<BoardRunCase> {};

TEST_P(LinuxBoardFiles, TheCallerGetsTheReportOnThePortTheBoardsFileNames) {
  const BoardRunCase& c = GetParam();
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory root;
  for (const Placed& placed : c.files) {
    fs::create_directories(root.path() / placed.folder);
    root.Write(placed.folder + "/" + placed.file.name, placed.file.bytes);
  }
  fs::create_directories(root.path() / c.from);
  fs::create_directories(root.path() / "captures");
  root.Write(c.from + "/LOOP", "#!/bin/sh\nexit 0\n", true);
  GateLaunch launch{.environment = {{"GATE_CLOCK", "virtual"}}};
  for (int n = 1; n <= 4; ++n) {
    const std::string capture = (root.path() / "captures" / ("com" + std::to_string(n))).string();
    launch.environment["GATE_COM" + std::to_string(n)] = capture;
  }
  if (c.onStdio) {
    // A live line: in real time.
    launch.environment["GATE_COM1"] = "stdio";
    launch.environment.erase("GATE_CLOCK");
  }
  if (!c.argument.empty()) {
    std::string argument = c.argument;
    if (const std::string::size_type at = argument.find("{root}"); at != std::string::npos)
      argument.replace(at, 6, root.path().string());
    launch.arguments = {argument};
  }
  launch.directory = c.from;
  const GateRun run = RunGateProgram(root, launch, std::chrono::seconds(20));

  EXPECT_EQ(run.status, c.status) << run.standardError;
  const bool admitted = std::atoi(c.minutes.c_str()) >= 6;
  const std::string report = ExpectedWireReport(c.userName, c.minutes, admitted, c.boardName);
  for (int n = 1; n <= 4; ++n) {
    const std::string got = root.Read("captures/com" + std::to_string(n));
    EXPECT_EQ(got, c.port == n ? report : "") << "COM" << n;
  }
  if (!c.error.empty()) {
    EXPECT_EQ(LinesOf(run.standardError), std::vector<std::string>{c.error});
  } else {
    EXPECT_EQ(run.standardError, "");
  }
  if (c.port == kStandardOutput) {
    EXPECT_EQ(run.screen, report);
  } else if (c.error.empty()) {
    EXPECT_NE(run.screen.find(c.userName + " Has " + c.minutes + " Minutes Left"), std::string::npos)
        << run.screen;
  }
  for (const Placed& placed : c.files)
    EXPECT_EQ(root.Read(placed.folder + "/" + placed.file.name), placed.file.bytes) << "never written";
}

const Caller kCaller{};
const Caller kLocal{.port = 0};
Caller OnPort(int port, int minutes = 45) { return Caller{.minutes = minutes, .port = port}; }
// A node's folder, which its drop files share.
std::vector<Placed> In(const std::string& folder, const std::vector<BoardFile>& files) {
  std::vector<Placed> placed;
  for (const BoardFile& file : files) placed.push_back({folder, file});
  return placed;
}

const std::vector<BoardFile> kWwivEveryFile = {board_files::WwivChainTxt(kCaller), board_files::WwivDoorSys(kCaller),
                                               board_files::WwivCallinfoBbs(kCaller),
                                               board_files::WwivPcboardSys(kCaller),
                                               board_files::WwivDoor32Sys(kCaller)};

INSTANTIATE_TEST_SUITE_P(
    Boards, LinuxBoardFiles,
    ::testing::Values(
        // CHAIN.TXT
        BoardRunCase{"SynchronetChainTxt", In("node1", {board_files::SynchronetChainTxt(kCaller)}), "", "node1", 0, 1,
                     "JOHN SMITH", "45", "", false, "VARDELL BBS"},
        BoardRunCase{"SynchronetChainTxtLocal", In("node1", {board_files::SynchronetChainTxt(kLocal)}), "", "node1",
                     0, 0, "JOHN SMITH", "45"},
        BoardRunCase{"WwivChainTxtSecondsOfEightAndHundredths", In("n1", {board_files::WwivChainTxt(kCaller)}), "",
                     "n1", 0, 1, "John Smith", "45"},
        BoardRunCase{"WwivChainTxtLocalKb", In("n1", {board_files::WwivChainTxt(OnPort(0, 3))}), "", "n1", 1, 0,
                     "John Smith", "3"},
        BoardRunCase{"TelegardChainTxtOnCom2", In("n2", {board_files::TelegardChainTxt(OnPort(2), 2)}), "", "n2", 0,
                     2, "John Smith", "45"},
        BoardRunCase{"RenegadeChainTxtOnCom4", In("NODE4", {board_files::RenegadeChainTxt(OnPort(4))}), "", "NODE4",
                     0, 4, "John Smith", "45"},
        BoardRunCase{"MysticChainTxtSecondsBeyond16Bits", In("n1", {board_files::MysticChainTxt(OnPort(1, 999))}), "",
                     "n1", 0, 1, "John Smith", "999"},
        // CALLINFO.BBS
        BoardRunCase{"SynchronetCallinfoBbs", In("node1", {board_files::SynchronetCallinfoBbs(kCaller)}), "", "node1",
                     0, 1, "JOHNNY", "45"},
        BoardRunCase{"WwivCallinfoBbsBarePortAndMixedLineEnds", In("n1", {board_files::WwivCallinfoBbs(kCaller)}), "",
                     "n1", 0, 1, "John Smith", "45"},
        BoardRunCase{"WwivCallinfoBbsLocal", In("n1", {board_files::WwivCallinfoBbs(kLocal)}), "", "n1", 0, 0,
                     "John Smith", "45"},
        BoardRunCase{"RenegadeCallinfoBbsOnCom3", In("NODE3", {board_files::RenegadeCallinfoBbs(OnPort(3, 5))}), "",
                     "NODE3", 1, 3, "JOHNNY", "5"},
        // PCBOARD.SYS
        BoardRunCase{"SynchronetPcboardSys", In("node1", {board_files::SynchronetPcboardSys(kCaller)}), "", "node1", 0,
                     1, "JOHNNY", "45"},
        BoardRunCase{"WwivPcboardSysNulsAndDigits", In("n1", {board_files::WwivPcboardSys(kCaller)}), "", "n1", 0, 1,
                     "JOHNNY", "2700"},
        BoardRunCase{"WwivPcboardSysLocal", In("n1", {board_files::WwivPcboardSys(OnPort(0, 4))}), "", "n1", 0, 0,
                     "JOHNNY", "240"},
        BoardRunCase{"RenegadePcboardSysOnCom2", In("NODE2", {board_files::RenegadePcboardSys(OnPort(2))}), "",
                     "NODE2", 0, 2, "JOHNNY", "45"},
        BoardRunCase{"RenegadePcboardSysLocal", In("NODE2", {board_files::RenegadePcboardSys(kLocal)}), "", "NODE2",
                     0, 0, "JOHNNY", "45"},
        BoardRunCase{"IcyPcboardSysAlwaysLocal", In("n1", {board_files::IcyPcboardSys(kCaller)}), "", "n1", 0, 0,
                     "John Smith", "45"},
        // A local logon never silences the gate's own standard streams.
        BoardRunCase{"IcyPcboardSysLocalOnStdio", In("n1", {board_files::IcyPcboardSys(kCaller)}), "", "n1", 0,
                     kStandardOutput, "John Smith", "45", "", true},
        // DORINFOx.DEF after the node
        BoardRunCase{"SynchronetDorinfoBOfNode11", In("node11", {board_files::SynchronetDorinfoDef(kCaller, 11)}), "",
                     "node11", 0, 1, "JOHNNY", "45", "", false, "VARDELL BBS"},
        BoardRunCase{"SynchronetDorinfo2Local", In("node2", {board_files::SynchronetDorinfoDef(kLocal, 2)}), "",
                     "node2", 0, 0, "JOHNNY", "45"},
        BoardRunCase{"EnigmaDorinfoaOfNode11", In("node11", {board_files::EnigmaDorinfoDef(kCaller, 11)}), "",
                     "node11", 0, 1, "JOHNNY JOHNNY", "546"},
        BoardRunCase{"X84DorinfoAOfNode11", In("n11", {board_files::X84DorinfoDef(kCaller, 11)}), "", "n11", 0, 1,
                     "JOHNNY JOHNNY", "256", "", false, "x/84"},
        // Found by its two digits; read by its lines, which icy_board moves down by one.
        BoardRunCase{"IcyDorinfo11OfNode10", In("n10", {board_files::IcyDorinfoDef(kCaller, 10)}), "", "n10", 1, 1,
                     "0 John", "Springfield"},
        // DOOR.SYS
        BoardRunCase{"WwivDoorSysCom0WithoutColonIsLocal", In("n1", {board_files::WwivDoorSys(kLocal)}), "", "n1", 0,
                     0, "John Smith", "45"},
        BoardRunCase{"WwivDoorSysCom1WithoutColon", In("n1", {board_files::WwivDoorSys(OnPort(1, 2))}), "", "n1", 1,
                     1, "John Smith", "2"},
        BoardRunCase{"RenegadeDoorSysCom4", In("NODE4", {board_files::RenegadeDoorSys(OnPort(4))}), "", "NODE4", 0,
                     4, "JOHNNY", "45"},
        // SFDOORS.DAT
        BoardRunCase{"RenegadeSfdoorsDatPort3", In("NODE3", {board_files::RenegadeSfdoorsDat(OnPort(3))}), "",
                     "NODE3", 0, 3, "JOHNNY", "45"},
        BoardRunCase{"RenegadeSfdoorsDatLocal", In("NODE3", {board_files::RenegadeSfdoorsDat(kLocal)}), "", "NODE3",
                     0, 0, "JOHNNY", "45"},
        // DOOR32.SYS's comm type 0 for a caller on the door's standard streams.
        BoardRunCase{"SynchronetStdioDoor32SysOnStandardOutput",
                     In("node1", {board_files::SynchronetStdioDoor32Sys(kCaller)}), "", "node1", 0, kStandardOutput,
                     "John Smith", "45", "", true},
        BoardRunCase{"EnvyDoor32SysOnStdio", In("n1", {board_files::EnvyDoor32Sys(kCaller)}), "", "n1", 0,
                     kStandardOutput, "John Smith", "45", "", true},
        BoardRunCase{"EnvyDoor32SysLocalWithoutStdio", In("n1", {board_files::EnvyDoor32Sys(kCaller)}), "", "n1", 0,
                     0, "John Smith", "45"},
        // Every file at once: the fixed order takes DOOR32.SYS; naming the file settles it.
        BoardRunCase{"WwivEveryFileWithoutArgument", In("n2", kWwivEveryFile), "", "n2", 0, 0, "John Smith", "2700"},
        BoardRunCase{"WwivEveryFileChainTxtNamedFromTheDoorsFolder", In("bbs/n2", kWwivEveryFile),
                     "{root}/bbs/n2/chain.txt", "doors/game", 0, 1, "John Smith", "45"},
        BoardRunCase{"WwivEveryFileCallinfoNamedRelative", In("bbs/n2", kWwivEveryFile), "../../bbs/N2/CALLINFO.BBS",
                     "doors/game", 0, 1, "John Smith", "45"},
        // The node's folder named.
        BoardRunCase{"ArgumentIsTheNodesFolder",
                     {{"bbs/node3", board_files::RenegadeSfdoorsDat(OnPort(3))},
                      {"doors/game", board_files::RenegadeSfdoorsDat(OnPort(1, 2))}},
                     "../../bbs/node3", "doors/game", 0, 3, "JOHNNY", "45"},
        BoardRunCase{"ArgumentIsTheNodesFolderAbsolute", In("bbs/node11", {board_files::EnigmaDorinfoDef(kCaller, 11)}),
                     "{root}/bbs/node11/", "doors", 0, 1, "JOHNNY JOHNNY", "546"},
        // What cannot be read.
        BoardRunCase{"ArgumentMissing", In("bbs/node2", {board_files::RenegadeDoorSys(kCaller)}),
                     "../bbs/node9/DOOR.SYS", "doors", 53, 0, "", "", "File not found: ../bbs/node9/DOOR.SYS"},
        BoardRunCase{"ArgumentFolderMissing", In("bbs/node2", {board_files::RenegadeDoorSys(kCaller)}), "../bbs/node9",
                     "doors", 53, 0, "", "", "File not found: ../bbs/node9"},
        BoardRunCase{"ArgumentFolderWithoutADropFile", In("bbs/node2", {{"NOTES.TXT", "x"}}), "../bbs/node2", "doors",
                     53, 0, "", "", kNoNativeDropFile + " in ../bbs/node2"},
        BoardRunCase{"ArgumentNoDropFilesName", In("node2", {{"notes.txt", "x"}}), "notes.txt", "node2", 2, 0, "", "",
                     "Bad argument: notes.txt: no drop file or directory"},
        BoardRunCase{"SeveralNodesFilesInOneFolder",
                     In("nodes", {board_files::SynchronetDorinfoDef(kCaller, 2),
                                  board_files::SynchronetDorinfoDef(OnPort(1, 3), 3)}),
                     "", "nodes", 53, 0, "", "",
                     "File not found: which of DORINFO2.DEF, DORINFO3.DEF? Name one on the command line"},
        BoardRunCase{"SeveralNodesFilesOneNamed",
                     In("nodes", {board_files::SynchronetDorinfoDef(kCaller, 2),
                                  board_files::SynchronetDorinfoDef(OnPort(1, 3), 3)}),
                     "DORINFO3.DEF", "nodes", 1, 1, "JOHNNY", "3", "", false, "VARDELL BBS"}),
    CaseName{});

// fd:N is the caller's line as stdio is: a local logon's mark (DOOR32.SYS
// comm type 0, as icy_board writes it for every caller) leaves it the
// report, and the port wired to a capture file none.
TEST(LinuxBoardFiles, ALocalLogonStillReachesACallerOnAnInheritedDescriptor) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  node.Write("door32.sys", DropFileBytes(Door32Sys{.commType = "0", .handle = "0", .userName = "ICY CALLER"}));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  GateLaunch launch{.environment = {{"GATE_COM1", "fd:3"}, {"GATE_COM2", "com2.capture"}}};
  launch.inherited = {{pair[1], 3}};
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  ::close(pair[1]);
  const Received received = ReadCaller(pair[0], gate, deadline);
  EXPECT_EQ(WaitGate(gate, deadline), kExitAdmitted);
  ::close(pair[0]);
  EXPECT_EQ(received.bytes, ExpectedWireReport("ICY CALLER", "45", true));
  EXPECT_EQ(node.Read("com2.capture"), "");
  EXPECT_EQ(node.Read("stderr.txt"), "");
}

}  // namespace
