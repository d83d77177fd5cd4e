// The whole gate from drop-file bytes. The input:
//   byte 0  bit 0 a UART at COM1, bit 1 at COM2, bit 2 an expanded-memory
//           manager, bit 3 no SFDOORS.DAT at all; bits 4-5 the line control
//           and bits 6-7 the modem control the BBS left on both UARTs
//   byte 1  bits 0-1 COM1's speed, bits 2-3 COM2's; bits 4-7 the video mode
//   byte 2  bits 0-2 the page shown; bit 3 the screen full of text; bit 4 IER
//           left with received-data on; bits 5, 6 IRQ 3, IRQ 4 masked;
//           bit 7 the BIOS tick count just before midnight
//   byte 3  the manager's free pages
//   byte 4  bytes the caller types while the gate runs, at the line's speed
//           on every UART (the gate reads none of them)
//   byte 5  bits 0-2 the drop file's format (SFDOORS.DAT, DOOR32.SYS,
//           DOOR.SYS, DORINFO1.DEF, CHAIN.TXT, CALLINFO.BBS, PCBOARD.SYS,
//           DORINFOx.DEF); bit 3 its name in small letters; bit 4 every
//           format after it there too, each a decoy file (for DORINFOx.DEF
//           another node's DORINFO7.DEF beside it); bit 5 the DOS
//           program's list of drop files (no DOOR32.SYS, no two-digit node);
//           bits 6-7 the command line: none, the drop file's path (it lies
//           in a folder of the node's), that folder, a path that is not there
//   byte 6  INT 14h: bits 0-1 the BIOS's (0), a FOSSIL (1), a FOSSIL whose
//           highest function is 0Fh (2: no driver information), a handler
//           that would answer as a FOSSIL but has no signature (3); bit 2 it
//           serves COM1, bit 3 COM2; bits 4-5 the most one no-wait write
//           takes: all, one, three, none; bit 6 carrier on; bit 7 its line
//           held (what it takes never leaves). Its speed is the port's above.
//   byte 7  the FOSSIL's output buffer: (n + 1) * 8 bytes
//   byte 8  bits 0-3 DORINFOx.DEF's node mark (kMarks); bit 4 a UART at
//           COM3, bit 5 at COM4, each as the BBS left COM1's and COM2's but
//           with its interrupts off and nothing typed into it
//   the rest: the drop file
// After the run: the status, what each port sent, LOOP, the screen, the time
// taken, the FOSSIL's calls, and the PC as found, against
// fuzz/drop_file_model.h.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/drop_file_model.h"
#include "fuzz/fuzz_cases.h"
#include "fuzz/pc_state.h"
#include "fuzz/screen_model.h"
#include "gate/gate.h"
#include "platform/host/clock.h"
#include "platform/host/ems_driver.h"
#include "platform/host/fossil_driver.h"
#include "platform/host/machine.h"
#include "platform/pc/bios.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/fossil.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/pc/video.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint16_t kCom2 = com::kCom2.base;
constexpr uint16_t kCom3 = com::kCom3.base;
constexpr uint16_t kCom4 = com::kCom4.base;
constexpr uint16_t kComBases[] = {kCom1, kCom2, kCom3, kCom4};
// DORINFOx.DEF's marks: digits and letters (a node's), two digits (the
// Linux gate's only), and names that are no node's.
// The sysop's GATE_BBS_NAME: unset, a name, one of the most bytes taken
// whole, and set but empty (as unset).
const char* const kBbsNames[] = {nullptr, "The Dark Tower", "123456789 123456789 123456789 123456789 123456789 1234567890", ""};
const char* const kMarks[] = {"2", "9", "0", "A", "Z", "a", "z", "11", "42", "99", "1", "", "123", "_", "B", "7"};
constexpr char kDecoyMark[] = "7";
constexpr char kFolder[] = "node";               // where the drop file lies when the command line names it
constexpr char kMissingPath[] = "nowhere/DOOR.SYS";
constexpr uint16_t kDivisors[] = {3, 48, 1, 384};               // 38400, 2400, 115200, 300 bit/s
constexpr uint8_t kLineControls[] = {0x03, 0x1A, 0x07, 0x02};   // 8N1, 7E1, 8N2, 7N1
constexpr uint8_t kModemControls[] = {0x03, 0x00, 0x01, 0x0B};  // DTR RTS; none; DTR; DTR RTS OUT2
constexpr uint8_t kVideoModes[] = {0x03, 0x02, 0x07, 0x00, 0x01, 0x04, 0x05, 0x06,
                                   0x0D, 0x0E, 0x10, 0x12, 0x13, 0x11, 0x03, 0x03};
