// FOSSIL.COM: a FOSSIL for the DOSBox scenarios, in the manner of a board
// whose serial port is a FOSSIL's. Run bare, it programs COM3's UART
// (3E8h: 38,400 bit/s, 8N1, DTR and RTS, no interrupt), points INT 14h at
// its handler (fossil_handler.S) and stays resident with the handler alone:
// the handler serves COM1 and sends what it is given through COM3, a UART
// the gate never opens, so that only the FOSSIL brings the report to the
// caller. "FOSSIL.COM REPORT" finds the resident copy through INT 14h and
// writes its counts of calls to FOSSIL.TXT.
#include "platform/cpu.h"
#include "platform/dos/near_address.h"
#include "platform/dos_services.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/fossil.h"
#include "platform/pc/uart.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/fossil.h"
#include "tests/dos/machine_state.h"

extern "C" {
extern uint8_t FossilEntry[];
extern uint16_t FossilInfoSegment;
extern const char __resident_end[];
// The handler's counts, resident with it (.data.resident, com.ld).
[[gnu::section(".data.resident.fossil_counts")]] uint16_t FossilCounts[dostest::kFossilCounted] = {1};
}

namespace {

constexpr uint8_t kHighWordShift = 16;
constexpr uint8_t kParagraphShift = 4;
constexpr uint16_t kParagraphRound = 15;

bool Installed(uint32_t handler) {
  return platform::FarReadWord(static_cast<uint16_t>(handler >> kHighWordShift),
                               static_cast<uint16_t>(handler + fossil::kSignatureOffset)) == fossil::kSignature;
}

// The resident copy's counts, found through INT 14h: the handler's layout
// is this program's own.
int Report() {
  const uint32_t handler = platform::DosGetVector(fossil::kInterrupt);
  dostest::OutFile file;
  if (!file.Create("FOSSIL.TXT")) return 1;
  file.Field("installed", Installed(handler) ? 1 : 0, 1);
  if (Installed(handler)) {
    const uint16_t segment = static_cast<uint16_t>(handler >> kHighWordShift);
    const uint16_t counts = static_cast<uint16_t>(static_cast<uint16_t>(handler) + platform::Near(FossilCounts) -
                                                  platform::Near(FossilEntry));
    char key[] = "f00";
    for (uint16_t f = 0; f < dostest::kFossilFunctions; ++f) {
      key[1] = "0123456789ABCDEF"[f >> 4];
      key[2] = "0123456789ABCDEF"[f & 0xF];
      file.Field(key, platform::FarReadWord(segment, static_cast<uint16_t>(counts + 2 * f)), 4);
    }
    file.Field("dtr_lowered", platform::FarReadWord(segment, counts + 2 * dostest::kFossilDtrLowered), 4);
    file.Field("other_ports", platform::FarReadWord(segment, counts + 2 * dostest::kFossilOtherPorts), 4);
  }
  file.Close();
  return 0;
}

int Install() {
  if (Installed(platform::DosGetVector(fossil::kInterrupt))) {
    dostest::Print("FOSSIL.COM: a FOSSIL is installed already\r\n");
    return 1;
  }
  const uint16_t base = com::kCom3.base;
  if (!dostest::UartAnswers(base)) {
    dostest::Print("FOSSIL.COM: no UART at COM3\r\n");
    return 2;
  }
  dostest::SetLine(base, dostest::kFossilLineDivisor, uart::kLcrWordLength8, uart::kMcrDtr | uart::kMcrRts);
  for (uint16_t& count : FossilCounts) count = 0;
  FossilInfoSegment = dostest::DataSegment();
  platform::DosSetVector(fossil::kInterrupt,
                         uint32_t{dostest::DataSegment()} << kHighWordShift | platform::Near(FossilEntry));
  dostest::Print("FOSSIL.COM: serving COM1 through COM3\r\n");
  // The handler, its data and everything before them stay; the stack, the
  // code that ran only now and .bss go back to DOS.
  platform::Regs regs;
  regs.ax = dos::kKeepResident << 8;
  regs.dx = static_cast<uint16_t>((platform::Near(__resident_end) + kParagraphRound) >> kParagraphShift);
  platform::Interrupt(dos::kInterrupt, regs);
  return 0;
}

}  // namespace

extern "C" int ProgramMain() { return dostest::CommandLineHas("REPORT") ? Report() : Install(); }
