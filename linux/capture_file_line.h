// A caller line that is a plain file: every byte the caller would see lands
// in it, in order. The file is emptied when it is opened, so one run's
// capture is the whole file. A character device that is no tty (/dev/null)
// takes the bytes as a file would; anything else that is no regular file
// (a FIFO, a socket, a block device, a directory) is refused without waiting
// on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "linux/caller_line.h"

namespace linux_gate {

class CaptureFileLine : public CallerLine {
 public:
  // nullptr and the reason when the path cannot take a capture. `label`
  // names the setting in the one line that says when writes failed.
  static std::unique_ptr<CaptureFileLine> Create(const std::string& path, const std::string& label,
                                                 std::string& reason);
  ~CaptureFileLine() override;
  CaptureFileLine(const CaptureFileLine&) = delete;
  CaptureFileLine& operator=(const CaptureFileLine&) = delete;

  void Transmit(const uint8_t* bytes, size_t count) override;
  // A file that stopped taking bytes (a full disk, /dev/full) is one line
  // on standard error, once; the run went on as on a line that takes none.
  void Finish() override;

 private:
  CaptureFileLine(int descriptor, std::string label) : descriptor_(descriptor), label_(std::move(label)) {}
  int descriptor_ = -1;
  std::string label_;
  int writeError_ = 0;  // errno of the first write that failed; nothing is written after it
  bool told_ = false;
};

}  // namespace linux_gate
