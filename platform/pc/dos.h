// DOS as a program calls it: the INT 21h function numbers, the error codes
// it returns (AX with the carry set), the program segment prefix, the memory
// arena's headers, a device driver's header, Ctrl-Break (INT 23h) and
// critical errors (INT 24h), and the multiplex interrupt's time-slice
// release (INT 2Fh).
#pragma once

#include <cstdint>

namespace dos {

inline constexpr uint8_t kInterrupt = 0x21;

// INT 21h function numbers (AH).
inline constexpr uint8_t kFirstCharacterFunction = 0x01;  // 01h-0Ch: character I/O
inline constexpr uint8_t kDisplayChar = 0x02;
inline constexpr uint8_t kDisplayString = 0x09;  // DS:DX, up to '$'
inline constexpr uint8_t kLastCharacterFunction = 0x0C;
inline constexpr uint8_t kSetDta = 0x1A;  // DS:DX: the disk transfer area, where 4Eh and 4Fh answer
inline constexpr uint8_t kSetVector = 0x25;
inline constexpr uint8_t kGetDate = 0x2A;  // CX year, DH month, DL day
inline constexpr uint8_t kGetTime = 0x2C;  // CH hour, CL minute, DH second, DL hundredths
inline constexpr uint8_t kGetDta = 0x2F;      // ES:BX
inline constexpr uint8_t kGetVersion = 0x30;  // AL major, AH minor, BH OEM
inline constexpr uint8_t kKeepResident = 0x31;
inline constexpr uint8_t kBreakState = 0x33;  // AL 00h: DL = BREAK; AL 01h: BREAK = DL
inline constexpr uint8_t kGetVector = 0x35;
inline constexpr uint8_t kCreateFile = 0x3C;
inline constexpr uint8_t kOpenFile = 0x3D;
inline constexpr uint8_t kCloseFile = 0x3E;
inline constexpr uint8_t kReadFile = 0x3F;
inline constexpr uint8_t kWriteFile = 0x40;
inline constexpr uint8_t kMovePointer = 0x42;  // AL origin, CX:DX distance; DX:AX the new position
inline constexpr uint8_t kFileAttributes = 0x43;  // AL 00h: CX = attributes, carry set when absent
inline constexpr uint8_t kAllocate = 0x48;
inline constexpr uint8_t kFree = 0x49;
inline constexpr uint8_t kResize = 0x4A;
inline constexpr uint8_t kExec = 0x4B;
inline constexpr uint8_t kExit = 0x4C;
inline constexpr uint8_t kFindFirst = 0x4E;  // DS:DX a path whose name may hold wildcards, CX the attributes
inline constexpr uint8_t kFindNext = 0x4F;
inline constexpr uint8_t kSetPsp = 0x50;
inline constexpr uint8_t kGetPspUndocumented = 0x51;
inline constexpr uint8_t kListOfLists = 0x52;  // ES:BX-2 holds the first arena header
inline constexpr uint8_t kCreateNewFile = 0x5B;  // DOS 3.0: fails with 50h when the file is there
inline constexpr uint8_t kGetPsp = 0x62;

// Sub-functions and arguments (AL).
inline constexpr uint8_t kGetBreak = 0x00;
inline constexpr uint8_t kSetBreak = 0x01;
inline constexpr uint8_t kGetAttributes = 0x00;
inline constexpr uint8_t kSetAttributes = 0x01;
inline constexpr uint8_t kExecLoadAndRun = 0x00;
inline constexpr uint8_t kAccessModeMask = 0x07;  // open: AL bits 0-2
inline constexpr uint8_t kOpenForReading = 0x00;
inline constexpr uint8_t kOpenForWriting = 0x01;
inline constexpr uint8_t kOpenForReadingAndWriting = 0x02;
inline constexpr uint8_t kDenyNone = 0x40;  // open: AL bits 4-6, the sharing mode
inline constexpr uint8_t kFromEnd = 0x02;   // move pointer: from the end of the file
inline constexpr uint16_t kAttributeDirectory = 0x10;
inline constexpr uint16_t kAttributeArchive = 0x20;
inline constexpr char kStringEnd = '$';

// The handles every program starts with, and how many its PSP's table holds.
inline constexpr uint16_t kStandardInput = 0;
inline constexpr uint16_t kStandardOutput = 1;
inline constexpr uint16_t kStandardError = 2;
inline constexpr uint16_t kFirstFileHandle = 5;  // after AUX and PRN
inline constexpr uint16_t kHandleLimit = 20;

// Error codes (AX, carry set). Distinct from the run-time's error numbers.
inline constexpr uint16_t kErrorInvalidFunction = 1;
inline constexpr uint16_t kErrorFileNotFound = 2;
inline constexpr uint16_t kErrorPathNotFound = 3;
inline constexpr uint16_t kErrorTooManyOpenFiles = 4;
inline constexpr uint16_t kErrorAccessDenied = 5;
inline constexpr uint16_t kErrorInvalidHandle = 6;
inline constexpr uint16_t kErrorArenaDestroyed = 7;
inline constexpr uint16_t kErrorInsufficientMemory = 8;
inline constexpr uint16_t kErrorInvalidBlock = 9;
inline constexpr uint16_t kErrorInvalidAccess = 12;
inline constexpr uint16_t kErrorFileExists = 80;
inline constexpr uint16_t kErrorInvalidDrive = 15;
inline constexpr uint16_t kErrorNoMoreFiles = 18;
inline constexpr uint16_t kErrorFail = 83;  // a critical error answered Fail

// The program segment prefix.
inline constexpr uint16_t kPspExitCall = 0x0000;       // INT 20h, as code
inline constexpr uint16_t kPspMemoryTop = 0x0002;      // the first segment beyond the program's memory
inline constexpr uint16_t kPspTerminateVector = 0x000A;  // INT 22h, 23h and 24h as at load,
inline constexpr uint16_t kPspBreakVector = 0x000E;      // put back when the program ends
inline constexpr uint16_t kPspCriticalErrorVector = 0x0012;
inline constexpr uint16_t kPspParent = 0x0016;
inline constexpr uint16_t kPspEnvironment = 0x002C;
inline constexpr uint16_t kPspFirstFcb = 0x005C;
inline constexpr uint16_t kPspSecondFcb = 0x006C;
inline constexpr uint16_t kPspCommandTail = 0x0080;  // a count, the text, CR
inline constexpr uint16_t kPspCommandText = kPspCommandTail + 1;
inline constexpr uint16_t kCommandTailBytes = 126;  // the text at most
inline constexpr uint16_t kMaxPathBytes = 128;       // a path with its NUL

// What 4Eh and 4Fh leave in the disk transfer area for each file found:
// DOS's own search state, then the file's attributes, time, date, size and
// name with its extension (NUL-terminated, at most 8.3).
inline constexpr uint16_t kDtaAttributes = 0x15;
inline constexpr uint16_t kDtaTime = 0x16;
inline constexpr uint16_t kDtaDate = 0x18;
inline constexpr uint16_t kDtaSize = 0x1A;
inline constexpr uint16_t kDtaName = 0x1E;
inline constexpr uint16_t kDtaNameBytes = 13;
inline constexpr uint16_t kDtaBytes = kDtaName + kDtaNameBytes;

// The environment's block: NAME=value strings, each NUL-terminated, an
// empty one, then (DOS 3 and later) a word count of strings, 1, and the
// program's own path.
inline constexpr uint16_t kEnvironmentProgramPaths = 1;

// The arena: a header paragraph before each block.
inline constexpr uint16_t kArenaSignature = 0;  // 'M', or 'Z' for the last
inline constexpr uint16_t kArenaOwner = 1;      // the owner's PSP, 0 when free
inline constexpr uint16_t kArenaSize = 3;       // paragraphs, the header not counted
inline constexpr uint8_t kArenaMiddle = 'M';
inline constexpr uint8_t kArenaLast = 'Z';
inline constexpr uint16_t kFreeOwner = 0;

// A device driver's header, at offset 0 of its segment.
inline constexpr uint16_t kDeviceNext = 0x0000;  // far pointer, FFFF:FFFF for the last
inline constexpr uint16_t kDeviceAttributes = 0x0004;
inline constexpr uint16_t kDeviceStrategy = 0x0006;
inline constexpr uint16_t kDeviceInterrupt = 0x0008;
inline constexpr uint16_t kDeviceName = 0x000A;  // 8 bytes, blank-filled
inline constexpr uint8_t kDeviceNameBytes = 8;
inline constexpr uint16_t kLastDevice = 0xFFFF;
inline constexpr uint16_t kCharacterDevice = 0x8000;
inline constexpr uint16_t kDeviceIoctl = 0x4000;

// The program's end by INT 20h (at offset 0 of every PSP), and the vectors
// DOS calls through: where a program's end returns to, Ctrl-Break, a
// critical error.
inline constexpr uint8_t kProgramEndInterrupt = 0x20;
inline constexpr uint8_t kTerminateInterrupt = 0x22;
inline constexpr uint8_t kBreakInterrupt = 0x23;
inline constexpr uint8_t kCriticalErrorInterrupt = 0x24;

// On entry to INT 24h: AH says what failed and which answers DOS allows (DOS
// 3.1 and later), AL the drive, DI the driver's error code. AL on return is
// the answer.
inline constexpr uint8_t kCriticalCharacterDevice = 0x80;
inline constexpr uint8_t kCriticalIgnoreAllowed = 0x20;
inline constexpr uint8_t kCriticalRetryAllowed = 0x10;
inline constexpr uint8_t kCriticalFailAllowed = 0x08;
inline constexpr uint8_t kCriticalAreaDirectory = 0x04;  // bits 2-1: where on the disk
inline constexpr uint8_t kCriticalAreaData = 0x06;
inline constexpr uint8_t kCriticalWrite = 0x01;
inline constexpr uint8_t kCriticalIgnore = 0;
inline constexpr uint8_t kCriticalRetry = 1;
inline constexpr uint8_t kCriticalAbort = 2;
inline constexpr uint8_t kCriticalFail = 3;
// The version from which DOS offers Fail and says what it allows: 3.10.
inline constexpr uint8_t kAnswersMajor = 3;
inline constexpr uint8_t kAnswersMinor = 10;
// Driver error codes (DI).
inline constexpr uint8_t kDriveNotReady = 0x02;
inline constexpr uint8_t kWriteFault = 0x0A;
inline constexpr uint8_t kReadFault = 0x0B;
inline constexpr uint8_t kGeneralFailure = 0x0C;

// INT 2Fh AX=1680h: a multitasker (Windows, OS/2, DESQview, some emulators)
// takes the rest of the time slice and answers AL = 00h.
inline constexpr uint8_t kMultiplexInterrupt = 0x2F;
inline constexpr uint16_t kReleaseTimeSlice = 0x1680;
inline constexpr uint8_t kTimeSliceReleased = 0x00;

}  // namespace dos
