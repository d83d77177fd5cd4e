#include "linux/wiring.h"

#include <fcntl.h>
#include <unistd.h>

#include "linux/cp437.h"
#include "linux/setting_text.h"
#include "linux/settings.h"
#include "linux/tty_line_settings.h"
#include "platform/host/machine.h"
#include "platform/pc/uart.h"

namespace linux_gate {
namespace {

std::string SettingName(const ComPortPlace& place, const char* name) {
  return SettingForPort(name, place.number);
}

}  // namespace

std::string PortName(const ComPortPlace& place) { return "COM" + std::to_string(place.number); }

bool CharsetNamed(const std::string& name, Charset& charset) {
  const std::string small = InSmallLetters(name);
  if (small == "cp437") {
    charset = Charset::kCp437;
  } else if (small == "utf-8") {
    charset = Charset::kUtf8;
  } else {
    return false;
  }
  return true;
}

uint16_t DivisorForBaud(const std::string& speed) {
  uint32_t baud = 0;
  if (!WholeNumber(speed, uart::kBaudBase, baud) || baud == 0 || uart::kBaudBase % baud != 0) return 0;
  // The divisor latch holds 16 bits: 1 bit/s would need 115,200.
  if (uart::kBaudBase / baud > UINT16_MAX) return 0;
  return static_cast<uint16_t>(uart::kBaudBase / baud);
}

std::vector<PortSetting> ReadPortSettings(const EnvironmentLookup& lookup,
                                          std::vector<std::string>& problems) {
  std::vector<PortSetting> settings;
  for (const ComPortPlace& place : kComPorts) {
    const std::string targetName = SettingName(place, kComLineSetting);
    const char* const target = lookup(targetName.c_str());
    if (target == nullptr || *target == '\0') continue;
    PortSetting setting;
    setting.place = place;
    setting.target = target;
    setting.divisor = static_cast<uint16_t>(uart::kBaudBase / kDefaultBaud);
    const std::string baudName = SettingName(place, kComBaudSetting);
    if (const char* const baud = lookup(baudName.c_str()); baud != nullptr && *baud != '\0') {
      setting.divisor = DivisorForBaud(baud);
      if (setting.divisor == 0) {
        problems.push_back("gate: " + baudName + "=" + baud +
                           ": not a speed of the UART (115200 divided by a whole number from 1 to 65535); " +
                           PortName(place) + " has no UART");
        continue;
      }
    }
    const std::string charsetName = SettingName(place, kComCharsetSetting);
    if (const char* const charset = lookup(charsetName.c_str()); charset != nullptr && *charset != '\0') {
      if (!CharsetNamed(charset, setting.charset)) {
        problems.push_back("gate: " + charsetName + "=" + charset + ": not cp437 or utf-8; " +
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
  std::string problems;
  std::vector<WiredPort> wired = WireComPorts(machine, lookup, problems);
  errors << problems << std::flush;
  return wired;
}

std::vector<WiredPort> WireComPorts(host::Machine& machine, const EnvironmentLookup& lookup,
                                    std::string& errors) {
  std::vector<std::string> problems;
  const std::vector<PortSetting> settings = ReadPortSettings(lookup, problems);
  for (const std::string& problem : problems) errors += problem + '\n';

  std::vector<WiredPort> wired;
  for (const PortSetting& setting : settings) {
    std::string reason;
    const std::string label = SettingName(setting.place, kComLineSetting) + "=" + setting.target;
    std::shared_ptr<CallerLine> line = OpenCallerLine(setting.target, label, machine.Directory(), reason);
    if (!line) {
      errors += "gate: " + label + ": " + reason + "; " + PortName(setting.place) + " has no UART\n";
      continue;
    }
    host::Uart8250& chip = machine.AddUart(setting.place.base, setting.place.irq);
    // As the BBS left it: its speed, 8N1, the modem lines up, interrupts off.
    chip.Configure(setting.divisor, kLineControl8N1, uart::kMcrDtr | uart::kMcrRts);
    if (setting.charset == Charset::kUtf8) {
      // One byte time on the line per byte of the UART; its sequence at once.
      chip.SetSink([line](uint8_t byte) {
        const Utf8Sequence sequence = CallerByteAsUtf8(byte);
        line->Transmit(sequence.bytes, sequence.length);
      });
    } else {
      chip.SetSink([line](uint8_t byte) { line->Transmit(&byte, 1); });
    }
    line->Attach(machine, chip);
    wired.push_back(WiredPort{setting.place, std::move(line)});
  }
  return wired;
}

bool CarriedOn(const WiredPort& port, dev_t device) {
  return device != 0 && port.line->TtyDevice() == device;
}

int LocalScreenDescriptor(const std::vector<WiredPort>& ports) {
  const auto callerOn = [&ports](int fd) {
    const dev_t device = TtyDeviceNumber(fd);
    for (const WiredPort& port : ports) {
      if (port.line->UsesDescriptor(fd) || CarriedOn(port, device)) return true;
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

void AbandonLines(const std::vector<WiredPort>& ports) {
  for (const WiredPort& port : ports) port.line->Abandon();
}

}  // namespace linux_gate
