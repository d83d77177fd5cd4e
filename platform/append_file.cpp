// A line added to the end of a file through DOS: opened (created when it is
// not there), moved to its end, written in one call and closed at once, so
// that nodes which share the file do not hold it open between their lines;
// and the local date and time.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/out_of_line.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"
#include "platform/runtime_internal.h"

namespace platform {

namespace {

// INT 21h with AX, BX, CX and DS:DX leading to the transfer buffer (the
// name or the bytes put there), or DX 0 where the call takes a number there
// (a distance to move); whether DOS set no carry. The registers as DOS left
// them in `regs`.
GATE_OUT_OF_LINE bool DosCall(Regs& regs, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, bool buffer = true) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  regs = Regs{};
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.ds = segment;
  regs.dx = buffer ? offset : 0;
  Interrupt(dos::kInterrupt, regs);
  return !regs.carry();
}

constexpr uint16_t Ax(uint8_t ah, uint8_t al = 0) { return static_cast<uint16_t>(ah << 8 | al); }

}  // namespace

GATE_OUT_OF_LINE bool AppendToFile(const char* path, const CountedString& bytes) {
  // A path that PutPath would cut could name another file.
  uint16_t length = 0;
  while (path[length] != '\0') {
    if (++length >= dos::kMaxPathBytes) return false;
  }
  if (length == 0 || bytes.length > kTransferBytes) return false;
  Regs regs;
  PutPath(path, regs);  // where DosCall's DS:DX leads
  // Opened for writing, or made; a file that another node makes between the
  // two is opened on the second round. A plain create would empty it.
  bool open = false;
  for (int round = 0; round < 2 && !open; ++round) {
    open = DosCall(regs, Ax(dos::kOpenFile, dos::kOpenForWriting | dos::kDenyNone));
    if (open || regs.ax != dos::kErrorFileNotFound) break;
    open = DosCall(regs, Ax(dos::kCreateNewFile));
    if (!open && regs.ax != dos::kErrorFileExists) break;
  }
  if (!open) return false;
  const uint16_t handle = regs.ax;
  uint16_t segment = 0;
  uint16_t offset = 0;
  TransferBuffer(segment, offset);
  FarWriteBytes(segment, offset, bytes.text, bytes.length);
  // To the end: a distance of 0 in CX:DX from it.
  const bool written = DosCall(regs, Ax(dos::kMovePointer, dos::kFromEnd), handle, 0, false) &&
                       DosCall(regs, Ax(dos::kWriteFile), handle, bytes.length) && regs.ax == bytes.length;
  return DosCall(regs, Ax(dos::kCloseFile), handle) && written;
}

GATE_OUT_OF_LINE DateAndTime LocalDateAndTime() {
  // The date read again after the time: a day that turns between the two
  // calls is read once more, so the time is never the old day's.
  Regs date;
  Regs time;
  Regs after;
  do {
    DosCall(date, Ax(dos::kGetDate));
    DosCall(time, Ax(dos::kGetTime));
    DosCall(after, Ax(dos::kGetDate));
  } while (after.dx != date.dx);
  return DateAndTime{date.cx, date.dh(), date.dl(), time.ch(), time.cl(), time.dh()};
}

}  // namespace platform
