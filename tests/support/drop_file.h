// A drop file as a BBS writes it: the lines the gate reads by name, the
// others filled as a BBS fills them, each line followed by CR LF.
#pragma once

#include <string>
#include <vector>

#include "tests/support/expected_report.h"

struct DropFile {
  std::string userName = "JOHN SMITH";  // line 2
  std::string callerSpeed = "38400";    // line 5: "0" for a caller at the sysop's keyboard
  std::string comPort = "1";            // line 6
  std::string minutesLeft = "45";       // line 7
  std::string displayFlag = "TRUE";     // line 10
  std::vector<std::string> after{};     // past line 10: stored, never read
};

// `count` lines of `length` bytes, each of one letter from 'a' on: lines past
// the tenth, which the gate stores and never reads.
inline std::vector<std::string> FillerLines(int count, int length = 255) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.emplace_back(static_cast<size_t>(length), static_cast<char>('a' + i % 26));
  return lines;
}

inline std::vector<std::string> DropFileLines(const DropFile& file) {
  std::vector<std::string> lines = {"17",         file.userName,    "JOHN",  "SMITH", file.callerSpeed,
                                    file.comPort, file.minutesLeft, "14:24", "FALSE", file.displayFlag};
  lines.insert(lines.end(), file.after.begin(), file.after.end());
  return lines;
}

inline std::string DropFileBytes(const std::vector<std::string>& lines) { return WithLineEnds(lines); }
inline std::string DropFileBytes(const DropFile& file) { return DropFileBytes(DropFileLines(file)); }
