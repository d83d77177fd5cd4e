// What a drop file means to the gate, worked out on its own from the rules a
// sysop reads in the README, to check the gate against: the lines, the
// fields each board's format keeps where, the number of minutes, and the
// report the caller must get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The boards' drop files, in the order the Linux gate looks for them; the
// last is DORINFOx.DEF named after a node (x its mark).
enum class BoardFormat : uint8_t {
  kSfdoorsDat,
  kDoor32Sys,
  kDoorSys,
  kDorinfo1Def,
  kChainTxt,
  kCallinfoBbs,
  kPcboardSys,
  kDorinfoxDef
};
inline constexpr BoardFormat kBoardFormats[] = {BoardFormat::kSfdoorsDat,  BoardFormat::kDoor32Sys,
                                                BoardFormat::kDoorSys,     BoardFormat::kDorinfo1Def,
                                                BoardFormat::kChainTxt,    BoardFormat::kCallinfoBbs,
                                                BoardFormat::kPcboardSys,  BoardFormat::kDorinfoxDef};
// The file's name in capitals; DORINFOx.DEF's with the node's mark.
std::string BoardFileName(BoardFormat format, const std::string& mark = "2");

// What the display field asks of the local screen.
enum class Display : uint8_t { kLeftAlone, kBright, kPlain };
// The ports the gate opens, in order: none, one alone (2, 3 or 4), or 1 then 2.
enum class PortChoice : uint8_t { kNone, kAlone, kOneThenTwo };

inline constexpr char kDefaultBoardName[] = "Vardell BBS";
inline constexpr size_t kMostBoardNameBytes = 60;

struct DropFileFacts {
  // The lines that are kept (the first 100), each as stored: at most 255 bytes.
  std::vector<std::string> lines;
  std::string userName;
  std::string minutesLeft;
  // The board's name in the report: the file's own where the format has
  // one and it is not blank (its blanks at the end left out), else the
  // gate's; a sysop's GATE_BBS_NAME, set and not empty, over either (its
  // first 60 bytes).
  std::string boardName = kDefaultBoardName;
  Display display = Display::kLeftAlone;
  PortChoice ports = PortChoice::kOneThenTwo;
  int alonePort = 0;  // for PortChoice::kAlone
  bool localMark = false;  // the format's mark of a local logon
  long long minutes = 0;   // the minutes by the number rule (seconds made whole minutes)
  bool shortRecord = false;  // PCBOARD.SYS shorter than the fields it is read for: 57
  bool admitted = false;
  // Pages of 16 KiB the kept lines fill, each record in the first page with room.
  int pages = 0;
};

DropFileFacts ReadDropFile(const std::string& bytes, BoardFormat format = BoardFormat::kSfdoorsDat,
                           const std::string& bbsNameSetting = "");

// The seven report lines, without their line ends.
std::vector<std::string> ReportLines(const DropFileFacts& facts);
// The report as it goes over the line: each line followed by CR LF.
std::string WireReport(const DropFileFacts& facts);

}  // namespace fuzz
