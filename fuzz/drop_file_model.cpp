#include "fuzz/drop_file_model.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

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
constexpr size_t kPcboardRecordBytes = 129;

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

// Blanks, a sign, digits up to the first other byte; saturated to 32 bits.
long long NumberOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), 10000000000LL);
  }
  if (negative) value = -value;
  return std::clamp(value, -2147483648LL, 2147483647LL);
}

// Whole minutes, rounded down.
long long MinutesOfSeconds(long long seconds) { return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60); }

// The fields of PCBOARD.SYS as the lines the gate keeps of them: the name,
// the minutes, Local or nothing, the port's digit, the ANSI digit.
std::vector<std::string> PcboardLines(const std::string& record) {
  std::string name = record.substr(84, 25);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  const auto byte = [&record](size_t at) { return static_cast<uint8_t>(record[at]); };
  const int16_t minutes = static_cast<int16_t>(byte(109) | byte(110) << 8);
  const uint8_t port = byte(125);
  const bool local = port == '0' || record.compare(18, 5, "Local") == 0;
  std::string portDigit;
  if (port >= '1' && port <= '4') portDigit = std::string(1, static_cast<char>(port));
  if (port >= 1 && port <= 4) portDigit = std::string(1, static_cast<char>('0' + port));
  const uint8_t ansi = byte(128);
  const std::string ansiDigit = ansi == 1 || ansi == '1' ? "1" : ansi == 0 || ansi == '0' ? "0" : "";
  return {name, std::to_string(minutes), local ? "Local" : "", portDigit, ansiDigit};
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

// A port number spelt n alone (digit), as COMn with a colon after it or not
// (com), or either; 0 for anything else.
int PortNumberOf(const std::string& text, bool digit, bool com) {
  std::string rest = text;
  bool comForm = false;
  if (com && rest.rfind("COM", 0) == 0) {
    rest = rest.substr(3);
    comForm = true;
  } else if (!digit) {
    return 0;
  }
  if (comForm && rest.size() == 2 && rest[1] == ':') rest.pop_back();
  return rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9' ? rest[0] - '0' : 0;
}

// The sysops' table: which line holds what, and how each reads.
void ReadFields(DropFileFacts& facts, BoardFormat format) {
  const auto line = [&facts](size_t number) { return Line(facts.lines, number); };
  const auto number = [](const std::string& text) {
    return AllDigits(text) && text.find_first_not_of('0') != std::string::npos;
  };
  const auto shown = [](const std::string& text, std::initializer_list<const char*> bright,
                        std::initializer_list<const char*> plain) {
    for (const char* word : bright) {
      if (text == word) return Display::kBright;
    }
    for (const char* word : plain) {
      if (text == word) return Display::kPlain;
    }
    return Display::kLeftAlone;
  };
  int port = 0;
  size_t boardLine = 0;
  switch (format) {
    case BoardFormat::kSfdoorsDat:
      facts.userName = line(2);
      facts.localMark = line(5) == "0";
      port = PortNumberOf(line(6), true, false);
      facts.minutesLeft = line(7);
      facts.display = shown(line(10), {"TRUE"}, {"FALSE"});
      break;
    case BoardFormat::kDoorSys:
      facts.localMark = line(1) == "COM0:" || line(1) == "COM0";
      port = PortNumberOf(line(1), false, true);
      facts.userName = line(10);
      facts.minutesLeft = line(19);
      facts.display = shown(line(20), {"GR", "RIP"}, {"NG"});
      break;
    case BoardFormat::kDorinfo1Def:
    case BoardFormat::kDorinfoxDef:
      boardLine = 1;
      facts.localMark = line(4) == "COM0";
      port = PortNumberOf(line(4), false, true);
      facts.userName = line(7);
      if (!line(8).empty()) facts.userName = (facts.userName + " " + line(8)).substr(0, kLongestText);
      facts.minutesLeft = line(12);
      facts.display = number(line(10)) ? Display::kBright : line(10) == "0" ? Display::kPlain : Display::kLeftAlone;
      break;
    case BoardFormat::kDoor32Sys:
      facts.localMark = line(1) == "0";
      facts.userName = line(6);
      facts.minutesLeft = line(9);
      facts.display = shown(line(10), {"1", "2", "3", "4"}, {"0"});
      break;
    case BoardFormat::kChainTxt:
      boardLine = 22;
      facts.userName = line(3);
      facts.display = shown(line(14), {"1"}, {"0"});
      facts.localMark = line(15) == "0";
      facts.minutesLeft = line(16);
      port = PortNumberOf(line(21), true, false);
      break;
    case BoardFormat::kCallinfoBbs:
      facts.userName = line(1);
      facts.minutesLeft = line(5);
      facts.display = shown(line(6), {"COLOR"}, {"MONO"});
      facts.localMark = line(28) == "LOCAL";
      port = PortNumberOf(line(29), true, true);
      break;
    case BoardFormat::kPcboardSys:
      facts.userName = line(1);
      facts.minutesLeft = line(2);
      facts.localMark = line(3) == "Local";
      port = PortNumberOf(line(4), true, false);
      facts.display = shown(line(5), {"1"}, {"0"});
      break;
  }
  if (boardLine != 0) {
    std::string name = line(boardLine);
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) facts.boardName = name;
  }
  if (facts.localMark) {
    facts.ports = PortChoice::kNone;
  } else if (port >= 2 && port <= 4) {
    facts.ports = PortChoice::kAlone;
    facts.alonePort = port;
  } else {
    facts.ports = PortChoice::kOneThenTwo;
  }
}
}  // namespace

