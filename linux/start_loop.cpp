#include "linux/start_loop.h"

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "linux/setting_text.h"
#include "linux/stop_signals.h"

namespace linux_gate {
namespace {

// The signals the gate was started with ignored, by number.
bool ignoredAtStart[NSIG] = {};

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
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

void NoteSignalsIgnoredAtStart() {
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction found {};
    ignoredAtStart[number] = ::sigaction(number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
  }
}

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
  errors.flush();
  std::string error;
  StartNamedProgram(name, searchPath, error, watch);
  if (!error.empty()) errors << error << std::flush;
}

void StartNamedProgram(const std::string& name, const std::string& searchPath, std::string& error,
                       const ChildWatch& watch) {
  const std::optional<std::string> path = FindProgram(name, ".", searchPath);
  if (!path) {
    error =
        "gate: cannot start " + name + ": no executable " + name + " in the current directory or on PATH\n";
    return;
  }
  std::fflush(nullptr);  // nothing buffered may be written twice by the child
  // Held back while the child starts, so that none reaches the gate's
  // handler there.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (const int number : kStopSignals) sigaddset(&stops, number);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  // The child as a shell starts it: nothing blocked, and every signal at its
  // default action (SIGPIPE, which the gate ignores for its lines, included)
  // but those the gate was started with ignored. Filled byte by byte:
  // sigfillset leaves out the C library's own signals, which its spawn then
  // leaves ignored in the child.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  std::memset(&defaults, 0xFF, sizeof defaults);
  for (int number = 1; number < NSIG; ++number) {
    if (ignoredAtStart[number]) sigdelset(&defaults, number);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The child shares the gate's memory until it execs (no copy of the
  // gate's pages), and its exec's failure comes back here.
  pid_t child = -1;
  char* const arguments[] = {const_cast<char*>(path->c_str()), nullptr};
  int failed = ::posix_spawn(&child, path->c_str(), nullptr, &attributes, arguments, environ);
  if (failed == ENOEXEC) {
    // A script without a #! line runs through the shell, as execvp runs it
    // and as a DOS command line runs a batch file.
    char shell[] = "/bin/sh";
    char* const shellArguments[] = {shell, const_cast<char*>(path->c_str()), nullptr};
    failed = ::posix_spawn(&child, shell, nullptr, &attributes, shellArguments, environ);
  }
  posix_spawnattr_destroy(&attributes);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (failed != 0) {
    error = "gate: cannot start " + *path + ": " + std::strerror(failed) + "\n";
    return;
  }
  WaitFor(child, watch);
}

}  // namespace linux_gate
