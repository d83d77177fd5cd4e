// The expanded-memory calls: the manager's device name at the INT 67h
// vector's segment, then INT 67h with the function number in AH. Each call
// returns the manager's status (AH), 0 for success.
#pragma once

#include <cstdint>

namespace platform {

namespace ems {
inline constexpr uint8_t kInterrupt = 0x67;

// INT 67h function numbers (AH).
inline constexpr uint8_t kGetStatus = 0x40;
inline constexpr uint8_t kGetPageFrame = 0x41;
inline constexpr uint8_t kGetUnallocatedPages = 0x42;
inline constexpr uint8_t kAllocatePages = 0x43;
inline constexpr uint8_t kMapPage = 0x44;
inline constexpr uint8_t kDeallocatePages = 0x45;
inline constexpr uint8_t kGetVersion = 0x46;
inline constexpr uint8_t kGetHandleCount = 0x4B;
inline constexpr uint8_t kGetHandlePages = 0x4C;
inline constexpr uint8_t kReallocatePages = 0x51;  // LIM 4.0; a 3.2 manager answers kUndefinedFunction

// Versions as function 46h reports them in AL (BCD: major, minor).
inline constexpr uint8_t kVersion32 = 0x32;
inline constexpr uint8_t kVersion40 = 0x40;

// LIM status codes (AH on return).
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kInternalError = 0x80;
inline constexpr uint8_t kHardwareMalfunction = 0x81;
inline constexpr uint8_t kInvalidHandle = 0x83;
inline constexpr uint8_t kUndefinedFunction = 0x84;
inline constexpr uint8_t kNoFreeHandle = 0x85;
inline constexpr uint8_t kMoreThanTotalPages = 0x87;
inline constexpr uint8_t kMoreThanFreePages = 0x88;
inline constexpr uint8_t kZeroPagesRequested = 0x89;
inline constexpr uint8_t kLogicalPageOutOfRange = 0x8A;
inline constexpr uint8_t kPhysicalPageOutOfRange = 0x8B;

// The driver that owns INT 67h has a character-device header at offset 0 of
// the vector's segment; its 8-byte name field lies at 0Ah.
inline constexpr uint16_t kDeviceNameOffset = 0x000A;
inline constexpr uint8_t kDeviceNameBytes = 8;
inline constexpr char kDeviceName[kDeviceNameBytes] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

inline constexpr uint16_t kPageBytes = 16384;  // a logical page, and a physical page of the frame
inline constexpr uint16_t kPageParagraphs = kPageBytes / 16;
inline constexpr uint8_t kFramePages = 4;  // physical pages 0 to 3, adjacent, from the frame segment
}  // namespace ems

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
