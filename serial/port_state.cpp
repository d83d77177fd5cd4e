#include "serial/port_state.h"

#include "platform/cpu.h"
#include "serial/modem_control.h"

namespace serial {

PortState portState;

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

void ResetToProgramStart() {
  PortState& s = portState;
  s.basePort = 0;
  s.rxSegment = 0;
  s.rxSize = 0;
  s.rxHead = 0;
  s.rxTail = 0;
  s.rxCount = 0;
  s.txSegment = 0;
  s.txSize = 0;
  s.txHead = 0;
  s.txTail = 0;
  s.txCount = 0;
  s.isOpen = 0;
  s.irqMask = 0;
  s.vectorNumber = 0;
  s.savedIer = 0;
  s.savedPicMask = 0;
  s.savedMcr = 0;
  s.savedVector = 0;
  s.transmitPath = TransmitPath::kInterrupt;
  s.carrierSeen = 0;
  s.readResult = {};
  s.readByte = 0;
}

}  // namespace serial
