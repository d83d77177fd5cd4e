// Storing and fetching a drop file's worth of lines on a fresh store, as the
// gate does once per run, on the emulated PC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/counted_string.h"
#include "platform/host/machine.h"
#include "store/far_store.h"
#include "store/farstrq.h"

namespace {

// Cycles through the twelve sample texts until it has count lines: for 100, eight whole rounds
// give 96 and the first four texts come once more.
std::vector<std::string> DropFileLines(size_t count) {
  const char* const kinds[] = {"1", "JOHN Q SYSOP",     "JOHN", "SYSOP",    "COM1",          "38400", "45",
                               "Y", "SPRINGFIELD, USA", "-1",   "01/01/99", "C:\\BBS\\DOORS"};
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) lines.emplace_back(kinds[i % std::size(kinds)]);
  return lines;
}

void StoreAndFetchDropFile(benchmark::State& state) {
  host::Machine machine;
  machine.MakeCurrent();
  const std::vector<std::string> lines = DropFileLines(100);
  std::vector<store::Handle> handles(lines.size());
  for (auto _ : state) {
    // Setup and FarDone lie inside the timed loop, so their cost is part of the result.
    store::FarInit(15);
    for (size_t i = 0; i < lines.size(); ++i) {
      // The vector outlives the iteration, so the handle from the previous, closed store is
      // cleared first.
      handles[i] = 0;
      const CountedString text{static_cast<uint16_t>(lines[i].size()),
                               reinterpret_cast<const uint8_t*>(lines[i].data())};
      store::FarStore(handles[i], text);
    }
    // Fetching starts only after the last line is stored, so each lookup runs against the full
    // store.
    for (store::Handle handle : handles) benchmark::DoNotOptimize(store::FarGet(handle).length);
    store::FarDone();
  }
  // One item is a line both stored and fetched, 100 per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(StoreAndFetchDropFile);

}  // namespace
