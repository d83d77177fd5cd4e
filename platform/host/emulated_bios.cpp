// The BIOS answers of the emulated PC: INT 10h video on the text screen,
// INT 1Ah the tick count, INT 2Fh the time-slice release.
#include "platform/host/machine_impl.h"

namespace host {

namespace {
namespace video {
constexpr uint8_t kSetMode = 0x00;
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursor = 0x02;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint8_t kSetPage = 0x05;
constexpr uint8_t kScrollUp = 0x06;
constexpr uint8_t kScrollDown = 0x07;
constexpr uint8_t kReadCell = 0x08;
constexpr uint8_t kWriteCells = 0x09;
constexpr uint8_t kWriteChars = 0x0A;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint8_t kGetMode = 0x0F;
constexpr uint16_t kCursorShape = 0x0607;  // the colour adapter's underline cursor
}  // namespace video
constexpr uint8_t kGetTicks = 0x00;
constexpr uint16_t kReleaseTimeSlice = 0x1680;
}  // namespace

void Machine::Impl::Video(platform::Regs& r) {
  switch (r.ah()) {
    // Scrolling acts on the page shown; the other calls name their page in BH.
    case video::kSetMode:
      screen.SetMode(r.al());
      self.WriteByte(kBdaSegment, kBdaVideoMode, screen.mode());
      self.WriteWord(kBdaSegment, kBdaColumns, static_cast<uint16_t>(screen.columns()));
      return;
    case video::kSetCursorShape:
      return;
    case video::kSetCursor:
      screen.SetCursor(r.dh(), r.dl(), r.bh());
      return;
    case video::kGetCursor:
      r.set_dh(static_cast<uint8_t>(screen.cursor_row(r.bh())));
      r.set_dl(static_cast<uint8_t>(screen.cursor_column(r.bh())));
      r.cx = video::kCursorShape;
      return;
    case video::kSetPage:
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
  if (r.ah() != kGetTicks) return;
  const uint32_t ticks = self.BiosTicks();
  r.cx = static_cast<uint16_t>(ticks >> 16);
  r.dx = static_cast<uint16_t>(ticks);
  r.set_al(self.ReadByte(kBdaSegment, kBdaMidnight));
  self.WriteByte(kBdaSegment, kBdaMidnight, 0);
}

void Machine::Impl::Multiplex(platform::Regs& r) {
  if (r.ax != kReleaseTimeSlice) return;
  // Giving the slice away lets time pass, as Idle does.
  r.set_al(0);
  IdleStep(Uart8250::kNever);
}

}  // namespace host
