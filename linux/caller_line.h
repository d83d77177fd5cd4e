// The far side of an emulated UART: whatever carries the caller. The UART
// hands each byte over when its transmitter has finished sending it; a line
// that can carry more joins the chip when it is attached: received bytes,
// the modem lines, and the line's speed and framing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {
class Machine;
class Uart8250;
}  // namespace host

namespace linux_gate {

class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // What one byte that has left the UART's transmitter puts on the line: the
  // byte itself, or the UTF-8 sequence that a caller's terminal shows it by.
  virtual void Transmit(const uint8_t* bytes, size_t count) = 0;
  // Joins the line to the chip before the program runs. A line with settings
  // of its own (a tty) leaves them in the chip; from then on the line follows
  // what the program writes and feeds the receiver and the modem inputs.
  virtual void Attach(host::Machine& machine, host::Uart8250& chip) {
    static_cast<void>(machine);
    static_cast<void>(chip);
  }
  // What the caller sends goes through `filter` before the UART's receiver
  // (telnet's commands taken out); a line that carries nothing from the
  // caller has nothing to filter.
  using ReceiveFilter = std::function<void(std::vector<uint8_t>& bytes)>;
  virtual void FilterReceived(ReceiveFilter filter) { static_cast<void>(filter); }
  // Whether the caller is on this descriptor of the process (stdio, fd:N).
  virtual bool UsesDescriptor(int fd) const {
    static_cast<void>(fd);
    return false;
  }
  // Whether the line is a descriptor the gate was started with (stdio,
  // fd:N, DOOR32.SYS's handle): the caller's, wherever the caller sits.
  virtual bool Inherited() const { return false; }
  // The tty device that carries the caller, or 0.
  virtual dev_t TtyDevice() const { return 0; }
  // The caller has gone (the kernel hung up the tty that carries them):
  // carrier drops and later bytes go nowhere, as when a read or write fails.
  virtual void HangUp() {}
  // Bytes still waiting for a slow peer get a short while to go; borrowed
  // descriptors are left as they were found. Called before LOOP and at the end.
  virtual void Finish() {}
  // The same at once, for a gate told to stop: queued bytes are dropped, the
  // tty and the modem lines left as the driver's close leaves them, and the
  // line's own connection closed. Nothing is sent afterwards.
  virtual void Abandon() { Finish(); }
};

// Opens the line that a setting names:
//   a tty or pty device path    the caller's serial line
//   tcp:HOST:PORT               a TCP connection made now
//   stdio                       standard input and output
//   fd:N                        an inherited, connected socket, tty or pipe
//   any other path              a capture file, created or emptied
// The words tcp, stdio and fd are read in capitals or small letters; a value
// that starts with one of them (then a colon, a blank or nothing) but does
// not parse is refused, never taken for a file name (./tcp names a file).
// A capture path that is a drop file of `nodeDirectory`, however named, is
// refused before anything is opened. `label` names the setting (GATE_COM1=x)
// for what the line says later. On failure returns nullptr and the reason in
// `reason` (one short phrase).
std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, const std::string& label,
                                           const std::string& nodeDirectory, std::string& reason);

}  // namespace linux_gate
