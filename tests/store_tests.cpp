// The string store on conventional memory: records as bytes in the pages'
// DOS blocks, first-fit placement, handles, growth and giving memory back.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "store/far_store.h"
#include "store/farstrq.h"
#include "store/store_state.h"
#include "tests/support/counted_text.h"
#include "tests/support/pc_fixture.h"

namespace {

using store::FarAddPage;
using store::FarDone;
using store::FarGet;
using store::FarInit;
using store::FarPut;
using store::FarRelease;
using store::FarStore;
using store::Handle;
using store::kPageBytes;
using store::detail::state;

class StoreTest : public PcTest {
 protected:
  StoreTest() { FarInit(0); }

  std::vector<uint8_t> PageBytes(uint8_t page, uint16_t offset, uint16_t count) {
    std::vector<uint8_t> bytes;
    for (uint16_t i = 0; i < count; ++i) {
      bytes.push_back(machine.ReadByte(state.pageTable[page].location, static_cast<uint16_t>(offset + i)));
    }
    return bytes;
  }

  uint16_t FreeBytes(uint8_t page) const { return state.pageTable[page].freeBytes; }

  uint32_t FreeParagraphs() { return machine.arena().FreeParagraphs(); }

  // Every page steps from offset 0 record by record onto its first free byte,
  // and the handles found are exactly 1 to LastHandle, each once.
  void ExpectPagesWalkCleanly() {
    std::set<Handle> handles;
    for (uint8_t page = 0; page < state.pageCount; ++page) {
      const uint16_t used = static_cast<uint16_t>(kPageBytes - FreeBytes(page));
      uint32_t position = 0;
      while (position < used) {
        const std::vector<uint8_t> header = PageBytes(page, static_cast<uint16_t>(position), 3);
        const Handle handle = static_cast<Handle>(header[0] | header[1] << 8);
        EXPECT_TRUE(handles.insert(handle).second) << "handle " << handle << " twice";
        position += 3u + header[2];
      }
      EXPECT_EQ(position, used) << "page " << int{page};
    }
    // A write past a page's end would have broken the next block's header.
    EXPECT_EQ(machine.arena().CheckChain(), 0);
    EXPECT_EQ(handles.size(), size_t{state.lastHandle});
    if (!handles.empty()) {
      EXPECT_EQ(*handles.begin(), 1);
      EXPECT_EQ(*handles.rbegin(), state.lastHandle);
    }
  }

  Handle Store(const std::string& text) {
    Handle handle = 0;
    FarStore(handle, Counted(text));
    return handle;
  }
};

TEST_F(StoreTest, RecordsLieInThePageAsHandleLengthAndText) {
  EXPECT_EQ(state.pageCount, 0);
  EXPECT_EQ(Store("ABC"), 1);
  EXPECT_EQ(Store("xy"), 2);
  ASSERT_EQ(state.pageCount, 1);
  EXPECT_EQ(PageBytes(0, 0, 11),
            (std::vector<uint8_t>{0x01, 0x00, 3, 'A', 'B', 'C', 0x02, 0x00, 2, 'x', 'y'}));
  EXPECT_EQ(FreeBytes(0), kPageBytes - 11);
  EXPECT_EQ(AsString(FarGet(1)), "ABC");
  EXPECT_EQ(AsString(FarGet(2)), "xy");
}

TEST_F(StoreTest, HandlesAboveFFhAreStoredLowByteFirst) {
  for (int i = 0; i < 0x102; ++i) Store("");
  // Empty strings are 3-byte records: handle 102h is the 258th, at offset 771.
  EXPECT_EQ(PageBytes(0, 3 * 0x101, 3), (std::vector<uint8_t>{0x02, 0x01, 0}));
  EXPECT_EQ(FarGet(0x102).length, 0);
  ExpectPagesWalkCleanly();
}

TEST_F(StoreTest, TextsAreCutTo255BytesAndEmptyTextsKeepA3ByteRecord) {
  struct Case {
    size_t length;
    uint16_t recordBytes;
  };
  for (const Case& c : {Case{0, 3}, Case{1, 4}, Case{255, 258}, Case{256, 258}, Case{300, 258}}) {
    SCOPED_TRACE(c.length);
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>(i * 7));
    const uint16_t freeBefore = state.pageCount == 0 ? kPageBytes : FreeBytes(0);
    const Handle handle = Store(text);
    EXPECT_EQ(FreeBytes(0), freeBefore - c.recordBytes);
    EXPECT_EQ(AsString(FarGet(handle)), text.substr(0, 255));
  }
  ExpectPagesWalkCleanly();
}

