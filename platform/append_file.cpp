// A line added to the end of a file through DOS: opened (created when it is
// not there), moved to its end, written in one call and closed at once, so
// that nodes which share the file do not hold it open between their lines.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace platform {

namespace {

// One INT 21h call on a handle: the file's, BX.
bool HandleCall(uint8_t function, uint16_t handle, Regs& regs) {
  regs.set_ah(function);
  regs.bx = handle;
  Interrupt(dos::kInterrupt, regs);
  return !regs.carry();
}

// Opens the file named at segment:offset for writing, or makes it. A file
// that another node has made between the open and the create is opened.
bool OpenOrCreate(uint16_t segment, uint16_t offset, uint16_t& handle) {
  for (int tries = 0; tries < 2; ++tries) {
    Regs regs;
    regs.set_ah(dos::kOpenFile);
    regs.set_al(dos::kOpenForWriting | dos::kDenyNone);
    regs.ds = segment;
    regs.dx = offset;
    Interrupt(dos::kInterrupt, regs);
    if (!regs.carry()) {
      handle = regs.ax;
      return true;
    }
    if (regs.ax != dos::kErrorFileNotFound) return false;
    // Create only a file that is not there: a plain create would empty one
    // that another node has just made.
    regs = Regs{};
    regs.set_ah(dos::kCreateNewFile);
    regs.cx = 0;  // no attributes
    regs.ds = segment;
    regs.dx = offset;
    Interrupt(dos::kInterrupt, regs);
    if (!regs.carry()) {
      handle = regs.ax;
      return true;
    }
    if (regs.ax != dos::kErrorFileExists) return false;
  }
  return false;
}

}  // namespace

bool AppendToFile(const char* path, const CountedString& bytes) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  uint16_t length = 0;
  while (path[length] != '\0') {
    if (++length >= dos::kMaxPathBytes) return false;
  }
  if (length == 0 || bytes.length > kTransferBytes) return false;
  FarWriteBytes(segment, offset, path, length);
  FarWriteByte(segment, static_cast<uint16_t>(offset + length), 0);
  uint16_t handle = 0;
  if (!OpenOrCreate(segment, offset, handle)) return false;

  Regs regs;
  regs.set_al(dos::kFromEnd);
  bool written = HandleCall(dos::kMovePointer, handle, regs);
  if (written) {
    FarWriteBytes(segment, offset, bytes.text, bytes.length);
    regs = Regs{};
    regs.cx = bytes.length;
    regs.ds = segment;
    regs.dx = offset;
    written = HandleCall(dos::kWriteFile, handle, regs) && regs.ax == bytes.length;
  }
  regs = Regs{};
  const bool closed = HandleCall(dos::kCloseFile, handle, regs);
  return written && closed;
}

}  // namespace platform
