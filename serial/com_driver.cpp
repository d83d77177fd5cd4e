// The driver's attach, detach, line control and send. What a send waits for,
// within its bound, the polled way it falls back to, and the drain are in
// serial/bounded_wait.cpp.
#include "serial/com_driver.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/out_of_line.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "serial/bounded_wait.h"
#include "serial/fossil.h"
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

GATE_OUT_OF_LINE void Send(const CountedString& text, bool withLineEnd) {
  // Interrupts enabled, and left so: a full ring waits for the handler to make room.
  platform::EnableInterrupts();
  if (portState.isOpen == 0 || text.length == 0) return;
  StallBound bound;
  ComEnqueue(text.text, text.length, bound);
  if (withLineEnd) ComEnqueue(kLineEnd, sizeof kLineEnd, bound);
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