// FarStore cuts a longer text to its first 255 bytes on every way FarPut
// stores it, new or replacing: a record's length is one byte, so 300 would be
// written as 44 and 256 as 0 with every byte after it, and the page's walk
// broken.
TEST_F(StoreTest, FarStoreKeepsTheFirst255BytesOfALongerTextNewOrReplacing) {
  struct Case {
    const char* what;
    size_t length;
    Handle handle;  // 0: new; 2: the record of `heldLength` bytes in page 0
    size_t heldLength;
    bool pageZeroFull;  // the held record must move to page 1
  };
  const Case cases[] = {
      {"new, 300", 300, 0, 10, false},
      {"new, 256", 256, 0, 10, false},
      {"new, 511", 511, 0, 10, false},
      {"over 255 bytes, 300", 300, 2, 255, false},
      {"grown in place, 300", 300, 2, 10, false},
      {"grown in place, 256", 256, 2, 10, false},
      {"moved to page 1, 300", 300, 2, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FarDone();
    FarInit(0);
    Store("first");
    Store(std::string(c.heldLength, 'h'));
    Store("third");
    if (c.pageZeroFull) {
      while (FreeBytes(0) >= 258) Store(std::string(255, 'f'));
      int16_t status = -1;
      FarAddPage(status);
      ASSERT_EQ(status, 0);
    }
    const Handle last = state.lastHandle;
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('A' + i % 26));
    const uint8_t pages = state.pageCount;
    Handle handle = c.handle;
    FarStore(handle, Counted(text));
    EXPECT_EQ(handle, c.handle == 0 ? last + 1 : c.handle);
    EXPECT_EQ(state.pageCount, pages) << "every case has room";
    EXPECT_EQ(AsString(FarGet(handle)), text.substr(0, 255));
    EXPECT_EQ(AsString(FarGet(1)), "first");
    EXPECT_EQ(AsString(FarGet(3)), "third");
    if (c.handle == 0) {
      EXPECT_EQ(AsString(FarGet(2)), std::string(c.heldLength, 'h'));
    }
    if (c.pageZeroFull) {
      EXPECT_EQ(FreeBytes(1), kPageBytes - 258);
    }
    ExpectPagesWalkCleanly();
  }
}

TEST_F(StoreTest, FarGetGivesTheEmptyStringForNoHandle) {
  EXPECT_EQ(FarGet(1).length, 0) << "nothing stored yet";
  EXPECT_EQ(FarGet(0).length, 0) << "nothing stored yet";
  Store("first");
  for (Handle handle : {Handle{0}, Handle{2}, Handle{0xFFFF}}) {
    EXPECT_EQ(FarGet(1).length, 5);
    EXPECT_EQ(FarGet(handle).length, 0) << handle;
  }
}

TEST_F(PcTest, AtProgramStartTheResultIsEmptyOnItsBuffer) {
  const CountedString& result = FarGet(1);
  EXPECT_EQ(result.length, 0);
  EXPECT_EQ(result.text, static_cast<const uint8_t*>(state.resultBuffer));
  FarInit(15);
  EXPECT_EQ(std::string(state.emsDeviceName, 8), "EMMXXXX0");
}

TEST_F(StoreTest, EachFarGetOverwritesTheOneResult) {
  Store("the first line");
  Store("second");
  const CountedString& first = FarGet(1);
  const CountedString& second = FarGet(2);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(AsString(first), "second");
  // A miss changes only the length: the buffer keeps the earlier bytes.
  FarGet(1);
  FarGet(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.resultBuffer), 14), "the first line");
}