constexpr uint8_t kImrOthers = 0xA0;  // IRQ 5 and 7 masked, the timer and keyboard open
constexpr uint8_t kIrq3Bit = pic::Bit(com::kCom2.irq);
constexpr uint8_t kIrq4Bit = pic::Bit(com::kCom1.irq);
constexpr uint8_t kLcr8N1 = uart::kLcrWordLength8;
constexpr uint8_t kMcrDtr = uart::kMcrDtr;
constexpr uint8_t kTextAttribute = 0x1E;
constexpr uint32_t kTicksBeforeMidnight = 10;
constexpr uint32_t kAdmittedPauseTicks = 18;
constexpr uint32_t kRefusedPauseTicks = 55;
constexpr int kBitsPerByte8N1 = 10;
// The FOSSIL's speed codes for the UART speeds above: 38,400, 2400, 19,200
// (it has no 115,200) and 300 bit/s.
constexpr uint8_t kFossilSpeedCodes[] = {1, 5, 0, 2};
constexpr uint16_t kFossilTakes[] = {host::FossilPort::kTakesAll, 1, 3, 0};
constexpr uint8_t kFossilOffersNoInfo = 0x0F;  // the highest function of a FOSSIL without 1Bh
constexpr int64_t kBitsOfLongestFrame = 12;
constexpr int64_t kBytesHeldByUart = uart::kMostBytesHeld;  // the deepest chip's FIFO and shift register
constexpr int64_t kLongestRun_ns = 3600 * host::kNsPerSecond;

enum class Int14 : uint8_t { kBios, kFossil, kFossilWithoutInfo, kNoSignature };
enum class Argument : uint8_t { kNone, kFile, kDirectory, kMissing };

struct Setup {
  bool com1 = false;
  bool com2 = false;
  bool ems = false;
  bool dropFile = true;
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t ier = 0;
  uint16_t divisor1 = 0;
  uint16_t divisor2 = 0;
  uint8_t videoMode = 0;
  uint8_t page = 0;
  bool textOnScreen = false;
  uint8_t imr = 0;
  bool nearMidnight = false;
  uint16_t emsPages = 0;
  uint8_t typed = 0;
  BoardFormat format = BoardFormat::kSfdoorsDat;
  bool smallLetters = false;
  bool laterFormatsToo = false;
  bool dosProgram = false;
  Argument argument = Argument::kNone;
  std::string mark;
  const char* bbsName = nullptr;
  bool com3 = false;
  bool com4 = false;
  Int14 int14 = Int14::kBios;
  bool served[4] = {false, false, false, false};
  uint8_t fossilSpeed[2] = {0, 0};
  uint16_t fossilTakes = 0;
  bool fossilCarrier = false;
  bool fossilLineHeld = false;
  uint16_t fossilBuffer = 0;
  std::string drop;

  bool FossilAnswers() const { return int14 == Int14::kFossil || int14 == Int14::kFossilWithoutInfo; }
};

Setup Decode(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  Setup s;
  const uint8_t wiring = in.Byte();
  s.com1 = wiring & 0x01;
  s.com2 = wiring & 0x02;
  s.ems = wiring & 0x04;
  s.dropFile = !(wiring & 0x08);
  s.lcr = kLineControls[(wiring >> 4) & 3];
  s.mcr = kModemControls[(wiring >> 6) & 3];
  const uint8_t speeds = in.Byte();
  s.divisor1 = kDivisors[speeds & 3];
  s.divisor2 = kDivisors[(speeds >> 2) & 3];
  s.videoMode = kVideoModes[speeds >> 4];
  const uint8_t screen = in.Byte();
  s.page = screen & 7;
  s.textOnScreen = screen & 0x08;
  s.ier = (screen & 0x10) ? 0x01 : 0x00;
  s.imr =
      static_cast<uint8_t>(kImrOthers | ((screen & 0x20) ? kIrq3Bit : 0) | ((screen & 0x40) ? kIrq4Bit : 0));
  s.nearMidnight = screen & 0x80;
  s.emsPages = in.Byte();
  s.typed = in.Byte();
  const uint8_t files = in.Byte();
  s.format = kBoardFormats[files & 7];
  s.smallLetters = files & 0x08;
  s.laterFormatsToo = files & 0x10;
  s.dosProgram = files & 0x20;
  s.argument = static_cast<Argument>(files >> 6);
  const uint8_t fossil = in.Byte();
  s.int14 = static_cast<Int14>(fossil & 3);
  s.served[0] = fossil & 0x04;
  s.served[1] = fossil & 0x08;
  s.fossilSpeed[0] = kFossilSpeedCodes[speeds & 3];
  s.fossilSpeed[1] = kFossilSpeedCodes[(speeds >> 2) & 3];
  s.fossilTakes = kFossilTakes[(fossil >> 4) & 3];
  s.fossilCarrier = fossil & 0x40;
  s.fossilLineHeld = fossil & 0x80;
  s.fossilBuffer = static_cast<uint16_t>((in.Byte() + 1) * 8);
  const uint8_t more = in.Byte();
  s.mark = kMarks[more & 0x0F];
  s.com3 = more & 0x10;
  s.com4 = more & 0x20;
  s.bbsName = kBbsNames[more >> 6];
  size_t rest = 0;
  const uint8_t* bytes = in.Rest(rest);
  s.drop.assign(reinterpret_cast<const char*>(bytes), rest);
  return s;
}

