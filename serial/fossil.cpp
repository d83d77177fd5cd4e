#include "serial/fossil.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/out_of_line.h"
#include "platform/pc/fossil.h"
#include "platform/runtime.h"
#include "serial/line_time.h"
#include "serial/port_state.h"

namespace serial {
namespace {

// The FOSSIL has the speed; the format is the BBS's: the bound counts the
// longest frame (a start bit, 8 data bits, parity and 2 stop bits), 24 half
// bits, times the speed code's divisor: 9,216 for code 2 (300 bit/s), halved
// for each code after it.
constexpr uint16_t kSlowestByteLength = 24 * fossil::kSlowestDivisor;

constexpr uint8_t kFunctionShift = 8;  // AH, in AX
constexpr uint8_t kHighWordShift = 16;

constexpr uint16_t Function(uint8_t number, uint8_t al = 0) {
  return static_cast<uint16_t>(number << kFunctionShift | al);
}

// One call of the FOSSIL for this port: AX in (AH the function); the
// transfer buffer as ES:DI and the driver information's size as CX, for the
// one function here that takes a buffer (1Bh; the others do not look at
// them). AX out, and BL kept in the port state.
GATE_OUT_OF_LINE uint16_t Call(uint16_t ax) {
  platform::Regs regs;
  regs.ax = ax;
  regs.cx = fossil::kInfoBytes;
  regs.dx = portState.fossilPort;
  platform::TransferBuffer(regs.es, regs.di);
  platform::Interrupt(fossil::kInterrupt, regs);
  portState.fossilBl = regs.bl();
  return regs.ax;
}

// A try of a bounded wait: true when it has what it waits for.
using Try = bool (*)(uint8_t byte);

// Tries until the try succeeds, giving the time slice back between tries.
// Once a try made after the bound had passed has failed, the FOSSIL is given
// up: nothing more is handed over or waited for in this open. The bound: the
// time of every byte the FOSSIL has taken (it holds no more) and of what its
// UART may hold, at its speed, and a second.
GATE_OUT_OF_LINE void Persist(Try attempt, uint8_t byte) {
  PortState& s = portState;
  const uint32_t bound = TicksFor(s.fossilByteLength, uint32_t{s.fossilTaken} + kBytesHeldByUart);
  const uint32_t since = platform::BiosTickCount();
  for (;;) {
    // The time before the try: only a try made once the bound had passed
    // may give the wait up.
    const bool late = platform::TicksSince(since) > bound;
    if (attempt(byte)) return;
    if (late) {
      s.transmitPath = TransmitPath::kDropping;
      return;
    }
    platform::Idle();
  }
}

bool HandOver(uint8_t byte) {
  if (Call(Function(fossil::kSendNoWait, byte)) == 0) return false;
  ++portState.fossilTaken;
  return true;
}

// The output has gone, or the caller has hung up: DCD was on, and is off now.
bool Drained(uint8_t) {
  const uint16_t status = FossilStatus();
  if ((status & fossil::kStatusOutputEmpty) != 0) return true;
  return CarrierLost((status & fossil::kStatusCarrier) != 0);
}

}  // namespace

bool FossilAttach(uint16_t row) {
  PortState& s = portState;
  const uint32_t handler = platform::DosGetVector(fossil::kInterrupt);
  if (platform::FarReadWord(static_cast<uint16_t>(handler >> kHighWordShift),
                            static_cast<uint16_t>(handler + fossil::kSignatureOffset)) != fossil::kSignature)
    return false;
  s.fossilPort = static_cast<uint8_t>(row);
  if (Call(Function(fossil::kInitialise)) != fossil::kSignature) return false;

  // Its speed from 1Bh (04h's BL is the highest function). A FOSSIL that
  // does not offer it, or gives fewer bytes, is counted at 300 bit/s, so
  // that no bound is short.
  uint8_t speed = fossil::Format(fossil::kSlowestCode, 0);
  if (s.fossilBl >= fossil::kDriverInfo &&
      Call(Function(fossil::kDriverInfo)) >= fossil::kInfoBytes) {
    uint16_t segment, offset;
    platform::TransferBuffer(segment, offset);
    speed = platform::FarReadByte(segment, static_cast<uint16_t>(offset + fossil::kInfoSpeed));
  }
  s.fossilByteLength = static_cast<uint16_t>(
      kSlowestByteLength >> fossil::CodesAboveSlowest(static_cast<uint8_t>(speed >> fossil::kSpeedShift)));
  s.fossilTaken = 0;

  s.carrierSeen = (FossilStatus() & fossil::kStatusCarrier) != 0 ? 1 : 0;
  s.transmitPath = TransmitPath::kFossil;
  s.viaFossil = 1;
  s.isOpen = 1;
  return true;
}

void FossilSend(uint8_t byte) { Persist(&HandOver, byte); }

void FossilDetach() {
  // What it has taken leaves before the port goes back: 05h may drop it. The
  // wait enables interrupts (Idle); the flag goes back as the caller had it.
  if (portState.transmitPath == TransmitPath::kFossil) {
    const platform::InterruptFlag caller = platform::SaveAndDisableInterrupts();
    Persist(&Drained, 0);
    platform::RestoreInterrupts(caller);
  }
  Call(Function(fossil::kDeinitialise));
  portState.viaFossil = 0;
}

uint16_t FossilStatus() { return Call(Function(fossil::kStatus)); }

void FossilSetDtr(bool raised) { Call(Function(fossil::kSetDtr, raised ? fossil::kDtrHigh : fossil::kDtrLow)); }

bool FossilRead(uint8_t& byte) {
  if (Call(Function(fossil::kPeek)) == fossil::kNothing) return false;
  // A byte is there: 02h takes it at once.
  byte = static_cast<uint8_t>(Call(Function(fossil::kReceiveWaiting)));
  return true;
}

}  // namespace serial
