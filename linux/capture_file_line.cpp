#include "linux/capture_file_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "linux/descriptor_io.h"

namespace linux_gate {
namespace {

// What a path is when it cannot take a capture; nullptr when it can.
const char* NotACaptureFile(mode_t mode) {
  if (S_ISREG(mode) || S_ISCHR(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "a FIFO, not a capture file";
  if (S_ISSOCK(mode)) return "a socket, not a capture file";
  if (S_ISBLK(mode)) return "a block device, not a capture file";
  if (S_ISDIR(mode)) return "a directory, not a capture file";
  return "not a file that can take a capture";
}

}  // namespace

std::unique_ptr<CaptureFileLine> CaptureFileLine::Create(const std::string& path, const std::string& label,
                                                         std::string& reason) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (const char* const what = NotACaptureFile(info.st_mode)) {
      reason = what;
      return nullptr;
    }
  }
  // Never waits: a FIFO put in the path's place meanwhile fails here (ENXIO
  // without a reader) or below; emptied only once it is known to be a file.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    reason = errno == ENXIO ? "a FIFO, not a capture file"
                            : std::string("cannot create the capture file: ") + std::strerror(errno);
    return nullptr;
  }
  const char* what = ::fstat(descriptor, &info) != 0 ? "cannot be examined" : NotACaptureFile(info.st_mode);
  if (what == nullptr && S_ISCHR(info.st_mode) && ::isatty(descriptor) == 1) what = "a tty opened as a file";
  if (what == nullptr && S_ISREG(info.st_mode) && ::ftruncate(descriptor, 0) != 0) {
    reason = std::string("cannot empty the capture file: ") + std::strerror(errno);
    ::close(descriptor);
    return nullptr;
  }
  if (what != nullptr) {
    reason = what;
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<CaptureFileLine>(new CaptureFileLine(descriptor, label));
}

CaptureFileLine::~CaptureFileLine() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void CaptureFileLine::Transmit(const uint8_t* bytes, size_t count) {
  // Written at once, one byte time after the UART took it, so that a capture
  // shows exactly what had left the port when the program ended, however it
  // ended. After a failed write nothing more: no capture with a hole in it.
  if (writeError_ != 0) return;
  if (!WriteAll(descriptor_, bytes, count)) writeError_ = errno != 0 ? errno : EIO;
}

void CaptureFileLine::Finish() {
  if (writeError_ == 0 || told_) return;
  told_ = true;
  WriteAll(STDERR_FILENO, "gate: " + label_ + ": cannot write the capture file: " +
                              std::strerror(writeError_) + "; the bytes from then on are lost\n");
}

}  // namespace linux_gate