// One node directory for the whole process, on tmpfs where there is one that
// this process may write (a sandbox may leave /dev/shm read-only or owned by
// another user), otherwise in the temporary directory: the drop file is
// rewritten for every case. It is named after the process, so that one left
// behind by a process that crashed on a case is known and removed by the next.
const fs::path& NodeDirectory() {
  static const fs::path directory = [] {
    const fs::path shm = "/dev/shm";
    std::error_code missing;
    const bool onTmpfs = fs::is_directory(shm, missing) && ::access(shm.c_str(), W_OK | X_OK) == 0;
    const fs::path base = onTmpfs ? shm : fs::temp_directory_path();
    const std::string prefix = "gate-fuzz-";
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
      if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
    }
    const fs::path made = base / (prefix + std::to_string(::getpid()));
    fs::create_directories(made);
    static const std::string removal = made.string();
    std::atexit([] {
      std::error_code error;
      fs::remove_all(removal, error);
    });
    return made;
  }();
  return directory;
}

std::string SmallLetters(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = (NodeDirectory() / name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) std::abort();
    done += static_cast<size_t>(written);
  }
  ::close(fd);
}

// A drop file that names no one: every line DECOY.
const std::string& DecoyBytes() {
  static const std::string decoy = [] {
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += "DECOY\r\n";
    return bytes;
  }();
  return decoy;
}

// A file of the case: its name as written, its format and bytes.
struct Placed {
  std::string name;
  BoardFormat format;
  const std::string* bytes;
};

// The files of the case in the node's directory, or in its folder when the
// command line names the file or the folder, and none other.
std::vector<Placed> PlaceDropFiles(const Setup& s) {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(NodeDirectory(), ignored))
    fs::remove_all(entry.path(), ignored);
  const bool inFolder = s.argument == Argument::kFile || s.argument == Argument::kDirectory;
  const std::string folder = inFolder ? std::string(kFolder) + "/" : std::string();
  if (inFolder) fs::create_directory(NodeDirectory() / kFolder);
  std::vector<Placed> there;
  if (s.dropFile) {
    const std::string name = BoardFileName(s.format, s.mark);
    there.push_back({s.smallLetters ? SmallLetters(name) : name, s.format, &s.drop});
  }
  // DORINFOx.DEF's decoy is another node's, beside its own.
  if (s.laterFormatsToo) {
    for (const BoardFormat format : kBoardFormats) {
      if (format < s.format || (format == s.format && format != BoardFormat::kDorinfoxDef)) continue;
      const std::string name = BoardFileName(format, kDecoyMark);
      if (s.dropFile && there.front().name == name) continue;
      there.push_back({name, format, &DecoyBytes()});
    }
  }
  for (const Placed& file : there) WriteFile(folder + file.name, *file.bytes);
  return there;
}

// ---- the drop file the README's rules choose ------------------------------------

// The names the program looks for, in its order: ? a digit or a letter, # a digit.
std::vector<std::pair<std::string, BoardFormat>> LookedFor(bool dosProgram) {
  std::vector<std::pair<std::string, BoardFormat>> names = {
      {"SFDOORS.DAT", BoardFormat::kSfdoorsDat}, {"DOOR32.SYS", BoardFormat::kDoor32Sys},
      {"DOOR.SYS", BoardFormat::kDoorSys},       {"DORINFO1.DEF", BoardFormat::kDorinfo1Def},
      {"CHAIN.TXT", BoardFormat::kChainTxt},     {"CALLINFO.BBS", BoardFormat::kCallinfoBbs},
      {"PCBOARD.SYS", BoardFormat::kPcboardSys}, {"DORINFO?.DEF", BoardFormat::kDorinfoxDef},
      {"DORINFO##.DEF", BoardFormat::kDorinfoxDef}};
  if (dosProgram) {
    names.erase(names.begin() + 1);
    names.pop_back();
  }
  return names;
}

bool Fits(const std::string& name, const std::string& pattern) {
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    const bool digit = c >= '0' && c <= '9';
    if (pattern[i] == '?' ? !digit && !(c >= 'A' && c <= 'Z') : pattern[i] == '#' ? !digit : c != pattern[i])
      return false;
  }
  return true;
}

bool HasMark(const std::string& pattern) { return pattern.find_first_of("?#") != std::string::npos; }

