// The whole gate on the emulated PC: a drop file in the current directory,
// UARTs as the BBS left them (2400 baud, 8N1), and what the local screen, the
// caller's line and LOOP see.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gate/gate.h"
#include "platform/cpu.h"
#include "platform/host/clock.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/pic.h"
#include "platform/pc/video.h"
#include "store/store_state.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/pc_snapshot.h"

namespace {

// Taken from the port definitions in com rather than written out again, because the tests use them
// both to attach emulated UARTs and to pick port writes out of the trace. Both sides must mean the
// same address.
constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint16_t kCom2 = com::kCom2.base;
constexpr uint16_t kCom3 = com::kCom3.base;
constexpr uint16_t kCom4 = com::kCom4.base;
// A UART divisor is 115200 divided by the speed: 115200 / 2400 = 48 and, below, 115200 / 300 =
// 384. At 8N1 a byte takes 10 bit times, so these lines carry 240 and 30 bytes a second.
constexpr uint16_t kDivisor2400 = 48;
constexpr uint16_t kDivisor300 = 384;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kMcrAsLeft = 0x03;  // DTR and RTS, OUT2 off
// Differs from 0x07 and 0x0F, the two attributes the report is expected in, so a cell that the
// gate cleared or wrote cannot pass for one it left alone.
constexpr uint8_t kAttributeUntouched = 0x1E;

// What the machine looks like, for "given back as found".
struct MachineState {
  // On a PC, vectors 0Bh and 0Ch belong to IRQ 3 and IRQ 4, the lines of COM2 and COM1. A driver
  // that hooks either one must put the old pointer back, and a difference here shows that it did
  // not.
  uint32_t vector0B = 0;
  uint32_t vector0C = 0;
  uint8_t imr = 0;
  // These stay 0 when no UART sits at the port, so a run without COM1 or COM2 still compares
  // equal. COM3 and COM4 have no fields here; the tests that attach them compare PcSnapshots
  // instead.
  uint8_t mcr1 = 0, ier1 = 0, mcr2 = 0, ier2 = 0;
  // A paragraph is 16 bytes of DOS memory. A block that the line store fails to release leaves
  // this number lower than it was before the run.
  uint32_t freeParagraphs = 0;
  // The defaulted comparison takes in each member, so a new field is compared at once. It must
  // also be filled in State() and printed in PrintTo(), or a failure would show two states that
  // look alike.
  bool operator==(const MachineState&) const = default;
};
// GoogleTest calls this when a comparison of two states fails. The int() casts keep the uint8_t
// registers from being printed as characters. std::hex stays in force on the stream, so the free
// paragraphs come out in hexadecimal too.
void PrintTo(const MachineState& m, std::ostream* os) {
  *os << std::hex << "{vector 0Bh " << m.vector0B << ", 0Ch " << m.vector0C << ", IMR " << int(m.imr)
      << ", COM1 MCR " << int(m.mcr1) << " IER " << int(m.ier1) << ", COM2 MCR " << int(m.mcr2) << " IER "
      << int(m.ier2) << ", free " << m.freeParagraphs << "}";
}

using case_name::PrintTo;

// Base of the tests here. A test attaches its UARTs, writes a drop file and sets the screen first,
// then calls Run() once, and afterwards compares the recorded states, times, started programs,
// screen and sent bytes. What is set up after Run() begins is not part of `before`.
class GateTest : public PcTest {
 protected:
  // The member `directory` is constructed before this body runs, so its path exists by the time
  // the emulated machine is pointed at it.
  GateTest() { machine.SetDirectory(directory.path()); }

  // Attaches a UART in the state a BBS would leave it: speed and 8N1 set, DTR and RTS on, OUT2
  // off, no interrupt enabled. The reference belongs to the machine and stays usable after Run()
  // for reading what was sent.
  host::Uart8250& AddUart(uint16_t base, uint16_t divisor = kDivisor2400) {
    // The usual PC wiring: COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3. Tests that need
    // another interrupt line call machine.AddUart themselves.
    host::Uart8250& uart = machine.AddUart(base, base == kCom1 || base == kCom3 ? 4 : 3);
    uart.Configure(divisor, kLcr8N1, kMcrAsLeft, 0);
    return uart;
  }

  // Reads the emulated devices through their objects. Run() calls it before the gate, when a
  // program is started and after the end, so the three results can be compared as whole values.
  MachineState State() {
    MachineState state;
    state.vector0B = machine.Vector(0x0B);
    state.vector0C = machine.Vector(0x0C);
    state.imr = machine.pic().imr();
    // The comma joins both assignments into the one statement that the if governs. With no UART at
    // the address UartAt gives null and both fields keep their 0.
    if (host::Uart8250* uart = machine.UartAt(kCom1)) state.mcr1 = uart->mcr(), state.ier1 = uart->ier();
    if (host::Uart8250* uart = machine.UartAt(kCom2)) state.mcr2 = uart->mcr(), state.ier2 = uart->ier();
    state.freeParagraphs = machine.arena().FreeParagraphs();
    return state;
  }

  // Runs the gate, reading the first of `dropFiles` there, to its end;
  // returns the exit status, or kStillWaiting when the run would have gone
  // on past kRunLimit_ns of virtual time.
  static constexpr int kStillWaiting = -2;
  // Virtual time, so a hung run costs little real time. Ten minutes is far beyond the pauses of 1
  // and 3 seconds; the slowest line tested here, 110 bit/s, still sends about 11 bytes a second.
  static constexpr int64_t kRunLimit_ns = 600 * host::kNsPerSecond;
  // The gate reports its end by throwing, so the exit status arrives as host::ProgramExit and a
  // run past the limit as host::TimeLimitReached. Both are caught here, and the state and time of
  // the end are recorded whichever way the run went.
  int Run(const gate::DropFormat* const* dropFiles = gate::kNativeDropFiles) {
    before = State();
    startTicks = machine.BiosTicks();
    // The callback stands in for starting a program: it notes the name and the machine's state and
    // time at that instant. This is how a test sees that port and store were given back before
    // LOOP began, not merely by the end. A second start would overwrite atLoop and loopTime_ns but
    // add to started.
    machine.SetStartProgram([this](const std::string& name) {
      started.push_back(name);
      atLoop = State();
      loopTime_ns = machine.clock().now_ns();
    });
    // The limit is an absolute time, so the allowance is added to the clock as it stands now and
    // time already spent in the set-up does not shorten the run.
    machine.SetTimeLimit(machine.clock().now_ns() + kRunLimit_ns);
    // Remains -1 if RunGate were to return normally instead of ending the program. That differs
    // from kStillWaiting, -2, so a failure tells the two apart.
    int status = -1;
    try {
      gate::RunGate(dropFiles);
    } catch (const host::ProgramExit& exit) {
      status = exit.status;
    } catch (const host::TimeLimitReached&) {
      status = kStillWaiting;
    }
    // Lifts the limit so that whatever a test does with the machine afterwards cannot run into
    // this run's deadline.
    machine.SetTimeLimit(host::Uart8250::kNever);
    // Taken after the exception has unwound RunGate, so the state includes what the gate's cleanup
    // put back on its way out.
    end = State();
    endTime_ns = machine.clock().now_ns();
    return status;
  }

  // A port without a UART gives the empty string, the same as a UART that sent nothing. Tables can
  // therefore expect "" for each port the report should not reach, attached or not.
  std::string Sent(uint16_t base) {
    host::Uart8250* uart = machine.UartAt(base);
    return uart == nullptr ? std::string() : uart->SentText();
  }

  // Checks the report's cells from row 8, column 1 (wrapping at 80) and marks
  // them; every other cell must still hold `other` in attribute `otherAttribute`.
  void ExpectScreen(const std::vector<std::string>& lines, uint8_t attribute, uint8_t other,
                    uint8_t otherAttribute) {
    // Assumes a screen of 80 columns: positions wrap at kColumns and `covered` is a flat array
    // indexed by row * 80 + column. The test on a 40-column screen builds its own picture for that
    // reason.
    host::TextScreen& screen = machine.screen();
    std::vector<bool> covered(host::TextScreen::kRows * host::TextScreen::kColumns, false);
    // Rows count from 0 here, so 7 is the eighth row of the screen, where the report starts
    // whatever the screen held before.
    int row = 7;
    for (size_t n = 0; n < lines.size(); ++n) {
      int column = 0;
      for (char byte : lines[n]) {
        // Wraps only when another character follows. A line of exactly 80 characters therefore
        // fills one row and the next line starts directly below it, while a line of 81 takes two
        // rows.
        if (column == host::TextScreen::kColumns) ++row, column = 0;
        // Ends this helper, not the calling test, when the report would pass the bottom. It also
        // keeps the index into `covered` in range. Reports that scroll need a check of their own.
        ASSERT_LT(row, host::TextScreen::kRows);
        EXPECT_EQ(screen.Char(row, column), static_cast<uint8_t>(byte))
            << "line " << n + 1 << " col " << column;
        EXPECT_EQ(screen.Attribute(row, column), attribute) << "line " << n + 1 << " col " << column;
        covered[row * host::TextScreen::kColumns + column] = true;
        ++column;
      }
      ++row;
    }
    // After the last line `row` is the one below it, so this asks for a cursor at the start of a
    // fresh row, as the final line end leaves it.
    EXPECT_EQ(screen.cursor_row(), row);
    EXPECT_EQ(screen.cursor_column(), 0);
    // A BEL byte in a caller's name has to appear as a cell like any other character. If it were
    // written through a call that acts on control codes, it would ring here and its cell would be
    // missing.
    EXPECT_EQ(screen.bells(), 0u);
    int changed = 0;
    for (int r = 0; r < host::TextScreen::kRows; ++r) {
      for (int c = 0; c < host::TextScreen::kColumns; ++c) {
        if (covered[r * host::TextScreen::kColumns + c]) continue;
        // The comparison yields 0 or 1, so a cell wrong in both character and attribute counts
        // once. Summing up gives a single failure with a number instead of up to 2000 separate
        // ones.
        changed += screen.Char(r, c) != other || screen.Attribute(r, c) != otherAttribute;
      }
    }
    EXPECT_EQ(changed, 0) << "cells outside the report";
  }

  // Gives each cell a known character and colour, so that ExpectScreen can tell a screen the gate
  // cleared from one it only printed on. Must run before Run().
  void PrefillScreen() {
    for (int r = 0; r < host::TextScreen::kRows; ++r) {
      for (int c = 0; c < host::TextScreen::kColumns; ++c)
        machine.screen().Put(r, c, '.', kAttributeUntouched);
    }
    // A place well away from row 8, column 1. A gate that printed from wherever the cursor
    // happened to be would put its report in the wrong cells and fail ExpectScreen.
    machine.screen().SetCursor(20, 33);
  }

