/*
 * Fills one static record with the board's name and the log's path from the environment; a value
 * that does not fit or may not be used costs a line on standard error, never the run.
 */
#include "gate/options.h"

#include "gate/drop_file_choice.h"
#include "gate/drop_files.h"
#include "gate/gate_testing.h"
#include "platform/runtime.h"

namespace gate {

namespace {

constinit Options options;

// One line on the standard error: the setting's name, then what was made of it.
void Complain(const char* name, const char* what) {
  platform::WriteToHandle(dos::kStandardError, "gate: ");
  platform::WriteToHandle(dos::kStandardError, name);
  platform::WriteToHandle(dos::kStandardError, what);
}

}  // namespace

// ReadOptions leaves the name alone when the setting is unset, so without this an earlier run's
// name would stay.
void ResetOptionsToProgramStart() { options = Options{}; }

const Options& ReadOptions(const DropFormat* const* dropFiles) {
  char name[kMostBbsNameBytes + 1];
  const int16_t nameLength = platform::EnvironmentValue(kBbsNameSetting, name, sizeof name);
  if (nameLength > 0) {
    if (nameLength > static_cast<int16_t>(kMostBbsNameBytes)) Complain(kBbsNameSetting, " cut to its first 60 bytes\r\n");
    // A 61-byte value is reported and kept as 60; the copy has no NUL, so bbsNameLength alone
    // bounds it.
    options.bbsNameLength = nameLength > static_cast<int16_t>(kMostBbsNameBytes) ? kMostBbsNameBytes : static_cast<uint16_t>(nameLength);
    for (uint16_t i = 0; i < options.bbsNameLength; ++i) options.bbsName[i] = static_cast<uint8_t>(name[i]);
  }
  const int16_t logLength = platform::EnvironmentValue(kLogSetting, options.logPath, sizeof options.logPath);
  // Equality is refused too, as the NUL needs the last byte.
  if (logLength >= static_cast<int16_t>(sizeof options.logPath)) {
    Complain(kLogSetting, " longer than a DOS path: no log\r\n");
    options.logPath[0] = '\0';
  }
  // A path emptied above skips this, so one value gets one complaint.
  if (options.logPath[0] != '\0' && FormatNamed(NameOf(options.logPath), dropFiles) != nullptr) {
    Complain(kLogSetting, " names a drop file: no log\r\n");
    options.logPath[0] = '\0';
  }
  return options;
}

}  // namespace gate
