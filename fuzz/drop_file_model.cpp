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
}  // namespace

DropFileFacts ReadDropFile(const std::string& bytes) {
  DropFileFacts facts;
  facts.lines = SplitLines(bytes);
  if (facts.lines.size() > kKeptLines) facts.lines.resize(kKeptLines);
  for (std::string& line : facts.lines) {
    if (line.size() > kLongestText) line.resize(kLongestText);
  }
  facts.userName = Line(facts.lines, 2);
  facts.callerSpeed = Line(facts.lines, 5);
  facts.comPort = Line(facts.lines, 6);
  facts.minutesLeft = Line(facts.lines, 7);
  facts.displayFlag = Line(facts.lines, 10);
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
