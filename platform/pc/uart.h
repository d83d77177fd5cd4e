// The 8250-family UART (8250, 16450, 16550A, 16750), named as the data
// sheets and Linux's serial_reg.h name it: each register with its offset and
// direction, its bits beside it, the combined masks, and the DLAB aliases
// apart; then the chips themselves, one row each.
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
inline constexpr uint8_t kRegisterCount = 8;  // the ports from the base that the chip decodes

constexpr uint16_t At(uint16_t base, Reg reg) {
  return static_cast<uint16_t>(base + static_cast<uint8_t>(reg));
}

// IER
inline constexpr uint8_t kIerRdi = 0x01;   // received data available
inline constexpr uint8_t kIerThri = 0x02;  // transmitter holding register empty
inline constexpr uint8_t kIerRlsi = 0x04;  // receiver line status
inline constexpr uint8_t kIerMsi = 0x08;   // modem status
inline constexpr uint8_t kIerAll = 0x0F;   // the four enables; bits 4-7 read 0

// IIR
inline constexpr uint8_t kIirNoInt = 0x01;  // set: nothing pending
inline constexpr uint8_t kIirIdMask = 0x06;
inline constexpr uint8_t kIirMsi = 0x00;       // modem status
inline constexpr uint8_t kIirThri = 0x02;      // transmitter holding register empty
inline constexpr uint8_t kIirRdi = 0x04;       // received data available
inline constexpr uint8_t kIirRlsi = 0x06;      // receiver line status
inline constexpr uint8_t kIirFifoMask = 0xC0;  // 16550 with its FIFOs on
inline constexpr uint8_t kIirFifo64 = 0x20;    // 16750 with its 64-byte FIFOs on
// 16550 with its FIFOs on: bit 3 joins the identification.
inline constexpr uint8_t kIirFifoIdMask = 0x0E;
inline constexpr uint8_t kIirTimeout = 0x0C;  // character time-out: data waits below the trigger level

// FCR (16550; a write-only register at the IIR's offset)
inline constexpr uint8_t kFcrEnable = 0x01;   // both FIFOs on
inline constexpr uint8_t kFcrClearRx = 0x02;  // empties the receive FIFO; clears itself
inline constexpr uint8_t kFcrClearTx = 0x04;  // empties the transmit FIFO; clears itself
inline constexpr uint8_t kFcrDmaMode = 0x08;
inline constexpr uint8_t kFcrFifo64 = 0x20;       // 16750: 64-byte FIFOs; taken only while DLAB is set
inline constexpr uint8_t kFcrTriggerMask = 0xC0;  // the receive trigger level: the chip's row has it in bytes
inline constexpr uint8_t kFcrTriggerShift = 6;
inline constexpr uint8_t kFcrTriggerLevels = 4;
// FCR bits 6-7 by their place among the levels, lowest first (1, 4, 8 and
// 14 bytes on a 16550A).
inline constexpr uint8_t kFcrTrigger1 = 0x00;
inline constexpr uint8_t kFcrTrigger4 = 0x40;
inline constexpr uint8_t kFcrTrigger8 = 0x80;
inline constexpr uint8_t kFcrTrigger14 = 0xC0;
// The character time-out: this many character times without a byte in or
// out of a receive FIFO that holds data below its trigger level.
inline constexpr uint8_t kTimeoutCharacterTimes = 4;

// LCR
inline constexpr uint8_t kLcrWordLengthMask = 0x03;  // 5 + n data bits
inline constexpr uint8_t kLcrWordLength5 = 0x00;
inline constexpr uint8_t kLcrWordLength6 = 0x01;
inline constexpr uint8_t kLcrWordLength7 = 0x02;
inline constexpr uint8_t kLcrWordLength8 = 0x03;
inline constexpr uint8_t kFewestDataBits = 5;      // word length 00b
inline constexpr uint8_t kLcrStop = 0x04;          // 2 stop bits (1.5 with 5 data bits)
inline constexpr uint8_t kLcrStopShift = 2;        // (stop bits - 1) lands on kLcrStop
inline constexpr uint8_t kLcrParity = 0x08;        // parity enable
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrParitySelectShift = 4;  // even and stick as a 2-bit field
inline constexpr uint8_t kLcrSbc = 0x40;   // set break
inline constexpr uint8_t kLcrDlab = 0x80;  // divisor latch access
// The line's framing: word length, stop bits and parity.
inline constexpr uint8_t kLcrFraming = kLcrWordLengthMask | kLcrStop | kLcrParity | kLcrEvenParity | kLcrStickParity;

// MCR
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;  // on the PC: gates the interrupt line to the 8259
inline constexpr uint8_t kMcrLoop = 0x10;
inline constexpr uint8_t kMcrAll = 0x1F;  // bits 5-7 read 0

