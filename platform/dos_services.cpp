// The four DOS services that the store and the serial driver take memory
// blocks and interrupt vectors from, each one INT 21h call.
#include "platform/dos_services.h"

#include "platform/cpu.h"

namespace platform {

bool DosAllocate(uint16_t paragraphs, uint16_t& segment) {
  Regs regs;
  regs.set_ah(dos::kAllocate);
  regs.bx = paragraphs;
  Interrupt(dos::kInterrupt, regs);
  if (regs.carry()) return false;
  segment = regs.ax;
  return true;
}

void DosFree(uint16_t segment) {
  Regs regs;
  regs.set_ah(dos::kFree);
  regs.es = segment;
  Interrupt(dos::kInterrupt, regs);
}

uint32_t DosGetVector(uint8_t vector) {
  Regs regs;
  regs.set_ah(dos::kGetVector);
  regs.set_al(vector);
  Interrupt(dos::kInterrupt, regs);
  return static_cast<uint32_t>(regs.es) << 16 | regs.bx;
}

void DosSetVector(uint8_t vector, uint32_t handler) {
  Regs regs;
  regs.set_ah(dos::kSetVector);
  regs.set_al(vector);
  regs.ds = static_cast<uint16_t>(handler >> 16);
  regs.dx = static_cast<uint16_t>(handler);
  Interrupt(dos::kInterrupt, regs);
}

}  // namespace platform
