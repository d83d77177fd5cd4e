// Files and directories by path: what is at a path (INT 21h 43h), and the
// names that match a pattern (4Eh, 4Fh), found into a disk transfer area in
// the transfer buffer, behind the pattern. A critical error on the way
// (error 83) ends the run with 57, "Device I/O error", as a file's does.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"

namespace platform {

namespace {

constexpr uint16_t kAreaOffset = dos::kMaxPathBytes;  // in the transfer buffer, after the pattern
static_assert(kAreaOffset + dos::kDtaBytes <= kTransferBytes);

char foundName[dos::kDtaNameBytes + 1];

void Call(Regs& regs, const char* subject) {
  Interrupt(dos::kInterrupt, regs);
  if (regs.carry() && regs.ax == dos::kErrorFail) RaiseRunTimeError(RunTimeError::kDeviceIo, subject);
}

// The name found, or nullptr when the search has ended.
const char* Found(Regs& regs, const char* subject) {
  Call(regs, subject);
  if (regs.carry()) return nullptr;
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  // A name as long as the field (13 characters) fills it without its NUL.
  FarReadBytes(segment, static_cast<uint16_t>(offset + kAreaOffset + dos::kDtaName), foundName,
               dos::kDtaNameBytes);
  return foundName;
}

const char* searchPattern;

}  // namespace

PathKind KindOfPath(const char* path) {
  Regs regs;
  PutPath(path, regs);
  regs.ax = static_cast<uint16_t>(dos::kFileAttributes << 8 | dos::kGetAttributes);
  Call(regs, path);
  if (regs.carry()) return PathKind::kNothing;
  return (regs.cx & dos::kAttributeDirectory) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

const char* FindFirstFile(const char* pattern) {
  Regs area;
  TransferBuffer(area.ds, area.dx);
  area.dx = static_cast<uint16_t>(area.dx + kAreaOffset);
  area.set_ah(dos::kSetDta);
  Interrupt(dos::kInterrupt, area);
  Regs regs;
  PutPath(pattern, regs);
  regs.set_ah(dos::kFindFirst);
  regs.cx = 0;  // files only
  searchPattern = pattern;
  return Found(regs, pattern);
}

const char* FindNextFile() {
  Regs regs;
  regs.set_ah(dos::kFindNext);
  return Found(regs, searchPattern);
}

}  // namespace platform
