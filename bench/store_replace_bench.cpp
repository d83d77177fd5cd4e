// Replacing a value on a full page, on the emulated PC: the same length, a
// shrink, a growth in place by the page's last free bytes, and a growth one
// byte too large, which moves the record to the next page. The page is put
// back between replacements, outside the timed part. On conventional memory
// and on expanded memory, where every access maps its page first.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/counted_string.h"
#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"
#include "store/far_store.h"
#include "store/store_state.h"

namespace {

using store::Handle;
using store::kPageBytes;

enum Case { kSameLength, kShrink, kGrowInPlace, kMove };
// The first record moves every record behind it; the last moves none.
enum Position { kFirst, kLast };

constexpr size_t kFirstLength = 200;
constexpr size_t kFillerLength = 255;
constexpr int kFillers = 62;
constexpr size_t kLastLength = 172;  // leaves 10 bytes of page 0 free
constexpr uint16_t kFreeOnFullPage = 10;
// Each one also puts two pages back untimed: a fixed count bounds the run.
constexpr int64_t kIterations = 100000;

void Put(Handle& handle, const std::string& text) {
  int16_t noRoom = 0;
  int16_t notFound = 0;
  const CountedString counted{static_cast<uint16_t>(text.size()),
                              reinterpret_cast<const uint8_t*>(text.data())};
  store::FarPut(handle, counted, noRoom, notFound);
}

// Page 0 full to its last 10 bytes: handle 1 of 200 bytes first, 62 of 255,
// handle 64 of 172 last. Page 1 empty, to take a record that moves.
void FillPage() {
  int16_t status = 0;
  store::FarAddPage(status);
  store::FarAddPage(status);
  Handle handle = 0;
  Put(handle, std::string(kFirstLength, 'F'));
  for (int i = 0; i < kFillers; ++i) {
    handle = 0;
    Put(handle, std::string(kFillerLength, static_cast<char>('a' + i % 26)));
  }
  handle = 0;
  Put(handle, std::string(kLastLength, 'L'));
}

// The store's pages and state, put back after each replacement.
struct Snapshot {
  store::detail::StoreState state;
  std::vector<std::array<uint8_t, kPageBytes>> pages;

  void Take(host::Machine& machine) {
    state = store::detail::state;
    pages.resize(state.pageCount);
    for (uint8_t i = 0; i < state.pageCount; ++i) {
      const uint16_t segment = store::detail::MapPage(i);
      std::memcpy(pages[i].data(), machine.Linear(uint32_t{segment} * 16), kPageBytes);
    }
  }
  void Restore(host::Machine& machine) const {
    store::detail::state = state;
    for (uint8_t i = 0; i < state.pageCount; ++i) {
      const uint16_t segment = store::detail::MapPage(i);
      std::memcpy(machine.Linear(uint32_t{segment} * 16), pages[i].data(), kPageBytes);
    }
  }
};

// FarPut whole (the record found by its walk, then replaced), or the
// replacement branch alone on a record already found.
enum Measured { kFarPut, kBranchAlone };

enum Backing { kConventional, kExpanded };

void ReplaceOnAFullPage(benchmark::State& bench, Backing backing, Case kind, Position position,
                        Measured measured) {
  host::Machine machine;
  machine.MakeCurrent();
  // Installed on every machine, chosen only by FarInit(15).
  host::EmsDriver ems(machine, host::EmsConfig{});
  store::FarInit(backing == kExpanded ? 15 : 0);
  if ((store::detail::state.storeMode == store::detail::kExpanded) != (backing == kExpanded)) {
    bench.SkipWithError("the store did not take the backing asked for");
    return;
  }
  FillPage();
  if (store::detail::state.pageTable[0].freeBytes != kFreeOnFullPage) {
    bench.SkipWithError("page 0 is not filled as planned");
    return;
  }
  const Handle target = position == kFirst ? 1 : 2 + kFillers;
  const size_t oldLength = position == kFirst ? kFirstLength : kLastLength;
  size_t newLength = oldLength;
  if (kind == kShrink) newLength = oldLength - 100;
  if (kind == kGrowInPlace) newLength = oldLength + kFreeOnFullPage;
  if (kind == kMove) newLength = oldLength + kFreeOnFullPage + 1;
  const std::string text(newLength, 'R');
  const CountedString counted{static_cast<uint16_t>(text.size()),
                              reinterpret_cast<const uint8_t*>(text.data())};
  uint16_t offset = 0;
  store::detail::FindRecord(target, 0, offset);
  Snapshot snapshot;
  snapshot.Take(machine);

  for (auto _ : bench) {
    Handle handle = target;
    const auto start = std::chrono::steady_clock::now();
    if (measured == kFarPut) {
      Put(handle, text);
    } else {
      benchmark::DoNotOptimize(store::detail::ReplaceRecord(handle, 0, offset, counted));
    }
    const auto end = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    snapshot.Restore(machine);
  }
  // The replacement did what its name says: checked once more after the loop.
  Handle handle = target;
  Put(handle, text);
  const bool moved = store::detail::state.pageTable[1].freeBytes != kPageBytes;
  if (moved != (kind == kMove)) bench.SkipWithError("the record moved, or did not, unplanned");
  store::FarRelease();
}

// Named ReplaceOnAFullPage/<backing>/<FarPut or Branch>/<case>/<First or Last>.
const bool kRegistered = [] {
  const std::pair<Backing, const char*> backings[] = {{kConventional, "Conventional"},
                                                      {kExpanded, "Expanded"}};
  const std::pair<Measured, const char*> measures[] = {{kFarPut, "FarPut"}, {kBranchAlone, "Branch"}};
  const std::pair<Case, const char*> cases[] = {
      {kSameLength, "SameLength"}, {kShrink, "Shrink"}, {kGrowInPlace, "GrowInPlace"}, {kMove, "Move"}};
  const std::pair<Position, const char*> positions[] = {{kFirst, "First"}, {kLast, "Last"}};
  for (const auto& [backing, backingName] : backings) {
    for (const auto& [measured, measuredName] : measures) {
      for (const auto& [kind, caseName] : cases) {
        for (const auto& [position, positionName] : positions) {
          const std::string name = std::string("ReplaceOnAFullPage/") + backingName + "/" + measuredName +
                                   "/" + caseName + "/" + positionName;
          benchmark::RegisterBenchmark(name.c_str(), ReplaceOnAFullPage, backing, kind, position, measured)
              ->UseManualTime()
              ->Iterations(kIterations);
        }
      }
    }
  }
  return true;
}();

}  // namespace
