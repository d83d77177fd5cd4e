#include "platform/cpu.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/port_state.h"
#include "serial/uart_access.h"

namespace serial {
namespace {

// A UART that never reports "nothing pending" must not hold the machine in
// here: after this many causes the entry ends with its EOI all the same.
constexpr uint8_t kMaxCausesPerEntry = 32;
// Entries in a row that may end at the cap and still ask for another (below).
constexpr uint8_t kMaxCappedEntriesInARow = 8;

using uart::Reg;

void ServeTransmitterEmpty(PortState& s, uint16_t base) {
  if (s.txCount == 0) {
    WriteUart(base, Reg::kIer, ReadUart(base, Reg::kIer) & static_cast<uint8_t>(~uart::kIerThri));
    return;
  }
  if ((ReadUart(base, Reg::kLsr) & uart::kLsrThre) == 0) return;
  SendOldestQueuedByte(s, base);
}

void ServeReceivedData(PortState& s, uint16_t base) {
  // Reading RBR clears the cause even when the byte has no room.
  const uint8_t byte = ReadUart(base, Reg::kRbr);
  if (s.rxCount >= s.rxSize) return;
  const uint16_t head = s.rxHead;
  platform::FarWriteByte(s.rxSegment, head, byte);
  s.rxCount = static_cast<uint16_t>(s.rxCount + 1);
  s.rxHead = NextRingIndex(head, s.rxSize);
}

}  // namespace

void ComIsr() {
  PortState& s = portState;
  const uint16_t base = s.basePort;
  uint8_t served = 0;
  for (; served < kMaxCausesPerEntry; ++served) {
    const uint8_t iir = ReadUart(base, Reg::kIir);
    if ((iir & uart::kIirNoInt) != 0) break;
    // The mask drops the FIFO bits (C0h) a 16550 shows when another program
    // left its FIFOs on; its receive timeout (0Ch) then reads as received data.
    switch (iir & uart::kIirIdMask) {
      case uart::kIirThri:
        ServeTransmitterEmpty(s, base);
        break;
      case uart::kIirRdi:
        ServeReceivedData(s, base);
        break;
      case uart::kIirRlsi:
        ReadUart(base, Reg::kLsr);
        break;
      default:
        ReadUart(base, Reg::kMsr);
        break;
    }
  }
  if (served < kMaxCausesPerEntry) {
    s.cappedEntries = 0;
  } else if (s.cappedEntries < kMaxCappedEntriesInARow) {
    // The 8259 takes the UART's interrupt on the rising edge of its line: an
    // entry that ends with a cause still pending leaves the line high, and no
    // interrupt would come again (a burst after the CPU was held, a FIFO at a
    // low trigger level). Turning the enables off and on lowers and raises the
    // line, and the 8259 holds that request until the EOI below. A UART that
    // never stops asking gets this only so many times in a row; the driver's
    // waits then fall back to polling.
    ++s.cappedEntries;
    const uint8_t enables = ReadUart(base, Reg::kIer);
    WriteUart(base, Reg::kIer, 0);
    WriteUart(base, Reg::kIer, enables);
  }
  platform::OutByte(pic::kCommandPort, pic::kNonSpecificEoi);
}

}  // namespace serial
