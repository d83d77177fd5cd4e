// The Linux build's own parts: the COM port wiring read from the
// environment, the local screen shown on a terminal or as text, finding and
// starting LOOP, and the built `gate` run as a sysop would run it.
#include <iconv.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "linux/command_line.h"
#include "linux/cp437.h"
#include "linux/start_loop.h"
#include "linux/terminal_view.h"
#include "linux/wiring.h"
#include "tests/support/drop_directory.h"
#include "tests/support/expected_report.h"
#include "tests/support/pc_fixture.h"

namespace {

namespace fs = std::filesystem;
using linux_gate::ScreenImage;

void WriteFile(const fs::path& path, const std::string& bytes, bool executable = false) {
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A drop file as a BBS writes it, CR LF line ends.
std::string DropFile(const std::string& userName, const std::string& minutesLeft,
                     const std::string& comPort) {
  const std::vector<std::string> lines = {"17",        userName, "JOHN",  "SMITH", "38400", comPort,
                                          minutesLeft, "14:24",  "FALSE", "TRUE",  "50"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

linux_gate::EnvironmentLookup LookupIn(const std::map<std::string, std::string>& environment) {
  return [&environment](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- settings ----------------------------------------------------------------

TEST(LinuxWiringSettings, SpeedsAreThoseTheUartCanDivideDownTo) {
  const struct {
    const char* speed;
    uint16_t divisor;
  } cases[] = {
      {"115200", 1}, {"38400", 3}, {"19200", 6},  {"9600", 12}, {"2400", 48}, {"300", 384}, {"50", 2304},
      {"12345", 0},  {"0", 0},     {"230400", 0}, {"-9600", 0}, {"9600 ", 0}, {"96OO", 0},  {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linux_gate::DivisorForBaud(c.speed), c.divisor) << '"' << c.speed << '"';
}

TEST(LinuxWiringSettings, OnlyThePortsNamedAreWiredEachAtItsPlaceAndSpeed) {
  const std::map<std::string, std::string> environment = {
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

  const std::map<std::string, std::string> com1Only = {{"GATE_COM1", "com1.capture"}};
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
    std::map<std::string, std::string> environment = {{"GATE_COM1", "com1.capture"}};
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

TEST(LinuxWiringSettings, ABadSpeedLeavesThatPortUnwiredWithOneLineNamingIt) {
  const std::map<std::string, std::string> environment = {
      {"GATE_COM1", "a"}, {"GATE_COM1_BAUD", "12345"}, {"GATE_COM2", "b"}};
  std::vector<std::string> problems;
  const auto settings = linux_gate::ReadPortSettings(LookupIn(environment), problems);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].place.number, 2);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("GATE_COM1_BAUD=12345"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("COM1 has no UART"), std::string::npos) << problems[0];
}

// ---- wiring on the emulated PC ----------------------------------------------------

class LinuxWiringTest : public PcTest {
 protected:
  std::vector<linux_gate::WiredPort> Wire(const std::map<std::string, std::string>& environment) {
    environment_ = environment;
    return linux_gate::WireComPorts(machine, LookupIn(environment_), errors);
  }

  DropDirectory directory;
  std::ostringstream errors;
  std::map<std::string, std::string> environment_;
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
  WriteFile(capture, "an earlier run's bytes");
  WriteFile(directory.path() / "SFDOORS.DAT", DropFile("GUEST", "45", "1"));
  machine.SetDirectory(directory.path().string());
  const auto ports = Wire({{"GATE_COM1", capture.string()}});
  int status = -1;
  try {
    gate::RunGate();
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 0);
  const std::string received = ReadFile(capture);
  EXPECT_EQ(received, ExpectedWireReport("GUEST", "45", true));
  EXPECT_EQ(received, machine.UartAt(0x3F8)->SentText());
}

// ---- the local screen ----------------------------------------------------------------

// The same table as the one the C library converts by, where it has glyphs.
TEST(LinuxLocalScreen, PrintableBytesConvertAsTheCLibrarysCodePage437Does) {
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // a control code to the C library, the house glyph on the PC
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ASSERT_NE(::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1))
        << byte;
    std::string ours;
    linux_gate::AppendCp437AsUtf8(static_cast<uint8_t>(byte), ours);
    EXPECT_EQ(ours, std::string(out, outPointer)) << "byte " << byte;
  }
  ::iconv_close(converter);
}

// For a caller's UTF-8 terminal every byte value but the control codes
// becomes its glyph, as the C library converts code page 437; the control
// codes (CR, LF, BS, BEL, ESC ...) stay bytes for the terminal to act on.
TEST(LinuxCallerCharset, EveryByteValueBecomesItsGlyphExceptTheControlCodes) {
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int value = 0; value <= 0xFF; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    const linux_gate::Utf8Sequence sequence = linux_gate::CallerByteAsUtf8(byte);
    const std::string got(reinterpret_cast<const char*>(sequence.bytes), sequence.length);
    if (byte < 0x20 || byte == 0x7F) {
      EXPECT_EQ(got, std::string(1, static_cast<char>(byte))) << "byte " << value;
      continue;
    }
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    ASSERT_NE(::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1))
        << value;
    EXPECT_EQ(got, std::string(out, outPointer)) << "byte " << value;
  }
  ::iconv_close(converter);
  const struct {
    uint8_t byte;
    const char* utf8;
  } frames[] = {{0xCD, "\xE2\x95\x90"}, {0xF0, "\xE2\x89\xA1"}, {0xFF, "\xC2\xA0"}, {'A', "A"}};
  for (const auto& f : frames) {
    const linux_gate::Utf8Sequence sequence = linux_gate::CallerByteAsUtf8(f.byte);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sequence.bytes), sequence.length), f.utf8);
  }
}