std::string BoardFileName(BoardFormat format, const std::string& mark) {
  switch (format) {
    case BoardFormat::kSfdoorsDat:
      return "SFDOORS.DAT";
    case BoardFormat::kDoor32Sys:
      return "DOOR32.SYS";
    case BoardFormat::kDoorSys:
      return "DOOR.SYS";
    case BoardFormat::kDorinfo1Def:
      return "DORINFO1.DEF";
    case BoardFormat::kChainTxt:
      return "CHAIN.TXT";
    case BoardFormat::kCallinfoBbs:
      return "CALLINFO.BBS";
    case BoardFormat::kPcboardSys:
      return "PCBOARD.SYS";
    case BoardFormat::kDorinfoxDef:
      return "DORINFO" + mark + ".DEF";
  }
  return "";
}

DropFileFacts ReadDropFile(const std::string& bytes, BoardFormat format, const std::string& bbsNameSetting) {
  DropFileFacts facts;
  if (format == BoardFormat::kPcboardSys) {
    facts.shortRecord = bytes.size() < kPcboardRecordBytes;
    if (facts.shortRecord) return facts;
    facts.lines = PcboardLines(bytes);
  } else {
    facts.lines = SplitLines(bytes);
  }
  if (facts.lines.size() > kKeptLines) facts.lines.resize(kKeptLines);
  for (std::string& line : facts.lines) {
    if (line.size() > kLongestText) line.resize(kLongestText);
  }
  ReadFields(facts, format);
  facts.minutes = NumberOf(facts.minutesLeft);
  // CHAIN.TXT gives seconds: the report shows the whole minutes they make.
  if (format == BoardFormat::kChainTxt) {
    facts.minutes = MinutesOfSeconds(facts.minutes);
    facts.minutesLeft = std::to_string(facts.minutes);
  }
  if (!bbsNameSetting.empty()) facts.boardName = bbsNameSetting.substr(0, kMostBoardNameBytes);
  facts.admitted = facts.minutes >= kFewestMinutes;
  facts.pages = PagesFor(facts.lines);
  return facts;
}

std::vector<std::string> ReportLines(const DropFileFacts& facts) {
  return {
      "Checking Door Availability And Time Constraints.",
      std::string(48, '\xCD'),
      facts.userName + " Has " + facts.minutesLeft + " Minutes Left On " + facts.boardName + "!",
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
