// What the driver's send and drain wait for, and for how long: each wait
// ends after the time its bytes take at the line's speed (read from the
// UART's divisor and line control when a wait first needs it) and a second.
// A transmit ring that has not moved by then has lost its interrupt, and the
// rest of the open's bytes go by polling LSR; a holding register that does
// not empty within the bound has them dropped. The drain waits for the ring
// and the UART to empty, but not for a caller who has hung up or a line that
// has stopped.
#include "serial/bounded_wait.h"

#include "platform/cpu.h"
#include "platform/out_of_line.h"
#include "platform/pc/pit.h"
#include "platform/pc/uart.h"
#include "platform/runtime.h"
#include "serial/com_driver.h"
#include "serial/line_time.h"
#include "serial/port_state.h"
#include "serial/uart_access.h"

namespace serial {
namespace {

using uart::Reg;

// ---- the line's time ----------------------------------------------------------------

constexpr uint8_t kByteShift = 8;

// A byte's length on the line as the UART is programmed now: half bits times
// the divisor. Read when a wait needs its bound, so that a format or speed set
// after the open counts.
uint32_t ReadByteLength() {
  const uint16_t base = portState.basePort;
  uint8_t lcr, low, high;
  {
    // While DLAB is set, +0 and +1 are the latch: the handler must not run.
    const platform::InterruptsDisabled guard;
    lcr = ReadUart(base, Reg::kLcr);
    WriteUart(base, Reg::kLcr, static_cast<uint8_t>(lcr | uart::kLcrDlab));
    low = ReadUart(base, Reg::kDll);
    high = ReadUart(base, Reg::kDlm);
    WriteUart(base, Reg::kLcr, lcr);
  }
  const uint16_t divisor = static_cast<uint16_t>(high << kByteShift | low);
  return uint32_t{uart::HalfBitsPerCharacter(lcr)} * uart::DivisorCounts(divisor);
}

// A bit lasts divisor / 115,200 s and a tick 65,536 / 1,193,182 s: the half
// bits times divisor counts in one tick, rounded down so that no bound is short.
constexpr uint32_t kHalfBitCountsPerTick =
    static_cast<uint32_t>(uint64_t{2 * uart::kBaudBase} * pit::kClocksPerTick / pit::kInputHz);
constexpr uint32_t kMarginHalfBitCounts = 2 * uart::kBaudBase;  // one second
constexpr uint32_t kMostHalfBitCounts = 0xFFFFFFFFu - kMarginHalfBitCounts - kHalfBitCountsPerTick;

}  // namespace

// Beyond 32 bits (rings of thousands of bytes at the slowest speeds) the
// bound saturates at about five hours.
GATE_OUT_OF_LINE uint32_t TicksFor(uint32_t byteLength, uint32_t bytes) {
  const uint32_t counts = bytes > kMostHalfBitCounts / byteLength ? kMostHalfBitCounts : bytes * byteLength;
  return (counts + kMarginHalfBitCounts + kHalfBitCountsPerTick - 1) / kHalfBitCountsPerTick;
}

uint32_t StallBound::Ticks() {
  if (ticks_ == 0) ticks_ = TicksFor(ReadByteLength(), portState.txSize);
  return ticks_;
}

// ---- a send's waits, and the polled way ------------------------------------------------

// Polls LSR until THR is empty. A UART whose THRE does not come within the
// bound cannot send at all: the rest of this open's bytes are dropped, so
// that nothing waits on it again.
bool WaitForHoldingRegister(StallBound& bound) {
  PortState& s = portState;
  const uint16_t base = s.basePort;
  if ((ReadUart(base, Reg::kLsr) & uart::kLsrThre) != 0) return true;
  const uint32_t limit = bound.Ticks();
  const uint32_t since = platform::BiosTickCount();
  for (;;) {
    // The time before LSR: only a read made once the bound had passed may
    // give THRE up, not one made before the CPU was kept elsewhere past it.
    const bool late = platform::TicksSince(since) > limit;
    if ((ReadUart(base, Reg::kLsr) & uart::kLsrThre) != 0) return true;
    if (late) {
      s.transmitPath = TransmitPath::kDropping;
      ComFlushTx();
      return false;
    }
    platform::PollWait();
  }
}

namespace {

// The handler's interrupt does not reach the CPU (an IRQ jumpered elsewhere,
// OUT2 not wired, the IRQ masked by another program): the foreground takes
// the ring over from the handler and sends what is queued, and every later
// byte of this open, by polling LSR. The handler still serves received data
// if its interrupt ever comes.
void TakeOverTransmission(StallBound& bound) {
  PortState& s = portState;
  const uint16_t base = s.basePort;
  {
    const platform::InterruptsDisabled guard;
    WriteUart(base, Reg::kIer, static_cast<uint8_t>(ReadUart(base, Reg::kIer) & ~uart::kIerThri));
    s.transmitPath = TransmitPath::kPolling;
  }
  while (s.txCount > 0) {
    if (!WaitForHoldingRegister(bound)) return;
    const platform::InterruptsDisabled guard;
    SendOldestQueuedByte(s, base);
  }
}

}  // namespace

// Waits while the ring is full: the handler makes room. A ring that makes no
// progress for the stall bound has lost its interrupt.
void WaitForRoom(StallBound& bound) {
  PortState& s = portState;
  if (s.txCount < s.txSize) return;
  const uint32_t limit = bound.Ticks();
  const uint32_t since = platform::BiosTickCount();
  // A stale count only makes this wait a little longer.
  for (;;) {
    platform::Idle();
    // Room is the progress, whatever the tail shows (a ring of one byte keeps
    // its tail at 0) and however long the CPU was kept elsewhere meanwhile.
    if (s.txCount < s.txSize) return;
    if (platform::TicksSince(since) > limit) {
      TakeOverTransmission(bound);
      return;
    }
  }
}

// ---- the drain ----------------------------------------------------------------------

bool CarrierLost(bool dcd) {
  if (dcd) {
    portState.carrierSeen = 1;
    return false;
  }
  return portState.carrierSeen != 0;
}

namespace {

// ComDrain's wait, which enables interrupts (Idle, PollWait): the handler
// must move the ring.
void DrainWait() {
  PortState& s = portState;
  uint32_t limit = 0;  // read at the first wait: most drains find the line idle
  uint32_t stall = 0;
  uint32_t start = 0;
  uint32_t since = 0;
  uint16_t tail = s.txTail;
  for (;;) {
    if (s.transmitPath >= TransmitPath::kDropping) return;
    if (s.txCount == 0 && (ReadUart(s.basePort, Reg::kLsr) & uart::kLsrTemt) != 0) return;
    if (CarrierLost((ReadUart(s.basePort, Reg::kMsr) & uart::kMsrDcd) != 0)) return;
    if (limit == 0) {
      const uint32_t byteLength = ReadByteLength();
      limit = TicksFor(byteLength, s.txCount + kBytesHeldByUart);
      stall = TicksFor(byteLength, kBytesHeldByUart);
      start = since = platform::BiosTickCount();
    } else if (platform::TicksSince(start) > limit) {
      return;
    }
    if (s.txCount == 0) {
      // Only the UART's own bytes are left, and no interrupt says when they have gone.
      platform::PollWait();
      continue;
    }
    // A ring that stops moving for longer than the UART's own bytes and the
    // margin has lost its line: what is left is not waited for.
    if (s.txTail != tail) {
      tail = s.txTail;
      since = platform::BiosTickCount();
    } else if (platform::TicksSince(since) > stall) {
      return;
    }
    platform::Idle();
  }
}

}  // namespace

void ComDrain() {
  if (portState.isOpen == 0) return;
  const platform::InterruptFlag caller = platform::SaveAndDisableInterrupts();
  DrainWait();
  platform::RestoreInterrupts(caller);
}

}  // namespace serial
