// The settings the gate itself reads, once at start, into one record: from
// the PC's environment (DOS's SET; the Linux gate fills the emulated DOS's
// environment with these names from its own) and from the command line.
#pragma once

#include <cstdint>

#include "platform/pc/dos.h"

namespace gate {

inline constexpr char kBbsNameSetting[] = "GATE_BBS_NAME";
inline constexpr char kLogSetting[] = "GATE_LOG";
// Every name the gate looks up in the environment.
inline constexpr const char* kEnvironmentSettings[] = {kBbsNameSetting, kLogSetting};

inline constexpr uint16_t kMostBbsNameBytes = 60;

struct Options {
  // The board's name for the report; length 0: not set.
  uint16_t bbsNameLength = 0;
  uint8_t bbsName[kMostBbsNameBytes] = {};
  // The log's path, NUL-ended; empty: no log.
  char logPath[dos::kMaxPathBytes] = {};
};

// Reads the environment's settings into the record (a bad value: one line
// on the standard error naming it, and the setting as unset). A log named
// as one of the drop files is refused so: the drop file is never written.
struct DropFormat;
const Options& ReadOptions(const DropFormat* const* dropFiles);

}  // namespace gate
