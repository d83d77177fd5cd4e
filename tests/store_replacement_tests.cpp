// Replacing a held value: the record rewritten in its own page or moved whole
// to another, with every page still packed and every other record where it
// was, byte for byte. Checked against a model of the pages' contents.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cpu.h"
#include "platform/runtime.h"
#include "store/far_store.h"
#include "store/farstrq.h"
#include "store/store_state.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/ems_fixture.h"

namespace {

using store::FarDone;
using store::FarGet;
using store::FarInit;
using store::FarPut;
using store::FarStore;
using store::Handle;
using store::kMaxTextBytes;
using store::kPageBytes;
using store::kRecordHeaderBytes;
using store::detail::state;

enum class Backing { kConventional, kExpanded };

const char* NameOf(Backing backing) { return backing == Backing::kExpanded ? "Expanded" : "Conventional"; }
using case_name::PrintTo;

struct Record {
  Handle handle = 0;
  std::string text;
  bool operator==(const Record&) const = default;
};

// A page as the records in it, in offset order; packing gives their offsets.
struct Page {
  std::vector<Record> records;

  uint16_t Used() const {
    uint32_t used = 0;
    for (const Record& record : records) used += kRecordHeaderBytes + record.text.size();
    return static_cast<uint16_t>(used);
  }
  uint16_t Free() const { return static_cast<uint16_t>(kPageBytes - Used()); }
};

// What the store must hold after each operation: first fit for new records,
// replacement in place while the growth fits the page, else a move.
class StoreModel {
 public:
  std::vector<Page> pages;
  std::map<Handle, std::string> values;
  Handle lastHandle = 0;
  int moves = 0;
  int movesWithoutRoom = 0;

  // FarPut's flags: noRoom 1, notFound -1, else 0.
  int16_t Put(Handle& handle, std::string text) {
    if (pages.empty()) return 1;
    if (handle == 0) {
      Page* target = FirstWithRoom(text.size());
      if (target == nullptr) return 1;
      handle = ++lastHandle;
      target->records.push_back({handle, text});
      values[handle] = text;
      return 0;
    }
    for (Page& page : pages) {
      for (size_t k = 0; k < page.records.size(); ++k) {
        Record& record = page.records[k];
        if (record.handle != handle) continue;
        const size_t oldLength = record.text.size();
        if (text.size() <= oldLength || text.size() - oldLength <= page.Free()) {
          record.text = text;
        } else {
          Page* target = FirstWithRoom(text.size());
          if (target == nullptr) {
            ++movesWithoutRoom;
            return 1;
          }
          ++moves;
          target->records.push_back({handle, text});
          page.records.erase(page.records.begin() + static_cast<std::ptrdiff_t>(k));
        }
        values[handle] = text;
        return 0;
      }
    }
    return -1;
  }

  // FarStore: the text cut to 255 bytes, a page added when FarPut finds no room.
  void Store(Handle& handle, std::string text) {
    if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    if (Put(handle, text) != 1) return;
    pages.emplace_back();
    Put(handle, text);
  }

  // The page index that holds the handle, or -1.
  int PageOf(Handle handle) const {
    for (size_t i = 0; i < pages.size(); ++i) {
      for (const Record& record : pages[i].records) {
        if (record.handle == handle) return static_cast<int>(i);
      }
    }
    return -1;
  }

 private:
  Page* FirstWithRoom(size_t length) {
    for (Page& page : pages) {
      if (page.Free() >= length + kRecordHeaderBytes) return &page;
    }
    return nullptr;
  }
};

// A text of this length whose bytes differ from one salt to the next and
// take every value, 0 and FFh included.
std::string Text(size_t length, uint8_t salt) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(i * 37 + salt * 11 + 1));
  return text;
}

