#include "serial/com_driver.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/uart.h"
#include "platform/runtime.h"
#include "serial/fossil.h"
#include "serial/line_time.h"
#include "serial/port_state.h"
#include "serial/uart_access.h"

namespace serial {
namespace {

using uart::Reg;

// DTR, RTS and OUT2: the lines up and the UART's interrupt wired to the 8259.
constexpr uint8_t kMcrOpen = uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2;
constexpr uint8_t kLineEnd[2] = {0x0D, 0x0A};

// A parity code less 1 is the LCR's 2-bit field of even and stick parity.
constexpr uint8_t kParitySelectMask = 0x03;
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
// Out of line: in 16-bit code a call is shorter than a copy of the body.
[[gnu::noinline]] uint32_t TicksFor(uint32_t byteLength, uint32_t bytes) {
  const uint32_t counts = bytes > kMostHalfBitCounts / byteLength ? kMostHalfBitCounts : bytes * byteLength;
  return (counts + kMarginHalfBitCounts + kHalfBitCountsPerTick - 1) / kHalfBitCountsPerTick;
}

namespace {

// How long the transmit side may make no progress before the driver stops
// waiting for it: the whole ring's time and the margin. Read from the UART at
// the first wait of a send, not before.
class StallBound {
 public:
  uint32_t Ticks() {
    if (ticks_ == 0) ticks_ = TicksFor(ReadByteLength(), portState.txSize);
    return ticks_;
  }
  void Set(uint32_t ticks) { ticks_ = ticks; }

