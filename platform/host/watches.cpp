// The descriptors the machine watches in real time (the caller's lines):
// polled while it sleeps, when it runs ahead through ticks, and between a
// long run of software interrupts, each ready one's callback called after
// the step.
#include "platform/host/machine_impl.h"

namespace host {

void Machine::WatchInput(int fd, std::function<void()> ready) {
  impl_->watches.push_back(Impl::Watch{fd, std::move(ready)});
}

int Machine::Impl::PollWatches(int64_t delay_ns) {
  if (delay_ns > 0) ++sleeps;
  pollFds.clear();
  for (const Watch& w : watches) pollFds.push_back(pollfd{w.fd, POLLIN, 0});
  const int ready = clock.real().Wait(pollFds.data(), pollFds.size(), delay_ns);
  lastLook_ns = clock.RealNow();
  return ready;
}

void Machine::Impl::ServeWatches() {
  for (size_t i = 0; i < pollFds.size(); ++i) {
    if (pollFds[i].revents != 0 && watches[i].ready) watches[i].ready();
  }
}

void Machine::Impl::LookAtWatchesBetweenCalls() {
  if (clock.RealNow() - lastLook_ns < kLookAgain_ns) return;
  if (PollWatches(0) > 0) ServeWatches();
}

}  // namespace host
