// The Linux gate as a native door: the drop file the program has opened
// before the wiring, DOOR32.SYS's line for the caller (its comm type and
// descriptor), which descriptors a board may name, and telnet's framing
// after the charset on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "linux/board_drop_file.h"
#include "linux/cp437.h"
#include "linux/wiring.h"
#include "platform/cpu.h"
#include "platform/host/machine.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/environment_lookup.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"
#include "tests/support/program_state.h"
#include "tests/support/wiring_fixture.h"

namespace {

using case_name::PrintTo;
namespace fs = std::filesystem;
using linux_gate::Door32Line;

// ---- which drop file, and what DOOR32.SYS says ------------------------------------

struct BoardFileCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // a name ending in '/' is a directory
  const char* found;                                        // the format's name; nullptr: none opened
  std::optional<std::pair<std::string, std::string>> door;  // comm type and handle, when read
  std::string tail = "";                                    // the path given
};

class LinuxBoardDropFile : public testing::TestWithParam<BoardFileCase> {};

// What the wiring reads of DOOR32.SYS comes from the file that the program
// has chosen and opened, and leaves the program's own reading where it was.
TEST_P(LinuxBoardDropFile, ReadsDoor32SysLineForTheCallerFromTheFileTheProgramOpened) {
  const BoardFileCase& c = GetParam();
  DropDirectory node;
  for (const auto& [name, bytes] : c.files) {
    fs::create_directories((node.path() / name).parent_path());
    if (name.back() == '/') {
      fs::create_directory(node.path() / name);
    } else if (name.front() == '|') {
      ASSERT_EQ(::mkfifo((node.path() / name.substr(1)).c_str(), 0600), 0);
    } else {
      node.Write(name, bytes);
    }
  }
  host::Machine machine;
  machine.MakeCurrent();
  ResetProgramToLoadState();
  machine.SetDirectory(node.path().string());
  machine.SetCommandTail(c.tail);
  const gate::DropFormat* opened = nullptr;
  const int status = ExitStatusOf([&opened] { opened = &gate::OpenDropFile(gate::kNativeDropFiles); });
  EXPECT_EQ(status == -1, c.found != nullptr) << machine.StandardError();
  EXPECT_EQ(std::string(opened == nullptr ? "none" : opened->name), std::string(c.found == nullptr ? "none" : c.found));
  if (opened == nullptr) return;
  const Door32Line door = linux_gate::ReadDoor32Line(machine, *opened);
  EXPECT_EQ(door.read, c.door.has_value());
  if (c.door) {
    EXPECT_EQ(door.commType, c.door->first);
    EXPECT_EQ(door.handle, c.door->second);
  }
  // The program's next read starts at the file's first byte.
  uint16_t segment = 0, offset = 0;
  platform::TransferBuffer(segment, offset);
  platform::Regs read;
  read.ax = 0x3F00;
  read.bx = gate::DropFileHandle();
  read.cx = 8;
  read.ds = segment;
  read.dx = offset;
  platform::Interrupt(0x21, read);
  std::string first(read.ax, '\0');
  platform::FarReadBytes(segment, offset, first.data(), read.ax);
  const std::string found = machine.FileBehind(gate::DropFileHandle()).path;
  std::ifstream file(found, std::ios::binary);
  std::string expected(8, '\0');
  file.read(expected.data(), 8);
  expected.resize(static_cast<size_t>(file.gcount()));
  EXPECT_EQ(first, expected);
  EXPECT_EQ(linux_gate::DropFileDirectory(machine), fs::path(found).parent_path().string());
}

const std::string kDoor32 = DropFileBytes(Door32Sys{.commType = "2", .handle = "7"});

