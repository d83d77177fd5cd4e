#include "linux/caller_line.h"

#include "linux/capture_file_line.h"

namespace linux_gate {

std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, std::string& reason) {
  // Every setting is a capture file for now; devices, sockets and the
  // process's own standard streams are told apart here when they come.
  return CaptureFileLine::Create(setting, reason);
}

}  // namespace linux_gate
