// The numbers FOSSIL.COM's resident handler (fossil_handler.S) uses, given
// to the link as absolute symbols from their homes in platform/pc/ and
// fossil.cpp, so that the assembly spells none of them. Only the carrier of
// the definitions: nothing calls it, and the link drops its code.
#include "platform/dos/assembly_constant.h"
#include "platform/pc/bios.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/fossil.h"
#include "platform/pc/uart.h"
#include "tests/dos/fossil.h"

namespace {

[[gnu::used]] void FossilConstants() {
  GATE_ASSEMBLY_CONSTANT("FOSSIL_SIGNATURE", fossil::kSignature);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_HIGHEST", fossil::kDriverInfo);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_REVISION", fossil::kRevision);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_NOTHING", fossil::kNothing);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_ALWAYS_SET", fossil::kStatusAlwaysSet);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_CARRIER", fossil::kStatusCarrier);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_INFO_BYTES", fossil::kInfoBytes);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_SPEED", dostest::kFossilFormat);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_TICK_INTERRUPT", fossil::kTickInterrupt);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_TICKS_A_SECOND", fossil::kTicksPerSecond);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_MS_A_TICK", fossil::kMillisecondsPerTick);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_THRE_TRIES", dostest::kFossilThreTries);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_DTR_LOWERED_BYTE", dostest::kFossilDtrLowered * 2);
  GATE_ASSEMBLY_CONSTANT("FOSSIL_OTHER_PORTS_BYTE", dostest::kFossilOtherPorts * 2);
  GATE_ASSEMBLY_CONSTANT("LINE_THR", com::kCom3.base + static_cast<int>(uart::Reg::kThr));
  GATE_ASSEMBLY_CONSTANT("LINE_MCR", com::kCom3.base + static_cast<int>(uart::Reg::kMcr));
  GATE_ASSEMBLY_CONSTANT("LINE_LSR", com::kCom3.base + static_cast<int>(uart::Reg::kLsr));
  GATE_ASSEMBLY_CONSTANT("LINE_MSR", com::kCom3.base + static_cast<int>(uart::Reg::kMsr));
  GATE_ASSEMBLY_CONSTANT("LSR_DR", uart::kLsrDr);
  GATE_ASSEMBLY_CONSTANT("LSR_THRE", uart::kLsrThre);
  GATE_ASSEMBLY_CONSTANT("LSR_TEMT", uart::kLsrTemt);
  // 03h's AH has the LSR's bits where the LSR has them: data ready, overrun,
  // room (THRE), output empty (TEMT).
  GATE_ASSEMBLY_CONSTANT("LSR_AS_STATUS", (fossil::kStatusInputReady | fossil::kStatusInputOverrun |
                                    fossil::kStatusOutputRoom | fossil::kStatusOutputEmpty) >> 8);
  GATE_ASSEMBLY_CONSTANT("MSR_DCD", uart::kMsrDcd);
  GATE_ASSEMBLY_CONSTANT("MCR_DTR", uart::kMcrDtr);
  GATE_ASSEMBLY_CONSTANT("MCR_NOT_DTR", static_cast<uint8_t>(~uart::kMcrDtr));
  GATE_ASSEMBLY_CONSTANT("KEYBOARD_INTERRUPT", bios::kKeyboardInterrupt);
  GATE_ASSEMBLY_CONSTANT("BIOS_KEY_READ", bios::kReadKey);
  GATE_ASSEMBLY_CONSTANT("BIOS_KEY_READY", bios::kKeyReady);
}

}  // namespace
