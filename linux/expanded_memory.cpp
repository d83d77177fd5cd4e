#include "linux/expanded_memory.h"

#include <string>

#include "linux/setting_text.h"
#include "linux/settings.h"

namespace linux_gate {

namespace {
constexpr const char* kSettingName = kEmsPagesSetting;
}

int ExpandedMemoryPages(const EnvironmentLookup& lookup) {
  const char* const value = lookup(kSettingName);
  if (value == nullptr) return kDefaultEmsPages;
  uint32_t pages = 0;
  if (!WholeNumber(value, kMostEmsPages, pages)) return -1;
  return static_cast<int>(pages);
}

std::unique_ptr<host::EmsDriver> InstallExpandedMemory(host::Machine& machine,
                                                       const EnvironmentLookup& lookup,
                                                       std::ostream& errors) {
  std::string problem;
  std::unique_ptr<host::EmsDriver> driver = InstallExpandedMemory(machine, lookup, problem);
  errors << problem;
  return driver;
}

std::unique_ptr<host::EmsDriver> InstallExpandedMemory(host::Machine& machine,
                                                       const EnvironmentLookup& lookup, std::string& errors) {
  const int pages = ExpandedMemoryPages(lookup);
  if (pages < 0) {
    errors += std::string("gate: ") + kSettingName + "=" + lookup(kSettingName) +
              ": not a number of pages from 0 to " + std::to_string(kMostEmsPages) + "; no expanded memory\n";
    return nullptr;
  }
  if (pages == 0) return nullptr;
  host::EmsConfig config;
  config.freePages = static_cast<uint16_t>(pages);
  return std::make_unique<host::EmsDriver>(machine, config);
}

}  // namespace linux_gate
