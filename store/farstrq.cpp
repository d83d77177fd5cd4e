// FARSTRQ: the front end that bounds strings to 255 bytes, adds a page when
// the core has no room, and keeps the far heap in step with the pages.
#include "store/farstrq.h"

#include <cstdint>

#include "platform/runtime.h"
#include "store/far_store.h"

namespace store {

namespace {
// A page's DOS block with its arena header paragraph, given up by the far heap
// while DOS is asked for it and taken back after.
constexpr int32_t kPageHeapBytes = kPageBytes + 16;
// As much as the far heap can take back once the store is gone.
constexpr int32_t kWholeHeapBytes = 999999;
}  // namespace

void FarStore(Handle& handle, const CountedString& text) {
  // A view of the first 255 bytes: nothing that FarPut does can change them.
  const CountedString bounded{text.length < kMaxTextBytes ? text.length : kMaxTextBytes, text.text};
  if (FarPut(handle, bounded) != PutResult::kNoRoom) return;
  // Out of handles, a new page would only be taken and wasted: the store is full.
  if (handle == 0 && FarHandlesExhausted()) platform::RaiseRunTimeError(platform::RunTimeError::kOutOfMemory);
  platform::AdjustFarHeap(-kPageHeapBytes);
  const AddPageResult added = FarAddPage();
  platform::AdjustFarHeap(kPageHeapBytes);
  if (added != AddPageResult::kAdded) platform::RaiseRunTimeError(platform::RunTimeError::kOutOfMemory);
  FarPut(handle, bounded);
}

void FarDone() {
  FarRelease();
  platform::AdjustFarHeap(kWholeHeapBytes);
}

}  // namespace store
