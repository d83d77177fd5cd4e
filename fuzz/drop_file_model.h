// What a drop file means to the gate, worked out on its own from the rules a
// sysop reads in the README, to check the gate against: the lines, the
// fields each board's format keeps where, the number of minutes, and the
// report the caller must get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The boards' drop files, in the order the Linux gate looks for them.
enum class BoardFormat : uint8_t { kSfdoorsDat, kDoor32Sys, kDoorSys, kDorinfo1Def };
inline constexpr BoardFormat kBoardFormats[] = {BoardFormat::kSfdoorsDat, BoardFormat::kDoor32Sys,
                                                BoardFormat::kDoorSys, BoardFormat::kDorinfo1Def};
// The file's name in capitals.
const char* BoardFileName(BoardFormat format);

// What the display field asks of the local screen.
enum class Display : uint8_t { kLeftAlone, kBright, kPlain };
// The ports the gate opens, in order.
enum class PortChoice : uint8_t { kNone, kTwoAlone, kOneThenTwo };

struct DropFileFacts {
  // The lines that are kept (the first 100), each as stored: at most 255 bytes.
  std::vector<std::string> lines;
  std::string userName;
  std::string minutesLeft;
  Display display = Display::kLeftAlone;
  PortChoice ports = PortChoice::kOneThenTwo;
  int minutes = 0;  // the minutes by the number rule
  bool admitted = false;
  // Pages of 16 KiB the kept lines fill, each record in the first page with room.
  int pages = 0;
};

DropFileFacts ReadDropFile(const std::string& bytes, BoardFormat format = BoardFormat::kSfdoorsDat);

// The seven report lines, without their line ends.
std::vector<std::string> ReportLines(const DropFileFacts& facts);
// The report as it goes over the line: each line followed by CR LF.
std::string WireReport(const DropFileFacts& facts);

}  // namespace fuzz
