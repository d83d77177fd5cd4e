#include "linux/board_drop_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace linux_gate {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLineBytes = 255;   // what the store keeps of a line
constexpr size_t kMostRead = 65536;  // the first two lines are in it, or the file is no drop file
constexpr char kEndOfFileMark = '\x1A';

// Opened as the emulated DOS opens a file by its name: the name as written,
// or else the directory's first entry that matches it in any case. -1 when
// DOS would not open it (not there, or a directory).
int OpenAsDosDoes(const fs::path& directory, const char* name, fs::path& path) {
  const auto open = [](const fs::path& file) { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); };
  path = directory / name;
  int fd = open(path);
  if (fd < 0 && errno == ENOENT) {
    DIR* const listing = ::opendir(directory.c_str());
    if (listing == nullptr) return -1;
    while (const dirent* entry = ::readdir(listing)) {
      if (::strcasecmp(entry->d_name, name) == 0) {
        path = directory / entry->d_name;
        fd = open(path);
        break;
      }
    }
    ::closedir(listing);
  }
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

FoundDropFile FindDropFile(const fs::path& directory) {
  for (const gate::DropFormat* const* format = gate::kNativeDropFiles; *format != nullptr; ++format) {
    FoundDropFile found{*format, {}};
    const int fd = OpenAsDosDoes(directory, (*format)->name, found.path);
    if (fd >= 0) {
      ::close(fd);
      return found;
    }
  }
  return {};
}

Door32Line ReadDoor32Line(const fs::path& directory) {
  Door32Line door;
  fs::path path;
  if (FindDropFile(directory).format != &gate::kDoor32Sys) return door;
  const int fd = OpenAsDosDoes(directory, gate::kDoor32Sys.name, path);
  struct stat info {};
  // Anything but a regular file ends the gate's run with 57: nothing to read here.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return door;
  }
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
