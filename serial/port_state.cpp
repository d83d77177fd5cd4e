#include "serial/port_state.h"

#include "platform/cpu.h"
#include "serial/serial_testing.h"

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

void ResetToProgramStart() { portState = PortState{}; }

}  // namespace serial
