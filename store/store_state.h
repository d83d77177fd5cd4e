// The store's state, one record in static storage, and the core's internal
// steps. Shared by the core's own files and by the tests that look into pages.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/pc/ems.h"
#include "platform/pc/x86.h"
#include "store/far_store.h"

namespace store::detail {

inline constexpr uint16_t kPageParagraphs = kPageBytes / x86::kParagraphBytes;
inline constexpr uint16_t kResultBufferBytes = 510;
inline constexpr uint8_t kEmsDeviceNameBytes = ems::kDeviceNameBytes;

enum StoreMode : uint8_t { kConventional = 0, kExpanded = 1 };

struct PageEntry {
  uint16_t location = 0;   // conventional: the page's DOS block; expanded: its logical page
  uint16_t freeBytes = 0;  // free bytes at the end of the page
};
static_assert(sizeof(PageEntry) == 4);

struct StoreState {
  uint16_t emsHandle = 0;
  // "EMMXXXX0", written by FarInit: with no initial value that is not 0 the
  // whole record lives in .bss, which GATE.COM gives up while LOOP runs.
  char emsDeviceName[kEmsDeviceNameBytes] = {};
  uint16_t frameSegment = 0;
  uint16_t oldEmsHandle = 0;
  Handle lastHandle = 0;  // 0: none issued since FarInit
  uint8_t pageCount = 0;
  PageEntry pageTable[kMaxPages] = {};
  CountedString resultString = {};  // text on resultBuffer, set by every FarGet
  uint8_t resultBuffer[kResultBufferBytes] = {};
  uint8_t storeMode = kConventional;
  // Set once the manager has answered function 51h as undefined (LIM 3.2):
  // from then on a growth copies the pages into a new handle.
  uint8_t emsGrowsByCopy = 0;
};

extern StoreState state;

// Makes page i's bytes addressable and gives the segment they lie at, offset 0.
uint16_t MapPage(uint8_t page);
// The offset of the record with this handle in page i, if it is there.
bool FindRecord(Handle handle, uint8_t page, uint16_t& offset);
// Appends a record to the first page with room for it; false: no room, nothing changed.
bool InsertRecord(Handle handle, const CountedString& text);
// Gives the record at this offset of page i the new text, in place or moved to
// another page; false: it had to move and no page has room, nothing changed.
bool ReplaceRecord(Handle handle, uint8_t page, uint16_t offset, const CountedString& text);

// The expanded backing (expanded_backing.cpp): every page one logical page of
// the manager, all of them under EmsHandle.
// Whether the expanded-memory manager can keep the pages; records the frame.
bool ExpandedMemoryUsable();
// Allocates logical page PageCount: the first page under a handle of its own,
// a further page by growing EmsHandle in place (LIM 4.0), or, where the
// manager lacks that, by copying every page into a new handle one page larger.
// false: the manager refused, nothing changed.
bool AddExpandedPage();
// For a manager that refused a page: every page copied into a DOS block of
// its own, EmsHandle given back and the store conventional from then on,
// with `newPage` the block for the page being added. false: DOS could not
// take them all, nothing changed (the pages stay in expanded memory).
bool MoveToConventionalMemory(uint16_t& newPage);
// Maps page i into physical page 0; gives the frame's segment.
uint16_t MapExpandedPage(uint8_t page);
// Gives EmsHandle and all its pages back to the manager.
void ReleaseExpandedPages();

}  // namespace store::detail