INSTANTIATE_TEST_SUITE_P(
    Files, LinuxBoardDropFile,
    testing::Values(
        BoardFileCase{"Door32Sys", {{"DOOR32.SYS", kDoor32}}, "DOOR32.SYS", {{"2", "7"}}},
        BoardFileCase{"SmallLetters", {{"door32.sys", kDoor32}}, "DOOR32.SYS", {{"2", "7"}}},
        BoardFileCase{"LfAndCrLineEnds", {{"DOOR32.SYS", "1\n12\rrest\r\n"}}, "DOOR32.SYS", {{"1", "12"}}},
        BoardFileCase{"EndMarkInTheHandle", {{"DOOR32.SYS", "2\r\n4\x1A" "2\r\n"}}, "DOOR32.SYS", {{"2", "4"}}},
        BoardFileCase{"OneLine", {{"DOOR32.SYS", "2"}}, "DOOR32.SYS", {{"2", ""}}},
        BoardFileCase{"LongLineKeeps255", {{"DOOR32.SYS", std::string(300, '2') + "\r\n3\r\n"}}, "DOOR32.SYS",
                      {{std::string(255, '2'), "3"}}},
        BoardFileCase{"SfdoorsDatFirst", {{"DOOR32.SYS", kDoor32}, {"sfdoors.dat", "x"}}, "SFDOORS.DAT",
                      std::nullopt},
        BoardFileCase{"DoorSys", {{"DOOR.SYS", DropFileBytes(DoorSys{})}}, "DOOR.SYS", std::nullopt},
        BoardFileCase{"Door32SysDirectory", {{"DOOR32.SYS/", ""}, {"DORINFO1.DEF", "x"}}, "DORINFO1.DEF",
                      std::nullopt},
        // The program ends with 57 on a FIFO, before anything is read from it.
        BoardFileCase{"Door32SysFifo", {{"|DOOR32.SYS", ""}}, nullptr, std::nullopt},
        BoardFileCase{"None", {{"DOOR32.BAK", kDoor32}}, nullptr, std::nullopt},
        // The one named on the command line, not the current directory's.
        BoardFileCase{"NamedElsewhere",
                      {{"DOOR32.SYS", kDoor32}, {"node2/door32.sys", DropFileBytes(Door32Sys{.handle = "9"})}},
                      "DOOR32.SYS",
                      {{"2", "9"}},
                      "NODE2/DOOR32.SYS"},
        BoardFileCase{"DirectoryNamed",
                      {{"DOOR32.SYS", kDoor32}, {"node2/DOOR32.SYS", DropFileBytes(Door32Sys{.commType = "1"})}},
                      "DOOR32.SYS",
                      {{"1", "3"}},
                      "node2"},
        BoardFileCase{"NamedOtherFormat", {{"DOOR32.SYS", kDoor32}, {"CHAIN.TXT", "x"}}, "CHAIN.TXT", std::nullopt,
                      "CHAIN.TXT"}),
    CaseName{});

// ---- COM1 from DOOR32.SYS ------------------------------------------------------------

struct Door32SettingCase {
  const char* name;
  Door32Line door;
  TestEnvironment environment;
  std::vector<std::string> wired;  // "COMn target telnet|plain"
  std::vector<std::string> problems;
};

class LinuxDoor32Settings : public testing::TestWithParam<Door32SettingCase> {};

TEST_P(LinuxDoor32Settings, Com1IsTheBoardsDescriptorUnlessGateCom1IsSet) {
  const Door32SettingCase& c = GetParam();
  std::vector<std::string> problems;
  const auto settings = linux_gate::ReadPortSettings(LookupIn(c.environment), problems, c.door);
  std::vector<std::string> wired;
  for (const linux_gate::PortSetting& setting : settings) {
    wired.push_back("COM" + std::to_string(setting.place.number) + " " + setting.target + " " +
                    (setting.telnet ? "telnet" : "plain"));
    EXPECT_EQ(setting.boardDescriptor >= 0, c.environment.count("GATE_COM1") == 0 && setting.place.number == 1);
  }
  EXPECT_EQ(wired, c.wired);
  EXPECT_EQ(problems, c.problems);
}

const Door32Line kTelnet{true, "2", "5"};
const Door32Line kSerial{true, "1", "0"};

