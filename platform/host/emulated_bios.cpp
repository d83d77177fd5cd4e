// The BIOS answers of the emulated PC: INT 10h video on the text screen,
// INT 1Ah the tick count, INT 2Fh the time-slice release.
#include "platform/host/machine_impl.h"
#include "platform/pc/bios.h"
#include "platform/pc/dos.h"
#include "platform/pc/video.h"

namespace host {

void Machine::Impl::Video(platform::Regs& r) {
  switch (r.ah()) {
    // Scrolling acts on the page shown; the other calls name their page in BH.
    case video::kSetMode:
      screen.SetMode(r.al());
      self.WriteByte(bios::kDataSegment, bios::kVideoModeOffset, screen.mode());
      self.WriteWord(bios::kDataSegment, bios::kScreenColumnsOffset, static_cast<uint16_t>(screen.columns()));
      return;
    case video::kSetCursorShape:
      return;
    case video::kSetCursor:
      screen.SetCursor(r.dh(), r.dl(), r.bh());
      return;
    case video::kGetCursor:
      r.set_dh(static_cast<uint8_t>(screen.cursor_row(r.bh())));
      r.set_dl(static_cast<uint8_t>(screen.cursor_column(r.bh())));
      r.cx = video::kUnderlineCursor;
      return;
    case video::kSelectPage:
      screen.SetPage(r.al());
      return;
    case video::kScrollUp:
      screen.ScrollUp(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh());
      return;
    case video::kScrollDown:
      screen.ScrollDown(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh());
      return;
    case video::kReadCell: {
      const int row = screen.cursor_row(r.bh());
      const int column = screen.cursor_column(r.bh());
      r.set_al(screen.Char(row, column, r.bh()));
      r.set_ah(screen.Attribute(row, column, r.bh()));
      return;
    }
    case video::kWriteCells:
      screen.WriteRepeated(r.al(), r.bl(), r.cx, r.bh());
      return;
    case video::kWriteChars:
      screen.WriteRepeatedKeepAttribute(r.al(), r.cx, r.bh());
      return;
    case video::kTeletype:
      screen.Teletype(r.al(), r.bh());
      return;
    case video::kGetMode:
      r.set_al(screen.mode());
      r.set_ah(static_cast<uint8_t>(screen.columns()));
      r.set_bh(screen.page());
      return;
    default:
      return;
  }
}

void Machine::Impl::TimeOfDay(platform::Regs& r) {
  if (r.ah() != bios::kGetTickCount) return;
  const uint32_t ticks = self.BiosTicks();
  r.cx = static_cast<uint16_t>(ticks >> 16);
  r.dx = static_cast<uint16_t>(ticks);
  r.set_al(self.ReadByte(bios::kDataSegment, bios::kMidnightFlagOffset));
  self.WriteByte(bios::kDataSegment, bios::kMidnightFlagOffset, 0);
}

void Machine::Impl::Multiplex(platform::Regs& r) {
  if (r.ax != dos::kReleaseTimeSlice) return;
  // Giving the slice away lets time pass, as Idle does.
  r.set_al(dos::kTimeSliceReleased);
  IdleStep(Uart8250::kNever);
}

}  // namespace host
