// The store's pages in expanded memory: one logical page of the manager per
// store page, all under EmsHandle, seen one at a time through the page frame;
// and their move to conventional memory when the manager has none to give.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/ems.h"
#include "platform/runtime.h"
#include "store/store_state.h"

namespace store::detail {

namespace {
// The store sees its pages through physical page 0; physical page 1, the next
// 16 KiB of the frame, serves only as the target of the growth copy.
constexpr uint8_t kStorePhysicalPage = 0;
constexpr uint8_t kCopyPhysicalPage = 1;
constexpr uint16_t kCopyOffset = ems::kPageBytes;
static_assert(ems::kPageBytes == kPageBytes);
constexpr char kManagerSubject[] = "expanded memory";

bool Map(uint8_t physical, uint16_t logical, uint16_t handle) {
  return platform::EmsMapPage(physical, logical, handle) == ems::kOk;
}

// A manager that refuses to show a page leaves the frame on another page, or
// on none: the store's bytes are out of reach, and going on would hand the
// caller someone else's text. The run ends; its cleanup gives the handle back.
[[noreturn]] void ManagerFailed() { platform::RaiseRunTimeError(platform::RunTimeError::kDeviceIo, kManagerSubject); }
}  // namespace

bool ExpandedMemoryUsable() {
  // The name comes first: INT 67h is not called unless a manager owns it.
  if (!platform::EmsDeviceNamed(state.emsDeviceName)) return false;
  if (platform::EmsGetStatus() != ems::kOk) return false;
  uint16_t frame = 0;
  if (platform::EmsGetPageFrame(frame) != ems::kOk) return false;
  state.frameSegment = frame;
  return true;
}

bool AddExpandedPage() {
  const uint8_t pages = state.pageCount;
  const uint16_t grown = static_cast<uint16_t>(pages + 1);
  if (pages != 0 && state.emsGrowsByCopy == 0) {
    // One call asks and grows: a LIM 4.0 manager keeps the pages where they
    // are, a 3.2 manager knows no such function.
    const uint8_t status = platform::EmsReallocatePages(state.emsHandle, grown);
    if (status == ems::kOk) return true;
    // Refused for want of pages: a copy would need still more of them.
    if (status != ems::kUndefinedFunction) return false;
    state.emsGrowsByCopy = 1;
  }
  // The first page under a handle of its own; a further one by copy, the old
  // handle keeping every page until the new one holds a copy of each.
  uint16_t handle = 0;
  if (platform::EmsAllocatePages(grown, handle) != ems::kOk) return false;
  if (pages == 0) {
    state.emsHandle = handle;
    return true;
  }
  state.oldEmsHandle = state.emsHandle;
  state.emsHandle = handle;
  for (uint8_t page = 0; page < pages; ++page) {
    if (!Map(kStorePhysicalPage, page, state.oldEmsHandle) ||
        !Map(kCopyPhysicalPage, page, state.emsHandle)) {
      // The old handle still holds every page as it was.
      platform::EmsDeallocate(state.emsHandle);
      state.emsHandle = state.oldEmsHandle;
      ManagerFailed();
    }
    // Whole pages, free space included: every record keeps its page and offset.
    platform::FarCopy(state.frameSegment, kCopyOffset, state.frameSegment, 0, kPageBytes);
  }
  platform::EmsDeallocate(state.oldEmsHandle);
  return true;
}

bool MoveToConventionalMemory(uint16_t& newPage) {
  if (!platform::DosAllocate(kPageParagraphs, newPage)) return false;
  uint8_t moved = 0;
  bool unreachable = false;
  for (; moved < state.pageCount; ++moved) {
    uint16_t block = 0;
    if (!platform::DosAllocate(kPageParagraphs, block)) break;
    if (!Map(kStorePhysicalPage, moved, state.emsHandle)) {
      platform::DosFree(block);
      unreachable = true;
      break;
    }
    // Whole pages, free space included: every record keeps its page and offset.
    platform::FarCopy(block, 0, state.frameSegment, 0, kPageBytes);
    state.pageTable[moved].location = block;
  }
  if (moved < state.pageCount) {
    // An expanded page's location is its logical page, which is its index.
    for (uint8_t page = 0; page < moved; ++page) {
      platform::DosFree(state.pageTable[page].location);
      state.pageTable[page].location = page;
    }
    platform::DosFree(newPage);
    if (unreachable) ManagerFailed();
    return false;
  }
  if (state.pageCount != 0) platform::EmsDeallocate(state.emsHandle);
  state.storeMode = kConventional;
  return true;
}

uint16_t MapExpandedPage(uint8_t page) {
  if (!Map(kStorePhysicalPage, state.pageTable[page].location, state.emsHandle)) ManagerFailed();
  return state.frameSegment;
}

void ReleaseExpandedPages() { platform::EmsDeallocate(state.emsHandle); }

}  // namespace store::detail
