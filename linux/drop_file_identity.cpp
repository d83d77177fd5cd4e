#include "linux/drop_file_identity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "gate/drop_files.h"

namespace linux_gate {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsDropFileName(const char* name) { return gate::FormatNamed(name, gate::kNativeDropFiles) != nullptr; }

// Every entry of the directory that the gate would take for a drop file.
bool AnyDropFileIs(const struct stat& file, const std::string& directory) {
  DIR* const entries = ::opendir(directory.c_str());
  if (entries == nullptr) return false;
  bool same = false;
  while (const dirent* entry = ::readdir(entries)) {
    struct stat candidate {};
    if (IsDropFileName(entry->d_name) && ::stat((directory + "/" + entry->d_name).c_str(), &candidate) == 0 &&
        SameFile(candidate, file)) {
      same = true;
      break;
    }
  }
  ::closedir(entries);
  return same;
}

}  // namespace

bool ReachesDropFile(const std::string& path, const std::string& nodeDirectory) {
  const std::string directory = nodeDirectory.empty() ? "." : nodeDirectory;
  struct stat file {};
  if (::stat(path.c_str(), &file) == 0) return AnyDropFileIs(file, directory);
  if (errno != ENOENT) return false;
  const std::string::size_type slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat parentDirectory {};
  struct stat node {};
  return IsDropFileName(name.c_str()) && ::stat(parent.c_str(), &parentDirectory) == 0 &&
         ::stat(directory.c_str(), &node) == 0 && SameFile(parentDirectory, node);
}

}  // namespace linux_gate