class ReplacementFixture : public EmsTest {
 protected:
  void StartStore(Backing backing) {
    backing_ = backing;
    if (backing == Backing::kExpanded) InstallEms();
    FarInit(backing == Backing::kExpanded ? 15 : 0);
    ASSERT_EQ(state.storeMode,
              backing == Backing::kExpanded ? store::detail::kExpanded : store::detail::kConventional);
    model_ = StoreModel{};
  }

  // Through the front end, as any caller stores; the model follows.
  Handle Store(Handle handle, const std::string& text) {
    Handle modelHandle = handle;
    model_.Store(modelHandle, text);
    FarStore(handle, Counted(text));
    EXPECT_EQ(handle, modelHandle);
    return handle;
  }

  // A page's bytes as the store left them. Expanded: the logical page as the
  // manager keeps it, read without mapping anything, so that a step that
  // forgot to map its own page shows up on the page that it wrote instead.
  std::vector<uint8_t> PageBytes(uint8_t i) {
    if (backing_ == Backing::kExpanded) {
      return ems->LogicalPage(state.emsHandle, state.pageTable[i].location);
    }
    std::vector<uint8_t> bytes(kPageBytes);
    const uint8_t* block = machine.Linear(uint32_t{state.pageTable[i].location} * 16);
    std::copy(block, block + kPageBytes, bytes.begin());
    return bytes;
  }

  // The pages as the store holds them, each walked from offset 0 by 3 + length
  // onto 16,384 - freeBytes, every handle met once in the whole store.
  std::vector<Page> ReadPages() {
    std::vector<Page> pages;
    std::set<Handle> seen;
    for (uint8_t i = 0; i < state.pageCount; ++i) {
      const std::vector<uint8_t> bytes = PageBytes(i);
      if (bytes.size() != kPageBytes) {
        ADD_FAILURE() << "page " << int{i} << " is not held";
        return pages;
      }
      const uint32_t used = kPageBytes - state.pageTable[i].freeBytes;
      Page& page = pages.emplace_back();
      uint32_t position = 0;
      while (position + kRecordHeaderBytes <= used) {
        const Handle handle = static_cast<Handle>(bytes[position] | bytes[position + 1] << 8);
        const uint8_t length = bytes[position + 2];
        const uint32_t end = position + kRecordHeaderBytes + length;
        if (end > used) break;
        EXPECT_TRUE(seen.insert(handle).second) << "handle " << handle << " held twice";
        page.records.push_back(
            {handle, std::string(reinterpret_cast<const char*>(&bytes[position + 3]), length)});
        position = end;
      }
      EXPECT_EQ(position, used) << "page " << int{i} << " does not walk onto its free bytes";
    }
    return pages;
  }

  // The store holds exactly the model's pages: the same records in the same
  // order with the same bytes, so the same offsets and the same free bytes.
  void ExpectStoreMatchesModel() {
    ASSERT_EQ(size_t{state.pageCount}, model_.pages.size());
    const std::vector<Page> pages = ReadPages();
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::vector<Record>& got = pages[i].records;
      const std::vector<Record>& want = model_.pages[i].records;
      EXPECT_EQ(state.pageTable[i].freeBytes, model_.pages[i].Free()) << "page " << i;
      uint32_t offset = 0;
      for (size_t k = 0; k < got.size() || k < want.size(); ++k) {
        if (k >= got.size() || k >= want.size() || !(got[k] == want[k])) {
          ADD_FAILURE() << "page " << i << ", record " << k << " at offset " << offset << ": "
                        << (k < got.size() ? Describe(got[k]) : "none") << ", expected "
                        << (k < want.size() ? Describe(want[k]) : "none");
          break;
        }
        offset += kRecordHeaderBytes + got[k].text.size();
      }
    }
    // A write past a page's end would have broken the next block's header.
    if (backing_ == Backing::kConventional) {
      EXPECT_EQ(machine.arena().CheckChain(), 0);
    }
  }

  void ExpectEveryValueFetched() {
    for (const auto& [handle, text] : model_.values) {
      EXPECT_EQ(AsString(FarGet(handle)), text) << "handle " << handle;
    }
  }

  static std::string Describe(const Record& record) {
    return "handle " + std::to_string(record.handle) + " with " + std::to_string(record.text.size()) +
           " bytes";
  }

  Backing backing_ = Backing::kConventional;
  StoreModel model_;
};

