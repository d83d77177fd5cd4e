// LIM EMS (3.2 and 4.0) as a program calls it: the manager's device name,
// the INT 67h function numbers (AH), its status codes (AH on return) and
// its page frame.
#pragma once

#include <cstdint>

#include "platform/pc/dos.h"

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
inline constexpr uint8_t kFirstFunctionOf40 = 0x4F;  // 4Fh (partial page map) and the rest came with 4.0
inline constexpr uint8_t kReallocatePages = 0x51;    // LIM 4.0; a 3.2 manager answers kUndefinedFunction
inline constexpr uint16_t kUnmapPage = 0xFFFF;       // as the logical page of 44h: the window shows none (4.0)

// Versions as function 46h reports them in AL (BCD: major, minor).
inline constexpr uint8_t kVersion32 = 0x32;
inline constexpr uint8_t kVersion40 = 0x40;

// Status codes (AH on return).
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kInternalError = 0x80;
inline constexpr uint8_t kHardwareMalfunction = 0x81;
inline constexpr uint8_t kInvalidHandle = 0x83;
inline constexpr uint8_t kUndefinedFunction = 0x84;
inline constexpr uint8_t kNoFreeHandle = 0x85;
inline constexpr uint8_t kSavedContext = 0x86;  // a handle with a saved mapping context cannot go
inline constexpr uint8_t kMoreThanTotalPages = 0x87;
inline constexpr uint8_t kMoreThanFreePages = 0x88;
inline constexpr uint8_t kZeroPagesRequested = 0x89;
inline constexpr uint8_t kLogicalPageOutOfRange = 0x8A;
inline constexpr uint8_t kPhysicalPageOutOfRange = 0x8B;

// The driver that owns INT 67h has a character-device header at offset 0 of
// the vector's segment, with this name.
inline constexpr uint16_t kDeviceNameOffset = dos::kDeviceName;
inline constexpr uint8_t kDeviceNameBytes = dos::kDeviceNameBytes;
inline constexpr char kDeviceName[kDeviceNameBytes] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

inline constexpr uint16_t kPageBytes = 16384;  // a logical page, and a physical page of the frame
inline constexpr uint8_t kFramePages = 4;      // physical pages 0 to 3, adjacent, from the frame segment
inline constexpr uint16_t kSystemHandle = 0;   // the manager's own, always open

}  // namespace ems
