// The run-time services on the emulated PC: the drop file's lines, text to
// number, pauses by the tick count, the screen, and the run-time error.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/host/clock.h"
#include "platform/pc/bios.h"
#include "platform/pc/pit.h"
#include "platform/runtime.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/pc_fixture.h"

namespace {

// Calls the platform layer and checks its effects on an emulated machine: lines read back, cells
// and cursor on the screen, the clock, the exit status and standard error. The fixture points the
// machine at a drop directory, so a file written from the host side is the one the platform calls
// open by its bare name. Timing tests first bring the timer to a chosen phase, then compare the
// clock before and after a pause. The number conversions need no machine and run as plain tests.
// The clean-up counter is shared between tests, so each test that uses it sets it to zero first.
class RuntimeTest : public PcTest {
 protected:
  RuntimeTest() { machine.SetDirectory(directory.path()); }

  // Writes the bytes as a file and reads it back through open, at-end, read-line and close, in
  // that order. An empty result means the file was at its end before the first read.
  std::vector<std::string> LinesOf(const std::string& bytes) {
    directory.Write("LINES.TXT", bytes);
    platform::TextFile* file = platform::TextFileOpen("LINES.TXT");
    std::vector<std::string> lines;
    // The limit of 100 lines turns a reader that never reports the end into a failed comparison
    // instead of a test that hangs.
    while (!platform::TextFileAtEnd(file) && lines.size() < 100) {
      const CountedString line = platform::TextFileReadLine(file);
      // Copied by length, not up to a NUL, because NUL counts as text within a line.
      lines.emplace_back(reinterpret_cast<const char*>(line.text), line.length);
    }
    platform::TextFileClose(file);
    return lines;
  }

  std::string ScreenRow(int row) { return machine.screen().RowText(row); }