INSTANTIATE_TEST_SUITE_P(
    Settings, LinuxDoor32Settings,
    testing::Values(
        Door32SettingCase{"TelnetSocket", kTelnet, {}, {"COM1 fd:5 telnet"}, {}},
        Door32SettingCase{"SerialLine", kSerial, {}, {"COM1 fd:0 plain"}, {}},
        Door32SettingCase{"Local", {true, "0", "5"}, {}, {}, {}},
        Door32SettingCase{"OtherCommType",
                          {true, "3", "5"},
                          {},
                          {},
                          {"gate: DOOR32.SYS: the comm type on line 1 (\"3\") is none of 0 (local), 1 (serial) "
                           "and 2 (telnet)"}},
        Door32SettingCase{"OtherCommTypeWithGateCom1",
                          {true, "telnet", "5"},
                          {{"GATE_COM1", "c.capture"}},
                          {"COM1 c.capture plain"},
                          {"gate: DOOR32.SYS: the comm type on line 1 (\"telnet\") is none of 0 (local), 1 "
                           "(serial) and 2 (telnet)"}},
        Door32SettingCase{"NotTheDropFile", {false, "2", "5"}, {}, {}, {}},
        Door32SettingCase{"GateCom1Wins", kTelnet, {{"GATE_COM1", "c.capture"}}, {"COM1 c.capture telnet"}, {}},
        // Set but empty, as for every port: no UART at COM1.
        Door32SettingCase{"GateCom1Empty", kTelnet, {{"GATE_COM1", ""}}, {}, {}},
        Door32SettingCase{"TelnetOff", kTelnet, {{"GATE_COM1_TELNET", "off"}}, {"COM1 fd:5 plain"}, {}},
        Door32SettingCase{"TelnetOnForSerial", kSerial, {{"GATE_COM1_TELNET", "ON"}}, {"COM1 fd:0 telnet"}, {}},
        Door32SettingCase{"TelnetOnAnyPort",
                          {},
                          {{"GATE_COM2", "c.capture"}, {"GATE_COM2_TELNET", "on"}},
                          {"COM2 c.capture telnet"},
                          {}},
        Door32SettingCase{"OtherPortsPlain",
                          kTelnet,
                          {{"GATE_COM2", "c.capture"}},
                          {"COM1 fd:5 telnet", "COM2 c.capture plain"},
                          {}},
        Door32SettingCase{"TelnetNeitherOnNorOff",
                          kTelnet,
                          {{"GATE_COM1_TELNET", "yes"}},
                          {},
                          {"gate: GATE_COM1_TELNET=yes: not on or off; COM1 has no UART"}},
        Door32SettingCase{"HandleNotANumber",
                          {true, "2", "sock5"},
                          {},
                          {},
                          {"gate: DOOR32.SYS: the handle on line 2 (\"sock5\") is no descriptor number; "
                           "COM1 has no UART"}},
        Door32SettingCase{"HandleMissing",
                          {true, "2", ""},
                          {},
                          {},
                          {"gate: DOOR32.SYS: the handle on line 2 (\"\") is no descriptor number; "
                           "COM1 has no UART"}}),
    CaseName{});

// ---- the descriptor a board names ----------------------------------------------------

class LinuxDoor32Wiring : public WiringTest {
 protected:
  DropDirectory directory;
};

