// A caller who hangs up at any moment of the run: the carrier (DCD) drops
// right after byte k of the report has left the UART, for every k from 0 to
// the last byte, and at every BIOS tick of the run, pause included; admitted
// and refused, in both backings, on the emulated PC in virtual time. The run
// must end with its usual status, no later than it would with the carrier up
// throughout, nor later than a tick after both the hang-up and the end of a
// run that never had carrier; and with nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/gate_rig.h"

namespace {

// 1200 bit/s: the ring's last 128 bytes take longer than the admitted pause,
// so what the gate does with bytes still queued at the end shows.
constexpr uint16_t kDivisor1200 = 96;

void Carrier(host::Uart8250& uart, bool up) { uart.SetModemInputs(up, true, true, false); }

class GateHangUp : public ::testing::TestWithParam<RigSetup> {
 protected:
  GateHangUp() { directory.Write("SFDOORS.DAT", RigDropFile(GetParam())); }

  // A run whose carrier is up from the start when `carrier`, and drops at
  // `drop_ns` when that is not negative.
  RigRun RunWith(bool carrier, int64_t drop_ns, std::vector<host::Uart8250::SentByte>* sent = nullptr) {
    GateRig rig(GetParam(), directory.path(), kDivisor1200);
    Carrier(rig.com1, carrier);
    host::Uart8250& com1 = rig.com1;
    if (drop_ns >= 0) rig.machine.At(drop_ns, [&com1] { Carrier(com1, false); });
    RigRun run = rig.Run();
    if (sent != nullptr) *sent = rig.com1.sent();
    return run;
  }

  DropDirectory directory;
};

TEST_P(GateHangUp, CarrierLostAfterEveryByteAndAtEveryTickEndsAsUsual) {
  const RigSetup& setup = GetParam();
  const auto started = std::chrono::steady_clock::now();
  std::vector<host::Uart8250::SentByte> sent;
  const RigRun carrierUp = RunWith(true, -1, &sent);
  const RigRun noCarrier = RunWith(false, -1);
  ASSERT_TRUE(carrierUp.ended && noCarrier.ended);
  ASSERT_FALSE(sent.empty());
  const std::string report = RigReport(setup);

  // After byte k: at the time its last stop bit left (k = 0: before the first).
  std::vector<int64_t> drops = {0};
  for (const host::Uart8250::SentByte& byte : sent) drops.push_back(byte.time_ns);
  const size_t byteDrops = drops.size();
  for (uint64_t tick = 1; host::BiosTickTimeNs(tick) <= carrierUp.end_ns; ++tick) {
    drops.push_back(host::BiosTickTimeNs(tick));
  }

  std::vector<std::string> failures;
  for (size_t i = 0; i < drops.size(); ++i) {
    const int64_t drop_ns = drops[i];
    const RigRun run = RunWith(true, drop_ns);
    std::vector<std::string> problems;
    if (!run.ended || run.how != host::ProgramExit::How::kExit) problems.push_back("did not end by itself");
    if (run.status != ExitStatusFor(setup.admitted)) problems.push_back("status " + std::to_string(run.status));
    if (run.loopStarted == setup.admitted) problems.push_back(run.loopStarted ? "LOOP started" : "no LOOP");
    if (report.compare(0, run.wire.size(), run.wire) != 0)
      problems.push_back("the wire is not the report's start");
    const int64_t latest = std::max(noCarrier.end_ns, drop_ns) + host::BiosTickTimeNs(1);
    if (run.end_ns > carrierUp.end_ns || run.end_ns > latest) {
      problems.push_back("ended at " + std::to_string(run.end_ns / 1000000) + " ms");
    }
    for (const std::string& difference : Differences(run.before, run.after))
      problems.push_back("after: " + difference);
    if (run.loopStarted) {
      for (const std::string& difference : Differences(run.before, run.atLoop))
        problems.push_back("at LOOP: " + difference);
    }
    if (problems.empty()) continue;
    std::string line =
        (i < byteDrops ? "after byte " + std::to_string(i) : "at tick " + std::to_string(i - byteDrops + 1)) +
        ":";
    for (const std::string& problem : problems) line += " [" + problem + "]";
    failures.push_back(line);
  }

  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("hang-up: %zu runs (%zu bytes, %zu ticks), %zu failures, %.0f ms host time\n", drops.size(),
              byteDrops - 1, drops.size() - byteDrops, failures.size(), ms);
  std::string details;
  for (size_t i = 0; i < failures.size() && i < 25; ++i) details += "  " + failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " hang-up points failed\n" << details;
}

INSTANTIATE_TEST_SUITE_P(Runs, GateHangUp, ::testing::ValuesIn(kRigSetups), CaseName{});

}  // namespace
