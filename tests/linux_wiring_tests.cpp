// The Linux build's COM port wiring: the settings read from the
// environment, and the UARTs that they give the emulated PC, each with its
// line or, for a setting that cannot be used, none and one line that says
// why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "linux/wiring.h"
#include "platform/pc/uart.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/environment_lookup.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"
#include "tests/support/wiring_fixture.h"

namespace {

namespace fs = std::filesystem;

// ---- settings ----------------------------------------------------------------

TEST(LinuxWiringSettings, SpeedsAreThoseTheUartCanDivideDownTo) {
  const struct {
    const char* speed;
    uint16_t divisor;
  } cases[] = {
      {"115200", 1},
      {"38400", 3},
      {"19200", 6},
      {"9600", 12},
      {"2400", 48},
      {"300", 384},
      {"50", 2304},
      {"12345", 0},
      {"0", 0},
      {"230400", 0},
      {"-9600", 0},
      {"9600 ", 0},
      {"96OO", 0},
      {"", 0},
      // The divisor latch holds 16 bits: 1 bit/s would need 115,200.
      {"2", 57600},
      {"1", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linux_gate::DivisorForBaud(c.speed), c.divisor) << '"' << c.speed << '"';
}

TEST(LinuxWiringSettings, OnlyThePortsNamedAreWiredEachAtItsPlaceAndSpeed) {
  const TestEnvironment environment = {
      {"GATE_COM1", ""}, {"GATE_COM2", "/tmp/com2.capture"}, {"GATE_COM2_BAUD", "9600"}};
  std::vector<std::string> problems;
  const auto settings = linux_gate::ReadPortSettings(LookupIn(environment), problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].place.number, 2);
  EXPECT_EQ(settings[0].place.base, 0x2F8);
  EXPECT_EQ(settings[0].place.irq, 3);
  EXPECT_EQ(settings[0].target, "/tmp/com2.capture");
  EXPECT_EQ(settings[0].divisor, 12);

  const TestEnvironment com1Only = {{"GATE_COM1", "com1.capture"}};
  const auto defaults = linux_gate::ReadPortSettings(LookupIn(com1Only), problems);
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0].place.base, 0x3F8);
  EXPECT_EQ(defaults[0].place.irq, 4);
  EXPECT_EQ(defaults[0].divisor, 3);  // 38400 baud
}

// A value that is neither leaves the port without a UART, as a bad speed
// does: the sysop sees the line on standard error and the report on the
// screen, rather than a caller's terminal showing bytes it cannot read.
TEST(LinuxWiringSettings, TheCharsetIsCp437UnlessUtf8IsAskedForAndAnythingElseIsNoUart) {
  const struct {
    const char* value;  // nullptr: unset
    bool wired;
    linux_gate::Charset charset;
  } cases[] = {
      {nullptr, true, linux_gate::Charset::kCp437},
      {"", true, linux_gate::Charset::kCp437},
      {"cp437", true, linux_gate::Charset::kCp437},
      {"CP437", true, linux_gate::Charset::kCp437},
      {"utf-8", true, linux_gate::Charset::kUtf8},
      {"UTF-8", true, linux_gate::Charset::kUtf8},
      {"utf8", false, {}},
      {"latin1", false, {}},
      {"utf-8 ", false, {}},
      {"437", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    TestEnvironment environment = {{"GATE_COM1", "com1.capture"}};
    if (c.value != nullptr) environment["GATE_COM1_CHARSET"] = c.value;
    std::vector<std::string> problems;
    const auto settings = linux_gate::ReadPortSettings(LookupIn(environment), problems);
    ASSERT_EQ(settings.size(), c.wired ? 1u : 0u);
    if (c.wired) {
      EXPECT_TRUE(problems.empty());
      EXPECT_EQ(settings[0].charset, c.charset);
    } else {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0],
                std::string("gate: GATE_COM1_CHARSET=") + c.value + ": not cp437 or utf-8; COM1 has no UART");
    }
  }
}

