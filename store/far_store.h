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

// What a put found: the text stored; no page with room for it (or, for a new
// string, no handle left); the handle not held.
enum class PutResult : uint8_t { kStored, kNoRoom, kNotFound };
// What an added page came to.
enum class AddPageResult : uint8_t { kAdded, kNoPageAdded };

// The out-parameters' values of the by-reference forms.
inline constexpr int16_t kNoRoomFlag = 1;     // FarPut's noRoom; 0 otherwise
inline constexpr int16_t kNotFoundFlag = -1;  // FarPut's notFound; 0 otherwise
inline constexpr int16_t kPageAdded = 0;      // FarAddPage's status
inline constexpr int16_t kNoPageAdded = -1;

// Empties the store and chooses conventional or expanded memory; only the
// low 8 bits of useExpanded count.
void FarInit(uint16_t useExpanded);
// The string under the handle, or the empty string. Static: the next call
// overwrites it.
const CountedString& FarGet(Handle handle);
// Stores the text under a new handle (handle 0, written back) or as the
// string of a handle already held. Never adds a page. The caller bounds the
// text to 255 bytes (FarStore cuts it): a record's length is one byte.
PutResult FarPut(Handle& handle, const CountedString& text);
void FarPut(Handle& handle, const CountedString& text, int16_t& noRoom, int16_t& notFound);
// Adds one page; nothing changed when none is added. In expanded memory a
// manager that has no page to give moves the store to conventional memory.
AddPageResult FarAddPage();
void FarAddPage(int16_t& status);
// Gives every page back.
void FarRelease();
// True once handle FFFFh is issued: until the next FarInit every new string
// gets noRoom, and no added page would help.
bool FarHandlesExhausted();

}  // namespace store
