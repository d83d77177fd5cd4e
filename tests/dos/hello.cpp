// HELLO.COM: proves the toolchain, the start-up code and the wire to the
// harness without the gate. Sends a greeting and every byte value 00h..FFh
// out of COM1 by polling, at 9600 baud 8N1, and prints to the screen.
#include "platform/cpu.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/machine_state.h"

namespace {

constexpr uint16_t kDivisor9600 = uart::kBaudBase / 9600;
constexpr uint8_t kLine8N1 = uart::kLcrWordLength8;
constexpr uint32_t kPollLimit = 1000000;

uint8_t greetingZeroed[4];  // .bss must read as zero at start

void Send(uint8_t byte) {
  for (uint32_t i = 0; i < kPollLimit; ++i) {
    if (platform::InByte(uart::At(com::kCom1.base, uart::Reg::kLsr)) & uart::kLsrThre) break;
  }
  platform::OutByte(uart::At(com::kCom1.base, uart::Reg::kThr), byte);
}

struct Constructed {
  Constructed() { value = 0x5A; }
  volatile uint8_t value;
};
Constructed constructed;  // runs through .init_array

}  // namespace

extern "C" int ProgramMain() {
  dostest::SetLine(com::kCom1.base, kDivisor9600, kLine8N1, uart::kMcrDtr | uart::kMcrRts);
  const char* greeting = "HELLO FROM DOS\r\n";
  for (const char* p = greeting; *p != 0; ++p) Send(static_cast<uint8_t>(*p));
  for (uint16_t b = 0; b < 256; ++b) Send(static_cast<uint8_t>(b));
  Send(greetingZeroed[0] == 0 && greetingZeroed[3] == 0 ? 'Z' : 'z');
  Send(constructed.value == 0x5A ? 'C' : 'c');
  for (uint32_t i = 0; i < kPollLimit; ++i) {
    if (platform::InByte(uart::At(com::kCom1.base, uart::Reg::kLsr)) & uart::kLsrTemt) break;
  }
  dostest::Print("HELLO ON SCREEN\r\n");
  return 0;
}
