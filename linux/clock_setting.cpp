#include "linux/clock_setting.h"

#include <cstring>

#include "linux/capture_file_line.h"
#include "linux/settings.h"
#include "platform/host/machine.h"

namespace linux_gate {

namespace {
constexpr const char* kSettingName = kClockSetting;
constexpr char kRealTime[] = "real";
constexpr char kVirtual[] = "virtual";
}  // namespace

host::Clock::Mode ChooseClock(const EnvironmentLookup& lookup, const std::vector<WiredPort>& ports,
                              std::string& problem) {
  const char* const value = lookup(kSettingName);
  if (value == nullptr || *value == '\0' || std::strcmp(value, kRealTime) == 0)
    return host::Clock::Mode::kRealTime;
  const std::string setting = std::string("gate: ") + kSettingName + "=" + value + ": ";
  if (std::strcmp(value, kVirtual) != 0) {
    problem = setting + "not real or virtual; the clock runs in real time";
    return host::Clock::Mode::kRealTime;
  }
  // A caller on a live line would get the report at once and no pause:
  // virtual time is for lines that only record.
  for (const WiredPort& port : ports) {
    if (dynamic_cast<const CaptureFileLine*>(port.line.get()) != nullptr) continue;
    problem =
        setting + PortName(port.place) + " is a live line, not a capture file; the clock runs in real time";
    return host::Clock::Mode::kRealTime;
  }
  return host::Clock::Mode::kVirtual;
}

void StartClock(host::Machine& machine, const EnvironmentLookup& lookup, const std::vector<WiredPort>& ports,
                std::ostream& errors) {
  std::string problem;
  StartClock(machine, lookup, ports, problem);
  errors << problem << std::flush;
}

void StartClock(host::Machine& machine, const EnvironmentLookup& lookup, const std::vector<WiredPort>& ports,
                std::string& errors) {
  std::string problem;
  const host::Clock::Mode mode = ChooseClock(lookup, ports, problem);
  if (!problem.empty()) errors += problem + '\n';
  // The machine's clock starts virtual; real time anchors it to the wall clock.
  if (mode == host::Clock::Mode::kRealTime) machine.clock().SetMode(mode);
}

}  // namespace linux_gate