  DropDirectory directory;
  // atLoop stays all zero when no program is started, so it is worth comparing with `before` only
  // in runs that were refused.
  MachineState before, atLoop, end;
  std::vector<std::string> started;
  uint32_t startTicks = 0;
  // Virtual time when a program was last started; 0 if none was. For a refused caller it marks the
  // end of the pause, while endTime_ns does so for an admitted one.
  int64_t loopTime_ns = 0;
  int64_t endTime_ns = 0;
};

// ---- admission, pause and giving back -------------------------------------------

struct AdmissionCase {
  // CaseName makes the last part of the test's name from this, so the names within one suite must
  // differ and hold only letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // The text exactly as it stands in the drop file. It is also handed to ExpectedReportLines
  // unchanged, so "045" and "lots" are checked as written, not as the number the gate reads from
  // them.
  std::string minutes;
  bool admitted;
};

class GateAdmission : public GateTest, public ::testing::WithParamInterface<AdmissionCase> {};

// Takes one caller through the whole run at 2400 bit/s: the same lines on the wire and on the
// screen, the exit status, LOOP for a refusal alone, and port and memory as before.
TEST_P(GateAdmission, ReportsDecidesAndGivesBackPortAndStore) {
  const AdmissionCase& c = GetParam();
  host::Uart8250& com1 = AddUart(kCom1);
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{
                                     .userName = "GUEST", .minutesLeft = c.minutes, .displayFlag = "FALSE"}));
  // ASSERT rather than EXPECT: with a wrong status the run took another path, and the checks
  // below, such as back() on the sent bytes, would have nothing sound to work on.
  ASSERT_EQ(Run(), ExitStatusFor(c.admitted));

  const std::vector<std::string> report = ExpectedReportLines("GUEST", c.minutes, c.admitted);
  EXPECT_EQ(com1.SentText(), WithLineEnds(report));
  ExpectScreen(report, 0x07, ' ', 0x07);
  EXPECT_EQ(end, before);
  // The moment the pause was over. An admitted run then ends; a refused one starts LOOP, so its
  // end is the time of that start.
  const int64_t stopped_ns = c.admitted ? endTime_ns : loopTime_ns;
  if (c.admitted) {
    EXPECT_TRUE(started.empty());
  } else {
    EXPECT_EQ(started, std::vector<std::string>{"LOOP"});
    EXPECT_EQ(atLoop, before) << "port and store given back before LOOP";
  }
  // The last line leaves during the pause, at the line's speed.
  const int64_t pause_ns = host::BiosTickTimeNs(c.admitted ? 18 : 55);
  // Both bounds together say that the last byte went out during the pause. At 240 bytes a second a
  // full transmit ring of 128 bytes needs about 0.53 s, which fits even the one-second pause: 18
  // ticks are about 0.99 s, 55 about 3.02 s.
  const int64_t last_ns = com1.sent().back().time_ns;
  EXPECT_LE(last_ns, stopped_ns);
  EXPECT_GT(last_ns, stopped_ns - pause_ns);
}

// The limit lies between 5, refused, and 6, admitted. 99999 does not fit 16 bits and must saturate
// to a large number rather than wrap to some other value. Empty text and text that is no number
// count as too few minutes, not as an error.
INSTANTIATE_TEST_SUITE_P(
    Minutes, GateAdmission,
    ::testing::Values(AdmissionCase{"Six", "6", true}, AdmissionCase{"Twelve", "12", true},
                      AdmissionCase{"FortyFive", "45", true}, AdmissionCase{"LeadingZero", "045", true},
                      AdmissionCase{"TooLargeSaturates", "99999", true}, AdmissionCase{"Five", "5", false},
                      AdmissionCase{"Zero", "0", false}, AdmissionCase{"Negative", "-3", false},
                      AdmissionCase{"Empty", "", false}, AdmissionCase{"NotANumber", "lots", false}),
    CaseName{});

// `seconds` is the pause asked for and `ticks` the number of timer ticks it takes in practice,
// which is larger because the pause ends on a tick.
struct PauseCase {
  const char* name;
  const char* minutes;
  int64_t seconds;
  uint32_t ticks;  // from a start on a tick's edge
  int status;
};

class GatePause : public GateTest, public ::testing::WithParamInterface<PauseCase> {};

// No UART: the gate's own work takes no virtual time, so the run is the pause:
// never shorter than asked, ending on the first tick's edge after it.
TEST_P(GatePause, PausesOneSecondAdmittedAndThreeRefused) {
  directory.Write("SFDOORS.DAT",
                  DropFileBytes(DropFile{
                      .userName = "GUEST", .minutesLeft = GetParam().minutes, .displayFlag = "FALSE"}));
  ASSERT_EQ(Run(), GetParam().status);
  // The timer ticks about 18.2 times a second. One second is 18.2 ticks, so the run ends with the
  // 19th; three seconds are 54.6, so it ends with the 55th.
  EXPECT_EQ(machine.BiosTicks() - startTicks, GetParam().ticks);
  // endTime_ns is compared as a duration, which works because virtual time has not moved from 0
  // when this run starts: nothing in the set-up waits. Together with the next line it allows less
  // than one tick, about 55 ms, beyond the time asked.
  EXPECT_GE(endTime_ns, GetParam().seconds * host::kNsPerSecond);
  EXPECT_LT(endTime_ns, GetParam().seconds * host::kNsPerSecond + host::BiosTickTimeNs(1));
}

// One case on each side of the admission limit, since the length of the pause depends on the
// decision alone.
INSTANTIATE_TEST_SUITE_P(Admission, GatePause,
                         ::testing::Values(PauseCase{"Admitted", "6", 1, 19, kExitAdmitted},
                                           PauseCase{"Refused", "5", 3, 55, kExitRefused}),
                         CaseName{});

// ---- the line's speed and the caller's carrier at the end -------------------------

// When the pause began: its one read of the timer.
int64_t PauseStart(const host::Trace& trace) {
  // Remains -1 if the trace holds no write to the timer's command port, which makes the expected
  // pause end far too early and the caller's comparison fail.
  int64_t start = -1;
  for (const host::TraceEvent& e : trace.events()) {
    // Port 43h is the command port of the PC's timer chip; latching the count for a read begins
    // with a write there. Each match replaces the one before, so the last such write counts. A
    // second timer read after the pause began would shift the result.
    if (e.kind == host::TraceEvent::Kind::kOut && e.port == 0x43) start = e.time_ns;
  }
  return start;
}

// Gives the time itself when it falls exactly on a tick, else the next tick. For 1 s: 18 ticks
// have passed and the 18th came at about 0.989 s, so the answer is the 19th, at about 1.044 s.
int64_t TickEdgeAtOrAfter(int64_t time_ns) {
  const uint64_t tick = host::BiosTicksAt(time_ns);
  return host::BiosTickTimeNs(tick) == time_ns ? time_ns : host::BiosTickTimeNs(tick + 1);
}

// Speed, decision and carrier vary separately, because the time at which the port is released
// depends on the first two and must not depend on the third.
struct SpeedCase {
  const char* name;
  uint32_t bitsPerSecond;
  bool admitted;
  bool carrier;  // DCD on throughout; otherwise never (a three-wire line)
};

class GateLineSpeed : public GateTest, public ::testing::WithParamInterface<SpeedCase> {};

// The pause stays what it is; the port is given back the moment the last byte
// has left the UART, or at the pause's end when the line was quicker.
TEST_P(GateLineSpeed, TheCallerGetsEveryByteBeforeThePortIsGivenBack) {
  const SpeedCase& c = GetParam();
  // The division is exact for the speeds here except 110, where 115200 / 110 = 1047.27 becomes
  // 1047. The slowest speed gives the largest divisor, and that still fits 16 bits.
  host::Uart8250& com1 = AddUart(kCom1, static_cast<uint16_t>(115200 / c.bitsPerSecond));
  // Without carrier from the start the gate must still wait for its bytes: a line that never
  // showed carrier is one without that wire, not one where the caller hung up. GateCarrierLoss
  // covers carrier that was there and went away.
  com1.SetModemInputs(c.carrier, c.carrier, c.carrier, false);
  // One value on each side of the limit of 6 minutes, neither next to it; the exact boundary is
  // the business of GateAdmission.
  const std::string minutes = c.admitted ? "45" : "4";
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{
                                     .userName = "GUEST", .minutesLeft = minutes, .displayFlag = "FALSE"}));
  ASSERT_EQ(Run(), ExitStatusFor(c.admitted));

  EXPECT_EQ(com1.SentText(), ExpectedWireReport("GUEST", minutes, c.admitted));
  // Port and store are given back before LOOP starts, so for a refused caller the time of interest
  // is LOOP's start and not the end of the run.
  const int64_t stopped_ns = c.admitted ? endTime_ns : loopTime_ns;
  // The pause asks for 1 or 3 seconds from its own read of the timer, which comes after the report
  // was handed over. On a slow line that is well after the start of the run, so the end must be
  // reckoned from there.
  const int64_t pauseEnd_ns =
      TickEdgeAtOrAfter(PauseStart(machine.trace()) + (c.admitted ? 1 : 3) * host::kNsPerSecond);
  // An exact equality, so neither a byte cut off nor a needless extra tick passes. A full ring of
  // 128 bytes needs about 4.3 s at 300 bit/s, longer than either pause, and the last byte decides.
  // At 38400 it needs about 33 ms, and the pause decides.
  EXPECT_EQ(stopped_ns, std::max(pauseEnd_ns, com1.sent().back().time_ns));
  EXPECT_EQ(end, before);
  if (!c.admitted) {
    EXPECT_EQ(atLoop, before);
  }
}

// From 110 to 38400 bit/s the later of the two moments changes from the last byte to the end of
// the pause. The cases with and without carrier at 300 bit/s must give the same result.
INSTANTIATE_TEST_SUITE_P(Speeds, GateLineSpeed,
                         ::testing::Values(SpeedCase{"Bps110Admitted", 110, true, false},
                                           SpeedCase{"Bps110Refused", 110, false, false},
                                           SpeedCase{"Bps300Admitted", 300, true, false},
                                           SpeedCase{"Bps300Refused", 300, false, false},
                                           SpeedCase{"Bps300CarrierHeld", 300, true, true},
                                           SpeedCase{"Bps1200Admitted", 1200, true, false},
                                           SpeedCase{"Bps1200Refused", 1200, false, false},
                                           SpeedCase{"Bps2400Admitted", 2400, true, false},
                                           SpeedCase{"Bps2400Refused", 2400, false, false},
                                           SpeedCase{"Bps38400Admitted", 38400, true, true},
                                           SpeedCase{"Bps38400Refused", 38400, false, true}),
                         CaseName{});

struct HangUpCase {
  const char* name;
  bool admitted;
};

class GateCarrierLoss : public GateTest, public ::testing::WithParamInterface<HangUpCase> {};

