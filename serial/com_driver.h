// The serial driver's core: one 8250-family UART at a time, interrupt-driven,
// with a receive ring and a transmit ring in DOS blocks of their own.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace serial {

// What an open found; ComAttach's status is its number.
enum class OpenStatus : int16_t {
  kOpened = 0,
  kAlreadyOpen = 1,
  kNoSuchPort = 2,
  kNoRingMemory = 3,
  kRingSizeBelowOne = 4,  // a ring of 0 bytes (or, through ZAR, negative): nothing touched
};

enum class ParityCode : uint8_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };

// A port that a FOSSIL serves (serial/fossil.h) is opened through it, and
// its UART, the 8259 and the vectors are left alone; any other, through its
// UART.
OpenStatus ComAttach(int16_t port, uint16_t receiveSize, uint16_t transmitSize);
void ComAttach(int16_t port, uint16_t receiveSize, uint16_t transmitSize, int16_t& status);
// Through a FOSSIL, the close first waits for its output (bounded, as
// ComDrain's wait is); a UART's ring is not waited for.
void ComDetach();
// Only the low 8 bits of each argument count.
void ComLineControl(uint16_t parityCode, uint16_t dataBits, uint16_t stopBits);
// Queue the text (and CR LF); they wait for ring room, but never without a
// bound: a ring that makes no progress for its own time at the line's speed
// plus one second has lost its interrupt, and the driver then sends this
// open's bytes by polling LSR.
void ComSend(const CountedString& text);
void ComSendLine(const CountedString& text);
// Waits until every queued byte has left the UART (LSR TEMT), for at most the
// queued bytes' time at the line's speed plus one second, and only while the
// caller has not hung up (DCD on at open or since, off now) and the ring moves
// (no byte leaving it for the UART's own bytes' time plus one second: the line
// has stopped). ComDetach, which drops what is queued, follows it at the end
// of a run. On a port a FOSSIL serves (serial/fossil.h) there is nothing
// queued here: that port's close waits for the FOSSIL's output.
void ComDrain();
// The interrupt handler, entered through the port's vector.
void ComIsr();

}  // namespace serial
