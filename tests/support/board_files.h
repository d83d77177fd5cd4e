// Drop files laid out line for line, byte for byte, as the public writer
// code of each board lays them out (../shared/drop-files.md gives each
// board's repository and the lines of its writer): the file's name as the
// board spells it, its line ends, which lines it fills with what, and its
// quirks. Our own files, from those facts; each function names its board.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/drop_file.h"

namespace board_files {

// The caller a board writes a drop file for.
struct Caller {
  std::string alias = "JOHNNY";
  std::string realName = "John Smith";
  int minutes = 45;
  int port = 1;  // the node's COM port; 0 for a caller at the sysop's keyboard
  bool ansi = true;
  bool local() const { return port == 0; }
};

// A drop file: its name as the board writes it, and its bytes.
struct BoardFile {
  std::string name;
  std::string bytes;
};

inline std::string Capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
inline std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }
inline std::string RestAfterFirstWord(const std::string& text) {
  const std::string::size_type blank = text.find(' ');
  return blank == std::string::npos ? std::string() : text.substr(blank + 1);
}
inline std::string Printed(const char* format, long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
inline std::string Printed(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Lines each ended by `end`; `ends` gives line n (from 1) its own end where listed.
inline std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n",
                          const std::vector<std::pair<size_t, std::string>>& ends = {}) {
  std::string bytes;
  for (size_t n = 1; n <= lines.size(); ++n) {
    std::string lineEnd = end;
    for (const auto& [number, own] : ends) {
      if (number == n) lineEnd = own;
    }
    bytes += lines[n - 1] + lineEnd;
  }
  return bytes;
}

// ---- CHAIN.TXT: line 3 the real name, 14 ANSI, 15 remote, 16 seconds, 21 the port ----------

// Synchronet: 30 lines; lines 1 to 6 in capitals; the seconds a whole number
// capped at 32767; the port is the node's configured 1 for every caller,
// local ones too; CR LF for a DOS door.
inline BoardFile SynchronetChainTxt(const Caller& c) {
  return {"CHAIN.TXT",
          Joined({"1", Capitals(c.alias), Capitals(c.realName), "", "21", "M", "1048576", "01/30/95", "80", "24",
                  "50", "0", "0", c.ansi ? "1" : "0", c.local() ? "0" : "1",
                  std::to_string(std::min(c.minutes * 60, 32767)), "C:\\SBBS\\NODE1\\", "C:\\SBBS\\DATA\\",
                  "node.log", "38400", "1", "VARDELL BBS", "Sysop", "52000", "120", "0", "0", "0", "0", "8N1"})};
}

// WWIV on Linux: chain.txt in small letters, 37 lines, each ended by LF
// but line 20 (written apart, CR LF); the seconds as "%8ld.00", clamped to
// 0..32767; line 20 KB for a local logon; the port the instance's 1.
inline BoardFile WwivChainTxt(const Caller& c) {
  const long seconds = std::min(c.minutes * 60, 32767);
  return {"chain.txt",
          Joined({"1",
                  Capitals(c.alias),
                  c.realName,
                  "",
                  "21",
                  "M",
                  Printed("%10.2f", 0.0),
                  "01/30/95",
                  "80",
                  "25",
                  "255",
                  "0",
                  "0",
                  c.ansi ? "1" : "0",
                  c.local() ? "0" : "1",
                  Printed("%8ld.00", seconds),
                  "/wwiv/gfiles/",
                  "/wwiv/data/",
                  "inst-001.log",
                  c.local() ? "KB" : "38400",
                  "1",
                  "Vardell BBS",
                  "Sysop",
                  "52000",
                  "554",
                  "0",
                  "0",
                  "0",
                  "0",
                  "8N1",
                  "38400",
                  "0",
                  "N",
                  "N",
                  "N",
                  "0",
                  "0"},
                 "\n", {{20, "\r\n"}})};
}

// Telegard (its Linux port): chain.txt, LF line ends, the seconds as
// "%10.2f", line 20 the speed or 0 for the keyboard, line 21 the node's port
// even for a local logon; lines 12 and 13 SysOp and CoSysOp the other way round.
inline BoardFile TelegardChainTxt(const Caller& c, int nodePort) {
  return {"chain.txt",
          Joined({"1", c.alias, c.realName, "", "21", "M", "      0.00", "01/30/1995", "80", "24", "255", "1", "0",
                  c.ansi ? "1" : "0", c.local() ? "0" : "1", Printed("%10.2f", c.minutes * 60.0), "/tg/gfiles/",
                  "/tg/data/", "sysop.log", c.local() ? "0" : "38400", std::to_string(nodePort), "Vardell BBS",
                  "Sysop", "52000", "120", "0", "0", "0", "0", "8N1"},
                 "\n")};
}

// Renegade: 32 lines, CR LF; the seconds a whole number; line 20 the port's
// speed and 21 its number, both 0 for a local logon; line 31 blank.
inline BoardFile RenegadeChainTxt(const Caller& c) {
  return {"CHAIN.TXT",
          Joined({"1", Capitals(c.alias), c.realName, "", "21", "M", "0", "01/30/95", "80", "24", "100", "0", "0",
                  c.ansi ? "1" : "0", c.local() ? "0" : "1", std::to_string(c.minutes * 60), "C:\\RG\\GFILES\\",
                  "C:\\RG\\DATA\\", "SYSOP.LOG", c.local() ? "0" : "38400", std::to_string(c.port), "Vardell BBS",
                  "Sysop", "600", "0", "0", "0", "0", "0", "8N1", "", "0"})};
}

// Mystic on Unix: LF line ends, line 16 the minutes times 60, line 20 KB
// for a local logon, line 21 the constant 1.
inline BoardFile MysticChainTxt(const Caller& c) {
  return {"CHAIN.TXT",
          Joined({"1", c.alias, c.realName, "", "21", "M", "0", "01/30/95", "80", "24", "100", "0", "0",
                  c.ansi ? "1" : "0", c.local() ? "0" : "1", std::to_string(c.minutes * 60), "/mystic/text/",
                  "/mystic/data/", "SYSOP.1", c.local() ? "KB" : "38400", "1", "Vardell BBS", "Sysop", "52000",
                  "0", "0", "0", "0", "0", "8N1"},
                 "\n")};
}

// ---- CALLINFO.BBS: line 1 the name, 5 minutes, 6 COLOR or MONO, 28 LOCAL, 29 the port ------

// Synchronet: 36 lines, CR LF; line 9 the seconds left, 12 blank, 27 just 8;
// the port COM and the node's configured 1, for a local logon too.
inline BoardFile SynchronetCallinfoBbs(const Caller& c) {
  return {"CALLINFO.BBS",
          Joined({c.alias, c.local() ? "5" : "6", "Springfield, IL", "50", std::to_string(c.minutes),
                  c.ansi ? "COLOR" : "MONO", "PASSWORD", "17", std::to_string(c.minutes * 60), "14:24",
                  "14:24 01/30/95", "", "0", "10", "0", "1024", "555-0100", "01/30/95 14:24", "EXPERT", "All",
                  "01/29/95", "12", "24", "100", "1", "2", "8", c.local() ? "LOCAL" : "REMOTE", "COM1", "06/15/70",
                  "38400", "FALSE", "Normal Connection", "01/30/95 14:24", "1", "3"})};
}

// WWIV on Linux: callinfo.bbs, 31 lines; lines 1 to 16 and 30, 31 end in CR
// LF, 17 to 29 in LF; the real name; the port a number alone, 0 for a local
// logon.
inline BoardFile WwivCallinfoBbs(const Caller& c) {
  std::vector<std::pair<size_t, std::string>> lineFeeds;
  for (size_t n = 17; n <= 29; ++n) lineFeeds.emplace_back(n, "\n");
  return {"callinfo.bbs",
          Joined({c.realName,
                  "3",
                  " ",
                  "255",
                  std::to_string(c.minutes),
                  c.ansi ? "COLOR" : "MONO",
                  "X",
                  "1",
                  "864",
                  "14:24",
                  "0",
                  "ABCD",
                  "0",
                  "0",
                  "0",
                  "0",
                  "555-0100",
                  "01/30/95 14:24",
                  "EXPERT",
                  "All",
                  "01/29/95",
                  "12",
                  "25",
                  "100",
                  "1",
                  "2",
                  "8N1",
                  c.local() ? "LOCAL" : "REMOTE",
                  c.local() ? "0" : std::to_string(c.port),
                  "06/15/70",
                  "38400"},
                 "\r\n", lineFeeds)};
}

// Renegade: 36 lines, CR LF; the name in capitals; COM and the node's port,
// COM0 for a local logon; line 10 a 12-hour time cut to 5 characters.
inline BoardFile RenegadeCallinfoBbs(const Caller& c) {
  return {"CALLINFO.BBS",
          Joined({Capitals(c.alias), c.local() ? "5" : "4", "SPRINGFIELD, IL", "100", std::to_string(c.minutes),
                  c.ansi ? "COLOR" : "MONO", "PASSWORD", "17", "12", "2:15 ", "2:15 01-30-1995", "ABCD", "0", "10",
                  "0", "1024", "555-0100", "01/30/95 14:24", "EXPERT", "All", "01/29/95", "12", "24", "100", "1",
                  "2", "8  { Databits }", c.local() ? "LOCAL" : "REMOTE", "COM" + std::to_string(c.port),
                  "06-15-1970", "38400", "TRUE", "Normal Connection", "01/30/95 14:24", "1", "1"})};
}

// ---- PCBOARD.SYS: the full name at 84, minutes at 109, the port at 125, ANSI at 128 --------

// Synchronet: 144 bytes; the alias; the port the digit 1 for every caller;
// the connect speed its connection's type cut to 5 (Telne); ANSI binary.
inline BoardFile SynchronetPcboardSys(const Caller& c) {
  return {"PCBOARD.SYS", DropFileBytes(PcboardSys{.fullName = c.alias,
                                                  .minutesLeft = static_cast<int16_t>(c.minutes),
                                                  .port = '1',
                                                  .connectSpeed = "Telne",
                                                  .ansi = static_cast<uint8_t>(c.ansi ? 1 : 0)})};
}

// WWIV: pcboard.sys, 144 bytes; the handle written with its NUL and NULs
// after it; the seconds left where the minutes belong (the gate shows what
// the record says); the port the digit 1 even for a local logon, whose
// connect speed is Local; ANSI as the digit; "Engl" at 80, ESC at 126.
inline BoardFile WwivPcboardSys(const Caller& c) {
  std::string record = DropFileBytes(PcboardSys{.fullName = Capitals(c.alias),
                                                .namePad = '\0',
                                                .minutesLeft = static_cast<int16_t>(c.minutes * 60),
                                                .port = '1',
                                                .connectSpeed = c.local() ? "Local" : std::string("3840\0", 5),
                                                .ansi = static_cast<uint8_t>(c.ansi ? '1' : '0')});
  PutField(record, 80, 4, "Engl");
  record[126] = '\x1B';
  record[127] = ' ';
  return {"pcboard.sys", record};
}

// Renegade: 151 bytes (when the field it fills from uninitialised memory
// comes out whole); the digit 0 for a local logon and its connect speed
// Local; ANSI binary.
inline BoardFile RenegadePcboardSys(const Caller& c) {
  return {"PCBOARD.SYS",
          DropFileBytes(PcboardSys{.fullName = Capitals(c.alias),
                                   .minutesLeft = static_cast<int16_t>(c.minutes),
                                   .port = static_cast<uint8_t>('0' + c.port),
                                   .connectSpeed = c.local() ? "Local" : "38400",
                                   .ansi = static_cast<uint8_t>(c.ansi ? 1 : 0),
                                   .size = 151})};
}

// icy_board: 148 bytes; the real name; the port the binary 1; the connect
// speed Local for every caller.
inline BoardFile IcyPcboardSys(const Caller& c) {
  return {"PCBOARD.SYS", DropFileBytes(PcboardSys{.fullName = c.realName,
                                                  .minutesLeft = static_cast<int16_t>(c.minutes),
                                                  .port = 1,
                                                  .connectSpeed = "Local",
                                                  .ansi = static_cast<uint8_t>(c.ansi ? 1 : 0),
                                                  .size = 148})};
}

// ---- DORINFOx.DEF: line 4 COMn, 7 and 8 the name, 10 graphics, 12 minutes ------------------

// Synchronet: DORINFO and the node in hexadecimal (node 11: DORINFOB.DEF),
// 12 lines, every one in capitals; the alias split at its first blank;
// COM1, or COM0 for a local logon.
inline BoardFile SynchronetDorinfoDef(const Caller& c, int node) {
  return {Printed("DORINFO%lX.DEF", static_cast<long>(node)),
          Joined({"VARDELL BBS", "SAM", "SYSOP", c.local() ? "COM0" : "COM1", "38400 BAUD,N,8,1", "0",
                  Capitals(FirstWord(c.alias)), Capitals(RestAfterFirstWord(c.alias)), "SPRINGFIELD, IL",
                  c.ansi ? "1" : "0", "50", std::to_string(c.minutes)})};
}

// Enigma: nodes 1 to 9 their digit, 10 is 0, then a small letter from a for
// 11 (DORINFOa.DEF); 13 lines; the user's first word twice, the port COM1,
// the speed without BAUD,N,8,1, graphics 2, and 546 minutes, whatever the
// caller has.
inline BoardFile EnigmaDorinfoDef(const Caller& c, int node) {
  const char mark = node <= 9 ? static_cast<char>('0' + node) : node == 10 ? '0' : static_cast<char>('a' + node - 11);
  return {std::string("DORINFO") + mark + ".DEF",
          Joined({"Vardell BBS", "Sam", "Sam", "COM1", "57600", "0", FirstWord(c.alias), FirstWord(c.alias),
                  "Springfield", "2", "30", "546", "-1"})};
}

// x84: Enigma's marks in capitals (node 11: DORINFOA.DEF); 13 lines, the
// last ended by LF alone; the software's name on line 1, the handle twice,
// and 256 minutes.
inline BoardFile X84DorinfoDef(const Caller& c, int node) {
  const char mark = node <= 9 ? static_cast<char>('0' + node) : node == 10 ? '0' : static_cast<char>('A' + node - 11);
  return {std::string("DORINFO") + mark + ".DEF",
          Joined({"x/84", "Sam Sysop", "Sam Sysop", "COM1", "57600", "0", c.alias, c.alias, "Springfield", "1",
                  "30", "256", "-1"},
                 "\r\n", {{13, "\n"}})};
}

// icy_board: the node counted from 0, its file named after the node + 1 in
// decimal (node 10: DORINFO11.DEF); 16 lines, a blank one after the speed,
// so that everything after it moves down: a reader by the lines gets the
// name "0" and the first name, the first name for the graphics, the city
// for the minutes.
inline BoardFile IcyDorinfoDef(const Caller& c, int node) {
  return {"DORINFO" + std::to_string(node + 1) + ".DEF",
          Joined({"Vardell BBS", "Sam", "Sysop", "COM1", "57600 BAUD-R,N,8,1", "", "0", FirstWord(c.realName),
                  RestAfterFirstWord(c.realName), FirstWord(c.realName), RestAfterFirstWord(c.realName),
                  "Springfield", "1", "10", std::to_string(c.minutes), "-1"})};
}

// ---- DOOR.SYS: line 1 COMn:, 10 the name, 19 minutes, 20 graphics -------------------------

// WWIV on Linux: door.sys, 52 lines each ended by LF; line 1 COM1 or COM0
// without the colon; the real name, also on line 13.
inline BoardFile WwivDoorSys(const Caller& c) {
  std::vector<std::string> lines = {c.local() ? "COM0" : "COM1", "38400", "8", "1", "38400", "Y", "N", "Y", "Y",
                                    c.realName, "Springfield, IL", "555-0100", c.realName, "X", "255", "12",
                                    "01/30/95", std::to_string(c.minutes * 60), std::to_string(c.minutes),
                                    c.ansi ? "GR" : "NG", "25", "Y", "1,2,3", "1", "12/31/99", "1", "Z", "0", "0",
                                    "0", "9999", "06/15/70", "/wwiv/data/", "/wwiv/gfiles/", "Sysop",
                                    Capitals(c.alias), "00:00", "Y", c.ansi ? "N" : "Y", "Y", "7", "0",
                                    "01/30/95", "14:24", "13:02", "9999", "0", "0", "0", "", "0", "0"};
  return {"door.sys", Joined(lines, "\n")};
}

// Renegade: 52 lines, CR LF; line 1 COMn: with the node's port, COM0: for a
// local logon; RIP, GR or NG.
inline BoardFile RenegadeDoorSys(const Caller& c) {
  std::vector<std::string> lines = {
      "COM" + std::to_string(c.port) + ":", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", Capitals(c.alias),
      "SPRINGFIELD, IL", "555-0100", "555-0101", "PASSWORD", "100", "12", "01/30/95",
      std::to_string(c.minutes * 60), std::to_string(c.minutes), c.ansi ? "GR" : "NG", "24", "N", "1", "1",
      "12/31/99", "17", "Z", "0", "0", "0", "9999", "06/15/70", "C:\\RG\\", "C:\\RG\\GFILES\\", "SYSOP",
      Capitals(c.alias), "00:00", "Y", "N", "Y", "7", "0", "01/30/95", "14:24", "13:02", "9999", "0", "120", "840",
      "", "0", "3"};
  return {"DOOR.SYS", Joined(lines)};
}

// ---- SFDOORS.DAT: line 2 the name, 5 the speed, 6 the port, 7 minutes, 10 ANSI ------------

// Renegade: 33 lines; the speed 0 and the port 0 for a local logon.
inline BoardFile RenegadeSfdoorsDat(const Caller& c) {
  return {"SFDOORS.DAT",
          Joined({"17", Capitals(c.alias), "PASSWORD", Capitals(FirstWord(c.realName)), c.local() ? "0" : "38400",
                  std::to_string(c.port), std::to_string(c.minutes), "52000", "C:\\RG\\", c.ansi ? "TRUE" : "FALSE",
                  "100", "1", "2", "60", "0", "0", "FALSE", "FALSE", "FALSE", "38400", "FALSE", "A", "A", "1", "10",
                  "0", "1048576", "0", "0", "0", "555-0100", "SPRINGFIELD, IL", "60"})};
}

// ---- DOOR32.SYS: line 1 the comm type, 2 the handle, 6 the real name, 9 minutes ------------

// Synchronet, for a door on standard input and output: comm type 0 (the
// caller is on the door's own streams), handle -1.
inline BoardFile SynchronetStdioDoor32Sys(const Caller& c) {
  return {"DOOR32.SYS", Joined({"0", "-1", "38400", "Synchronet 3.19", "1", c.realName, c.alias, "50",
                                std::to_string(c.minutes), c.ansi ? "1" : "0", "1"})};
}

// WWIV on Linux: door32.sys, LF line ends, comm type 0 for every caller,
// telnet ones too, the socket on line 2, and the minutes times 60 on line 9
// (the gate shows what the line says).
inline BoardFile WwivDoor32Sys(const Caller& c) {
  return {"door32.sys", Joined({"0", "5", "38400", "WWIV 5.7", "1", c.realName, Capitals(c.alias), "255",
                                std::to_string(c.minutes * 60), c.ansi ? "1" : "0", "1"},
                               "\n")};
}

// Envy: door32.sys, comm type 0 for every caller (its doors run on a pty),
// line 2 the socket's descriptor.
inline BoardFile EnvyDoor32Sys(const Caller& c) {
  return {"door32.sys", Joined({"0", "7", "38400", "Envy 1.0-abc123", "1", c.realName, c.alias, "10",
                                std::to_string(c.minutes), c.ansi ? "1" : "0", "1"})};
}

}  // namespace board_files
