#include "linux/start_loop.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "linux/stop_signals.h"

namespace linux_gate {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string InSmallLetters(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Sleeps until the child has ended, serving the watch meanwhile; a pidfd
// (Linux 5.3) makes the child's end something to poll beside the watch.
void WaitFor(pid_t child, const ChildWatch& watch) {
  const int ended = watch.fd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0)) : -1;
  if (ended >= 0) {
    for (;;) {
      pollfd wait[2] = {{ended, POLLIN, 0}, {watch.fd, POLLIN, 0}};
      if (::poll(wait, 2, -1) < 0 && errno != EINTR) break;
      if ((wait[1].revents & POLLIN) && watch.ready) watch.ready(child);
      if (wait[0].revents != 0) break;
    }
    ::close(ended);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    if (watch.ready) watch.ready(child);
  }
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& name, const std::string& currentDirectory,
                                       const std::string& searchPath) {
  std::vector<std::string> directories{currentDirectory};
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type colon = searchPath.find(':', start);
    const std::string entry =
        searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    directories.push_back(entry.empty() ? currentDirectory : entry);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::vector<std::string> names{name};
  if (InSmallLetters(name) != name) names.push_back(InSmallLetters(name));
  for (const std::string& directory : directories) {
    for (const std::string& candidate : names) {
      const std::string path = directory + "/" + candidate;
      if (IsExecutableFile(path)) return path;
    }
  }
  return std::nullopt;
}

void StartNamedProgram(const std::string& name, const std::string& searchPath, std::ostream& errors,
                       const ChildWatch& watch) {
  const std::optional<std::string> path = FindProgram(name, ".", searchPath);
  if (!path) {
    errors << "gate: cannot start " << name << ": no executable " << name
           << " in the current directory or on PATH" << std::endl;
    return;
  }
  errors.flush();
  std::fflush(nullptr);  // nothing buffered may be written twice by the child
  // Held back over the fork, so that none reaches the gate's handler in the
  // child: there a stop signal acts by its default once exec is near.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (const int number : kStopSignals) sigaddset(&stops, number);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t child = ::fork();
  if (child != 0) ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) {
    errors << "gate: cannot start " << *path << ": " << std::strerror(errno) << std::endl;
    return;
  }
  if (child == 0) {
    for (const int number : kStopSignals) {
      struct sigaction found {};
      if (::sigaction(number, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) ::signal(number, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // The gate ignores SIGPIPE for its lines; an ignored signal would stay
    // ignored across exec.
    ::signal(SIGPIPE, SIG_DFL);
    // execvp runs a script without a #! line through the shell, as a DOS
    // command line runs a batch file.
    char* const arguments[] = {const_cast<char*>(path->c_str()), nullptr};
    ::execvp(path->c_str(), arguments);
    const std::string report = "gate: cannot start " + *path + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
    ::_exit(127);
  }
  WaitFor(child, watch);
}

}  // namespace linux_gate
