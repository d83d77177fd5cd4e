#include "linux/local_screen.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

#include "linux/descriptor_io.h"
#include "platform/host/machine.h"
#include "platform/host/text_screen.h"

namespace linux_gate {
namespace {

// How often the terminal catches up with the screen while the machine idles.
constexpr long kRefreshInterval_ns = 40'000'000;

}  // namespace

ScreenImage Snapshot(const host::TextScreen& screen) {
  ScreenImage image;
  // Straight from video memory; beyond a 40-column mode's width, blanks.
  const int width = screen.columns();
  for (int row = 0; row < ScreenImage::kRows; ++row) {
    const uint8_t* const cells = screen.RowCells(row);
    for (int column = 0; column < ScreenImage::kColumns; ++column) {
      image.at(row, column) = cells != nullptr && column < width
                                  ? ScreenCell{cells[2 * column], cells[2 * column + 1]}
                                  : ScreenCell{' ', host::TextScreen::kBlankAttribute};
    }
  }
  image.cursorRow = screen.cursor_row();
  image.cursorColumn = screen.cursor_column();
  return image;
}

LocalScreen::LocalScreen(host::Machine& machine, int outputFd)
    : machine_(machine), outputFd_(outputFd), live_(outputFd >= 0 && ::isatty(outputFd) == 1) {}

LocalScreen::~LocalScreen() {
  if (refreshTimerFd_ >= 0) ::close(refreshTimerFd_);
}

void LocalScreen::Write(const std::string& bytes) const {
  if (outputFd_ < 0) return;  // the screen is shown nowhere
  // A terminal or pipe that has gone: nothing more to show.
  WriteAll(outputFd_, bytes);
}

void LocalScreen::Start() {
  if (!live_) return;
  Write(view_.Begin());
  Refresh();
  // The screen has no change notice of its own: a timer that the machine's
  // idle wait watches brings the terminal up to date while the program waits.
  refreshTimerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (refreshTimerFd_ < 0) return;
  itimerspec period{};
  period.it_interval.tv_nsec = kRefreshInterval_ns;
  period.it_value.tv_nsec = kRefreshInterval_ns;
  ::timerfd_settime(refreshTimerFd_, 0, &period, nullptr);
  machine_.WatchInput(refreshTimerFd_, [this] {
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t got = ::read(refreshTimerFd_, &expirations, sizeof expirations);
    Refresh();
  });
}

void LocalScreen::Refresh() {
  if (!live_ || finished_) return;
  Write(view_.Update(Snapshot(machine_.screen())));
}

void LocalScreen::Finish() {
  if (finished_) return;
  if (live_) {
    Refresh();
    Write(view_.End());
    if (refreshTimerFd_ >= 0) {
      itimerspec stopped{};
      ::timerfd_settime(refreshTimerFd_, 0, &stopped, nullptr);
    }
  } else {
    Write(ScreenText(Snapshot(machine_.screen())));
  }
  finished_ = true;
}

}  // namespace linux_gate
