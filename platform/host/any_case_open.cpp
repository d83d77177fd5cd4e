#include "platform/host/any_case_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace host {

namespace {

bool Separator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& directory, const std::string& entry) {
  if (directory.empty()) return entry;
  return directory.back() == '/' ? directory + entry : directory + "/" + entry;
}

// The directory's first entry that matches `name` in any case; empty when
// none does, and `listed` false when the directory cannot be read.
std::string EntryInAnyCase(const std::string& directory, const std::string& name, bool& listed) {
  DIR* const listing = ::opendir(directory.c_str());
  listed = listing != nullptr;
  if (listing == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(listing)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

AnyCasePath FindInAnyCase(const std::string& directory, const std::string& dosPath) {
  AnyCasePath found;
  std::string rest = dosPath;
  // The one drive: C: stands for the host's own tree.
  if (rest.size() >= 2 && rest[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(rest[0])) != 'C') {
      found.folders = found.found = false;
      found.path = rest;
      return found;
    }
    rest.erase(0, 2);
  }
  std::string at = !rest.empty() && Separator(rest[0]) ? "/" : (directory.empty() ? "." : directory);
  std::vector<std::string> components;
  std::string component;
  for (const char c : rest) {
    if (Separator(c)) {
      if (!component.empty()) components.push_back(component);
      component.clear();
    } else {
      component += c;
    }
  }
  // A path that ends in a separator names a directory: its last component is empty.
  components.push_back(component);
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& spelt = components[i];
    const bool last = i + 1 == components.size();
    if (spelt.empty()) break;  // the directory itself
    if (spelt == "." && !last) continue;
    std::string path = Join(at, spelt);
    struct stat info {};
    bool there = ::lstat(path.c_str(), &info) == 0;
    std::string name = spelt;
    if (!there && errno == ENOENT && spelt != "." && spelt != "..") {
      bool listed = true;
      const std::string entry = EntryInAnyCase(at, spelt, listed);
      if (!listed) found.folders = false;
      if (!entry.empty()) {
        name = entry;
        path = Join(at, entry);
        there = true;
      }
    } else if (!there && errno != ENOENT) {
      found.folders = false;  // not a directory on the way, or one that cannot be searched
    }
    if (last) {
      found.path = path;
      found.found = there && found.folders;
      found.name = name;
      return found;
    }
    if (!there || !IsDirectory(path)) {
      found.folders = found.found = false;
      // The rest as spelt, for what the caller reports.
      std::string spelled = at;
      for (size_t j = i; j < components.size(); ++j) spelled = Join(spelled, components[j]);
      found.path = spelled;
      return found;
    }
    at = path;
  }
  found.path = at;
  return found;
}

AnyCaseOpen OpenInAnyCase(const std::string& directory, const std::string& dosPath) {
  const AnyCasePath where = FindInAnyCase(directory, dosPath);
  AnyCaseOpen opened{-1, where.path, where.folders, where.found};
  if (!where.folders || !where.found) {
    errno = where.folders ? ENOENT : ENOTDIR;
    return opened;
  }
  opened.fd = ::open(where.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // errno stands as this open left it
  return opened;
}

namespace {

// One part of a name (before or after its last dot) against the pattern's.
bool PartMatches(const std::string& name, const std::string& pattern) {
  size_t at = 0;
  for (const char wanted : pattern) {
    if (wanted == '*') return true;
    if (wanted == '?') {
      if (at < name.size()) ++at;  // one character, or none once the part has ended
      continue;
    }
    if (at == name.size() ||
        std::toupper(static_cast<unsigned char>(name[at])) != std::toupper(static_cast<unsigned char>(wanted)))
      return false;
    ++at;
  }
  return at == name.size();
}

void SplitAtLastDot(const std::string& text, std::string& part, std::string& extension) {
  const std::string::size_type dot = text.rfind('.');
  part = dot == std::string::npos ? text : text.substr(0, dot);
  extension = dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

}  // namespace

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
  std::string namePart, nameExtension, patternPart, patternExtension;
  SplitAtLastDot(name, namePart, nameExtension);
  SplitAtLastDot(pattern, patternPart, patternExtension);
  return PartMatches(namePart, patternPart) && PartMatches(nameExtension, patternExtension);
}

}  // namespace host
