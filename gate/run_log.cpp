#include "gate/run_log.h"

#include <cstdint>

#include "platform/cpu.h"
#include "platform/out_of_line.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace gate {

namespace {

constexpr char kTab[] = "\t";
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kDelete = 0x7F;
// The date and time as the log writes them, each number's place a 0: the
// year's four digits, then two for each of the others.
constexpr char kDateAndTime[] = "0000-00-00 00:00:00";
constexpr uint8_t kNumberEnds[] = {4, 7, 10, 13, 16, 19};  // the place after each number's last digit

struct LogLine {
  uint16_t length = 0;
  uint8_t bytes[platform::kTransferBytes] = {};
};
constinit LogLine line;

uint16_t Length(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The bytes as they fit, each control byte of a field a blank; the text's
// own (the tab, the line end) as they are.
GATE_OUT_OF_LINE void Put(const uint8_t* bytes, uint16_t length, bool field = true) {
  for (uint16_t i = 0; i < length && line.length < sizeof line.bytes; ++i) {
    const uint8_t byte = bytes[i];
    line.bytes[line.length++] = field && (byte < kBlank || byte == kDelete) ? kBlank : byte;
  }
}
GATE_OUT_OF_LINE void PutText(const char* text, bool field = false) {
  Put(reinterpret_cast<const uint8_t*>(text), Length(text), field);
}

}  // namespace

GATE_OUT_OF_LINE void LogRun(const char* logPath, const char* lineEnd, const char* dropFile,
                             const CountedString& name, const CountedString& minutes, const char* outcome,
                             int16_t error) {
  if (logPath == nullptr || logPath[0] == '\0') return;
  const platform::DateAndTime now = platform::LocalDateAndTime();
  const uint16_t numbers[] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
  line.length = 0;
  PutText(kDateAndTime);
  for (uint16_t n = 0; n < sizeof numbers / sizeof numbers[0]; ++n) {
    for (uint16_t value = numbers[n], at = kNumberEnds[n]; value != 0; value /= 10)
      line.bytes[--at] = static_cast<uint8_t>('0' + value % 10);
  }
  PutText(kTab);
  PutText(dropFile, true);
  PutText(kTab);
  Put(name.text, name.length);
  PutText(kTab);
  Put(minutes.text, minutes.length);
  PutText(kTab);
  PutText(outcome, true);
  if (error != 0) {
    uint8_t digits[11];
    Put(digits, platform::NumberToText(error, digits));
  }
  // The line end always fits: it takes the place of the line's last bytes.
  const uint16_t endLength = Length(lineEnd);
  if (line.length > sizeof line.bytes - endLength) line.length = static_cast<uint16_t>(sizeof line.bytes - endLength);
  PutText(lineEnd);

  if (platform::AppendToFile(logPath, CountedString{line.length, line.bytes})) return;
  platform::WriteToHandle(dos::kStandardError, "gate: cannot write the log ");
  platform::WriteToHandle(dos::kStandardError, logPath);
  platform::WriteToHandle(dos::kStandardError, "\r\n");
}

}  // namespace gate