struct Choice {
  int status = 0;          // 0: a file is read
  std::string error;       // the run-time's report, without its line end
  const Placed* file = nullptr;
  BoardFormat format = BoardFormat::kSfdoorsDat;
  std::string opened;      // the path the program opened it by
};

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char separator = directory.find('/') != std::string::npos ? '/' : '\\';
  const char last = directory.back();
  return last == '/' || last == '\\' || last == ':' ? directory + name : directory + separator + name;
}

Choice Search(const Setup& s, const std::vector<Placed>& there, const std::string& directory) {
  Choice choice;
  std::vector<const Placed*> marked;
  std::vector<BoardFormat> markedFormats;
  std::string looked;
  for (const auto& [pattern, format] : LookedFor(s.dosProgram)) {
    looked += (looked.empty() ? "" : ", ") + pattern;
    if (!HasMark(pattern)) {
      for (const Placed& file : there) {
        if (!choice.file && Fits(file.name, pattern)) {
          choice.file = &file;
          choice.format = format;
          choice.opened = Joined(directory, pattern);
          return choice;
        }
      }
      continue;
    }
    // Found in the order of their names.
    std::vector<const Placed*> found;
    for (const Placed& file : there) {
      if (Fits(file.name, pattern) && file.name.size() <= 13) found.push_back(&file);
    }
    std::sort(found.begin(), found.end(), [](const Placed* a, const Placed* b) { return a->name < b->name; });
    for (const Placed* file : found) {
      marked.push_back(file);
      markedFormats.push_back(format);
    }
  }
  const std::string in = directory.empty() ? std::string() : " in " + directory;
  if (marked.size() == 1) {
    choice.file = marked[0];
    choice.format = markedFormats[0];
    choice.opened = Joined(directory, marked[0]->name);
    return choice;
  }
  choice.status = 53;
  if (marked.empty()) {
    choice.error = "File not found: " + looked + in;
    return choice;
  }
  std::string names;
  for (const Placed* file : marked) names += (names.empty() ? "" : ", ") + file->name;
  choice.error = "File not found: which of " + names + in + "? Name one on the command line";
  return choice;
}

Choice Choose(const Setup& s, const std::vector<Placed>& there) {
  switch (s.argument) {
    case Argument::kNone:
      return Search(s, there, "");
    case Argument::kDirectory:
      return Search(s, there, kFolder);
    case Argument::kMissing:
      return Choice{53, std::string("File not found: ") + kMissingPath, nullptr, BoardFormat::kSfdoorsDat, ""};
    case Argument::kFile:
      break;
  }
  // The drop file's own path, there or not; a decoy may have its name.
  const std::string name = s.dropFile ? there.front().name : BoardFileName(s.format, s.mark);
  const std::string path = std::string(kFolder) + "/" + name;
  const Placed* file = nullptr;
  for (const Placed& placed : there) {
    if (file == nullptr && ::strcasecmp(placed.name.c_str(), name.c_str()) == 0) file = &placed;
  }
  for (const auto& [pattern, format] : LookedFor(s.dosProgram)) {
    if (!Fits(name, pattern)) continue;
    if (file == nullptr) return Choice{53, "File not found: " + path, nullptr, format, ""};
    return Choice{0, "", file, format, path};
  }
  if (file != nullptr) {
    return Choice{2, "Bad argument: " + path + ": no drop file or directory", nullptr, BoardFormat::kSfdoorsDat,
                  ""};
  }
  return Choice{53, "File not found: " + path, nullptr, BoardFormat::kSfdoorsDat, ""};
}

struct ScreenPicture {
  std::vector<ScreenModel> pages;  // every page's cells
  int cursorRow = 0;
  int cursorColumn = 0;
};

// A page of the emulated colour adapter's memory at B800:0000, and its cursor.
// Its layout follows the mode: 40-column pages are 2 KiB apart.
ScreenModel PageOf(host::Machine& machine, int page) {
  ScreenModel model(machine.screen().columns());
  model.CopyFrom(machine.Linear(uint32_t{host::TextScreen::kVideoSegment} * 16 +
                                uint32_t{machine.screen().PageBytes()} * static_cast<uint32_t>(page)));
  model.SetCursor(machine.screen().cursor_row(page), machine.screen().cursor_column(page));
  return model;
}

