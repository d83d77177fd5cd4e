#include "linux/board_drop_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/any_case_open.h"

namespace linux_gate {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLineBytes = 255;   // what the store keeps of a line
constexpr size_t kMostRead = 65536;  // the first two lines are in it, or the file is no drop file
constexpr char kEndOfFileMark = '\x1A';

// The first of the boards' drop files that the emulated DOS would open (it
// is there, and no directory), still open, with what fstat says of it; fd
// -1 when there is none.
struct OpenDropFile {
  const gate::DropFormat* format = nullptr;
  int fd = -1;
  struct stat info {};
};
OpenDropFile OpenFirstDropFile(const fs::path& directory) {
  for (const gate::DropFormat* const* format = gate::kNativeDropFiles; *format != nullptr; ++format) {
    OpenDropFile found{*format, host::OpenInAnyCase(directory.string(), (*format)->name).fd};
    if (found.fd < 0) continue;
    if (::fstat(found.fd, &found.info) == 0 && !S_ISDIR(found.info.st_mode)) return found;
    ::close(found.fd);
  }
  return {};
}

}  // namespace

FoundDropFile FindDropFile(const fs::path& directory) {
  const OpenDropFile found = OpenFirstDropFile(directory);
  if (found.fd >= 0) ::close(found.fd);
  return {found.format};
}

Door32Line ReadDoor32Line(const fs::path& directory) {
  Door32Line door;
  const OpenDropFile found = OpenFirstDropFile(directory);
  if (found.fd < 0) return door;
  // Anything but a regular file ends the gate's run with 57: nothing to read here.
  if (found.format != &gate::kDoor32Sys || !S_ISREG(found.info.st_mode)) {
    ::close(found.fd);
    return door;
  }
  const int fd = found.fd;
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; bytes.size() < kMostRead && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  std::string* const lines[] = {&door.commType, &door.handle};
  size_t line = 0;
  for (size_t i = 0; i < bytes.size() && line < 2 && bytes[i] != kEndOfFileMark; ++i) {
    const char byte = bytes[i];
    if (byte == '\r' || byte == '\n') {
      if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      ++line;
    } else if (lines[line]->size() < kLineBytes) {
      lines[line]->push_back(byte);
    }
  }
  door.read = true;
  return door;
}

}  // namespace linux_gate