// Every row of the chips by its name in any case; unset or empty, the
// 16450; anything else the 16450 too, and one line naming the value.
TEST(LinuxWiringSettings, TheChipIsA16450UnlessARowOfTheChipsIsNamedAndAnythingElseIsTheDefault) {
  struct Case {
    std::string value;  // "unset": not in the environment
    const uart::Chip* chip;
    bool problem;
  };
  std::vector<Case> cases = {{"unset", &uart::k16450, false}, {"", &uart::k16450, false},
                             {"16550", &uart::k16450, true},  {"16550a ", &uart::k16450, true},
                             {"8251", &uart::k16450, true},   {"16C550", &uart::k16450, true}};
  for (const uart::Chip* chip : uart::kChips) {
    std::string small = chip->name;
    for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    cases.push_back({chip->name, chip, false});
    cases.push_back({small, chip, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TestEnvironment environment = {{"GATE_COM1", "com1.capture"}};
    if (c.value != "unset") environment["GATE_COM1_UART"] = c.value;
    std::vector<std::string> problems;
    const auto settings = linux_gate::ReadPortSettings(LookupIn(environment), problems);
    ASSERT_EQ(settings.size(), 1u) << "the port has its UART either way";
    EXPECT_EQ(settings[0].chip, c.chip);
    if (c.problem) {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0],
                "gate: GATE_COM1_UART=" + c.value + ": not 16450, 16550a or 16750; COM1 has a 16450");
    } else {
      EXPECT_TRUE(problems.empty());
    }
  }
}

TEST(LinuxWiringSettings, ABadSpeedLeavesThatPortUnwiredWithOneLineNamingIt) {
  const TestEnvironment environment = {{"GATE_COM1", "a"}, {"GATE_COM1_BAUD", "12345"}, {"GATE_COM2", "b"}};
  std::vector<std::string> problems;
  const auto settings = linux_gate::ReadPortSettings(LookupIn(environment), problems);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].place.number, 2);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("GATE_COM1_BAUD=12345"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("COM1 has no UART"), std::string::npos) << problems[0];
}

// ---- wiring on the emulated PC ----------------------------------------------------

class LinuxWiringTest : public WiringTest {
 protected:
  DropDirectory directory;
};

TEST_F(LinuxWiringTest, AWiredPortHasAUartLeftAsABbsLeavesItAndAnUnwiredOneNone) {
  const auto ports = Wire({{"GATE_COM1", (directory.path() / "com1").string()}, {"GATE_COM1_BAUD", "2400"}});
  EXPECT_EQ(errors.str(), "");
  ASSERT_EQ(ports.size(), 1u);
  const host::Uart8250* com1 = machine.UartAt(0x3F8);
  ASSERT_NE(com1, nullptr);
  EXPECT_EQ(com1->divisor(), 48);
  EXPECT_EQ(com1->lcr(), 0x03);  // 8N1, divisor latch closed
  EXPECT_EQ(com1->mcr() & (uart::kMcrDtr | uart::kMcrRts), uart::kMcrDtr | uart::kMcrRts);
  EXPECT_EQ(com1->ier(), 0);
  EXPECT_EQ(machine.UartAt(0x2F8), nullptr);
  EXPECT_EQ(machine.In(0x2F8 + 5), 0xFF);  // nothing answers on the bus
}

// The chip asked for, as the BBS left it: a chip with FIFOs has them on at
// its highest trigger level.
TEST_F(LinuxWiringTest, ThePortsUartIsTheChipAskedForWithItsFifosOn) {
  for (const uart::Chip* chip : uart::kChips) {
    SCOPED_TRACE(chip->name);
    host::Machine pc;
    pc.MakeCurrent();
    std::ostringstream problems;
    const auto ports = linux_gate::WireComPorts(
        pc, LookupIn({{"GATE_COM2", (directory.path() / "com2").string()}, {"GATE_COM2_UART", chip->name}}),
        problems);
    EXPECT_EQ(problems.str(), "");
    ASSERT_EQ(ports.size(), 1u);
    const host::Uart8250* com2 = pc.UartAt(0x2F8);
    ASSERT_NE(com2, nullptr);
    EXPECT_EQ(&com2->chip(), chip);
    EXPECT_EQ(com2->fifos_on(), chip->fifoBytes != 0);
    if (chip->fifoBytes != 0) {
      EXPECT_EQ(&com2->fifo_mode(), chip);
      EXPECT_EQ(com2->trigger_level(), chip->triggers[uart::kFcrTriggerLevels - 1]);
    }
    EXPECT_EQ(com2->lcr(), 0x03);
  }
  machine.MakeCurrent();
}