// ---- layouts the cases start from ---------------------------------------------

enum class Layout {
  // Page 0: 1 "alpha", 2 "bravo-middle", 3 "charlie"; the rest free.
  kThreeRecords,
  // Page 0 with 5 bytes free: 1 of 5 bytes, 2 to 64 of 255, 65 of 114.
  kFivePageBytesFree,
  // Page 0 with 155 free: 1 of 100 bytes, 2 to 63 of 255, 64 of 127. Page 1 with
  // 5 free: 65 of 10 bytes, 66 to 128 of 255, 129 of 109.
  kEarlierPageWithRoom,
  // kFivePageBytesFree, and page 1 with 66 "one" and 67 "two".
  kLaterPageWithRoom,
};

struct ReplaceCase {
  const char* name;
  Layout layout;
  Handle handle;
  size_t newLength;
  bool throughFarStore;
  int16_t noRoom;      // FarPut's answer; FarStore answers nothing
  int pageAfter;       // where the handle's record lies afterwards
  uint16_t freeAfter;  // that page's free bytes afterwards
};

const ReplaceCase kCases[] = {
    {"SameLength", Layout::kThreeRecords, 2, 12, false, 0, 0, kPageBytes - 33},
    {"SameLengthOnAFullPage", Layout::kFivePageBytesFree, 33, 255, false, 0, 0, 5},
    {"MiddleToEmpty", Layout::kThreeRecords, 2, 0, false, 0, 0, kPageBytes - 21},
    {"MiddleOfAFullPageToEmpty", Layout::kFivePageBytesFree, 33, 0, false, 0, 0, 260},
    {"ShrinkFirst", Layout::kThreeRecords, 1, 1, false, 0, 0, kPageBytes - 29},
    {"ShrinkLast", Layout::kThreeRecords, 3, 2, false, 0, 0, kPageBytes - 28},
    {"GrowFirst", Layout::kThreeRecords, 1, 100, false, 0, 0, kPageBytes - 128},
    {"GrowMiddle", Layout::kThreeRecords, 2, 255, false, 0, 0, kPageBytes - 276},
    {"GrowLast", Layout::kThreeRecords, 3, 40, false, 0, 0, kPageBytes - 66},
    {"GrowFirstByExactlyTheFreeBytes", Layout::kFivePageBytesFree, 1, 10, false, 0, 0, 0},
    {"GrowLastByExactlyTheFreeBytes", Layout::kFivePageBytesFree, 65, 119, false, 0, 0, 0},
    {"GrowByOneMoreThanFreeMovesToAnEarlierPage", Layout::kEarlierPageWithRoom, 65, 16, false, 0, 0,
     155 - 19},
    {"GrowByExactlyFreeStaysOnItsPage", Layout::kEarlierPageWithRoom, 65, 15, false, 0, 1, 0},
    {"GrowByOneMoreThanFreeMovesToALaterPage", Layout::kLaterPageWithRoom, 1, 11, false, 0, 1,
     kPageBytes - 12 - 14},
    {"MoveWithNoRoomIsNoRoomWithTheOldText", Layout::kFivePageBytesFree, 1, 11, false, 1, 0, 5},
    {"MoveOfTheLastWithNoRoomIsNoRoom", Layout::kFivePageBytesFree, 65, 120, false, 1, 0, 5},
    {"MoveWithNoRoomThroughFarStoreAddsAPage", Layout::kFivePageBytesFree, 1, 11, true, 0, 1,
     kPageBytes - 14},
    {"TextOf300BytesThroughFarStoreKeeps255", Layout::kThreeRecords, 2, 300, true, 0, 0, kPageBytes - 276},
};