// When carrier was on and drops, the bytes still queued have no reader. The gate must then leave
// at the end of its pause instead of staying on until the ring is empty.
TEST_P(GateCarrierLoss, ACallerWhoHangsUpMidReportIsNotWaitedFor) {
  const bool admitted = GetParam().admitted;
  // The low speed matters: at 30 bytes a second much of the report is still queued when the pause
  // ends, so a gate that waited for the ring to drain would end visibly later.
  host::Uart8250& com1 = AddUart(kCom1, kDivisor300);
  com1.SetModemInputs(true, true, true, false);
  // Lives in the test's body while the sink below holds a reference to it. That works because the
  // bytes leave the UART inside Run(), which returns before this variable goes away.
  size_t out = 0;
  com1.SetSink([&](uint8_t) {
    // Switches off only the first input, carrier, once the 100th byte is out, about 3.3 s into the
    // sending. The other inputs stay on, so carrier alone has to be enough for the gate to notice.
    if (++out == 100) com1.SetModemInputs(false, true, true, false);
  });
  const std::string minutes = admitted ? "45" : "4";
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{
                                     .userName = "GUEST", .minutesLeft = minutes, .displayFlag = "FALSE"}));
  ASSERT_EQ(Run(), ExitStatusFor(admitted));

  const std::string full = ExpectedWireReport("GUEST", minutes, admitted);
  const std::string sent = com1.SentText();
  // Strictly shorter: if the whole report had gone out, the gate would have waited for a caller
  // who had left. The next line adds that what did go out is an unbroken beginning of the report,
  // with no byte lost or out of order.
  EXPECT_LT(sent.size(), full.size());
  EXPECT_EQ(sent, full.substr(0, sent.size()));
  const int64_t stopped_ns = admitted ? endTime_ns : loopTime_ns;
  // Equal to the tick and not merely no later, so the pause is neither stretched by the unsent
  // bytes nor cut short by the hang-up.
  EXPECT_EQ(stopped_ns,
            TickEdgeAtOrAfter(PauseStart(machine.trace()) + (admitted ? 1 : 3) * host::kNsPerSecond))
      << "the run ends with the pause";
  EXPECT_EQ(end, before);
}

// Admitted and refused runs leave by different ways, exit and LOOP, and pause for different times,
// so the drain is checked on both.
INSTANTIATE_TEST_SUITE_P(Admission, GateCarrierLoss,
                         ::testing::Values(HangUpCase{"Admitted", true}, HangUpCase{"Refused", false}),
                         CaseName{});

// ---- a UART whose interrupt never reaches the CPU -------------------------------------

struct SilentCase {
  const char* name;
  // The line the UART really pulls. COM1 is expected on IRQ 4, so with 5 its interrupts arrive
  // where the driver has no handler.
  uint8_t irq;
  // On a PC the UART's OUT2 output gates its interrupt onto the bus. When false, that connection
  // is missing and setting OUT2 lets nothing through.
  bool out2Wired;
  bool maskedAfterOpen;  // another program masks IRQ 4 once the port is open
  bool admitted;
};

class GateSilentInterrupt : public GateTest, public ::testing::WithParamInterface<SilentCase> {};

// The gate stops waiting for the ring after its stall bound and sends the
// rest by polling: the caller gets the whole report, the run ends within a
// bound and the PC is left as found.
TEST_P(GateSilentInterrupt, TheCallerGetsTheWholeReportAndTheRunEnds) {
  const SilentCase& c = GetParam();
  // Goes to the machine directly because the fixture's AddUart would choose IRQ 4 for COM1. The
  // configuration in the next line repeats what the fixture would have set.
  host::Uart8250& com1 = machine.AddUart(kCom1, c.irq);
  com1.Configure(kDivisor2400, kLcr8N1, kMcrAsLeft, 0);
  com1.SetInterruptWired(c.out2Wired);
  if (c.maskedAfterOpen) {
    // Runs when the line settings are written, that is while the gate opens the port, and sets the
    // mask bit of IRQ 4 on top of the current mask. The other bits are kept, and a repeated call
    // changes nothing more. The comparison of `end` with `before` below still covers the interrupt
    // mask.
    com1.SetLineSettingsWritten(
        [this] { machine.pic().SetImr(machine.pic().imr() | pic::Bit(com::kCom1.irq)); });
  }
  const std::string minutes = c.admitted ? "45" : "4";
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{
                                     .userName = "GUEST", .minutesLeft = minutes, .displayFlag = "FALSE"}));
  // A gate that waited for the interrupt without a bound would run into the time limit and return
  // kStillWaiting, which matches neither exit status.
  ASSERT_EQ(Run(), ExitStatusFor(c.admitted)) << "still waiting after " << kRunLimit_ns / host::kNsPerSecond << " s";

  const std::string report = ExpectedWireReport("GUEST", minutes, c.admitted);
  // The whole report in order and once: switching from the ring to polling must neither repeat the
  // bytes that were queued nor drop them.
  EXPECT_EQ(com1.SentText(), report);
  EXPECT_EQ(end, before);
  EXPECT_EQ(machine.ProgramEntries(), 0u);
  if (!c.admitted) {
    EXPECT_EQ(started, std::vector<std::string>{"LOOP"});
    EXPECT_EQ(atLoop, before);
  }
  // The ring waits 28 ticks and one more (128 bytes at 2400 bit/s and 1 s),
  // then the report takes its line time, then the pause (ending on the first
  // edge after it) and no drain: polling sent every byte before the pause.
  const uint32_t stallTicks = 28 + 1;
  // Rounds up to whole ticks by adding one less than a tick before dividing. At 240 bytes a second
  // a report of 240 bytes takes 1 s, or 18.2 ticks, which becomes 19. The 28 ticks above arise
  // likewise: 128 bytes take 0.53 s, with the extra second 1.53 s, or 27.9 ticks.
  const uint32_t lineTicks = static_cast<uint32_t>(
      (static_cast<int64_t>(report.size()) * com1.ByteTimeNs() + host::BiosTickTimeNs(1) - 1) /
      host::BiosTickTimeNs(1));
  const uint32_t pauseTicks = c.admitted ? 19 : 55;
  // An upper bound and not an equality, as the exact moment of the switch to polling is no
  // promise. The added tick makes up for parts of a tick lost where one phase passes into the
  // next.
  EXPECT_LE(host::BiosTicksAt(c.admitted ? endTime_ns : loopTime_ns),
            stallTicks + lineTicks + pauseTicks + 1);
}

// Three ways for the interrupt to get lost: on the wrong line, cut off at the UART, or masked at
// the interrupt controller. Each is run for both decisions.
INSTANTIATE_TEST_SUITE_P(Faults, GateSilentInterrupt,
                         ::testing::Values(SilentCase{"UartOnIrq5Admitted", 5, true, false, true},
                                           SilentCase{"UartOnIrq5Refused", 5, true, false, false},
                                           SilentCase{"Out2NotWiredAdmitted", 4, false, false, true},
                                           SilentCase{"Out2NotWiredRefused", 4, false, false, false},
                                           SilentCase{"IrqMaskedAfterOpenAdmitted", 4, true, true, true},
                                           SilentCase{"IrqMaskedAfterOpenRefused", 4, true, true, false}),
                         CaseName{});

// Lines 3 and 4 longer than the transmit ring: ComSendLine returns only when
// the line's last byte has found room, so whichever of screen and port comes
// first shows in which of the two the line's first byte appears first.
TEST_F(GateTest, LongLinesGoToPortOrScreenFirstInTheirOrder) {
  AddUart(kCom1);
  const std::string name(255, 'N');
  const std::string minutes = "7" + std::string(254, '0');  // saturates: admitted; 'R' only in line 4
  directory.Write("SFDOORS.DAT",
                  DropFileBytes(DropFile{.userName = name, .minutesLeft = minutes, .displayFlag = "FALSE"}));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent(kCom1), WithLineEnds(ExpectedReportLines(name, minutes, true)));
  const std::vector<host::TraceEvent>& events = machine.trace().events();
  // Gives the position in the trace of the first event that hands over the byte, to the screen or
  // to the UART, or events.size() when there is none. The trace is in order of time, so comparing
  // two positions tells which came first.
  auto first = [&](bool onScreen, uint8_t byte) {
    for (size_t i = 0; i < events.size(); ++i) {
      const host::TraceEvent& e = events[i];
      // The character is in AL when INT 10h is called with AH = 09h, so the registers on entry to
      // the call are examined, not those it returns.
      const bool shown = e.kind == host::TraceEvent::Kind::kInterrupt && e.number == video::kInterrupt &&
                         e.in.ah() == video::kWriteCells && e.in.al() == byte;
      // A write to the UART's base address is a byte to transmit. The same address takes the low
      // byte of the divisor while the divisor latch is open; for 2400 bit/s that is 48, which is
      // neither 'N' nor 'R'.
      const bool sent = e.kind == host::TraceEvent::Kind::kOut && e.port == kCom1 && e.value == byte;
      if (onScreen ? shown : sent) return i;
    }
    return events.size();
  };
  // With the port first, 257 bytes must find room in a ring of 128, so at least 129 have left it
  // before the screen gets its first 'N'. A short line would fit the ring whole, and its first
  // byte on the wire would say little about the order.
  EXPECT_LT(first(false, 'N'), first(true, 'N')) << "line 3: port, then screen";
  EXPECT_LT(first(true, 'R'), first(false, 'R')) << "line 4: screen, then port";
}

// Which of the two gets each report line first. The driver queues one byte
// on the port with one IER write that turns THRE on, and the screen takes one
// character with one INT 10h 09h: the runs of each in the trace are the
// lines' hand-overs, CR LF included on the port.
TEST_F(GateTest, EachReportLineGoesToPortAndScreenInItsOrder) {
  // One entry for each of the seven report lines, numbered from 1. The order is a part of the
  // gate's behaviour that the finished screen and the sent text cannot show.
  const struct {
    int line;
    bool portFirst;
  } kOrder[] = {{1, true}, {2, false}, {3, true}, {4, false}, {5, false}, {6, true}, {7, false}};
  AddUart(kCom1);
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST", .displayFlag = "FALSE"}));
  ASSERT_EQ(Run(), 0);

  using Runs = std::vector<std::pair<char, size_t>>;
  // Lengthens the last run when the sink is the same, else starts a new one. Both the expected and
  // the observed list are built with it, so they join neighbouring hand-overs in the same way and
  // can be compared directly.
  auto add = [](Runs& runs, char sink, size_t count) {
    if (!runs.empty() && runs.back().first == sink) {
      runs.back().second += count;
    } else {
      runs.emplace_back(sink, count);
    }
  };
  const std::vector<std::string> report = ExpectedReportLines("GUEST", "45", true);
  Runs expected;
  for (const auto& o : kOrder) {
    const size_t length = report[static_cast<size_t>(o.line - 1)].size();
    add(expected, o.portFirst ? 'P' : 'S', o.portFirst ? length + 2 : length);
    add(expected, o.portFirst ? 'S' : 'P', o.portFirst ? length : length + 2);
  }
  Runs handedOver;
  for (const host::TraceEvent& e : machine.trace().events()) {
    // Base + 1 is the interrupt enable register and bit 1 its THRE bit, so writes that turn the
    // interrupt off are not counted. The address also takes the high byte of the divisor while the
    // latch is open; for 48 that is 0 and is not counted either.
    if (e.kind == host::TraceEvent::Kind::kOut && e.port == kCom1 + 1 && (e.value & 0x02) != 0) {
      add(handedOver, 'P', 1);
    } else if (e.kind == host::TraceEvent::Kind::kInterrupt && e.number == video::kInterrupt &&
               e.in.ah() == video::kWriteCells) {
      add(handedOver, 'S', 1);
    }
  }
  EXPECT_EQ(handedOver, expected);
}

