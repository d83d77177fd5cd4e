#include "linux/inherited_streams.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "linux/stream_line.h"
#include "linux/tty_line_settings.h"

namespace linux_gate {
namespace {

// A descriptor of the process as an end of the line. Sockets are used as
// they are (each call says not to wait); a file never keeps a write waiting;
// anything else (a tty, a pipe) is opened anew through /proc, so that it can
// be non-blocking without changing the description that the parent shares.
StreamLine::End PrivateEnd(int fd, int accessMode, StreamLine::Ends& ends) {
  struct stat info {};
  StreamLine::End end;
  end.fd = fd;
  if (::fstat(fd, &info) != 0) return end;
  if (S_ISSOCK(info.st_mode)) {
    end.socket = true;
    return end;
  }
  if (S_ISREG(info.st_mode)) return end;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(self.c_str(), accessMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    end.fd = own;
    end.owned = true;
    return end;
  }
  // Without /proc the shared description goes non-blocking until Finish.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
    ends.flagsToRestore.emplace_back(fd, flags);
  return end;
}

// Two descriptors of the process that reach the same tty or socket.
bool SameObject(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return S_ISSOCK(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Standard streams that were closed when the gate started (now /dev/null).
bool closedAtStart[3] = {};

// A descriptor the gate opened itself, which therefore cannot be the one a
// board meant: the /dev/null put on a standard stream that was closed at
// the start, or any other (the stop pipe, a poll set), each of which is
// opened close-on-exec, as no descriptor that came through the exec that
// started the gate can be.
bool OpenedByTheGate(int fd) {
  if (fd >= STDIN_FILENO && fd <= STDERR_FILENO && closedAtStart[fd]) return true;
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Why a descriptor cannot carry a caller, or "" when it can: a socket that
// listens for connections, or one that has none (a caller needs a peer).
std::string SocketProblem(int fd, const std::string& what) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  int listening = 0;
  socklen_t length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0)
    return what + " is a listening socket, not a connection";
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 && errno == ENOTCONN)
    return what + " is a socket with no connection";
  return "";
}

}  // namespace

void FillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, since those below it are open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    closedAtStart[fd] = true;
  }
}

std::unique_ptr<CallerLine> OpenStandardStreams(std::string& reason) {
  const int accessOut = closedAtStart[STDOUT_FILENO] ? -1 : ::fcntl(STDOUT_FILENO, F_GETFL);
  if (accessOut < 0 || (accessOut & O_ACCMODE) == O_RDONLY) {
    reason = "standard output is not open for writing";
    return nullptr;
  }
  if (reason = SocketProblem(STDOUT_FILENO, "standard output"); !reason.empty()) return nullptr;
  StreamLine::Ends ends;
  ends.borrowed = {STDIN_FILENO, STDOUT_FILENO};
  const int accessIn = closedAtStart[STDIN_FILENO] ? -1 : ::fcntl(STDIN_FILENO, F_GETFL);
  const bool haveInput = accessIn >= 0 && (accessIn & O_ACCMODE) != O_WRONLY;
  if (haveInput && SameObject(STDIN_FILENO, STDOUT_FILENO)) {
    // One tty or one socket both ways (a pty that the BBS gave the door, inetd).
    ends.in = PrivateEnd(STDIN_FILENO, O_RDWR, ends);
    ends.out = ends.in;
    if (ends.in.socket) ends.out.fd = STDOUT_FILENO;
    ends.out.owned = false;
  } else {
    if (haveInput) ends.in = PrivateEnd(STDIN_FILENO, O_RDONLY, ends);
    ends.out = PrivateEnd(STDOUT_FILENO, O_WRONLY, ends);
  }
  if (ends.in.fd >= 0 && ::isatty(ends.in.fd)) {
    ends.ttyFd = ends.in.fd;
  } else if (::isatty(ends.out.fd)) {
    ends.ttyFd = ends.out.fd;
  }
  if (ends.ttyFd >= 0) ends.ttyDevice = TtyDeviceNumber(ends.ttyFd);
  ends.endOfInputIsHangup = ends.in.fd >= 0 && ::isatty(ends.in.fd);
  return std::make_unique<StreamLine>(std::move(ends));
}

std::unique_ptr<CallerLine> OpenInheritedDescriptor(int fd, std::string& reason) {
  const int access = ::fcntl(fd, F_GETFL);
  if (access < 0) {
    reason = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  if (OpenedByTheGate(fd)) {
    reason = "descriptor " + std::to_string(fd) + " was not passed to the gate";
    return nullptr;
  }
  if ((access & O_ACCMODE) == O_RDONLY) {
    reason = "descriptor " + std::to_string(fd) + " is not open for writing";
    return nullptr;
  }
  if (reason = SocketProblem(fd, "descriptor " + std::to_string(fd)); !reason.empty()) return nullptr;
  StreamLine::Ends ends;
  ends.borrowed = {fd};
  if ((access & O_ACCMODE) == O_RDWR) {
    ends.in = PrivateEnd(fd, O_RDWR, ends);
    ends.out = ends.in;
    ends.out.owned = false;
  } else {
    ends.out = PrivateEnd(fd, O_WRONLY, ends);
  }
  if (::isatty(ends.out.fd)) {
    ends.ttyFd = ends.out.fd;
    ends.ttyDevice = TtyDeviceNumber(ends.ttyFd);
  }
  ends.endOfInputIsHangup = ends.in.fd >= 0 && ends.ttyFd >= 0;
  return std::make_unique<StreamLine>(std::move(ends));
}

std::unique_ptr<CallerLine> OpenBoardDescriptor(int fd, std::string& reason) {
  const std::string descriptor = "descriptor " + std::to_string(fd);
  struct stat info {};
  if (::fcntl(fd, F_GETFL) < 0 || ::fstat(fd, &info) != 0) {
    reason = descriptor + " is not open";
    return nullptr;
  }
  if (OpenedByTheGate(fd)) {
    reason = descriptor + " was not passed to the gate";
    return nullptr;
  }
  if (S_ISSOCK(info.st_mode)) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
      reason = descriptor + " is a socket with no connection";
      return nullptr;
    }
  } else if (::isatty(fd) != 1) {
    reason = descriptor + " is not a socket or a tty";
    return nullptr;
  }
  return OpenInheritedDescriptor(fd, reason);
}

}  // namespace linux_gate
