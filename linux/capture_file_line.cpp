#include "linux/capture_file_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linux/descriptor_io.h"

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

void CaptureFileLine::Transmit(const uint8_t* bytes, size_t count) {
  // Written at once, one byte time after the UART took it, so that a capture
  // shows exactly what had left the port when the program ended, however it ended.
  WriteAll(descriptor_, bytes, count);
}

}  // namespace linux_gate
