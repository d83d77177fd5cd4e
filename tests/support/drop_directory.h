// A fresh directory (a node's directory, the emulated DOS's current
// directory, a folder on PATH), with files written into it and read back,
// removed with the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
