// The whole gate on a PC with an expanded-memory manager: the store's pages go
// there, or to conventional memory when the manager is short of pages; the
// report is the same as without, and no handle or block is left behind on
// any way out. Error 7 only when neither kind of memory can take the lines.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "platform/pc/com_ports.h"
#include "store/store_state.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/ems_fixture.h"
#include "tests/support/expected_report.h"
#include "tests/support/gate_rig.h"

namespace {

constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint8_t kLim32 = ems::kVersion32;
constexpr uint8_t kLim40 = ems::kVersion40;
constexpr int kAllRoom = -1;

enum class Backing { kExpanded, kConventional, kNone };

struct GateCase {
  std::string name;
  host::EmsConfig config;
  std::string minutes;
  int filler;
  int exitStatus;
  bool asked;                       // the store asked the manager for pages
  Backing backing;                  // where the pages were at the end
  int conventionalRoom = kAllRoom;  // page blocks DOS can give, or all it has
  int fillerLength = 255;
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateWithExpandedMemory : public EmsTest, public ::testing::WithParamInterface<GateCase> {
 protected:
  GateWithExpandedMemory() : com1(machine.AddUart(kCom1, 4)) {
    com1.Configure(48, 0x03, 0x03, 0);
    machine.SetDirectory(directory.path());
  }

  DropDirectory directory;
  host::Uart8250& com1;
};

TEST_P(GateWithExpandedMemory, SameReportAndNothingLeft) {
  const GateCase& c = GetParam();
  host::EmsDriver& driver = InstallEms(c.config);
  // The gate keeps 100 lines, each cut to 255 bytes.
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST",
                                                        .minutesLeft = c.minutes,
                                                        .displayFlag = "FALSE",
                                                        .after = FillerLines(c.filler, c.fillerLength)}));
  if (c.conventionalRoom != kAllRoom) LeaveConventionalRoomFor(static_cast<uint16_t>(c.conventionalRoom));
  const uint32_t freeParagraphs = machine.arena().FreeParagraphs();
  const uint16_t blocks = machine.arena().BlockCount();
  int handlesAtLoop = -1;
  machine.SetStartProgram([&](const std::string&) { handlesAtLoop = driver.OpenHandles(); });

  int status = -1;
  try {
    gate::RunGate();
  } catch (const host::ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, c.exitStatus);
  const bool admitted = std::stoi(c.minutes) >= 6;
  if (status == ExitStatusFor(admitted)) {
    EXPECT_EQ(com1.SentText(), ExpectedWireReport("GUEST", c.minutes, admitted));
    EXPECT_EQ(handlesAtLoop, admitted ? -1 : 1) << "LOOP starts after the store gave its handle back";
  } else {
    EXPECT_EQ(machine.StandardError(), "Out of memory\r\n");
    EXPECT_EQ(com1.SentText(), "");
  }
  bool asked = false;
  for (const std::string& step : EmsSteps()) asked |= step.rfind("43 ", 0) == 0;
  EXPECT_EQ(asked, c.asked);
  if (c.backing != Backing::kNone) {
    EXPECT_EQ(store::detail::state.storeMode,
              c.backing == Backing::kExpanded ? store::detail::kExpanded : store::detail::kConventional);
  }
  EXPECT_EQ(driver.OpenHandles(), 1);
  EXPECT_EQ(driver.FreePages(), c.config.freePages);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeParagraphs);
  EXPECT_EQ(machine.arena().BlockCount(), blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GateWithExpandedMemory,
    ::testing::Values(
        GateCase{"Admitted", {.freePages = 8}, "45", 0, 0, true, Backing::kExpanded},
        GateCase{"Refused", {.freePages = 8}, "3", 0, kExitRefused, true, Backing::kExpanded},
        // 100 lines of up to 255 bytes take two pages: a growth.
        GateCase{"RefusedAfterAGrowth", {.freePages = 3}, "3", 90, kExitRefused, true, Backing::kExpanded},
        // One page fits, the growth to two does not: the pages go to conventional memory.
        GateCase{"OutOfExpandedMemory", {.freePages = 1}, "45", 90, 0, true, Backing::kConventional},
        GateCase{"SecondAllocationRefusedOn32",
                 {.freePages = 64, .version = kLim32, .refuseAllocation = 2},
                 "45",
                 90,
                 0,
                 true,
                 Backing::kConventional},
        GateCase{"NoPageAtAll", {.freePages = 0}, "45", 0, 0, true, Backing::kConventional},
        // A manager that fails its status check leaves the store on conventional memory.
        GateCase{"ManagerNotWorking", {.getStatusFailure = 0x80}, "45", 90, 0, false, Backing::kConventional},
        // Error 7 only when conventional memory is short too.
        GateCase{
            "ConventionalShortExpandedEnough", {.freePages = 2}, "45", 66, 0, true, Backing::kExpanded, 0},
        GateCase{
            "ConventionalTakesTheFirstPage", {.freePages = 0}, "3", 0, kExitRefused, true, Backing::kConventional, 1},
        GateCase{"BothShortOn40", {.freePages = 1}, "45", 66, 7, true, Backing::kNone, 1},
        GateCase{"BothShortOn32", {.freePages = 2, .version = kLim32}, "45", 66, 7, true, Backing::kNone, 1},
        GateCase{"NoRoomAndNoPage", {.freePages = 0}, "45", 0, 7, true, Backing::kNone, 0}),
    CaseName{});

