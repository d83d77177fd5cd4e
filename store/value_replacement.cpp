// Replacing the text of a record already held: overwritten, shrunk or grown
// in its own page, or moved whole to the first other page with room.
#include <cstdint>

#include "platform/counted_string.h"
#include "platform/cpu.h"
#include "store/far_store.h"
#include "store/store_state.h"

namespace store::detail {

namespace {

void WriteText(uint16_t segment, uint16_t textOffset, const uint8_t* text, uint8_t length) {
  if (length != 0) platform::FarWriteBytes(segment, textOffset, text, length);
}

}  // namespace

bool ReplaceRecord(Handle handle, uint8_t page, uint16_t offset, const CountedString& text) {
  uint16_t segment = MapPage(page);
  PageEntry& entry = state.pageTable[page];
  const uint8_t newLength = static_cast<uint8_t>(text.length);
  const uint8_t oldLength = platform::FarReadByte(segment, static_cast<uint16_t>(offset + 2));
  const uint16_t textOffset = static_cast<uint16_t>(offset + kRecordHeaderBytes);
  const uint16_t oldEnd = static_cast<uint16_t>(textOffset + oldLength);
  const uint16_t newEnd = static_cast<uint16_t>(textOffset + newLength);

  const uint16_t used = static_cast<uint16_t>(kPageBytes - entry.freeBytes);
  if (newLength <= oldLength || newLength - oldLength <= entry.freeBytes) {
    // In place. The bytes behind the record move down when it shrinks (the
    // rest of the page) and up when it grows (the used bytes, whose last byte
    // lands at most on the page's last byte); the same length moves nothing.
    const uint16_t behind =
        static_cast<uint16_t>(newLength < oldLength ? kPageBytes - oldEnd : used - oldEnd);
    entry.freeBytes = static_cast<uint16_t>(entry.freeBytes + oldLength - newLength);
    platform::FarWriteByte(segment, static_cast<uint16_t>(offset + 2), newLength);
    platform::FarMove(segment, newEnd, oldEnd, behind);
    WriteText(segment, textOffset, text.text, newLength);
    return true;
  }

  // Insert first, remove after: a move without room leaves everything as it was.
  const CountedString bounded{newLength, text.text};
  if (!InsertRecord(handle, bounded)) return false;
  // InsertRecord has shown the target page in the frame; show this one again.
  segment = MapPage(page);
  const uint16_t recordBytes = static_cast<uint16_t>(
      kRecordHeaderBytes + platform::FarReadByte(segment, static_cast<uint16_t>(offset + 2)));
  entry.freeBytes = static_cast<uint16_t>(entry.freeBytes + recordBytes);
  const uint16_t behind = static_cast<uint16_t>(offset + recordBytes);
  platform::FarMove(segment, offset, behind, static_cast<uint16_t>(kPageBytes - behind));
  return true;
}

}  // namespace store::detail
