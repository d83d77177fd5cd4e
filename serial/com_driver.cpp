#include "serial/com_driver.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "serial/port_state.h"
#include "serial/uart_registers.h"

namespace serial {
namespace {

using uart::At;
using uart::Reg;

// DTR, RTS and OUT2: the lines up and the UART's interrupt wired to the 8259.
constexpr uint8_t kMcrOpen = uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2;
constexpr uint8_t kLineEnd[2] = {0x0D, 0x0A};

// LCR fields as the line format lays them out.
constexpr uint8_t kFewestDataBits = 5;
constexpr uint8_t kStopBitsShift = 2;      // (stop bits - 1) lands on kLcrStop
constexpr uint8_t kParitySelectShift = 4;  // (code - 1) lands on kLcrEvenParity, kLcrStickParity
constexpr uint8_t kParitySelectMask = 0x03;

uint8_t ReadUart(Reg reg) { return platform::InByte(At(portState.basePort, reg)); }
void WriteUart(Reg reg, uint8_t value) { platform::OutByte(At(portState.basePort, reg), value); }

void ComEnqueue(const uint8_t* bytes, uint16_t count) {
  PortState& s = portState;
  uint16_t head = s.txHead;
  for (uint16_t i = 0; i < count; ++i) {
    // The handler makes room; a stale count only makes this wait longer.
    while (s.txCount >= s.txSize) platform::Idle();
    platform::DisableInterrupts();
    platform::FarWriteByte(s.txSegment, head, bytes[i]);
    head = NextRingIndex(head, s.txSize);
    s.txCount = static_cast<uint16_t>(s.txCount + 1);
    // An empty holding register raises THRE as soon as this is set.
    WriteUart(Reg::kIer, ReadUart(Reg::kIer) | uart::kIerThri);
    platform::EnableInterrupts();
  }
  s.txHead = head;
}

void Send(const CountedString& text, bool withLineEnd) {
  platform::EnableInterrupts();
  if (portState.isOpen == 0 || text.length == 0) return;
  ComEnqueue(text.text, text.length);
  if (withLineEnd) ComEnqueue(kLineEnd, sizeof kLineEnd);
}

}  // namespace

void ComAttach(int16_t port, uint16_t receiveSize, uint16_t transmitSize, int16_t& status) {
  PortState& s = portState;
  if (s.isOpen != 0) {
    status = kAlreadyOpen;
    return;
  }
  const uint16_t row = static_cast<uint16_t>(port - 1);
  if (row >= kPortCount) {
    status = kNoSuchPort;
    return;
  }
  s.basePort = kPortTable.baseAddress[row];
  s.vectorNumber = kPortTable.vectorNumber[row];
  s.irqMask = static_cast<uint8_t>(1u << kPortTable.irq[row]);

  // A UART's IER reads back what was written; an empty bus reads FFh.
  s.savedIer = ReadUart(Reg::kIer);
  WriteUart(Reg::kIer, 0x00);
  if (ReadUart(Reg::kIer) != 0x00) {
    status = kNoSuchPort;
    return;
  }

  uint16_t segment = 0;
  s.rxSize = receiveSize;
  if (!platform::DosAllocate(RingParagraphs(receiveSize), segment)) {
    status = kNoRingMemory;
    return;
  }
  s.rxSegment = segment;
  s.txSize = transmitSize;
  if (!platform::DosAllocate(RingParagraphs(transmitSize), segment)) {
    platform::DosFree(s.rxSegment);
    status = kNoRingMemory;
    return;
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

  platform::DisableInterrupts();
  s.savedPicMask = platform::InByte(pic::kMaskPort);
  platform::OutByte(pic::kMaskPort, s.savedPicMask | s.irqMask);
  s.savedMcr = ReadUart(Reg::kMcr);
  WriteUart(Reg::kMcr, kMcrOpen);
  WriteUart(Reg::kIer, uart::kIerRdi);
  platform::OutByte(pic::kMaskPort, platform::InByte(pic::kMaskPort) & static_cast<uint8_t>(~s.irqMask));
  platform::EnableInterrupts();

  ComFlushTx();
  ComFlushRx();
  s.isOpen = 1;
  status = kOpened;
}

void ComDetach() {
  PortState& s = portState;
  if (s.isOpen == 0) return;
  s.isOpen = 0;
  // Every line back as found, but a DTR raised now stays raised.
  WriteUart(Reg::kMcr, (ReadUart(Reg::kMcr) & uart::kMcrDtr) | s.savedMcr);
  WriteUart(Reg::kIer, s.savedIer);

  platform::DisableInterrupts();
  const uint8_t imr = platform::InByte(pic::kMaskPort);
  platform::OutByte(pic::kMaskPort, static_cast<uint8_t>((imr & ~s.irqMask) | (s.savedPicMask & s.irqMask)));
  platform::DosSetVector(s.vectorNumber, s.savedVector);
  platform::EnableInterrupts();

  // The handler can no longer be entered: give the rings' blocks back, so
  // that open and close may repeat without losing memory.
  platform::DosFree(s.txSegment);
  platform::DosFree(s.rxSegment);
}

void ComLineControl(uint16_t parityCode, uint16_t dataBits, uint16_t stopBits) {
  if (portState.isOpen == 0) return;
  const uint8_t parity = static_cast<uint8_t>(parityCode);
  const uint8_t data = static_cast<uint8_t>(dataBits);
  const uint8_t stop = static_cast<uint8_t>(stopBits);
  uint8_t lcr = static_cast<uint8_t>(((data - kFewestDataBits) & uart::kLcrWordLengthMask) |
                                     (((stop - 1) << kStopBitsShift) & uart::kLcrStop));
  if (parity != static_cast<uint8_t>(ParityCode::kNone)) {
    lcr = static_cast<uint8_t>(lcr | (((parity - 1) & kParitySelectMask) << kParitySelectShift) |
                               uart::kLcrParity);
  }
  WriteUart(Reg::kLcr, lcr);
}

void ComSend(const CountedString& text) { Send(text, false); }

void ComSendLine(const CountedString& text) { Send(text, true); }

}  // namespace serial
