#include "linux/wiring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "platform/host/machine.h"
#include "serial/uart_registers.h"

namespace linux_gate {
namespace {

std::string SettingName(const ComPortPlace& place, const char* suffix) {
  return "GATE_COM" + std::to_string(place.number) + suffix;
}

std::string PortName(const ComPortPlace& place) { return "COM" + std::to_string(place.number); }

}  // namespace

uint16_t DivisorForBaud(const std::string& speed) {
  uint32_t baud = 0;
  const char* const end = speed.data() + speed.size();
  const auto [stop, error] = std::from_chars(speed.data(), end, baud);
  if (error != std::errc() || stop != end || baud == 0 || baud > uart::kBaudBase) return 0;
  if (uart::kBaudBase % baud != 0) return 0;
  return static_cast<uint16_t>(uart::kBaudBase / baud);
}

std::vector<PortSetting> ReadPortSettings(const EnvironmentLookup& lookup,
                                          std::vector<std::string>& problems) {
  std::vector<PortSetting> settings;
  for (const ComPortPlace& place : kComPorts) {
    const std::string targetName = SettingName(place, "");
    const char* const target = lookup(targetName.c_str());
    if (target == nullptr || *target == '\0') continue;
    PortSetting setting;
    setting.place = place;
    setting.target = target;
    setting.divisor = static_cast<uint16_t>(uart::kBaudBase / kDefaultBaud);
    const std::string baudName = SettingName(place, "_BAUD");
    if (const char* const baud = lookup(baudName.c_str()); baud != nullptr && *baud != '\0') {
      setting.divisor = DivisorForBaud(baud);
      if (setting.divisor == 0) {
        problems.push_back("gate: " + baudName + "=" + baud +
                           ": not a speed of the UART (115200 divided by a whole number); " +
                           PortName(place) + " has no UART");
        continue;
      }
    }
    settings.push_back(setting);
  }
  return settings;
}

std::vector<WiredPort> WireComPorts(host::Machine& machine, const EnvironmentLookup& lookup,
                                    std::ostream& errors) {
  std::vector<std::string> problems;
  const std::vector<PortSetting> settings = ReadPortSettings(lookup, problems);
  for (const std::string& problem : problems) errors << problem << '\n';

  std::vector<WiredPort> wired;
  for (const PortSetting& setting : settings) {
    std::string reason;
    std::shared_ptr<CallerLine> line = OpenCallerLine(setting.target, reason);
    if (!line) {
      errors << "gate: " << SettingName(setting.place, "") << "=" << setting.target << ": " << reason << "; "
             << PortName(setting.place) << " has no UART\n";
      continue;
    }
    host::Uart8250& chip = machine.AddUart(setting.place.base, setting.place.irq);
    // As the BBS left it: its speed, 8N1, the modem lines up, interrupts off.
    chip.Configure(setting.divisor, kLineControl8N1, uart::kMcrDtr | uart::kMcrRts);
    chip.SetSink([line](uint8_t byte) { line->Transmit(byte); });
    line->Attach(machine, chip);
    wired.push_back(WiredPort{setting.place, std::move(line)});
  }
  errors.flush();
  return wired;
}

int LocalScreenDescriptor(const std::vector<WiredPort>& ports) {
  const auto callerOn = [&ports](int fd) {
    struct stat info {};
    const bool tty = ::isatty(fd) == 1 && ::fstat(fd, &info) == 0;
    for (const WiredPort& port : ports) {
      if (port.line->UsesDescriptor(fd)) return true;
      if (tty && port.line->TtyDevice() == info.st_rdev) return true;
    }
    return false;
  };
  if (!callerOn(STDOUT_FILENO)) return STDOUT_FILENO;
  const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return -1;
  if (callerOn(terminal)) {
    ::close(terminal);
    return -1;
  }
  return terminal;
}

void FinishLines(const std::vector<WiredPort>& ports) {
  for (const WiredPort& port : ports) port.line->Finish();
}

}  // namespace linux_gate
