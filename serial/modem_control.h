// The driver's modem control and input: carrier detect, DTR, the line speed,
// received bytes one at a time, and the rings' counts. The flushes are in
// serial/port_state.h. Core operations without a front end. On a port that
// a FOSSIL serves, each goes through the FOSSIL's own call.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace serial {

// -1 when carrier detect is on, 0 when it is off or no port is open.
int16_t ComCarrier();
// Non-zero raises DTR, 0 drops it; the other MCR bits stay as they are.
// (Through a FOSSIL: 06h, asked for by the caller.)
void ComSetDtr(int16_t flag);
// Speeds of 2 to 65,535 bit/s set the divisor 115,200 / speed; others are
// ignored, and so is every speed on a FOSSIL's port (the BBS set it).
void ComSetBaud(int32_t& speed);
// The next received byte as a string of length 1, or the empty string. The
// result lies in the driver's state: the next call overwrites it.
const CountedString& ComRead();
// The bytes in the rings; on a FOSSIL's port, 1 while it holds input (or
// output) and 0 when it holds none.
uint16_t ComRxCount();
uint16_t ComTxCount();

}  // namespace serial
