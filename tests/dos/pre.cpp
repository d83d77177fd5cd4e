// PRE.COM: stands in for the BBS before the gate. Leaves COM1 and COM2 at
// 9600 baud, 7 data bits, even parity, DTR and RTS on, and records the
// machine as the gate will find it in PRE.TXT.
#include "platform/cpu.h"
#include "serial/uart_registers.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/machine_state.h"

namespace {

constexpr uint16_t kDivisor9600 = 12;
constexpr uint8_t kLine7E1 = 0x1A;

bool UartAnswers(uint16_t base) {
  platform::OutByte(uart::At(base, uart::Reg::kIer), 0);
  return platform::InByte(uart::At(base, uart::Reg::kIer)) == 0;
}

dostest::MachineState state;
dostest::OutFile file;

}  // namespace

extern "C" int ProgramMain() {
  const uint16_t bases[] = {dostest::kCom1, dostest::kCom2};
  for (uint16_t base : bases) {
    if (UartAnswers(base)) dostest::SetLine(base, kDivisor9600, kLine7E1, uart::kMcrDtr | uart::kMcrRts);
  }
  dostest::Capture(state);
  if (!file.Create("PRE.TXT")) return 1;
  dostest::WriteState(file, state);
  file.Close();
  return 0;
}
