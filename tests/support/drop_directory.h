// A fresh directory (a node's directory, the emulated DOS's current
// directory, a folder on PATH), with files written into it and read back,
// removed with the test.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A Unix socket's entry at `path`, which stays once its socket is closed.
inline void MakeUnixSocket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
}

class DropDirectory {
 public:
  DropDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gate_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~DropDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DropDirectory(const DropDirectory&) = delete;
  DropDirectory& operator=(const DropDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes, bool executable = false) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    if (executable) {
      std::filesystem::permissions(path_ / name, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
    }
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  std::filesystem::path path_;
};
