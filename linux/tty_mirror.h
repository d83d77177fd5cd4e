// The tty's side of an emulated UART: the chip's modem inputs follow the
// tty's (carrier, CTS, DSR, RI where it has modem lines), and the tty
// follows the speed, framing, break and DTR/RTS that the program writes to
// the chip. A line with no tty, or a pty, which has no modem lines, shows
// carrier for as long as the caller is there, with CTS and DSR up.
#pragma once

#include <cstdint>

#include "linux/tty_line_settings.h"

namespace host {
class Uart8250;
}  // namespace host

namespace linux_gate {

class TtyMirror {
 public:
  // Joins the chip: on a tty (ttyFd >= 0) the chip starts at its speed and
  // framing and at the DTR and RTS the BBS left it with.
  void Attach(int ttyFd, host::Uart8250& chip);
  // The chip's modem inputs read in for the first time, with no change left
  // to report: the line has been in this state for a while.
  void StartInputs(bool callerGone);
  // The tty's modem lines are read (a pty has none).
  bool HasModemLines() const { return hasModemLines_; }
  // The chip's modem inputs as the tty has them now; carrier off once the
  // caller has gone.
  void ReadInputs(bool callerGone);
  // The modem has lost carrier; it is still there (CTS, DSR as they were).
  void DropCarrier();
  // The tty takes the divisor and framing the program wrote (once DLAB is
  // clear) and its break.
  void FollowLineSettings();
  // The tty's DTR and RTS as the chip's MCR has them.
  void FollowOutputs(uint8_t mcr);
  // DTR kept as the chip has it, RTS as found: what the driver's close leaves.
  void LeaveOutputsAsTheCloseDoes();
  // The tty is closed: nothing more is written to it.
  void Release() { ttyFd_ = -1; }

 private:
  int ttyFd_ = -1;
  host::Uart8250* chip_ = nullptr;
  bool hasModemLines_ = false;
  uint8_t foundMcr_ = 0;        // DTR and RTS as the BBS left them
  UartLineSettings mirrored_;   // what the tty was last given
  bool breakOn_ = false;
};

}  // namespace linux_gate
