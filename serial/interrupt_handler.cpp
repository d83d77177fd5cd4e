#include "platform/cpu.h"
#include "serial/com_driver.h"
#include "serial/port_state.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"

namespace serial {
namespace {

// A UART that never reports "nothing pending" must not hold the machine in
// here: after this many causes the entry ends with its EOI all the same.
constexpr uint8_t kMaxCausesPerEntry = 32;

void ServeTransmitterEmpty(PortState& s) {
  const uint16_t ier = uart::At(s.basePort, uart::Reg::kIer);
  if (s.txCount == 0) {
    platform::OutByte(ier, platform::InByte(ier) & static_cast<uint8_t>(~uart::kIerThri));
    return;
  }
  if ((platform::InByte(uart::At(s.basePort, uart::Reg::kLsr)) & uart::kLsrThre) == 0) return;
  const uint16_t tail = s.txTail;
  platform::OutByte(uart::At(s.basePort, uart::Reg::kThr), platform::FarReadByte(s.txSegment, tail));
  s.txCount = static_cast<uint16_t>(s.txCount - 1);
  s.txTail = NextRingIndex(tail, s.txSize);
}

void ServeReceivedData(PortState& s) {
  // Reading RBR clears the cause even when the byte has no room.
  const uint8_t byte = platform::InByte(uart::At(s.basePort, uart::Reg::kRbr));
  if (s.rxCount >= s.rxSize) return;
  const uint16_t head = s.rxHead;
  platform::FarWriteByte(s.rxSegment, head, byte);
  s.rxCount = static_cast<uint16_t>(s.rxCount + 1);
  s.rxHead = NextRingIndex(head, s.rxSize);
}

}  // namespace

void ComIsr() {
  PortState& s = portState;
  const uint16_t iirPort = uart::At(s.basePort, uart::Reg::kIir);
  for (uint8_t served = 0; served < kMaxCausesPerEntry; ++served) {
    const uint8_t iir = platform::InByte(iirPort);
    if ((iir & uart::kIirNoInt) != 0) break;
    // The mask drops the FIFO bits (C0h) a 16550 shows when another program
    // left its FIFOs on; its receive timeout (0Ch) then reads as received data.
    switch (iir & uart::kIirIdMask) {
      case uart::kIirThri:
        ServeTransmitterEmpty(s);
        break;
      case uart::kIirRdi:
        ServeReceivedData(s);
        break;
      case uart::kIirRlsi:
        platform::InByte(uart::At(s.basePort, uart::Reg::kLsr));
        break;
      default:
        platform::InByte(uart::At(s.basePort, uart::Reg::kMsr));
        break;
    }
  }
  platform::OutByte(pic::kCommandPort, pic::kNonSpecificEoi);
}

}  // namespace serial