TEST(LinuxLocalScreen, ControlBytesAreShownAsTheirGlyphs) {
  const struct {
    uint8_t byte;
    const char* glyph;
  } cases[] = {{0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"},
               {0x1A, "→"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x00, " "}};
  for (const auto& c : cases) {
    std::string shown;
    linux_gate::AppendCp437AsUtf8(c.byte, shown);
    EXPECT_EQ(shown, c.glyph) << int{c.byte};
  }
}

TEST(LinuxLocalScreen, TextLeavesOutTrailingBlanksAndEmptyRowsAtTheEnd) {
  ScreenImage screen;
  const std::string row7 = "\xCD\xCD x";
  for (size_t i = 0; i < row7.size(); ++i)
    screen.at(7, static_cast<int>(i)).character = static_cast<uint8_t>(row7[i]);
  screen.at(9, 0).character = 0xF0;
  screen.at(9, 1).character = 0x00;  // a blank cell as well
  EXPECT_EQ(linux_gate::ScreenText(screen), std::string(7, '\n') + "══ x\n\n≡\n");
  EXPECT_EQ(linux_gate::ScreenText(ScreenImage{}), "");
}

TEST(LinuxLocalScreen, AttributesBecomeThe16PcColoursInAnsi) {
  const struct {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1B[0;37;40m"},    // light grey on black
      {0x0F, "\x1B[0;97;40m"},    // bright white
      {0x1E, "\x1B[0;93;44m"},    // yellow on blue
      {0x46, "\x1B[0;33;41m"},    // brown on red
      {0x38, "\x1B[0;90;46m"},    // dark grey on cyan
      {0x9C, "\x1B[0;91;44;5m"},  // light red on blue, blinking
  };
  for (const auto& c : cases) EXPECT_EQ(linux_gate::AttributeSgr(c.attribute), c.sgr) << int{c.attribute};
}

// Every byte below 20h that reaches the terminal is an ESC that starts a
// CSI sequence or the cursor's save/restore: no cell's byte gets through.
void ExpectOnlyTheViewsOwnControlSequences(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<uint8_t>(out[i]);
    ASSERT_NE(byte, 0x7F) << "at " << i;
    if (byte >= 0x20) continue;
    ASSERT_EQ(byte, 0x1B) << "control byte " << int{byte} << " at " << i;
    ASSERT_LT(i + 1, out.size());
    const char next = out[i + 1];
    if (next == '7' || next == '8') continue;
    ASSERT_EQ(next, '[') << "at " << i;
    size_t end = i + 2;
    while (end < out.size() &&
           (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';' || out[end] == '?'))
      ++end;
    ASSERT_LT(end, out.size());
    ASSERT_NE(std::string("ABCDmhl").find(out[end]), std::string::npos) << "at " << i;
  }
}

TEST(LinuxLocalScreen, TheTerminalGetsGlyphsNeverTheCellsBytes) {
  ScreenImage screen;
  for (int i = 0; i < 256; ++i)
    screen.at(i / 80, i % 80) = {static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  linux_gate::TerminalView view;
  std::string out = view.Begin();
  const std::string drawn = view.Update(screen);
  out += drawn + view.End();
  for (const char* glyph : {"☺", "♪", "◙", "←", "⌂", "═", "≡"})
    EXPECT_NE(drawn.find(glyph), std::string::npos) << glyph;
  // Begin and End may move the terminal's cursor with CR and LF; the drawing itself never.
  ExpectOnlyTheViewsOwnControlSequences(drawn);
  EXPECT_EQ(out.find('\x1B' + std::string("[?7h")), out.size() - 5);  // wrapping back on at the very end
}

TEST(LinuxLocalScreen, TheTerminalIsRedrawnOnlyWhereTheScreenChanged) {
  ScreenImage screen;
  linux_gate::TerminalView view;
  view.Begin();
  EXPECT_NE(view.Update(screen), "");
  EXPECT_EQ(view.Update(screen), "");
  screen.at(7, 3) = {0xCD, 0x0F};
  EXPECT_EQ(view.Update(screen),
            "\x1B"
            "8\x1B[7B\x1B[3C\x1B[0;97;40m═\x1B[0m\x1B"
            "8");
  // Changes a few cells apart are one run; far apart, two.
  screen.at(7, 10) = {'a', 0x07};
  screen.at(7, 13) = {'c', 0x07};
  screen.at(7, 40) = {'b', 0x07};
  EXPECT_EQ(view.Update(screen),
            "\x1B"
            "8\x1B[7B\x1B[10C\x1B[0;37;40ma  c"
            "\x1B"
            "8\x1B[7B\x1B[40Cb\x1B[0m\x1B"
            "8");
}

// ---- finding LOOP ---------------------------------------------------------------------------

TEST(LinuxStartProgram, LoopIsLookedForInTheCurrentDirectoryThenAlongPath) {
  DropDirectory node;
  DropDirectory bin1;
  DropDirectory bin2;
  const std::string path = bin1.path().string() + ":" + bin2.path().string();
  const std::string here = node.path().string();
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), std::nullopt);

  WriteFile(bin2.path() / "loop", "#!/bin/sh\n", true);
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (bin2.path() / "loop").string());
  WriteFile(bin1.path() / "LOOP", "not executable");  // skipped: not executable
  fs::create_directory(bin1.path() / "loop");         // skipped: not a file
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (bin2.path() / "loop").string());
  WriteFile(node.path() / "loop", "#!/bin/sh\n", true);
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (node.path() / "loop").string());
  WriteFile(node.path() / "LOOP", "#!/bin/sh\n", true);
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (node.path() / "LOOP").string());
  // An empty entry of PATH is the current directory.
  EXPECT_EQ(linux_gate::FindProgram("LOOP", bin2.path().string(), ":" + bin1.path().string()),
            (bin2.path() / "loop").string());
}