  // As a member it is built before the constructor's body runs, so its path exists when the
  // machine is given it.
  DropDirectory directory;
};

// ---- the drop file's lines ----------------------------------------------------

struct LineCase {
  const char* name;
  // A std::string with an explicit length, since one case holds a NUL in the middle.
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(RuntimeTest, SplitsLinesAtEveryKindOfLineEnd) {
  const std::string x511(511, 'x');  // the CR is the block's last byte, its LF the next block's first
  // A line end belongs to the line before it, so a final CR LF adds no empty line, while text
  // after the last line end is still a line. Only CR followed by LF counts as one end: in LF CR
  // the CR ends a second, empty line. An overlong line loses its bytes past 512 but is still read
  // to its own end: after 600 bytes the next line is "next", not the 88 left over.
  const std::vector<LineCase> cases = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"LF CR is two ends", "one\n\rtwo", {"one", "", "two"}},
      {"empty lines", "\r\n\n\r", {"", "", ""}},
      {"CR LF across a block boundary", x511 + "\r\nnext\r\n", {x511, "next"}},
      {"1Ah ends the file",
       "one\r\ntw"
       "\x1A"
       "o\r\nthree\r\n",
       {"one", "tw"}},
      {"1Ah first",
       "\x1A"
       "one\r\n",
       {}},
      {"NUL is text", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"empty file", "", {}},
      {"last line without line end", "one\r\nlast", {"one", "last"}},
      {"600-byte line keeps 512", std::string(600, 'y') + "\r\nnext", {std::string(512, 'y'), "next"}},
      {"1Ah in the second block",
       std::string(700, 'z') + "\x1A"
                               "gone",
       {std::string(512, 'z')}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.name;
}

// At namespace scope so that the clean-up lambdas, which capture nothing, can count in it.
int cleanups = 0;

TEST_F(RuntimeTest, FileThatCannotBeOpenedEndsWithError53AndItsName) {
  cleanups = 0;
  platform::SetRunTimeErrorCleanup([] { ++cleanups; });
  EXPECT_EQ(ExitStatusOf([] { platform::TextFileOpen("SFDOORS.DAT"); }), kExitFileNotFound);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(machine.StandardError(), "File not found: SFDOORS.DAT\r\n");
  bool shown = false;
  // Any row will do: the test fixes the message's text, not its place on the screen.
  for (int row = 0; row < host::TextScreen::kRows; ++row) {
    shown = shown || ScreenRow(row).find("File not found: SFDOORS.DAT") != std::string::npos;
  }
  EXPECT_TRUE(shown);
}

// The second error replaces the first: the exit status and the message are those of the error
// raised inside the clean-up, and nothing is reported for the missing file. A count of one shows
// that the clean-up was not entered again.
TEST_F(RuntimeTest, ErrorRaisedByTheCleanupReportsWithoutCleaningUpAgain) {
  cleanups = 0;
  platform::SetRunTimeErrorCleanup([] {
    ++cleanups;
    platform::RaiseRunTimeError(platform::RunTimeError::kOutOfMemory);
  });
  EXPECT_EQ(ExitStatusOf([] { platform::RaiseRunTimeError(platform::RunTimeError::kFileNotFound, "X"); }),
            kExitOutOfMemory);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(machine.StandardError(), "Out of memory\r\n");
}

// ---- text to number ---------------------------------------------------------------

TEST(TextToNumber, TakesBlanksSignAndDigitsAndSaturates) {
  // Only spaces are skipped before the number, so a tab gives 0, and a space after the sign ends
  // it before any digit. The first byte that is no digit stops the scan, a NUL or a decimal point
  // included. Values out of range stick at the nearest limit: 429496729600 is 100 times 2 to the
  // 32nd, so arithmetic that wrapped at 32 bits would give 0 here.
  const struct {
    std::string text;
    int32_t value;
  } cases[] = {
      {"45", 45},
      {"045", 45},
      {"12abc", 12},
      {"", 0},
      {"abc", 0},
      {"  7", 7},
      {"-3", -3},
      {"+6", 6},
      {"- 3", 0},
      {"7 5", 7},
      {"32767", 32767},
      // Far beyond 16 bits: a count of seconds (59,940 is 999 minutes).
      {"32768", 32768},
      {"59940", 59940},
      {"    2700.00", 2700},
      {"-32769", -32769},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"429496729600", 2147483647},
      {"99999999999", 2147483647},
      {"-99999999999", INT32_MIN},
      {"7" + std::string(254, '0'), 2147483647},
      {"0", 0},
      {"\t5", 0},
      {"6.9", 6},
      {std::string("5\0"
                   "1",
                   3),
       5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::TextToNumber(Counted(c.text)), c.value) << '"' << c.text << '"';
}

TEST(NumberToText, WritesTheDigitsWithAMinusBeforeANegativeNumber) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},          {7, "7"},         {45, "45"},           {-1, "-1"},
               {32767, "32767"}, {-32768, "-32768"}, {999, "999"},       {1000000, "1000000"},
               {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    // The longest result, -2147483648, takes 11 bytes, so the check of the byte after it still
    // falls inside the 12. The zero fill is what lets that check notice a stray byte.
    uint8_t text[12] = {};
    const uint16_t length = platform::NumberToText(c.value, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length), c.text);
    EXPECT_EQ(text[length], 0) << "nothing written beyond its digits";
  }
}

// ---- pauses -----------------------------------------------------------------------

TEST_F(RuntimeTest, PauseIsNeverShortAndAtMostOneTickLongFromAnyStartPhase) {
  const int64_t tick_ns = host::BiosTickTimeNs(1);
  for (const StartPhase& phase : kStartPhases) {
    for (int32_t seconds : {1, 3, 10}) {
      SCOPED_TRACE(std::string(phase.name) + ", " + std::to_string(seconds) + " s");
      GoToPhase(machine, phase.clocks);
      const int64_t start = machine.clock().now_ns();
      platform::PauseSeconds(seconds);
      const int64_t pause = machine.clock().now_ns() - start;
      // Both limits follow from ending on the first tick edge at or after the full time: never
      // early, and less than one tick late.
      EXPECT_GE(pause, seconds * host::kNsPerSecond);
      EXPECT_LT(pause, seconds * host::kNsPerSecond + tick_ns);
      EXPECT_EQ(machine.pit().Phase(), 0u) << "ends on a tick's edge";
    }
  }
}

TEST_F(RuntimeTest, NoPauseForZeroOrNegativeSeconds) {
  // Starts inside a tick, so a call that merely waited for the next edge would move the clock and
  // fail.
  GoToPhase(machine, 1000);
  const int64_t start = machine.clock().now_ns();
  // INT32_MIN has no positive counterpart in 32 bits, which makes it the edge case for arithmetic
  // on the argument.
  for (int32_t seconds : {0, -2, INT32_MIN}) platform::PauseSeconds(seconds);
  EXPECT_EQ(machine.clock().now_ns(), start);
}

