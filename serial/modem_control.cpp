#include "serial/modem_control.h"

#include "platform/cpu.h"
#include "platform/pc/fossil.h"
#include "platform/pc/uart.h"
#include "serial/fossil.h"
#include "serial/port_state.h"
#include "serial/uart_access.h"

namespace serial {
namespace {

using uart::Reg;

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
// Below 2 bit/s the divisor would not fit the latch's 16 bits.
constexpr uint16_t kSlowestSpeed = 2;
constexpr uint8_t kHighWordShift = 16;

}  // namespace

int16_t ComCarrier() {
  if (portState.isOpen == 0) return kFalse;
  const bool dcd = portState.viaFossil != 0 ? (FossilStatus() & fossil::kStatusCarrier) != 0
                                            : (ReadUart(portState.basePort, Reg::kMsr) & uart::kMsrDcd) != 0;
  if (!dcd) return kFalse;
  portState.carrierSeen = 1;  // a later loss of carrier is a hang-up
  return kTrue;
}

void ComSetDtr(int16_t flag) {
  if (portState.isOpen == 0) return;
  if (portState.viaFossil != 0) {
    FossilSetDtr(flag != 0);
    return;
  }
  const uint16_t base = portState.basePort;
  const uint8_t mcr = ReadUart(base, Reg::kMcr);
  WriteUart(
      base, Reg::kMcr,
      flag != 0 ? static_cast<uint8_t>(mcr | uart::kMcrDtr) : static_cast<uint8_t>(mcr & ~uart::kMcrDtr));
}

// A FOSSIL keeps the speed the BBS set.
void ComSetBaud(int32_t& speed) {
  if (portState.isOpen == 0 || portState.viaFossil != 0) return;
  const uint32_t bits = static_cast<uint32_t>(speed);
  const uint16_t low = static_cast<uint16_t>(bits);
  if ((bits >> kHighWordShift) != 0 || low < kSlowestSpeed) return;
  const uint16_t divisor = static_cast<uint16_t>(uart::kBaudBase / low);

  // While DLAB is set, +0 and +1 are the latch: a handler entering now would
  // take it for RBR and put its next byte into the divisor.
  const uint16_t base = portState.basePort;
  const platform::InterruptsDisabled guard;
  WriteUart(base, Reg::kLcr, static_cast<uint8_t>(ReadUart(base, Reg::kLcr) | uart::kLcrDlab));
  platform::OutWord(uart::At(base, Reg::kDll), divisor);
  WriteUart(base, Reg::kLcr, static_cast<uint8_t>(ReadUart(base, Reg::kLcr) & ~uart::kLcrDlab));
}

const CountedString& ComRead() {
  PortState& s = portState;
  CountedString& result = s.readResult;
  result.text = &s.readByte;
  if (s.isOpen != 0 && s.viaFossil != 0) {
    result.length = FossilRead(s.readByte) ? 1 : 0;
    return result;
  }
  if (s.isOpen == 0 || s.rxCount == 0) {
    result.length = 0;
    return result;
  }
  {
    const platform::InterruptsDisabled guard;
    const uint16_t tail = s.rxTail;
    s.readByte = platform::FarReadByte(s.rxSegment, tail);
    s.rxCount = static_cast<uint16_t>(s.rxCount - 1);
    s.rxTail = NextRingIndex(tail, s.rxSize);
  }
  result.length = 1;
  return result;
}

// A FOSSIL keeps its own buffers: 1 while it has a byte in (or out), 0 when
// it has none.
uint16_t ComRxCount() {
  if (portState.isOpen != 0 && portState.viaFossil != 0)
    return (FossilStatus() & fossil::kStatusInputReady) != 0 ? 1 : 0;
  return portState.rxCount;
}

uint16_t ComTxCount() {
  if (portState.isOpen != 0 && portState.viaFossil != 0)
    return (FossilStatus() & fossil::kStatusOutputEmpty) != 0 ? 0 : 1;
  return portState.txCount;
}

}  // namespace serial
