// The string store on expanded memory: finding the manager, the first page,
// growing the allocation (in place on LIM 4.0, by copying into a new handle on
// 3.2), the move to conventional memory when the manager is short, mapping,
// giving the handle back, and the same records as on conventional memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "store/far_store.h"
#include "store/farstrq.h"
#include "store/store_state.h"
#include "tests/support/counted_text.h"
#include "tests/support/ems_fixture.h"

namespace {

using store::FarAddPage;
using store::FarDone;
using store::FarGet;
using store::FarInit;
using store::FarRelease;
using store::FarStore;
using store::Handle;
using store::kPageBytes;
using store::detail::state;

constexpr uint16_t kFrame = 0xE000;
constexpr uint16_t kUseExpanded = 15;

// A text of 0 to 255 bytes that differs from its neighbours.
std::string TextFor(uint32_t n, size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(n * 31 + i * 7 + 1);
  return text;
}

class ExpandedStoreTest : public EmsTest {
 protected:
  Handle Store(const std::string& text) {
    Handle handle = 0;
    const CountedString counted{static_cast<uint16_t>(text.size()),
                                reinterpret_cast<const uint8_t*>(text.data())};
    FarStore(handle, counted);
    if (handle != 0) stored[handle] = text.substr(0, 255);
    return handle;
  }

  // Stores 255-byte texts until the store has this many pages and a record in the last.
  void FillToPages(uint8_t pages) {
    while (state.pageCount < pages) Store(TextFor(static_cast<uint32_t>(stored.size()), 255));
  }

  // Then texts of a few other lengths, which fill the ends of earlier pages.
  void FillToPagesWithShortTextsToo(uint8_t pages) {
    FillToPages(pages);
    for (size_t length : {0, 1, 17, 100, 127}) Store(TextFor(static_cast<uint32_t>(stored.size()), length));
  }

  void ExpectEveryValue() {
    for (const auto& [handle, text] : stored) {
      ASSERT_EQ(AsString(FarGet(handle)), text) << "handle " << handle;
    }
  }

  // The used bytes of every page as they lie in the manager's logical pages.
  std::vector<std::vector<uint8_t>> ExpandedPages() {
    std::vector<std::vector<uint8_t>> pages;
    for (uint8_t page = 0; page < state.pageCount; ++page) {
      std::vector<uint8_t> bytes = ems->LogicalPage(state.emsHandle, page);
      bytes.resize(kPageBytes - state.pageTable[page].freeBytes);
      pages.push_back(bytes);
    }
    return pages;
  }
  std::vector<uint8_t> BlockBytes(uint16_t segment, uint16_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = machine.ReadByte(segment, i);
    return bytes;
  }

  std::map<Handle, std::string> stored;
};

// ---- finding the manager ---------------------------------------------------------

enum class Manager { kNone, kNullVector, kWorking, kWrongName, kStatusFails, kFrameFails };

struct DetectionCase {
  const char* name;
  uint16_t useExpanded;
  Manager manager;
  uint8_t mode;
  std::vector<std::string> steps;
};
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

class Detection : public ExpandedStoreTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(Detection, NameThenStatusThenFrame) {
  const DetectionCase& c = GetParam();
  host::EmsConfig config;
  switch (c.manager) {
    case Manager::kNone:
      break;
    case Manager::kNullVector:
      machine.SetVector(ems::kInterrupt, 0);
      break;
    case Manager::kWorking:
      InstallEms(config);
      break;
    case Manager::kWrongName:
      config.deviceName = "EMMXXXX1";
      InstallEms(config);
      break;
    case Manager::kStatusFails:
      config.getStatusFailure = ems::kHardwareMalfunction;
      InstallEms(config);
      break;
    case Manager::kFrameFails:
      config.getPageFrameFailure = ems::kInternalError;
      InstallEms(config);
      break;
  }
  machine.trace().Clear();
  FarInit(c.useExpanded);
  EXPECT_EQ(state.storeMode, c.mode);
  EXPECT_EQ(EmsSteps(), c.steps);
  EXPECT_EQ(state.frameSegment, c.mode == store::detail::kExpanded ? kFrame : 0);

