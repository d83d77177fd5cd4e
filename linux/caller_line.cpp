#include "linux/caller_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "linux/capture_file_line.h"
#include "linux/inherited_streams.h"
#include "linux/setting_text.h"
#include "linux/stream_line.h"
#include "linux/tcp_connect.h"

namespace linux_gate {
namespace {

constexpr char kTcpPrefix[] = "tcp:";
constexpr char kDescriptorPrefix[] = "fd:";
constexpr char kStandardStreams[] = "stdio";
constexpr char kDeviceDirectory[] = "/dev/";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, std::string& reason) {
  if (setting == kStandardStreams) return OpenStandardStreams(reason);
  if (StartsWith(setting, kTcpPrefix)) return ConnectTcp(setting.substr(sizeof kTcpPrefix - 1), reason);
  if (StartsWith(setting, kDescriptorPrefix)) {
    uint32_t fd = 0;
    if (!WholeNumber(std::string_view(setting).substr(sizeof kDescriptorPrefix - 1), INT_MAX, fd)) {
      reason = "not fd:N with N a descriptor number";
      return nullptr;
    }
    return OpenInheritedDescriptor(static_cast<int>(fd), reason);
  }
  struct stat info {};
  const bool exists = ::stat(setting.c_str(), &info) == 0;
  if (exists && S_ISCHR(info.st_mode)) {
    // Opened once: closing a serial port again could drop DTR and the caller.
    // Non-blocking, so that the open does not wait for carrier.
    const int fd = ::open(setting.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::string("cannot open the device: ") + std::strerror(errno);
      return nullptr;
    }
    if (::isatty(fd) == 1) return TtyLine(fd);
    ::close(fd);  // a device that is no tty (/dev/null) takes a capture
  } else if (!exists && StartsWith(setting, kDeviceDirectory)) {
    // A device name that is not there is a missing device, never a new file in /dev.
    reason = "no such device";
    return nullptr;
  }
  return CaptureFileLine::Create(setting, reason);
}

}  // namespace linux_gate
