// The whole gate on a PC with an expanded-memory manager: the store's pages go
// there, the report is the same as without, and no handle is left behind on
// any way out.
#include <cstdint>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "tests/support/drop_directory.h"
#include "tests/support/ems_fixture.h"
#include "tests/support/expected_report.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;

// The drop file's ten lines, then `filler` lines of 255 bytes (the gate keeps 100).
std::string DropFile(const std::string& minutes, int filler = 0) {
  std::vector<std::string> lines = {"1", "GUEST", "x3", "x4", "x5", "1", minutes, "x8", "x9", "FALSE"};
  for (int i = 0; i < filler; ++i) lines.emplace_back(255, static_cast<char>('a' + i % 26));
  return WithLineEnds(lines);
}

struct GateCase {
  const char* name;
  host::EmsConfig config;
  std::string minutes;
  int filler;
  int exitStatus;
  bool asked;  // the store asked the manager for pages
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

TEST_P(GateWithExpandedMemory, SameReportAndNoHandleLeft) {
  const GateCase& c = GetParam();
  host::EmsDriver& driver = InstallEms(c.config);
  directory.Write("SFDOORS.DAT", DropFile(c.minutes, c.filler));
  const uint32_t freeParagraphs = machine.arena().FreeParagraphs();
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
  if (status == 0) {
    EXPECT_EQ(com1.SentText(), ExpectedWireReport("GUEST", c.minutes, admitted));
    EXPECT_EQ(handlesAtLoop, admitted ? -1 : 1) << "LOOP starts after the store gave its handle back";
  } else {
    EXPECT_EQ(machine.StandardError(), "Out of memory\r\n");
    EXPECT_EQ(com1.SentText(), "");
  }
  bool asked = false;
  for (const std::string& step : EmsSteps()) asked |= step.rfind("43 ", 0) == 0;
  EXPECT_EQ(asked, c.asked);
  EXPECT_EQ(driver.OpenHandles(), 1);
  EXPECT_EQ(driver.FreePages(), c.config.freePages);
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeParagraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GateWithExpandedMemory,
    ::testing::Values(
        GateCase{"Admitted", {.freePages = 8}, "45", 0, 0, true},
        GateCase{"Refused", {.freePages = 8}, "3", 0, 0, true},
        // 100 lines of up to 255 bytes take two pages: a growth.
        GateCase{"RefusedAfterAGrowth", {.freePages = 3}, "3", 90, 0, true},
        // One page fits, the growth to two needs three free: error 7.
        GateCase{"OutOfExpandedMemory", {.freePages = 2}, "45", 90, 7, true},
        GateCase{"SecondAllocationRefused", {.freePages = 64, .refuseAllocation = 2}, "45", 90, 7, true},
        GateCase{"NoPageAtAll", {.freePages = 0}, "45", 0, 7, true},
        // A manager that fails its status check leaves the store on conventional memory.
        GateCase{"ManagerNotWorking", {.getStatusFailure = 0x80}, "45", 90, 0, false}),
    EmsTest::CaseName{});

}  // namespace
