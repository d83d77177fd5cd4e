// libFuzzer's entry, built once per case (GATE_FUZZ_CASE names it): a
// failed check prints what failed and aborts, which libFuzzer reports as a
// crash and keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_cases.h"

// A case allocates and frees the same few large blocks over and over (the
// emulated PC's pages in the EMS driver): a small quarantine lets them be
// used again instead of each time taking fresh pages from the kernel; and
// a short allocation stack keeps the many small allocations of the models
// cheap.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=4"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failures = GATE_FUZZ_CASE(data, size);
  if (!failures.empty()) {
    std::fputs(failures.c_str(), stderr);
    std::abort();
  }
  return 0;
}
