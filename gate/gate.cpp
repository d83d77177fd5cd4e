// The gate's main sequence: drop file -> store -> screen and port -> report ->
// decision. It examines no status of the store or the driver.
#include "gate/gate.h"

#include <cstdint>

#include "gate/drop_file_choice.h"
#include "gate/drop_files.h"
#include "gate/gate_testing.h"
#include "gate/options.h"
#include "gate/run_log.h"
#include "platform/counted_string.h"
#include "platform/cpu.h"
#include "platform/out_of_line.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"
#include "serial/com_driver.h"
#include "serial/zar.h"
#include "store/far_store.h"
#include "store/farstrq.h"

namespace gate {

namespace {

constexpr char kRefusalProgram[] = "LOOP";
constexpr uint16_t kLineTableSlots = 100;
constexpr uint16_t kUseExpandedMemory = 15;
constexpr int16_t kRingBytes = 128;
constexpr int16_t kDataBits = 8;
constexpr int16_t kStopBits = 1;
constexpr int16_t kReportRow = 8;
constexpr int16_t kReportColumn = 1;
constexpr int16_t kBrightWhite = 15;
constexpr int16_t kLightGrey = 7;
constexpr int16_t kBlack = 0;
constexpr int32_t kMinimumMinutes = 6;
constexpr int32_t kSecondsPerMinute = 60;
constexpr uint8_t kEveryPort = 0x0F;  // COM1 to COM4
constexpr int32_t kAdmittedPauseSeconds = 1;
constexpr int32_t kRefusedPauseSeconds = 3;
// The exit status of each way out, so that a door batch can tell them apart:
// a refused caller never walks on into the door, whatever LOOP did.
constexpr uint8_t kAdmittedStatus = 0;
constexpr uint8_t kRefusedStatus = 1;
constexpr uint8_t kUsageStatus = 0;  // the usage was asked for

constexpr uint8_t kNoParity[] = {'N'};

constexpr uint8_t kDoubleRule = 0xCD;  // CP437 double horizontal line
constexpr uint8_t kTripleRule = 0xF0;  // CP437 identical-to sign
constexpr uint16_t kRuleLength1 = 48;
constexpr uint16_t kRuleLength2 = 58;
constexpr uint16_t kRuleLength3 = 67;

// The report's texts. In a text, these bytes stand for the drop-file lines
// with the caller's name and minutes left, as read, and for the board's name.
constexpr char kUserNamePlace = '\1';
constexpr char kMinutesLeftPlace = '\2';
constexpr char kBoardNamePlace = '\3';
constexpr char kChecking[] = "Checking Door Availability And Time Constraints.";
constexpr char kTimeLeft[] = "\1 Has \2 Minutes Left On \3!";
// The board's name where neither the sysop's setting nor the drop file gives one.
constexpr char kDefaultBoardName[] = "Vardell BBS";
constexpr char kMinimumTime[] = "Mininum Time Reguired Is Six Minutes And You Have \2 Left!";
constexpr char kEnjoy[] = "Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! ";
constexpr char kSorry[] = "Sorry You Do Not Have Enough Time Left To Play This Door/Game Today!";

// What the log says of each way out.
constexpr char kLogAdmitted[] = "admitted";
constexpr char kLogRefused[] = "refused";
constexpr char kLogError[] = "error ";

// A line fetched from the store, copied at once: the next FarGet overwrites it.
struct LineCopy {
  uint16_t length;
  uint8_t bytes[store::kMaxTextBytes];
};

// The longest report line: line 3, its places filled with a name, minutes
// and a board's name of a stored line's length each.
constexpr uint16_t kPlacesInTimeLeft = 3;
constexpr uint16_t kReportBytes = sizeof kTimeLeft - 1 - kPlacesInTimeLeft + 3 * store::kMaxTextBytes;

// The gate's state, all zero at load.
struct GateState {
  store::Handle lineTable[kLineTableSlots] = {};  // 0: no line
  platform::TextFile* dropFile = nullptr;
  LineCopy displayFlag = {};
  LineCopy comPort = {};
  LineCopy minutesLeft = {};
  LineCopy userName = {};
  LineCopy boardName = {};
  const Options* options = nullptr;
  bool dropFileOpened = false;
  const char* logLineEnd = nullptr;
  uint8_t report[kReportBytes] = {};  // the line being sent
  uint16_t reportLength = 0;
};
constinit GateState run;

const CountedString& StoredLine(uint16_t lineNumber) { return store::FarGet(run.lineTable[lineNumber - 1]); }

// The stored line's bytes after those the copy holds, as many as fit (a
// first and a last name together may not).
void Append(const CountedString& stored, LineCopy& copy) {
  for (uint16_t i = 0; i < stored.length && copy.length < store::kMaxTextBytes; ++i)
    copy.bytes[copy.length++] = stored.text[i];
}

void FetchLine(uint16_t lineNumber, LineCopy& copy) {
  copy.length = 0;
  Append(StoredLine(lineNumber), copy);
}

bool Equals(const LineCopy& line, const char* word) {
  const uint8_t* byte = line.bytes;
  const uint8_t* const end = byte + line.length;
  for (; *word != '\0'; ++word, ++byte) {
    if (byte == end || *byte != static_cast<uint8_t>(*word)) return false;
  }
  return byte == end;
}

// Whether the line is one of the words of the list.
bool OneOf(const LineCopy& line, const char* words) {
  while (*words != '\0') {
    if (Equals(line, words)) return true;
    while (*words++ != '\0') {
    }
  }
  return false;
}

// Decimal digits alone, not all of them 0.
bool NumberAboveZero(const LineCopy& line) {
  bool above = false;
  for (uint16_t i = 0; i < line.length; ++i) {
    const uint8_t byte = line.bytes[i];
    if (byte < '0' || byte > '9') return false;
    above |= byte != '0';
  }
  return above;
}

void AddBytes(const uint8_t* bytes, uint16_t length) {
  for (uint16_t i = 0; i < length && run.reportLength < kReportBytes; ++i)
    run.report[run.reportLength++] = bytes[i];
}

// The line as the text gives it, the drop-file lines put in their places.
void BuildLine(const char* text) {
  run.reportLength = 0;
  for (; *text != '\0'; ++text) {
    const LineCopy* line = *text == kUserNamePlace      ? &run.userName
                           : *text == kMinutesLeftPlace ? &run.minutesLeft
                           : *text == kBoardNamePlace   ? &run.boardName
                                                        : nullptr;
    if (line != nullptr) {
      AddBytes(line->bytes, line->length);
    } else {
      AddBytes(reinterpret_cast<const uint8_t*>(text), 1);
    }
  }
}

void BuildRule(uint8_t byte, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) run.report[i] = byte;
  run.reportLength = length;
}

// The line built, to the port and the screen in the order the report gives
// each line.
enum class First : uint8_t { kPort, kScreen };
void SendReport(First first) {
  const CountedString line{run.reportLength, run.report};
  if (first == First::kScreen) platform::ScreenPrintLine(line);
  serial::ComSendLine(line);
  if (first == First::kPort) platform::ScreenPrintLine(line);
}
GATE_OUT_OF_LINE void SendLine(const char* text, First first) {
  BuildLine(text);
  SendReport(first);
}
GATE_OUT_OF_LINE void SendRule(uint8_t byte, uint16_t length) {
  BuildRule(byte, length);
  SendReport(First::kScreen);
}

// Port n, when the ports allowed (bit n - 1 for COMn) have it.
void OpenPort(int16_t portNumber, uint8_t allowed) {
  if (((allowed >> (portNumber - 1)) & 1) == 0) return;
  int16_t port = portNumber;
  int16_t receiveSize = kRingBytes;
  int16_t transmitSize = kRingBytes;
  int16_t status = 0;
  serial::ComOpen(port, receiveSize, transmitSize, status);
  const CountedString parity{sizeof kNoParity, kNoParity};
  int16_t dataBits = kDataBits;
  int16_t stopBits = kStopBits;
  serial::ComSetLine(parity, dataBits, stopBits);
}

// The run's line in the sysop's log, if there is one.
void Log(const char* outcome, int16_t error = 0) {
  if (run.options == nullptr) return;
  LogRun(run.options->logPath, run.logLineEnd, run.dropFileOpened ? ChosenPath() : ChoiceMessage(),
         CountedString{run.userName.length, run.userName.bytes},
         CountedString{run.minutesLeft.length, run.minutesLeft.bytes}, outcome, error);
}

// Gives back what the run holds: on a run-time error (which the log then
// shows), and on the way out.
void CloseEverything() {
  if (run.dropFile != nullptr) {
    platform::TextFileClose(run.dropFile);
    run.dropFile = nullptr;
  }
  serial::ComClose();
  store::FarDone();
  const auto error = static_cast<int16_t>(platform::RaisedRunTimeError());
  if (error != 0) Log(kLogError, error);
}

void StoreLine(uint16_t lineNumber, const uint8_t* bytes, uint16_t length) {
  store::Handle handle = 0;
  store::FarStore(handle, CountedString{length, bytes});
  run.lineTable[lineNumber - 1] = handle;
}

void LoadLines() {
  uint16_t lineCounter = 0;
  while (!platform::TextFileAtEnd(run.dropFile)) {
    const CountedString line = platform::TextFileReadLine(run.dropFile);
    // Lines after the table's last slot are read and dropped.
    if (lineCounter >= kLineTableSlots) continue;
    StoreLine(++lineCounter, line.text, line.length);
  }
}

bool SameBytes(const uint8_t* bytes, const char* text, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) {
    if (bytes[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// PCBOARD.SYS's fields as the lines of kPcboardSys (gate/drop_files.h).
void LoadPcboardRecord() {
  const uint8_t* const record = platform::TextFileReadRecord(run.dropFile, kPcboardBytesRead).text;
  const uint8_t* const name = record + kPcboardFullName;
  uint16_t nameLength = kPcboardFullNameBytes;
  while (nameLength > 0 && (name[nameLength - 1] == ' ' || name[nameLength - 1] == 0)) --nameLength;
  StoreLine(kPcboardSys.nameLine, name, nameLength);
  uint8_t minutes[11];
  const int16_t minutesLeft =
      static_cast<int16_t>(record[kPcboardMinutesLeft] | record[kPcboardMinutesLeft + 1] << 8);
  StoreLine(kPcboardSys.minutesLine, minutes, platform::NumberToText(minutesLeft, minutes));
  const uint8_t port = record[kPcboardPort];
  const char* const local = kPcboardSys.localWords;  // "Local"
  const uint16_t localLength = 5;
  const bool localLogon =
      port == '0' || SameBytes(record + kPcboardConnectSpeed, local, kPcboardConnectSpeedBytes);
  StoreLine(kPcboardSys.localLine, reinterpret_cast<const uint8_t*>(local), localLogon ? localLength : 0);
  // The digit, or the binary number as its digit.
  const uint8_t portDigit = port >= 1 && port <= 4 ? static_cast<uint8_t>(port + '0') : port;
  StoreLine(kPcboardSys.portLine, &portDigit, portDigit >= '1' && portDigit <= '4' ? 1 : 0);
  const uint8_t ansi = record[kPcboardAnsi];
  const uint8_t ansiDigit = ansi <= 1 ? static_cast<uint8_t>(ansi + '0') : ansi;
  StoreLine(kPcboardSys.displayLine, &ansiDigit, ansiDigit == '0' || ansiDigit == '1' ? 1 : 0);
}

void SetUpScreen(const DropFormat& format) {
  FetchLine(format.displayLine, run.displayFlag);
  const bool bright = format.brightWords != nullptr ? OneOf(run.displayFlag, format.brightWords)
                                                    : NumberAboveZero(run.displayFlag);
  if (!bright && !OneOf(run.displayFlag, format.plainWords)) return;
  if (bright) {
    platform::ScreenSetMode(0, 0, 0);
  } else {
    platform::ScreenSetMode(0);
  }
  platform::ScreenSetColours(bright ? kBrightWhite : kLightGrey, kBlack);
  platform::ScreenClear();
}

// The caller's name: one line, or a first and a last name with one blank
// between them (none when the last is empty), cut to what a line holds.
void FetchUserName(const DropFormat& format) {
  FetchLine(format.nameLine, run.userName);
  if (format.lastNameLine == 0) return;
  const CountedString& last = StoredLine(format.lastNameLine);
  if (last.length == 0) return;
  if (run.userName.length < store::kMaxTextBytes) run.userName.bytes[run.userName.length++] = ' ';
  Append(last, run.userName);
}

// The board's name: the sysop's setting, else the drop file's line without
// its blanks at the end (an empty one does not count), else the default.
void FetchBoardName(const DropFormat& format) {
  LineCopy& name = run.boardName;
  name.length = 0;
  if (run.options != nullptr && run.options->bbsNameLength != 0) {
    Append(CountedString{run.options->bbsNameLength, run.options->bbsName}, name);
    return;
  }
  if (format.boardNameLine != 0) {
    FetchLine(format.boardNameLine, name);
    while (name.length > 0 && name.bytes[name.length - 1] == ' ') --name.length;
    if (name.length != 0) return;
  }
  Append(CountedString{sizeof kDefaultBoardName - 1, reinterpret_cast<const uint8_t*>(kDefaultBoardName)}, name);
}

// The port number that the line spells as the format writes it, or 0.
uint8_t PortNumber(const LineCopy& line, uint8_t spelling) {
  const uint8_t* p = line.bytes;
  const uint8_t* const end = p + line.length;
  const bool com = (spelling & kPortCom) != 0 && line.length >= 3 && SameBytes(p, "COM", 3);
  if (com) {
    p += 3;
  } else if ((spelling & kPortDigit) == 0) {
    return 0;
  }
  if (p == end || *p < '0' || *p > '9') return 0;
  const uint8_t number = static_cast<uint8_t>(*p++ - '0');
  if (com && p != end && *p == ':') ++p;
  return p == end ? number : 0;
}

// A local logon touches no port at all (but those that carry the caller
// wherever the caller sits): the report goes to the screen alone (the
// driver's operations do nothing while no port is open), and whatever line
// sits on COM1 keeps its interrupt. Otherwise port 2, 3 or 4 alone, or port
// 1 and then port 2 (once port 1 is open the second open changes nothing).
void SetUpPort(const DropFormat& format, uint8_t portsNeverSilenced) {
  FetchLine(format.localLine, run.comPort);
  const uint8_t allowed = OneOf(run.comPort, format.localWords) ? portsNeverSilenced : kEveryPort;
  FetchLine(format.portLine, run.comPort);
  const uint8_t number = PortNumber(run.comPort, format.portSpelling);
  if (number >= 2 && number <= 4) return OpenPort(number, allowed);
  OpenPort(1, allowed);
  OpenPort(2, allowed);
}

// The whole run up to LOOP from the drop file opened: its lines, the report,
// the decision, the pause, and everything given back. Out of line, so that GATE.COM need not
// keep it in memory while LOOP runs: only what goes on after LOOP (the rest
// of RunGate) stays resident. Whether the caller is admitted.
[[gnu::noinline]] bool ReportAndDecide(const DropFormat& format, uint8_t portsNeverSilenced) {
  if (format.reading == Reading::kPcboardRecord) {
    LoadPcboardRecord();
  } else {
    LoadLines();
  }
  SetUpScreen(format);
  SetUpPort(format, portsNeverSilenced);
  platform::ScreenSetCursor(kReportRow, kReportColumn);

  SendLine(kChecking, First::kPort);
  SendRule(kDoubleRule, kRuleLength1);

  // The minutes as a number that no count of seconds overflows; a count of
  // seconds is shown as the whole minutes it makes, rounded down.
  FetchLine(format.minutesLine, run.minutesLeft);
  int32_t minutes = platform::TextToNumber(CountedString{run.minutesLeft.length, run.minutesLeft.bytes});
  if (format.reading == Reading::kLinesMinutesInSeconds) {
    minutes = minutes / kSecondsPerMinute - (minutes % kSecondsPerMinute < 0 ? 1 : 0);
    run.minutesLeft.length = platform::NumberToText(minutes, run.minutesLeft.bytes);
  }
  FetchUserName(format);
  FetchBoardName(format);
  SendLine(kTimeLeft, First::kPort);

  SendLine(kMinimumTime, First::kScreen);
  SendRule(kDoubleRule, kRuleLength2);

  const bool admitted = minutes >= kMinimumMinutes;
  SendLine(admitted ? kEnjoy : kSorry, First::kPort);
  SendRule(kTripleRule, kRuleLength3);

  platform::PauseSeconds(admitted ? kAdmittedPauseSeconds : kRefusedPauseSeconds);
  // What a slow line has not sent by the pause's end still leaves before the
  // port is given back; a caller who has hung up is not waited for.
  serial::ComDrain();
  CloseEverything();
  platform::SetRunTimeErrorCleanup(nullptr);
  Log(admitted ? kLogAdmitted : kLogRefused);
  // The gate holds nothing now: LOOP can be broken as usual.
  platform::ReleaseBreakAndCriticalErrors();
  return admitted;
}

}  // namespace

void ResetToProgramStart() {
  run = GateState{};
  ResetChoiceToProgramStart();
  ResetOptionsToProgramStart();
}

// Out of line, as ReportAndDecide is: GATE.COM's entry, which stays
// resident, only calls it.
[[gnu::noinline]] const DropFormat& OpenDropFile(const DropFormat* const* dropFiles, const ProgramTexts& texts) {
  // The settings first: a run that ends at its command line is logged too.
  run.options = &ReadOptions(dropFiles);
  run.logLineEnd = texts.logLineEnd;
  if (texts.usage != nullptr && AsksForUsage()) {
    platform::WriteToHandle(dos::kStandardOutput, texts.usage);
    platform::EndProgram(kUsageStatus);
  }
  // Nothing held yet: from here on neither Ctrl-Break nor a critical error
  // can end the run without the cleanup.
  platform::CatchBreakAndCriticalErrors();
  platform::SetRunTimeErrorCleanup(&CloseEverything);
  store::FarInit(kUseExpandedMemory);
  const ChosenDropFile chosen = ChooseDropFile(dropFiles);
  run.dropFile = chosen.file;
  run.dropFileOpened = true;
  return *chosen.format;
}

uint16_t DropFileHandle() { return platform::TextFileHandle(run.dropFile); }

[[gnu::noinline]] void RunGate(const DropFormat& opened, uint8_t portsNeverSilenced) {
  const bool admitted = ReportAndDecide(opened, portsNeverSilenced);
  if (!admitted) platform::StartProgram(kRefusalProgram);
  platform::EndProgram(admitted ? kAdmittedStatus : kRefusedStatus);
}

}  // namespace gate
