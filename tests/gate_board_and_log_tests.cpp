// The sysop's own board on the emulated PC: the board's name in the report
// (the setting, else the drop file's, else the gate's own), the log's line
// for every way a run ends, and the usage that /? asks for.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "platform/pc/com_ports.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/pc_fixture.h"

namespace {

using case_name::PrintTo;
constexpr uint16_t kCom1 = com::kCom1.base;
constexpr char kUsage[] = "Usage: a test's own\r\n";

class GateBoardTest : public PcTest {
 protected:
  GateBoardTest() {
    machine.SetDirectory(directory.path());
    machine.AddUart(kCom1, com::kCom1.irq).Configure(48, 0x03, 0x03, 0);
    machine.SetLocalTime([] {
      std::tm t{};
      t.tm_year = 2027 - 1900;
      t.tm_mon = 0;
      t.tm_mday = 3;
      t.tm_hour = 21;
      t.tm_min = 7;
      t.tm_sec = 5;
      return t;
    });
    machine.SetStartProgram([](const std::string&) {});
  }
  // The gate's settings in the PSP's environment, as DOS's SET leaves them.
  void Set(const std::vector<std::string>& strings) { ASSERT_TRUE(machine.SetEnvironment(strings)); }
  void LogTo(const std::string& name) {
    log = (directory.path() / name).string();
    machine.SetWritableFile(log);
    environment.push_back("GATE_LOG=" + log);
    Set(environment);
  }
  int Run(const gate::DropFormat* const* dropFiles = gate::kNativeDropFiles,
          const gate::ProgramTexts& texts = gate::kNativeTexts) {
    try {
      gate::RunGate(dropFiles, texts);
    } catch (const host::ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }
  std::string Sent() { return machine.UartAt(kCom1)->SentText(); }

  DropDirectory directory;
  std::vector<std::string> environment;
  std::string log;
};

struct BoardNameCase {
  const char* name;
  std::string fileName;
  std::string bytes;
  std::vector<std::string> environment;
  std::string boardName;  // in the report
  std::string userName;
};

std::vector<std::string> DorinfoNamed(const std::string& board) {
  std::vector<std::string> lines = DropFileLines(Dorinfo1Def{});
  lines[0] = board;
  return lines;
}
std::vector<std::string> ChainNamed(const std::string& board) {
  std::vector<std::string> lines = DropFileLines(ChainTxt{});
  lines[21] = board;
  return lines;
}

std::vector<std::string> FirstLines(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

class GateBoardName : public GateBoardTest, public ::testing::WithParamInterface<BoardNameCase> {};

TEST_P(GateBoardName, TheReportEndsWithTheBoardsName) {
  const BoardNameCase& c = GetParam();
  directory.Write(c.fileName, c.bytes);
  if (!c.environment.empty()) Set(c.environment);
  ASSERT_EQ(Run(), kExitAdmitted) << machine.StandardError();
  EXPECT_EQ(Sent(), WithLineEnds(ExpectedReportLines(c.userName, "45", true, c.boardName)));
}

const std::string k61 = std::string(60, 'N') + "X";

INSTANTIATE_TEST_SUITE_P(
    Sources, GateBoardName,
    ::testing::Values(
        // A board with no setting and no name in its file reads as before.
        BoardNameCase{"DropFileHasNone", "SFDOORS.DAT", DropFileBytes(DropFile{}), {}, "Vardell BBS", "JOHN SMITH"},
        // Line 1 of DORINFOx.DEF, its blanks at the end left out (a board
        // that pads it), the case as written.
        BoardNameCase{"DorinfoLineOne", "DORINFO1.DEF", DropFileBytes(DorinfoNamed("The Dark Tower  ")), {},
                      "The Dark Tower", "JOHN SMITH"},
        BoardNameCase{"ChainLine22", "CHAIN.TXT", DropFileBytes(ChainNamed("MrBill's Abode")), {},
                      "MrBill's Abode", "JOHN SMITH"},
        // An empty or blank line does not count.
        BoardNameCase{"DorinfoBlankLine", "DORINFO1.DEF", DropFileBytes(DorinfoNamed("   ")), {}, "Vardell BBS",
                      "JOHN SMITH"},
        BoardNameCase{"ChainTooShort", "CHAIN.TXT",
                      DropFileBytes(FirstLines(ChainNamed("x"), 21)),
                      {}, "Vardell BBS", "JOHN SMITH"},
        // The sysop's setting comes first, the file's name second.
        BoardNameCase{"SettingOverTheFile", "DORINFO1.DEF", DropFileBytes(DorinfoNamed("The Dark Tower")),
                      {"GATE_BBS_NAME=Springfield Nights"}, "Springfield Nights", "JOHN SMITH"},
        BoardNameCase{"SettingOnSfdoors", "SFDOORS.DAT", DropFileBytes(DropFile{}),
                      {"GATE_BBS_NAME=Springfield Nights"}, "Springfield Nights", "JOHN SMITH"},
        // An empty setting is no setting.
        BoardNameCase{"EmptySetting", "DORINFO1.DEF", DropFileBytes(DorinfoNamed("The Dark Tower")),
                      {"GATE_BBS_NAME="}, "The Dark Tower", "JOHN SMITH"},
        // At most 60 bytes.
        BoardNameCase{"LongSettingCut", "SFDOORS.DAT", DropFileBytes(DropFile{}), {"GATE_BBS_NAME=" + k61},
                      std::string(60, 'N'), "JOHN SMITH"}),
    CaseName{});

TEST_F(GateBoardTest, ALongBoardNameIsCutWithOneLineSayingSo) {
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
  Set({"GATE_BBS_NAME=" + k61});
  ASSERT_EQ(Run(), kExitAdmitted);
  EXPECT_EQ(machine.StandardError(), "gate: GATE_BBS_NAME cut to its first 60 bytes\r\n");
}

// ---- the log --------------------------------------------------------------------------

TEST_F(GateBoardTest, AnAdmittedAndARefusedRunAddTheirLines) {
  directory.Write("DOOR.SYS", DropFileBytes(DoorSys{}));
  LogTo("GATE.LOG");
  directory.Write("GATE.LOG", "an earlier line\n");
  ASSERT_EQ(Run(), kExitAdmitted);
  ResetProgramToLoadState();
  DropFile refused;
  refused.minutesLeft = "4";
  directory.Write("SFDOORS.DAT", DropFileBytes(refused));
  ASSERT_EQ(Run(), kExitRefused);
  const std::string door = (directory.path() / "DOOR.SYS").string();
  EXPECT_EQ(directory.Read("GATE.LOG"),
            "an earlier line\n"
            "2027-01-03 21:07:05\tDOOR.SYS\tJOHN SMITH\t45\tadmitted\n"
            "2027-01-03 21:07:05\tSFDOORS.DAT\tJOHN SMITH\t4\trefused\n");
  EXPECT_EQ(machine.StandardError(), "");
}

TEST_F(GateBoardTest, ErrorsAreLoggedWithTheirStatus) {
  LogTo("GATE.LOG");
  ASSERT_EQ(Run(gate::kDosDropFiles), kExitFileNotFound);  // no drop file
  ResetProgramToLoadState();
  machine.SetCommandTail("ONE TWO");
  ASSERT_EQ(Run(gate::kDosDropFiles), 2);
  ResetProgramToLoadState();
  std::string record(100, ' ');  // PCBOARD.SYS too short for its fields
  directory.Write("PCBOARD.SYS", record);
  machine.SetCommandTail("PCBOARD.SYS");
  ASSERT_EQ(Run(gate::kDosDropFiles), kExitDeviceIo);
  EXPECT_EQ(directory.Read("GATE.LOG"),
            "2027-01-03 21:07:05\tSFDOORS.DAT, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT, CALLINFO.BBS, PCBOARD.SYS, "
            "DORINFO?.DEF\t\t\terror 53\n"
            "2027-01-03 21:07:05\tTWO: one path at most\t\t\terror 2\n"
            "2027-01-03 21:07:05\tPCBOARD.SYS\t\t\terror 57\n");
}

// A name with a control byte (a binary record's name field) cannot start
// a line of its own in the log.
TEST_F(GateBoardTest, ControlBytesInAFieldAreBlanks) {
  DropFile file;
  file.userName = "EVIL\tNAME\x1B[2J";
  directory.Write("SFDOORS.DAT", DropFileBytes(file));
  LogTo("GATE.LOG");
  ASSERT_EQ(Run(), kExitAdmitted);
  EXPECT_EQ(directory.Read("GATE.LOG"), "2027-01-03 21:07:05\tSFDOORS.DAT\tEVIL NAME [2J\t45\tadmitted\n");
}

TEST_F(GateBoardTest, ALogThatCannotBeWrittenIsOneLineAndTheRunGoesOn) {
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
  LogTo("no-such-folder/GATE.LOG");
  ASSERT_EQ(Run(), kExitAdmitted);
  EXPECT_EQ(Sent(), ExpectedWireReport("JOHN SMITH", "45", true));
  EXPECT_EQ(machine.StandardError(), "gate: cannot write the log " + log + "\r\n");
  EXPECT_EQ(machine.OpenFiles(), 0u);
}

TEST_F(GateBoardTest, ALogNamedAsADropFileIsRefused) {
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{}));
  const std::string before = directory.Read("SFDOORS.DAT");
  LogTo("sfdoors.dat");
  ASSERT_EQ(Run(), kExitAdmitted);
  EXPECT_EQ(directory.Read("SFDOORS.DAT"), before);
  EXPECT_EQ(machine.StandardError(), "gate: GATE_LOG names a drop file: no log\r\n");
}

// ---- the usage ------------------------------------------------------------------------

TEST_F(GateBoardTest, SlashQuestionMarkPrintsTheUsageAndTouchesNoPort) {
  machine.SetCommandTail(" /?");
  ASSERT_EQ(Run(gate::kDosDropFiles, gate::ProgramTexts{kUsage, "\r\n"}), 0);
  EXPECT_EQ(machine.StandardOutput(), kUsage);
  EXPECT_FALSE(PortTouched(kCom1));
  EXPECT_EQ(machine.OpenFiles(), 0u);
}

// The Linux gate answers /? itself, before the PC runs: to the core of a
// program without a usage it is a path as any other, and not there.
TEST_F(GateBoardTest, WithoutAUsageSlashQuestionMarkIsAPathAsAnyOther) {
  machine.SetCommandTail("/?");
  EXPECT_EQ(Run(), kExitFileNotFound);
  EXPECT_FALSE(PortTouched(kCom1));
}

}  // namespace
