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
  // The local screen: cleared for bright text on a word of `brightWords`
  // (nullptr: any number above 0, in decimal digits alone), cleared for grey
  // text on a word of `plainWords`, left alone on anything else.
  uint8_t displayLine;
  const char* brightWords;
  const char* plainWords;
  // A local logon (the caller at the sysop's keyboard) when `localLine`
  // reads `localWord`: no port at all. Otherwise port 2 alone when
  // `portLine` reads `portTwoWord` (nullptr: never), and port 1 then port 2
  // on anything else.
  uint8_t localLine;
  const char* localWord;
  uint8_t portLine;
  const char* portTwoWord;
  uint8_t minutesLine;
  // The caller's name; with `lastNameLine` (0: none) a first and a last
  // name, one blank between them, the last left out when it is empty.
  uint8_t nameLine;
  uint8_t lastNameLine;
};

inline constexpr DropFormat kSfdoorsDat{
    "SFDOORS.DAT", 10, "TRUE\0", "FALSE\0", 5, "0", 6, "2", 7, 2, 0};
// DOS's COMn: (line 1), with COM0: for a local logon; line 20 the graphics
// the caller takes: GR, RIP, NG (none), 7E (a 7-bit caller).
inline constexpr DropFormat kDoorSys{
    "DOOR.SYS", 20, "GR\0RIP\0", "NG\0", 1, "COM0:", 1, "COM2:", 19, 10, 0};
// Line 4 COMn, COM0 for a local logon; line 10 the graphics: 0 plain, 1 ANSI,
// 2 and up richer.
inline constexpr DropFormat kDorinfo1Def{
    "DORINFO1.DEF", 10, nullptr, "0\0", 4, "COM0", 4, "COM2", 12, 7, 8};
// Line 1 the comm type (0 local, 1 serial, 2 telnet), always port 1; line 2
// the handle of the caller's line on the board's system; line 10 the
// emulation (0 plain, 1 ANSI, up to 4 richer).
inline constexpr DropFormat kDoor32Sys{
    "DOOR32.SYS", 10, "1\0" "2\0" "3\0" "4\0", "0\0", 1, "0", 1, nullptr, 9, 6, 0};

// The drop files in the order the gate looks for them, ending at nullptr:
// the first that is in the current directory is read, and when none is, the
// run ends with "File not found" for the first. A DOS program has no use for
// DOOR32.SYS, whose handle belongs to a 32-bit system.
inline constexpr const DropFormat* kDosDropFiles[] = {&kSfdoorsDat, &kDoorSys, &kDorinfo1Def, nullptr};
inline constexpr const DropFormat* kNativeDropFiles[] = {&kSfdoorsDat, &kDoor32Sys, &kDoorSys, &kDorinfo1Def,
                                                         nullptr};

}  // namespace gate
