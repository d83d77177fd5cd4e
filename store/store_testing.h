// What only the tests call: the store's state as the program loads it (the
// host runs many programs in one process).
#pragma once

namespace store {

void ResetToProgramStart();

}  // namespace store
