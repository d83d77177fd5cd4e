// The store's two backings on the emulated PC: filling an empty store page by
// page (expanded memory grows its handle in place on a LIM 4.0 manager; a 3.2
// manager makes it copy every page into a new handle at each growth, N(N - 1)/2
// page copies to reach N pages) and FarGet of the last handle of a full store
// (a walk of every record, mapping each page on expanded memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/counted_string.h"
#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"
#include "store/far_store.h"
#include "store/farstrq.h"
#include "store/store_state.h"

namespace {

using store::detail::state;

constexpr int64_t kConventional = 0;
constexpr int64_t kExpanded = 1;
constexpr int64_t kAsManyAsFit = 0;
// Enough for 128 pages: the growth to 128 holds 127 + 128 pages at once.
constexpr uint16_t kEmsFreePages = 255;

struct Pc {
  explicit Pc(uint8_t version = ems::kVersion40)
      : ems(machine, host::EmsConfig{.freePages = kEmsFreePages, .version = version}) {
    machine.MakeCurrent();
    // The trace would keep every INT 67h of the run: measure the work alone.
    machine.trace().SetEnabled(false);
  }
  host::Machine machine;
  host::EmsDriver ems;
};

uint16_t UseExpanded(int64_t backing) { return backing == kExpanded ? 15 : 0; }

// The most pages the backing gives an empty store.
uint8_t PagesThatFit(int64_t backing) {
  store::FarInit(UseExpanded(backing));
  if (backing == kExpanded) return store::kMaxPages;
  int16_t status = 0;
  for (;;) {
    store::FarAddPage(status);
    if (status != 0) break;
  }
  const uint8_t pages = state.pageCount;
  store::FarRelease();
  return pages;
}

// Stores 255-byte texts, 63 to a page, until the store has that many pages.
store::Handle Fill(uint8_t pages) {
  static const std::string longest(255, 'B');
  const CountedString text{255, reinterpret_cast<const uint8_t*>(longest.data())};
  store::Handle last = 0;
  while (state.pageCount < pages) {
    store::Handle handle = 0;
    store::FarStore(handle, text);
    last = handle;
  }
  // Fill the last page too, so that every page holds 63 records.
  while (state.pageTable[pages - 1].freeBytes >= 258) {
    store::Handle handle = 0;
    store::FarStore(handle, text);
    last = handle;
  }
  return last;
}

uint8_t PagesAsked(benchmark::State& state_, int64_t backing) {
  const int64_t asked = state_.range(1);
  return asked == kAsManyAsFit ? PagesThatFit(backing) : static_cast<uint8_t>(asked);
}

// Fills an empty store to that many pages, once per iteration; the counters
// are the manager's calls of one fill.
void FillFromEmpty(benchmark::State& bench, Pc& pc, int64_t backing, uint8_t pages) {
  uint32_t fills = 0;
  for (auto _ : bench) {
    store::FarInit(UseExpanded(backing));
    benchmark::DoNotOptimize(Fill(pages));
    bench.PauseTiming();
    if (state.pageCount != pages) bench.SkipWithError("the store did not reach the pages asked");
    store::FarDone();
    ++fills;
    bench.ResumeTiming();
  }
  const double perFill = fills == 0 ? 0 : 1.0 / fills;
  bench.counters["pages"] = pages;
  // Each copy maps its target page into physical page 1; nothing else does.
  bench.counters["page_copies"] = pc.ems.MapsInto(1) * perFill;
  bench.counters["reallocations"] = pc.ems.Calls(ems::kReallocatePages) * perFill;
  bench.counters["allocations"] = pc.ems.Calls(ems::kAllocatePages) * perFill;
}

// Args: backing (0 conventional, 1 expanded on a LIM 4.0 manager), pages (0: as many as fit).
void FillEmptyStore(benchmark::State& bench) {
  Pc pc;
  const int64_t backing = bench.range(0);
  FillFromEmpty(bench, pc, backing, PagesAsked(bench, backing));
}
BENCHMARK(FillEmptyStore)
    ->ArgNames({"expanded", "pages"})
    ->Args({kConventional, 32})
    ->Args({kExpanded, 32})
    ->Args({kConventional, kAsManyAsFit})
    ->Args({kExpanded, kAsManyAsFit})
    ->Unit(benchmark::kMillisecond);

// The same fill in expanded memory on a LIM 3.2 manager, which has no 51h.
// Args: pages (0: 128).
void FillEmptyStoreLim32(benchmark::State& bench) {
  Pc pc(ems::kVersion32);
  const int64_t asked = bench.range(0);
  FillFromEmpty(bench, pc, kExpanded, asked == kAsManyAsFit ? store::kMaxPages : static_cast<uint8_t>(asked));
}
BENCHMARK(FillEmptyStoreLim32)->ArgName("pages")->Arg(32)->Arg(kAsManyAsFit)->Unit(benchmark::kMillisecond);

// The store's pages copied into plain host memory, each with its used bytes.
struct HostPages {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> used;
};

HostPages CopyConventionalPages(host::Machine& machine) {
  HostPages copy;
  for (uint8_t page = 0; page < state.pageCount; ++page) {
    const uint8_t* from = machine.Linear(uint32_t{state.pageTable[page].location} * 16);
    copy.bytes.insert(copy.bytes.end(), from, from + store::kPageBytes);
    copy.used.push_back(static_cast<uint16_t>(store::kPageBytes - state.pageTable[page].freeBytes));
  }
  return copy;
}

// The store's record walk over host memory: the same steps as the store's
// FindRecord, page by page, each record's handle compared and its length
// stepped over. What the emulated PC's far access adds is the difference.
__attribute__((noinline)) uint16_t HostWalkLength(const HostPages& pages, store::Handle handle) {
  for (size_t page = 0; page < pages.used.size(); ++page) {
    const uint8_t* bytes = pages.bytes.data() + page * store::kPageBytes;
    uint16_t remaining = pages.used[page];
    uint16_t position = 0;
    while (remaining != 0) {
      const uint16_t found = static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
      if (found == handle) return bytes[position + 2];
      const uint16_t recordBytes = static_cast<uint16_t>(store::kRecordHeaderBytes + bytes[position + 2]);
      if (recordBytes > remaining) break;
      position = static_cast<uint16_t>(position + recordBytes);
      remaining = static_cast<uint16_t>(remaining - recordBytes);
    }
  }
  return 0;
}

// Host time of one call, averaged over repeated calls.
template <typename Call>
double NanosecondsPerCall(int64_t calls, Call call) {
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < calls; ++i) call();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(calls);
}

