// A tty or pty as the caller's line, in the UART's terms: its speed and
// framing as a divisor and a line control byte both ways, the port starting
// at the tty's settings and the tty following what the program writes, raw
// while wired and as found afterwards; carrier, received bytes with overrun,
// and a UTF-8 caller's line, on the emulated PC in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "linux/tty_line_settings.h"
#include "linux/wiring.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/expected_report.h"
#include "tests/support/live_gate.h"
#include "tests/support/tty_settings.h"
#include "tests/support/wiring_fixture.h"

namespace {

// A pty wired as COM1 of a fresh emulated PC.
class LinuxLiveTty : public WiringTest {
 protected:
  // The driver's way of setting the divisor: DLAB on, both latch bytes, DLAB off.
  void SetDivisorAndLineControl(uint16_t divisor, uint8_t lcr) {
    machine.Out(uart::At(kBase, uart::Reg::kLcr), uart::kLcrDlab);
    machine.OutWord(uart::At(kBase, uart::Reg::kDll), divisor);
    machine.Out(uart::At(kBase, uart::Reg::kLcr), lcr);
  }

  // COM1 on `pty`, left at `baud` 8N1 before the door, with the machine's
  // clock in real time; its chip, or nullptr when it was not wired.
  host::Uart8250* WireInRealTime(const Pty& pty, uint32_t baud, TestEnvironment more = {}) {
    SetTty(pty.master, baud, CS8);
    ports_ = WireCom1(pty.slavePath, std::move(more));
    machine.clock().SetMode(host::Clock::Mode::kRealTime);
    return machine.UartAt(kBase);
  }

  static constexpr uint16_t kBase = com::kCom1.base;
  std::vector<linux_gate::WiredPort> ports_;
};

// ---- a tty in the UART's terms, both ways ----------------------------------------------------

TEST(LinuxLiveTtySettings, ATtysSpeedAndFramingAreADivisorAndALineControlByte) {
  const struct {
    tcflag_t cflag;
    uint32_t speed;
    uint16_t divisor;
    uint8_t lcr;
  } cases[] = {
      {CS8, 38400, 3, 0x03},
      {CS7 | PARENB, 4800, 24, 0x1A},
      {CS7 | PARENB | PARODD | CSTOPB, 300, 384, 0x0E},
      {CS8 | PARENB | PARODD | CMSPAR, 115200, 1, 0x2B},  // mark
      {CS8 | PARENB | CMSPAR, 9600, 12, 0x3B},            // space
      {CS5 | CSTOPB, 50, 2304, 0x04},
      {CS8, 23040, 5, 0x03},
      {CS8, 230400, 1, 0x03},                   // faster than the chip: its fastest
      {CS8 | CMSPAR | PARODD, 2400, 48, 0x03},  // stick and odd mean nothing without parity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    linux_gate::UartLineSettings settings;
    ASSERT_TRUE(linux_gate::UartSettingsOf(c.cflag | CREAD | CLOCAL, c.speed, settings));
    EXPECT_EQ(settings.divisor, c.divisor);
    EXPECT_EQ(settings.lcr, c.lcr);
  }
  linux_gate::UartLineSettings unchanged{7, 0x55};
  EXPECT_FALSE(linux_gate::UartSettingsOf(CS8, 0, unchanged));  // B0 asks for a hangup, not a speed
}

TEST(LinuxLiveTtySettings, TheChipsDivisorAndLineControlBecomeTheTtysSpeedAndFraming) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t speed;
    tcflag_t baudCode;  // BOTHER for a speed without a name
    tcflag_t framing;
  } cases[] = {
      {12, 0x03, 9600, B9600, CS8},
      {5, 0x1A, 23040, BOTHER, CS7 | PARENB},
      {384, 0x0E, 300, B300, CS7 | CSTOPB | PARENB | PARODD},
      {1, 0x2B, 115200, B115200, CS8 | PARENB | PARODD | CMSPAR},  // mark
      {3, 0x3B, 38400, B38400, CS8 | PARENB | CMSPAR},             // space
      {1047, 0x00, 110, B110, CS5},                                // 110.03 bit/s counts as 110
      {857, 0x03, 134, B134, CS8},                                 // and 134.4 as 134.5
      {0, 0x03, 2, BOTHER, CS8},                                   // a latch of 0 counts 65,536
      {3, 0xC3, 38400, B38400, CS8},                               // break and DLAB are no framing
  };
  constexpr tcflag_t kKept = CREAD | CLOCAL | HUPCL;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    uint32_t speed = 0;
    const uint32_t cflag = linux_gate::CflagFor(B2400 | CS7 | PARENB | kKept, {c.divisor, c.lcr}, speed);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(cflag, c.baudCode | c.framing | kKept);
  }
}

