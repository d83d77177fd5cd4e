// The string store's core: byte strings of up to 255 bytes kept in 16 KiB
// pages outside the program's data segment, each under a 16-bit handle.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace store {

using Handle = uint16_t;

inline constexpr uint16_t kPageBytes = 16384;
inline constexpr uint8_t kMaxPages = 128;
inline constexpr uint16_t kMaxTextBytes = 255;
inline constexpr uint16_t kRecordHeaderBytes = 3;  // handle (2, little-endian), length (1)
inline constexpr Handle kLastHandle = 0xFFFF;      // the highest handle issued before FarInit again

// Empties the store and chooses conventional or expanded memory; only the
// low 8 bits of useExpanded count.
void FarInit(uint16_t useExpanded);
// The string under the handle, or the empty string. Static: the next call
// overwrites it.
const CountedString& FarGet(Handle handle);
// Stores the text's first 255 bytes under a new handle (handle 0) or as the
// string of a handle already held. Never adds a page.
void FarPut(Handle& handle, const CountedString& text, int16_t& noRoom, int16_t& notFound);
// Adds one page: status 0, or -1 with nothing changed. In expanded memory a
// manager that has no page to give moves the store to conventional memory.
void FarAddPage(int16_t& status);
// Gives every page back.
void FarRelease();
// True once handle FFFFh is issued: until the next FarInit every new string
// gets noRoom, and no added page would help.
bool FarHandlesExhausted();

}  // namespace store
