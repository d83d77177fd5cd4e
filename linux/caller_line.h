// The far side of an emulated UART: whatever carries the caller. The UART
// hands each byte over when its transmitter has finished sending it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace linux_gate {

class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // A byte that has left the UART's transmitter.
  virtual void Transmit(uint8_t byte) = 0;
  // Received bytes, the modem lines (DTR/RTS out, DCD/CTS/DSR/RI in) and the
  // line's speed and framing join here when a line can carry them.
};

// Opens the line that a setting names. On failure returns nullptr and the
// reason in `reason` (one short phrase).
std::unique_ptr<CallerLine> OpenCallerLine(const std::string& setting, std::string& reason);

}  // namespace linux_gate
