#include "linux/gate_settings.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "gate/options.h"
#include "linux/drop_file_identity.h"
#include "linux/settings.h"

namespace linux_gate {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

void PassGateSettings(host::Machine& machine, const EnvironmentLookup& lookup, const std::string& nodeDirectory,
                      const std::string& dropFile, std::string& problems) {
  std::vector<std::string> strings;
  machine.SetWritableFile("");
  for (const Setting& setting : Settings()) {
    if (!setting.dosToo) continue;
    const char* const value = lookup(setting.name);
    if (value == nullptr || *value == '\0') continue;
    if (std::string(setting.name) == gate::kLogSetting) {
      std::error_code error;
      const std::string path = std::filesystem::absolute(value, error).string();
      if (ReachesDropFile(path, nodeDirectory) || (!dropFile.empty() && SameFile(path, dropFile))) {
        problems += std::string("gate: ") + setting.name + "=" + value + " is the drop file: no log\n";
        continue;
      }
      machine.SetWritableFile(path);
    }
    strings.push_back(std::string(setting.name) + "=" + value);
  }
  if (!strings.empty() && !machine.SetEnvironment(strings)) problems += "gate: no room for the environment\n";
}

}  // namespace linux_gate
