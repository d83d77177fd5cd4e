#include "linux/drop_file_identity.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "gate/drop_files.h"

namespace linux_gate {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsDropFileName(const char* name) { return gate::FormatNamed(name, gate::kNativeDropFiles) != nullptr; }

std::string ParentOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where an open with O_CREAT of a path that is not there would create the
// file: the directory and the name that the last symbolic link (if any)
// leads to. False when the path does not end in nothing (it is there, the
// links go round, a directory on the way is missing).
struct NewEntry {
  struct stat directory {};
  std::string name;
};
bool WhereCreated(std::string path, NewEntry& entry) {
  // As many links as the kernel follows.
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      entry.name = NameOf(path);
      return errno == ENOENT && ::stat(ParentOf(path).c_str(), &entry.directory) == 0;
    }
    if (!S_ISLNK(info.st_mode)) return false;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    const std::string leads(target, static_cast<size_t>(length));
    path = leads.front() == '/' ? leads : ParentOf(path) + "/" + leads;
  }
  return false;
}

// Every entry of the directory that the gate would take for a drop file:
// whether one is `file`, or (with `file` nullptr) leads to `created`, a
// place where no file is yet.
bool AnyDropFileIs(const struct stat* file, const NewEntry* created, const std::string& directory) {
  DIR* const entries = ::opendir(directory.c_str());
  if (entries == nullptr) return false;
  bool same = false;
  while (const dirent* entry = ::readdir(entries)) {
    if (!IsDropFileName(entry->d_name)) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat candidate {};
    NewEntry leads;
    same = file != nullptr ? ::stat(path.c_str(), &candidate) == 0 && SameFile(candidate, *file)
                           : WhereCreated(path, leads) && SameFile(leads.directory, created->directory) &&
                                 leads.name == created->name;
    if (same) break;
  }
  ::closedir(entries);
  return same;
}

}  // namespace

bool ReachesDropFile(const std::string& path, const std::string& nodeDirectory) {
  const std::string directory = nodeDirectory.empty() ? "." : nodeDirectory;
  struct stat file {};
  if (::stat(path.c_str(), &file) == 0) return AnyDropFileIs(&file, nullptr, directory);
  if (errno != ENOENT) return false;
  // Not there yet: the file the capture would create, named like a drop
  // file in the node's directory, or a drop file's link that leads there.
  NewEntry created;
  if (!WhereCreated(path, created)) return false;
  struct stat node {};
  if (IsDropFileName(created.name.c_str()) && ::stat(directory.c_str(), &node) == 0 &&
      SameFile(created.directory, node))
    return true;
  return AnyDropFileIs(nullptr, &created, directory);
}

}  // namespace linux_gate
