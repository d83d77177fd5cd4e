// The store's core: records packed into 16 KiB pages, found by walking the
// pages in table order and the records of each page from offset 0.
#include "store/far_store.h"

#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/ems.h"
#include "platform/out_of_line.h"
#include "store/store_state.h"
#include "store/store_testing.h"

namespace store {

namespace detail {

constinit StoreState state;

uint16_t MapPage(uint8_t page) {
  if (state.storeMode != kConventional) return MapExpandedPage(page);
  return state.pageTable[page].location;
}

GATE_OUT_OF_LINE bool FindRecord(Handle handle, uint8_t page, uint16_t& offset) {
  const uint16_t segment = MapPage(page);
  uint16_t remaining = static_cast<uint16_t>(kPageBytes - state.pageTable[page].freeBytes);
  uint16_t position = 0;
  while (remaining != 0) {
    // Only a record's first two bytes are a handle; text bytes are stepped over.
    if (platform::FarReadWord(segment, position) == handle) {
      offset = position;
      return true;
    }
    const uint16_t recordBytes = static_cast<uint16_t>(
        kRecordHeaderBytes + platform::FarReadByte(segment, static_cast<uint16_t>(position + 2)));
    // A record running past the used bytes means the page does not hold what
    // the store wrote (a mapping the manager refused): stop instead of
    // wrapping round the page for ever.
    if (recordBytes > remaining) return false;
    position = static_cast<uint16_t>(position + recordBytes);
    remaining = static_cast<uint16_t>(remaining - recordBytes);
  }
  return false;
}

bool InsertRecord(Handle handle, const CountedString& text) {
  const uint16_t recordBytes = static_cast<uint16_t>(text.length + kRecordHeaderBytes);
  for (uint8_t page = 0; page < state.pageCount; ++page) {
    PageEntry& entry = state.pageTable[page];
    if (entry.freeBytes < recordBytes) continue;
    const uint16_t segment = MapPage(page);
    const uint16_t position = static_cast<uint16_t>(kPageBytes - entry.freeBytes);
    platform::FarWriteWord(segment, position, handle);
    platform::FarWriteByte(segment, static_cast<uint16_t>(position + 2), static_cast<uint8_t>(text.length));
    if (text.length != 0) {
      platform::FarWriteBytes(segment, static_cast<uint16_t>(position + kRecordHeaderBytes), text.text,
                              text.length);
    }
    entry.freeBytes = static_cast<uint16_t>(entry.freeBytes - recordBytes);
    return true;
  }
  return false;
}

namespace {

// The first page in table order that holds the handle, and the record's offset there.
bool FindHeldRecord(Handle handle, uint8_t& page, uint16_t& offset) {
  for (uint8_t i = 0; i < state.pageCount; ++i) {
    if (FindRecord(handle, i, offset)) {
      page = i;
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace detail

using namespace detail;

void FarInit(uint16_t useExpanded) {
  state.pageCount = 0;
  state.lastHandle = 0;
  state.emsGrowsByCopy = 0;
  for (uint8_t i = 0; i < kEmsDeviceNameBytes; ++i) state.emsDeviceName[i] = ems::kDeviceName[i];
  if (static_cast<uint8_t>(useExpanded) == 0) {
    state.storeMode = kConventional;
  } else {
    state.storeMode = ExpandedMemoryUsable() ? kExpanded : kConventional;
  }
}

const CountedString& FarGet(Handle handle) {
  state.resultString.text = state.resultBuffer;
  uint8_t length = 0;
  uint8_t page = 0;
  uint16_t offset = 0;
  if (handle != 0 && FindHeldRecord(handle, page, offset)) {
    const uint16_t segment = MapPage(page);
    length = platform::FarReadByte(segment, static_cast<uint16_t>(offset + 2));
    platform::FarReadBytes(segment, static_cast<uint16_t>(offset + kRecordHeaderBytes), state.resultBuffer,
                           length);
  }
  state.resultString.length = length;
  return state.resultString;
}

PutResult FarPut(Handle& handle, const CountedString& text) {
  if (state.pageCount == 0) return PutResult::kNoRoom;
  if (handle == 0) {
    // Once every handle is issued, new strings find no room: 0 is never issued
    // and a number is never given twice.
    if (FarHandlesExhausted()) return PutResult::kNoRoom;
    const Handle candidate = static_cast<Handle>(state.lastHandle + 1);
    if (!InsertRecord(candidate, text)) return PutResult::kNoRoom;
    state.lastHandle = candidate;
    handle = candidate;
    return PutResult::kStored;
  }
  uint8_t page = 0;
  uint16_t offset = 0;
  if (!FindHeldRecord(handle, page, offset)) return PutResult::kNotFound;
  return ReplaceRecord(handle, page, offset, text) ? PutResult::kStored : PutResult::kNoRoom;
}

void FarPut(Handle& handle, const CountedString& text, int16_t& noRoom, int16_t& notFound) {
  const PutResult result = FarPut(handle, text);
  noRoom = result == PutResult::kNoRoom ? kNoRoomFlag : 0;
  notFound = result == PutResult::kNotFound ? kNotFoundFlag : 0;
}

AddPageResult FarAddPage() {
  if (state.pageCount >= kMaxPages) return AddPageResult::kNoPageAdded;
  uint16_t location = state.pageCount;  // expanded: the logical page, the entry's index
  if (state.storeMode != kConventional) {
    // A manager short of pages: conventional memory takes every page, or none.
    if (!AddExpandedPage() && !MoveToConventionalMemory(location)) return AddPageResult::kNoPageAdded;
  } else if (!platform::DosAllocate(kPageParagraphs, location)) {
    return AddPageResult::kNoPageAdded;
  }
  state.pageTable[state.pageCount] = PageEntry{location, kPageBytes};
  ++state.pageCount;
  return AddPageResult::kAdded;
}

void FarAddPage(int16_t& status) {
  status = FarAddPage() == AddPageResult::kAdded ? kPageAdded : kNoPageAdded;
}

void FarRelease() {
  if (state.pageCount == 0) return;
  if (state.storeMode != kConventional) {
    ReleaseExpandedPages();
  } else {
    for (uint8_t page = 0; page < state.pageCount; ++page) {
      platform::DosFree(state.pageTable[page].location);
    }
  }
  // No page left, so a second release or a stray FarGet finds nothing.
  state.pageCount = 0;
}

bool FarHandlesExhausted() { return state.lastHandle == kLastHandle; }

void ResetToProgramStart() { state = StoreState{}; }

}  // namespace store
