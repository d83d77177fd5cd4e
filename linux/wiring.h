// The emulated PC's serial wiring, as a DOS emulator's serial settings are:
// which COM ports have a UART, and what carries each one's line. Read from
// the environment:
//   GATE_COM1 .. GATE_COM4    what carries the port's line (linux/caller_line.h):
//                             a tty or pty path, tcp:HOST:PORT, stdio, fd:N,
//                             or a file that receives every byte the caller
//                             would see; unset or empty: no UART at that port
//   GATE_COM1_BAUD ..         the speed the BBS left the UART at, for a line
//                             without a speed of its own (all but a tty, whose
//                             own speed counts): 115200 divided by a whole
//                             number; 38400 when unset
//   GATE_COM1_CHARSET ..      what the caller's terminal takes: cp437 (the
//                             bytes as they leave the UART; when unset) or
//                             utf-8 (each byte that leaves the UART written
//                             as the UTF-8 of its glyph, control codes as
//                             they are); the caller's own bytes are never
//                             translated
//   GATE_COM1_TELNET ..       on or off: telnet's framing on the line
//                             (linux/telnet_framing.h); on by default for
//                             COM1 when the drop file is DOOR32.SYS with comm
//                             type 2 (telnet), off for everything else
//   GATE_COM1_UART ..         the UART's chip, a row of uart::kChips by its
//                             name in any case: 16450 (the default), 16550a,
//                             16750, a chip with FIFOs left with them on at
//                             its highest trigger level; any other value is
//                             the default and one line on standard error
// When the drop file is DOOR32.SYS with comm type 1 (serial) or 2 (telnet)
// and GATE_COM1 is unset (set but empty, it leaves COM1 without a UART as
// always), COM1 is wired to the descriptor on its line 2,
// which the board has handed the gate, as fd:N is (it must be an open,
// connected socket or a tty); any other comm type than those and 0 (local)
// is one line on standard error.
// COM1 is the UART at 3F8h on IRQ 4, COM2 at 2F8h on IRQ 3, COM3 at 3E8h on
// IRQ 4, COM4 at 2E8h on IRQ 3. A setting that cannot be used leaves that
// port without a UART, and one line on standard error names the setting
// and the reason.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "linux/board_drop_file.h"
#include "linux/caller_line.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"

namespace host {
class Machine;
}

namespace linux_gate {

// A COM port's place on the PC's bus.
struct ComPortPlace {
  int number = 0;  // 1 for COM1
  uint16_t base = 0;
  uint8_t irq = 0;
};
inline constexpr ComPortPlace kComPorts[] = {{1, com::kCom1.base, com::kCom1.irq},
                                             {2, com::kCom2.base, com::kCom2.irq},
                                             {3, com::kCom3.base, com::kCom3.irq},
                                             {4, com::kCom4.base, com::kCom4.irq}};

inline constexpr uint32_t kDefaultBaud = 38400;

// "COM1" for COM1.
std::string PortName(const ComPortPlace& place);

// What the bytes that leave a port's UART become on its line.
enum class Charset : uint8_t { kCp437, kUtf8 };

// What the environment asks for one port.
struct PortSetting {
  ComPortPlace place;
  std::string target;    // the value of GATE_COMn, or fd:N from DOOR32.SYS
  uint16_t divisor = 0;  // the divisor latch for the speed asked for
  Charset charset = Charset::kCp437;
  bool telnet = false;        // telnet's framing on the line
  const uart::Chip* chip = &uart::k16450;  // GATE_COMn_UART's row
  int boardDescriptor = -1;   // DOOR32.SYS's descriptor (the target fd:N); -1: GATE_COMn's target
};

// Reads the settings through `lookup` (getenv's shape: nullptr when unset),
// with what DOOR32.SYS says of the caller's line when it is the drop file.
// Ports that are asked for and usable are in the result; each unusable one
// adds one line (without its line end) to `problems`.
using EnvironmentLookup = std::function<const char*(const char* name)>;
std::vector<PortSetting> ReadPortSettings(const EnvironmentLookup& lookup, std::vector<std::string>& problems,
                                          const Door32Line& door = {});

// The divisor for a speed, or 0 when the UART cannot run at it.
uint16_t DivisorForBaud(const std::string& speed);
// The charset a GATE_COMn_CHARSET value names ("cp437" or "utf-8", in capitals
// or small letters); false for any other.
bool CharsetNamed(const std::string& name, Charset& charset);
// "on" or "off" in capitals or small letters; false for any other.
bool SwitchNamed(const std::string& name, bool& on);
// The row of uart::kChips that a GATE_COMn_UART value names (its name in
// capitals or small letters); nullptr for any other.
const uart::Chip* ChipNamed(const std::string& name);

// The line control a BBS leaves a port at: word length 11b (8 data bits), no
// parity, 1 stop bit.
inline constexpr uint8_t kLineControl8N1 = uart::kLcrWordLengthMask;

// One port as wired: where it sits and what carries its line. The UART's
// sink shares the line, so the line lives as long as either needs it.
struct WiredPort {
  ComPortPlace place;
  std::shared_ptr<CallerLine> line;
};

// Adds a UART for every usable setting, the chip asked for, left at its
// speed with 8N1, DTR and RTS up (a tty's own speed, framing and modem lines
// where it has them) and its FIFOs, where it has them, on at its highest
// trigger level, and its line attached; each problem is one line on `errors`.
// A capture file never reaches a drop file of `dropDirectory` (the one the
// gate reads lies there; empty: the machine's directory).
std::vector<WiredPort> WireComPorts(host::Machine& machine, const EnvironmentLookup& lookup,
                                    std::ostream& errors, const Door32Line& door = {},
                                    const std::string& dropDirectory = {});
// The same, each problem's line (with its line end) added to `errors`.
std::vector<WiredPort> WireComPorts(host::Machine& machine, const EnvironmentLookup& lookup,
                                    std::string& errors, const Door32Line& door = {},
                                    const std::string& dropDirectory = {});

// The ports that a local logon does not silence: those on a descriptor the
// gate was started with (CallerLine::Inherited), bit n - 1 for COMn.
uint8_t PortsCarryingTheCaller(const std::vector<WiredPort>& ports);

// Where the local screen goes: standard output, unless a line carries the
// caller there (stdio); then the controlling terminal, unless that is the
// caller's tty too (a door on the caller's own pty); otherwise nowhere (-1).
// A descriptor other than standard output is the caller's to close.
int LocalScreenDescriptor(const std::vector<WiredPort>& ports);

// Whether a port's line is the tty `device` (a device number, 0 for none).
bool CarriedOn(const WiredPort& port, dev_t device);

// Every line's last bytes sent and its borrowed descriptors as found.
void FinishLines(const std::vector<WiredPort>& ports);
// The same at once, for a gate told to stop (CallerLine::Abandon).
void AbandonLines(const std::vector<WiredPort>& ports);

}  // namespace linux_gate
