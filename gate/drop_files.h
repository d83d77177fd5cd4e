// The drop files that boards write for a door, and where in each the gate
// finds the four things it uses. Lines count from 1. Every format's lines go
// into the store alike (PCBOARD.SYS, a binary record, as the lines its
// fields make); only which lines are fetched, and how their texts read,
// differ.
#pragma once

#include <cstdint>

namespace gate {

// How the file is read into the store.
enum class Reading : uint8_t {
  kLines,                  // its lines, as they are
  kLinesMinutesInSeconds,  // the same, the minutes line a count of seconds
  kPcboardRecord,          // PCBOARD.SYS's record, each field the gate uses a line (kPcboard... below)
};

// How a port line spells a port number n (a digit): n alone, COMn with a
// colon after it or not, or either. 0: the line names no port.
inline constexpr uint8_t kPortDigit = 1;
inline constexpr uint8_t kPortCom = 2;

// Words are NUL-terminated; a list of words ends at an empty word (the
// literal "GR\0RIP\0" is GR, RIP and the list's end).
struct DropFormat {
  // The file's name, in capitals, matched in any case: ? stands for a digit
  // or a letter, # for a digit (a node's mark in DORINFOx.DEF).
  const char* name;
  // The local screen, by the display line: cleared for bright text on a word
  // of `brightWords` (nullptr: on any number above 0, in decimal digits
  // alone), cleared for grey text on a word of `plainWords`, left alone on
  // anything else.
  const char* brightWords;
  const char* plainWords;
  // A local logon (the caller at the sysop's keyboard) when the local line
  // reads one of `localWords`: no port at all. Otherwise a port number 2, 3
  // or 4 on the port line, spelt as `portSpelling` says, is that port alone;
  // anything else is port 1 and then port 2.
  const char* localWords;
  uint8_t portSpelling;
  Reading reading;
  // The caller's name; with a last-name line (0: none) a first and a last
  // name, one blank between them, the last left out when it is empty.
  uint8_t nameLine;
  uint8_t lastNameLine;
  uint8_t portLine;
  uint8_t localLine;
  uint8_t minutesLine;
  uint8_t displayLine;
  // The board's own name (0: the format has none).
  uint8_t boardNameLine = 0;
};

inline constexpr DropFormat kSfdoorsDat{.name = "SFDOORS.DAT",
                                        .brightWords = "TRUE\0",
                                        .plainWords = "FALSE\0",
                                        .localWords = "0\0",
                                        .portSpelling = kPortDigit,
                                        .reading = Reading::kLines,
                                        .nameLine = 2,
                                        .lastNameLine = 0,
                                        .portLine = 6,
                                        .localLine = 5,  // the caller's speed
                                        .minutesLine = 7,
                                        .displayLine = 10};
// Line 1 the port as COMn: (or COMn), line 20 the graphics the caller takes:
// GR, RIP, NG (none) or 7E (a 7-bit caller). The older form has 31 lines of
// the 52.
inline constexpr DropFormat kDoorSys{.name = "DOOR.SYS",
                                     .brightWords = "GR\0RIP\0",
                                     .plainWords = "NG\0",
                                     .localWords = "COM0:\0COM0\0",
                                     .portSpelling = kPortCom,
                                     .reading = Reading::kLines,
                                     .nameLine = 10,
                                     .lastNameLine = 0,
                                     .portLine = 1,
                                     .localLine = 1,
                                     .minutesLine = 19,
                                     .displayLine = 20};
// Line 1 the board's name, line 4 the port as COMn, line 10 the graphics: 0
// plain, 1 ANSI, 2 and up richer. DORINFO1.DEF, or named after the node: DORINFO2.DEF, DORINFOA.DEF,
// and on Linux DORINFO11.DEF.
inline constexpr DropFormat kDorinfo1Def{.name = "DORINFO1.DEF",
                                         .brightWords = nullptr,
                                         .plainWords = "0\0",
                                         .localWords = "COM0\0",
                                         .portSpelling = kPortCom,
                                         .reading = Reading::kLines,
                                         .nameLine = 7,
                                         .lastNameLine = 8,
                                         .portLine = 4,
                                         .localLine = 4,
                                         .minutesLine = 12,
                                         .displayLine = 10,
                                         .boardNameLine = 1};
constexpr DropFormat Named(DropFormat format, const char* name) {
  format.name = name;
  return format;
}
inline constexpr DropFormat kDorinfoDef = Named(kDorinfo1Def, "DORINFO?.DEF");
inline constexpr DropFormat kDorinfoTwoDigitsDef = Named(kDorinfo1Def, "DORINFO##.DEF");
// Line 1 the comm type (0 local, 1 serial, 2 telnet), always on port 1;
// line 2 the handle of the caller's line on the board's system; line 10 the
// emulation: 0 plain, 1 ANSI, up to 4 richer.
inline constexpr DropFormat kDoor32Sys{.name = "DOOR32.SYS",
                                       .brightWords = "1\0" "2\0" "3\0" "4\0",
                                       .plainWords = "0\0",
                                       .localWords = "0\0",
                                       .portSpelling = 0,
                                       .reading = Reading::kLines,
                                       .nameLine = 6,
                                       .lastNameLine = 0,
                                       .portLine = 1,
                                       .localLine = 1,
                                       .minutesLine = 9,
                                       .displayLine = 10};
// Line 3 the real name (line 2 the alias), 14 ANSI 1 or 0, 15 remote 1 or
// local 0, 16 the seconds left (2700, 2700.00, a blank-padded 2700.00: the
// whole minutes, rounded down, are what the gate shows and decides by), 21
// the port number, 22 the board's name.
inline constexpr DropFormat kChainTxt{.name = "CHAIN.TXT",
                                      .brightWords = "1\0",
                                      .plainWords = "0\0",
                                      .localWords = "0\0",
                                      .portSpelling = kPortDigit,
                                      .reading = Reading::kLinesMinutesInSeconds,
                                      .nameLine = 3,
                                      .lastNameLine = 0,
                                      .portLine = 21,
                                      .localLine = 15,
                                      .minutesLine = 16,
                                      .displayLine = 14,
                                      .boardNameLine = 22};
// Line 1 the name, 5 the minutes left, 6 COLOR or MONO, 28 LOCAL or REMOTE,
// 29 the port as COMn or its number alone.
inline constexpr DropFormat kCallinfoBbs{.name = "CALLINFO.BBS",
                                         .brightWords = "COLOR\0",
                                         .plainWords = "MONO\0",
                                         .localWords = "LOCAL\0",
                                         .portSpelling = kPortDigit | kPortCom,
                                         .reading = Reading::kLines,
                                         .nameLine = 1,
                                         .lastNameLine = 0,
                                         .portLine = 29,
                                         .localLine = 28,
                                         .minutesLine = 5,
                                         .displayLine = 6};

// PCBOARD.SYS: a fixed binary record (144 to 151 bytes as the boards write
// it; one shorter than its first 129 bytes is refused with 57), read into
// the store as these lines:
//   1 the full name (84, 25 bytes), blanks and NULs at its end left out;
//   2 the minutes left (109, signed 16 bits, low byte first) in decimal;
//   3 Local for a local logon: the connect speed (18, 5 bytes) reads Local,
//     or the port is the digit 0; otherwise empty;
//   4 the port (125): the digit 1 to 4 for the digit or the binary 1 to 4,
//     otherwise empty;
//   5 the ANSI flag (128): 1 for the binary 1 or the digit, 0 for the binary
//     0 or the digit, otherwise empty.
inline constexpr uint16_t kPcboardBytesRead = 129;
inline constexpr uint16_t kPcboardConnectSpeed = 18;
inline constexpr uint16_t kPcboardConnectSpeedBytes = 5;
inline constexpr uint16_t kPcboardFullName = 84;
inline constexpr uint16_t kPcboardFullNameBytes = 25;
inline constexpr uint16_t kPcboardMinutesLeft = 109;
inline constexpr uint16_t kPcboardPort = 125;
inline constexpr uint16_t kPcboardAnsi = 128;
inline constexpr DropFormat kPcboardSys{.name = "PCBOARD.SYS",
                                        .brightWords = "1\0",
                                        .plainWords = "0\0",
                                        .localWords = "Local\0",
                                        .portSpelling = kPortDigit,
                                        .reading = Reading::kPcboardRecord,
                                        .nameLine = 1,
                                        .lastNameLine = 0,
                                        .portLine = 4,
                                        .localLine = 3,
                                        .minutesLine = 2,
                                        .displayLine = 5};

// The drop files in the order the gate looks for them in a directory,
// ending at nullptr: the first that is there is read. The names with a
// node's mark come last, and are found together: the one that is there is
// read, and several are the end of the run (53), since only the board knows
// which is the caller's. A DOS program has no use for DOOR32.SYS, whose
// handle belongs to a 32-bit system, nor for a name beyond 8.3.
inline constexpr const DropFormat* kDosDropFiles[] = {&kSfdoorsDat,  &kDoorSys,    &kDorinfo1Def, &kChainTxt,
                                                      &kCallinfoBbs, &kPcboardSys, &kDorinfoDef,  nullptr};
inline constexpr const DropFormat* kNativeDropFiles[] = {
    &kSfdoorsDat,  &kDoor32Sys,  &kDoorSys,    &kDorinfo1Def,         &kChainTxt,
    &kCallinfoBbs, &kPcboardSys, &kDorinfoDef, &kDorinfoTwoDigitsDef, nullptr};

// Whether a name (without drive or directory) is the format's, in any case.
bool NameFits(const char* name, const DropFormat& format);
// The first format of the list whose name it is; nullptr for none.
const DropFormat* FormatNamed(const char* name, const DropFormat* const* dropFiles);

}  // namespace gate
