// A caller line that is a plain file: every byte the caller would see lands
// in it, in order. The file is created or emptied when it is opened, so one
// run's capture is the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "linux/caller_line.h"

namespace linux_gate {

class CaptureFileLine : public CallerLine {
 public:
  // nullptr and the reason when the file cannot be created.
  static std::unique_ptr<CaptureFileLine> Create(const std::string& path, std::string& reason);
  ~CaptureFileLine() override;
  CaptureFileLine(const CaptureFileLine&) = delete;
  CaptureFileLine& operator=(const CaptureFileLine&) = delete;

  void Transmit(const uint8_t* bytes, size_t count) override;

 private:
  explicit CaptureFileLine(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace linux_gate
