#include "fuzz/drop_file_model.h"

#include <algorithm>

namespace fuzz {

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndMark = '\x1A';
constexpr size_t kKeptLines = 100;
constexpr size_t kLongestText = 255;
constexpr int kRecordHeader = 3;
constexpr int kPageBytes = 16384;
constexpr int kFewestMinutes = 6;

// Lines end at CR LF, LF or a lone CR; 1Ah ends the file; a last line
// without its end counts.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kEndMark) break;
    if (c == kLf || c == kCr) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == kCr && i + 1 < bytes.size() && bytes[i + 1] == kLf) ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

// Blanks, a sign, digits up to the first other byte; saturated to 16 bits.
int NumberOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), 100000L);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp(value, -32768L, 32767L));
}

int PagesFor(const std::vector<std::string>& lines) {
  std::vector<int> freeBytes;
  for (const std::string& line : lines) {
    const int record = kRecordHeader + static_cast<int>(line.size());
    auto page = std::find_if(freeBytes.begin(), freeBytes.end(), [&](int room) { return room >= record; });
    if (page == freeBytes.end()) page = freeBytes.insert(freeBytes.end(), kPageBytes);
    *page -= record;
  }
  return static_cast<int>(freeBytes.size());
}

std::string Line(const std::vector<std::string>& lines, size_t number) {
  return number <= lines.size() ? lines[number - 1] : std::string();
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The sysops' table: which line holds what, and how each reads.
void ReadFields(DropFileFacts& facts, BoardFormat format) {
  const auto line = [&facts](size_t number) { return Line(facts.lines, number); };
  const auto port = [](const std::string& text, const char* local, const char* two) {
    if (local != nullptr && text == local) return PortChoice::kNone;
    return two != nullptr && text == two ? PortChoice::kTwoAlone : PortChoice::kOneThenTwo;
  };
  std::string display;
  switch (format) {
    case BoardFormat::kSfdoorsDat:
      facts.userName = line(2);
      facts.ports = line(5) == "0" ? PortChoice::kNone : port(line(6), nullptr, "2");
      facts.minutesLeft = line(7);
      display = line(10);
      facts.display = display == "TRUE"    ? Display::kBright
                      : display == "FALSE" ? Display::kPlain
                                           : Display::kLeftAlone;
      break;
    case BoardFormat::kDoorSys:
      facts.ports = port(line(1), "COM0:", "COM2:");
      facts.userName = line(10);
      facts.minutesLeft = line(19);
      display = line(20);
      facts.display = display == "GR" || display == "RIP" ? Display::kBright
                      : display == "NG"                   ? Display::kPlain
                                                          : Display::kLeftAlone;
      break;
    case BoardFormat::kDorinfo1Def: {
      facts.ports = port(line(4), "COM0", "COM2");
      facts.userName = line(7);
      if (!line(8).empty()) facts.userName = (facts.userName + " " + line(8)).substr(0, kLongestText);
      display = line(10);
      facts.minutesLeft = line(12);
      const bool aboveZero = AllDigits(display) && display.find_first_not_of('0') != std::string::npos;
      facts.display = aboveZero ? Display::kBright : display == "0" ? Display::kPlain : Display::kLeftAlone;
      break;
    }
    case BoardFormat::kDoor32Sys:
      facts.ports = port(line(1), "0", nullptr);
      facts.userName = line(6);
      facts.minutesLeft = line(9);
      display = line(10);
      facts.display = display.size() == 1 && display[0] >= '1' && display[0] <= '4' ? Display::kBright
                      : display == "0"                                            ? Display::kPlain
                                                                                  : Display::kLeftAlone;
      break;
  }
}
}  // namespace

const char* BoardFileName(BoardFormat format) {
  switch (format) {
    case BoardFormat::kSfdoorsDat:
      return "SFDOORS.DAT";
    case BoardFormat::kDoor32Sys:
      return "DOOR32.SYS";
    case BoardFormat::kDoorSys:
      return "DOOR.SYS";
    case BoardFormat::kDorinfo1Def:
      return "DORINFO1.DEF";
  }
  return "";
}

DropFileFacts ReadDropFile(const std::string& bytes, BoardFormat format) {
  DropFileFacts facts;
  facts.lines = SplitLines(bytes);
  if (facts.lines.size() > kKeptLines) facts.lines.resize(kKeptLines);
  for (std::string& line : facts.lines) {
    if (line.size() > kLongestText) line.resize(kLongestText);
  }
  ReadFields(facts, format);
  facts.minutes = NumberOf(facts.minutesLeft);
  facts.admitted = facts.minutes >= kFewestMinutes;
  facts.pages = PagesFor(facts.lines);
  return facts;
}

std::vector<std::string> ReportLines(const DropFileFacts& facts) {
  return {
      "Checking Door Availability And Time Constraints.",
      std::string(48, '\xCD'),
      facts.userName + " Has " + facts.minutesLeft + " Minutes Left On Vardell BBS!",
      "Mininum Time Reguired Is Six Minutes And You Have " + facts.minutesLeft + " Left!",
      std::string(58, '\xCD'),
      facts.admitted ? "Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! "
                     : "Sorry You Do Not Have Enough Time Left To Play This Door/Game Today!",
      std::string(67, '\xF0'),
  };
}

std::string WireReport(const DropFileFacts& facts) {
  std::string wire;
  for (const std::string& line : ReportLines(facts)) wire += line + "\r\n";
  return wire;
}

}  // namespace fuzz
