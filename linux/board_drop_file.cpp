#include "linux/board_drop_file.h"

#include <unistd.h>

#include <cerrno>

#include "gate/gate.h"
#include "platform/host/machine.h"

namespace linux_gate {
namespace {

constexpr size_t kLineBytes = 255;   // what the store keeps of a line
constexpr size_t kMostRead = 65536;  // the first two lines are in it, or the file is no drop file
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

Door32Line ReadDoor32Line(const host::Machine& machine, const gate::DropFormat& opened) {
  Door32Line door;
  if (&opened != &gate::kDoor32Sys) return door;
  const int fd = machine.FileBehind(gate::DropFileHandle()).fd;
  if (fd < 0) return door;
  std::string bytes;
  char buffer[4096];
  // From the start, by place: the program's own reads go on where they are.
  for (ssize_t got; bytes.size() < kMostRead &&
                    (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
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

std::string DropFileDirectory(const host::Machine& machine) {
  const std::string path = machine.FileBehind(gate::DropFileHandle()).path;
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return machine.Directory();
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace linux_gate
