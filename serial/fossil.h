// The driver's way to a port through a FOSSIL (INT 14h, revision 5), where
// the BBS has one: the open looks for a FOSSIL that serves the port before
// it tries the UART, and sending, carrier, DTR, reading and the close then
// go through the FOSSIL's calls; the close waits for the FOSSIL's output
// first (the driver's drain has no ring to wait for). On this path the driver touches
// no UART, no 8259 mask and no vector; it never sets the line's speed or
// format (00h: the BBS has set them), never lowers DTR by itself (06h) and
// never makes a call that waits without a bound (01h, 08h).
#pragma once

#include <cstdint>

namespace serial {

// Opens port row + 1 through the FOSSIL when INT 14h's handler carries the
// signature and its 04h answers for that port; false, with nothing held,
// otherwise. A handler without the signature is never called.
bool FossilAttach(uint16_t row);
// Hands the byte over with 0Bh, which never waits, trying again while the
// FOSSIL has no room. A FOSSIL that takes nothing for the time of the bytes
// it has taken (and a UART's own) at its speed plus a second has this and
// every later byte of the open dropped.
void FossilSend(uint8_t byte);
// Polls 03h until the FOSSIL's output is empty, for at most the same bound
// and not for a caller whose carrier was seen and is gone, unless it was
// given up; then 05h: the FOSSIL keeps the port, its speed and DTR.
void FossilDetach();
uint16_t FossilStatus();  // 03h's status word
void FossilSetDtr(bool raised);
// The next received byte, without waiting; false when none has come.
bool FossilRead(uint8_t& byte);

}  // namespace serial
