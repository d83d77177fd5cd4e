#include "linux/caller_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "linux/capture_file_line.h"
#include "linux/drop_file_identity.h"
#include "linux/inherited_streams.h"
#include "linux/setting_text.h"
#include "linux/stream_line.h"
#include "linux/tcp_connect.h"

namespace linux_gate {
namespace {

enum class Wiring : uint8_t { kPath, kTcp, kStandardStreams, kDescriptor };

constexpr char kDeviceDirectory[] = "/dev/";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The wiring word a setting starts with: its leading letters, in any case,
// followed by nothing, a colon or a blank; `rest` is what follows a colon.
// Anything else is a path.
Wiring WiringOf(const std::string& setting, std::string& rest) {
  size_t letters = 0;
  while (letters < setting.size() && std::isalpha(static_cast<unsigned char>(setting[letters])) != 0)
    ++letters;
  const bool ends = letters == setting.size();
  if (!ends && setting[letters] != ':' && setting[letters] != ' ') return Wiring::kPath;
  rest = !ends && setting[letters] == ':' ? setting.substr(letters + 1) : std::string();
  const std::string word = InSmallLetters(setting.substr(0, letters));
  if (word == "tcp") return Wiring::kTcp;
  if (word == "fd") return Wiring::kDescriptor;
  if (word == "stdio") return Wiring::kStandardStreams;
  return Wiring::kPath;
}

std::unique_ptr<CallerLine> OpenDevice(const std::string& path, std::string& reason) {
  // Opened once: closing a serial port again could drop DTR and the caller.
  // Non-blocking, so that the open does not wait for carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot open the device: ") + std::strerror(errno);
    return nullptr;
  }
  if (::isatty(fd) != 1) {
    ::close(fd);  // a device that is no tty (/dev/null) takes a capture
    return nullptr;
  }
  // A pty's master side (/dev/ptmx) makes a new pty that no caller is on.
  unsigned int ptyNumber = 0;
  if (::ioctl(fd, TIOCGPTN, &ptyNumber) == 0) {
    ::close(fd);
    reason = "a pty's master side, which opens a new pty that no caller is on";
    return nullptr;
  }
  return TtyLine(fd);
}

}  // namespace

std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, const std::string& label,
                                           const std::string& nodeDirectory, std::string& reason) {
  std::string rest;
  switch (WiringOf(setting, rest)) {
    case Wiring::kStandardStreams:
      if (setting.size() != sizeof "stdio" - 1) {
        reason = "not stdio";
        return nullptr;
      }
      return OpenStandardStreams(reason);
    case Wiring::kTcp:
      return ConnectTcp(rest, reason);
    case Wiring::kDescriptor: {
      uint32_t fd = 0;
      if (!WholeNumber(rest, INT_MAX, fd)) {
        reason = "not fd:N with N a descriptor number";
        return nullptr;
      }
      return OpenInheritedDescriptor(static_cast<int>(fd), reason);
    }
    case Wiring::kPath:
      break;
  }
  struct stat info {};
  const bool exists = ::stat(setting.c_str(), &info) == 0;
  if (exists && S_ISCHR(info.st_mode)) {
    if (std::unique_ptr<CallerLine> tty = OpenDevice(setting, reason)) return tty;
    if (!reason.empty()) return nullptr;
  } else if (!exists && StartsWith(setting, kDeviceDirectory)) {
    // A device name that is not there is a missing device, never a new file in /dev.
    reason = "no such device";
    return nullptr;
  }
  // The drop file is only ever read: a capture never empties or writes it.
  if (ReachesDropFile(setting, nodeDirectory)) {
    reason = "the drop file, which the gate only reads, not a capture file";
    return nullptr;
  }
  return CaptureFileLine::Create(setting, label, reason);
}

}  // namespace linux_gate
