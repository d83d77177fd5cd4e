// The caller's line as a TCP connection that the gate makes when it starts
// (GATE_COMn=tcp:HOST:PORT): HOST a name, an IPv4 address or an IPv6 address
// in brackets; raw bytes both ways, carrier while the connection is up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linux/caller_line.h"

namespace linux_gate {

struct TcpAddress {
  std::string host;  // a name or an address, without the brackets of "[v6]"
  uint16_t port = 0;
  bool operator==(const TcpAddress&) const = default;
};

// "HOST:PORT" or "[V6]:PORT" with PORT from 1 to 65535; nothing when the text
// is not that. A bare IPv6 address splits at its last colon ("::1:23").
std::optional<TcpAddress> ParseTcpAddress(std::string_view text);

// Connects to "HOST:PORT" now, giving up after 10 seconds or at a stop
// signal; nullptr and a short reason when it cannot.
std::unique_ptr<CallerLine> ConnectTcp(const std::string& address, std::string& reason);

}  // namespace linux_gate
