// Finding LOOP on Linux as the DOS build's EXEC finds it: the current
// directory first, then along PATH, the name as given and then in small
// letters; and LOOP started as a shell would start it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linux/start_loop.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/live_gate.h"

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

// /proc/PID/status's signal masks as its hexadecimal text.
std::string MaskText(const std::vector<int>& signals) {
  uint64_t mask = 0;
  for (const int number : signals) mask |= uint64_t{1} << (number - 1);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mask));
  return text;
}

// LOOP has the signals a shell's child has: none blocked, and every one at
// its default but those the gate was started with ignored (the C library's
// spawn would leave its own two ignored, and the gate ignores SIGPIPE).
TEST(LinuxStartProgram, LoopStartsWithTheSignalsAsTheGateWasStartedWithNoneBlocked) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
  } cases[] = {
      {"as a shell starts it", {}, {}},
      {"a background job's", {SIGINT, SIGQUIT}, {}},
      {"nohup with a mask", {SIGHUP, SIGPIPE, SIGUSR1}, {SIGUSR2, SIGTERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropDirectory node;
    node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.minutesLeft = "3"}));
    // Read by the shell itself: a child's read could catch the shell with
    // every signal blocked around its fork.
    node.Write("LOOP",
               "#!/bin/sh\nwhile read -r line; do case $line in SigBlk*|SigIgn*) echo \"$line\";; esac; done "
               "</proc/$$/status >loop-signals.txt\n",
               true);
    const GateRun run =
        RunGateProgram(node, {.environment = {{"GATE_COM1", "com1.capture"}, {"GATE_CLOCK", "virtual"}},
                              .ignoredSignals = c.ignored,
                              .blockedSignals = c.blocked});
    EXPECT_EQ(run.status, kExitRefused);
    EXPECT_EQ(node.Read("loop-signals.txt"),
              "SigBlk:\t" + MaskText({}) + "\nSigIgn:\t" + MaskText(c.ignored) + "\n");
  }
}

}  // namespace
