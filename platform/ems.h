// The expanded-memory calls: the manager's device name at the INT 67h
// vector's segment, then INT 67h with the function number in AH. Each call
// returns the manager's status (AH), 0 for success.
#pragma once

#include <cstdint>

#include "platform/pc/ems.h"

namespace platform {

// Whether the 8 bytes at offset 0Ah of the INT 67h vector's segment are this
// name. Reads them whatever the vector holds; makes no INT 67h call.
bool EmsDeviceNamed(const char (&name)[ems::kDeviceNameBytes]);
inline bool EmsDevicePresent() { return EmsDeviceNamed(ems::kDeviceName); }

uint8_t EmsGetStatus();
uint8_t EmsGetPageFrame(uint16_t& segment);
uint8_t EmsUnallocatedPages(uint16_t& freePages, uint16_t& totalPages);
// A new handle with that many logical pages; nothing allocated on failure.
uint8_t EmsAllocatePages(uint16_t pages, uint16_t& handle);
// Logical page `logical` of the handle at physical page `physical` of the frame.
uint8_t EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle);
uint8_t EmsDeallocate(uint16_t handle);
// The handle's pages made `pages` in all, the pages it keeps unchanged (LIM
// 4.0). On failure the handle keeps what it had.
uint8_t EmsReallocatePages(uint16_t handle, uint16_t pages);
// The manager's version as 46h reports it (kVersion40, kVersion32, ...).
uint8_t EmsGetVersion(uint8_t& version);
// The number of handles open, the system's handle 0 included.
uint8_t EmsHandleCount(uint16_t& count);

}  // namespace platform
