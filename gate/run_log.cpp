#include "gate/run_log.h"

#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace gate {

namespace {

constexpr uint8_t kTab = '\t';
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kDelete = 0x7F;

struct LogLine {
  uint16_t length;
  uint8_t bytes[platform::kTransferBytes];
};
constinit LogLine line;

void Put(uint8_t byte) {
  if (line.length < sizeof line.bytes) line.bytes[line.length++] = byte;
}
void PutField(const uint8_t* bytes, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) Put(bytes[i] < kBlank || bytes[i] == kDelete ? kBlank : bytes[i]);
}
void PutText(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  PutField(reinterpret_cast<const uint8_t*>(text), length);
}
void PutDigits(uint16_t value, uint8_t digits) {
  uint8_t text[4];
  for (uint8_t i = digits; i-- > 0; value /= 10) text[i] = static_cast<uint8_t>('0' + value % 10);
  for (uint8_t i = 0; i < digits; ++i) Put(text[i]);
}

}  // namespace

void LogRun(const char* logPath, const char* lineEnd, const char* dropFile, const CountedString& name,
            const CountedString& minutes, const char* outcome) {
  if (logPath == nullptr || logPath[0] == '\0') return;
  const platform::DateAndTime now = platform::LocalDateAndTime();
  line.length = 0;
  PutDigits(now.year, 4);
  Put('-');
  PutDigits(now.month, 2);
  Put('-');
  PutDigits(now.day, 2);
  Put(kBlank);
  PutDigits(now.hour, 2);
  Put(':');
  PutDigits(now.minute, 2);
  Put(':');
  PutDigits(now.second, 2);
  Put(kTab);
  PutText(dropFile);
  Put(kTab);
  PutField(name.text, name.length);
  Put(kTab);
  PutField(minutes.text, minutes.length);
  Put(kTab);
  PutText(outcome);
  // The line end always fits: it takes the place of the line's last bytes.
  uint16_t endLength = 0;
  while (lineEnd[endLength] != '\0') ++endLength;
  if (line.length > sizeof line.bytes - endLength) line.length = static_cast<uint16_t>(sizeof line.bytes - endLength);
  for (uint16_t i = 0; i < endLength; ++i) line.bytes[line.length++] = static_cast<uint8_t>(lineEnd[i]);

  const CountedString bytes{line.length, line.bytes};
  if (platform::AppendToFile(logPath, bytes)) return;
  platform::WriteToHandle(dos::kStandardError, "gate: cannot write the log ");
  platform::WriteToHandle(dos::kStandardError, logPath);
  platform::WriteToHandle(dos::kStandardError, "\r\n");
}

}  // namespace gate