// A 40-column screen left by the BBS and a long name: line 6 wraps from
// row 24 to row 25 without a scroll, and from then on each new row scrolls the
// screen up by one; the report ends three rows higher, the cursor on row 25.
TEST_F(GateTest, TheReportScrollsTheScreenOnceItPassesTheLastRow) {
  AddUart(kCom1);
  platform::Regs mode;
  mode.ax = 0x0001;  // 40x25 colour text
  // The mode has to be set before the screen is filled, because setting a video mode clears it.
  platform::Interrupt(video::kInterrupt, mode);
  PrefillScreen();
  const std::string name(255, 'N');
  // "MAYBE" is neither TRUE nor FALSE, so the gate leaves the screen as it found it. With either
  // of the two it would set the screen up itself, and neither the dots nor this test's starting
  // picture would remain.
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = name, .displayFlag = "MAYBE"}));
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Sent(kCom1), ExpectedWireReport(name, "45", true));

  host::TextScreen& screen = machine.screen();
  ASSERT_EQ(screen.columns(), 40);
  // The rows as printed, on a screen without a bottom: 40 bytes a row from
  // row 8; what is seen is the 25 rows that end with the cursor's.
  std::vector<std::string> rows(host::TextScreen::kRows, std::string(40, '.'));
  // Index 7 is row 8, the same start that ExpectScreen uses. The rows above it keep their dots
  // until the scrolls carry the top ones away.
  size_t row = 7;
  for (const std::string& line : ExpectedReportLines(name, "45", true)) {
    // Each line is laid down in pieces of 40 bytes, one to a row. A line whose length is a
    // multiple of 40 fills its last row and adds no empty one.
    for (size_t i = 0; i < line.size(); i += 40, ++row) {
      // A row below the 25th comes into being only when something is to be put there, and each one
      // stands for one scroll. It begins as blanks, not dots, since a scrolled-in row is empty.
      if (row == rows.size()) rows.emplace_back(40, ' ');
      rows[row].replace(0, std::min<size_t>(40, line.size() - i), line.substr(i, 40));
    }
  }
  // The line end after the last line moves the cursor to one more row, which scrolls the screen
  // once more even though nothing is printed there.
  if (row == rows.size()) rows.emplace_back(40, ' ');
  // 28 rows: the report fills indices 7 to 26, which is 20 rows of 40 columns, and the cursor
  // stands on index 27. The screen shows the last 25 of them, so the three at the top are erased
  // next.
  ASSERT_EQ(rows.size(), host::TextScreen::kRows + 3) << "three scrolls";
  rows.erase(rows.begin(), rows.begin() + 3);
  for (int r = 0; r < host::TextScreen::kRows; ++r) {
    std::string shown;
    for (int c = 0; c < 40; ++c) shown.push_back(static_cast<char>(screen.Char(r, c)));
    EXPECT_EQ(shown, rows[static_cast<size_t>(r)]) << "row " << r + 1;
  }
  // Row 25 holds only the cursor, so it shows how the scroll filled it: attribute 0x07, in which
  // the report is printed, and not the 0x1E of the cells that were there before.
  EXPECT_EQ(screen.Attribute(24, 0), 0x07) << "a scrolled-in row is blank in the screen's colours";
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 0);
}

// ---- the local screen by DisplayFlag ---------------------------------------------

struct DisplayCase {
  const char* name;
  std::string flag;
  // With no value the gate must not clear or set up anything: the report is still printed, in
  // 0x07, among dots that keep their old attribute.
  std::optional<uint8_t> clearedTo;  // the attribute of a cleared screen; none: untouched
};

class GateDisplay : public GateTest, public ::testing::WithParamInterface<DisplayCase> {};

// Covers all that setting up the screen changes: the colour it is cleared to, the display page and
// the mode. The report itself appears in each case.
TEST_P(GateDisplay, SetsUpTheScreenOnlyForTrueOrFalse) {
  const DisplayCase& c = GetParam();
  // Starts on page 1, because on page 0 nobody could tell whether the gate had selected the page
  // or merely found it.
  machine.screen().SetPage(1);
  PrefillScreen();
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST", .displayFlag = c.flag}));
  ASSERT_EQ(Run(), 0);
  const std::vector<std::string> report = ExpectedReportLines("GUEST", "45", true);
  if (c.clearedTo) {
    ExpectScreen(report, *c.clearedTo, ' ', *c.clearedTo);
  } else {
    ExpectScreen(report, 0x07, '.', kAttributeUntouched);
  }
  // Only TRUE brings the display back to page 0. FALSE clears the screen but stays on the page
  // that was shown, as do the values that are not recognised.
  EXPECT_EQ(machine.screen().page(), c.flag == "TRUE" ? 0 : 1);
  // Mode 3 is the 80-column colour text mode; none of the flag's values may leave the screen in
  // another one.
  EXPECT_EQ(machine.screen().mode(), 3);
}

// The flag is compared as it stands: small letters or a blank on either side make it neither TRUE
// nor FALSE, and the screen is left alone.
INSTANTIATE_TEST_SUITE_P(DisplayFlag, GateDisplay,
                         ::testing::Values(DisplayCase{"True", "TRUE", 0x0F},
                                           DisplayCase{"False", "FALSE", 0x07},
                                           DisplayCase{"SmallLetters", "true", std::nullopt},
                                           DisplayCase{"BlankBefore", " TRUE", std::nullopt},
                                           DisplayCase{"BlankAfter", "FALSE ", std::nullopt},
                                           DisplayCase{"Empty", "", std::nullopt}),
                         CaseName{});

// ---- the port by ComPort -----------------------------------------------------------

struct PortCase {
  const char* name;
  std::string comPort;
  // Whether a UART is present at COM1, and in the next field at COM2. Leaving one out tests where
  // the gate turns when the port it was told to use is missing.
  bool com1;
  bool com2;
  int reportOn;  // 0: screen only
  // Asks for the check that COM1 was not accessed at all. False only means that the check is not
  // made, because in those cases the gate has reason to look at COM1.
  bool com1Untouched;
};

class GatePort : public GateTest, public ::testing::WithParamInterface<PortCase> {};

// Three minutes refuse the caller in each case, so LOOP starts and atLoop can show that whichever
// port was opened had been given back by then.
TEST_P(GatePort, ChoosesThePortByLineSix) {
  const PortCase& c = GetParam();
  if (c.com1) AddUart(kCom1);
  if (c.com2) AddUart(kCom2);
  directory.Write("SFDOORS.DAT",
                  DropFileBytes(DropFile{.userName = "GUEST", .comPort = c.comPort, .minutesLeft = "3"}));
  ASSERT_EQ(Run(), kExitRefused);
  const std::vector<std::string> report = ExpectedReportLines("GUEST", "3", false);
  // Both ports are compared in each case, so a report sent to the wrong port, or to both, fails
  // even if the right one got its copy.
  EXPECT_EQ(Sent(kCom1), c.reportOn == 1 ? WithLineEnds(report) : "");
  EXPECT_EQ(Sent(kCom2), c.reportOn == 2 ? WithLineEnds(report) : "");
  ExpectScreen(report, 0x0F, ' ', 0x0F);
  if (c.com1Untouched) {
    EXPECT_FALSE(PortTouched(com::kCom1.base));
  }
  EXPECT_EQ(atLoop, before);
  EXPECT_EQ(started, std::vector<std::string>{"LOOP"});
}

// Only the exact texts 2, 3 and 4 name another port; the rest, " 2" and "COM2" included, mean port
// 1. The fallback goes one way: a missing COM1 leads to COM2, but a missing COM2 leads to the
// screen alone, even with COM1 present.
INSTANTIATE_TEST_SUITE_P(ComPort, GatePort,
                         ::testing::Values(PortCase{"One", "1", true, true, 1, false},
                                           PortCase{"Two", "2", true, true, 2, true},
                                           PortCase{"Empty", "", true, true, 1, false},
                                           // COM3 alone, as COM2 is: no UART there, the screen only.
                                           PortCase{"Three", "3", true, true, 0, true},
                                           PortCase{"Four", "4", true, true, 0, true},
                                           PortCase{"Five", "5", true, true, 1, false},
                                           PortCase{"ComTwo", "COM2", true, true, 1, false},
                                           PortCase{"BlankTwo", " 2", true, true, 1, false},
                                           PortCase{"OneMissingGoesToTwo", "1", false, true, 2, false},
                                           PortCase{"TwoMissingScreenOnly", "2", true, false, 0, true},
                                           PortCase{"NoUarts", "1", false, false, 0, false}),
                         CaseName{});

// ---- a local logon: the caller at the sysop's keyboard -----------------------------

struct LocalLogonCase {
  const char* name;
  // Decides between a local logon and a caller on the line; comPort is then ignored for a local
  // logon, as the case with port 2 shows.
  std::string callerSpeed;  // line 5
  std::string comPort;      // line 6
  std::string minutes;
  bool local;
};

class GateLocalLogon : public GateTest, public ::testing::WithParamInterface<LocalLogonCase> {};

// A local logon leaves both UARTs and everything that leads to them exactly
// as found, not one register read; the screen, the pause, the decision and
// LOOP are those of any run. Any other speed is a caller on the line.
TEST_P(GateLocalLogon, TouchesNoPortAndReportsOnTheScreenAlone) {
  const LocalLogonCase& c = GetParam();
  // Both UARTs are attached although a local logon needs neither. Without them, bytes sent by
  // mistake would go nowhere and the check for silence would prove nothing.
  host::Uart8250& com1 = AddUart(kCom1);
  host::Uart8250& com2 = AddUart(kCom2);
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST",
                                                        .callerSpeed = c.callerSpeed,
                                                        .comPort = c.comPort,
                                                        .minutesLeft = c.minutes,
                                                        .displayFlag = "FALSE"}));
  // Must come after the set-up and before Run(), as it is the picture that the machine is compared
  // with at the end. It serves the caller cases too: a port that was used must be given back as
  // completely as one that was not.
  const PcSnapshot found = TakeSnapshot(machine, nullptr);
  const bool admitted = c.minutes == "45";
  ASSERT_EQ(Run(), ExitStatusFor(admitted));

  const std::vector<std::string> report = ExpectedReportLines("GUEST", c.minutes, admitted);
  ExpectScreen(report, 0x07, ' ', 0x07);
  EXPECT_EQ(started, admitted ? std::vector<std::string>{} : std::vector<std::string>{"LOOP"});
  // Differences lists what changed, so comparing with an empty list makes a failure name the items
  // instead of merely saying that two snapshots differ.
  EXPECT_EQ(Differences(found, TakeSnapshot(machine, nullptr)), std::vector<std::string>{});
  if (c.local) {
    EXPECT_EQ(com1.SentText() + com2.SentText(), "");
    EXPECT_FALSE(PortTouched(com::kCom1.base)) << "COM1";
    EXPECT_FALSE(PortTouched(com::kCom2.base)) << "COM2";
    // Exactly the ticks of the pause, 19 or 55: the run may spend no time on looking for a UART or
    // waiting for a line.
    EXPECT_EQ(machine.BiosTicks() - startTicks, admitted ? 19u : 55u) << "the pause alone";
  } else {
    EXPECT_EQ(Sent(c.comPort == "2" ? kCom2 : kCom1), WithLineEnds(report));
  }
}

