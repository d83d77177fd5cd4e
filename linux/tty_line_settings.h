// A tty's line settings in the UART's terms: its speed as a divisor latch
// value and its framing as a line control byte, read at open and written
// whenever the program sets the chip.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace linux_gate {

struct UartLineSettings {
  uint16_t divisor = 0;  // 115200 / speed, never 0
  uint8_t lcr = 0;       // word length, stop bits and parity as LCR bits 0-5
};

// The chip's settings for a tty's c_cflag and speed; false for speed 0.
bool UartSettingsOf(uint32_t cflag, uint32_t speed, UartLineSettings& settings);
// `cflag` with the speed code and the framing of `settings`, its other bits
// kept; the speed in `speed`. A named speed (B9600) where one matches within
// half a percent (110.03 bit/s is B110), otherwise BOTHER and the exact speed.
uint32_t CflagFor(uint32_t cflag, const UartLineSettings& settings, uint32_t& speed);

// The tty's speed and framing; false when `fd` is no tty or its speed is 0
// (B0, a hangup request), which no divisor gives.
bool ReadTtyLineSettings(int fd, UartLineSettings& settings);

// Sets the tty's speed and framing as the chip has them (CflagFor). False
// when the tty refuses. A pty keeps 8 data bits and no parity whatever it is
// asked for; a serial port takes them all.
bool WriteTtyLineSettings(int fd, const UartLineSettings& settings);
// A break on the line while LCR 40h is set.
void SetTtyBreak(int fd, bool on);

// The line discipline as found, to be put back at the end.
struct SavedTtyModes {
  bool valid = false;
  uint32_t inputFlags = 0;
  uint32_t outputFlags = 0;
  uint32_t localFlags = 0;
  uint32_t controlFlags = 0;  // speed code, framing, CLOCAL, HUPCL, CREAD
  bool local = false;         // CLOCAL
  uint8_t controlCharacters[32] = {};
};

// Raw bytes both ways (no echo, no line editing, no translation, no flow
// control by XON/XOFF), modem status ignored by the line discipline, the
// modem lines left up at close; speed and framing stay as they are.
bool MakeTtyRaw(int fd, SavedTtyModes& saved);
// The line discipline and CLOCAL back as they were; speed and framing stay
// as the program left the UART, and HUPCL stays off so that closing the tty
// leaves DTR up, as the driver's close does. A tty whose port the program
// never used (`portUsed` false: a local logon, a drop file that names the
// other port) gets all of its settings back as found, HUPCL included.
void RestoreTtyModes(int fd, const SavedTtyModes& saved, bool portUsed);

// The speed that a divisor stands for, rounded to a whole bit per second.
uint32_t SpeedOfDivisor(uint16_t divisor);

// The device number of the tty that `fd` reaches, 0 for none. /dev/tty is a
// device of its own (5,0) that stands for the controlling terminal; this
// gives the terminal it stands for.
dev_t TtyDeviceNumber(int fd);
// The controlling terminal's device number, 0 without one.
dev_t ControllingTerminal();

}  // namespace linux_gate
