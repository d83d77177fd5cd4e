// A fresh PC with a UART at COM1 (3F8h, IRQ 4), left by the BBS at 2400 bit/s
// 8N1, and the helpers the serial driver's tests share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "serial/com_driver.h"
#include "serial/port_state.h"
#include "serial/zar.h"
#include "tests/support/counted_text.h"
#include "tests/support/pc_fixture.h"

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint8_t kCom1Vector = 0x0C;
inline constexpr uint16_t k2400Baud = 48;

class SerialTest : public PcTest {
 protected:
  SerialTest() : com1(machine.AddUart(kCom1, 4)) { com1.Configure(k2400Baud, 0x03); }

  int16_t Open(int16_t port = 1, int16_t receiveSize = 128, int16_t transmitSize = 128) {
    int16_t status = -1;
    serial::ComOpen(port, receiveSize, transmitSize, status);
    return status;
  }

  // The trace as one line per event; DOS calls shortened to the registers
  // that the driver's calls carry.
  std::vector<std::string> TraceSteps() {
    std::vector<std::string> steps;
    for (const host::TraceEvent& event : machine.trace().events()) {
      if (event.kind != host::TraceEvent::Kind::kInterrupt) {
        steps.push_back(event.Line());
        continue;
      }
      char line[40];
      const uint8_t function = event.in.ah();
      if (function == 0x48) {
        std::snprintf(line, sizeof line, "int %02x ah=48 bx=%04x", event.number, event.in.bx);
      } else if (function == 0x49) {
        std::snprintf(line, sizeof line, "int %02x ah=49 es=%04x", event.number, event.in.es);
      } else {
        std::snprintf(line, sizeof line, "int %02x ah=%02x al=%02x", event.number, function, event.in.al());
      }
      steps.push_back(line);
    }
    return steps;
  }

  std::vector<uint8_t> RingBytes(uint16_t segment, uint16_t offset, uint16_t count) {
    std::vector<uint8_t> bytes;
    for (uint16_t i = 0; i < count; ++i)
      bytes.push_back(machine.ReadByte(segment, static_cast<uint16_t>(offset + i)));
    return bytes;
  }

  // Lets virtual time pass until the UART has sent everything handed to it.
  void DrainTransmitter(int64_t limit_ns = 10 * host::kNsPerSecond) {
    machine.IdleUntil([&] { return serial::portState.txCount == 0 && com1.TransmitterIdle(); }, limit_ns);
  }

  host::Uart8250& com1;
  serial::PortState& state = serial::portState;
};
