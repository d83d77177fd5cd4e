// Finding LOOP on Linux as the DOS build's EXEC finds it: the current
// directory first, then along PATH, the name as given and then in small
// letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "linux/start_loop.h"
#include "tests/support/drop_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(LinuxStartProgram, LoopIsLookedForInTheCurrentDirectoryThenAlongPath) {
  DropDirectory node;
  DropDirectory bin1;
  DropDirectory bin2;
  const std::string path = bin1.path().string() + ":" + bin2.path().string();
  const std::string here = node.path().string();
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), std::nullopt);

  bin2.Write("loop", "#!/bin/sh\n", true);
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (bin2.path() / "loop").string());
  bin1.Write("LOOP", "not executable");        // skipped: not executable
  fs::create_directory(bin1.path() / "loop");  // skipped: not a file
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (bin2.path() / "loop").string());
  node.Write("loop", "#!/bin/sh\n", true);
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (node.path() / "loop").string());
  node.Write("LOOP", "#!/bin/sh\n", true);
  EXPECT_EQ(linux_gate::FindProgram("LOOP", here, path), (node.path() / "LOOP").string());
  // An empty entry of PATH is the current directory.
  EXPECT_EQ(linux_gate::FindProgram("LOOP", bin2.path().string(), ":" + bin1.path().string()),
            (bin2.path() / "loop").string());
}

}  // namespace
