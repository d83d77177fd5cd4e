// The driver's modem control and input: carrier detect, DTR, the line speed,
// received bytes one at a time, and the rings' counts. The flushes are in
// serial/port_state.h. Core operations without a front end.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace serial {

// -1 when carrier detect is on, 0 when it is off or no port is open.
int16_t ComCarrier();
// Non-zero raises DTR, 0 drops it; the other MCR bits stay as they are.
void ComSetDtr(int16_t flag);
// Speeds of 2 to 65,535 bit/s set the divisor 115,200 / speed; others are ignored.
void ComSetBaud(int32_t& speed);
// The next received byte as a string of length 1, or the empty string. The
// result lies in the driver's state: the next call overwrites it.
const CountedString& ComRead();
uint16_t ComRxCount();
uint16_t ComTxCount();

}  // namespace serial