// The most that FarGet of the last handle in conventional memory may cost,
// as a multiple of the same walk over plain host memory.
constexpr double kMostTimesHostWalk = 2.0;

// FarGet of the handle stored last in a store filled with 63 texts a page.
// In conventional memory the same walk over a host copy of the pages is
// timed beside it: host_walk_us, and times_host_walk against its goal.
void FarGetLastHandle(benchmark::State& bench) {
  Pc pc;
  const int64_t backing = bench.range(0);
  const uint8_t pages = PagesAsked(bench, backing);
  store::FarInit(UseExpanded(backing));
  const store::Handle last = Fill(pages);
  for (auto _ : bench) benchmark::DoNotOptimize(store::FarGet(last).length);
  bench.counters["pages"] = pages;
  bench.counters["records_walked"] = last;
  if (backing == kConventional) {
    const HostPages copy = CopyConventionalPages(pc.machine);
    if (HostWalkLength(copy, last) != store::FarGet(last).length)
      bench.SkipWithError("the host walk does not find the record that FarGet finds");
    // Both timed here, alternately and as often as the loop above ran, so
    // that a busy machine weighs on both alike.
    const int64_t calls = std::max<int64_t>(bench.iterations(), 1000);
    double farGet = 0;
    double hostWalk = 0;
    for (int round = 0; round < 3; ++round) {
      farGet += NanosecondsPerCall(calls, [last] { benchmark::DoNotOptimize(store::FarGet(last).length); });
      hostWalk +=
          NanosecondsPerCall(calls, [&copy, last] { benchmark::DoNotOptimize(HostWalkLength(copy, last)); });
    }
    bench.counters["host_walk_us"] = hostWalk / 3 / 1000;
    bench.counters["times_host_walk"] = farGet / hostWalk;
    bench.counters["goal_times"] = kMostTimesHostWalk;
  }
  store::FarDone();
}
BENCHMARK(FarGetLastHandle)
    ->ArgNames({"expanded", "pages"})
    ->Args({kConventional, 32})
    ->Args({kExpanded, 32})
    ->Args({kConventional, kAsManyAsFit})
    ->Args({kExpanded, kAsManyAsFit})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