// Only the single character "0" means a local logon. "00" and " 0" would be zero as numbers but
// count as a caller, which shows that the text is compared and not its value.
INSTANTIATE_TEST_SUITE_P(
    CallerSpeed, GateLocalLogon,
    ::testing::Values(LocalLogonCase{"ZeroAdmitted", "0", "1", "45", true},
                      LocalLogonCase{"ZeroRefused", "0", "1", "3", true},
                      LocalLogonCase{"ZeroWithPortTwo", "0", "2", "45", true},
                      LocalLogonCase{"TwoZerosAreACaller", "00", "1", "45", false},
                      LocalLogonCase{"BlankZeroIsACaller", " 0", "1", "45", false},
                      LocalLogonCase{"EmptyIsACaller", "", "2", "3", false}),
    CaseName{});

// ---- every board's drop file -------------------------------------------------------

enum class Shown : uint8_t { kBright, kPlain, kLeftAlone };

struct BoardFile {
  std::string name;  // within the test's directory, / between folders; a name ending in '/' is a directory
  // Written and later read back byte for byte. For a name ending in '/' only the directory is made
  // and this stays unused.
  std::string bytes;
};

// One run of the gate on a set of drop files, together with which of them wins, seen through the
// name, minutes, port and screen it leads to. The last four fields have defaults, so most cases
// can leave them out.
struct BoardFileCase {
  const char* name;
  std::vector<BoardFile> files;
  // May differ from the text in the file: names are cut at 255 bytes, and some formats join a
  // first and a last name or carry padding.
  std::string userName;  // as the report shows it
  std::string minutes;
  int reportOn;  // 1 to 4; 0: a local logon, no port touched (a UART at every port)
  Shown screen;
  bool dosProgram = false;  // the DOS program's list of drop files
  std::string tail = "";    // the command tail
  // Relative to the test's directory. Empty means the directory itself, since joining an empty
  // path leaves it where it is.
  std::string from = "";    // where the gate runs, within the test's directory
};

// The files of a case, each folder made on the way.
void WriteFiles(const DropDirectory& directory, const std::vector<BoardFile>& files) {
  for (const BoardFile& file : files) {
    const std::filesystem::path path = directory.path() / file.name;
    // A directory bearing a drop file's name checks that the gate does not take it for the file.
    // The name must not be empty, because back() needs a last character.
    if (file.name.back() == '/') {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      directory.Write(file.name, file.bytes);
    }
  }
}

class GateBoardFile : public GateTest, public ::testing::WithParamInterface<BoardFileCase> {};

// The same checks for each format: the report on one port and no other, the screen as the file's
// graphics field asks, LOOP only for a refusal, the machine as found and the drop files unchanged.
TEST_P(GateBoardFile, ReadsTheFieldsOfTheDropFileChosen) {
  const BoardFileCase& c = GetParam();
  // A UART at each of the four ports, so that a report sent to the wrong one is caught there and
  // not lost, and so that no choice falls back for want of hardware.
  for (const uint16_t base : {kCom1, kCom2, kCom3, kCom4}) AddUart(base);
  PrefillScreen();
  WriteFiles(directory, c.files);
  std::filesystem::create_directories(directory.path() / c.from);
  // Done after the directory has been made, and in place of the directory that the fixture's
  // constructor set. Relative arguments such as ..\NODE2 start from here.
  machine.SetDirectory((directory.path() / c.from).string());
  machine.SetCommandTail(c.tail);
  const PcSnapshot found = TakeSnapshot(machine, nullptr);
  // Works out the expected decision from the minutes with the limit of 6. An empty text gives 0
  // and is refused, as are the negative numbers.
  const bool admitted = std::atoi(c.minutes.c_str()) >= 6;
  ASSERT_EQ(Run(c.dosProgram ? gate::kDosDropFiles : gate::kNativeDropFiles), ExitStatusFor(admitted))
      << machine.StandardError();

  const std::vector<std::string> report = ExpectedReportLines(c.userName, c.minutes, admitted);
  int port = 0;
  for (const uint16_t base : {kCom1, kCom2, kCom3, kCom4}) {
    ++port;
    EXPECT_EQ(Sent(base), c.reportOn == port ? WithLineEnds(report) : "") << "COM" << port;
  }
  if (c.reportOn == 0) {
    for (const uint16_t base : {kCom1, kCom2, kCom3, kCom4})
      EXPECT_FALSE(PortTouched(base)) << "a local logon touches no port";
  }
  switch (c.screen) {
    case Shown::kBright:
      ExpectScreen(report, 0x0F, ' ', 0x0F);
      break;
    case Shown::kPlain:
      ExpectScreen(report, 0x07, ' ', 0x07);
      break;
    case Shown::kLeftAlone:
      ExpectScreen(report, 0x07, '.', kAttributeUntouched);
      break;
  }
  EXPECT_EQ(started, admitted ? std::vector<std::string>{} : std::vector<std::string>{"LOOP"});
  // Covers COM3 and COM4, which the states recorded by Run() leave out, along with the rest of the
  // snapshot.
  EXPECT_EQ(Differences(found, TakeSnapshot(machine, nullptr)), std::vector<std::string>{});
  for (const BoardFile& file : c.files) {
    if (file.name.back() != '/') {
      // The drop file belongs to the board, and other programs may read it after the gate. It must
      // keep each byte, also when it was not the one chosen.
      EXPECT_EQ(directory.Read(file.name), file.bytes) << file.name << " is never written";
    }
  }
}

// The first `count` lines, each with its line end, to make a file that stops early but not in the
// middle of a line. `count` must not exceed the number of lines, or the end iterator would lie
// beyond the vector.
std::string Lines(const std::vector<std::string>& lines, size_t count) {
  return WithLineEnds(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(count)));
}

// With kLast100 this tests the cut of a joined name: 200 bytes, one blank and 54 of the 100 make
// 255. kName300 is longer than that by itself, so not even the blank after it finds room.
const std::string kFirst200(200, 'F');
const std::string kLast100(100, 'L');
const std::string kName300(300, 'N');

const std::string kPcboard = DropFileBytes(PcboardSys{});

