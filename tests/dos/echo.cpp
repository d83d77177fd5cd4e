// ECHO.COM: the serial driver under DOSBox, both directions. Opens COM1 with
// the driver's own rings, sets 8N1 and the speed of its command line, then
// until it is told to quit or its time is up:
//   - sends back every byte it receives, the first <data bytes> of them with
//     no meaning at all (every value 00h to FFh is data there);
//   - after those, answers command bytes (see kCommand*) and echoes the rest;
//   - reports each change of carrier detect as a line of text in ECHO.TXT and
//     on the screen, and a carrier that comes also over the line.
//     ECHO [speed [data bytes [seconds]]]
#include <cstdint>

#include "platform/counted_string.h"
#include "platform/cpu.h"
#include "platform/dos/program_entry.h"
#include "platform/pc/bios.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/modem_control.h"
#include "serial/port_state.h"
#include "serial/zar.h"
#include "tests/dos/dos_io.h"

namespace {

constexpr uint32_t kTicksPerTenSeconds = 182;  // 18.2 per second

constexpr int32_t kDefaultSpeed = 38400;
constexpr uint32_t kDefaultDataBytes = 4096;
constexpr uint32_t kDefaultSeconds = 30;
constexpr int16_t kRingBytes = 2048;
constexpr uint16_t kPauseTicks = 9;  // about half a second
constexpr uint16_t kEchoBatch = 64;
constexpr uint16_t kFlushTestBytes = 1000;

// The command bytes, acted on only after the data bytes.
constexpr uint8_t kCommandDtr = 'D';      // DTR down, a pause, DTR up: "DTR mm nn" with the MCRs
constexpr uint8_t kCommandFlushRx = 'R';  // a pause, then the receive ring emptied: "RX FLUSHED nnnn"
constexpr uint8_t kCommandFlushTx = 'T';  // 1000 'x' queued and flushed: "TX FLUSHED nnnn"
constexpr uint8_t kCommandQuit = 'Q';     // "BYE", and the program ends
constexpr uint8_t kFlushTestByte = 'x';

dostest::OutFile logFile;
uint8_t echoBuffer[kEchoBatch];
uint8_t flushTestBytes[kFlushTestBytes];
char lineText[48];

uint16_t Ticks() { return platform::FarReadWord(bios::kDataSegment, bios::kTickCountOffset); }

void WaitTicks(uint16_t ticks) {
  const uint16_t start = Ticks();
  while (static_cast<uint16_t>(Ticks() - start) < ticks) platform::Idle();
}

// Builds "text" followed by hex numbers in lineText.
class Line {
 public:
  explicit Line(const char* text) { Add(text); }
  Line& Add(const char* text) {
    while (*text != 0 && length_ < sizeof lineText - 3) lineText[length_++] = *text++;
    return *this;
  }
  Line& Hex(uint16_t value, uint8_t digits) {
    lineText[length_++] = ' ';
    for (uint8_t i = digits; i > 0; --i) {
      const uint8_t nibble = static_cast<uint8_t>((value >> (4 * (i - 1))) & 0x0F);
      lineText[length_++] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    return *this;
  }
  // To ECHO.TXT and the screen, and over the line when asked.
  void Report(bool overTheLine) {
    lineText[length_++] = '\r';
    lineText[length_++] = '\n';
    lineText[length_] = 0;
    logFile.Write(lineText, length_);
    dostest::Print(lineText);
    if (overTheLine) {
      const CountedString text{static_cast<uint16_t>(length_ - 2),
                               reinterpret_cast<const uint8_t*>(lineText)};
      serial::ComSendLine(text);
    }
  }

 private:
  uint16_t length_ = 0;
};

uint8_t Mcr() { return platform::InByte(uart::At(serial::portState.basePort, uart::Reg::kMcr)); }

void DropAndRaiseDtr() {
  serial::ComSetDtr(0);
  const uint8_t down = Mcr();
  WaitTicks(kPauseTicks);
  serial::ComSetDtr(1);
  Line("DTR").Hex(down, 2).Hex(Mcr(), 2).Report(true);
}

void FlushReceiveRing() {
  WaitTicks(kPauseTicks);  // whatever followed the command has arrived by now
  const uint16_t waiting = serial::ComRxCount();
  serial::ComFlushRx();
  Line("RX FLUSHED").Hex(waiting, 4).Report(true);
}

void FlushTransmitRing() {
  for (uint8_t& byte : flushTestBytes) byte = kFlushTestByte;
  serial::ComSend(CountedString{kFlushTestBytes, flushTestBytes});
  const uint16_t queued = serial::ComTxCount();
  serial::ComFlushTx();
  Line("TX FLUSHED").Hex(queued, 4).Report(true);
}

}  // namespace

extern "C" void ProgramInterruptHandler() { serial::ComIsr(); }

extern "C" int ProgramMain() {
  uint32_t arguments[3] = {static_cast<uint32_t>(kDefaultSpeed), kDefaultDataBytes, kDefaultSeconds};
  dostest::ReadCommandNumbers(arguments, 3);
  if (!logFile.Create("ECHO.TXT")) return 1;

  int16_t port = 1, receiveSize = kRingBytes, transmitSize = kRingBytes, status = -1;
  serial::ComOpen(port, receiveSize, transmitSize, status);
  Line("OPEN").Hex(static_cast<uint16_t>(status), 4).Report(false);
  if (static_cast<serial::OpenStatus>(status) != serial::OpenStatus::kOpened) {
    logFile.Close();
    return 1;
  }
  int16_t dataBits = 8, stopBits = 1;
  const uint8_t none[] = {'N'};
  serial::ComSetLine(CountedString{1, none}, dataBits, stopBits);
  int32_t speed = static_cast<int32_t>(arguments[0]);
  serial::ComSetBaud(speed);
  {
    const uint16_t base = serial::portState.basePort;
    platform::DisableInterrupts();
    const uint8_t lcr = platform::InByte(uart::At(base, uart::Reg::kLcr));
    platform::OutByte(uart::At(base, uart::Reg::kLcr), static_cast<uint8_t>(lcr | uart::kLcrDlab));
    const uint16_t divisor = static_cast<uint16_t>(platform::InByte(uart::At(base, uart::Reg::kDll)) |
                                                   (platform::InByte(uart::At(base, uart::Reg::kDlm)) << 8));
    platform::OutByte(uart::At(base, uart::Reg::kLcr), lcr);
    platform::EnableInterrupts();
    Line("DIVISOR").Hex(divisor, 4).Add(" LCR").Hex(lcr, 2).Report(false);
  }

  const uint32_t dataBytes = arguments[1];
  const uint16_t limitTicks = static_cast<uint16_t>(arguments[2] * kTicksPerTenSeconds / 10);
  const uint16_t start = Ticks();
  uint32_t echoed = 0;
  int16_t carrier = 0;
  bool quit = false;
  while (!quit && static_cast<uint16_t>(Ticks() - start) < limitTicks) {
    const int16_t now = serial::ComCarrier();
    if (now != carrier) {
      carrier = now;
      // DOSBox's null modem can show DCD before its call (made when DTR
      // rises) has connected; bytes sent before that are lost.
      if (carrier != 0) WaitTicks(kPauseTicks);
      Line(carrier != 0 ? "CARRIER ON" : "CARRIER OFF").Report(carrier != 0);
    }
    uint16_t batch = 0;
    bool any = false;
    while (!quit && batch < kEchoBatch) {
      const CountedString& received = serial::ComRead();
      if (received.length == 0) break;
      any = true;
      const uint8_t byte = received.text[0];
      if (echoed < dataBytes) {
        echoBuffer[batch++] = byte;
        if (++echoed == dataBytes) Line("DATA ECHOED").Hex(static_cast<uint16_t>(dataBytes), 4).Report(false);
        continue;
      }
      if (byte != kCommandDtr && byte != kCommandFlushRx && byte != kCommandFlushTx && byte != kCommandQuit) {
        echoBuffer[batch++] = byte;
        continue;
      }
      // What came before the command goes out before its answer.
      serial::ComSend(CountedString{batch, echoBuffer});
      batch = 0;
      if (byte == kCommandDtr) DropAndRaiseDtr();
      if (byte == kCommandFlushRx) FlushReceiveRing();
      if (byte == kCommandFlushTx) FlushTransmitRing();
      if (byte == kCommandQuit) {
        Line("BYE").Report(true);
        quit = true;
      }
    }
    serial::ComSend(CountedString{batch, echoBuffer});
    if (!any) platform::Idle();
  }
  if (!quit) Line("TIME UP").Report(false);
  // The last answer leaves the line before the port is given back.
  while (serial::ComTxCount() != 0) platform::Idle();
  WaitTicks(2);
  serial::ComClose();
  logFile.Close();
  return 0;
}
