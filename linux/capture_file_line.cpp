#include "linux/capture_file_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linux/descriptor_io.h"
#include "platform/host/machine.h"

namespace linux_gate {

std::unique_ptr<CaptureFileLine> CaptureFileLine::Create(const std::string& path, std::string& reason) {
  // Not emptied here: a dry run writes its capture over the old one and cuts
  // the rest. Emptying a file that the last run has just written makes the
  // file system wait for those bytes to reach the disk first (ext4 writes a
  // file that was emptied and written again out as it is closed), which
  // costs a dry run more than all of its own work.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    reason = std::string("cannot create the capture file: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  const bool regular = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  return std::unique_ptr<CaptureFileLine>(new CaptureFileLine(descriptor, regular));
}

CaptureFileLine::~CaptureFileLine() {
  if (descriptor_ < 0) return;
  Finish();
  ::close(descriptor_);
}

void CaptureFileLine::Attach(host::Machine& machine, host::Uart8250& chip) {
  static_cast<void>(chip);
  // Called only while the clock runs in real time.
  machine.WhenCaughtUp([this] { CaughtUp(); });
}

void CaptureFileLine::Transmit(const uint8_t* bytes, size_t count) {
  // Each byte has left the UART by now, one byte time after the UART took it.
  held_.insert(held_.end(), bytes, bytes + count);
}

void CaptureFileLine::CaughtUp() {
  // A reader following the file sees this run from its first byte on.
  if (!cut_) CutAfterWritten();
  WriteHeld();
}

void CaptureFileLine::Finish() {
  WriteHeld();
  if (!cut_) CutAfterWritten();
}

void CaptureFileLine::WriteHeld() {
  if (held_.empty()) return;
  WriteAll(descriptor_, held_.data(), held_.size());
  held_.clear();
}

void CaptureFileLine::CutAfterWritten() {
  cut_ = true;
  if (!regular_) return;
  // Where the writes have got to: a write that failed half-way leaves no
  // hole. Only a longer file is cut: cutting costs a journal entry.
  const off_t written = ::lseek(descriptor_, 0, SEEK_CUR);
  struct stat info {};
  if (written >= 0 && ::fstat(descriptor_, &info) == 0 && info.st_size > written)
    static_cast<void>(::ftruncate(descriptor_, written));
}

}  // namespace linux_gate
