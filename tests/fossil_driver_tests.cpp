// The emulated PC's FOSSIL, through INT 14h as a program calls it: its
// signature where the vector leads, the ports it serves, its output buffer
// emptying at the line's speed, the no-wait and the waiting calls, input,
// the driver information and the log of calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/host/clock.h"
#include "platform/host/fossil_driver.h"
#include "platform/pc/fossil.h"
#include "tests/support/case_name.h"
#include "tests/support/pc_fixture.h"

namespace {

using host::FossilConfig;
using host::FossilDriver;
using host::FossilPort;

constexpr uint16_t kBuffer = 0x2000;  // ES for the block calls and 1Bh
constexpr uint8_t kCom1 = 0;
constexpr uint8_t kCom2 = 1;

// Every test reaches the driver the way a DOS program would: it loads registers, raises the
// interrupt and reads back what the handler left in them. The FossilDriver reference serves only
// to set up conditions from outside (carrier, keys, a held line) and to see what the registers do
// not show.
class FossilTest : public PcTest {
 protected:
  // The old driver is destroyed before the new one is built. Assigning over it directly would
  // construct the second while the first still existed, with both on the same machine. The
  // reference returned is good only until the next Install.
  FossilDriver& Install(FossilConfig config = {}) {
    fossil.reset();
    fossil = std::make_unique<FossilDriver>(machine, config);
    return *fossil;
  }

  // The function goes in AH and the port in DX, so Call(0x19) enters with AX = 1900h. AX is loaded
  // in full each time, which lets a test recognise a call nobody answered: AX comes back exactly
  // as it went in. ES is set for every call, though only the block calls and 1Bh need it.
  platform::Regs Call(uint8_t function, uint8_t al = 0, uint8_t port = kCom1, uint16_t cx = 0) {
    platform::Regs regs;
    regs.ax = static_cast<uint16_t>(function << 8 | al);
    regs.cx = cx;
    regs.dx = port;
    regs.es = kBuffer;
    platform::Interrupt(fossil::kInterrupt, regs);
    return regs;
  }
  uint16_t Ax(uint8_t function, uint8_t al = 0, uint8_t port = kCom1, uint16_t cx = 0) {
    return Call(function, al, port, cx).ax;
  }
  // Writes from offset 0 of the buffer segment with no terminator, since the length travels in CX.
  void Put(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      machine.WriteByte(kBuffer, static_cast<uint16_t>(i), static_cast<uint8_t>(bytes[i]));
  }