TEST_F(LinuxLiveTty, ThePortStartsAtTheTtysSpeedAndFraming) {
  Pty pty;
  SetTty(pty.master, 4800, CS8 | CSTOPB);  // 8N2
  const auto ports = WireCom1(pty.slavePath);
  ASSERT_EQ(errors.str(), "");
  const host::Uart8250* chip = machine.UartAt(kBase);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->divisor(), 24);
  EXPECT_EQ(chip->lcr(), 0x07);
  // A pty has no modem lines: DTR and RTS as if up, carrier while the master is open.
  EXPECT_EQ(chip->mcr() & (uart::kMcrDtr | uart::kMcrRts), uart::kMcrDtr | uart::kMcrRts);
  EXPECT_NE(chip->msr() & uart::kMsrDcd, 0);
}

// A pty keeps 8 data bits and no parity whatever it is asked (the kernel's
// pty driver); its speed and stop bits show what the chip was given.
TEST_F(LinuxLiveTty, TheTtyTakesTheDivisorAndLineControlThatTheProgramWrites) {
  Pty pty;
  SetTty(pty.master, 2400, CS8);
  const auto ports = WireCom1(pty.slavePath);
  ASSERT_NE(machine.UartAt(kBase), nullptr);
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t speed;
    tcflag_t baudCode;
    bool twoStopBits;
  } cases[] = {
      {12, 0x03, 9600, B9600, false},    {5, 0x07, 23040, BOTHER, true}, {384, 0x0E, 300, B300, true},
      {1, 0x2B, 115200, B115200, false}, {1047, 0x04, 110, B110, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    SetDivisorAndLineControl(c.divisor, c.lcr);
    const termios2 t = TtySettings(pty.master);
    EXPECT_EQ(t.c_ospeed, c.speed);
    EXPECT_EQ(t.c_cflag & CBAUD, c.baudCode);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  }
  // While DLAB is set the latch may be half written: the tty keeps its
  // speed until DLAB is cleared.
  machine.Out(uart::At(kBase, uart::Reg::kLcr), uart::kLcrDlab | 0x03);
  machine.Out(uart::At(kBase, uart::Reg::kDll), 0x30);
  machine.Out(uart::At(kBase, uart::Reg::kDlm), 0x00);
  EXPECT_EQ(TtySettings(pty.master).c_ospeed, 110u);
  machine.Out(uart::At(kBase, uart::Reg::kLcr), 0x03);
  EXPECT_EQ(TtySettings(pty.master).c_ospeed, 2400u);
}

TEST_F(LinuxLiveTty, RawWhileWiredAndTheLineDisciplineAsFoundAfterwards) {
  Pty pty;
  const termios2 before = TtySettings(pty.master);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    auto ports = WireCom1(pty.slavePath);
    const termios2 during = TtySettings(pty.master);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
    SetDivisorAndLineControl(12, 0x07);  // 9600 8N2
    linux_gate::FinishLines(ports);
  }
  const termios2 after = TtySettings(pty.master);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // Speed and framing stay as the program left the UART.
  EXPECT_EQ(after.c_ospeed, 9600u);
  EXPECT_NE(after.c_cflag & CSTOPB, 0u);
}