class ReplacementCaseTest : public ReplacementFixture,
                            public ::testing::WithParamInterface<std::tuple<Backing, ReplaceCase>> {
 protected:
  void BuildLayout(Layout layout) {
    switch (layout) {
      case Layout::kThreeRecords:
        Store(0, "alpha");
        Store(0, "bravo-middle");
        Store(0, "charlie");
        break;
      case Layout::kLaterPageWithRoom:
      case Layout::kFivePageBytesFree:
        Store(0, Text(5, 1));
        for (int i = 0; i < 63; ++i) Store(0, Text(255, static_cast<uint8_t>(i)));
        Store(0, Text(114, 2));
        if (layout == Layout::kLaterPageWithRoom) {
          Store(0, "one");
          Store(0, "two");
        }
        break;
      case Layout::kEarlierPageWithRoom:
        for (int i = 0; i < 63; ++i) Store(0, Text(255, static_cast<uint8_t>(i)));
        Store(0, Text(127, 3));
        Store(0, Text(10, 4));
        for (int i = 0; i < 63; ++i) Store(0, Text(255, static_cast<uint8_t>(i + 100)));
        Store(0, Text(109, 5));
        // A replacement opens room in the full page 0.
        Store(1, Text(100, 6));
        break;
    }
  }
};

TEST_P(ReplacementCaseTest, ReplacesUnderTheHandleAndKeepsEveryOtherRecord) {
  const auto& [backing, c] = GetParam();
  StartStore(backing);
  BuildLayout(c.layout);
  ASSERT_NO_FATAL_FAILURE(ExpectStoreMatchesModel());
  const std::string oldText = model_.values.at(c.handle);
  const std::string text = Text(c.newLength, 9);
  const uint8_t pagesBefore = state.pageCount;

  Handle handle = c.handle;
  if (c.throughFarStore) {
    Handle modelHandle = c.handle;
    model_.Store(modelHandle, text);
    FarStore(handle, Counted(text));
  } else {
    Handle modelHandle = c.handle;
    EXPECT_EQ(model_.Put(modelHandle, text), c.noRoom) << "the model disagrees with the case";
    int16_t noRoom = -2;
    int16_t notFound = -2;
    FarPut(handle, Counted(text), noRoom, notFound);
    EXPECT_EQ(noRoom, c.noRoom);
    EXPECT_EQ(notFound, 0);
  }
  EXPECT_EQ(handle, c.handle) << "the caller's handle changed";

  ASSERT_NO_FATAL_FAILURE(ExpectStoreMatchesModel());
  // A broken page could send the record walk of FarGet anywhere.
  if (HasFailure()) return;
  EXPECT_EQ(model_.PageOf(c.handle), c.pageAfter);
  ASSERT_LT(c.pageAfter, state.pageCount);
  EXPECT_EQ(state.pageTable[c.pageAfter].freeBytes, c.freeAfter);
  EXPECT_EQ(state.pageCount, pagesBefore + (c.throughFarStore && c.pageAfter == pagesBefore));
  const std::string expected = c.noRoom != 0 ? oldText : text.substr(0, kMaxTextBytes);
  EXPECT_EQ(AsString(FarGet(c.handle)), expected);
  ExpectEveryValueFetched();
  EXPECT_EQ(state.lastHandle, model_.lastHandle) << "a replacement issued a handle";
}

INSTANTIATE_TEST_SUITE_P(ConventionalMemory, ReplacementCaseTest,
                         ::testing::Combine(::testing::Values(Backing::kConventional),
                                            ::testing::ValuesIn(kCases)),
                         CaseName{});
INSTANTIATE_TEST_SUITE_P(ExpandedMemory, ReplacementCaseTest,
                         ::testing::Combine(::testing::Values(Backing::kExpanded),
                                            ::testing::ValuesIn(kCases)),
                         CaseName{});