std::string CompareScreens(const ScreenModel& expected, const ScreenModel& found, const std::string& what) {
  std::string text;
  if (expected.columns() != found.columns()) {
    return what + ": " + std::to_string(found.columns()) + " columns, expected " +
           std::to_string(expected.columns()) + "\n";
  }
  if (std::memcmp(expected.bytes(), found.bytes(), expected.Bytes()) != 0) {
    int wrong = 0;
    std::string first;
    for (int r = 0; r < ScreenModel::kRows; ++r) {
      for (int c = 0; c < expected.columns(); ++c) {
        if (expected.At(r, c) == found.At(r, c)) continue;
        if (wrong++ == 0) {
          char line[96];
          std::snprintf(line, sizeof line, " first at row %d column %d: %02X/%02X, expected %02X/%02X", r, c,
                        found.At(r, c).character, found.At(r, c).attribute, expected.At(r, c).character,
                        expected.At(r, c).attribute);
          first = line;
        }
      }
    }
    text += what + ": " + std::to_string(wrong) + " cells differ;" + first + "\n";
  }
  if (expected.row() != found.row() || expected.column() != found.column()) {
    text += what + ": cursor at " + std::to_string(found.row()) + "," + std::to_string(found.column()) +
            ", expected " + std::to_string(expected.row()) + "," + std::to_string(expected.column()) + "\n";
  }
  return text;
}

bool EightyColumnText(uint8_t mode) {
  return mode == video::kModeText80Grey || mode == video::kModeText80Colour || mode == video::kModeText80Mono;
}

int64_t ByteTimeNs(uint16_t divisor) {
  return static_cast<int64_t>(kBitsPerByte8N1) * divisor * uart::kClocksPerBit * host::kNsPerSecond /
         uart::kInputClockHz;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes.substr(0, 40)) {
    if (c >= ' ' && c <= '~') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(c));
      text += hex;
    }
  }
  return text + (bytes.size() > 40 ? "..." : "");
}

// The FOSSIL's calls against the rules, and what it took and sent; `port`
// the port it carries (0: none), `asked` the ports 04h must be asked for, in
// order. Sets how long it may hold the run up beyond the pause: the line
// time of what it took, or a bound (what it took and a UART's bytes in the
// longest frame at its speed, 300 bit/s where it gives none, and a second)
// where it stops taking or its line is held.
std::string CheckFossil(const Setup& s, host::FossilDriver& fossil, int port, const std::vector<uint16_t>& asked,
                        const std::string& wire, int64_t& longest_ns) {
  std::string failures;
  auto fail = [&](const std::string& fact) { failures += "FOSSIL: " + fact + "\n"; };
  longest_ns = 0;
  if (s.int14 == Int14::kNoSignature) {
    if (!fossil.Calls().empty()) fail("called without its signature");
    return failures;
  }
  std::vector<uint16_t> initialised;
  size_t closes = 0;
  for (const host::FossilCall& call : fossil.Calls()) {
    const uint8_t f = call.function();
    if (f == fossil::kInitialise) {
      initialised.push_back(call.port());
      continue;
    }
    const bool allowed = f == fossil::kStatus || f == fossil::kDeinitialise || f == fossil::kSendNoWait ||
                         f == fossil::kBlockWrite || (f == fossil::kDriverInfo && s.int14 == Int14::kFossil);
    if (!allowed) fail("function " + std::to_string(f) + " called");
    if (port == 0 || call.port() != port - 1) fail("function " + std::to_string(f) + " on a port not opened");
    if (closes != 0) fail("a call after 05h");
    if (f == fossil::kDeinitialise) ++closes;
  }
  if (initialised != asked) {
    fail("04h asked for " + std::to_string(initialised.size()) + " ports, expected " + std::to_string(asked.size()));
  }
  if (closes != (port != 0 ? 1u : 0u)) fail(std::to_string(closes) + " times 05h");
  for (int n = 0; n < 4; ++n) {
    if (n != port - 1 && !fossil.Taken(static_cast<uint8_t>(n)).empty()) fail("bytes on a port not opened");
  }
  if (port == 0) return failures;
  const uint8_t dx = static_cast<uint8_t>(port - 1);
  if (!fossil.Dtr(dx)) fail("DTR lowered");

  // What it took: nothing when it takes none, what its buffer holds when its
  // line is held, else all; what left: what it took, while its line moves.
  const size_t n = wire.size();
  const size_t taken = s.fossilTakes == 0 ? 0 : s.fossilLineHeld ? std::min<size_t>(s.fossilBuffer, n) : n;
  const std::string got = fossil.Taken(dx);
  if (got != wire.substr(0, taken)) {
    fail("took " + std::to_string(got.size()) + " bytes, expected the report's first " + std::to_string(taken));
  }
  if (fossil.Sent(dx) != (s.fossilLineHeld ? std::string() : got)) fail("sent other than it took");

  const int64_t tick = host::BiosTickTimeNs(1);
  const uint32_t speed =
      fossil::kSpeeds[s.int14 == Int14::kFossilWithoutInfo ? fossil::kSlowestCode : s.fossilSpeed[dx]];
  // Counted in whole ticks, and given up only once more than that many have passed.
  auto bound = [&](size_t bytes) {
    return (static_cast<int64_t>(bytes) + kBytesHeldByUart) * kBitsOfLongestFrame * host::kNsPerSecond / speed +
           host::kNsPerSecond + 2 * tick;
  };
  if (taken < n) {
    longest_ns = bound(taken);  // one wait, then the rest dropped, and no drain
  } else if (s.fossilLineHeld) {
    longest_ns = bound(n);  // the drain's
  } else {
    // At its speed, and a buffer's worth a tick while the gate waits for room.
    longest_ns = static_cast<int64_t>(n) * fossil.ByteTimeNs(dx) +
                 static_cast<int64_t>((n + s.fossilBuffer - 1) / s.fossilBuffer + 1) * tick;
  }
  return failures;
}

}  // namespace