// 0 to 3 free pages on a 3.2 and a 4.0 manager, with drop files of one page's
// worth (60 long lines), two (a 17 KB file) and three (140 long lines of 330
// bytes, 46 KB). The gate keeps 100 lines of at most 255 bytes, so no run needs more
// than two pages: on 4.0 they stay in expanded memory when the manager has as
// many free, on 3.2 when it has 2n - 1 free (the copy holds both handles);
// otherwise conventional memory takes them. Always the whole report and the usual status.
std::vector<GateCase> ShortManagers() {
  struct File {
    const char* name;
    int filler;
    int length;
    int pages;
  };
  const File files[] = {{"OnePage", 60, 255, 1}, {"File17K", 66, 255, 2}, {"File46K", 140, 330, 2}};
  std::vector<GateCase> cases;
  for (uint8_t version : {kLim32, kLim40}) {
    for (uint16_t free = 0; free <= 3; ++free) {
      for (const File& file : files) {
        const int needed = version == kLim40 ? file.pages : 2 * file.pages - 1;
        GateCase c{
            std::string(version == kLim40 ? "Lim40" : "Lim32") + "Free" + std::to_string(free) + file.name,
            {.freePages = free, .version = version},
            free % 2 == 0 ? "45" : "3",
            file.filler,
            ExitStatusFor(free % 2 == 0),
            true,
            free >= needed ? Backing::kExpanded : Backing::kConventional};
        c.fillerLength = file.length;
        cases.push_back(c);
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ShortManagers, GateWithExpandedMemory, ::testing::ValuesIn(ShortManagers()),
                         CaseName{});

// A manager that stops showing pages, from its k-th map on, for every k of a
// run, on a LIM 4.0 manager (growth in place) and a 3.2 one (growth by copy,
// whose maps can fail mid-copy): the run ends with 57 and what the port had
// sent by then, LOOP never runs, and every handle and block is given back.
struct FailingMapCase {
  const char* name;
  uint8_t version;
  bool admitted;
};
void PrintTo(const FailingMapCase& c, std::ostream* os) { *os << c.name; }

class GateWithFailingMaps : public ::testing::TestWithParam<FailingMapCase> {
 protected:
  GateWithFailingMaps() { directory.Write("SFDOORS.DAT", RigDropFile(Setup())); }
  RigSetup Setup() const { return RigSetup{GetParam().name, true, GetParam().admitted}; }

  // The rig, its manager of the case's version, and maps refused from the k-th on.
  RigRun RunRefusingMapsFrom(size_t k, size_t& maps) {
    GateRig rig(Setup(), directory.path());
    rig.ems.reset();
    rig.ems = std::make_unique<host::EmsDriver>(
        rig.machine, host::EmsConfig{.freePages = 16, .version = GetParam().version});
    maps = 0;
    rig.machine.SetCallFilter([&](uint8_t number, platform::Regs& regs) {
      if (number != ems::kInterrupt || regs.ah() != ems::kMapPage) return false;
      if (maps++ < k) return false;
      regs.set_ah(ems::kHardwareMalfunction);
      return true;
    });
    RigRun run = rig.Run();
    rig.machine.SetCallFilter(nullptr);
    return run;
  }

  DropDirectory directory;
};

TEST_P(GateWithFailingMaps, EndsWithDeviceIoErrorAndGivesEverythingBack) {
  size_t maps = 0;
  RunRefusingMapsFrom(SIZE_MAX, maps);
  const size_t mapsOfARun = maps;
  ASSERT_GT(mapsOfARun, 2u);
  const std::string report = RigReport(Setup());
  for (size_t k = 0; k < mapsOfARun; ++k) {
    SCOPED_TRACE("maps refused from map " + std::to_string(k + 1) + " of " + std::to_string(mapsOfARun));
    const RigRun run = RunRefusingMapsFrom(k, maps);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, kExitDeviceIo);
    EXPECT_EQ(run.standardError, "Device I/O error: expanded memory\r\n");
    EXPECT_EQ(report.compare(0, run.wire.size(), run.wire), 0) << "not a beginning of the report";
    EXPECT_LT(run.wire.size(), report.size());
    EXPECT_FALSE(run.loopStarted);
    EXPECT_EQ(Differences(run.before, run.after), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Managers, GateWithFailingMaps,
                         ::testing::Values(FailingMapCase{"Lim40Admitted", kLim40, true},
                                           FailingMapCase{"Lim40Refused", kLim40, false},
                                           FailingMapCase{"Lim32Admitted", kLim32, true},
                                           FailingMapCase{"Lim32Refused", kLim32, false}),
                         CaseName{});

}  // namespace