// ---- a long random run against the model ----------------------------------------

class RandomReplacementTest : public ReplacementFixture, public ::testing::WithParamInterface<Backing> {};

// STORE_REPLACE_SEED=n repeats a run; otherwise each run takes a new seed.
uint32_t Seed() {
  if (const char* given = std::getenv("STORE_REPLACE_SEED")) {
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

// The store grows through the front end to kPagesThroughFarStore pages; from
// then on only the core is called, which adds no page, so the pages fill up
// and moves find no room.
TEST_P(RandomReplacementTest, NewStringsAndReplacementsMatchAModelAfterEveryStep) {
  const uint32_t seed = Seed();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (STORE_REPLACE_SEED=" << seed
                                    << " repeats this run)");
  StartStore(GetParam());
  std::mt19937 random(seed);
  auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  constexpr int kSteps = 2500;
  constexpr uint8_t kPagesThroughFarStore = 5;

  // FarPut alone, its flags checked against the model's.
  auto put = [&](Handle handle, const std::string& text) {
    Handle modelHandle = handle;
    const int16_t expected = model_.Put(modelHandle, text);
    int16_t noRoom = -2;
    int16_t notFound = -2;
    FarPut(handle, Counted(text), noRoom, notFound);
    EXPECT_EQ(handle, modelHandle);
    EXPECT_EQ(noRoom, expected == 1 ? 1 : 0);
    EXPECT_EQ(notFound, expected == -1 ? -1 : 0);
    return handle;
  };

  for (int step = 0; step < kSteps && !HasFailure(); ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    const uint8_t salt = static_cast<uint8_t>(step);
    const bool frontEnd = state.pageCount < kPagesThroughFarStore && below(5) != 0;
    Handle handle = 0;
    size_t length = 0;
    if (model_.values.empty() || below(100) < 35) {
      // Long texts half the time, so that pages fill up.
      length = below(2) ? 200 + below(101) : below(301);
    } else {
      // A held handle, now and then one never issued.
      handle = static_cast<Handle>(1 + below(model_.lastHandle));
      if (below(50) == 0) handle = static_cast<Handle>(model_.lastHandle + 1 + below(100));
      const std::string old = model_.values.count(handle) ? model_.values[handle] : "";
      const int page = model_.PageOf(handle);
      const size_t pageFree = page < 0 ? 0 : model_.pages[static_cast<size_t>(page)].Free();
      switch (below(6)) {
        case 0:
          length = below(301);
          break;
        case 1:
          length = old.size();
          break;
        case 2:
          length = old.size() + below(9) - (old.size() < 4 ? old.size() : 4);
          break;
        case 3:
          length = old.size() + pageFree;
          break;  // in place, to the last byte
        case 4:
          length = old.size() + pageFree + 1;
          break;  // one byte too many: moved
        default:
          length = below(old.size() + 1);
          break;
      }
    }
    std::string text = Text(length, salt);
    if (!frontEnd && text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    const Handle changed = frontEnd ? Store(handle, text) : put(handle, text);

    ExpectStoreMatchesModel();
    if (!HasFailure() && model_.values.count(changed)) {
      EXPECT_EQ(AsString(FarGet(changed)), model_.values[changed]);
    }
    if (step % 250 == 0 && !HasFailure()) ExpectEveryValueFetched();
  }
  if (HasFailure()) return;
  ExpectEveryValueFetched();
  // The run must have reached what it is for.
  EXPECT_EQ(state.pageCount, kPagesThroughFarStore);
  EXPECT_GT(model_.moves, 20);
  EXPECT_GT(model_.movesWithoutRoom, 20);
  FarDone();
}

INSTANTIATE_TEST_SUITE_P(BothBackings, RandomReplacementTest,
                         ::testing::Values(Backing::kConventional, Backing::kExpanded), CaseName{});

}  // namespace
