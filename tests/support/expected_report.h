// The report as the screen and the caller must get it, built from its texts
// here and nowhere else in the tests.
#pragma once

#include <string>
#include <vector>

// The board's name where neither the sysop nor the drop file gives one.
inline const std::string kDefaultBoardName = "Vardell BBS";

inline std::vector<std::string> ExpectedReportLines(const std::string& userName,
                                                    const std::string& minutesLeft, bool admitted,
                                                    const std::string& boardName = kDefaultBoardName) {
  return {
      "Checking Door Availability And Time Constraints.",
      std::string(48, '\xCD'),
      userName + " Has " + minutesLeft + " Minutes Left On " + boardName + "!",
      "Mininum Time Reguired Is Six Minutes And You Have " + minutesLeft + " Left!",
      std::string(58, '\xCD'),
      admitted ? "Enjoy This Online Door.  Please Do Not Drop Your Carrier In A Door! "
               : "Sorry You Do Not Have Enough Time Left To Play This Door/Game Today!",
      std::string(67, '\xF0'),
  };
}

// Lines as they go over the serial line, or into a drop file: each followed by CR LF.
inline std::string WithLineEnds(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::string ExpectedWireReport(const std::string& userName, const std::string& minutesLeft,
                                      bool admitted, const std::string& boardName = kDefaultBoardName) {
  return WithLineEnds(ExpectedReportLines(userName, minutesLeft, admitted, boardName));
}

// The run-time's report when none of the drop files that the program looks
// for is in the directory: the names of its list, in its order.
inline const std::string kNoNativeDropFile =
    "File not found: SFDOORS.DAT, DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT, CALLINFO.BBS, PCBOARD.SYS, "
    "DORINFO?.DEF, DORINFO##.DEF";
inline const std::string kNoDosDropFile =
    "File not found: SFDOORS.DAT, DOOR.SYS, DORINFO1.DEF, CHAIN.TXT, CALLINFO.BBS, PCBOARD.SYS, DORINFO?.DEF";