// Each group changes one field of a format's default file. CHAIN.TXT gives seconds, and the
// minutes are rounded down: 2700 gives 45, 59940 gives 999, 359.99 gives 5 and -30 gives -1, not
// 0. Fields missing from a short file read as empty, so ten lines of DOOR.SYS yield a name but no
// minutes, port 1 and an untouched screen.
INSTANTIATE_TEST_SUITE_P(
    Formats, GateBoardFile,
    ::testing::Values(
        BoardFileCase{"SfdoorsDat", {{"SFDOORS.DAT", DropFileBytes(DropFile{})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        // DOOR.SYS: line 1 COMn:, 10 the name, 19 the minutes, 20 the graphics.
        BoardFileCase{"DoorSys", {{"DOOR.SYS", DropFileBytes(DoorSys{})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"DoorSysOlder31Lines",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.minutesLeft = "5", .graphics = "NG", .older = true})}},
                      "JOHN SMITH", "5", 1, Shown::kPlain},
        BoardFileCase{"DoorSysRip", {{"DOOR.SYS", DropFileBytes(DoorSys{.graphics = "RIP"})}}, "JOHN SMITH",
                      "45", 1, Shown::kBright},
        BoardFileCase{"DoorSysSevenBitCaller", {{"DOOR.SYS", DropFileBytes(DoorSys{.graphics = "7E"})}},
                      "JOHN SMITH", "45", 1, Shown::kLeftAlone},
        BoardFileCase{"DoorSysGraphicsInSmallLetters",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.graphics = "gr"})}}, "JOHN SMITH", "45", 1,
                      Shown::kLeftAlone},
        BoardFileCase{"DoorSysCom2", {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM2:"})}}, "JOHN SMITH",
                      "45", 2, Shown::kBright},
        BoardFileCase{"DoorSysCom12IsNotPortTwo", {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM12:"})}},
                      "JOHN SMITH", "45", 1, Shown::kBright},
        // One board writes the port without its colon.
        BoardFileCase{"DoorSysCom2WithoutColon",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM2"})}}, "JOHN SMITH", "45", 2,
                      Shown::kBright},
        BoardFileCase{"DoorSysCom0WithoutColonIsLocal",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM0", .minutesLeft = "3"})}},
                      "JOHN SMITH", "3", 0, Shown::kBright},
        BoardFileCase{"DoorSysCom3", {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM3:"})}}, "JOHN SMITH",
                      "45", 3, Shown::kBright},
        BoardFileCase{"DoorSysCom4WithoutColon", {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM4"})}},
                      "JOHN SMITH", "45", 4, Shown::kBright},
        BoardFileCase{"DoorSysCom2ColonColonIsNotPortTwo",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM2::"})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"DoorSysTwoAloneIsNotPortTwo", {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "2"})}},
                      "JOHN SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"DoorSysCom0IsLocal",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM0:", .minutesLeft = "-1"})}},
                      "JOHN SMITH", "-1", 0, Shown::kBright},
        BoardFileCase{"DoorSysNameCutTo255",
                      {{"DOOR.SYS", DropFileBytes(DoorSys{.userName = kName300})}}, kName300.substr(0, 255), "45",
                      1, Shown::kBright},
        BoardFileCase{"DoorSysTenLinesOnly", {{"DOOR.SYS", Lines(DropFileLines(DoorSys{}), 10)}},
                      "JOHN SMITH", "", 1, Shown::kLeftAlone},
        // DORINFO1.DEF: line 4 COMn, 7 and 8 the name, 10 the graphics, 12 the minutes.
        BoardFileCase{"Dorinfo1Def", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"Dorinfo1DefNoLastName",
                      {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.lastName = "", .graphics = "0"})}}, "JOHN",
                      "45", 1, Shown::kPlain},
        BoardFileCase{"Dorinfo1DefNoFirstName", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = ""})}},
                      " SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"Dorinfo1DefNameCutTo255",
                      {{"DORINFO1.DEF",
                        DropFileBytes(Dorinfo1Def{.firstName = kFirst200, .lastName = kLast100})}},
                      kFirst200 + " " + kLast100.substr(0, 54), "45", 1, Shown::kBright},
        BoardFileCase{"Dorinfo1DefFirstNameFillsTheLine",
                      {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = kName300})}},
                      kName300.substr(0, 255), "45", 1, Shown::kBright},
        BoardFileCase{"Dorinfo1DefRicherGraphics",
                      {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.graphics = "27", .minutesLeft = "3"})}},
                      "JOHN SMITH", "3", 1, Shown::kBright},
        BoardFileCase{"Dorinfo1DefGraphicsMinusOne",
                      {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.graphics = "-1"})}}, "JOHN SMITH", "45", 1,
                      Shown::kLeftAlone},
        // Every digit counts, and only digits: 9 is the highest, '/' and ':' lie just outside.
        BoardFileCase{"Dorinfo1DefGraphicsNine", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.graphics = "9"})}},
                      "JOHN SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"Dorinfo1DefGraphicsSlash", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.graphics = "/"})}},
                      "JOHN SMITH", "45", 1, Shown::kLeftAlone},
        BoardFileCase{"Dorinfo1DefGraphicsColon", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.graphics = ":"})}},
                      "JOHN SMITH", "45", 1, Shown::kLeftAlone},
        BoardFileCase{"Dorinfo1DefCom2", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM2"})}},
                      "JOHN SMITH", "45", 2, Shown::kBright},
        BoardFileCase{"Dorinfo1DefCom0IsLocal",
                      {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM0", .minutesLeft = "2"})}},
                      "JOHN SMITH", "2", 0, Shown::kBright},
        BoardFileCase{"Dorinfo1DefSevenLinesOnly", {{"DORINFO1.DEF", Lines(DropFileLines(Dorinfo1Def{}), 7)}},
                      "JOHN", "", 1, Shown::kLeftAlone},
        // DOOR32.SYS: line 1 the comm type, 6 the name, 9 the minutes, 10 the emulation.
        BoardFileCase{"Door32SysTelnet", {{"DOOR32.SYS", DropFileBytes(Door32Sys{})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"Door32SysSerialPlain",
                      {{"DOOR32.SYS", DropFileBytes(Door32Sys{.commType = "1", .emulation = "0"})}},
                      "JOHN SMITH", "45", 1, Shown::kPlain},
        BoardFileCase{"Door32SysEmulationFour", {{"DOOR32.SYS", DropFileBytes(Door32Sys{.emulation = "4"})}},
                      "JOHN SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"Door32SysEmulationFive", {{"DOOR32.SYS", DropFileBytes(Door32Sys{.emulation = "5"})}},
                      "JOHN SMITH", "45", 1, Shown::kLeftAlone},
        BoardFileCase{"Door32SysCommTypeZeroIsLocal",
                      {{"DOOR32.SYS", DropFileBytes(Door32Sys{.commType = "0", .minutesLeft = "4"})}},
                      "JOHN SMITH", "4", 0, Shown::kBright},
        BoardFileCase{"Door32SysCommTypeTwoIsStillPortOne",
                      {{"DOOR32.SYS", DropFileBytes(Door32Sys{.commType = "2", .handle = "2"})}}, "JOHN SMITH",
                      "45", 1, Shown::kBright},
        BoardFileCase{"Door32SysFiveLinesOnly", {{"DOOR32.SYS", Lines(DropFileLines(Door32Sys{}), 5)}}, "", "",
                      1, Shown::kLeftAlone},
        // Names in small letters, as boards on Linux write them.
        BoardFileCase{"SmallLetters", {{"door.sys", DropFileBytes(DoorSys{.comPort = "COM2:"})}}, "JOHN SMITH",
                      "45", 2, Shown::kBright},
        BoardFileCase{"MixedLetters", {{"Door32.Sys", DropFileBytes(Door32Sys{.commType = "0"})}},
                      "JOHN SMITH", "45", 0, Shown::kBright},
        // Which file wins: SFDOORS.DAT, then DOOR32.SYS, DOOR.SYS, DORINFO1.DEF.
        BoardFileCase{"SfdoorsDatBeforeEveryOther",
                      {{"DOOR32.SYS", DropFileBytes(Door32Sys{.userName = "DOOR32"})},
                       {"DOOR.SYS", DropFileBytes(DoorSys{.userName = "DOORSYS"})},
                       {"SFDOORS.DAT", DropFileBytes(DropFile{.userName = "SFDOORS", .displayFlag = "FALSE"})}},
                      "SFDOORS", "45", 1, Shown::kPlain},
        BoardFileCase{"Door32SysBeforeDoorSys",
                      {{"door.sys", DropFileBytes(DoorSys{.userName = "DOORSYS"})},
                       {"door32.sys", DropFileBytes(Door32Sys{.userName = "DOOR32"})},
                       {"dorinfo1.def", DropFileBytes(Dorinfo1Def{.firstName = "DORINFO"})}},
                      "DOOR32", "45", 1, Shown::kBright},
        BoardFileCase{"DoorSysBeforeDorinfo1Def",
                      {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = "DORINFO"})},
                       {"DOOR.SYS", DropFileBytes(DoorSys{.userName = "DOORSYS"})}},
                      "DOORSYS", "45", 1, Shown::kBright},
        BoardFileCase{"SfdoorsDatDirectoryIsNotThere",
                      {{"SFDOORS.DAT/", ""}, {"DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM2:"})}},
                      "JOHN SMITH", "45", 2, Shown::kBright},
        // The DOS program never reads DOOR32.SYS.
        BoardFileCase{"DosProgramPassesOverDoor32Sys",
                      {{"DOOR32.SYS", DropFileBytes(Door32Sys{.userName = "DOOR32"})},
                       {"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = "DORINFO", .lastName = ""})}},
                      "DORINFO", "45", 1, Shown::kBright, true},
        BoardFileCase{"DosProgramReadsDoorSys", {{"DOOR.SYS", DropFileBytes(DoorSys{.minutesLeft = "3"})}},
                      "JOHN SMITH", "3", 1, Shown::kBright, true},
        // SFDOORS.DAT's port 3 or 4 is that port alone, as 2 is.
        BoardFileCase{"SfdoorsDatPort3", {{"SFDOORS.DAT", DropFileBytes(DropFile{.comPort = "3"})}}, "JOHN SMITH",
                      "45", 3, Shown::kBright},
        BoardFileCase{"SfdoorsDatPort4", {{"SFDOORS.DAT", DropFileBytes(DropFile{.comPort = "4"})}}, "JOHN SMITH",
                      "45", 4, Shown::kBright},
        BoardFileCase{"SfdoorsDatCom4IsNotItsSpelling",
                      {{"SFDOORS.DAT", DropFileBytes(DropFile{.comPort = "COM4"})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"DorinfoDefCom3", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM3"})}},
                      "JOHN SMITH", "45", 3, Shown::kBright},
        BoardFileCase{"DorinfoDefCom4Colon", {{"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM4:"})}},
                      "JOHN SMITH", "45", 4, Shown::kBright},
        // CHAIN.TXT: line 3 the name, 14 ANSI, 15 remote, 16 seconds, 21 the port.
        BoardFileCase{"ChainTxt", {{"CHAIN.TXT", DropFileBytes(ChainTxt{})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"ChainTxtSecondsPaddedWithHundredths",
                      {{"CHAIN.TXT", DropFileBytes(ChainTxt{.ansi = "0", .secondsLeft = "    2700.00"})}},
                      "JOHN SMITH", "45", 1, Shown::kPlain},
        BoardFileCase{"ChainTxtSecondsBeyond16Bits",
                      {{"CHAIN.TXT", DropFileBytes(ChainTxt{.secondsLeft = "59940"})}}, "JOHN SMITH", "999", 1,
                      Shown::kBright},
        BoardFileCase{"ChainTxtSecondsRoundedDown",
                      {{"CHAIN.TXT", DropFileBytes(ChainTxt{.secondsLeft = "359.99"})}}, "JOHN SMITH", "5", 1,
                      Shown::kBright},
        BoardFileCase{"ChainTxtNegativeSecondsRoundedDown",
                      {{"CHAIN.TXT", DropFileBytes(ChainTxt{.secondsLeft = "-30"})}}, "JOHN SMITH", "-1", 1,
                      Shown::kBright},
        BoardFileCase{"ChainTxtNoSeconds", {{"CHAIN.TXT", DropFileBytes(ChainTxt{.secondsLeft = ""})}},
                      "JOHN SMITH", "0", 1, Shown::kBright},
        BoardFileCase{"ChainTxtLocal",
                      {{"CHAIN.TXT", DropFileBytes(ChainTxt{.remote = "0", .secondsLeft = "180", .port = "2"})}},
                      "JOHN SMITH", "3", 0, Shown::kBright},
        BoardFileCase{"ChainTxtPort2", {{"CHAIN.TXT", DropFileBytes(ChainTxt{.port = "2"})}}, "JOHN SMITH", "45",
                      2, Shown::kBright},
        BoardFileCase{"ChainTxtPort4", {{"chain.txt", DropFileBytes(ChainTxt{.port = "4"})}}, "JOHN SMITH", "45",
                      4, Shown::kBright},
        BoardFileCase{"ChainTxtAnsiTwoLeavesTheScreen", {{"CHAIN.TXT", DropFileBytes(ChainTxt{.ansi = "2"})}},
                      "JOHN SMITH", "45", 1, Shown::kLeftAlone},
        // CALLINFO.BBS: line 1 the name, 5 the minutes, 6 COLOR or MONO, 28 LOCAL, 29 the port.
        BoardFileCase{"CallinfoBbs", {{"CALLINFO.BBS", DropFileBytes(CallinfoBbs{})}}, "JOHN SMITH", "45", 1,
                      Shown::kBright},
        BoardFileCase{"CallinfoBbsMonoOnCom2",
                      {{"CALLINFO.BBS", DropFileBytes(CallinfoBbs{.colour = "MONO", .port = "COM2"})}},
                      "JOHN SMITH", "45", 2, Shown::kPlain},
        BoardFileCase{"CallinfoBbsBarePort3",
                      {{"callinfo.bbs", DropFileBytes(CallinfoBbs{.minutesLeft = "5", .port = "3"})}},
                      "JOHN SMITH", "5", 3, Shown::kBright},
        BoardFileCase{"CallinfoBbsLocal",
                      {{"CALLINFO.BBS", DropFileBytes(CallinfoBbs{.minutesLeft = "2", .logon = "LOCAL"})}},
                      "JOHN SMITH", "2", 0, Shown::kBright},
        // PCBOARD.SYS: the full name at 84, the minutes at 109, the port at 125, ANSI at 128.
        BoardFileCase{"PcboardSys", {{"PCBOARD.SYS", kPcboard}}, "JOHN SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"PcboardSysNamePaddedWithNuls",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.namePad = '\0', .ansi = '0'})}}, "JOHN SMITH",
                      "45", 1, Shown::kPlain},
        BoardFileCase{"PcboardSysNameOfTwentyFive",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.fullName = std::string(30, 'Z')})}},
                      std::string(25, 'Z'), "45", 1, Shown::kBright},
        BoardFileCase{"PcboardSysBinaryPort2AndDigitAnsi",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.port = 2, .ansi = '1'})}}, "JOHN SMITH", "45", 2,
                      Shown::kBright},
        BoardFileCase{"PcboardSysPort4", {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.port = '4'})}}, "JOHN SMITH",
                      "45", 4, Shown::kBright},
        BoardFileCase{"PcboardSysOtherAnsiLeavesTheScreen",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.port = 0, .ansi = 'Y'})}}, "JOHN SMITH", "45", 1,
                      Shown::kLeftAlone},
        // 26 minutes are the byte 1Ah, which ends no binary record.
        BoardFileCase{"PcboardSysMinutesOf26", {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.minutesLeft = 26})}},
                      "JOHN SMITH", "26", 1, Shown::kBright},
        BoardFileCase{"PcboardSysNegativeMinutes",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.minutesLeft = -300, .size = 129})}}, "JOHN SMITH",
                      "-300", 1, Shown::kBright},
        BoardFileCase{"PcboardSysLocalSpeed",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.minutesLeft = 5, .connectSpeed = "Local"})}},
                      "JOHN SMITH", "5", 0, Shown::kBright},
        BoardFileCase{"PcboardSysPortDigitZeroIsLocal",
                      {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.minutesLeft = 5, .port = '0', .size = 151})}},
                      "JOHN SMITH", "5", 0, Shown::kBright},
        // DORINFOx.DEF after the node, when no DORINFO1.DEF is there.
        BoardFileCase{"DorinfoDefOfNode2", {{"DORINFO2.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM2"})}},
                      "JOHN SMITH", "45", 2, Shown::kBright},
        BoardFileCase{"DorinfoDefOfNodeA", {{"dorinfoa.def", DropFileBytes(Dorinfo1Def{})}}, "JOHN SMITH", "45",
                      1, Shown::kBright},
        BoardFileCase{"DorinfoDefOfNode11", {{"DORINFO11.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM4"})}},
                      "JOHN SMITH", "45", 4, Shown::kBright},
        BoardFileCase{"DorinfoDefOfNode2OnDos", {{"DORINFO2.DEF", DropFileBytes(Dorinfo1Def{})}}, "JOHN SMITH",
                      "45", 1, Shown::kBright, true},
        BoardFileCase{"Dorinfo1DefBeforeAnother",
                      {{"DORINFO2.DEF", DropFileBytes(Dorinfo1Def{.firstName = "TWO"})},
                       {"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = "ONE"})}},
                      "ONE SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"NoMarkAndThreeMarksAreNoNodesFile",
                      {{"DORINFO.DEF", DropFileBytes(Dorinfo1Def{.firstName = "NONE"})},
                       {"DORINFO123.DEF", DropFileBytes(Dorinfo1Def{.firstName = "THREE"})},
                       {"DORINFO#.DEF", DropFileBytes(Dorinfo1Def{.firstName = "HASH"})},
                       {"DORINFO7.DEF", DropFileBytes(Dorinfo1Def{.firstName = "SEVEN"})}},
                      "SEVEN SMITH", "45", 1, Shown::kBright},
        // The order with no argument: CHAIN.TXT after DORINFO1.DEF, CALLINFO.BBS, PCBOARD.SYS, then DORINFOx.DEF.
        BoardFileCase{"DorinfoDefBeforeChainTxt",
                      {{"CHAIN.TXT", DropFileBytes(ChainTxt{.realName = "CHAIN"})},
                       {"DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = "DORINFO"})}},
                      "DORINFO SMITH", "45", 1, Shown::kBright},
        BoardFileCase{"ChainTxtBeforeCallinfoBbs",
                      {{"CALLINFO.BBS", DropFileBytes(CallinfoBbs{.userName = "CALLINFO"})},
                       {"PCBOARD.SYS", kPcboard},
                       {"CHAIN.TXT", DropFileBytes(ChainTxt{.realName = "CHAIN"})}},
                      "CHAIN", "45", 1, Shown::kBright},
        BoardFileCase{"CallinfoBbsBeforePcboardSys",
                      {{"PCBOARD.SYS", kPcboard}, {"CALLINFO.BBS", DropFileBytes(CallinfoBbs{.userName = "CALLINFO"})}},
                      "CALLINFO", "45", 1, Shown::kBright},
        BoardFileCase{"PcboardSysBeforeDorinfoxDef",
                      {{"DORINFO2.DEF", DropFileBytes(Dorinfo1Def{.firstName = "DORINFO"})}, {"PCBOARD.SYS", kPcboard}},
                      "JOHN SMITH", "45", 1, Shown::kBright},
        // The drop file named on the command line, wherever the gate runs.
        BoardFileCase{"ArgumentNamesTheFile",
                      {{"SFDOORS.DAT", DropFileBytes(DropFile{.userName = "SFDOORS"})},
                       {"CHAIN.TXT", DropFileBytes(ChainTxt{.realName = "CHAIN", .port = "3"})}},
                      "CHAIN", "45", 3, Shown::kBright, false, " CHAIN.TXT"},
        BoardFileCase{"ArgumentInSmallLetters", {{"NODE2/DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM2:"})}},
                      "JOHN SMITH", "45", 2, Shown::kBright, true, "node2\\door.sys"},
        BoardFileCase{"ArgumentFromAnotherDirectory",
                      {{"NODE2/DOOR.SYS", DropFileBytes(DoorSys{.comPort = "COM4:", .userName = "NODE TWO"})},
                       {"DOORS/GAME/DOOR.SYS", DropFileBytes(DoorSys{.userName = "WRONG NODE"})}},
                      "NODE TWO", "45", 4, Shown::kBright, true, " ..\\..\\NODE2\\DOOR.SYS", "DOORS/GAME"},
        BoardFileCase{"ArgumentIsADirectory",
                      {{"NODE2/DORINFO2.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM2", .firstName = "TWO"})},
                       {"DOORS/DORINFO1.DEF", DropFileBytes(Dorinfo1Def{.firstName = "WRONG"})}},
                      "TWO SMITH", "45", 2, Shown::kBright, true, "..\\NODE2", "DOORS"},
        BoardFileCase{"ArgumentIsADirectoryWithItsSeparator",
                      {{"node2/pcboard.sys", kPcboard}}, "JOHN SMITH", "45", 1, Shown::kBright, false, "NODE2/"},
        BoardFileCase{"ArgumentNamesOneOfSeveralNodesFiles",
                      {{"DORINFO2.DEF", DropFileBytes(Dorinfo1Def{.firstName = "TWO"})},
                       {"DORINFO3.DEF", DropFileBytes(Dorinfo1Def{.comPort = "COM3", .firstName = "THREE"})}},
                      "THREE SMITH", "45", 3, Shown::kBright, false, "DORINFO3.DEF"},
        BoardFileCase{"ArgumentInQuotesWithABlank",
                      {{"NODE 2/DOOR32.SYS", DropFileBytes(Door32Sys{.userName = "BLANK"})}}, "BLANK", "45", 1,
                      Shown::kBright, false, "\"NODE 2/DOOR32.SYS\""}),
    CaseName{});

