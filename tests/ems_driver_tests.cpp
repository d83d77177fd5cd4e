// The emulated PC's expanded-memory driver, through the platform's INT 67h
// calls: its device name, the frame, pools of pages and handles, reallocation
// (LIM 4.0), a 3.2 manager, LIM statuses.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/ems.h"
#include "tests/support/ems_fixture.h"

namespace {
using host::EmsDriver;

constexpr uint16_t kFrame = 0xE000;

uint8_t Call(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  platform::Regs regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.dx = dx;
  platform::Interrupt(ems::kInterrupt, regs);
  return regs.ah();
}

std::string FirstTwo(const std::vector<uint8_t>& page) { return std::string(page.begin(), page.begin() + 2); }

TEST_F(EmsTest, TheNameLiesAtTheVectorsSegmentAndTheFrameAtE000) {
  EXPECT_FALSE(platform::EmsDevicePresent()) << "no driver installed";
  EXPECT_TRUE(EmsSteps() == std::vector<std::string>{"vector 67"});
  InstallEms();
  EXPECT_TRUE(platform::EmsDevicePresent());
  EXPECT_EQ(machine.Vector(ems::kInterrupt) >> 16, 0xC800u);
  uint16_t frame = 0;
  EXPECT_EQ(platform::EmsGetStatus(), ems::kOk);
  EXPECT_EQ(platform::EmsGetPageFrame(frame), ems::kOk);
  EXPECT_EQ(frame, kFrame);
  EXPECT_EQ(Call(ems::kGetVersion << 8), ems::kOk);
  EXPECT_EQ(Call(0x3000), ems::kUndefinedFunction);
}

TEST_F(EmsTest, FaultsAreTheOnesAsked) {
  InstallEms({.deviceName = "EMMQXXX0"});
  EXPECT_FALSE(platform::EmsDevicePresent());
  InstallEms({.getStatusFailure = ems::kHardwareMalfunction,
              .getPageFrameFailure = ems::kInternalError,
              .refuseAllocation = 2});
  EXPECT_EQ(platform::EmsGetStatus(), ems::kHardwareMalfunction);
  uint16_t frame = 0x1234;
  EXPECT_EQ(platform::EmsGetPageFrame(frame), ems::kInternalError);
  EXPECT_EQ(frame, 0x1234);
  uint16_t handle = 0;
  EXPECT_EQ(platform::EmsAllocatePages(1, handle), ems::kOk);
  EXPECT_EQ(platform::EmsAllocatePages(1, handle), ems::kMoreThanFreePages);
  EXPECT_EQ(platform::EmsAllocatePages(1, handle), ems::kOk);
}

// One driver with 4 pages and handles 0 to 2, taken through its statuses in turn.
TEST_F(EmsTest, PoolsOfPagesAndHandlesAnswerWithLimStatuses) {
  EmsDriver& driver = InstallEms({.freePages = 4, .handles = 3});
  struct Step {
    const char* what;
    uint16_t ax, bx, dx;
    uint8_t status;
  };
  const Step steps[] = {
      {"zero pages", 0x4300, 0, 0, ems::kZeroPagesRequested},
      {"more than there are", 0x4300, 5, 0, ems::kMoreThanTotalPages},
      {"handle 1 with 3 pages", 0x4300, 3, 0, ems::kOk},
      {"more than are free", 0x4300, 2, 0, ems::kMoreThanFreePages},
      {"handle 2 with 1 page", 0x4300, 1, 0, ems::kOk},
      {"physical page 4", 0x4404, 0, 1, ems::kPhysicalPageOutOfRange},
      {"logical page 3 of 3", 0x4400, 3, 1, ems::kLogicalPageOutOfRange},
      {"handle never given", 0x4400, 0, 9, ems::kInvalidHandle},
      {"the system's handle holds no page", 0x4400, 0, 0, ems::kLogicalPageOutOfRange},
      {"free handle 2", 0x4500, 0, 2, ems::kOk},
      {"free it twice", 0x4500, 0, 2, ems::kInvalidHandle},
      {"pages of a freed handle", 0x4C00, 0, 2, ems::kInvalidHandle},
      {"map a freed handle", 0x4400, 0, 2, ems::kInvalidHandle},
      {"handle 2 again", 0x4300, 1, 0, ems::kOk},
  };
  for (const Step& step : steps) EXPECT_EQ(Call(step.ax, step.bx, step.dx), step.status) << step.what;

  EXPECT_EQ(driver.HandlePages(1), 3);
  EXPECT_EQ(driver.HandlePages(2), 1);
  uint16_t freePages = 9, totalPages = 9, count = 0;
  EXPECT_EQ(platform::EmsUnallocatedPages(freePages, totalPages), ems::kOk);
  EXPECT_EQ(freePages, 0);
  EXPECT_EQ(totalPages, 4);
  EXPECT_EQ(platform::EmsHandleCount(count), ems::kOk);
  EXPECT_EQ(count, 3) << "the system's handle 0 counts";
  EXPECT_EQ(driver.FreePages(), 0);
  EXPECT_EQ(platform::EmsDeallocate(2), ems::kOk);
  // A free page, but every handle in use.
  EXPECT_EQ(platform::EmsDeallocate(1), ems::kOk);
  uint16_t handle = 0;
  EXPECT_EQ(platform::EmsAllocatePages(1, handle), ems::kOk);
  EXPECT_EQ(handle, 1) << "the lowest free handle";
  EXPECT_EQ(platform::EmsAllocatePages(1, handle), ems::kOk);
  EXPECT_EQ(platform::EmsAllocatePages(1, handle), ems::kNoFreeHandle);
  EXPECT_EQ(platform::EmsDeallocate(EmsDriver::kSystemHandle), ems::kOk);
  EXPECT_EQ(platform::EmsHandleCount(count), ems::kOk);
  EXPECT_EQ(count, 3) << "the system's handle stays open";
}

// Function 51h on one driver with 6 pages: handle 1 grown and shrunk while
// handle 2 holds 2 pages. BX comes back as the handle's count after the call,
// the old count when it is refused (and as passed for a bad handle).
TEST_F(EmsTest, ReallocationGrowsAndShrinksAHandleKeepingItsPages) {
  EmsDriver& driver = InstallEms({.freePages = 6});
  uint16_t a = 0, b = 0;
  ASSERT_EQ(platform::EmsAllocatePages(1, a), ems::kOk);
  ASSERT_EQ(platform::EmsAllocatePages(2, b), ems::kOk);
  ASSERT_EQ(platform::EmsMapPage(0, 0, a), ems::kOk);
  platform::FarWriteBytes(kFrame, 0x0000, "a0", 2);
  struct Step {
    const char* what;
    uint16_t handle, pages;
    uint8_t status;
    uint16_t bxOut, held;
  };
  const Step steps[] = {
      {"grow to 3", 1, 3, ems::kOk, 3, 3},
      {"the same count", 1, 3, ems::kOk, 3, 3},
      {"more than are free", 1, 5, ems::kMoreThanFreePages, 3, 3},
      {"every free page", 1, 4, ems::kOk, 4, 4},
      {"more than there are", 1, 7, ems::kMoreThanTotalPages, 4, 4},
      {"a handle never given", 9, 1, ems::kInvalidHandle, 1, 4},
      {"shrink to 2", 1, 2, ems::kOk, 2, 2},
      {"zero pages: the handle stays open", 1, 0, ems::kOk, 0, 0},
      {"and grows again", 1, 2, ems::kOk, 2, 2},
  };
  for (const Step& step : steps) {
    platform::Regs regs;
    regs.ax = static_cast<uint16_t>(ems::kReallocatePages << 8);
    regs.bx = step.pages;
    regs.dx = step.handle;
    platform::Interrupt(ems::kInterrupt, regs);
    EXPECT_EQ(regs.ah(), step.status) << step.what;
    EXPECT_EQ(regs.bx, step.bxOut) << step.what;
    EXPECT_EQ(driver.HandlePages(a), step.held) << step.what;
    EXPECT_TRUE(driver.HandleOpen(a)) << step.what;
    EXPECT_EQ(driver.HandlePages(b), 2) << step.what;
    if (std::string(step.what) == "every free page") {
      // Grown in place: the page mapped before shows the same bytes, the new ones are not cleared.
      EXPECT_EQ(FirstTwo(driver.LogicalPage(a, 0)), "a0");
      EXPECT_EQ(driver.LogicalPage(a, 3)[0], EmsDriver::kJunk[0]);
    }
  }
  EXPECT_EQ(driver.FreePages(), 2);
  // A window showing a page that a shrink gave up no longer writes into it.
  ASSERT_EQ(platform::EmsMapPage(1, 1, a), ems::kOk);
  platform::FarWriteBytes(kFrame, 0x4000, "a1", 2);
  EXPECT_EQ(platform::EmsReallocatePages(a, 1), ems::kOk);
  EXPECT_EQ(platform::EmsMapPage(1, 1, a), ems::kLogicalPageOutOfRange);
  EXPECT_EQ(platform::EmsReallocatePages(a, 2), ems::kOk);
  EXPECT_EQ(driver.LogicalPage(a, 1)[0], EmsDriver::kJunk[0]);
}

// The version each manager reports, and what a 3.2 manager does not know.
TEST_F(EmsTest, A32ManagerAnswersTheFunctionsOf40AsUndefined) {
  struct Case {
    uint8_t version;
    uint8_t reallocate;  // 51h's status
    uint8_t unmap;       // 44h with logical page FFFFh
  };
  const Case cases[] = {{ems::kVersion40, ems::kOk, ems::kOk},
                        {ems::kVersion32, ems::kUndefinedFunction, ems::kLogicalPageOutOfRange}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.version});
    EmsDriver& driver = InstallEms({.freePages = 4, .version = c.version});
    uint8_t version = 0;
    EXPECT_EQ(platform::EmsGetVersion(version), ems::kOk);
    EXPECT_EQ(version, c.version);
    uint16_t handle = 0;
    ASSERT_EQ(platform::EmsAllocatePages(1, handle), ems::kOk);
    EXPECT_EQ(platform::EmsReallocatePages(handle, 2), c.reallocate);
    EXPECT_EQ(driver.HandlePages(handle), c.reallocate == ems::kOk ? 2 : 1);
    EXPECT_EQ(Call(static_cast<uint16_t>(ems::kMapPage << 8), 0xFFFF, handle), c.unmap);
    // The functions of 3.2 work alike on both.
    EXPECT_EQ(platform::EmsMapPage(0, 0, handle), ems::kOk);
    EXPECT_EQ(platform::EmsDeallocate(handle), ems::kOk);
    EXPECT_EQ(driver.Calls(ems::kReallocatePages), 1u);
    EXPECT_EQ(driver.MapsInto(0), 2u);
  }
}