// LSR
inline constexpr uint8_t kLsrDr = 0x01;           // receiver data ready
inline constexpr uint8_t kLsrOe = 0x02;           // overrun error
inline constexpr uint8_t kLsrPe = 0x04;           // parity error
inline constexpr uint8_t kLsrFe = 0x08;           // framing error
inline constexpr uint8_t kLsrBi = 0x10;           // break interrupt
inline constexpr uint8_t kLsrThre = 0x20;         // transmit holding register empty
inline constexpr uint8_t kLsrTemt = 0x40;         // transmitter empty
inline constexpr uint8_t kLsrRxFifoError = 0x80;  // 16550 with its FIFOs on: PE, FE or BI in the FIFO
inline constexpr uint8_t kLsrBrkErrorBits = kLsrBi | kLsrFe | kLsrPe | kLsrOe;  // what a read of LSR clears
inline constexpr uint8_t kLsrFifoErrorBits = kLsrBi | kLsrFe | kLsrPe;          // errors a FIFO byte carries

// MSR
inline constexpr uint8_t kMsrDcts = 0x01;
inline constexpr uint8_t kMsrDdsr = 0x02;
inline constexpr uint8_t kMsrTeri = 0x04;
inline constexpr uint8_t kMsrDdcd = 0x08;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;
inline constexpr uint8_t kMsrAnyDelta = kMsrDcts | kMsrDdsr | kMsrTeri | kMsrDdcd;  // what a read of MSR clears
inline constexpr uint8_t kMsrInputs = kMsrCts | kMsrDsr | kMsrRi | kMsrDcd;

// The input clock (1.8432 MHz), sixteen clocks a bit: the divisor for a
// speed is kBaudBase divided by the speed. A divisor of 0 divides by 65,536.
inline constexpr uint32_t kInputClockHz = 1843200;
inline constexpr uint8_t kClocksPerBit = 16;
inline constexpr uint32_t kBaudBase = kInputClockHz / kClocksPerBit;
constexpr uint32_t DivisorCounts(uint16_t divisor) { return divisor == 0 ? uint32_t{65536} : divisor; }

// A character's length on the line in half bits, as LCR frames it: a start
// bit, 5 to 8 data bits, a parity bit when enabled, and 1 stop bit or 2 (1.5
// with 5 data bits).
constexpr uint8_t HalfBitsPerCharacter(uint8_t lcr) {
  const uint8_t dataBits = static_cast<uint8_t>(kFewestDataBits + (lcr & kLcrWordLengthMask));
  const uint8_t parityBits = (lcr & kLcrParity) != 0 ? 1 : 0;
  uint8_t stopHalves = 2;
  if ((lcr & kLcrStop) != 0) stopHalves = dataBits == kFewestDataBits ? 3 : 4;
  return static_cast<uint8_t>(2 * (1 + dataBits + parityBits) + stopHalves);
}

// ---- the chips --------------------------------------------------------------------
// The family's members as their data sheets give them, one row each (as
// Linux's 8250 driver keeps them, its uart_config[]): the FIFOs, the receive
// trigger levels, how a program selects them and how IIR shows them. The
// emulated UART, the driver's bounds, the tests' UARTs and the fuzz target
// read these rows: a new chip is a row and its place in kChips.
struct Chip {
  const char* name;  // the data sheet's; GATE_COMn_UART takes it in any case
  // Each of its two FIFOs once FCR bit 0 turns them on; 0: none (THR and
  // RBR alone, and no FIFO control register).
  uint8_t fifoBytes;
  uint8_t triggers[kFcrTriggerLevels];  // the receive trigger level in bytes, by FCR bits 6-7
  // The FCR bits, taken only while LCR's DLAB is set, that select these
  // FIFOs; until they are written the chip works as `otherwise` does.
  uint8_t fcrSelect;
  const Chip* otherwise;
  uint8_t iirFifoBits;  // what IIR shows while the FIFOs are on
};

// The 8250 and the 16450 (the scratch register aside, which the 8250 lacks).
inline constexpr Chip k16450{
    .name = "16450", .fifoBytes = 0, .triggers = {}, .fcrSelect = 0, .otherwise = nullptr, .iirFifoBits = 0};
inline constexpr Chip k16550A{.name = "16550A",
                              .fifoBytes = 16,
                              .triggers = {1, 4, 8, 14},
                              .fcrSelect = 0,
                              .otherwise = nullptr,
                              .iirFifoBits = kIirFifoMask};
// In its 64-byte mode; selected by FCR bit 5, and a 16550A until then.
inline constexpr Chip k16750{.name = "16750",
                             .fifoBytes = 64,
                             .triggers = {1, 16, 32, 56},
                             .fcrSelect = kFcrFifo64,
                             .otherwise = &k16550A,
                             .iirFifoBits = kIirFifoMask | kIirFifo64};
inline constexpr const Chip* kChips[] = {&k16450, &k16550A, &k16750};

// What a chip holds on the way out: its transmit FIFO (or THR) full, and
// the byte in its shift register.
constexpr uint8_t BytesHeld(const Chip& chip) {
  return static_cast<uint8_t>((chip.fifoBytes != 0 ? chip.fifoBytes : 1) + 1);
}
// The most that any of the rows holds: what a driver that does not know the
// chip must allow for.
constexpr uint8_t MostBytesHeld() {
  uint8_t most = 0;
  for (const Chip* chip : kChips) most = BytesHeld(*chip) > most ? BytesHeld(*chip) : most;
  return most;
}
inline constexpr uint8_t kMostBytesHeld = MostBytesHeld();

}  // namespace uart
