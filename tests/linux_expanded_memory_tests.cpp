// The Linux gate's expanded memory as the environment sets it up.
#include <sstream>
#include <string>

#include "gate/gate.h"
#include "linux/expanded_memory.h"
#include "store/store_state.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/environment_lookup.h"
#include "tests/support/pc_fixture.h"

namespace {

TEST(LinuxExpandedMemory, PagesAsTheSettingSays) {
  const struct {
    const char* value;  // nullptr: unset
    int pages;
  } cases[] = {{nullptr, 256}, {"0", 0},   {"1", 1},    {"2048", 2048}, {"2049", -1},
               {"", -1},       {"-1", -1}, {"12x", -1}, {" 4", -1}};
  for (const auto& c : cases) {
    const auto lookup = c.value == nullptr ? LookupIn({}) : LookupIn({{"GATE_EMS_PAGES", c.value}});
    EXPECT_EQ(linux_gate::ExpandedMemoryPages(lookup), c.pages) << (c.value ? c.value : "(unset)");
  }
}

class LinuxExpandedMemoryGate : public PcTest {};

TEST_F(LinuxExpandedMemoryGate, TheGateKeepsItsStoreThereAndGivesItBack) {
  DropDirectory node;
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST", .displayFlag = "FALSE"}));
  machine.SetDirectory(node.path());
  std::ostringstream errors;
  const auto ems = linux_gate::InstallExpandedMemory(machine, LookupIn({}), errors);
  ASSERT_NE(ems, nullptr);
  EXPECT_EQ(ExitStatusOf([] { gate::RunGate(); }), 0);
  EXPECT_EQ(store::detail::state.storeMode, store::detail::kExpanded);
  EXPECT_EQ(ems->OpenHandles(), 1) << "only the system's handle";
  EXPECT_EQ(errors.str(), "");
}

TEST_F(LinuxExpandedMemoryGate, AnUnusableSettingIsOneLineAndNoManager) {
  std::ostringstream errors;
  const auto ems = linux_gate::InstallExpandedMemory(machine, LookupIn({{"GATE_EMS_PAGES", "lots"}}), errors);
  EXPECT_EQ(ems, nullptr);
  EXPECT_EQ(errors.str(),
            "gate: GATE_EMS_PAGES=lots: not a number of pages from 0 to 2048; no expanded memory\n");
}

}  // namespace
