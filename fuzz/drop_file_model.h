// What a drop file means to the gate, worked out on its own from the rules a
// sysop reads in the README, to check the gate against: the lines, the four
// that are used, the number of minutes, and the report the caller must get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct DropFileFacts {
  // The lines that are kept (the first 100), each as stored: at most 255 bytes.
  std::vector<std::string> lines;
  std::string userName;     // line 2
  std::string callerSpeed;  // line 5: "0" for a local logon, which uses no port
  std::string comPort;      // line 6
  std::string minutesLeft;  // line 7
  std::string displayFlag;  // line 10
  int minutes = 0;          // line 7 by the number rule
  bool admitted = false;
  // Pages of 16 KiB the kept lines fill, each record in the first page with room.
  int pages = 0;
};

DropFileFacts ReadDropFile(const std::string& bytes);

// The seven report lines, without their line ends.
std::vector<std::string> ReportLines(const DropFileFacts& facts);
// The report as it goes over the line: each line followed by CR LF.
std::string WireReport(const DropFileFacts& facts);

}  // namespace fuzz
