// Drop files as boards write them: the lines the gate reads by name, the
// others filled as a board fills them, each line followed by CR LF.
// SFDOORS.DAT (DropFile), DOOR.SYS in its 52-line and older 31-line forms,
// DORINFO1.DEF and DOOR32.SYS.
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

// DOOR.SYS: COMn: on line 1, the full name on line 10, minutes left on 19,
// the graphics on 20.
struct DoorSys {
  std::string comPort = "COM1:";        // line 1: COM0: for a local logon
  std::string userName = "JOHN SMITH";  // line 10
  std::string minutesLeft = "45";       // line 19
  std::string graphics = "GR";          // line 20: GR, RIP, NG or 7E
  bool older = false;                   // the 31-line form: no lines 32-52
};

inline std::vector<std::string> DropFileLines(const DoorSys& file) {
  std::vector<std::string> lines = {
      file.comPort, "38400", "8", "1", "38400", "Y", "N", "Y", "Y", file.userName, "SPRINGFIELD, IL",
      "555-0100", "555-0101", "PASSWORD", "100", "12", "01/31/95", "2700", file.minutesLeft, file.graphics,
      "23", "Y", "1,2,3", "1", "12/31/99", "17", "Z", "0", "0", "0", "9999"};
  if (!file.older) {
    const std::vector<std::string> newer = {
        "06/15/70", "C:\\BBS\\", "C:\\BBS\\GEN\\", "SYSOP", "JOHNNY", "00:00", "Y", "N", "Y", "7",
        "0", "01/30/95", "14:24", "13:02", "9999", "0", "120", "840", "COMMENT", "0", "3"};
    lines.insert(lines.end(), newer.begin(), newer.end());
  }
  return lines;
}

// DORINFO1.DEF: COMn on line 4, the first and last name on lines 7 and 8,
// the graphics on 10, minutes left on 12.
struct Dorinfo1Def {
  std::string comPort = "COM1";    // line 4: COM0 for a local logon
  std::string firstName = "JOHN";  // line 7
  std::string lastName = "SMITH";  // line 8
  std::string graphics = "1";      // line 10: 0 plain, 1 ANSI, 2 and up richer
  std::string minutesLeft = "45";  // line 12
};

inline std::vector<std::string> DropFileLines(const Dorinfo1Def& file) {
  return {"VARDELL BBS",   "SAM",           "SYSOP",         file.comPort,
          "38400 BAUD,N,8,1", "0",         file.firstName,  file.lastName,
          "SPRINGFIELD, IL", file.graphics, "100",           file.minutesLeft,
          "-1"};
}

// DOOR32.SYS: the comm type on line 1 and the line's handle on 2, the real
// name on 6, minutes left on 9, the emulation on 10.
struct Door32Sys {
  std::string commType = "2";           // line 1: 0 local, 1 serial, 2 telnet
  std::string handle = "3";             // line 2: on Linux an inherited descriptor
  std::string userName = "JOHN SMITH";  // line 6
  std::string minutesLeft = "45";       // line 9
  std::string emulation = "1";          // line 10: 0 plain, 1 ANSI, up to 4 richer
};

inline std::vector<std::string> DropFileLines(const Door32Sys& file) {
  return {file.commType, file.handle,      "38400",         "VARDELL BBS 1.0", "17",
          file.userName, "JOHNNY",         "100",           file.minutesLeft,  file.emulation,
          "1"};
}

inline std::string DropFileBytes(const DoorSys& file) { return DropFileBytes(DropFileLines(file)); }
inline std::string DropFileBytes(const Dorinfo1Def& file) { return DropFileBytes(DropFileLines(file)); }
inline std::string DropFileBytes(const Door32Sys& file) { return DropFileBytes(DropFileLines(file)); }