  // Either way the store works; in conventional mode it never calls INT 67h.
  machine.trace().Clear();
  EXPECT_EQ(Store("line"), 1);
  EXPECT_EQ(AsString(FarGet(1)), "line");
  const bool usedManager = !EmsSteps().empty();
  EXPECT_EQ(usedManager, c.mode == store::detail::kExpanded);
  FarDone();
  if (ems) {
    EXPECT_EQ(ems->OpenHandles(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Managers, Detection,
    ::testing::Values(
        DetectionCase{
            "Working", kUseExpanded, Manager::kWorking, 1, {"vector 67", "40 -> 00", "41 -> 00 e000"}},
        DetectionCase{
            "LowByteOnlyCounts", 0x0101, Manager::kWorking, 1, {"vector 67", "40 -> 00", "41 -> 00 e000"}},
        DetectionCase{"ZeroAsksForNone", 0, Manager::kWorking, 0, {}},
        DetectionCase{"LowByteZero", 256, Manager::kWorking, 0, {}},
        DetectionCase{"NoManager", kUseExpanded, Manager::kNone, 0, {"vector 67"}},
        DetectionCase{"VectorZero", kUseExpanded, Manager::kNullVector, 0, {"vector 67"}},
        DetectionCase{"WrongName", kUseExpanded, Manager::kWrongName, 0, {"vector 67"}},
        DetectionCase{"StatusFails", kUseExpanded, Manager::kStatusFails, 0, {"vector 67", "40 -> 81"}},
        DetectionCase{
            "FrameFails", kUseExpanded, Manager::kFrameFails, 0, {"vector 67", "40 -> 00", "41 -> 80"}}),
    CaseName{});

// ---- adding pages ------------------------------------------------------------------

TEST_F(ExpandedStoreTest, TheFirstPageIsOneAllocationWithoutMapOrCopy) {
  InstallEms({.freePages = 8});
  FarInit(kUseExpanded);
  // Whatever the frame shows must stay there: nothing is copied for page 0.
  for (uint16_t i = 0; i < 2 * kPageBytes; ++i) machine.WriteByte(kFrame, i, 0x5A);
  machine.trace().Clear();
  int16_t status = -2;
  FarAddPage(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(EmsSteps(), std::vector<std::string>{"43 1 -> 00 h1"});
  EXPECT_EQ(state.emsHandle, 1);
  ASSERT_EQ(state.pageCount, 1);
  EXPECT_EQ(state.pageTable[0].location, 0);
  EXPECT_EQ(state.pageTable[0].freeBytes, kPageBytes);
  EXPECT_EQ(machine.ReadByte(kFrame, 0), 0x5A);
  EXPECT_EQ(machine.ReadByte(kFrame, 2 * kPageBytes - 1), 0x5A);
}

struct GrowthCase {
  const char* name;
  uint8_t version;
  uint8_t pages;  // held before the growth
};
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class Growth : public ExpandedStoreTest, public ::testing::WithParamInterface<GrowthCase> {};

// n -> n + 1. LIM 4.0: one reallocation of the handle, nothing mapped or
// copied. LIM 3.2, which answers 51h as undefined (asked once per FarInit):
// one allocation of n + 1 pages, each page copied old -> new through physical
// pages 0 and 1, then the old handle given back.
TEST_P(Growth, InPlaceOn40ByCopyOn32) {
  const GrowthCase& c = GetParam();
  const uint8_t n = c.pages;
  InstallEms({.freePages = 64, .version = c.version});
  FarInit(kUseExpanded);
  FillToPagesWithShortTextsToo(n);
  ExpectEveryValue();
  const std::vector<std::vector<uint8_t>> before = ExpandedPages();
  const Handle oldHandle = state.emsHandle;
  machine.trace().Clear();

  int16_t status = -2;
  FarAddPage(status);
  ASSERT_EQ(status, 0);
  const Handle newHandle = state.emsHandle;
  const std::string h = std::to_string(oldHandle);
  const std::string grown = std::to_string(n + 1);
  std::vector<std::string> expected;
  if (c.version == ems::kVersion40) {
    EXPECT_EQ(newHandle, oldHandle);
    expected.push_back("51 h" + h + " " + grown + " -> 00");
  } else {
    EXPECT_NE(newHandle, oldHandle);
    if (n == 1) expected.push_back("51 h" + h + " 2 -> 84");
    expected.push_back("43 " + grown + " -> 00 h" + std::to_string(newHandle));
    for (uint8_t i = 0; i < n; ++i) {
      expected.push_back("44 p0 l" + std::to_string(i) + " h" + h + " -> 00");
      expected.push_back("44 p1 l" + std::to_string(i) + " h" + std::to_string(newHandle) + " -> 00");
    }
    expected.push_back("45 h" + h + " -> 00");
    EXPECT_FALSE(ems->HandleOpen(oldHandle));
  }
  EXPECT_EQ(EmsSteps(), expected);

  ASSERT_EQ(state.pageCount, n + 1);
  for (uint8_t i = 0; i <= n; ++i) EXPECT_EQ(state.pageTable[i].location, i);
  EXPECT_EQ(state.pageTable[n].freeBytes, kPageBytes);
  EXPECT_EQ(ems->HandlePages(newHandle), n + 1);
  EXPECT_EQ(ems->OpenHandles(), 2);
  std::vector<std::vector<uint8_t>> after = ExpandedPages();
  after.pop_back();
  EXPECT_EQ(after, before) << "every record keeps its page and offset";
  ExpectEveryValue();
  // The new page is not cleared, and it need not be: its freeBytes says empty.
  EXPECT_EQ(ems->LogicalPage(newHandle, n)[0], host::EmsDriver::kJunk[0]);
}

INSTANTIATE_TEST_SUITE_P(Managers, Growth,
                         ::testing::Values(GrowthCase{"Lim40From1", ems::kVersion40, 1},
                                           GrowthCase{"Lim40From2", ems::kVersion40, 2},
                                           GrowthCase{"Lim40From5", ems::kVersion40, 5},
                                           GrowthCase{"Lim32From1", ems::kVersion32, 1},
                                           GrowthCase{"Lim32From2", ems::kVersion32, 2},
                                           GrowthCase{"Lim32From5", ems::kVersion32, 5}),
                         CaseName{});

// ---- a manager short of pages --------------------------------------------------------

struct MoveCase {
  const char* name;
  host::EmsConfig config;
  uint8_t pages;            // held when the manager refuses the next one
  std::string refusal;      // the manager's answer, "hH" standing for the store's handle
  uint16_t othersHold = 0;  // pages another program took first (and keeps)
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveToConventional : public ExpandedStoreTest, public ::testing::WithParamInterface<MoveCase> {};

// Every page copied whole into a DOS block of its own, in table order, the
// handle given back, then the new page added in conventional memory; records,
// offsets and handles as they were, and the manager never called again.
TEST_P(MoveToConventional, KeepsEveryRecordAndGivesTheHandleBack) {
  const MoveCase& c = GetParam();
  host::EmsDriver& driver = InstallEms(c.config);
  uint16_t others = 0;
  if (c.othersHold != 0) {
    ASSERT_EQ(platform::EmsAllocatePages(c.othersHold, others), ems::kOk);
  }
  const uint32_t freeAtStart = machine.arena().FreeParagraphs();
  FarInit(kUseExpanded);
  if (c.pages != 0) FillToPagesWithShortTextsToo(c.pages);
  ASSERT_EQ(state.pageCount, c.pages);
  ASSERT_EQ(state.storeMode, store::detail::kExpanded);
  const std::vector<std::vector<uint8_t>> before = ExpandedPages();
  const Handle handle = state.emsHandle;
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  machine.trace().Clear();

  int16_t status = -2;
  FarAddPage(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(state.storeMode, store::detail::kConventional);
  std::string refusal = c.refusal;
  if (const size_t at = refusal.find("hH"); at != std::string::npos) {
    refusal.replace(at, 2, "h" + std::to_string(handle));
  }
  std::vector<std::string> expected{refusal};
  for (uint8_t i = 0; i < c.pages; ++i) {
    expected.push_back("44 p0 l" + std::to_string(i) + " h" + std::to_string(handle) + " -> 00");
  }
  if (c.pages != 0) expected.push_back("45 h" + std::to_string(handle) + " -> 00");
  EXPECT_EQ(EmsSteps(), expected);

  ASSERT_EQ(state.pageCount, c.pages + 1);
  for (uint8_t page = 0; page <= c.pages; ++page) {
    SCOPED_TRACE(int{page});
    const uint16_t block = state.pageTable[page].location;
    EXPECT_EQ(machine.arena().BlockSize(block), store::detail::kPageParagraphs);
    if (page < c.pages) {
      EXPECT_EQ(BlockBytes(block, static_cast<uint16_t>(before[page].size())), before[page]);
      EXPECT_EQ(state.pageTable[page].freeBytes, kPageBytes - before[page].size());
    }
  }
  EXPECT_EQ(state.pageTable[c.pages].freeBytes, kPageBytes);
  EXPECT_EQ(machine.arena().FreeParagraphs(),
            freeBefore - (c.pages + 1u) * (store::detail::kPageParagraphs + 1u));
  EXPECT_EQ(driver.OpenHandles(), c.othersHold != 0 ? 2 : 1);
  EXPECT_EQ(driver.FreePages(), c.config.freePages - c.othersHold);
  if (c.othersHold != 0) {
    EXPECT_EQ(driver.HandlePages(others), c.othersHold);
  }
  ExpectEveryValue();

  // Conventional from then on: the next pages come from DOS alone.
  machine.trace().Clear();
  FillToPages(static_cast<uint8_t>(c.pages + 3));
  ExpectEveryValue();
  EXPECT_TRUE(EmsSteps().empty());
  FarDone();
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeAtStart);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MoveToConventional,
    ::testing::Values(
        MoveCase{"Lim40GrowthRefused", {.freePages = 8}, 3, "51 hH 4 -> 88", 5},
        MoveCase{"Lim40GrowthBeyondTheWholePool", {.freePages = 1}, 1, "51 hH 2 -> 87"},
        MoveCase{"Lim32CopyRefused", {.freePages = 5, .version = ems::kVersion32}, 3, "43 4 -> 88"},
        MoveCase{"FirstPageNoFreePage", {.freePages = 0}, 0, "43 1 -> 87"},
        MoveCase{"FirstPageNoFreeHandle", {.freePages = 8, .handles = 1}, 0, "43 1 -> 85"},
        MoveCase{"Lim32FirstPageNoFreePage", {.freePages = 0, .version = ems::kVersion32}, 0, "43 1 -> 87"}),
    CaseName{});

struct NoRoomCase {
  const char* name;
  uint8_t pages;  // held in expanded memory
  uint16_t room;  // page blocks that DOS can still give
};
void PrintTo(const NoRoomCase& c, std::ostream* os) { *os << c.name; }

class MoveWithoutRoom : public ExpandedStoreTest, public ::testing::WithParamInterface<NoRoomCase> {};

// Conventional memory cannot take every page and the new one: the blocks
// taken for the move go back, the pages stay in expanded memory as they were,
// and FarStore then ends the run with error 7, whose cleanup gives the handle back.
TEST_P(MoveWithoutRoom, KeepsTheExpandedPagesThenError7) {
  const NoRoomCase& c = GetParam();
  host::EmsDriver& driver = InstallEms({.freePages = c.pages});
  FarInit(kUseExpanded);
  if (c.pages != 0) FillToPagesWithShortTextsToo(c.pages);
  ASSERT_EQ(state.pageCount, c.pages);
  LeaveConventionalRoomFor(c.room);
  const std::vector<std::vector<uint8_t>> before = ExpandedPages();
  const Handle handle = state.emsHandle;
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  const uint16_t blocksBefore = machine.arena().BlockCount();

  int16_t status = 0;
  FarAddPage(status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(state.storeMode, store::detail::kExpanded);
  ASSERT_EQ(state.pageCount, c.pages);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
  EXPECT_EQ(machine.arena().BlockCount(), blocksBefore);
  if (c.pages != 0) {
    EXPECT_EQ(state.emsHandle, handle);
    EXPECT_EQ(driver.HandlePages(handle), c.pages);
  }
  for (uint8_t page = 0; page < c.pages; ++page) EXPECT_EQ(state.pageTable[page].location, page);
  EXPECT_EQ(ExpandedPages(), before);
  ExpectEveryValue();

  platform::SetRunTimeErrorCleanup([] { FarDone(); });
  EXPECT_EQ(ExitStatusOf([&] {
              for (;;) Store(TextFor(1, 255));
            }),
            kExitOutOfMemory);
  EXPECT_EQ(driver.OpenHandles(), 1);
  EXPECT_EQ(driver.FreePages(), c.pages);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore);
}

INSTANTIATE_TEST_SUITE_P(Rooms, MoveWithoutRoom,
                         ::testing::Values(NoRoomCase{"NoRoomAtAll", 3, 0},
                                           NoRoomCase{"RoomForTheNewPageOnly", 3, 1},
                                           NoRoomCase{"RoomForAllButOne", 3, 3},
                                           NoRoomCase{"FirstPageNoRoom", 0, 0}),
                         CaseName{});

TEST_F(ExpandedStoreTest, AManagerWithoutFreePagesIsChosenAndTheFirstPageIsConventional) {
  InstallEms({.freePages = 0});
  FarInit(kUseExpanded);
  EXPECT_EQ(state.storeMode, store::detail::kExpanded);
  machine.trace().Clear();
  EXPECT_EQ(Store("line"), 1);
  EXPECT_EQ(EmsSteps(), std::vector<std::string>{"43 1 -> 87"});
  EXPECT_EQ(state.storeMode, store::detail::kConventional);
  EXPECT_EQ(state.pageCount, 1);
  EXPECT_EQ(AsString(FarGet(1)), "line");
  EXPECT_EQ(ems->OpenHandles(), 1);
}

// ---- giving back -------------------------------------------------------------------

TEST_F(ExpandedStoreTest, FarReleaseFreesTheOneHandleWithoutMapping) {
  host::EmsDriver& driver = InstallEms({.freePages = 16});
  FarInit(kUseExpanded);
  machine.trace().Clear();
  FarRelease();
  EXPECT_TRUE(EmsSteps().empty()) << "no page, no call";

  FillToPages(3);
  const Handle handle = state.emsHandle;
  machine.trace().Clear();
  FarDone();
  EXPECT_EQ(EmsSteps(), std::vector<std::string>{"45 h" + std::to_string(handle) + " -> 00"});
  EXPECT_EQ(driver.OpenHandles(), 1);
  EXPECT_EQ(driver.FreePages(), 16);
  FarRelease();  // nothing left to give back
  EXPECT_EQ(EmsSteps().size(), 1u);
}

// ---- the same records as on conventional memory ---------------------------------------

TEST_F(ExpandedStoreTest, PagesHoldTheSameBytesAsOnConventionalMemory) {
  host::EmsDriver& driver = InstallEms({.freePages = 32});
  constexpr uint32_t kCalls = 700;
  // New strings of every length, and every fifth call a held value grown to
  // 255 bytes, which moves it once its page is full.
  auto run = [&](uint16_t useExpanded, bool checkEachGrowth) {
    FarInit(useExpanded);
    stored.clear();
    for (uint32_t i = 0; i < kCalls; ++i) {
      const uint8_t pages = state.pageCount;
      if (i % 5 == 4) {
        Handle handle = static_cast<Handle>(i / 3 + 1);
        const std::string text = TextFor(i, 255);
        FarStore(handle, CountedString{255, reinterpret_cast<const uint8_t*>(text.data())});
        stored[handle] = text;
      } else {
        Store(TextFor(i, (i * 53) % 256));
      }
      if (checkEachGrowth && state.pageCount != pages) ExpectEveryValue();
    }
    ExpectEveryValue();
  };

  run(0, false);
  ASSERT_EQ(state.storeMode, store::detail::kConventional);
  std::vector<std::vector<uint8_t>> conventional;
  for (uint8_t page = 0; page < state.pageCount; ++page) {
    const uint16_t used = static_cast<uint16_t>(kPageBytes - state.pageTable[page].freeBytes);
    std::vector<uint8_t> bytes(used);
    for (uint16_t i = 0; i < used; ++i) bytes[i] = machine.ReadByte(state.pageTable[page].location, i);
    conventional.push_back(bytes);
  }
  const std::map<Handle, std::string> values = stored;
  FarDone();
  ASSERT_GE(conventional.size(), 4u);

  run(kUseExpanded, true);
  ASSERT_EQ(state.storeMode, store::detail::kExpanded);
  EXPECT_EQ(stored, values);
  ASSERT_EQ(state.pageCount, conventional.size());
  for (uint8_t page = 0; page < state.pageCount; ++page) {
    SCOPED_TRACE(int{page});
    std::vector<uint8_t> bytes = driver.LogicalPage(state.emsHandle, page);
    bytes.resize(kPageBytes - state.pageTable[page].freeBytes);
    EXPECT_EQ(bytes, conventional[page]);
  }
  FarDone();
  EXPECT_EQ(driver.OpenHandles(), 1);
}

// ---- the end of growth --------------------------------------------------------------

struct LimitCase {
  const char* name;
  uint8_t version;
  uint16_t freePages;
  uint8_t expandedPages;  // the most pages the manager gives: min(128, F) on 4.0, (F + 1) / 2 on 3.2
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class GrowthLimit : public ExpandedStoreTest, public ::testing::WithParamInterface<LimitCase> {};

// The store grows in expanded memory as far as the manager lets it, then moves
// to conventional memory and goes on there while DOS has blocks; error 7 comes
// when neither can take the next page, or at 128 pages, without asking the
// manager for more. The cleanup gives the handle and every block back.
TEST_P(GrowthLimit, ExpandedThenConventionalThenError7GivesEverythingBack) {
  const LimitCase& c = GetParam();
  const uint16_t conventional = ConventionalPagesThatFit();
  // The table assumes about 34 pages below A000h: more than 11, fewer than 40.
  ASSERT_GT(conventional, 11);
  ASSERT_LT(conventional, 40);
  host::EmsDriver& driver = InstallEms({.freePages = c.freePages, .version = c.version});
  const uint32_t freeAtStart = machine.arena().FreeParagraphs();
  FarInit(kUseExpanded);
  platform::SetRunTimeErrorCleanup([] { FarDone(); });
  const std::string longest(255, 'X');
  Handle last = 0;
  uint8_t mostInExpanded = 0;
  EXPECT_EQ(ExitStatusOf([&] {
              for (;;) {
                last = Store(longest);
                if (state.storeMode == store::detail::kExpanded) mostInExpanded = state.pageCount;
              }
            }),
            kExitOutOfMemory);
  EXPECT_EQ(mostInExpanded, c.expandedPages);
  const bool moved = c.expandedPages < store::kMaxPages && c.expandedPages + 1 <= conventional;
  // 63 strings of 255 bytes fill a page.
  EXPECT_EQ(last, 63 * (moved ? conventional : c.expandedPages));
  EXPECT_EQ(driver.OpenHandles(), 1);
  EXPECT_EQ(driver.FreePages(), c.freePages);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeAtStart);
  const std::string past128 = " " + std::to_string(store::kMaxPages + 1) + " ";
  for (const std::string& step : EmsSteps()) {
    const bool asks = step.rfind("43 ", 0) == 0 || step.rfind("51 ", 0) == 0;
    EXPECT_FALSE(asks && (step.substr(2) + " ").find(past128) != std::string::npos)
        << "asked beyond 128 pages: " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(FreePages, GrowthLimit,
                         ::testing::Values(LimitCase{"Lim40F0", ems::kVersion40, 0, 0},
                                           LimitCase{"Lim40F1", ems::kVersion40, 1, 1},
                                           LimitCase{"Lim40F10", ems::kVersion40, 10, 10},
                                           LimitCase{"Lim40F40TooManyToMove", ems::kVersion40, 40, 40},
                                           LimitCase{"Lim40F255", ems::kVersion40, 255, 128},
                                           LimitCase{"Lim32F0", ems::kVersion32, 0, 0},
                                           LimitCase{"Lim32F2", ems::kVersion32, 2, 1},
                                           LimitCase{"Lim32F3", ems::kVersion32, 3, 2},
                                           LimitCase{"Lim32F10", ems::kVersion32, 10, 5},
                                           LimitCase{"Lim32F80TooManyToMove", ems::kVersion32, 80, 40},
                                           LimitCase{"Lim32F255", ems::kVersion32, 255, 128},
                                           LimitCase{"Lim32F400", ems::kVersion32, 400, 128}),
                         CaseName{});

}  // namespace