// The pause enables interrupts for the timer while it waits, and gives the
// caller's flag back either way.
TEST_F(RuntimeTest, PauseLeavesTheInterruptFlagAsTheCallerHadIt) {
  for (const bool enabled : {false, true}) {
    if (enabled) {
      platform::EnableInterrupts();
    } else {
      platform::DisableInterrupts();
    }
    const int64_t start = machine.clock().now_ns();
    platform::PauseSeconds(1);
    EXPECT_GE(machine.clock().now_ns() - start, host::kNsPerSecond);
    EXPECT_EQ(machine.InterruptsEnabled(), enabled);
  }
}

TEST_F(RuntimeTest, PauseGoesOnOverMidnight) {
  for (const StartPhase& phase : kStartPhases) {
    SCOPED_TRACE(phase.name);
    GoToPhase(machine, phase.clocks);
    // Set once the phase is reached, so that the count is exactly 5 short of midnight when the
    // pause begins.
    machine.SetBiosTicks(bios::kTicksPerDay - 5);
    const int64_t start = machine.clock().now_ns();
    platform::PauseSeconds(1);
    const int64_t pause = machine.clock().now_ns() - start;
    EXPECT_GE(pause, host::kNsPerSecond);
    EXPECT_LT(pause, host::kNsPerSecond + host::BiosTickTimeNs(1));
    // 5 ticks to midnight and the rest after it. 1 s is 18 ticks and 13,534
    // clocks: 19 edges in all, or 20 from the last 13,533 clocks of a tick.
    EXPECT_EQ(machine.BiosTicks(), phase.clocks <= 65536 - 13534 ? 14u : 15u);
  }
}

// A counter 0 in a mode that gives no phase: the pause takes the start as the
// end of its tick, so it is still never short, and at most two ticks long.
TEST_F(RuntimeTest, PauseWithoutTheTimersPhaseIsNeverShort) {
  machine.pit().SetMode(0);
  for (const StartPhase& phase : kStartPhases) {
    SCOPED_TRACE(phase.name);
    GoToPhase(machine, phase.clocks);
    const int64_t start = machine.clock().now_ns();
    platform::PauseSeconds(1);
    const int64_t pause = machine.clock().now_ns() - start;
    EXPECT_GE(pause, host::kNsPerSecond);
    EXPECT_LT(pause, host::kNsPerSecond + 2 * host::BiosTickTimeNs(1));
  }
}

TEST_F(RuntimeTest, TicksSinceCountsAcrossMidnight) {
  machine.SetBiosTicks(bios::kTicksPerDay - 3);
  const uint32_t before = platform::BiosTickCount();
  EXPECT_EQ(before, bios::kTicksPerDay - 3);
  // Three ticks bring the count to 0 and four more to 4. A plain subtraction would go wrong here,
  // as the later count is the smaller one.
  machine.IdleFor(host::BiosTickTimeNs(7));
  EXPECT_EQ(platform::BiosTickCount(), 4u);
  EXPECT_EQ(platform::TicksSince(before), 7u);
}

// ---- the screen -------------------------------------------------------------------

TEST_F(RuntimeTest, PrintLineShowsControlBytesAsGlyphs) {
  const std::string text = "A\r\n\x1B[2J\x07\x08\x09\x1A";
  platform::ScreenSetColours(14, 1);
  platform::ScreenSetCursor(3, 5);
  // The NUL is appended separately because a string built from a literal stops at the first NUL.
  const std::string withNul = text + std::string(1, '\0');
  platform::ScreenPrintLine(Counted(withNul));
  host::TextScreen& screen = machine.screen();
  // Runs one past the text to take in the NUL. The cursor was set counting from 1, the cells count
  // from 0, so row 3, column 5 is cell (2, 4).
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint8_t expected = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    EXPECT_EQ(screen.Char(2, 4 + static_cast<int>(i)), expected) << i;
    // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
    EXPECT_EQ(screen.Attribute(2, 4 + static_cast<int>(i)), 0x1E) << i;
  }
  // Had the CR and LF been obeyed, the ESC after them would have landed in this cell.
  EXPECT_EQ(screen.Char(3, 0), ' ');
  EXPECT_EQ(screen.bells(), 0u);
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 0);
}

