// The local date and time, as DOS keeps them.
#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace platform {

DateAndTime LocalDateAndTime() {
  DateAndTime now{};
  // A date read again after the time: the day that turns between the two
  // calls gives the time once more, of the new day.
  for (int reads = 0; reads < 2; ++reads) {
    Regs date;
    date.set_ah(dos::kGetDate);
    Interrupt(dos::kInterrupt, date);
    Regs time;
    time.set_ah(dos::kGetTime);
    Interrupt(dos::kInterrupt, time);
    Regs after;
    after.set_ah(dos::kGetDate);
    Interrupt(dos::kInterrupt, after);
    now.year = date.cx;
    now.month = date.dh();
    now.day = date.dl();
    now.hour = time.ch();
    now.minute = time.cl();
    now.second = time.dh();
    if (after.cx == date.cx && after.dx == date.dx) break;
  }
  return now;
}

}  // namespace platform