TEST_F(StoreTest, APageFillsToItsLastByteAndANewStringWithoutRoomUsesUpNoNumber) {
  int16_t status = -2;
  FarAddPage(status);
  ASSERT_EQ(status, 0);
  int16_t noRoom = -2;
  int16_t notFound = -2;
  const std::string longest(255, 'L');
  for (Handle expected = 1; expected <= 63; ++expected) {
    Handle handle = 0;
    FarPut(handle, Counted(longest), noRoom, notFound);
    ASSERT_EQ(handle, expected);
  }
  EXPECT_EQ(FreeBytes(0), 130);
  Handle handle = 0;
  const std::string fillsThePage(127, 'F');
  FarPut(handle, Counted(fillsThePage), noRoom, notFound);
  EXPECT_EQ(handle, 64);
  EXPECT_EQ(FreeBytes(0), 0);

  handle = 0;
  FarPut(handle, Counted(""), noRoom, notFound);
  EXPECT_EQ(noRoom, 1);
  EXPECT_EQ(notFound, 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(state.lastHandle, 64);

  FarAddPage(status);
  FarPut(handle, Counted(""), noRoom, notFound);
  EXPECT_EQ(noRoom, 0);
  EXPECT_EQ(handle, 65);
  ExpectPagesWalkCleanly();
}

TEST_F(StoreTest, NewStringsGoToTheFirstPageWithRoom) {
  for (int i = 0; i < 63; ++i) Store(std::string(255, static_cast<char>('a' + i % 26)));
  ASSERT_EQ(FreeBytes(0), 130);

  EXPECT_EQ(Store(std::string(128, 'N')), 64);  // one byte too many for page 0
  ASSERT_EQ(state.pageCount, 2);
  EXPECT_EQ(PageBytes(1, 0, 4), (std::vector<uint8_t>{64, 0, 128, 'N'}));
  EXPECT_EQ(Store(std::string(127, 'E')), 65);  // fits page 0 exactly
  EXPECT_EQ(FreeBytes(0), 0);
  EXPECT_EQ(PageBytes(0, kPageBytes - 130, 3), (std::vector<uint8_t>{65, 0, 127}));
  EXPECT_EQ(Store("tail"), 66);
  EXPECT_EQ(FreeBytes(1), kPageBytes - 131 - 7);
  EXPECT_EQ(state.pageCount, 2);

  EXPECT_EQ(AsString(FarGet(63)), std::string(255, static_cast<char>('a' + 62 % 26)));
  EXPECT_EQ(AsString(FarGet(64)), std::string(128, 'N'));
  EXPECT_EQ(AsString(FarGet(65)), std::string(127, 'E'));
  EXPECT_EQ(AsString(FarGet(66)), "tail");
  ExpectPagesWalkCleanly();
}

TEST_F(StoreTest, GrowingUntilDosRefusesEndsTheProgramWithError7) {
  platform::SetRunTimeErrorCleanup([] { FarDone(); });
  const uint32_t freeAtStart = FreeParagraphs();
  Handle stored = 0;
  const std::string longest(255, 'G');
  const int status = ExitStatusOf([&] {
    for (;;) stored = Store(longest);
  });
  EXPECT_EQ(status, kExitOutOfMemory);
  // Every page that DOS gave held 63 strings; the cleanup gave them all back.
  EXPECT_GE(stored, 63 * 2);
  EXPECT_EQ(stored % 63, 0);
  EXPECT_EQ(state.pageCount, 0);
  EXPECT_EQ(FreeParagraphs(), freeAtStart);
}

TEST_F(StoreTest, ARefusedBlockAddsNoPage) {
  machine.RefuseAllocation(1);
  int16_t status = 0;
  FarAddPage(status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(state.pageCount, 0);

  machine.RefuseAllocation(1);
  EXPECT_EQ(ExitStatusOf([&] { Store("lost"); }), kExitOutOfMemory);
  EXPECT_EQ(state.pageCount, 0);
  EXPECT_EQ(state.lastHandle, 0);
}

TEST_F(StoreTest, The128thPageIsTheLast) {
  const uint32_t freeAtStart = FreeParagraphs();
  state.pageCount = store::kMaxPages;  // more than conventional memory could hold
  int16_t status = 0;
  FarAddPage(status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(state.pageCount, store::kMaxPages);
  EXPECT_EQ(FreeParagraphs(), freeAtStart) << "DOS was asked for a block";
  state.pageCount = 0;
}

TEST_F(StoreTest, ANonZeroHandleOnAStoreWithoutPagesIsNoRoom) {
  Handle handle = 7;
  int16_t noRoom = 0;
  int16_t notFound = 0;
  FarPut(handle, Counted("x"), noRoom, notFound);
  EXPECT_EQ(noRoom, 1);
  EXPECT_EQ(notFound, 0);

  // Through the front end a page is added, the handle is still not held, and
  // nothing is stored; the page stays.
  FarStore(handle, Counted("x"));
  EXPECT_EQ(handle, 7);
  ASSERT_EQ(state.pageCount, 1);
  EXPECT_EQ(FreeBytes(0), kPageBytes);
  EXPECT_EQ(state.lastHandle, 0);
}

// A handle not held stores nothing and adds no page; a held one (1) is
// replaced under its own number, in its page.
TEST_F(StoreTest, ANonZeroHandleReplacesOnlyAHeldValue) {
  Store("kept");
  for (Handle handle : {Handle{2}, Handle{0x8000}}) {
    SCOPED_TRACE(handle);
    int16_t noRoom = -2;
    int16_t notFound = 0;
    Handle asked = handle;
    FarPut(asked, Counted("other"), noRoom, notFound);
    EXPECT_EQ(notFound, -1);
    EXPECT_EQ(noRoom, 0);
    FarStore(asked, Counted("other"));
    EXPECT_EQ(asked, handle);
    EXPECT_EQ(state.pageCount, 1);
    EXPECT_EQ(FreeBytes(0), kPageBytes - 7);
    EXPECT_EQ(AsString(FarGet(1)), "kept");
  }
  int16_t noRoom = -2;
  int16_t notFound = -2;
  Handle held = 1;
  FarPut(held, Counted("other"), noRoom, notFound);
  EXPECT_EQ(noRoom, 0);
  EXPECT_EQ(notFound, 0);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(FreeBytes(0), kPageBytes - 8);
  EXPECT_EQ(AsString(FarGet(1)), "other");
  EXPECT_EQ(state.lastHandle, 1);
}

TEST_F(StoreTest, FarDoneGivesEveryBlockBackOnce) {
  const uint32_t freeAtStart = FreeParagraphs();
  for (int i = 0; i < 3 * 63; ++i) Store(std::string(255, 'R'));
  ASSERT_EQ(state.pageCount, 3);
  ASSERT_LT(FreeParagraphs(), freeAtStart);
  FarDone();
  EXPECT_EQ(FreeParagraphs(), freeAtStart);
  EXPECT_EQ(FarGet(1).length, 0);
  FarRelease();  // nothing left to give back
  EXPECT_EQ(FreeParagraphs(), freeAtStart);
}

TEST_F(StoreTest, AfterFFFFhHandlesNewStringsAreRefusedUntilFarInit) {
  for (uint32_t i = 0; i < 0xFFFF; ++i) Store("");
  ASSERT_EQ(state.lastHandle, 0xFFFF);
  ExpectPagesWalkCleanly();
  const uint8_t pages = state.pageCount;

  Handle handle = 0;
  int16_t noRoom = 0;
  int16_t notFound = 0;
  FarPut(handle, Counted("one more"), noRoom, notFound);
  EXPECT_EQ(noRoom, 1);
  EXPECT_EQ(handle, 0);
  // The front end takes no page that could not help: the store is full.
  EXPECT_EQ(ExitStatusOf([&] { FarStore(handle, Counted("one more")); }), kExitOutOfMemory);
  EXPECT_EQ(state.pageCount, pages);
  EXPECT_EQ(state.lastHandle, 0xFFFF);

  FarDone();
  FarInit(0);
  EXPECT_EQ(Store("again"), 1);
}

// A page whose bytes are not what the store wrote (say, a manager that
// refused a mapping) ends the walk: the search gives up instead of running
// round the page.
TEST_F(StoreTest, AWalkThatWouldRunPastTheUsedBytesEnds) {
  Handle first = 0;
  Handle second = 0;
  FarStore(first, Counted("ab"));
  FarStore(second, Counted("cd"));
  // The first record's length now claims more than the page uses.
  machine.WriteByte(state.pageTable[0].location, 2, 200);
  EXPECT_EQ(FarGet(second).length, 0);
  EXPECT_EQ(FarGet(999).length, 0);
}

}  // namespace
