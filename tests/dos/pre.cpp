// PRE.COM: stands in for the BBS before the gate. Leaves COM1 and COM2 at
// 9600 baud (300 with "BAUD300" on its command line, 1200 with "BAUD1200"),
// 7 data bits, even parity, DTR and RTS on; the screen in 40 columns when its
// command line has "40", IRQ 3 and 4 unmasked when it has "UNMASK"; and
// records the machine as the gate will find it in PRE.TXT.
#include "platform/cpu.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/pc/video.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/machine_state.h"

namespace {

constexpr uint16_t kDivisor9600 = uart::kBaudBase / 9600;
constexpr uint16_t kDivisor1200 = uart::kBaudBase / 1200;
constexpr uint16_t kDivisor300 = uart::kBaudBase / 300;
constexpr uint8_t kLine7E1 = uart::kLcrWordLength7 | uart::kLcrParity | uart::kLcrEvenParity;

constexpr uint8_t kSerialIrqBits = pic::Bit(com::kCom1.irq) | pic::Bit(com::kCom2.irq);

dostest::MachineState state;
dostest::OutFile file;

}  // namespace

extern "C" int ProgramMain() {
  if (dostest::CommandLineHas("UNMASK")) {
    platform::DisableInterrupts();
    platform::OutByte(pic::kMaskPort,
                      static_cast<uint8_t>(platform::InByte(pic::kMaskPort) & ~kSerialIrqBits));
    platform::EnableInterrupts();
  }
  if (dostest::CommandLineHas("40")) {
    platform::Regs regs;
    regs.ax = video::kSetMode << 8 | video::kModeText40Colour;
    platform::Interrupt(video::kInterrupt, regs);
  }
  dostest::Print("BBS SCREEN BEFORE THE GATE\r\n");
  uint16_t divisor = kDivisor9600;
  if (dostest::CommandLineHas("BAUD300")) divisor = kDivisor300;
  if (dostest::CommandLineHas("BAUD1200")) divisor = kDivisor1200;
  const uint16_t bases[] = {com::kCom1.base, com::kCom2.base};
  for (uint16_t base : bases) {
    if (dostest::UartAnswers(base)) dostest::SetLine(base, divisor, kLine7E1, uart::kMcrDtr | uart::kMcrRts);
  }
  dostest::Capture(state);
  if (!file.Create("PRE.TXT")) return 1;
  dostest::WriteState(file, state);
  file.Close();
  return 0;
}
