// The Linux gate's expanded memory as the environment sets it up.
#include <map>
#include <sstream>
#include <string>

#include "gate/gate.h"
#include "linux/expanded_memory.h"
#include "store/store_state.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/pc_fixture.h"

namespace {

linux_gate::EnvironmentLookup Environment(const std::map<std::string, std::string>& values) {
  return [values](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}

TEST(LinuxExpandedMemory, PagesAsTheSettingSays) {
  const struct {
    const char* value;  // nullptr: unset
    int pages;
  } cases[] = {{nullptr, 256}, {"0", 0},   {"1", 1},    {"2048", 2048}, {"2049", -1},
               {"", -1},       {"-1", -1}, {"12x", -1}, {" 4", -1}};
  for (const auto& c : cases) {
    const auto lookup = c.value == nullptr ? Environment({}) : Environment({{"GATE_EMS_PAGES", c.value}});
    EXPECT_EQ(linux_gate::ExpandedMemoryPages(lookup), c.pages) << (c.value ? c.value : "(unset)");
  }
}

class LinuxExpandedMemoryGate : public PcTest {};

TEST_F(LinuxExpandedMemoryGate, TheGateKeepsItsStoreThereAndGivesItBack) {
  DropDirectory node;
  node.Write("SFDOORS.DAT", "1\r\nGUEST\r\n\r\n\r\n\r\n1\r\n45\r\n\r\n\r\nFALSE\r\n");
  machine.SetDirectory(node.path());
  std::ostringstream errors;
  const auto ems = linux_gate::InstallExpandedMemory(machine, Environment({}), errors);
  ASSERT_NE(ems, nullptr);
  EXPECT_EQ(ExitStatusOf([] { gate::RunGate(); }), 0);
  EXPECT_EQ(store::detail::state.storeMode, store::detail::kExpanded);
  EXPECT_EQ(ems->OpenHandles(), 1) << "only the system's handle";
  EXPECT_EQ(errors.str(), "");
}

TEST_F(LinuxExpandedMemoryGate, AnUnusableSettingIsOneLineAndNoManager) {
  std::ostringstream errors;
  const auto ems =
      linux_gate::InstallExpandedMemory(machine, Environment({{"GATE_EMS_PAGES", "lots"}}), errors);
  EXPECT_EQ(ems, nullptr);
  EXPECT_EQ(errors.str(),
            "gate: GATE_EMS_PAGES=lots: not a number of pages from 0 to 2048; no expanded memory\n");
}

}  // namespace
