#include "linux/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "linux/descriptor_io.h"
#include "linux/setting_text.h"
#include "linux/stream_line.h"

namespace linux_gate {
namespace {

constexpr int kConnectTimeout_ms = 10000;
constexpr uint32_t kHighestPort = 65535;

std::string Errno() { return std::strerror(errno); }

// One address tried: the connected socket, or -1 with errno set (EINTR for
// a stop signal that came first, ETIMEDOUT when the time ran out).
int ConnectTo(const addrinfo& address) {
  const int fd =
      ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return -1;
  int result = ::connect(fd, address.ai_addr, address.ai_addrlen);
  if (result != 0 && errno == EINPROGRESS) {
    // A signal that asks the gate to stop ends the wait as well.
    const DescriptorWait wait = WaitForDescriptor(fd, POLLOUT, MonotonicMs() + kConnectTimeout_ms);
    int soError = 0;
    socklen_t length = sizeof soError;
    if (!wait.ready && wait.stopped) {
      soError = EINTR;
    } else if (!wait.ready && !wait.failed) {
      soError = ETIMEDOUT;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
      soError = errno;
    }
    errno = soError;
    result = soError == 0 ? 0 : -1;
  }
  if (result == 0) return fd;
  const int failed = errno;
  ::close(fd);
  errno = failed;
  return -1;
}

}  // namespace

std::optional<TcpAddress> ParseTcpAddress(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  uint32_t number = 0;
  if (host.empty() || !WholeNumber(port, kHighestPort, number) || number == 0) return std::nullopt;
  return TcpAddress{std::string(host), static_cast<uint16_t>(number)};
}

std::unique_ptr<CallerLine> ConnectTcp(const std::string& address, std::string& reason) {
  const std::optional<TcpAddress> target = ParseTcpAddress(address);
  if (!target) {
    reason = "not tcp:HOST:PORT with a port from 1 to 65535";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target->port);
  if (const int failed = ::getaddrinfo(target->host.c_str(), port.c_str(), &hints, &found); failed != 0) {
    reason = "cannot find " + target->host + ": " + ::gai_strerror(failed);
    return nullptr;
  }
  int connected = -1;
  std::string lastError = "no address";
  for (const addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
    connected = ConnectTo(*a);
    if (connected >= 0) break;
    const bool interrupted = errno == EINTR;
    lastError = interrupted ? "interrupted by a stop signal" : Errno();
    if (interrupted) break;  // no other address is tried for a gate told to stop
  }
  ::freeaddrinfo(found);
  if (connected < 0) {
    reason = "cannot connect: " + lastError;
    return nullptr;
  }
  // Each byte goes out as it leaves the UART, as on a modem line.
  const int one = 1;
  ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  StreamLine::Ends ends;
  ends.in = StreamLine::End{connected, true, true};
  ends.out = StreamLine::End{connected, true, false};
  return std::make_unique<StreamLine>(std::move(ends));
}

}  // namespace linux_gate