TEST_F(LinuxWiringTest, AnUnusableSettingIsAMissingUartAndOneLineOnStandardError) {
  const auto ports = Wire({{"GATE_COM1", (directory.path() / "com1").string()},
                           {"GATE_COM2", (directory.path() / "no-such-directory" / "com2").string()}});
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_NE(machine.UartAt(0x3F8), nullptr);
  EXPECT_EQ(machine.UartAt(0x2F8), nullptr);
  const std::vector<std::string> lines = LinesOf(errors.str());
  ASSERT_EQ(lines.size(), 1u) << errors.str();
  EXPECT_NE(lines[0].find("GATE_COM2="), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("No such file or directory"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("COM2 has no UART"), std::string::npos) << lines[0];
}

TEST_F(LinuxWiringTest, TheCaptureFileReceivesExactlyWhatLeftTheUartAndNothingFromBefore) {
  const fs::path capture = directory.path() / "com1.capture";
  // Longer than this run's report: none of it may be left after it.
  directory.Write("com1.capture", std::string(4096, 'x'));
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST"}));
  machine.SetDirectory(directory.path().string());
  const auto ports = Wire({{"GATE_COM1", capture.string()}});
  int status = -1;
  try {
    gate::RunGate();
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 0);
  linux_gate::FinishLines(ports);  // as the gate does before LOOP and at its end
  const std::string received = directory.Read("com1.capture");
  EXPECT_EQ(received, ExpectedWireReport("GUEST", "45", true));
  EXPECT_EQ(received, machine.UartAt(0x3F8)->SentText());
}

// ---- settings that cannot be used ------------------------------------------------------------

TEST_F(LinuxWiringTest, AnUnusableSettingIsAMissingUartWithOneLineNamingItAndWhy) {
  int readOnly[2];
  ASSERT_EQ(::pipe2(readOnly, O_CLOEXEC), 0);
  AsPassed(readOnly[0]);
  const int listening = AsPassed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::listen(listening, 1), 0);
  const int unconnected = AsPassed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // One of the gate's own: close-on-exec, as nothing passed to it can be.
  const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::string fifo = (directory.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = (directory.path() / "socket").string();
  MakeUnixSocket(socketPath);
  const std::string closedPort = "127.0.0.1:" + std::to_string(ClosedPort());
  const struct {
    std::string setting;
    const char* reason;
  } cases[] = {
      {"tcp:" + closedPort, "Connection refused"},
      {"tcp:127.0.0.1", "not tcp:HOST:PORT"},
      {"tcp:127.0.0.1:99999", "not tcp:HOST:PORT"},
      {"tcp::23", "not tcp:HOST:PORT"},
      {"fd:x", "not fd:N"},
      {"fd:", "not fd:N"},
      {"fd:987", "descriptor 987 is not open"},
      {"fd:" + std::to_string(readOnly[0]), "is not open for writing"},
      {"/dev/no-such-tty", "no such device"},
      // The wiring words in any case; one that does not parse is no file name.
      {"TCP:" + closedPort, "Connection refused"},
      {"Tcp:host", "not tcp:HOST:PORT"},
      {"tcp", "not tcp:HOST:PORT"},
      {"TCP 127.0.0.1:23", "not tcp:HOST:PORT"},
      {"Fd:987", "descriptor 987 is not open"},
      {"FD:three", "not fd:N"},
      {"stdio:", "not stdio"},
      {"STDIO 1", "not stdio"},
      // Descriptors and paths that carry no caller.
      {"fd:" + std::to_string(listening), "is a listening socket, not a connection"},
      {"fd:" + std::to_string(unconnected), "is a socket with no connection"},
      {"fd:" + std::to_string(own), "was not passed to the gate"},
      {"/dev/ptmx", "a pty's master side"},
      {fifo, "a FIFO, not a capture file"},
      {socketPath, "a socket, not a capture file"},
      {directory.path().string(), "a directory, not a capture file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    errors.str("");
    const bool existed = fs::exists(fs::symlink_status(c.setting));
    const auto ports = WireCom1(c.setting);
    EXPECT_EQ(fs::exists(fs::symlink_status(c.setting)), existed) << "taken for a capture file";
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(machine.UartAt(0x3F8), nullptr);
    const std::string text = errors.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find("gate: GATE_COM1=" + c.setting + ": "), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("COM1 has no UART"), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists("/dev/no-such-tty"));
  ::close(readOnly[0]);
  ::close(readOnly[1]);
  ::close(listening);
  ::close(unconnected);
  ::close(own);
}

// The drop file is only ever read: no capture path may empty or write it,
// however it is named, whether it is there yet or not. The port has no
// UART, one line says why, and the run reads the drop file as the BBS wrote it.
TEST_F(LinuxWiringTest, ACapturePathThatIsTheDropFileIsRefusedAndTheDropFileKept) {
  DropDirectory elsewhere;
  const struct {
    const char* name;
    const char* dropFileName;  // as the BBS wrote it
    std::function<std::string(const fs::path& node, const fs::path& other)> path;
  } cases[] = {
      {"its name", "SFDOORS.DAT",
       [](const fs::path& node, const fs::path&) { return (node / "SFDOORS.DAT").string(); }},
      {"its name from the node", "SFDOORS.DAT",
       [](const fs::path&, const fs::path&) { return "SFDOORS.DAT"; }},
      {"small letters", "SFDOORS.DAT",
       [](const fs::path& node, const fs::path&) { return (node / "sfdoors.dat").string(); }},
      {"capitals for a small-letter file", "sfdoors.dat",
       [](const fs::path& node, const fs::path&) { return (node / "." / "SFDOORS.DAT").string(); }},
      {"another board's drop file", "DOOR32.SYS",
       [](const fs::path& node, const fs::path&) { return (node / "door32.sys").string(); }},
      {"CHAIN.TXT", "chain.txt", [](const fs::path& node, const fs::path&) { return (node / "CHAIN.TXT").string(); }},
      {"a node's DORINFOx.DEF", "DORINFOa.DEF",
       [](const fs::path& node, const fs::path&) { return (node / "dorinfoa.def").string(); }},
      {"a node's two digits", "DORINFO11.DEF",
       [](const fs::path& node, const fs::path&) { return (node / "DORINFO11.DEF").string(); }},
      {"a symbolic link", "SFDOORS.DAT",
       [](const fs::path& node, const fs::path& other) {
         fs::create_symlink(node / "SFDOORS.DAT", other / "link.cap");
         return (other / "link.cap").string();
       }},
      {"a hard link", "SFDOORS.DAT",
       [](const fs::path& node, const fs::path& other) {
         fs::create_hard_link(node / "SFDOORS.DAT", other / "hard.cap");
         return (other / "hard.cap").string();
       }},
  };
  const std::string dropFile = DropFileBytes(DropFile{.userName = "GUEST"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropDirectory node;
    DropDirectory other;
    node.Write(c.dropFileName, dropFile);
    const fs::path before = fs::current_path();
    fs::current_path(node.path());
    machine.SetDirectory(node.path().string());
    errors.str("");
    const std::string path = c.path(node.path(), other.path());
    const auto ports = WireCom1(path);
    fs::current_path(before);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(errors.str(),
              "gate: GATE_COM1=" + path +
                  ": the drop file, which the gate only reads, not a capture file; COM1 has no UART\n");
    EXPECT_EQ(node.Read(c.dropFileName), dropFile);
    EXPECT_EQ(std::distance(fs::directory_iterator(node.path()), fs::directory_iterator()), 1)
        << "a new file";
  }
  // A capture beside the drop file is as before, and so is one under a drop
  // file's name in another directory, not there yet: not the node's.
  DropDirectory node;
  DropDirectory other;
  node.Write("SFDOORS.DAT", dropFile);
  for (const fs::path& capture : {node.path() / "SFDOORS.CAP", other.path() / "DOOR.SYS"}) {
    SCOPED_TRACE(capture);
    machine.SetDirectory(node.path().string());
    errors.str("");
    EXPECT_EQ(WireCom1(capture.string()).size(), 1u);
    EXPECT_EQ(errors.str(), "");
  }
}

// A drop file's name in the node's directory that is a symbolic link to the
// capture path: the capture would become what the gate then reads as its
// drop file (and, there already, the drop file would be emptied). Refused,
// whether the capture is there yet or not; a capture of the same name
// elsewhere is as before.
TEST_F(LinuxWiringTest, ACapturePathThatADropFilesLinkLeadsToIsRefusedThereOrNot) {
  const struct {
    const char* name;
    const char* linkName;  // in the node's directory
    bool captureThere;
    // The link's target, given the node's and the capture folder's paths.
    std::function<std::string(const fs::path& node, const fs::path& caps)> target;
    bool refused;
  } cases[] = {
      {"RelativeNotThere", "SFDOORS.DAT", false,
       [](const fs::path&, const fs::path& caps) { return "../" + caps.filename().string() + "/capture.out"; },
       true},
      {"RelativeThere", "SFDOORS.DAT", true,
       [](const fs::path&, const fs::path& caps) { return "../" + caps.filename().string() + "/capture.out"; },
       true},
      {"AbsoluteSmallLetters", "door.sys", false,
       [](const fs::path&, const fs::path& caps) { return (caps / "capture.out").string(); }, true},
      {"ThroughASecondLink", "DORINFO1.DEF", false,
       [](const fs::path&, const fs::path& caps) {
         fs::create_symlink("capture.out", caps / "hop");
         return (caps / "hop").string();
       },
       true},
      {"ANameOfNoDropFile", "NOTES.TXT", false,
       [](const fs::path&, const fs::path& caps) { return (caps / "capture.out").string(); }, false},
      {"TheSameNameElsewhere", "SFDOORS.DAT", false,
       [](const fs::path&, const fs::path& caps) { return (caps / "other" / "capture.out").string(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropDirectory root;
    const fs::path node = root.path() / "node";
    const fs::path caps = root.path() / "caps";
    fs::create_directories(node);
    fs::create_directories(caps / "other");
    const fs::path capture = caps / "capture.out";
    if (c.captureThere) root.Write("caps/capture.out", "the last run's bytes");
    fs::create_symlink(c.target(node, caps), node / c.linkName);
    machine.SetDirectory(node.string());
    errors.str("");
    const auto ports = WireCom1(capture.string());
    if (c.refused) {
      EXPECT_TRUE(ports.empty());
      EXPECT_EQ(errors.str(), "gate: GATE_COM1=" + capture.string() +
                                  ": the drop file, which the gate only reads, not a capture file; COM1 has no UART\n");
      EXPECT_EQ(fs::exists(capture), c.captureThere) << "a capture file made";
      if (c.captureThere) {
        EXPECT_EQ(root.Read("caps/capture.out"), "the last run's bytes");
      }
    } else {
      EXPECT_EQ(ports.size(), 1u);
      EXPECT_EQ(errors.str(), "");
    }
  }
}

TEST_F(LinuxWiringTest, Com3AndCom4HaveTheirUartsWhenWired) {
  const auto ports = Wire({{"GATE_COM3", (directory.path() / "com3").string()},
                           {"GATE_COM4", (directory.path() / "com4").string()}});
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(ports.size(), 2u);
  EXPECT_NE(machine.UartAt(0x3E8), nullptr);
  EXPECT_NE(machine.UartAt(0x2E8), nullptr);
  EXPECT_EQ(machine.UartAt(0x3F8), nullptr);
  EXPECT_EQ(machine.UartAt(0x2F8), nullptr);
}

}  // namespace
