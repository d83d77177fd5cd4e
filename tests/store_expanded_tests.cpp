// The string store on expanded memory: finding the manager, the first page,
// growing the allocation by copying into a new handle, mapping, giving the
// handle back, and the same records as on conventional memory.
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

  void ExpectEveryValue() {
    for (const auto& [handle, text] : stored) {
      ASSERT_EQ(AsString(FarGet(handle)), text) << "handle " << handle;
    }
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
      machine.SetVector(platform::ems::kInterrupt, 0);
      break;
    case Manager::kWorking:
      InstallEms(config);
      break;
    case Manager::kWrongName:
      config.deviceName = "EMMXXXX1";
      InstallEms(config);
      break;
    case Manager::kStatusFails:
      config.getStatusFailure = platform::ems::kHardwareMalfunction;
      InstallEms(config);
      break;
    case Manager::kFrameFails:
      config.getPageFrameFailure = platform::ems::kInternalError;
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
    EmsTest::CaseName{});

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

class Growth : public ExpandedStoreTest, public ::testing::WithParamInterface<uint8_t> {};

// n -> n + 1: one allocation of n + 1 pages, each page copied old -> new
// through physical pages 0 and 1, then the old handle given back.
TEST_P(Growth, CopiesEveryPageIntoANewHandleThenFreesTheOld) {
  const uint8_t n = GetParam();
  InstallEms({.freePages = 64});
  FarInit(kUseExpanded);
  FillToPages(n);
  ExpectEveryValue();
  const Handle oldHandle = state.emsHandle;
  machine.trace().Clear();

  int16_t status = -2;
  FarAddPage(status);
  ASSERT_EQ(status, 0);
  const Handle newHandle = state.emsHandle;
  EXPECT_NE(newHandle, oldHandle);
  std::vector<std::string> expected{"43 " + std::to_string(n + 1) + " -> 00 h" + std::to_string(newHandle)};
  for (uint8_t i = 0; i < n; ++i) {
    expected.push_back("44 p0 l" + std::to_string(i) + " h" + std::to_string(oldHandle) + " -> 00");
    expected.push_back("44 p1 l" + std::to_string(i) + " h" + std::to_string(newHandle) + " -> 00");
  }
  expected.push_back("45 h" + std::to_string(oldHandle) + " -> 00");
  EXPECT_EQ(EmsSteps(), expected);

  ASSERT_EQ(state.pageCount, n + 1);
  for (uint8_t i = 0; i <= n; ++i) EXPECT_EQ(state.pageTable[i].location, i);
  EXPECT_EQ(state.pageTable[n].freeBytes, kPageBytes);
  EXPECT_FALSE(ems->HandleOpen(oldHandle));
  EXPECT_EQ(ems->HandlePages(newHandle), n + 1);
  EXPECT_EQ(ems->OpenHandles(), 2);
  ExpectEveryValue();
  // The new page is not cleared, and it need not be: its freeBytes says empty.
  EXPECT_EQ(ems->LogicalPage(newHandle, n)[0], host::EmsDriver::kJunk[0]);
}

INSTANTIATE_TEST_SUITE_P(Pages, Growth, ::testing::Values(1, 2, 5));

TEST_F(ExpandedStoreTest, ARefusedAllocationChangesNothing) {
  host::EmsDriver& driver = InstallEms({.freePages = 16});
  FarInit(kUseExpanded);
  FillToPages(3);
  const Handle handle = state.emsHandle;
  machine.trace().Clear();
  driver.RefuseAllocation(1);
  int16_t status = 0;
  FarAddPage(status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(EmsSteps(), std::vector<std::string>{"43 4 -> 88"});
  EXPECT_EQ(state.emsHandle, handle);
  EXPECT_EQ(state.pageCount, 3);
  EXPECT_EQ(driver.HandlePages(handle), 3);
  ExpectEveryValue();
  // Expanded stays chosen: the next page comes from the manager again.
  FarAddPage(status);
  EXPECT_EQ(status, 0);
  ExpectEveryValue();
}

TEST_F(ExpandedStoreTest, AManagerWithoutFreePagesIsChosenAndGivesNoPage) {
  InstallEms({.freePages = 0});
  FarInit(kUseExpanded);
  EXPECT_EQ(state.storeMode, store::detail::kExpanded);
  machine.trace().Clear();
  int16_t status = 0;
  FarAddPage(status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(EmsSteps(), std::vector<std::string>{"43 1 -> 87"});
  EXPECT_EQ(state.pageCount, 0);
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
  uint16_t freePages;
  uint8_t pages;  // min(128, (F + 1) / 2)
};

class GrowthLimit : public ExpandedStoreTest, public ::testing::WithParamInterface<LimitCase> {};

// Growing from n to n + 1 needs n + 1 pages beside the n held; at 128 pages
// the store stops without asking. Then FarStore ends the program with error 7,
// and the cleanup gives the handle back.
TEST_P(GrowthLimit, ReachesHalfTheFreePagesThenError7GivesTheHandleBack) {
  const LimitCase& c = GetParam();
  host::EmsDriver& driver = InstallEms({.freePages = c.freePages});
  FarInit(kUseExpanded);
  platform::SetRunTimeErrorCleanup([] { FarDone(); });
  const std::string longest(255, 'X');
  Handle last = 0;
  EXPECT_EQ(ExitStatusOf([&] {
              for (;;) last = Store(longest);
            }),
            platform::kErrorOutOfMemory);
  // 63 strings of 255 bytes fill a page.
  EXPECT_EQ(last, 63 * c.pages);
  EXPECT_EQ(driver.OpenHandles(), 1);
  EXPECT_EQ(driver.FreePages(), c.freePages);
  const std::string beyond = "43 " + std::to_string(c.pages + 1) + " -> 00";
  const std::string past128 = "43 " + std::to_string(store::kMaxPages + 1);
  for (const std::string& step : EmsSteps()) {
    EXPECT_NE(step.rfind(beyond, 0), 0u) << step;
    EXPECT_NE(step.rfind(past128, 0), 0u) << "asked beyond 128 pages: " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(FreePages, GrowthLimit,
                         ::testing::Values(LimitCase{0, 0}, LimitCase{1, 1}, LimitCase{2, 1}, LimitCase{3, 2},
                                           LimitCase{10, 5}, LimitCase{255, 128}, LimitCase{400, 128}),
                         [](const ::testing::TestParamInfo<LimitCase>& test) {
                           return "F" + std::to_string(test.param.freePages);
                         });

}  // namespace
