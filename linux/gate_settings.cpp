#include "linux/gate_settings.h"

#include <filesystem>
#include <vector>

#include "gate/options.h"
#include "linux/drop_file_identity.h"
#include "linux/settings.h"

namespace linux_gate {

void PassGateSettings(host::Machine& machine, const EnvironmentLookup& lookup,
                      const std::vector<std::string>& dropFileDirectories, std::string& problems) {
  std::vector<std::string> strings;
  machine.SetWritableFile("");
  for (const Setting& setting : Settings()) {
    if (!setting.dosToo) continue;
    const char* const value = lookup(setting.name);
    if (value == nullptr || *value == '\0') continue;
    if (std::string(setting.name) == gate::kLogSetting) {
      std::error_code error;
      const std::string path = std::filesystem::absolute(value, error).string();
      bool reaches = false;
      for (const std::string& directory : dropFileDirectories) reaches |= ReachesDropFile(path, directory);
      if (reaches) {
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
