#include "linux/caller_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "linux/capture_file_line.h"
#include "linux/stream_line.h"

namespace linux_gate {
namespace {

constexpr char kTcpPrefix[] = "tcp:";
constexpr char kDescriptorPrefix[] = "fd:";
constexpr char kStandardStreams[] = "stdio";
constexpr char kDeviceDirectory[] = "/dev/";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsTtyDevice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  // Only a tty answers the terminal ioctls; opening does not wait for carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;  // let the tty's own open say why
  const bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

}  // namespace

std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, std::string& reason) {
  if (setting == kStandardStreams) return OpenStandardStreams(reason);
  if (StartsWith(setting, kTcpPrefix)) return ConnectTcp(setting.substr(sizeof kTcpPrefix - 1), reason);
  if (StartsWith(setting, kDescriptorPrefix)) {
    const std::string number = setting.substr(sizeof kDescriptorPrefix - 1);
    int fd = -1;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (number.empty() || error != std::errc() || stop != number.data() + number.size() || fd < 0) {
      reason = "not fd:N with N a descriptor number";
      return nullptr;
    }
    return OpenInheritedDescriptor(fd, reason);
  }
  if (IsTtyDevice(setting)) return OpenTtyDevice(setting, reason);
  // A device name that is not there is a missing device, never a new file in /dev.
  struct stat info {};
  if (StartsWith(setting, kDeviceDirectory) && ::stat(setting.c_str(), &info) != 0) {
    reason = "no such device";
    return nullptr;
  }
  return CaptureFileLine::Create(setting, reason);
}

}  // namespace linux_gate
