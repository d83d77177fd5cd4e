// The emulated PC's local screen on the Linux side: when standard output is
// a terminal, drawn there as it changes and left visible at the end; when it
// is not, the screen's final text written as UTF-8 lines once the gate ends;
// with no descriptor (-1), nowhere.
#pragma once

#include "linux/terminal_view.h"

namespace host {
class Machine;
class TextScreen;
}  // namespace host

namespace linux_gate {

ScreenImage Snapshot(const host::TextScreen& screen);

class LocalScreen {
 public:
  LocalScreen(host::Machine& machine, int outputFd);
  ~LocalScreen();
  LocalScreen(const LocalScreen&) = delete;
  LocalScreen& operator=(const LocalScreen&) = delete;

  bool live() const { return live_; }
  // The terminal: room made and the screen drawn; redrawn while the machine idles.
  void Start();
  // The terminal: what changed since the last draw.
  void Refresh();
  // The last picture: on the terminal with the cursor below it, or as text.
  // Later calls do nothing.
  void Finish();

 private:
  void Write(const std::string& bytes) const;

  host::Machine& machine_;
  int outputFd_ = -1;
  bool live_ = false;
  bool finished_ = false;
  int refreshTimerFd_ = -1;
  TerminalView view_;
};

}  // namespace linux_gate
