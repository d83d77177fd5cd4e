// The drop files that boards write for a door, and where in each the gate
// finds the four things it uses. Lines count from 1. Every format's lines go
// into the store alike; only which lines are fetched, and how their texts
// read, differ.
#pragma once

#include <cstdint>

namespace gate {

// Words are NUL-terminated; a list of words ends at an empty word (the
// literal "GR\0RIP\0" is GR, RIP and the list's end).
struct DropFormat {
  const char* name;  // in the current directory, without drive or directory
  // The local screen, by the display line: cleared for bright text on a word
  // of `brightWords` (nullptr: on any number above 0, in decimal digits
  // alone), cleared for grey text on a word of `plainWords`, left alone on
  // anything else.
  const char* brightWords;
  const char* plainWords;
  // A local logon (the caller at the sysop's keyboard) when the local line
  // reads `localWord`: no port at all. Otherwise port 2 alone when the port
  // line reads `portTwoWord` (nullptr: never), and port 1 then port 2 on
  // anything else.
  const char* localWord;
  const char* portTwoWord;
  // The caller's name; with a last-name line (0: none) a first and a last
  // name, one blank between them, the last left out when it is empty.
  uint8_t nameLine;
  uint8_t lastNameLine;
  uint8_t portLine;
  uint8_t localLine;
  uint8_t minutesLine;
  uint8_t displayLine;
};

inline constexpr DropFormat kSfdoorsDat{.name = "SFDOORS.DAT",
                                        .brightWords = "TRUE\0",
                                        .plainWords = "FALSE\0",
                                        .localWord = "0",
                                        .portTwoWord = "2",
                                        .nameLine = 2,
                                        .lastNameLine = 0,
                                        .portLine = 6,
                                        .localLine = 5,  // the caller's speed
                                        .minutesLine = 7,
                                        .displayLine = 10};
// Line 1 the port as COMn:, line 20 the graphics the caller takes: GR, RIP,
// NG (none) or 7E (a 7-bit caller). The older form has 31 lines of the 52.
inline constexpr DropFormat kDoorSys{.name = "DOOR.SYS",
                                     .brightWords = "GR\0RIP\0",
                                     .plainWords = "NG\0",
                                     .localWord = "COM0:",
                                     .portTwoWord = "COM2:",
                                     .nameLine = 10,
                                     .lastNameLine = 0,
                                     .portLine = 1,
                                     .localLine = 1,
                                     .minutesLine = 19,
                                     .displayLine = 20};
// Line 4 the port as COMn, line 10 the graphics: 0 plain, 1 ANSI, 2 and up
// richer.
inline constexpr DropFormat kDorinfo1Def{.name = "DORINFO1.DEF",
                                         .brightWords = nullptr,
                                         .plainWords = "0\0",
                                         .localWord = "COM0",
                                         .portTwoWord = "COM2",
                                         .nameLine = 7,
                                         .lastNameLine = 8,
                                         .portLine = 4,
                                         .localLine = 4,
                                         .minutesLine = 12,
                                         .displayLine = 10};
// Line 1 the comm type (0 local, 1 serial, 2 telnet), always on port 1;
// line 2 the handle of the caller's line on the board's system; line 10 the
// emulation: 0 plain, 1 ANSI, up to 4 richer.
inline constexpr DropFormat kDoor32Sys{.name = "DOOR32.SYS",
                                       .brightWords = "1\0" "2\0" "3\0" "4\0",
                                       .plainWords = "0\0",
                                       .localWord = "0",
                                       .portTwoWord = nullptr,
                                       .nameLine = 6,
                                       .lastNameLine = 0,
                                       .portLine = 1,
                                       .localLine = 1,
                                       .minutesLine = 9,
                                       .displayLine = 10};

// The drop files in the order the gate looks for them, ending at nullptr:
// the first that is in the current directory is read, and when none is, the
// run ends with "File not found" for the first. A DOS program has no use for
// DOOR32.SYS, whose handle belongs to a 32-bit system.
inline constexpr const DropFormat* kDosDropFiles[] = {&kSfdoorsDat, &kDoorSys, &kDorinfo1Def, nullptr};
inline constexpr const DropFormat* kNativeDropFiles[] = {&kSfdoorsDat, &kDoor32Sys, &kDoorSys, &kDorinfo1Def,
                                                         nullptr};

}  // namespace gate