// The built gate on a pty: a port that the program never uses (a local
// logon; a drop file that names COM2 alone) is left exactly as found, HUPCL
// included; one that carried the caller keeps DTR up past the close (HUPCL
// off), with its line discipline as found.
TEST(LinuxLiveTtyProgram, ATtyWhosePortTheGateDoesNotUseIsLeftExactlyAsFound) {
  ASSERT_TRUE(std::filesystem::exists(GateBinary())) << GateBinary() << " is not built";
  const struct {
    const char* name;
    DropFile dropFile;
    bool used;
  } cases[] = {
      {"ALocalLogon", DropFile{.callerSpeed = "0"}, false},
      {"TheDropFileNamesCom2Alone", DropFile{.comPort = "2"}, false},
      {"TheCallerOnIt", DropFile{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    termios2 found = TtySettings(pty.master);
    found.c_cflag |= HUPCL;  // as a BBS that hangs up by closing the line leaves it
    ASSERT_EQ(::ioctl(pty.master, TCSETS2, &found), 0);
    found = TtySettings(pty.master);
    DropDirectory node;
    node.Write("SFDOORS.DAT", DropFileBytes(c.dropFile));
    const GateRun run = RunGateProgram(node, {.environment = {{"GATE_COM1", pty.slavePath}}});
    EXPECT_EQ(run.status, kExitAdmitted);
    EXPECT_EQ(run.standardError, "");
    const termios2 after = TtySettings(pty.master);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(std::string(std::begin(after.c_cc), std::end(after.c_cc)),
              std::string(std::begin(found.c_cc), std::end(found.c_cc)));
    if (c.used) {
      EXPECT_EQ(after.c_cflag & HUPCL, 0u);
    } else {
      EXPECT_EQ(after.c_cflag, found.c_cflag);
      EXPECT_EQ(after.c_ospeed, found.c_ospeed);
      EXPECT_EQ(after.c_ispeed, found.c_ispeed);
    }
  }
}

// ---- carrier and received bytes, in real time --------------------------------------------------

TEST_F(LinuxLiveTty, CarrierDropsWhenTheCallerHangsUpAndLaterBytesGoNowhere) {
  Pty pty;
  host::Uart8250* chip = WireInRealTime(pty, 38400);
  ASSERT_NE(chip, nullptr);
  ASSERT_NE(chip->msr() & uart::kMsrDcd, 0);
  pty.Close();
  const bool dropped =
      machine.IdleUntil([chip] { return (chip->msr() & uart::kMsrDcd) == 0; }, 2 * host::kNsPerSecond);
  EXPECT_TRUE(dropped);
  EXPECT_NE(chip->msr() & uart::kMsrDdcd, 0);  // the change is there for the program to see
  // The transmitter goes on at its speed; the bytes have nowhere to go.
  machine.Out(uart::At(kBase, uart::Reg::kThr), 'A');
  machine.IdleFor(5'000'000);
  EXPECT_EQ(chip->SentText(), "A");
}

TEST_F(LinuxLiveTty, BytesFromTheCallerReachTheReceiverAtTheLineSpeedWithOverrun) {
  Pty pty;
  host::Uart8250* chip = WireInRealTime(pty, 9600);
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(::write(pty.master, "XYZ", 3), 3);
  // Nobody reads RBR: each byte overwrites the one before, as on the chip.
  const bool all = machine.IdleUntil([chip] { return (chip->lsr() & uart::kLsrDr) && chip->rbr() == 'Z'; },
                                     2 * host::kNsPerSecond);
  ASSERT_TRUE(all);
  EXPECT_NE(chip->lsr() & uart::kLsrOe, 0);
  EXPECT_EQ(chip->PendingArrivals(), 0u);
}

// Only what leaves the UART is turned into UTF-8; what the caller types
// reaches the receiver byte for byte.
TEST_F(LinuxLiveTty, AUtf8CallersLineCarriesGlyphsOutAndTheCallersOwnBytesInUnchanged) {
  Pty pty;
  host::Uart8250* chip = WireInRealTime(pty, 9600, {{"GATE_COM1_CHARSET", "utf-8"}});
  ASSERT_EQ(errors.str(), "");
  ASSERT_NE(chip, nullptr);
  for (const uint8_t byte : {uint8_t{0xCD}, uint8_t{'\r'}, uint8_t{0xF0}, uint8_t{0x1B}}) {
    machine.Out(uart::At(kBase, uart::Reg::kThr), byte);
    ASSERT_TRUE(machine.IdleUntil([chip] { return chip->TransmitterIdle(); }, 2 * host::kNsPerSecond));
  }
  std::string sent;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (sent.size() < 8 && SteadyClock::now() < deadline) {
    pollfd wait{pty.master, POLLIN, 0};
    if (::poll(&wait, 1, 50) != 1) continue;
    char buffer[64];
    const ssize_t got = ::read(pty.master, buffer, sizeof buffer);
    if (got > 0) sent.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ(sent, "\xE2\x95\x90\r\xE2\x89\xA1\x1B");  // ═ CR ≡ ESC

  ASSERT_EQ(::write(pty.master, "\xC3\xA9", 2), 2);  // é as a UTF-8 terminal sends it
  std::string arrived;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        machine.IdleUntil([chip] { return (chip->lsr() & uart::kLsrDr) != 0; }, 2 * host::kNsPerSecond));
    arrived += static_cast<char>(machine.In(uart::At(kBase, uart::Reg::kRbr)));
  }
  EXPECT_EQ(arrived, "\xC3\xA9");
}

}  // namespace