 private:
  uint32_t ticks_ = 0;  // never 0 once read: the margin alone is 19 ticks
};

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

void ComEnqueue(const uint8_t* bytes, uint16_t count, StallBound& bound) {
  PortState& s = portState;
  const uint16_t base = s.basePort;
  for (uint16_t i = 0; i < count; ++i) {
    if (s.transmitPath == TransmitPath::kFossil) {
      FossilSend(bytes[i]);
      continue;
    }
    if (s.transmitPath == TransmitPath::kInterrupt) WaitForRoom(bound);
    if (s.transmitPath == TransmitPath::kPolling) {
      if (WaitForHoldingRegister(bound)) WriteUart(base, Reg::kThr, bytes[i]);
      continue;
    }
    if (s.transmitPath == TransmitPath::kDropping) continue;
    const platform::InterruptsDisabled guard;
    const uint16_t head = s.txHead;
    platform::FarWriteByte(s.txSegment, head, bytes[i]);
    s.txHead = NextRingIndex(head, s.txSize);
    s.txCount = static_cast<uint16_t>(s.txCount + 1);
    // An empty holding register raises THRE as soon as this is set.
    WriteUart(base, Reg::kIer, ReadUart(base, Reg::kIer) | uart::kIerThri);
  }
}

// Out of line: in 16-bit code a call is shorter than a copy of the body.
[[gnu::noinline]] void Send(const CountedString& text, bool withLineEnd) {
  // Interrupts enabled, and left so: a full ring waits for the handler to make room.
  platform::EnableInterrupts();
  if (portState.isOpen == 0 || text.length == 0) return;
  StallBound bound;
  ComEnqueue(text.text, text.length, bound);
  if (withLineEnd) ComEnqueue(kLineEnd, sizeof kLineEnd, bound);
}

// A caller who has hung up is not waited for: DCD was on at open or since
// and is off now. A line that never showed DCD (a three-wire null modem) is.
bool CarrierLost() {
  if ((ReadUart(portState.basePort, Reg::kMsr) & uart::kMsrDcd) != 0) {
    portState.carrierSeen = 1;
    return false;
  }
  return portState.carrierSeen != 0;
}

}  // namespace

OpenStatus ComAttach(int16_t port, uint16_t receiveSize, uint16_t transmitSize) {
  PortState& s = portState;
  if (s.isOpen != 0) {
    return OpenStatus::kAlreadyOpen;
  }
  const uint16_t row = static_cast<uint16_t>(port - 1);
  if (row >= com::kPortCount) {
    return OpenStatus::kNoSuchPort;
  }
  // An empty ring can never take a byte: a send would wait on it for ever.
  if (receiveSize == 0 || transmitSize == 0) {
    return OpenStatus::kRingSizeBelowOne;
  }
  // A FOSSIL that serves the port has it: its UART is not the driver's.
  if (FossilAttach(row)) return OpenStatus::kOpened;
  const com::Port& place = com::kPorts[row];
  const uint16_t base = place.base;
  s.basePort = base;
  s.vectorNumber = place.vector;
  s.irqMask = pic::Bit(place.irq);

  // A UART's IER reads back what was written; an empty bus reads FFh.
  s.savedIer = ReadUart(base, Reg::kIer);
  WriteUart(base, Reg::kIer, 0x00);
  if (ReadUart(base, Reg::kIer) != 0x00) {
    return OpenStatus::kNoSuchPort;
  }

  uint16_t segment = 0;
  s.rxSize = receiveSize;
  if (!platform::DosAllocate(RingParagraphs(receiveSize), segment)) {
    return OpenStatus::kNoRingMemory;
  }
  s.rxSegment = segment;
  s.txSize = transmitSize;
  if (!platform::DosAllocate(RingParagraphs(transmitSize), segment)) {
    platform::DosFree(s.rxSegment);
    return OpenStatus::kNoRingMemory;
  }
  s.txSegment = segment;

  // A close leaves the old indices behind; the handler may run before the
  // resets below, so it must not find them beyond the new blocks.
  s.rxHead = 0;
  s.rxTail = 0;
  s.rxCount = 0;
  s.txHead = 0;
  s.txTail = 0;
  s.txCount = 0;

  s.savedVector = platform::DosGetVector(s.vectorNumber);
  platform::DosSetVector(s.vectorNumber, platform::InterruptEntryAddress());

  {
    const platform::InterruptsDisabled guard;
    s.savedPicMask = platform::InByte(pic::kMaskPort);
    platform::OutByte(pic::kMaskPort, s.savedPicMask | s.irqMask);
    s.savedMcr = ReadUart(base, Reg::kMcr);
    WriteUart(base, Reg::kMcr, kMcrOpen);
    WriteUart(base, Reg::kIer, uart::kIerRdi);
    platform::OutByte(pic::kMaskPort, platform::InByte(pic::kMaskPort) & static_cast<uint8_t>(~s.irqMask));
  }

  ComFlushTx();
  ComFlushRx();
  s.transmitPath = TransmitPath::kInterrupt;
  s.carrierSeen = (ReadUart(base, Reg::kMsr) & uart::kMsrDcd) != 0 ? 1 : 0;
  s.isOpen = 1;
  return OpenStatus::kOpened;
}

void ComAttach(int16_t port, uint16_t receiveSize, uint16_t transmitSize, int16_t& status) {
  status = static_cast<int16_t>(ComAttach(port, receiveSize, transmitSize));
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
    if (CarrierLost()) return;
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

void ComDetach() {
  PortState& s = portState;
  const uint16_t base = s.basePort;
  if (s.isOpen == 0) return;
  s.isOpen = 0;
  if (s.viaFossil != 0) {
    FossilDetach();
    return;
  }
  // The IRQ masked first and the vector given back before the UART's IER and
  // MCR: a cause that these raise waits in the 8259 for the previous owner's
  // handler, and never enters ComIsr, which would answer it as its own.
  {
    const platform::InterruptsDisabled guard;
    platform::OutByte(pic::kMaskPort, platform::InByte(pic::kMaskPort) | s.irqMask);
    platform::DosSetVector(s.vectorNumber, s.savedVector);
    // Every line back as found, but a DTR raised now stays raised.
    WriteUart(base, Reg::kMcr, (ReadUart(base, Reg::kMcr) & uart::kMcrDtr) | s.savedMcr);
    WriteUart(base, Reg::kIer, s.savedIer);
    const uint8_t imr = platform::InByte(pic::kMaskPort);
    platform::OutByte(pic::kMaskPort,
                      static_cast<uint8_t>((imr & ~s.irqMask) | (s.savedPicMask & s.irqMask)));
  }

  // The handler can no longer be entered: give the rings' blocks back, so
  // that open and close may repeat without losing memory.
  platform::DosFree(s.txSegment);
  platform::DosFree(s.rxSegment);
}

// A FOSSIL keeps the format the BBS set.
void ComLineControl(uint16_t parityCode, uint16_t dataBits, uint16_t stopBits) {
  if (portState.isOpen == 0 || portState.viaFossil != 0) return;
  const uint8_t parity = static_cast<uint8_t>(parityCode);
  const uint8_t data = static_cast<uint8_t>(dataBits);
  const uint8_t stop = static_cast<uint8_t>(stopBits);
  uint8_t lcr = static_cast<uint8_t>(((data - uart::kFewestDataBits) & uart::kLcrWordLengthMask) |
                                     (((stop - 1) << uart::kLcrStopShift) & uart::kLcrStop));
  if (parity != static_cast<uint8_t>(ParityCode::kNone)) {
    lcr = static_cast<uint8_t>(lcr | (((parity - 1) & kParitySelectMask) << uart::kLcrParitySelectShift) |
                               uart::kLcrParity);
  }
  WriteUart(portState.basePort, Reg::kLcr, lcr);
}

void ComSend(const CountedString& text) { Send(text, false); }

void ComSendLine(const CountedString& text) { Send(text, true); }

}  // namespace serial
