// A caller line that is a plain file: every byte the caller would see lands
// in it, in order, and one run's capture is the whole file. A character
// device that is no tty (/dev/null) takes the bytes as a file would;
// anything else that is no regular file (a FIFO, a socket, a block device, a
// directory) is refused without waiting on it.
//
// The bytes are written together: in real time, those that left the UART
// meanwhile each time the machine has caught up with the real clock, so that
// a reader following the file sees them at the line's pace (the file is
// emptied before the first of them); in virtual time, all at once when the
// line is finished (before LOOP and at the end), over the file's old bytes,
// which are then cut off. Either way the file ends up holding exactly what
// left the UART. One file (by device and inode) takes one port's capture at
// a time: a second port naming it, however, is refused, since each would cut
// the other's bytes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linux/caller_line.h"

namespace linux_gate {

class CaptureFileLine : public CallerLine {
 public:
  // nullptr and the reason when the path cannot take a capture (also when
  // it is a regular file that another line of this process captures into).
  // `label` names the setting in the one line that says when writes failed,
  // and in the reason a second port naming the same file is given.
  static std::unique_ptr<CaptureFileLine> Create(const std::string& path, const std::string& label,
                                                 std::string& reason);
  // Writes what is still held.
  ~CaptureFileLine() override;
  CaptureFileLine(const CaptureFileLine&) = delete;
  CaptureFileLine& operator=(const CaptureFileLine&) = delete;

  void Transmit(const uint8_t* bytes, size_t count) override;
  void Attach(host::Machine& machine, host::Uart8250& chip) override;
  // Writes what is held. A file that stopped taking bytes (a full disk,
  // /dev/full) is one line on standard error, once; the run went on as on a
  // line that takes none.
  void Finish() override;

 private:
  CaptureFileLine(int descriptor, const struct stat& file, std::string label);
  // The machine has caught up with the real clock: what left the UART goes out.
  void CaughtUp();
  void WriteHeld();
  // Nothing of an earlier run is left beyond what this one has written.
  void CutAfterWritten();

  int descriptor_ = -1;
  bool regular_ = false;  // a regular file, which can be cut; /dev/null cannot
  dev_t device_ = 0;      // the file, by device and inode
  ino_t inode_ = 0;
  std::string label_;
  bool cut_ = false;      // the file holds nothing beyond what this run wrote
  std::vector<uint8_t> held_;
  int writeError_ = 0;  // errno of the first write that failed; nothing is written after it
  bool told_ = false;
};

}  // namespace linux_gate
