// Telnet's framing on a board's caller line: FFh doubled on the way out, and
// the client's commands taken out on the way in, wherever the reads split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/telnet_framing.h"
#include "tests/support/case_name.h"

namespace {

using case_name::PrintTo;
using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(LinuxTelnetFraming, EveryFfhThatLeavesTheUartIsDoubledAndNothingElseChanges) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"JOHN\r\n", "JOHN\r\n"},
      {"\xFF", "\xFF\xFF"},
      {"J\xFF\xFFZ", "J\xFF\xFF\xFF\xFFZ"},
      {"\xFE\xFD\xFB\xF0\r\0"s, "\xFE\xFD\xFB\xF0\r\0"s},
  };
  for (const auto& c : cases) {
    const Bytes in = B(c.in);
    Bytes out(2 * in.size() + 1);
    out.resize(linux_gate::FrameForTelnet(in.data(), in.size(), out.data()));
    EXPECT_EQ(out, B(c.out)) << testing::PrintToString(c.in);
  }
}

struct ReceiveCase {
  const char* name;
  std::vector<std::string> reads;  // as the client's bytes arrive
  std::string data;                // what reaches the UART's receiver
};

class LinuxTelnetReceive : public testing::TestWithParam<ReceiveCase> {};

TEST_P(LinuxTelnetReceive, TakesTheClientsCommandsOutWhereverTheReadsSplit) {
  linux_gate::TelnetReceiver receiver;
  std::string data;
  for (const std::string& read : GetParam().reads) {
    Bytes bytes = B(read);
    receiver.TakeCommandsOut(bytes);
    data.append(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(data, GetParam().data);
}

const std::string kNul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxTelnetReceive,
    testing::Values(
        ReceiveCase{"PlainBytes", {"hello\r\n"}, "hello\r\n"},
        // A client's opening: DO SGA, WILL TTYPE, WILL NAWS, DO ECHO.
        ReceiveCase{"Negotiation", {"\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1Fy\xFF\xFD\x01"}, "y"},
        ReceiveCase{"WontAndDont", {"a\xFF\xFC\x01" "b\xFF\xFE\x03" "c"}, "abc"},
        // NAWS 80x24 and a terminal type, each IAC SB ... IAC SE; an FFh
        // inside a subnegotiation is doubled and stays in it.
        ReceiveCase{"Subnegotiations",
                    {"\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"
                     "A\xFF\xFA\x18\x00VT100\xFF\xFF\xFF\xF0"
                     "B"s},
                    "AB"},
        // IAC IAC inside a subnegotiation, with more of it after: all of it stays out.
        ReceiveCase{"IacIacInTheMiddleOfASubnegotiation", {"\xFF\xFA\x18\x00VT\xFF\xFF" "100\xFF\xF0" "C"s}, "C"},
        ReceiveCase{"TwoByteCommands", {"1\xFF\xF1" "2\xFF\xF6" "3\xFF\xF9" "4\xFF\xF3" "5"}, "12345"},
        ReceiveCase{"IacIacIsOneFfh", {"\xFF\xFFX\xFF\xFF"}, "\xFFX\xFF"},
        ReceiveCase{"CrNulIsCr", {"a\r" + kNul + "b\r\nc"}, "a\rb\r\nc"},
        ReceiveCase{"NulAloneStays", {"a" + kNul + kNul}, "a" + kNul + kNul},
        ReceiveCase{"CrCrNul", {"\r\r" + kNul}, "\r\r"},
        ReceiveCase{"SplitInsideACommand", {"x\xFF", "\xFD", "\x03y"}, "xy"},
        ReceiveCase{"SplitInsideASubnegotiation", {"\xFF\xFA\x18", "\x00VT\xFF"s, "\xF0z"}, "z"},
        ReceiveCase{"SplitIacIac", {"\xFF", "\xFF"}, "\xFF"},
        ReceiveCase{"SplitCrNul", {"a\r", kNul + "b"}, "a\rb"}),
    CaseName{});

}  // namespace