// None of the drop files there: the run ends as for a missing SFDOORS.DAT,
// and the DOS program does not count DOOR32.SYS as one.
TEST_F(GateTest, NoDropFileOfItsListEndsWithError53) {
  AddUart(kCom1);
  directory.Write("DOOR32.SYS", DropFileBytes(Door32Sys{}));
  // A name that begins like a drop file's but goes on. It must not match, or a backup copy would
  // be taken for the board's current file.
  directory.Write("DOOR.SYS.BAK", DropFileBytes(DoorSys{}));
  const PcSnapshot found = TakeSnapshot(machine, nullptr);
  EXPECT_EQ(Run(gate::kDosDropFiles), kExitFileNotFound);
  // The message names the files of the DOS program's own list, and kNoNativeDropFile is expected
  // from the other program, so the wrong list would show in the text as well as in the status.
  EXPECT_EQ(machine.StandardError(), kNoDosDropFile + "\r\n");
  EXPECT_FALSE(PortTouched(com::kCom1.base));
  EXPECT_EQ(Differences(found, TakeSnapshot(machine, nullptr)), std::vector<std::string>{});
}

// ---- a drop file that cannot be chosen -----------------------------------------------

struct ChoiceCase {
  // The counterpart of BoardFileCase for runs in which no drop file can be used. There is no
  // report to expect, only a status and the text on standard error.
  const char* name;
  std::vector<BoardFile> files;
  // Relative paths in it start from `from`. The expected errors quote the path as it was typed,
  // backslashes included, but without the blanks around it.
  std::string tail;
  int status;
  std::string error;  // the run-time's report, without its line end
  bool dosProgram = false;
  std::string from = "";
};

class GateDropFileChoice : public GateTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The run ends before the screen, the port or LOOP, with the report naming
// what was looked for or given, and everything as found.
TEST_P(GateDropFileChoice, EndsWithItsErrorNamingWhatItLookedForAndTouchesNothing) {
  const ChoiceCase& c = GetParam();
  // Two UARTs are attached just so that the test can show that neither was touched; the failure
  // comes before a port has been chosen.
  AddUart(kCom1);
  AddUart(kCom2);
  WriteFiles(directory, c.files);
  std::filesystem::create_directories(directory.path() / c.from);
  machine.SetDirectory((directory.path() / c.from).string());
  machine.SetCommandTail(c.tail);
  const PcSnapshot found = TakeSnapshot(machine, nullptr);
  EXPECT_EQ(Run(c.dosProgram ? gate::kDosDropFiles : gate::kNativeDropFiles), c.status);
  EXPECT_EQ(machine.StandardError(), c.error + "\r\n");
  EXPECT_FALSE(PortTouched(kCom1) || PortTouched(kCom2));
  EXPECT_TRUE(started.empty());
  // Matters most for the PCBOARD.SYS cases, where the file was opened before it proved too short.
  // Ending with an error must still close it.
  EXPECT_EQ(machine.OpenFiles(), 0u);
  EXPECT_EQ(Differences(found, TakeSnapshot(machine, nullptr)), std::vector<std::string>{});
}

// Serves as content under many names, even SFDOORS.DAT and DOOR.BAK, because in these cases the
// choice fails on the names and what the files hold plays no part.
const std::string kDorinfo = DropFileBytes(Dorinfo1Def{});

