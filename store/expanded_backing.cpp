// The store's pages in expanded memory: one logical page of the manager per
// store page, all under EmsHandle, seen one at a time through the page frame.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/ems.h"
#include "store/store_state.h"

namespace store::detail {

namespace {
// The store sees its pages through physical page 0; physical page 1, the next
// 16 KiB of the frame, serves only as the target of the growth copy.
constexpr uint8_t kStorePhysicalPage = 0;
constexpr uint8_t kCopyPhysicalPage = 1;
constexpr uint16_t kCopyOffset = platform::ems::kPageBytes;
static_assert(platform::ems::kPageBytes == kPageBytes);
}  // namespace

bool ExpandedMemoryUsable() {
  // The name comes first: INT 67h is not called unless a manager owns it.
  if (!platform::EmsDeviceNamed(state.emsDeviceName)) return false;
  if (platform::EmsGetStatus() != platform::ems::kOk) return false;
  uint16_t frame = 0;
  if (platform::EmsGetPageFrame(frame) != platform::ems::kOk) return false;
  state.frameSegment = frame;
  return true;
}

bool AddExpandedPage() {
  const uint8_t pages = state.pageCount;
  uint16_t handle = 0;
  // The old handle keeps every page until the new one holds a copy of each.
  if (platform::EmsAllocatePages(static_cast<uint16_t>(pages + 1), handle) != platform::ems::kOk) {
    return false;
  }
  if (pages == 0) {
    state.emsHandle = handle;
    return true;
  }
  state.oldEmsHandle = state.emsHandle;
  state.emsHandle = handle;
  for (uint8_t page = 0; page < pages; ++page) {
    platform::EmsMapPage(kStorePhysicalPage, page, state.oldEmsHandle);
    platform::EmsMapPage(kCopyPhysicalPage, page, state.emsHandle);
    // Whole pages, free space included: every record keeps its page and offset.
    platform::FarCopy(state.frameSegment, kCopyOffset, state.frameSegment, 0, kPageBytes);
  }
  platform::EmsDeallocate(state.oldEmsHandle);
  return true;
}

uint16_t MapExpandedPage(uint8_t page) {
  platform::EmsMapPage(kStorePhysicalPage, state.pageTable[page].location, state.emsHandle);
  return state.frameSegment;
}

void ReleaseExpandedPages() { platform::EmsDeallocate(state.emsHandle); }

}  // namespace store::detail
