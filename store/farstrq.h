// FARSTRQ, the store's front end: bounds what it passes on and keeps the
// run-time's far heap in step with the pages taken from DOS.
#pragma once

#include "platform/counted_string.h"
#include "store/far_store.h"

namespace store {

// Stores the first 255 bytes of the text under the handle (0: a new handle,
// written back), adding a page when none has room; run-time error 7 when no
// page can be added.
void FarStore(Handle& handle, const CountedString& text);
// FarRelease, then the memory handed back to the far heap.
void FarDone();

}  // namespace store