// A path that does not exist is "File not found", an existing file whose name is no drop file's is
// "Bad argument", and a PCBOARD.SYS too short for its fields is an I/O error: ANSI is at offset
// 128, so 129 bytes suffice and 128 do not. A directory named on the command line is searched
// alone: SFDOORS.DAT beside NODE2 is not used instead.
INSTANTIATE_TEST_SUITE_P(
    Choices, GateDropFileChoice,
    ::testing::Values(
        ChoiceCase{"NamedFileNotThere", {{"DOOR.SYS", DropFileBytes(DoorSys{})}}, "NODE2\\DOOR.SYS",
                   kExitFileNotFound, "File not found: NODE2\\DOOR.SYS"},
        ChoiceCase{"NamedFileIsADirectory", {{"NODE2/DOOR.SYS/", ""}}, " NODE2/DOOR.SYS ", kExitFileNotFound,
                   "File not found: NODE2/DOOR.SYS"},
        ChoiceCase{"DirectoryNotThere", {}, "..\\NODE9", kExitFileNotFound, "File not found: ..\\NODE9", false,
                   "NODE1"},
        ChoiceCase{"DirectoryWithoutDropFile", {{"NODE2/DOOR.BAK", kDorinfo}, {"SFDOORS.DAT", kDorinfo}}, "NODE2",
                   kExitFileNotFound, kNoNativeDropFile + " in NODE2"},
        ChoiceCase{"DirectoryWithoutDropFileOnDos", {{"NODE2/DORINFO12.DEF", kDorinfo}}, "NODE2\\",
                   kExitFileNotFound, kNoDosDropFile + " in NODE2\\", true},
        ChoiceCase{"NoDropFilesName", {{"NOTES.TXT", "x"}}, "NOTES.TXT", kExitBadArgument,
                   "Bad argument: NOTES.TXT: no drop file or directory"},
        ChoiceCase{"Door32SysOnDos", {{"DOOR32.SYS", DropFileBytes(Door32Sys{})}}, "DOOR32.SYS", kExitBadArgument,
                   "Bad argument: DOOR32.SYS: no drop file or directory", true},
        ChoiceCase{"TwoDigitNodeOnDos", {{"DORINFO11.DEF", kDorinfo}}, "DORINFO11.DEF", kExitBadArgument,
                   "Bad argument: DORINFO11.DEF: no drop file or directory", true},
        ChoiceCase{"NoNameOfADropFileNotThere", {}, "NOTES.TXT", kExitFileNotFound, "File not found: NOTES.TXT"},
        ChoiceCase{"TwoArguments", {{"DOOR.SYS", DropFileBytes(DoorSys{})}}, "DOOR.SYS\tNODE2", kExitBadArgument,
                   "Bad argument: NODE2: one path at most"},
        ChoiceCase{"SeveralNodesFiles", {{"DORINFO3.DEF", kDorinfo}, {"dorinfo2.def", kDorinfo}}, "",
                   kExitFileNotFound,
                   "File not found: which of DORINFO3.DEF, dorinfo2.def? Name one on the command line"},
        ChoiceCase{"SeveralNodesFilesInADirectory",
                   {{"NODE2/DORINFOA.DEF", kDorinfo}, {"NODE2/DORINFO11.DEF", kDorinfo}}, "NODE2",
                   kExitFileNotFound,
                   "File not found: which of DORINFOA.DEF, DORINFO11.DEF in NODE2? Name one on the "
                   "command line"},
        ChoiceCase{"TwoDigitNodeIsNoneOnDos", {{"DORINFO11.DEF", kDorinfo}}, "", kExitFileNotFound, kNoDosDropFile,
                   true},
        ChoiceCase{"PcboardSysShorterThanItsFields",
                   {{"PCBOARD.SYS", DropFileBytes(PcboardSys{.size = 128})}}, "", kExitDeviceIo,
                   "Device I/O error: PCBOARD.SYS"},
        ChoiceCase{"NamedPcboardSysEmpty", {{"NODE2/PCBOARD.SYS", ""}}, "NODE2\\PCBOARD.SYS", kExitDeviceIo,
                   "Device I/O error: NODE2\\PCBOARD.SYS"}),
    CaseName{});

// ---- drop files of every shape ---------------------------------------------------

struct DropCase {
  // Describes one SFDOORS.DAT as raw bytes, so that line ends, control characters and length can
  // be wrong in ways the DropFile helper would not produce by itself.
  const char* name;
  std::string file;
  std::string userName;  // as the report shows it
  std::string minutes;
  bool admitted;
  bool cleared;     // line 10 reads FALSE
  uint16_t stored;  // lines stored, each under a handle of its own: the first 100 at most
};

// Builds a file with a given number of lines: the ten fields first, then filler that has no
// meaning to the gate, for trying files around and far beyond the 100 lines that are stored.
std::string NumberedLines(int count) {
  std::vector<std::string> lines =
      DropFileLines(DropFile{.userName = "SYSOP", .minutesLeft = "30", .displayFlag = "FALSE"});
  for (int n = 11; n <= count; ++n) lines.push_back("line " + std::to_string(n));
  // Cuts the list when fewer than ten lines are asked for. With more, the loop has already brought
  // it to the right length and this changes nothing.
  lines.resize(static_cast<size_t>(count));
  return WithLineEnds(lines);
}

class GateDropFile : public GateTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(GateDropFile, ReportsEveryByteAndGivesEverythingBack) {
  const DropCase& c = GetParam();
  AddUart(kCom1);
  PrefillScreen();
  directory.Write("SFDOORS.DAT", c.file);
  ASSERT_EQ(Run(), ExitStatusFor(c.admitted));
  const std::vector<std::string> report = ExpectedReportLines(c.userName, c.minutes, c.admitted);
  EXPECT_EQ(Sent(kCom1), WithLineEnds(report));
  // LOOP is started exactly when the caller is refused, so the list is empty exactly when admitted
  // is true.
  EXPECT_EQ(started.empty(), c.admitted);
  EXPECT_EQ(end, before);
  if (!c.admitted) {
    EXPECT_EQ(atLoop, before);
  }
  if (c.cleared) {
    ExpectScreen(report, 0x07, ' ', 0x07);
  } else {
    ExpectScreen(report, 0x07, '.', kAttributeUntouched);
  }
  // Lines after the 100th are dropped, not stored: these files fit one page.
  EXPECT_LE(machine.trace().LinesStartingWith("int 21 ax=4800 bx=0400").size(), 1u);
  // Each stored line takes the next handle, so the last one issued equals the number of lines
  // stored. A file of 101 or 5000 lines must stop at 100.
  EXPECT_EQ(store::detail::state.lastHandle, c.stored) << "handles issued";
  // Every line is read, those past the 100th too: the last read finds DOS's
  // end of the file, unless a 1Ah mark ended it before.
  if (c.file.find('\x1A') == std::string::npos) {
    // AH = 3Fh is DOS's read from a file, and a return of AX = 0 means that nothing was left.
    // Finding that on the last read shows that the gate went on to the end and did not stop once
    // the store was full.
    const std::vector<std::string> reads = machine.trace().LinesStartingWith("int 21 ax=3f");
    ASSERT_FALSE(reads.empty());
    EXPECT_NE(reads.back().find("-> ax=0000 "), std::string::npos) << reads.back();
  }
}

const std::string kLongName(300, 'N');
// The file with a NUL in the name gives its length, as a plain literal would end at the NUL. The
// literal after \x1A is split because D is a hex digit and would become part of the escape. A line
// cut short by the end of the file or by 1Ah still counts: "ED" is the second line stored, and
// FALSE without a line end the tenth.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GateDropFile,
    ::testing::Values(
        DropCase{"Empty", "", "", "", false, false, 0},
        DropCase{"ThreeLines", "1\r\nSHORT\r\nx3\r\n", "SHORT", "", false, false, 3},
        DropCase{"NoFinalLineEnd", "1\r\nBOB\r\n3\r\n4\r\n5\r\n1\r\n7\r\n8\r\n9\r\nFALSE", "BOB", "7", true,
                 true, 10},
        DropCase{"HundredLines", NumberedLines(100), "SYSOP", "30", true, true, 100},
        DropCase{"HundredAndOneLines", NumberedLines(101), "SYSOP", "30", true, true, 100},
        DropCase{"FiveThousandLines", NumberedLines(5000), "SYSOP", "30", true, true, 100},
        DropCase{"NameOf300CutTo255", DropFileBytes(DropFile{.userName = kLongName, .displayFlag = "FALSE"}),
                 kLongName.substr(0, 255), "45", true, true, 10},
        DropCase{"NulInName", DropFileBytes(DropFile{.userName = std::string("Jo\0e", 4), .displayFlag = ""}),
                 std::string("Jo\0e", 4), "45", true, false, 10},
        DropCase{"EscapeAndBellInName",
                 DropFileBytes(DropFile{.userName = "\x1B[2J\x1B[31mEVE\x07", .displayFlag = ""}),
                 "\x1B[2J\x1B[31mEVE\x07", "45", true, false, 10},
        DropCase{"NonAsciiName",
                 DropFileBytes(DropFile{.userName = "Ren\x82 \xB0\xDB\xFF", .displayFlag = ""}),
                 "Ren\x82 \xB0\xDB\xFF", "45", true, false, 10},
        // A lone CR ends line 2: every later line moves down by one (line 7
        // is then the port's "1", line 10 the FALSE of line 9).
        DropCase{"LoneCrInName", DropFileBytes(DropFile{.userName = "ANN\rBOB", .displayFlag = ""}), "ANN",
                 "1", false, true, 11},
        // 1Ah ends the file within line 2.
        DropCase{"EndMarkInName",
                 DropFileBytes(DropFile{.userName = "ED\x1A"
                                                    "DIE",
                                        .displayFlag = ""}),
                 "ED", "", false, false, 2}),
    CaseName{});

// ---- run-time errors -------------------------------------------------------------

TEST_F(GateTest, MissingDropFileEndsWithError53AndTouchesNothing) {
  // UARTs are present so that the checks below mean something: with no hardware attached, a gate
  // that opened its port too early would go unnoticed.
  AddUart(kCom1);
  AddUart(kCom2);
  EXPECT_EQ(Run(), kExitFileNotFound);
  EXPECT_EQ(machine.StandardError(), kNoNativeDropFile + "\r\n");
  // The failure comes after the gate has started but before it has taken anything, so vectors,
  // interrupt mask, UART registers and free memory must be equal without a port having been used.
  EXPECT_EQ(end, before);
  EXPECT_FALSE(PortTouched(com::kCom1.base));
  EXPECT_FALSE(PortTouched(com::kCom2.base));
  EXPECT_EQ(Sent(kCom1), "");
  EXPECT_TRUE(started.empty());
}

// Checks the order of the gate's steps: the whole drop file is stored before the port is opened. A
// failure while storing therefore leaves the port alone and starts no program.
TEST_F(GateTest, StoreThatCannotTakeALineEndsWithError7BeforeThePort) {
  AddUart(kCom1);
  directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.userName = "GUEST"}));
  // With each allocation refused, the store fails on the first line it has to keep, at a time when
  // the drop file is still open.
  machine.RefuseAllAllocations(true);
  EXPECT_EQ(Run(), kExitOutOfMemory);
  EXPECT_EQ(machine.StandardError(), "Out of memory\r\n");
  EXPECT_EQ(end, before);
  EXPECT_FALSE(PortTouched(com::kCom1.base));
  EXPECT_TRUE(started.empty());
  // The drop file was closed by the cleanup.
  EXPECT_FALSE(machine.trace().LinesStartingWith("int 21 ax=3e").empty());
}

}  // namespace
