// The local screen of a live gate: drawn on the terminal that is its
// standard output, or, when the caller is on its standard streams, on the
// controlling terminal; on the caller's own pty it is nowhere (the peers'
// tests: the caller gets exactly the report).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"

namespace {

namespace fs = std::filesystem;

// On a terminal the screen is drawn live; a user name full of control bytes
// reaches the terminal as glyphs, never as a sequence that the terminal obeys.
TEST(LinuxLiveTerminal, OnATerminalTheScreenIsDrawnWithGlyphsAndColours) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  node.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "EVIL\x1B[2J\x07"
                                                               "NAME"}));
  Pty terminal;
  const int slave = terminal.OpenSlave();
  ASSERT_GE(slave, 0);
  GateLaunch launch;
  launch.standardInput = slave;
  launch.standardOutput = slave;
  launch.controllingTerminal = slave;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  ::close(slave);
  const std::string shown = ReadCaller(terminal.master, gate, deadline).bytes;
  EXPECT_EQ(WaitGate(gate, deadline), 0);
  EXPECT_EQ(node.Read("stderr.txt"), "");

  EXPECT_NE(shown.find("EVIL←[2J•NAME Has 45 Minutes"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1B[2J"), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  EXPECT_NE(shown.find("\x1B[0;97;40m"), std::string::npos);  // DisplayFlag TRUE: bright white on black
  EXPECT_NE(shown.find("═══"), std::string::npos);
  EXPECT_NE(shown.find("≡≡≡"), std::string::npos);
  // At the end the cursor goes below the screen and wrapping comes back on.
  ASSERT_GE(shown.size(), 40u);
  EXPECT_EQ(shown.rfind("\x1B[?7h"), shown.size() - 5) << shown.substr(shown.size() - 40);
}

// A run-time error's report is on the screen and on standard error, once
// on the terminal when the two are the same terminal.
TEST(LinuxLiveTerminal, ARunTimeErrorIsShownOnceOnTheTerminal) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  for (const bool errorsOnTheTerminal : {true, false}) {
    SCOPED_TRACE(errorsOnTheTerminal ? "standard error on the terminal" : "standard error to a file");
    DropDirectory node;  // no SFDOORS.DAT
    Pty terminal;
    const int slave = terminal.OpenSlave();
    ASSERT_GE(slave, 0);
    GateLaunch launch;
    launch.standardInput = slave;
    launch.standardOutput = slave;
    if (errorsOnTheTerminal) launch.standardError = slave;
    launch.controllingTerminal = slave;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    const pid_t gate = StartGate(node, launch);
    ::close(slave);
    const std::string shown = ReadCaller(terminal.master, gate, deadline).bytes;
    EXPECT_EQ(WaitGate(gate, deadline), kExitFileNotFound);
    // Its first 40 characters, within the screen's first row.
    const std::string report = kNoNativeDropFile.substr(0, 40);
    size_t times = 0;
    for (size_t at = shown.find(report); at != std::string::npos; at = shown.find(report, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << shown;
    EXPECT_EQ(node.Read("stderr.txt"), errorsOnTheTerminal ? "" : kNoNativeDropFile + "\n");
  }
}

// A door started on the caller's stdio by a BBS that runs on the sysop's
// terminal: the report goes to standard output, the screen to the terminal.
TEST(LinuxLiveTerminal, WithTheCallerOnStdioTheScreenGoesToTheControllingTerminal) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  DropDirectory node;
  PrepareLiveNode(node, "45");
  Pty terminal;
  const int slave = terminal.OpenSlave();
  ASSERT_GE(slave, 0);
  StdioPeer caller;
  GateLaunch launch;
  caller.Prepare(launch, 38400);
  launch.controllingTerminal = slave;
  launch.inherited.emplace_back(slave, 3);  // kept open across exec until the gate opens /dev/tty
  const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
  const pid_t gate = StartGate(node, launch);
  ::close(slave);
  // The terminal is read all along, so that drawing never waits for room.
  Received shown;
  std::thread sysop([&] { shown = ReadCaller(terminal.master, gate, deadline); });
  const Received received = ReadCaller(caller.CallerEnd(deadline), gate, deadline);
  EXPECT_EQ(WaitGate(gate, deadline), 0);
  sysop.join();
  EXPECT_EQ(received.bytes, LiveReport("45", true));
  EXPECT_NE(shown.bytes.find("Has 45 Minutes Left On Vardell BBS!"), std::string::npos) << shown.bytes;
  EXPECT_NE(shown.bytes.find("═══"), std::string::npos);
  EXPECT_EQ(node.Read("stderr.txt"), "");
}

}  // namespace