std::string RunGateCase(const uint8_t* data, size_t size) {
  const Setup s = Decode(data, size);
  const std::vector<Placed> there = PlaceDropFiles(s);
  Choice choice = Choose(s, there);
  const DropFileFacts facts = choice.file != nullptr
                                  ? ReadDropFile(*choice.file->bytes, choice.format, s.bbsName != nullptr ? s.bbsName : "")
                                  : DropFileFacts{};
  if (choice.file != nullptr && facts.shortRecord) {
    choice.status = 57;
    choice.error = "Device I/O error: " + choice.opened;
  }
  const bool read = choice.status == 0;

  host::Machine& machine = FreshMachine();
  machine.SetDirectory(NodeDirectory().string());
  static const char* const kTails[] = {"", kFolder, kFolder, kMissingPath};
  std::string tail = kTails[static_cast<int>(s.argument)];
  if (s.argument == Argument::kFile) tail += "/" + (s.dropFile ? there.front().name : BoardFileName(s.format, s.mark));
  machine.SetCommandTail(tail);
  if (s.bbsName != nullptr) machine.SetEnvironment({std::string("GATE_BBS_NAME=") + s.bbsName});
  std::unique_ptr<host::EmsDriver> ems;
  if (s.ems) {
    host::EmsConfig config;
    config.freePages = s.emsPages;
    ems = std::make_unique<host::EmsDriver>(machine, config);
  }
  std::unique_ptr<host::FossilDriver> fossil;
  if (s.int14 != Int14::kBios) {
    host::FossilConfig config;
    config.signature = s.int14 != Int14::kNoSignature;
    if (s.int14 == Int14::kFossilWithoutInfo) config.highestFunction = kFossilOffersNoInfo;
    for (int n = 0; n < 2; ++n) {
      config.ports[n] = host::FossilPort{.served = s.served[n] || s.int14 == Int14::kNoSignature,
                                         .format = fossil::Format(s.fossilSpeed[n], fossil::kLength8),
                                         .outputBytes = s.fossilBuffer,
                                         .takesPerCall = s.fossilTakes,
                                         .lineMoves = !s.fossilLineHeld,
                                         .carrier = s.fossilCarrier};
    }
    fossil = std::make_unique<host::FossilDriver>(machine, config);
  }
  if (s.com1) machine.AddUart(kCom1, com::kCom1.irq).Configure(s.divisor1, s.lcr, s.mcr, s.ier);
  if (s.com2) machine.AddUart(kCom2, com::kCom2.irq).Configure(s.divisor2, s.lcr, s.mcr, s.ier);
  if (s.com3) machine.AddUart(kCom3, com::kCom3.irq).Configure(s.divisor1, s.lcr, s.mcr, 0);
  if (s.com4) machine.AddUart(kCom4, com::kCom4.irq).Configure(s.divisor2, s.lcr, s.mcr, 0);
  machine.pic().SetImr(s.imr);
  host::TextScreen& screen = machine.screen();
  // The PC's screen is blank already: bit 7 sets the mode without clearing it again.
  screen.SetMode(static_cast<uint8_t>(s.videoMode | video::kModeKeepCells));
  machine.WriteByte(bios::kDataSegment, bios::kVideoModeOffset, screen.mode());
  screen.SetPage(s.page);
  if (s.textOnScreen) {
    ScreenModel text(screen.columns());
    for (int r = 0; r < ScreenModel::kRows; ++r) {
      for (int c = 0; c < text.columns(); ++c) {
        text.Put(r, c, ScreenCell{static_cast<uint8_t>('a' + (r * 7 + c) % 26), kTextAttribute});
      }
    }
    std::memcpy(machine.Linear(uint32_t{host::TextScreen::kVideoSegment} * 16 +
                               uint32_t{screen.PageBytes()} * screen.page()),
                text.bytes(), text.Bytes());
    screen.SetCursor(20, 33);
  }
  if (s.nearMidnight) machine.SetBiosTicks(bios::kTicksPerDay - kTicksBeforeMidnight);
  if (s.typed != 0) {
    std::string typing(s.typed, '\0');
    for (size_t i = 0; i < typing.size(); ++i) typing[i] = static_cast<char>('A' + i % 26);
    for (const uint16_t base : {kCom1, kCom2}) {
      if (host::Uart8250* uart = machine.UartAt(base)) uart->ReceiveAtLineSpeed(typing);
    }
  }

  std::vector<ScreenModel> pagesBefore;
  for (int page = 0; page < host::TextScreen::kPages; ++page) pagesBefore.push_back(PageOf(machine, page));
  const uint8_t modeBefore = screen.mode();
  const uint8_t pageBefore = screen.page();
  const PcState before = TakePcState(machine, ems.get());
  const uint32_t ticksBefore = machine.BiosTicks();

  std::vector<std::string> started;
  std::optional<PcState> atLoop;
  machine.SetStartProgram([&](const std::string& name) {
    started.push_back(name);
    atLoop = TakePcState(machine, ems.get());
  });
  int status = -1;
  machine.SetTimeLimit(kLongestRun_ns);
  try {
    gate::RunGate(s.dosProgram ? gate::kDosDropFiles : gate::kNativeDropFiles);
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  } catch (const host::TimeLimitReached&) {
    return "the run waited for ever (or past an hour)\n";
  }
  machine.SetTimeLimit(host::Uart8250::kNever);
  const PcState after = TakePcState(machine, ems.get());
  const int64_t end_ns = machine.clock().now_ns();

  std::string failures;
  auto fail = [&](const std::string& fact) { failures += fact + "\n"; };
  auto sent = [&](uint16_t base) {
    const host::Uart8250* uart = machine.UartAt(base);
    return uart == nullptr ? std::string() : uart->SentText();
  };

  // ---- the status ----------------------------------------------------------
  // Conventional memory takes the store's two pages at most when the manager
  // is short of them, so every drop file fits.
  // A refused caller ends with 1, so that the door batch does not go on into
  // the door; an admitted one with 0.
  bool statusKnown = true;
  if (!read) {
    if (status != choice.status)
      fail("status " + std::to_string(status) + " without a drop file to read, expected " +
           std::to_string(choice.status));
  } else if (const int expected = facts.admitted ? 0 : 1; status != expected) {
    fail("status " + std::to_string(status) + ", expected " + std::to_string(expected));
    statusKnown = false;
  }
  if (!statusKnown) return failures;

  // ---- a run that ends with an error touches neither port nor screen --------
  if (!read) {
    const std::string report = choice.error + "\r\n";
    if (machine.StandardError() != report)
      fail("standard error \"" + Printable(machine.StandardError()) + "\"");
    if (!machine.StandardOutput().empty()) fail("standard output before an error");
    for (const uint16_t base : kComBases) {
      if (!sent(base).empty()) fail("bytes sent before an error");
    }
    if (fossil != nullptr && !fossil->Calls().empty()) fail("a FOSSIL call before an error");
    if (!started.empty()) fail("LOOP started after an error");
    failures += DescribeDifferences("after the error", before, after);
    if (screen.mode() != modeBefore || screen.page() != pageBefore) {
      fail("the screen's mode or page changed");
      return failures;
    }
    // The report on the console, over the screen as the BBS left it.
    for (int page = 0; page < host::TextScreen::kPages; ++page) {
      ScreenModel model = pagesBefore[page];
      if (page == pageBefore) model.Teletype(report);
      failures += CompareScreens(model, PageOf(machine, page), "screen page " + std::to_string(page));
    }
    return failures;
  }

  // ---- the port the drop file, the FOSSIL and the UARTs choose --------------
  // The ports the drop file names, in order (none for a local logon). Each
  // through a FOSSIL that answers 04h for it, else through its UART; the
  // first that opens is the port.
  std::vector<int> tries;
  if (facts.ports == PortChoice::kAlone) tries = {facts.alonePort};
  if (facts.ports == PortChoice::kOneThenTwo) tries = {1, 2};
  const bool uarts[] = {s.com1, s.com2, s.com3, s.com4};
  int port = 0;
  bool viaFossil = false;
  std::vector<uint16_t> asked;  // DX of each 04h
  for (const int n : tries) {
    if (s.FossilAnswers()) {
      asked.push_back(static_cast<uint16_t>(n - 1));
      if (s.served[n - 1]) {
        port = n;
        viaFossil = true;
        break;
      }
    }
    if (uarts[n - 1]) {
      port = n;
      break;
    }
  }
  const std::string wire = WireReport(facts);
  const uint32_t pauseTicks = facts.admitted ? kAdmittedPauseTicks : kRefusedPauseTicks;
  for (const int n : {1, 2, 3, 4}) {
    const uint16_t base = kComBases[n - 1];
    const std::string got = sent(base);
    if (n != port || viaFossil) {
      if (!got.empty())
        fail("COM" + std::to_string(n) + " sent \"" + Printable(got) + "\" but is not the port");
      continue;
    }
    // The gate waits for the report's last byte to leave, at every speed.
    if (got != wire) {
      size_t at = 0;
      while (at < got.size() && at < wire.size() && got[at] == wire[at]) ++at;
      fail("COM" + std::to_string(n) + " sent " + std::to_string(got.size()) + " bytes, expected " +
           std::to_string(wire.size()) + "; first difference at " + std::to_string(at) + ": \"" +
           Printable(got.substr(at)) + "\" for \"" + Printable(wire.substr(at)) + "\"");
    }
  }
  if (!machine.StandardError().empty()) fail("standard error \"" + Printable(machine.StandardError()) + "\"");
  if (!machine.StandardOutput().empty())
    fail("standard output \"" + Printable(machine.StandardOutput()) + "\"");

  // ---- the FOSSIL: the calls that never wait, lower DTR or set the line ------
  int64_t fossil_ns = 0;  // how long the FOSSIL may hold the run up
  if (fossil != nullptr) failures += CheckFossil(s, *fossil, viaFossil ? port : 0, asked, wire, fossil_ns);

  // ---- LOOP, and the PC as found at LOOP and at the end ----------------------
  PcState expected = before;
  if (port != 0 && !viaFossil) {
    UartRegisters& used = expected.uarts[kComBases[port - 1]];
    used.lcr = kLcr8N1;
    used.mcr = static_cast<uint8_t>(used.mcr | kMcrDtr);
  }
  if (facts.admitted) {
    if (!started.empty()) fail("LOOP started for an admitted caller");
  } else if (started != std::vector<std::string>{"LOOP"}) {
    fail("LOOP not started once for a refused caller (" + std::to_string(started.size()) + " starts)");
  } else {
    failures += DescribeDifferences("at LOOP", expected, *atLoop);
  }
  failures += DescribeDifferences("at the end", expected, after);

  // ---- time: the whole pause, and no longer than the bytes need -------------
  const uint32_t ticksAfter = machine.BiosTicks();
  const uint32_t elapsed = (ticksAfter + bios::kTicksPerDay - ticksBefore) % bios::kTicksPerDay;
  if (elapsed < pauseTicks)
    fail("paused " + std::to_string(elapsed) + " ticks, expected " + std::to_string(pauseTicks));
  const uint16_t divisor = port == 2 || port == 4 ? s.divisor2 : s.divisor1;
  const int64_t line_ns =
      port == 0 || viaFossil ? fossil_ns : static_cast<int64_t>(wire.size()) * ByteTimeNs(divisor);
  const int64_t longest_ns = line_ns + host::BiosTickTimeNs(pauseTicks + 2);
  // COM3 shares IRQ 4 with COM1, COM4 IRQ 3 with COM2: a UART there that the
  // BBS left asking for an interrupt holds the line up, the 8259 sees no
  // edge of the port's own, and the driver's bounded waits send by polling,
  // later than the line's time.
  const bool sharedLineHeld = port >= 3 && !viaFossil && uarts[port - 3] && s.ier != 0 && s.typed != 0;
  if (end_ns > longest_ns && !sharedLineHeld)
    fail("the run took " + std::to_string(end_ns) + " ns of virtual time");

  // ---- the screen --------------------------------------------------------------
  const bool setUp = facts.display != Display::kLeftAlone;
  const bool modeSet = setUp && !EightyColumnText(modeBefore);
  const uint8_t attribute = facts.display == Display::kBright ? 0x0F : 0x07;
  const uint8_t expectedMode = modeSet ? 0x03 : modeBefore;
  const uint8_t expectedPage = (modeSet || facts.display == Display::kBright) ? 0 : pageBefore;
  if (screen.mode() != expectedMode || screen.page() != expectedPage) {
    fail("video mode " + std::to_string(screen.mode()) + " page " + std::to_string(screen.page()) +
         ", expected " + std::to_string(expectedMode) + " page " + std::to_string(expectedPage));
    return failures;
  }
  for (int page = 0; page < host::TextScreen::kPages; ++page) {
    ScreenModel model = pagesBefore[page];
    if (modeSet) {
      // Mode 3: 80 columns, every page blank, every cursor home.
      model = ScreenModel();
      model.Fill(ScreenCell{' ', 0x07});
      model.SetCursor(0, 0);
    }
    if (page == expectedPage) {
      if (setUp) model.Fill(ScreenCell{' ', attribute});
      model.SetCursor(7, 0);
      for (const std::string& line : ReportLines(facts)) model.PrintLine(line, attribute);
    }
    failures += CompareScreens(model, PageOf(machine, page), "screen page " + std::to_string(page));
  }
  if (screen.bells() != 0) fail("the screen rang its bell");
  return failures;
}

}  // namespace fuzz
