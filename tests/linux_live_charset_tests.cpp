// A live caller whose terminal takes UTF-8 (GATE_COM1_CHARSET=utf-8): the
// report's code page 437 bytes arrive as their glyphs, paced by the UART's
// bytes, not by the UTF-8's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/drop_directory.h"
#include "tests/support/live_gate.h"
#include "tests/support/live_peers.h"

namespace {

namespace fs = std::filesystem;

// The report as a UTF-8 terminal wants it: the frame bytes and the user
// name's graphics as their glyphs; CR LF and the other control codes as they are.
std::string AsUtf8ForTheCaller(const std::string& report) {
  const std::map<uint8_t, std::string> glyphs = {{0xCD, "═"}, {0xF0, "≡"}, {0xB0, "░"}, {0xFF, "\u00A0"}};
  std::string out;
  for (const char c : report) {
    const auto byte = static_cast<uint8_t>(c);
    const auto glyph = glyphs.find(byte);
    if (glyph != glyphs.end()) {
      out += glyph->second;
    } else {
      EXPECT_LT(byte, 0x80) << "no glyph given for " << int{byte};
      out += c;
    }
  }
  return out;
}

// Each byte that leaves the UART is written as its glyph's UTF-8 at once:
// the line still takes one byte time per byte of the report, not per byte
// of UTF-8 (753 bytes here for 407: 1.7 s of the line against 3.1 s).
TEST(LinuxLiveCharset, AUtf8CallerGetsTheGlyphsPacedByTheUartsBytes) {
  ASSERT_TRUE(fs::exists(GateBinary())) << GateBinary() << " is not built";
  constexpr uint32_t kBaud = 2400;
  DropDirectory node;
  PrepareLiveNode(node, "45");
  PtyPeer peer;
  LiveOptions options;
  options.environment["GATE_COM1_CHARSET"] = "utf-8";
  const LiveRun run = RunLive(node, peer, kBaud, options);
  const std::string report = LiveReport("45", true);
  const std::string expected = AsUtf8ForTheCaller(report);
  ASSERT_GT(expected.size(), report.size() + 300);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.received.bytes, expected);
  const double uartSeconds = static_cast<double>(report.size() - 1) * ByteTimeSeconds(kBaud);
  const double utf8Seconds = static_cast<double>(expected.size() - 1) * ByteTimeSeconds(kBaud);
  EXPECT_GT(run.received.firstToLastSeconds, 0.8 * uartSeconds);
  EXPECT_LT(run.received.firstToLastSeconds, std::min(uartSeconds + 1.5, utf8Seconds));
}

}  // namespace
