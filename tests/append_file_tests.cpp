// A line added to a file through DOS, and the local date and time, on the
// emulated PC: the one file the machine lets the program write is made,
// added to and never emptied; every other file, the drop file among them,
// stays as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"

namespace {

struct AppendFileTest : ::testing::Test {
  AppendFileTest() {
    machine.MakeCurrent();
    machine.SetDirectory(directory.path());
  }
  bool Append(const char* name, const std::string& line) {
    return platform::AppendToFile(name, Counted(line));
  }
  host::Machine machine;
  DropDirectory directory;
};

TEST_F(AppendFileTest, MakesTheFileThenAddsToItsEnd) {
  machine.SetWritableFile((directory.path() / "GATE.LOG").string());
  EXPECT_TRUE(Append("GATE.LOG", "first\r\n"));
  EXPECT_TRUE(Append("gate.log", "second\r\n"));  // DOS's names have one case
  EXPECT_EQ(directory.Read("GATE.LOG"), "first\r\nsecond\r\n");
  EXPECT_EQ(machine.OpenFiles(), 0u);
}

// The emulated DOS writes the log at its end whatever the pointer; on DOS
// the write lands where 42h left it, so the move must be to the very end:
// a distance of 0 from it, CX:DX both 0.
TEST_F(AppendFileTest, MovesToTheVeryEndBeforeItWrites) {
  machine.SetWritableFile((directory.path() / "GATE.LOG").string());
  std::vector<platform::Regs> moves;
  machine.SetCallFilter([&moves](uint8_t number, platform::Regs& regs) {
    if (number == dos::kInterrupt && regs.ah() == dos::kMovePointer) moves.push_back(regs);
    return false;
  });
  EXPECT_TRUE(Append("GATE.LOG", "a line\r\n"));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].al(), dos::kFromEnd);
  EXPECT_EQ(moves[0].cx, 0);
  EXPECT_EQ(moves[0].dx, 0);
}

TEST_F(AppendFileTest, KeepsWhatTheFileHeld) {
  directory.Write("GATE.LOG", "old line\r\n");
  machine.SetWritableFile((directory.path() / "GATE.LOG").string());
  EXPECT_TRUE(Append("GATE.LOG", "new line\r\n"));
  EXPECT_EQ(directory.Read("GATE.LOG"), "old line\r\nnew line\r\n");
}

TEST_F(AppendFileTest, EveryOtherFileStaysReadOnly) {
  directory.Write("SFDOORS.DAT", "drop file\r\n");
  machine.SetWritableFile((directory.path() / "GATE.LOG").string());
  EXPECT_FALSE(Append("SFDOORS.DAT", "x\r\n"));
  EXPECT_FALSE(Append("OTHER.LOG", "x\r\n"));
  EXPECT_EQ(directory.Read("SFDOORS.DAT"), "drop file\r\n");
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "OTHER.LOG"));
  machine.SetWritableFile("");
  EXPECT_FALSE(Append("GATE.LOG", "x\r\n"));
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "GATE.LOG"));
  EXPECT_EQ(machine.OpenFiles(), 0u);
}

TEST_F(AppendFileTest, AFileThatCannotBeMadeIsAFalseAndNothingHeld) {
  machine.SetWritableFile((directory.path() / "missing" / "GATE.LOG").string());
  EXPECT_FALSE(Append("missing/GATE.LOG", "x\r\n"));
  EXPECT_EQ(machine.OpenFiles(), 0u);
}

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST_F(AppendFileTest, TheDateAndTimeAreTheMachinesLocalOnes) {
  machine.SetLocalTime([] { return At(2027, 1, 3, 9, 5, 7); });
  const platform::DateAndTime now = platform::LocalDateAndTime();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 3);
  EXPECT_EQ(now.hour, 9);
  EXPECT_EQ(now.minute, 5);
  EXPECT_EQ(now.second, 7);
}

// The day turns between the date and the time: the time of the old day
// with the date of the new one would be a day late.
TEST_F(AppendFileTest, ADayThatTurnsDuringTheReadGivesTheNewDaysTime) {
  int calls = 0;
  machine.SetLocalTime([&calls] {
    return calls++ < 2 ? At(2026, 12, 31, 23, 59, 59) : At(2027, 1, 1, 0, 0, 0);
  });
  const platform::DateAndTime now = platform::LocalDateAndTime();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.second, 0);
}

}  // namespace

namespace {

// The environment as DOS leaves it for a program: the block's segment at
// PSP:2Ch, NAME=value strings, an empty one last.
struct EnvironmentTest : ::testing::Test {
  EnvironmentTest() { machine.MakeCurrent(); }
  void SetBlock(const std::string& strings) {
    constexpr uint16_t kBlock = 0x9000;
    for (size_t i = 0; i < strings.size(); ++i)
      machine.WriteByte(kBlock, static_cast<uint16_t>(i), static_cast<uint8_t>(strings[i]));
    machine.WriteByte(kBlock, static_cast<uint16_t>(strings.size()), 0);
    machine.WriteWord(machine.ProgramSegment(), dos::kPspEnvironment, kBlock);
  }
  std::string Value(const char* name, uint16_t size = 64) {
    std::string value(size, '#');
    if (platform::EnvironmentValue(name, value.data(), size) == platform::kNoVariable) return "(none)";
    return value.c_str();
  }
  host::Machine machine;
};

TEST_F(EnvironmentTest, FindsTheWholeNameAndItsValue) {
  constexpr char kStrings[] = "GATE_LOGS=no\0GATE_LOG=C:\\BBS\\GATE.LOG\0PATH=C:\\DOS\0EMPTY=\0";
  SetBlock(std::string(kStrings, sizeof kStrings - 1));
  EXPECT_EQ(Value("GATE_LOG"), "C:\\BBS\\GATE.LOG");
  EXPECT_EQ(Value("PATH"), "C:\\DOS");
  EXPECT_EQ(Value("EMPTY"), "");
  EXPECT_EQ(Value("GATE"), "(none)");       // a name's start is not the name
  EXPECT_EQ(Value("gate_log"), "(none)");   // names as SET writes them
  EXPECT_EQ(Value("GATE_LOG", 6), "C:\\BB");  // cut to the buffer
  char value[6];
  EXPECT_EQ(platform::EnvironmentValue("GATE_LOG", value, sizeof value), 15);  // its whole length
}

TEST_F(EnvironmentTest, NoBlockIsNoVariable) {
  machine.WriteWord(machine.ProgramSegment(), dos::kPspEnvironment, 0);
  EXPECT_EQ(Value("GATE_LOG"), "(none)");
  SetBlock("");
  EXPECT_EQ(Value("GATE_LOG"), "(none)");
}

}  // namespace
