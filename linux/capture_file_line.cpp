#include "linux/capture_file_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "linux/descriptor_io.h"
#include "platform/host/machine.h"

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

// The regular files that a line of this process captures into.
std::vector<const CaptureFileLine*> openCaptures;

}  // namespace

CaptureFileLine::CaptureFileLine(int descriptor, const struct stat& file, std::string label)
    : descriptor_(descriptor),
      regular_(S_ISREG(file.st_mode)),
      device_(file.st_dev),
      inode_(file.st_ino),
      label_(std::move(label)) {
  if (regular_) openCaptures.push_back(this);
}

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
  // without a reader) or below. Not emptied here: a dry run writes its
  // capture over the old one and cuts the rest, since emptying a file that
  // the last run has just written makes the file system wait for those
  // bytes to reach the disk first (ext4 writes out a file that was emptied
  // and written again as it is closed), which costs a dry run more than all
  // of its own work.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    reason = errno == ENXIO ? "a FIFO, not a capture file"
                            : std::string("cannot create the capture file: ") + std::strerror(errno);
    return nullptr;
  }
  const char* what = ::fstat(descriptor, &info) != 0 ? "cannot be examined" : NotACaptureFile(info.st_mode);
  if (what == nullptr && S_ISCHR(info.st_mode) && ::isatty(descriptor) == 1) what = "a tty opened as a file";
  std::string taken;
  if (what == nullptr && S_ISREG(info.st_mode)) {
    // Opened without emptying it, so the other line's capture is as it was.
    for (const CaptureFileLine* other : openCaptures) {
      if (other->device_ == info.st_dev && other->inode_ == info.st_ino) {
        taken = "the same file as the capture of " + other->label_;
        what = taken.c_str();
        break;
      }
    }
  }
  if (what != nullptr) {
    reason = what;
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<CaptureFileLine>(new CaptureFileLine(descriptor, info, label));
}

CaptureFileLine::~CaptureFileLine() {
  openCaptures.erase(std::remove(openCaptures.begin(), openCaptures.end(), this), openCaptures.end());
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
  // After a failed write nothing more: no capture with a hole in it.
  if (writeError_ == 0) held_.insert(held_.end(), bytes, bytes + count);
}

void CaptureFileLine::CaughtUp() {
  // A reader following the file sees this run from its first byte on.
  if (!cut_) CutAfterWritten();
  WriteHeld();
}

void CaptureFileLine::Finish() {
  WriteHeld();
  if (!cut_) CutAfterWritten();
  if (writeError_ == 0 || told_) return;
  told_ = true;
  WriteAll(STDERR_FILENO, "gate: " + label_ + ": cannot write the capture file: " +
                              std::strerror(writeError_) + "; the bytes from then on are lost\n");
}

void CaptureFileLine::WriteHeld() {
  if (held_.empty()) return;
  if (writeError_ == 0 && !WriteAll(descriptor_, held_.data(), held_.size()))
    writeError_ = errno != 0 ? errno : EIO;
  held_.clear();
}

void CaptureFileLine::CutAfterWritten() {
  cut_ = true;
  if (!regular_) return;
  // Where the writes have got to: a write that failed half-way leaves no
  // hole. Only a longer file is cut: cutting costs a journal entry.
  const off_t written = ::lseek(descriptor_, 0, SEEK_CUR);
  struct stat info {};
  if (written < 0 || ::fstat(descriptor_, &info) != 0) return;
  if (info.st_size > written && ::ftruncate(descriptor_, written) != 0 && writeError_ == 0)
    writeError_ = errno;
}

}  // namespace linux_gate
