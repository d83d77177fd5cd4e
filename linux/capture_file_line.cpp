#include "linux/capture_file_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linux_gate {

std::unique_ptr<CaptureFileLine> CaptureFileLine::Create(const std::string& path, std::string& reason) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    reason = std::string("cannot create the capture file: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<CaptureFileLine>(new CaptureFileLine(descriptor));
}

CaptureFileLine::~CaptureFileLine() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void CaptureFileLine::Transmit(uint8_t byte) {
  // Written at once, one byte time after the UART took it, so that a capture
  // shows exactly what had left the port when the program ended, however it ended.
  ssize_t written = 0;
  do {
    written = ::write(descriptor_, &byte, 1);
  } while (written < 0 && errno == EINTR);
}

}  // namespace linux_gate
