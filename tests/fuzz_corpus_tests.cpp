// The seed corpora of the fuzz targets, each case run through its target's
// oracle as a campaign runs it: the models and checks stay in step with the
// code even where no fuzzer runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "tests/support/case_name.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  std::string (*run)(const uint8_t* data, size_t size);
};

using case_name::PrintTo;

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EverySeedPassesItsOracle) {
  const fs::path folder = fs::path(GATE_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  size_t cases = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string input = bytes.str();
    EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "")
        << entry.path().filename();
    ++cases;
  }
  EXPECT_GT(cases, 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(Target{"gate", &fuzz::RunGateCase},
                                           Target{"store", &fuzz::RunStoreCase},
                                           Target{"bus", &fuzz::RunBusCase}),
                         CaseName{});

}  // namespace
