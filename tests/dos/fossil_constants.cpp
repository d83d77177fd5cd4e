// The numbers FOSSIL.COM's resident handler (fossil_handler.S) uses, given
// to the link as absolute symbols from their homes in platform/pc/ and
// fossil.cpp, so that the assembly spells none of them. Only the carrier of
// the definitions: nothing calls it, and the link drops its code.
#include "platform/pc/bios.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/fossil.h"
#include "platform/pc/uart.h"
#include "tests/dos/fossil.h"

namespace {

#define FOSSIL_CONSTANT(name, value) asm(".globl " name "\n\t.set " name ", %c0" : : "i"(value))

[[gnu::used]] void FossilConstants() {
  FOSSIL_CONSTANT("FOSSIL_SIGNATURE", fossil::kSignature);
  FOSSIL_CONSTANT("FOSSIL_HIGHEST", fossil::kDriverInfo);
  FOSSIL_CONSTANT("FOSSIL_REVISION", fossil::kRevision);
  FOSSIL_CONSTANT("FOSSIL_NOTHING", fossil::kNothing);
  FOSSIL_CONSTANT("FOSSIL_ALWAYS_SET", fossil::kStatusAlwaysSet);
  FOSSIL_CONSTANT("FOSSIL_CARRIER", fossil::kStatusCarrier);
  FOSSIL_CONSTANT("FOSSIL_INFO_BYTES", fossil::kInfoBytes);
  FOSSIL_CONSTANT("FOSSIL_SPEED", dostest::kFossilFormat);
  FOSSIL_CONSTANT("FOSSIL_TICK_INTERRUPT", dostest::kFossilTickInterrupt);
  FOSSIL_CONSTANT("FOSSIL_TICKS_A_SECOND", dostest::kFossilTicksPerSecond);
  FOSSIL_CONSTANT("FOSSIL_MS_A_TICK", dostest::kFossilMillisecondsPerTick);
  FOSSIL_CONSTANT("FOSSIL_THRE_TRIES", dostest::kFossilThreTries);
  FOSSIL_CONSTANT("FOSSIL_DTR_LOWERED_BYTE", dostest::kFossilDtrLowered * 2);
  FOSSIL_CONSTANT("FOSSIL_OTHER_PORTS_BYTE", dostest::kFossilOtherPorts * 2);
  FOSSIL_CONSTANT("LINE_THR", com::kCom3.base + static_cast<int>(uart::Reg::kThr));
  FOSSIL_CONSTANT("LINE_MCR", com::kCom3.base + static_cast<int>(uart::Reg::kMcr));
  FOSSIL_CONSTANT("LINE_LSR", com::kCom3.base + static_cast<int>(uart::Reg::kLsr));
  FOSSIL_CONSTANT("LINE_MSR", com::kCom3.base + static_cast<int>(uart::Reg::kMsr));
  FOSSIL_CONSTANT("LSR_DR", uart::kLsrDr);
  FOSSIL_CONSTANT("LSR_THRE", uart::kLsrThre);
  FOSSIL_CONSTANT("LSR_TEMT", uart::kLsrTemt);
  // 03h's AH has the LSR's bits where the LSR has them: data ready, overrun,
  // room (THRE), output empty (TEMT).
  FOSSIL_CONSTANT("LSR_AS_STATUS", (fossil::kStatusInputReady | fossil::kStatusInputOverrun |
                                    fossil::kStatusOutputRoom | fossil::kStatusOutputEmpty) >> 8);
  FOSSIL_CONSTANT("MSR_DCD", uart::kMsrDcd);
  FOSSIL_CONSTANT("MCR_DTR", uart::kMcrDtr);
  FOSSIL_CONSTANT("MCR_NOT_DTR", static_cast<uint8_t>(~uart::kMcrDtr));
  FOSSIL_CONSTANT("KEYBOARD_INTERRUPT", bios::kKeyboardInterrupt);
  FOSSIL_CONSTANT("BIOS_KEY_READ", bios::kReadKey);
  FOSSIL_CONSTANT("BIOS_KEY_READY", bios::kKeyReady);
}

}  // namespace
