// The environment that a test gives the Linux gate's settings, in place of
// the process's own.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "linux/wiring.h"

using TestEnvironment = std::map<std::string, std::string>;

// getenv's shape over a copy of `environment`: nullptr for a name it lacks.
inline linux_gate::EnvironmentLookup LookupIn(TestEnvironment environment) {
  return [values = std::move(environment)](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
}
