// The expanded-memory calls, each one INT 67h with the function in AH.
#include "platform/ems.h"

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/out_of_line.h"
#include "platform/regs.h"

namespace platform {

namespace {
uint8_t Call(uint8_t function, Regs& regs) {
  regs.set_ah(function);
  Interrupt(ems::kInterrupt, regs);
  return regs.ah();
}
}  // namespace

bool EmsDeviceNamed(const char (&name)[ems::kDeviceNameBytes]) {
  const uint16_t segment = static_cast<uint16_t>(DosGetVector(ems::kInterrupt) >> 16);
  for (uint8_t i = 0; i < ems::kDeviceNameBytes; ++i) {
    if (FarReadByte(segment, static_cast<uint16_t>(ems::kDeviceNameOffset + i)) !=
        static_cast<uint8_t>(name[i]))
      return false;
  }
  return true;
}

uint8_t EmsGetStatus() {
  Regs regs;
  return Call(ems::kGetStatus, regs);
}

uint8_t EmsGetPageFrame(uint16_t& segment) {
  Regs regs;
  const uint8_t status = Call(ems::kGetPageFrame, regs);
  if (status == ems::kOk) segment = regs.bx;
  return status;
}

uint8_t EmsUnallocatedPages(uint16_t& freePages, uint16_t& totalPages) {
  Regs regs;
  const uint8_t status = Call(ems::kGetUnallocatedPages, regs);
  if (status == ems::kOk) {
    freePages = regs.bx;
    totalPages = regs.dx;
  }
  return status;
}

uint8_t EmsAllocatePages(uint16_t pages, uint16_t& handle) {
  Regs regs;
  regs.bx = pages;
  const uint8_t status = Call(ems::kAllocatePages, regs);
  if (status == ems::kOk) handle = regs.dx;
  return status;
}

GATE_OUT_OF_LINE uint8_t EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
  Regs regs;
  regs.set_al(physical);
  regs.bx = logical;
  regs.dx = handle;
  return Call(ems::kMapPage, regs);
}

uint8_t EmsDeallocate(uint16_t handle) {
  Regs regs;
  regs.dx = handle;
  return Call(ems::kDeallocatePages, regs);
}

uint8_t EmsReallocatePages(uint16_t handle, uint16_t pages) {
  Regs regs;
  regs.bx = pages;
  regs.dx = handle;
  return Call(ems::kReallocatePages, regs);
}

uint8_t EmsGetVersion(uint8_t& version) {
  Regs regs;
  const uint8_t status = Call(ems::kGetVersion, regs);
  if (status == ems::kOk) version = regs.al();
  return status;
}

uint8_t EmsHandleCount(uint16_t& count) {
  Regs regs;
  const uint8_t status = Call(ems::kGetHandleCount, regs);
  if (status == ems::kOk) count = regs.bx;
  return status;
}

}  // namespace platform
