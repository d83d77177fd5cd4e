#include "serial/port_state.h"

#include "platform/cpu.h"
#include "platform/pc/uart.h"
#include "serial/serial_testing.h"
#include "serial/uart_access.h"

namespace serial {

PortState portState;

void SendOldestQueuedByte(PortState& s, uint16_t base) {
  const uint16_t tail = s.txTail;
  WriteUart(base, uart::Reg::kThr, platform::FarReadByte(s.txSegment, tail));
  s.txTail = NextRingIndex(tail, s.txSize);
  s.txCount = static_cast<uint16_t>(s.txCount - 1);
}

void ComFlushTx() {
  const platform::InterruptsDisabled guard;
  portState.txHead = 0;
  portState.txTail = 0;
  portState.txCount = 0;
}

void ComFlushRx() {
  const platform::InterruptsDisabled guard;
  portState.rxHead = 0;
  portState.rxTail = 0;
  portState.rxCount = 0;
}

void ResetToProgramStart() { portState = PortState{}; }

}  // namespace serial