TEST_F(RuntimeTest, PrintLineWrapsAtColumn80AndScrollsAtTheBottom) {
  const struct {
    const char* name;
    int row;  // from 1
    int column;
    int length;
    // The empty line has no last byte, so its -1 values are never used as a cell.
    int lastRow;  // 0-based row of the line's last byte after any scroll
    int lastColumn;
    int cursorRow;
  } cases[] = {
      {"80 bytes move one row", 5, 1, 80, 4, 79, 5},
      {"81 bytes wrap once", 5, 1, 81, 5, 0, 6},
      {"from column 41", 5, 41, 50, 5, 9, 6},
      {"empty line", 5, 1, 0, -1, -1, 5},
      {"last row scrolls", 25, 1, 10, 23, 9, 24},
      {"wrap on the last row scrolls twice", 25, 1, 100, 23, 19, 24},
  };
  // A row filled to its last column moves the cursor down once, not twice: 80 bytes from row 5
  // leave it on 0-based row 5. From column 41, 50 bytes split into 40 and 10, so the last one is
  // in column 9 of the next row.
  for (const auto& c : cases) {
    host::TextScreen& screen = machine.screen();
    screen.Clear(0x07);
    std::string text;
    for (int i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    platform::ScreenSetCursor(static_cast<int16_t>(c.row), static_cast<int16_t>(c.column));
    platform::ScreenPrintLine(Counted(text));
    if (c.length > 0) {
      EXPECT_EQ(screen.Char(c.lastRow, c.lastColumn), static_cast<uint8_t>(text.back())) << c.name;
      // After exactly 80 bytes there is no cell to the right to look at.
      if (c.lastColumn + 1 < host::TextScreen::kColumns) {
        EXPECT_EQ(screen.Char(c.lastRow, c.lastColumn + 1), ' ') << c.name;
      }
    }
    EXPECT_EQ(screen.cursor_row(), c.cursorRow) << c.name;
    EXPECT_EQ(screen.cursor_column(), 0) << c.name;
  }
  // The 100 bytes printed last: 80 on one row, 20 on the next, both scrolled up.
  EXPECT_EQ(ScreenRow(22).substr(0, 3), "abc");
  // Byte 80 starts the second row, and 80 % 26 = 2 makes it a 'c'.
  EXPECT_EQ(ScreenRow(23).substr(0, 2), "cd");
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
}

TEST_F(RuntimeTest, ClearFillsWithTheCurrentColoursAndHomesTheCursor) {
  // A cell with its own character and colours, on a row checked below, shows that the clear
  // replaces both.
  machine.screen().Put(12, 40, 'Q', 0x4F);
  platform::ScreenSetCursor(10, 10);
  platform::ScreenSetColours(7, 1);
  platform::ScreenClear();
  for (int row : {0, 12, 24}) {
    EXPECT_EQ(ScreenRow(row), std::string(80, ' '));
    EXPECT_EQ(machine.screen().Attribute(row, 40), 0x17);
  }
  EXPECT_EQ(machine.screen().cursor_row(), 0);
  EXPECT_EQ(machine.screen().cursor_column(), 0);
}

TEST_F(RuntimeTest, SetModeKeepsAnEightyColumnTextModeAndReplacesOthers) {
  const struct {
    uint8_t before;
    uint8_t after;
    // Whether the 'K' put on the screen beforehand survives, which tells a mode left alone from
    // one set afresh.
    bool cellsKept;
  } cases[] = {{3, 3, true}, {2, 2, true}, {7, 7, true}, {1, 3, false}, {0x13, 3, false}};
  for (const auto& c : cases) {
    machine.screen().SetMode(c.before);
    machine.screen().Put(0, 0, 'K', 0x07);
    platform::ScreenSetMode(0);
    // Cast to int so that a failure prints the mode as a number, not as a character.
    EXPECT_EQ(machine.screen().mode(), c.after) << int(c.before);
    EXPECT_EQ(machine.screen().Char(0, 0) == 'K', c.cellsKept) << int(c.before);
  }
}

TEST_F(RuntimeTest, SetModeWithPageArgumentsShowsPageZero) {
  machine.screen().SetPage(1);
  platform::ScreenSetMode(0);
  // Without page arguments the call leaves the shown page as it was.
  EXPECT_EQ(machine.screen().page(), 1);
  platform::ScreenSetMode(0, 0, 0);
  EXPECT_EQ(machine.screen().page(), 0);
}

}  // namespace