// ---- the built program ------------------------------------------------------------------------

// The `gate` executable is built beside the test binary.
fs::path GateBinary() { return fs::read_symlink("/proc/self/exe").parent_path() / "gate"; }

struct GateRun {
  int status = -1;
  std::string standardOutput;
  std::string standardError;
};

// Runs the gate in `directory` with the environment settings given, standard
// output a pipe (not a terminal).
GateRun RunGateBinary(const fs::path& directory, const std::string& settings) {
  const fs::path errorFile = directory / "stderr.txt";
  const std::string command = "cd '" + directory.string() + "' && " + settings + " '" +
                              GateBinary().string() + "' 2>'" + errorFile.string() + "' </dev/null";
  GateRun run;
  FILE* const pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.standardOutput.append(buffer, got);
  const int wait = ::pclose(pipe);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  run.standardError = ReadFile(errorFile);
  fs::remove(errorFile);
  return run;
}

TEST(LinuxGateProgram, AdmitsOrRefusesShowingTheScreenAsTextAndTheCallerTheReport) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* minutes;
    bool admitted;
  } cases[] = {{"45", true}, {"4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    DropDirectory node;
    WriteFile(node.path() / "SFDOORS.DAT", DropFile("JOHN SMITH", c.minutes, "1"));
    WriteFile(node.path() / "LOOP", "#!/bin/sh\necho LOOP ran >loop-ran.txt\necho LOOP says hello\n", true);
    const GateRun run = RunGateBinary(node.path(), "GATE_COM1=com1.capture");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(ReadFile(node.path() / "com1.capture"),
              ExpectedWireReport("JOHN SMITH", c.minutes, c.admitted));
    const std::string mode = "Checking Door Availability And Time Constraints.\n";
    std::string frame48;
    std::string frame67;
    for (int i = 0; i < 48; ++i) frame48 += "═";
    for (int i = 0; i < 67; ++i) frame67 += "≡";
    // Rows 1 to 7 are blank, the report starts on row 8.
    const std::string screenStart = std::string(7, '\n') + mode + frame48 + "\n";
    EXPECT_EQ(run.standardOutput.find(screenStart), 0u) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find(frame67 + "\n"), std::string::npos) << run.standardOutput;
    EXPECT_EQ(fs::exists(node.path() / "loop-ran.txt"), !c.admitted);
    EXPECT_EQ(run.standardOutput.find("LOOP says hello") != std::string::npos, !c.admitted);
  }
}

