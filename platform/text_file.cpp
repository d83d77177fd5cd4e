// A text file read by lines through DOS, a block at a time. Lines end at
// CR LF, LF or a lone CR; a 1Ah byte ends the file; every other byte is text.
// A file that DOS cannot open ends the run with 53, "File not found" (or is
// only not there, for a caller that looks for one of several), unless the
// open failed on a critical error (error 83); that, and every failed read,
// ends it with 57, "Device I/O error", as does a close that fails so.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"
#include "platform/runtime_testing.h"

namespace platform {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFileMark = 0x1A;
constexpr uint16_t kLineBytes = 512;  // a longer line keeps its first 512 bytes

}  // namespace

struct TextFile {
  bool open;
  const char* name;
  uint16_t handle;
  uint16_t blockLength;
  uint16_t blockPosition;
  bool ended;  // no more bytes: DOS's end of file, or the 1Ah mark
  uint8_t block[kTransferBytes];
  uint8_t line[kLineBytes];
};

namespace {

TextFile openFile;

// Reads the next block when the current one is used up; false at the end.
bool FillBlock(TextFile& file) {
  if (file.ended) return false;
  if (file.blockPosition < file.blockLength) return true;
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  Regs regs;
  regs.set_ah(dos::kReadFile);
  regs.bx = file.handle;
  regs.cx = kTransferBytes;
  regs.ds = segment;
  regs.dx = offset;
  Interrupt(dos::kInterrupt, regs);
  if (regs.carry()) RaiseRunTimeError(RunTimeError::kDeviceIo, file.name);
  const uint16_t count = regs.ax < kTransferBytes ? regs.ax : kTransferBytes;
  FarReadBytes(segment, offset, file.block, count);
  file.blockLength = count;
  file.blockPosition = 0;
  if (count == 0) file.ended = true;
  return count != 0;
}

// The next byte without taking it, or kNoByte at the end of the file.
constexpr int16_t kNoByte = -1;
int16_t PeekByte(TextFile& file) {
  if (!FillBlock(file)) return kNoByte;
  const uint8_t byte = file.block[file.blockPosition];
  if (byte == kEndOfFileMark) {
    file.ended = true;
    return kNoByte;
  }
  return byte;
}

}  // namespace

void ResetTextFileToProgramStart() { openFile = TextFile{}; }

void PutPath(const char* path, Regs& regs) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  uint16_t length = 0;
  while (path[length] != '\0' && length < dos::kMaxPathBytes - 1) ++length;
  FarWriteBytes(segment, offset, path, length);
  FarWriteByte(segment, static_cast<uint16_t>(offset + length), 0);
  regs.ds = segment;
  regs.dx = offset;
}

TextFile* TextFileOpenIfThere(const char* name) {
  Regs regs;
  PutPath(name, regs);
  regs.set_ah(dos::kOpenFile);
  regs.set_al(dos::kOpenForReading);
  Interrupt(dos::kInterrupt, regs);
  if (regs.carry()) {
    if (regs.ax == dos::kErrorFail) RaiseRunTimeError(RunTimeError::kDeviceIo, name);
    return nullptr;
  }
  openFile = TextFile{};
  openFile.open = true;
  openFile.name = name;
  openFile.handle = regs.ax;
  return &openFile;
}

TextFile* TextFileOpen(const char* name) {
  TextFile* const file = TextFileOpenIfThere(name);
  if (file == nullptr) RaiseRunTimeError(RunTimeError::kFileNotFound, name);
  return file;
}

bool TextFileAtEnd(TextFile* file) { return PeekByte(*file) == kNoByte; }

CountedString TextFileReadLine(TextFile* file) {
  uint16_t length = 0;
  for (int16_t byte; (byte = PeekByte(*file)) != kNoByte;) {
    ++file->blockPosition;
    if (byte == kLineFeed) break;
    if (byte == kCarriageReturn) {
      // CR LF is one line end, even when the two lie in different blocks.
      if (PeekByte(*file) == kLineFeed) ++file->blockPosition;
      break;
    }
    if (length < kLineBytes) file->line[length++] = static_cast<uint8_t>(byte);
  }
  return CountedString{length, file->line};
}

CountedString TextFileReadRecord(TextFile* file, uint16_t count) {
  uint16_t length = 0;
  while (length < count && FillBlock(*file)) file->line[length++] = file->block[file->blockPosition++];
  if (length < count) RaiseRunTimeError(RunTimeError::kDeviceIo, file->name);
  return CountedString{length, file->line};
}

uint16_t TextFileHandle(const TextFile* file) { return file->handle; }

void TextFileClose(TextFile* file) {
  if (!file->open) return;
  // Closed whatever DOS answers: the error's cleanup must not close it again.
  const char* const name = file->name;
  Regs regs;
  regs.set_ah(dos::kCloseFile);
  regs.bx = file->handle;
  file->open = false;
  file->ended = true;
  Interrupt(dos::kInterrupt, regs);
  // A close in an error's cleanup (the drive still failing) lets the cleanup go on.
  if (regs.carry() && regs.ax == dos::kErrorFail && !RaisingRunTimeError())
    RaiseRunTimeError(RunTimeError::kDeviceIo, name);
}

}  // namespace platform
