// The 8250-family UART and the PC's 8259, named as the manuals name them.
// Included by the driver and by the host machine's chip models alike, so the
// two can never disagree about a register or a bit.
#pragma once

#include <cstdint>

namespace uart {

// Register offsets from the base address.
enum class Reg : uint8_t {
  kRbr = 0,  // in:  receive buffer (DLAB = 0)
  kThr = 0,  // out: transmit holding (DLAB = 0)
  kIer = 1,  // interrupt enable (DLAB = 0)
  kIir = 2,  // in:  interrupt identification
  kFcr = 2,  // out: FIFO control (16550)
  kLcr = 3,  // line control
  kMcr = 4,  // modem control
  kLsr = 5,  // in:  line status
  kMsr = 6,  // in:  modem status
  kScr = 7,  // scratch
  // With LCR DLAB set:
  kDll = 0,  // divisor latch, low byte
  kDlm = 1,  // divisor latch, high byte
};

constexpr uint16_t At(uint16_t base, Reg reg) {
  return static_cast<uint16_t>(base + static_cast<uint8_t>(reg));
}

// IER
inline constexpr uint8_t kIerRdi = 0x01;   // received data available
inline constexpr uint8_t kIerThri = 0x02;  // transmitter holding register empty
inline constexpr uint8_t kIerRlsi = 0x04;  // receiver line status
inline constexpr uint8_t kIerMsi = 0x08;   // modem status

// IIR
inline constexpr uint8_t kIirNoInt = 0x01;  // set: nothing pending
inline constexpr uint8_t kIirIdMask = 0x06;
inline constexpr uint8_t kIirMsi = 0x00;       // modem status
inline constexpr uint8_t kIirThri = 0x02;      // transmitter holding register empty
inline constexpr uint8_t kIirRdi = 0x04;       // received data available
inline constexpr uint8_t kIirRlsi = 0x06;      // receiver line status
inline constexpr uint8_t kIirFifoMask = 0xC0;  // 16550 with its FIFOs on
// 16550 with its FIFOs on: bit 3 joins the identification.
inline constexpr uint8_t kIirFifoIdMask = 0x0E;
inline constexpr uint8_t kIirTimeout = 0x0C;  // character time-out: data waits below the trigger level

// FCR (16550; a write-only register at the IIR's offset)
inline constexpr uint8_t kFcrEnable = 0x01;   // both FIFOs on
inline constexpr uint8_t kFcrClearRx = 0x02;  // empties the receive FIFO; clears itself
inline constexpr uint8_t kFcrClearTx = 0x04;  // empties the transmit FIFO; clears itself
inline constexpr uint8_t kFcrDmaMode = 0x08;
inline constexpr uint8_t kFcrTriggerMask = 0xC0;  // receive interrupt at 1, 4, 8 or 14 bytes
inline constexpr uint8_t kFcrTrigger1 = 0x00;
inline constexpr uint8_t kFcrTrigger4 = 0x40;
inline constexpr uint8_t kFcrTrigger8 = 0x80;
inline constexpr uint8_t kFcrTrigger14 = 0xC0;

// LCR
inline constexpr uint8_t kLcrWordLengthMask = 0x03;  // 5 + n data bits
inline constexpr uint8_t kLcrStop = 0x04;            // 2 stop bits (1.5 with 5 data bits)
inline constexpr uint8_t kLcrParity = 0x08;          // parity enable
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrSbc = 0x40;   // set break
inline constexpr uint8_t kLcrDlab = 0x80;  // divisor latch access

// MCR
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;  // on the PC: gates the interrupt line to the 8259
inline constexpr uint8_t kMcrLoop = 0x10;

// LSR
inline constexpr uint8_t kLsrDr = 0x01;           // receiver data ready
inline constexpr uint8_t kLsrOe = 0x02;           // overrun error
inline constexpr uint8_t kLsrPe = 0x04;           // parity error
inline constexpr uint8_t kLsrFe = 0x08;           // framing error
inline constexpr uint8_t kLsrBi = 0x10;           // break interrupt
inline constexpr uint8_t kLsrThre = 0x20;         // transmit holding register empty
inline constexpr uint8_t kLsrTemt = 0x40;         // transmitter empty
inline constexpr uint8_t kLsrRxFifoError = 0x80;  // 16550 with its FIFOs on: PE, FE or BI in the FIFO

// MSR
inline constexpr uint8_t kMsrDcts = 0x01;
inline constexpr uint8_t kMsrDdsr = 0x02;
inline constexpr uint8_t kMsrTeri = 0x04;
inline constexpr uint8_t kMsrDdcd = 0x08;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;

// The UART's input clock divided by 16: the divisor for a speed is this
// divided by the speed.
inline constexpr uint32_t kBaudBase = 115200;

}  // namespace uart

namespace pic {

inline constexpr uint16_t kCommandPort = 0x20;  // OCW2 / ICW1
inline constexpr uint16_t kMaskPort = 0x21;     // IMR
inline constexpr uint8_t kNonSpecificEoi = 0x20;
inline constexpr uint8_t kFirstVector = 0x08;  // IRQ 0 -> INT 08h on the PC

}  // namespace pic