TEST(LinuxGateProgram, HelpAndVersionAnswerAndAnyOtherArgumentIsAnErrorWithTheUsage) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* arguments;
    int status;
    const char* standardOutput;  // the start of it; "" for nothing
    bool usageOnStandardError;
  } cases[] = {
      {"--help", 0, "Usage: gate [--help | --version]\n", false},
      {"--version", 0, "gate " GATE_VERSION "\n", false},
      {"--bogus", 2, "", true},
      {"-h", 2, "", true},
      {"SFDOORS.DAT", 2, "", true},
      {"--help --version", 2, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    DropDirectory node;
    WriteFile(node.path() / "SFDOORS.DAT", DropFile("JOHN SMITH", "45", "1"));
    const std::string command = "cd '" + node.path().string() + "' && GATE_COM1=com1.capture '" +
                                GateBinary().string() + "' " + c.arguments + " 2>stderr.txt </dev/null";
    FILE* const pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int wait = ::pclose(pipe);
    const std::string errors = ReadFile(node.path() / "stderr.txt");
    EXPECT_EQ(WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, c.status);
    if (*c.standardOutput == '\0') {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.find(c.standardOutput), 0u) << out;
    }
    if (c.usageOnStandardError) {
      EXPECT_EQ(errors.rfind("gate: ", 0), 0u) << errors;
      EXPECT_NE(errors.find("Usage: gate [--help | --version]"), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
    // Asked about itself, or given a bad argument, the gate does not run.
    EXPECT_FALSE(fs::exists(node.path() / "com1.capture"));
  }
  // The usage names what it reads, every setting and the exit statuses.
  for (const char* word : {"SFDOORS.DAT", "LOOP", "GATE_COMn", "GATE_COMn_BAUD", "GATE_COMn_CHARSET",
                           "GATE_EMS_PAGES", " 53 ", " 57 ", "128+n"})
    EXPECT_NE(std::string(linux_gate::UsageText()).find(word), std::string::npos) << word;
}

TEST(LinuxGateProgram, AMissingDropFileIsReportedOnceOnStandardErrorWithItsStatus) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  const GateRun run = RunGateBinary(node.path(), "GATE_COM1=com1.capture");
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(LinesOf(run.standardError).size(), 1u) << run.standardError;
  EXPECT_NE(run.standardError.find("File not found"), std::string::npos) << run.standardError;
  EXPECT_EQ(ReadFile(node.path() / "com1.capture"), "");
}

TEST(LinuxGateProgram, WithoutLoopOneLineSaysSoAndTheGateEndsAsUsual) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  WriteFile(node.path() / "SFDOORS.DAT", DropFile("JOHN SMITH", "2", "1"));
  const GateRun run = RunGateBinary(node.path(), "PATH=/nonexistent");
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = LinesOf(run.standardError);
  ASSERT_EQ(lines.size(), 1u) << run.standardError;
  EXPECT_NE(lines[0].find("LOOP"), std::string::npos);
}

// On a terminal the screen is drawn live; a user name full of control bytes
// reaches the terminal as glyphs, never as a sequence that the terminal obeys.
TEST(LinuxGateProgram, OnATerminalTheScreenIsDrawnWithGlyphsAndColours) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  WriteFile(node.path() / "SFDOORS.DAT", DropFile("EVIL\x1B[2J\x07"
                                                  "NAME",
                                                  "45", "1"));
  const std::string gate = GateBinary().string();
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(node.path().c_str()) != 0) ::_exit(126);
    ::execl(gate.c_str(), gate.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the gate has ended and closed its side
    shown.append(buffer, static_cast<size_t>(got));
  }
  ::close(terminal);
  int wait = 0;
  ASSERT_EQ(::waitpid(child, &wait, 0), child);
  EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << wait;

  EXPECT_NE(shown.find("EVIL←[2J•NAME Has 45 Minutes"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1B[2J"), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  EXPECT_NE(shown.find("\x1B[0;97;40m"), std::string::npos);  // DisplayFlag TRUE: bright white on black
  EXPECT_NE(shown.find("═══"), std::string::npos);
  EXPECT_NE(shown.find("≡≡≡"), std::string::npos);
  // At the end the cursor goes below the screen and wrapping comes back on.
  EXPECT_EQ(shown.rfind("\x1B[?7h"), shown.size() - 5) << shown.substr(shown.size() - 40);
}

}  // namespace
