// The far side of an emulated UART: whatever carries the caller. The UART
// hands each byte over when its transmitter has finished sending it; a line
// that can carry more joins the chip when it is attached: received bytes,
// the modem lines, and the line's speed and framing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host {
class Machine;
class Uart8250;
}  // namespace host

namespace linux_gate {

class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // A byte that has left the UART's transmitter.
  virtual void Transmit(uint8_t byte) = 0;
  // Joins the line to the chip before the program runs. A line with settings
  // of its own (a tty) leaves them in the chip; from then on the line follows
  // what the program writes and feeds the receiver and the modem inputs.
  virtual void Attach(host::Machine& machine, host::Uart8250& chip) {
    static_cast<void>(machine);
    static_cast<void>(chip);
  }
  // Whether the caller is on this descriptor of the process (stdio, fd:N).
  virtual bool UsesDescriptor(int fd) const {
    static_cast<void>(fd);
    return false;
  }
  // The tty device that carries the caller (st_rdev), or 0.
  virtual dev_t TtyDevice() const { return 0; }
  // Bytes still waiting for a slow peer get a short while to go; borrowed
  // descriptors are left as they were found. Called before LOOP and at the end.
  virtual void Finish() {}
};

// Opens the line that a setting names:
//   a tty or pty device path    the caller's serial line
//   tcp:HOST:PORT               a TCP connection made now
//   stdio                       standard input and output
//   fd:N                        an inherited, connected socket, tty or pipe
//   any other path              a capture file, created or emptied
// On failure returns nullptr and the reason in `reason` (one short phrase).
std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, std::string& reason);

}  // namespace linux_gate
