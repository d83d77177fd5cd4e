// The driver's one state record, shared by the foreground operations and
// the interrupt handler; all zero at load.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/pc/x86.h"

namespace serial {

// How queued bytes reach the UART: fed by the handler; by the foreground
// polling LSR, once the handler's interrupt has not come; or not at all, once
// THRE has not come either. Or how they reach a FOSSIL: handed over at once
// (kFossil), or not at all once it has stopped taking them (kDropping). The
// driver's drain waits for neither of the last two: a FOSSIL's output is
// waited for by its close.
enum class TransmitPath : uint8_t { kInterrupt = 0, kPolling = 1, kDropping = 2, kFossil = 3 };

struct PortState {
  // The handler block: everything ComIsr uses, shared with it.
  volatile uint16_t basePort = 0;
  volatile uint16_t rxSegment = 0;
  volatile uint16_t rxSize = 0;
  volatile uint16_t rxHead = 0;
  volatile uint16_t rxTail = 0;
  volatile uint16_t rxCount = 0;
  volatile uint16_t txSegment = 0;
  volatile uint16_t txSize = 0;
  volatile uint16_t txHead = 0;
  volatile uint16_t txTail = 0;
  volatile uint16_t txCount = 0;
  uint8_t cappedEntries = 0;  // entries in a row that ended at the cause cap (the handler's own)

  // The foreground block, which the handler never touches.
  uint8_t isOpen = 0;
  uint8_t irqMask = 0;  // the port's bit in the 8259's IMR
  uint8_t vectorNumber = 0;
  uint8_t savedIer = 0;
  uint8_t savedPicMask = 0;  // the whole IMR as found at open
  uint8_t savedMcr = 0;
  uint32_t savedVector = 0;  // offset low word, segment high word
  TransmitPath transmitPath = TransmitPath::kInterrupt;
  uint8_t carrierSeen = 0;        // DCD was on at open or since
  // Set while the port is a FOSSIL's (serial/fossil.h): no UART, ring or
  // vector of the driver's is in use then.
  uint8_t viaFossil = 0;
  uint8_t fossilPort = 0;         // DX of its calls: port number - 1
  uint8_t fossilBl = 0;           // BL as its last call left it
  uint16_t fossilByteLength = 0;  // the longest frame at its speed: half bits times the divisor
  uint16_t fossilTaken = 0;       // bytes it has taken since the open
  CountedString readResult = {};  // what ComRead returns, on readByte
  uint8_t readByte = 0;
};

extern PortState portState;

// Advances a ring index by one, wrapping by one comparison (sizes need not be
// powers of two).
constexpr uint16_t NextRingIndex(uint16_t index, uint16_t size) {
  uint16_t next = static_cast<uint16_t>(index + 1);
  return next >= size ? 0 : next;
}

// Paragraphs of the DOS block that holds a ring of that many bytes: always at
// least one byte more than the ring.
constexpr uint16_t RingParagraphs(uint16_t size) {
  return static_cast<uint16_t>(size / x86::kParagraphBytes + 1);
}

// Moves the oldest queued byte from the transmit ring to THR, for the handler
// and for the foreground once it has taken the ring over. Called with
// interrupts disabled, a byte queued and THR empty.
void SendOldestQueuedByte(PortState& s, uint16_t base);

// Empty a ring with interrupts disabled; bytes in it are lost.
void ComFlushTx();
void ComFlushRx();

}  // namespace serial
