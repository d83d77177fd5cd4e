// Drop files as boards write them: the lines the gate reads by name, the
// others filled as a board fills them, each line followed by CR LF.
// SFDOORS.DAT (DropFile), DOOR.SYS in its 52-line and older 31-line forms,
// DORINFO1.DEF (and DORINFOx.DEF), DOOR32.SYS, CHAIN.TXT, CALLINFO.BBS and
// PCBOARD.SYS's binary record. Each board's own way of laying them out is in
// tests/support/board_files.h.
#pragma once

#include <algorithm>
#include <cstdint>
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
  std::string boardName = kDefaultBoardName;  // line 1, the board's own name
  std::string comPort = "COM1";    // line 4: COM0 for a local logon
  std::string firstName = "JOHN";  // line 7
  std::string lastName = "SMITH";  // line 8
  std::string graphics = "1";      // line 10: 0 plain, 1 ANSI, 2 and up richer
  std::string minutesLeft = "45";  // line 12
};

inline std::vector<std::string> DropFileLines(const Dorinfo1Def& file) {
  return {file.boardName,   "SAM",           "SYSOP",         file.comPort,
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

// CHAIN.TXT: the real name on line 3, ANSI (1 or 0) on 14, remote (1, or 0
// for a local logon) on 15, the seconds left on 16, the port number on 21; 32
// lines, as its definition lays them out.
struct ChainTxt {
  std::string realName = "JOHN SMITH";  // line 3 (line 2 the alias)
  std::string ansi = "1";               // line 14
  std::string remote = "1";             // line 15
  std::string secondsLeft = "2700";     // line 16
  std::string port = "1";               // line 21
  std::string boardName = kDefaultBoardName;  // line 22
};

inline std::vector<std::string> DropFileLines(const ChainTxt& file) {
  return {"17",          "JOHNNY",        file.realName, "",          "21",       "M",
          "16097.00",    "05/19/89",      "80",          "25",        "255",      "0",
          "0",           file.ansi,       file.remote,   file.secondsLeft, "C:\\BBS\\GFILES\\",
          "C:\\BBS\\DATA\\", "890519.LOG", "38400",  file.port,   file.boardName, "SAM SYSOP",
          "83680",       "554",           "5050",        "22",        "42",       "1",
          "8N1",         "38400",         "7400"};
}

// CALLINFO.BBS: the name on line 1, the minutes left on 5, COLOR or MONO on
// 6, LOCAL or REMOTE on 28, the port as COMn on 29; 36 lines.
struct CallinfoBbs {
  std::string userName = "JOHN SMITH";  // line 1
  std::string minutesLeft = "45";       // line 5
  std::string colour = "COLOR";         // line 6
  std::string logon = "REMOTE";         // line 28
  std::string port = "COM1";            // line 29
};

inline std::vector<std::string> DropFileLines(const CallinfoBbs& file) {
  return {file.userName, "3",          "SPRINGFIELD, IL", "100",          file.minutesLeft,
          file.colour,   "PASSWORD",   "17",              "12",           "14:24",
          "14:24 01/30/95", "ABCD",    "0",               "10",           "0",
          "1024",        "555-0100",   "01/30/95 14:24",  "EXPERT",       "All",
          "01/29/95",    "12",         "24",              "100",          "1",
          "2",           "8  { Databits }", file.logon,   file.port,      "06/15/70",
          "38400",       "FALSE",      "Normal Connection", "01/30/95 14:24", "1",
          "3"};
}

inline std::string DropFileBytes(const ChainTxt& file) { return DropFileBytes(DropFileLines(file)); }
inline std::string DropFileBytes(const CallinfoBbs& file) { return DropFileBytes(DropFileLines(file)); }

// PCBOARD.SYS: one binary record; the fields the gate reads by name, every
// other as the common layout fills it (144 bytes unless `size` says).
struct PcboardSys {
  std::string fullName = "JOHN SMITH";  // at 84, 25 bytes, padded with `namePad`
  char namePad = ' ';
  int16_t minutesLeft = 45;             // at 109, low byte first
  uint8_t port = '1';                   // at 125: a digit, or a binary number
  std::string connectSpeed = "38400";   // at 18, 5 bytes: Local for a local logon
  uint8_t ansi = 1;                     // at 128: binary 1 or 0, or a digit
  size_t size = 144;
};

// `text` at `at`, padded to `width` with `pad`.
inline void PutField(std::string& record, size_t at, size_t width, const std::string& text, char pad = ' ') {
  for (size_t i = 0; i < width; ++i) record[at + i] = i < text.size() ? text[i] : pad;
}
inline void PutWord(std::string& record, size_t at, int value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline std::string DropFileBytes(const PcboardSys& file) {
  std::string record(std::max<size_t>(file.size, 144), '\0');
  PutField(record, 0, 2, "-1");
  for (size_t at : {2u, 4u, 6u, 9u}) PutField(record, at, 2, " 0");
  record[8] = ' ';
  record[11] = 'Y';
  record[12] = 'A';
  PutField(record, 13, 5, "38400");
  PutField(record, 18, 5, file.connectSpeed);
  PutWord(record, 23, 17);
  PutField(record, 25, 15, file.fullName.substr(0, file.fullName.find(' ')));
  PutField(record, 40, 12, "PASSWORD");
  PutWord(record, 52, 864);
  PutWord(record, 54, -10);
  PutField(record, 56, 5, "14:24");
  PutWord(record, 61, 60);
  PutWord(record, 63, 32767);
  PutField(record, 80, 4, "");
  PutField(record, 84, 25, file.fullName, file.namePad);
  PutWord(record, 109, file.minutesLeft);
  record[111] = 1;
  PutField(record, 112, 5, "01:00");
  PutField(record, 117, 2, " 0");
  PutField(record, 119, 2, " 0");
  record[125] = static_cast<char>(file.port);
  record[128] = static_cast<char>(file.ansi);
  PutWord(record, 129, 1);
  PutWord(record, 131, 437);
  record[133] = 'Y';
  record[134] = 'N';
  record.resize(file.size);
  return record;
}