// What is written in a window belongs to the logical page mapped there.
TEST_F(EmsTest, FrameWindowsShowTheMappedPagesBytes) {
  EmsDriver& driver = InstallEms({.freePages = 8});
  uint16_t a = 0, b = 0;
  ASSERT_EQ(platform::EmsAllocatePages(2, a), ems::kOk);
  ASSERT_EQ(platform::EmsAllocatePages(1, b), ems::kOk);
  ASSERT_EQ(platform::EmsMapPage(0, 0, a), ems::kOk);
  EXPECT_EQ(platform::FarReadWord(kFrame, 0), 0xADDE) << "a new page is not cleared";
  platform::FarWriteBytes(kFrame, 0x3FFC, "a0!!", 4);
  ASSERT_EQ(platform::EmsMapPage(0, 1, a), ems::kOk);
  platform::FarWriteBytes(kFrame, 0x0000, "a1", 2);
  ASSERT_EQ(platform::EmsMapPage(3, 0, b), ems::kOk);
  platform::FarWriteBytes(kFrame, 0xC000, "b0", 2);

  ASSERT_EQ(platform::EmsMapPage(1, 0, a), ems::kOk);
  char seen[4] = {};
  platform::FarReadBytes(kFrame, 0x7FFC, seen, 4);
  EXPECT_EQ(std::string(seen, 4), "a0!!");
  std::vector<uint8_t> page = driver.LogicalPage(a, 1);
  EXPECT_EQ(std::string(page.begin(), page.begin() + 2), "a1");
  page = driver.LogicalPage(b, 0);
  EXPECT_EQ(std::string(page.begin(), page.begin() + 2), "b0");
  EXPECT_EQ(page[2], EmsDriver::kJunk[2]);
  // Moving a page to another window takes along what was written in the first.
  platform::FarWriteBytes(kFrame, 0x4000, "A0", 2);
  ASSERT_EQ(platform::EmsMapPage(2, 0, a), ems::kOk);
  platform::FarReadBytes(kFrame, 0x8000, seen, 2);
  EXPECT_EQ(std::string(seen, 2), "A0");
  // ... and the window it left no longer writes its old bytes back into it.
  platform::FarWriteBytes(kFrame, 0x8000, "Z0", 2);
  ASSERT_EQ(platform::EmsMapPage(1, 0, b), ems::kOk);
  ASSERT_EQ(platform::EmsMapPage(1, 1, a), ems::kOk);
  page = driver.LogicalPage(a, 0);
  EXPECT_EQ(std::string(page.begin(), page.begin() + 2), "Z0");
}

}  // namespace
