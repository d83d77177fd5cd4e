// A fresh directory for the emulated DOS's current directory, with files
// written into it, removed with the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(std::filesystem::path(path_) / name, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};