  std::unique_ptr<FossilDriver> fossil;  // after the machine, so it goes first
};

TEST_F(FossilTest, TheHandlerCarriesTheSignatureWhereTheVectorLeads) {
  for (const bool signature : {true, false}) {
    FossilDriver& driver = Install({.signature = signature, .highestFunction = 0x1B});
    const uint32_t vector = machine.Vector(fossil::kInterrupt);
    EXPECT_EQ(vector, driver.HandlerAddress());
    // The vector is held as one 32-bit value, segment in the high word and offset in the low. The
    // signature and the highest function are then read relative to that entry point, as a program
    // looking for the driver would do.
    const uint16_t segment = static_cast<uint16_t>(vector >> 16);
    const uint16_t offset = static_cast<uint16_t>(vector);
    EXPECT_EQ(machine.ReadWord(segment, static_cast<uint16_t>(offset + fossil::kSignatureOffset)),
              signature ? fossil::kSignature : 0);
    EXPECT_EQ(machine.ReadByte(segment, static_cast<uint16_t>(offset + fossil::kHighestFunctionOffset)), 0x1B);
  }
}

// 04h answers for the ports served, and every function stays silent for the
// others, for a port number beyond COM4 and above the highest function.
TEST_F(FossilTest, OnlyThePortsServedAndTheFunctionsOfferedAnswer) {
  FossilConfig config{.highestFunction = 0x0F};
  config.ports[kCom2].served = true;
  FossilDriver& driver = Install(config);
  const platform::Regs served = Call(fossil::kInitialise, 0, kCom2);
  EXPECT_EQ(served.ax, fossil::kSignature);
  EXPECT_EQ(served.bl(), 0x0F);
  EXPECT_EQ(served.bh(), fossil::kRevision);
  EXPECT_TRUE(driver.Initialised(kCom2));
  EXPECT_TRUE(driver.Dtr(kCom2));
  // Ports 2 and 3 are within COM1 to COM4 but not served; 4 and FFh lie beyond them. All must give
  // back AX untouched: 0400h is simply 04h in AH with AL zero.
  for (const uint8_t port : {uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{0xFF}}) {
    EXPECT_EQ(Ax(fossil::kInitialise, 0, port), 0x0400) << "port " << int(port);
    EXPECT_EQ(Ax(fossil::kStatus, 0, port), 0x0300) << "port " << int(port);
  }
  // A default configuration serves COM1, so the 04h that succeeds here shows that the two silent
  // calls below fail because of their function number, not their port.
  Install({.highestFunction = 0x0F});
  EXPECT_EQ(Ax(fossil::kInitialise), fossil::kSignature);
  // 1Bh and 19h are both above 0Fh. An unchanged 1900h also differs from a block write that took
  // nothing, which would return 0.
  EXPECT_EQ(Ax(fossil::kDriverInfo, 0, kCom1, fossil::kInfoBytes), 0x1B00) << "above the highest";
  EXPECT_EQ(Ax(fossil::kBlockWrite, 0, kCom1, 4), 0x1900);
}

struct TakeCase {
  const char* name;
  uint16_t takesPerCall;
  uint16_t buffer;
  bool lineMoves;
  uint16_t firstWrite;  // what one 19h of 10 bytes takes at once
};

using case_name::PrintTo;

class FossilTake : public FossilTest, public ::testing::WithParamInterface<TakeCase> {};

// 19h takes what its room and its most per call allow, 0Bh one byte of that;
// what it took leaves at the line's speed while the line moves.
TEST_P(FossilTake, WritesTakeWhatRoomAndTheMostPerCallAllow) {
  const TakeCase& c = GetParam();
  FossilConfig config;
  config.ports[kCom1] = FossilPort{.served = true, .outputBytes = c.buffer, .takesPerCall = c.takesPerCall,
                                   .lineMoves = c.lineMoves};
  FossilDriver& driver = Install(config);
  Put("0123456789");
  // The expected count is the least of the 10 bytes offered, the most per call and the buffer
  // size: 3 for SomePerCall, 6 for SmallBufferLineHeld.
  EXPECT_EQ(Ax(fossil::kBlockWrite, 0, kCom1, 10), c.firstWrite);
  // The test lets no time pass between the two writes, so the room left is the buffer less the
  // first write. SomePerCall has 1021 left and takes the X; FullBufferLineHeld has 10 - 10 = 0 and
  // refuses it.
  const uint16_t room = static_cast<uint16_t>(c.buffer - c.firstWrite);
  EXPECT_EQ(Ax(fossil::kSendNoWait, 'X'), c.takesPerCall > 0 && room > 0 ? 1 : 0);
  const std::string taken = driver.Taken(kCom1);
  EXPECT_EQ(taken.substr(0, c.firstWrite), std::string("0123456789").substr(0, c.firstWrite));

  const uint16_t status = Ax(fossil::kStatus);
  EXPECT_EQ((status & fossil::kStatusOutputEmpty) != 0, taken.empty());
  EXPECT_EQ((status & fossil::kStatusOutputRoom) != 0, taken.size() < c.buffer);
  EXPECT_NE(status & fossil::kStatusAlwaysSet, 0);
  // Idles just long enough for everything taken to leave, 11 byte times in the case All. With the
  // line held the same wait must send nothing, and the buffer counts as empty only if nothing was
  // ever taken.
  machine.IdleFor(static_cast<int64_t>(taken.size()) * driver.ByteTimeNs(kCom1));
  EXPECT_EQ(driver.Sent(kCom1), c.lineMoves ? taken : "");
  EXPECT_EQ((Ax(fossil::kStatus) & fossil::kStatusOutputEmpty) != 0, c.lineMoves || taken.empty());
}

// NonePerCall refuses with plenty of room, while the two held cases refuse for want of room, so
// the two limits are tested apart.
INSTANTIATE_TEST_SUITE_P(
    Output, FossilTake,
    ::testing::Values(TakeCase{"All", FossilPort::kTakesAll, 1024, true, 10},
                      TakeCase{"SomePerCall", 3, 1024, true, 3},
                      TakeCase{"NonePerCall", 0, 1024, true, 0},
                      TakeCase{"SmallBufferLineHeld", FossilPort::kTakesAll, 6, false, 6},
                      TakeCase{"FullBufferLineHeld", FossilPort::kTakesAll, 10, false, 10}),
    CaseName{});

// At 2400 bit/s 8N1 a byte takes 10 bits; 00h changes the format, 1Bh
// reports it with the buffers and the identifier.
TEST_F(FossilTest, FormatAndDriverInformation) {
  FossilDriver& driver = Install();
  EXPECT_EQ(driver.ByteTimeNs(kCom1), 10 * host::kNsPerSecond / 2400);
  Put("ab");
  EXPECT_EQ(Ax(fossil::kBlockWrite, 0, kCom1, 2), 2);
  // CX of 64 exceeds the structure, so AX gives the structure's own size; the later call with 4 is
  // cut to 4. The information lands over the "ab" at offset 0, which the block write has already
  // taken.
  const platform::Regs info = Call(fossil::kDriverInfo, 0, kCom1, 64);
  EXPECT_EQ(info.ax, fossil::kInfoBytes);
  auto byte = [this](uint16_t at) { return machine.ReadByte(kBuffer, at); };
  auto word = [this](uint16_t at) { return machine.ReadWord(kBuffer, at); };
  EXPECT_EQ(word(fossil::kInfoSize), fossil::kInfoBytes);
  EXPECT_EQ(byte(fossil::kInfoRevision), fossil::kRevision);
  EXPECT_EQ(word(fossil::kInfoOutputSize), 1024);
  // 1024 less the two bytes still waiting to leave.
  EXPECT_EQ(word(fossil::kInfoOutputFree), 1022);
  EXPECT_EQ(word(fossil::kInfoInputFree), 1024);
  EXPECT_EQ(byte(fossil::kInfoSpeed), fossil::Format(5, fossil::kLength8));
  // The identifier is a far pointer, offset first and segment two bytes after it.
  const uint16_t name = word(fossil::kInfoIdentifier);
  const uint16_t segment = word(fossil::kInfoIdentifier + 2);
  EXPECT_EQ(machine.ReadByte(segment, name), 'E');
  EXPECT_EQ(Ax(fossil::kDriverInfo, 0, kCom1, 4), 4) << "no more than CX";

  // 9600 bit/s, 7 bits, even parity, two stop bits: 11 bits.
  Call(fossil::kSetFormat, 0xE0 | 3 << fossil::kParityShift | fossil::kTwoStopBits | fossil::kLength7);
  // One start bit, 7 data bits, one parity bit and two stop bits make 11.
  EXPECT_EQ(driver.ByteTimeNs(kCom1), 11 * host::kNsPerSecond / 9600);
  // The divisor is 115200 over the speed, so code 7 gives 115200 / 9600 = 12. Codes 0 and 1 stand
  // for speeds above that of code 7, hence their smaller divisors.
  EXPECT_EQ(fossil::DivisorOf(7), 12);
  EXPECT_EQ(fossil::DivisorOf(0), 6);
  EXPECT_EQ(fossil::DivisorOf(1), 3);
  EXPECT_EQ(fossil::DivisorOf(2), 384);
}

TEST_F(FossilTest, InputIsPeekedReadAndPurged) {
  FossilConfig config;
  // Six bytes arrive for four places, which raises the overrun bit while the oldest bytes stay
  // readable in order.
  config.ports[kCom1].inputBytes = 4;
  FossilDriver& driver = Install(config);
  EXPECT_EQ(Ax(fossil::kPeek), fossil::kNothing);
  driver.Receive(kCom1, "abcdef");
  const uint16_t status = Ax(fossil::kStatus);
  EXPECT_NE(status & fossil::kStatusInputReady, 0);
  EXPECT_NE(status & fossil::kStatusInputOverrun, 0);
  EXPECT_EQ(Ax(fossil::kPeek), 'a');
  EXPECT_EQ(Ax(fossil::kReceiveWaiting), 'a');
  EXPECT_EQ(Ax(fossil::kBlockRead, 0, kCom1, 2), 2);
  // The word is read low byte first, so 'b' at offset 0 is the low half.
  EXPECT_EQ(machine.ReadWord(kBuffer, 0), 'b' | 'c' << 8);
  Call(fossil::kPurgeInput);
  EXPECT_EQ(Ax(fossil::kPeek), fossil::kNothing);
  EXPECT_EQ(Ax(fossil::kStatus) & (fossil::kStatusInputReady | fossil::kStatusInputOverrun), 0);
}

// DTR, carrier, flow control, timer facts, purging and the end of the port.
TEST_F(FossilTest, LinesTimerFlowAndDeinitialisation) {
  FossilDriver& driver = Install();
  Call(fossil::kInitialise);
  // 04h has already raised DTR, so lowering it first makes both changes visible.
  Call(fossil::kSetDtr, fossil::kDtrLow);
  EXPECT_FALSE(driver.Dtr(kCom1));
  Call(fossil::kSetDtr, fossil::kDtrHigh);
  EXPECT_TRUE(driver.Dtr(kCom1));
  EXPECT_NE(Ax(fossil::kStatus) & fossil::kStatusCarrier, 0);
  driver.SetCarrier(kCom1, false);
  EXPECT_EQ(Ax(fossil::kStatus) & fossil::kStatusCarrier, 0);
  Call(fossil::kFlowControl, fossil::kFlowCtsRts);
  EXPECT_EQ(driver.FlowControl(kCom1), fossil::kFlowCtsRts);
  const platform::Regs timer = Call(fossil::kTimerFacts);
  EXPECT_EQ(timer.al(), 0x1C);
  EXPECT_EQ(timer.ah(), 18);
  EXPECT_EQ(timer.dx, 55);
  // With the line held, 'z' cannot leave by itself, so an empty buffer afterwards is the purge's
  // doing.
  driver.SetLineMoves(kCom1, false);
  Call(fossil::kSendNoWait, 'z');
  Call(fossil::kPurgeOutput);
  EXPECT_NE(Ax(fossil::kStatus) & fossil::kStatusOutputEmpty, 0);
  Call(fossil::kDeinitialise);
  EXPECT_FALSE(driver.Initialised(kCom1));
  EXPECT_TRUE(driver.Dtr(kCom1)) << "05h leaves DTR as it is";
  EXPECT_EQ(Ax(fossil::kKeyboardPeek), fossil::kNothing);
  driver.PressKey(0x1C0D);
  // Peeking leaves the key in place; the waiting call after it returns the same key and removes
  // it.
  EXPECT_EQ(Ax(fossil::kKeyboardPeek), 0x1C0D);
  EXPECT_EQ(Ax(fossil::kKeyboardWaiting), 0x1C0D);
  EXPECT_EQ(Ax(fossil::kKeyboardPeek), fossil::kNothing);
}

// The waiting calls wait for the line with the CPU held, and a wait that
// could never end ends the run.
TEST_F(FossilTest, WaitingCallsWaitForTheLineOrForEver) {
  FossilConfig config;
  // Two places are enough to make the third byte wait.
  config.ports[kCom1].outputBytes = 2;
  FossilDriver& driver = Install(config);
  const int64_t byte = driver.ByteTimeNs(kCom1);
  Call(fossil::kSendWaiting, 'a');
  Call(fossil::kSendWaiting, 'b');
  const int64_t start = machine.clock().now_ns();
  Call(fossil::kSendWaiting, 'c');  // waits for 'a' to leave
  EXPECT_EQ(machine.clock().now_ns() - start, byte);
  Call(fossil::kFlushOutput);  // waits for 'b' and 'c'
  // Counted from the same start: one byte time for 'a', then one each for 'b' and 'c'.
  EXPECT_EQ(machine.clock().now_ns() - start, 3 * byte);
  EXPECT_EQ(driver.Sent(kCom1), "abc");

  driver.SetLineMoves(kCom1, false);
  Call(fossil::kSendWaiting, 'd');
  Call(fossil::kSendWaiting, 'e');
  // 'd' and 'e' fill the buffer and the line is held, so no room can ever come. The flush fails
  // for the same reason, and the two reads because no input or key is on its way.
  EXPECT_THROW(Call(fossil::kSendWaiting, 'f'), host::TimeLimitReached);
  EXPECT_THROW(Call(fossil::kFlushOutput), host::TimeLimitReached);
  EXPECT_THROW(Call(fossil::kReceiveWaiting), host::TimeLimitReached);
  EXPECT_THROW(Call(fossil::kKeyboardWaiting), host::TimeLimitReached);
  driver.SetLineMoves(kCom1, true);
  machine.IdleFor(2 * byte);
  // No 'f' follows: the byte whose wait was cut short never entered the buffer.
  EXPECT_EQ(driver.Sent(kCom1), "abcde");
}

TEST_F(FossilTest, EveryCallIsLoggedWithItsRegisters) {
  FossilDriver& driver = Install();
  // Moves the clock off its starting point, so the time logged for the first call is a value worth
  // checking.
  machine.IdleFor(host::kNsPerSecond);
  Call(fossil::kInitialise);
  Call(fossil::kSendNoWait, 'q', kCom2);
  // Stops the test here if the count is wrong, since the lines below index both entries. The call
  // to the unserved COM2 is logged too.
  ASSERT_EQ(driver.Calls().size(), 2u);
  EXPECT_EQ(driver.Calls()[0].function(), fossil::kInitialise);
  EXPECT_EQ(driver.Calls()[0].out.ax, fossil::kSignature);
  EXPECT_EQ(driver.Calls()[0].time_ns, host::kNsPerSecond);
  EXPECT_EQ(driver.Calls()[1].port(), kCom2);
  EXPECT_EQ(driver.Calls()[1].in.al(), 'q');
  EXPECT_EQ(driver.Calls()[1].out.ax, driver.Calls()[1].in.ax) << "COM2 not served: as given";
  EXPECT_EQ(driver.CallsOf(fossil::kSendNoWait), 1u);
}

}  // namespace
