// The HOST:PORT of a tcp: line, read before any name is looked up.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "linux/tcp_connect.h"

namespace {

using linux_gate::ParseTcpAddress;
using linux_gate::TcpAddress;

TEST(LinuxTcpAddress, HostAndPortOrNothing) {
  const struct {
    const char* text;
    std::optional<TcpAddress> address;
  } cases[] = {
      {"127.0.0.1:23", TcpAddress{"127.0.0.1", 23}},
      {"bbs.example.org:2323", TcpAddress{"bbs.example.org", 2323}},
      {"localhost:65535", TcpAddress{"localhost", 65535}},
      {"node-7:1", TcpAddress{"node-7", 1}},
      {"[::1]:23", TcpAddress{"::1", 23}},
      {"[fe80::1%lo]:8023", TcpAddress{"fe80::1%lo", 8023}},
      {"::1:23", TcpAddress{"::1", 23}},  // unbracketed: the last colon parts them
      {"host:0023", TcpAddress{"host", 23}},
      // the port
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:99999999999", std::nullopt},
      {"host:", std::nullopt},
      {"host:telnet", std::nullopt},
      {"host:-23", std::nullopt},
      {"host:+23", std::nullopt},
      {"host: 23", std::nullopt},
      // the colon and the host
      {"host", std::nullopt},
      {"", std::nullopt},
      {":23", std::nullopt},
      {"[]:23", std::nullopt},
      {"[::1]", std::nullopt},
      {"[::1]23", std::nullopt},
      {"[::1:23", std::nullopt},
      // trailing junk
      {"host:23 ", std::nullopt},
      {"host:23x", std::nullopt},
      {"[::1]:23]", std::nullopt},
      {"127.0.0.1:23/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const std::optional<TcpAddress> got = ParseTcpAddress(c.text);
    ASSERT_EQ(got.has_value(), c.address.has_value());
    if (got) {
      EXPECT_EQ(got->host, c.address->host);
      EXPECT_EQ(got->port, c.address->port);
    }
  }
}

}  // namespace
