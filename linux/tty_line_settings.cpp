// termios2 (the kernel's own structure) so that any speed the divisor latch
// gives can be set, also those without a Bnnn name; it cannot share a file
// with <termios.h>.
#include "linux/tty_line_settings.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/pc/uart.h"

namespace linux_gate {
namespace {

struct NamedSpeed {
  uint32_t speed;
  tcflag_t code;
};
constexpr NamedSpeed kNamedSpeeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};
// A divisor's speed counts as a named one within half a percent (110 and
// 134.5 bit/s come out at 110.03 and 134.4).
constexpr uint32_t kNamedSpeedTolerancePerMille = 5;

// The character sizes by LCR's word length bits (0-3: 5-8 data bits).
constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};

bool GetSettings(int fd, termios2& t) {
  int result = 0;
  do {
    result = ::ioctl(fd, TCGETS2, &t);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

bool SetSettings(int fd, const termios2& t) {
  int result = 0;
  do {
    result = ::ioctl(fd, TCSETS2, &t);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

uint32_t SpeedOfDivisor(uint16_t divisor) {
  // A divisor of 0 counts 65,536 on the chip.
  const uint32_t counts = divisor == 0 ? 65536u : divisor;
  return (uart::kBaudBase + counts / 2) / counts;
}

bool UartSettingsOf(uint32_t cflag, uint32_t speed, UartLineSettings& settings) {
  if (speed == 0) return false;
  const uint32_t divisor = (uart::kBaudBase + speed / 2) / speed;
  settings.divisor = static_cast<uint16_t>(divisor < 1 ? 1 : (divisor > 0xFFFF ? 0xFFFF : divisor));
  uint8_t lcr = 0;
  while (kSizes[lcr] != (cflag & CSIZE)) ++lcr;
  if (cflag & CSTOPB) lcr |= uart::kLcrStop;
  if (cflag & PARENB) {
    lcr |= uart::kLcrParity;
    // The UART's even-parity bit is the opposite of PARODD; with stick
    // parity (CMSPAR) the same bit picks space (set) or mark (clear).
    if (!(cflag & PARODD)) lcr |= uart::kLcrEvenParity;
    if (cflag & CMSPAR) lcr |= uart::kLcrStickParity;
  }
  settings.lcr = lcr;
  return true;
}

uint32_t CflagFor(uint32_t cflag, const UartLineSettings& settings, uint32_t& speed) {
  speed = SpeedOfDivisor(settings.divisor);
  tcflag_t code = BOTHER;
  for (const NamedSpeed& named : kNamedSpeeds) {
    const uint32_t off = speed > named.speed ? speed - named.speed : named.speed - speed;
    if (off * 1000 <= named.speed * kNamedSpeedTolerancePerMille) {
      code = named.code;
      break;
    }
  }
  // Input speed bits 0: the input runs at the output speed.
  cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  cflag |= code;
  const uint8_t lcr = settings.lcr & uart::kLcrFraming;
  cflag |= kSizes[lcr & uart::kLcrWordLengthMask];
  if (lcr & uart::kLcrStop) cflag |= CSTOPB;
  if (lcr & uart::kLcrParity) {
    cflag |= PARENB;
    if (!(lcr & uart::kLcrEvenParity)) cflag |= PARODD;
    if (lcr & uart::kLcrStickParity) cflag |= CMSPAR;
  }
  return cflag;
}

bool ReadTtyLineSettings(int fd, UartLineSettings& settings) {
  termios2 t{};
  return GetSettings(fd, t) && UartSettingsOf(t.c_cflag, t.c_ospeed, settings);
}

bool WriteTtyLineSettings(int fd, const UartLineSettings& settings) {
  termios2 t{};
  if (!GetSettings(fd, t)) return false;
  uint32_t speed = 0;
  t.c_cflag = CflagFor(t.c_cflag, settings, speed);
  t.c_ospeed = speed;
  t.c_ispeed = speed;
  return SetSettings(fd, t);
}

void SetTtyBreak(int fd, bool on) { ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK); }

bool MakeTtyRaw(int fd, SavedTtyModes& saved) {
  termios2 t{};
  if (!GetSettings(fd, t)) return false;
  static_assert(sizeof saved.controlCharacters >= sizeof t.c_cc);
  saved.valid = true;
  saved.inputFlags = t.c_iflag;
  saved.outputFlags = t.c_oflag;
  saved.localFlags = t.c_lflag;
  saved.controlFlags = t.c_cflag;
  saved.local = (t.c_cflag & CLOCAL) != 0;
  for (std::size_t i = 0; i < sizeof t.c_cc; ++i) saved.controlCharacters[i] = t.c_cc[i];
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CLOCAL: carrier is the program's business (it reads DCD), not a reason
  // for the kernel to hang the line up. No HUPCL: DTR stays as the UART leaves it.
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return SetSettings(fd, t);
}

void RestoreTtyModes(int fd, const SavedTtyModes& saved, bool portUsed) {
  termios2 t{};
  if (!saved.valid || !GetSettings(fd, t)) return;
  t.c_iflag = saved.inputFlags;
  t.c_oflag = saved.outputFlags;
  t.c_lflag = saved.localFlags;
  if (!portUsed) {
    t.c_cflag = saved.controlFlags;  // its speeds were never written either
  } else if (!saved.local) {
    t.c_cflag &= ~CLOCAL;
  }
  for (std::size_t i = 0; i < sizeof t.c_cc; ++i) t.c_cc[i] = saved.controlCharacters[i];
  SetSettings(fd, t);
}

dev_t TtyDeviceNumber(int fd) {
  // TIOCGDEV answers in the kernel's own encoding of a device number.
  unsigned int encoded = 0;
  if (::ioctl(fd, TIOCGDEV, &encoded) == 0) {
    const unsigned int major = (encoded & 0xFFF00u) >> 8;
    const unsigned int minor = (encoded & 0xFFu) | ((encoded >> 12) & 0xFFF00u);
    return makedev(major, minor);
  }
  struct stat info {};
  if (::isatty(fd) != 1 || ::fstat(fd, &info) != 0) return 0;
  return info.st_rdev;
}

dev_t ControllingTerminal() {
  const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return 0;
  const dev_t device = TtyDeviceNumber(terminal);
  ::close(terminal);
  return device;
}

}  // namespace linux_gate
