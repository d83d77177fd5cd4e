/*
 * Wires the emulated PC's COM ports in two stages: text settings are first checked and turned into
 * PortSetting records, then each record becomes an opened caller line joined to a new UART. A port
 * that fails in either stage is dropped with a message, and the others go on. The resulting
 * WiredPort list is the only state passed on: the later functions ask it which ports carry the
 * caller and where the local screen may go, and end its lines.
 */
#include "linux/wiring.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <iterator>

#include "linux/cp437.h"
#include "linux/inherited_streams.h"
#include "linux/setting_text.h"
#include "linux/settings.h"
#include "linux/telnet_framing.h"
#include "linux/tty_line_settings.h"
#include "platform/host/machine.h"
#include "platform/pc/uart.h"

namespace linux_gate {
namespace {

std::string SettingName(const ComPortPlace& place, const char* name) {
  return SettingForPort(name, place.number);
}

// DOOR32.SYS's comm types: a local logon, and those whose handle is the caller's line.
constexpr char kCommLocal[] = "0";
constexpr char kCommSerial[] = "1";
constexpr char kCommTelnet[] = "2";
// The one port DOOR32.SYS speaks for: both its descriptor and its telnet default go here.
constexpr int kDoor32Port = 1;

// What one byte that leaves the UART puts on the line: its charset's bytes,
// framed for telnet where the line asks for it.
struct LineBytes {
  // Room for each byte of the sequence to become two, as telnet sends a data byte FFh as FF FF.
  // FrameForTelnet is given no capacity, so this size must cover its longest result.
  uint8_t bytes[2 * sizeof Utf8Sequence{}.bytes] = {};
  size_t length = 0;
};
// The charset comes first and the framing second, since telnet frames the bytes that really
// travel. With utf-8, B0h (a light shade) becomes E2 96 91, and those three bytes are framed.
LineBytes BytesFor(uint8_t byte, Charset charset, bool telnet) {
  Utf8Sequence sequence;
  if (charset == Charset::kUtf8) {
    sequence = CallerByteAsUtf8(byte);
  } else {
    sequence.bytes[0] = byte;
    sequence.length = 1;
  }
  LineBytes line;
  if (telnet) {
    line.length = FrameForTelnet(sequence.bytes, sequence.length, line.bytes);
  } else {
    for (uint8_t i = 0; i < sequence.length; ++i) line.bytes[line.length++] = sequence.bytes[i];
  }
  return line;
}

// "16450, 16550a or 16750": every row of the chips, as GATE_COMn_UART takes them.
std::string ChipNames() {
  std::string names;
  for (size_t i = 0; i < std::size(uart::kChips); ++i) {
    // The separator goes in front of a name, so the first gets none; with three rows, i = 1 adds a
    // comma and i = 2 adds " or ".
    if (i != 0) names += i + 1 == std::size(uart::kChips) ? " or " : ", ";
    names += InSmallLetters(uart::kChips[i]->name);
  }
  return names;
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

// `on` is written only on a match, so a default already in it survives any other text.
bool SwitchNamed(const std::string& name, bool& on) {
  const std::string small = InSmallLetters(name);
  if (small != "on" && small != "off") return false;
  on = small == "on";
  return true;
}

const uart::Chip* ChipNamed(const std::string& name) {
  const std::string small = InSmallLetters(name);
  for (const uart::Chip* chip : uart::kChips) {
    if (small == InSmallLetters(chip->name)) return chip;
  }
  return nullptr;
}

// Only speeds that divide the base exactly pass: 9600 gives 12, while 7000 leaves a remainder of
// 3200 and gives 0. No valid divisor is 0, so 0 can mean failure. The test for a baud of 0 must
// stay ahead of the remainder, which would divide by it.
uint16_t DivisorForBaud(const std::string& speed) {
  uint32_t baud = 0;
  if (!WholeNumber(speed, uart::kBaudBase, baud) || baud == 0 || uart::kBaudBase % baud != 0) return 0;
  // The divisor latch holds 16 bits: 1 bit/s would need 115,200.
  if (uart::kBaudBase / baud > UINT16_MAX) return 0;
  return static_cast<uint16_t>(uart::kBaudBase / baud);
}

// Only reads and checks; no line is opened here. Each value is used or copied before the next
// lookup, so `lookup` need keep only its latest answer valid. Results come in the order of
// kComPorts.
std::vector<PortSetting> ReadPortSettings(const EnvironmentLookup& lookup, std::vector<std::string>& problems,
                                          const Door32Line& door) {
  std::vector<PortSetting> settings;
  // A local logon (type 0) gives no line and is no problem either. An unknown type is reported,
  // but the ports set in the environment are still read.
  const bool doorLine = door.read && (door.commType == kCommSerial || door.commType == kCommTelnet);
  if (door.read && !doorLine && door.commType != kCommLocal) {
    problems.push_back("gate: DOOR32.SYS: the comm type on line 1 (\"" + door.commType +
                       "\") is none of 0 (local), 1 (serial) and 2 (telnet)");
  }
  for (const ComPortPlace& place : kComPorts) {
    const std::string targetName = SettingName(place, kComLineSetting);
    const char* const target = lookup(targetName.c_str());
    PortSetting setting;
    setting.place = place;
    if (target != nullptr) {
      // Set but empty: no UART at that port, whatever DOOR32.SYS says.
      if (*target == '\0') continue;
      setting.target = target;
    } else if (doorLine && place.number == kDoor32Port) {
      // The board's own line for the caller, as fd:N; a GATE_COM1 that is set wins.
      uint32_t fd = 0;
      // The limit of INT_MAX keeps the cast to int below from turning negative, which would read
      // as "not from DOOR32.SYS".
      if (!WholeNumber(door.handle, INT_MAX, fd)) {
        problems.push_back("gate: DOOR32.SYS: the handle on line 2 (\"" + door.handle +
                           "\") is no descriptor number; " + PortName(place) + " has no UART");
        continue;
      }
      setting.target = "fd:" + std::to_string(fd);
      setting.boardDescriptor = static_cast<int>(fd);
    } else {
      continue;
    }
    // The default follows the drop file's type, not the origin of the target: with comm type 2, a
    // GATE_COM1 that names another line starts with telnet on too, until GATE_COM1_TELNET says
    // off.
    setting.telnet = door.read && door.commType == kCommTelnet && place.number == kDoor32Port;
    setting.divisor = static_cast<uint16_t>(uart::kBaudBase / kDefaultBaud);
    const std::string baudName = SettingName(place, kComBaudSetting);
    // Empty counts as unset here and in the settings below, unlike GATE_COMn itself, where empty
    // removes the port. The divisor then stays at 115200 / 38400 = 3.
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
    const std::string telnetName = SettingName(place, kComTelnetSetting);
    if (const char* const telnet = lookup(telnetName.c_str()); telnet != nullptr && *telnet != '\0') {
      if (!SwitchNamed(telnet, setting.telnet)) {
        problems.push_back("gate: " + telnetName + "=" + telnet + ": not on or off; " + PortName(place) +
                           " has no UART");
        continue;
      }
    }
    // A chip that cannot be had is the default one: the port works as ever.
    const std::string uartName = SettingName(place, kComUartSetting);
    if (const char* const chipName = lookup(uartName.c_str()); chipName != nullptr && *chipName != '\0') {
      if (const uart::Chip* const chip = ChipNamed(chipName)) {
        setting.chip = chip;
      } else {
        problems.push_back("gate: " + uartName + "=" + chipName + ": not " + ChipNames() + "; " +
                           PortName(place) + " has a " + setting.chip->name);
      }
    }
    settings.push_back(setting);
  }
  return settings;
}

// Gathers the messages in a string and writes them in one go, after all ports have been tried.
std::vector<WiredPort> WireComPorts(host::Machine& machine, const EnvironmentLookup& lookup,
                                    std::ostream& errors, const Door32Line& door,
                                    const std::string& dropDirectory) {
  std::string problems;
  std::vector<WiredPort> wired = WireComPorts(machine, lookup, problems, door, dropDirectory);
  errors << problems << std::flush;
  return wired;
}

std::vector<WiredPort> WireComPorts(host::Machine& machine, const EnvironmentLookup& lookup,
                                    std::string& errors, const Door32Line& door,
                                    const std::string& dropDirectory) {
  std::vector<std::string> problems;
  const std::vector<PortSetting> settings = ReadPortSettings(lookup, problems, door);
  for (const std::string& problem : problems) errors += problem + '\n';

  std::vector<WiredPort> wired;
  for (const PortSetting& setting : settings) {
    std::string reason;
    const bool fromDropFile = setting.boardDescriptor >= 0;
    const std::string label = SettingName(setting.place, kComLineSetting) + "=" + setting.target;
    std::shared_ptr<CallerLine> line = fromDropFile
                                           ? OpenBoardDescriptor(setting.boardDescriptor, reason)
                                           : OpenCallerLine(setting.target, label,
                                                            dropDirectory.empty() ? machine.Directory() : dropDirectory,
                                                            reason);
    // The line is opened before the UART is added, so a failure leaves nothing at the port's
    // address.
    if (!line) {
      const std::string source = fromDropFile ? std::string("DOOR32.SYS") : label;
      errors += "gate: " + source + ": " + reason + "; " + PortName(setting.place) + " has no UART\n";
      continue;
    }
    host::Uart8250& chip = machine.AddUart(setting.place.base, setting.place.irq, *setting.chip);
    // As the BBS left it: its speed, 8N1, the modem lines up, interrupts
    // off, and FIFOs (where it has them) on at the highest trigger level.
    chip.Configure(setting.divisor, kLineControl8N1, uart::kMcrDtr | uart::kMcrRts);
    chip.LeaveFifosOn(uart::kFcrTrigger14);
    if (setting.charset == Charset::kCp437 && !setting.telnet) {
      chip.SetSink([line](uint8_t byte) { line->Transmit(&byte, 1); });
    } else {
      // One byte time on the line per byte of the UART; its bytes at once.
      chip.SetSink([line, charset = setting.charset, telnet = setting.telnet](uint8_t byte) {
        const LineBytes bytes = BytesFor(byte, charset, telnet);
        line->Transmit(bytes.bytes, bytes.length);
      });
    }
    // Depends on telnet alone, as the charset applies only to sent bytes. The receiver lives in
    // the closure, one per port, and `mutable` lets it keep state from one batch to the next.
    if (setting.telnet) {
      // The client's commands never reach the UART's receiver.
      line->FilterReceived([receiver = TelnetReceiver()](std::vector<uint8_t>& bytes) mutable {
        receiver.TakeCommandsOut(bytes);
      });
    }
    // Comes after Configure, because a tty's own speed, framing and modem lines take the place of
    // the values set there.
    line->Attach(machine, chip);
    // The sink holds its own copy of the pointer, so moving this one away leaves the sink's line
    // alive.
    wired.push_back(WiredPort{setting.place, std::move(line)});
  }
  return wired;
}

uint8_t PortsCarryingTheCaller(const std::vector<WiredPort>& ports) {
  uint8_t bits = 0;
  for (const WiredPort& port : ports) {
    // COM1 and COM3 together give 1 | 4 = 5.
    if (port.line->Inherited()) bits = static_cast<uint8_t>(bits | 1 << (port.place.number - 1));
  }
  return bits;
}

// 0 means no tty, so two lines without one must not count as the same device.
bool CarriedOn(const WiredPort& port, dev_t device) {
  return device != 0 && port.line->TtyDevice() == device;
}

int LocalScreenDescriptor(const std::vector<WiredPort>& ports) {
  // The descriptor test finds a line without a tty, such as a socket; the device number finds the
  // caller's tty behind a different descriptor.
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
  // The new descriptor is resolved to the terminal behind /dev/tty, so it can match the caller's
  // pty.
  if (callerOn(terminal)) {
    ::close(terminal);
    return -1;
  }
  return terminal;
}

// Lines are finished one after another, so one that takes long holds up those behind it.
void FinishLines(const std::vector<WiredPort>& ports) {
  for (const WiredPort& port : ports) port.line->Finish();
}

void AbandonLines(const std::vector<WiredPort>& ports) {
  for (const WiredPort& port : ports) port.line->Abandon();
}

}  // namespace linux_gate