// Only an open, connected socket or a tty that the board passed is the
// caller's line; anything else is one line on standard error and no UART at
// COM1, never a line to some other file the gate has open.
TEST_F(LinuxDoor32Wiring, TheBoardsDescriptorMustBeAnOpenConnectedSocketOrATty) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  directory.Write("file", "x");
  const int file = AsPassed(::open((directory.path() / "file").c_str(), O_RDWR | O_CLOEXEC));
  const int listening = AsPassed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::listen(listening, 1), 0);
  Pty pty;
  const int tty = AsPassed(pty.OpenSlave());
  ASSERT_GE(tty, 0);
  AsPassed(pair[1]);
  AsPassed(pipe[1]);
  // pair[0] stays close-on-exec: a connected socket of the gate's own.
  const struct {
    int fd;
    const char* problem;  // nullptr: COM1 is wired
  } cases[] = {
      {pair[1], nullptr},
      {tty, nullptr},
      {987, "is not open"},
      {pipe[1], "is not a socket or a tty"},
      {file, "is not a socket or a tty"},
      {listening, "is a socket with no connection"},
      {pair[0], "was not passed to the gate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fd);
    host::Machine fresh;
    fresh.MakeCurrent();
    std::string problems;
    const auto ports =
        linux_gate::WireComPorts(fresh, LookupIn({}), problems, Door32Line{true, "2", std::to_string(c.fd)});
    EXPECT_EQ(ports.size(), c.problem == nullptr ? 1u : 0u);
    EXPECT_EQ(fresh.UartAt(0x3F8) != nullptr, c.problem == nullptr);
    if (c.problem == nullptr) {
      EXPECT_EQ(problems, "");
      ASSERT_EQ(ports.size(), 1u);
      EXPECT_TRUE(ports[0].line->UsesDescriptor(c.fd));
    } else {
      EXPECT_EQ(problems, "gate: DOOR32.SYS: descriptor " + std::to_string(c.fd) + " " + c.problem +
                              "; COM1 has no UART\n");
    }
    machine.MakeCurrent();
  }
  for (const int fd : {pair[0], pair[1], pipe[0], pipe[1], file, listening, tty}) ::close(fd);
}

// ---- telnet's framing after the charset ------------------------------------------------

struct FramingCase {
  const char* name;
  const char* charset;
  const char* telnet;
};

class LinuxLineFraming : public WiringTest, public testing::WithParamInterface<FramingCase> {};

// A name holding FFh: with cp437 it is doubled on a telnet line; as UTF-8 it
// is a no-break space (C2 A0), which needs no doubling.
TEST_P(LinuxLineFraming, TelnetDoublesTheFfhThatReachTheLineAfterTheCharset) {
  const FramingCase& c = GetParam();
  DropDirectory node;
  const std::string name = "J\xFF" "Y \xFF\xFF";
  node.Write("DOOR.SYS", DropFileBytes(DoorSys{.userName = name}));
  machine.SetDirectory(node.path().string());
  const fs::path capture = node.path() / "com1.capture";
  const auto ports = WireCom1(capture.string(), {{"GATE_COM1_CHARSET", c.charset}, {"GATE_COM1_TELNET", c.telnet}});
  ASSERT_EQ(errors.str(), "");
  EXPECT_EQ(ExitStatusOf([] { gate::RunGate(); }), 0);
  linux_gate::FinishLines(ports);

  std::string expected;
  for (const char byte : ExpectedWireReport(name, "45", true)) {
    const auto value = static_cast<uint8_t>(byte);
    std::string bytes(1, byte);
    if (std::string(c.charset) == "utf-8") {
      const linux_gate::Utf8Sequence sequence = linux_gate::CallerByteAsUtf8(value);
      bytes.assign(reinterpret_cast<const char*>(sequence.bytes), sequence.length);
    }
    for (const char out : bytes) {
      expected += out;
      if (std::string(c.telnet) == "on" && static_cast<uint8_t>(out) == 0xFF) expected += out;
    }
  }
  EXPECT_EQ(node.Read("com1.capture"), expected);
  // One byte time on the line per byte of the UART, whatever goes out for it.
  EXPECT_EQ(machine.UartAt(0x3F8)->SentText(), ExpectedWireReport(name, "45", true));
}

INSTANTIATE_TEST_SUITE_P(Lines, LinuxLineFraming,
                         testing::Values(FramingCase{"Cp437", "cp437", "off"},
                                         FramingCase{"Cp437Telnet", "cp437", "on"},
                                         FramingCase{"Utf8", "utf-8", "off"},
                                         FramingCase{"Utf8Telnet", "utf-8", "on"}),
                         CaseName{});

}  // namespace
