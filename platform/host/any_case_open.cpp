#include "platform/host/any_case_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

namespace host {

AnyCaseOpen OpenInAnyCase(const std::string& directory, const std::string& name) {
  const auto open = [&directory](const std::string& entry) {
    return ::open((directory + "/" + entry).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  };
  AnyCaseOpen opened{open(name), name};
  if (opened.fd >= 0 || errno != ENOENT) return opened;
  DIR* const listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    opened.listed = false;
    return opened;
  }
  opened.entry.clear();
  while (const dirent* entry = ::readdir(listing)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      opened.entry = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  if (opened.entry.empty()) {
    errno = ENOENT;
    return opened;
  }
  opened.fd = open(opened.entry);  // errno stands as this open left it
  return opened;
}

}  // namespace host
