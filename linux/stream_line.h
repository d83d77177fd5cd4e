// A caller line that is a live byte stream: a tty or pty, a TCP connection,
// the process's standard streams, or an inherited descriptor. Bytes that
// leave the UART are written once the machine has caught up with the real
// clock (at once, or together with those of the same wake-up, never before
// they have left the UART); bytes from the caller enter the
// receiver at the line's speed; the modem inputs follow the line (a tty's
// own where it has them, otherwise carrier while the peer is there), and a
// tty follows the speed, framing and modem outputs that the program sets.
// When the line can no longer carry bytes to the caller (a write fails, the
// poll reports an error or hang-up, a tty's other side has gone), carrier
// drops and further bytes go nowhere. End of input alone only means that the
// caller sends no more: a socket whose peer has shut down its sending side
// still carries the report to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "linux/caller_line.h"
#include "linux/line_poll.h"
#include "linux/tty_line_settings.h"
#include "linux/tty_mirror.h"

namespace linux_gate {

class StreamLine final : public CallerLine {
 public:
  // One direction of the line.
  struct End {
    int fd = -1;
    bool socket = false;  // sent and received without waiting, never raising SIGPIPE
    bool owned = false;   // opened for the line: closed with it
  };
  struct Ends {
    End in;          // fd -1: nothing comes from the caller
    End out;         // may be the same descriptor as `in`
    int ttyFd = -1;  // the tty whose settings and modem lines the chip drives
    dev_t ttyDevice = 0;
    bool endOfInputIsHangup = false;  // a tty; a socket or a pipe at its end only stops sending
    std::vector<int> borrowed;        // the process's descriptors that the line stands for
    std::vector<std::pair<int, int>> flagsToRestore;  // descriptor, its file status flags
  };

  explicit StreamLine(Ends ends);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  void Transmit(const uint8_t* bytes, size_t count) override;
  void Attach(host::Machine& machine, host::Uart8250& chip) override;
  void FilterReceived(ReceiveFilter filter) override { receiveFilter_ = std::move(filter); }
  bool UsesDescriptor(int fd) const override;
  bool Inherited() const override { return !ends_.borrowed.empty(); }
  dev_t TtyDevice() const override { return ends_.ttyDevice; }
  void HangUp() override;
  void Finish() override;
  void Abandon() override;

 private:
  // Where the line stands, each way; every step but throttling is for good.
  struct State {
    // What becomes of a byte that has left the UART.
    enum class Out : uint8_t {
      kAtOnce,        // not attached yet: written as it comes
      kWhenCaughtUp,  // attached: written once the machine has caught up with the real clock
      kNowhere,       // the caller has gone (a write failed, a hang-up): carrier is down
      kClosed,        // abandoned: the line's own descriptors are closed
    };
    // What is done with the caller's bytes.
    enum class In : uint8_t {
      kRead,       // read as they come
      kThrottled,  // left in the kernel while the receiver has enough waiting
      kEnded,      // the caller sends no more (a socket shut for sending, a pipe at its end)
    };
    Out out = Out::kAtOnce;
    In in = In::kRead;
    bool finished = false;  // the ends are as they were found (Finish)
    // The program has written the UART's line settings or modem outputs, or
    // sent a byte: the tty is left as the driver's close leaves it. A port
    // it never used is left exactly as found.
    bool portUsed = false;
    // Nothing goes to the caller any more, and nothing is read.
    bool Gone() const { return out == Out::kNowhere || out == Out::kClosed; }
  };

  // Writes what the peer takes now and keeps the rest for it (up to a limit).
  void Send(const uint8_t* bytes, size_t count);
  // What left the UART since the machine last caught up with the real clock.
  void SendStaged();
  void OnReady();
  void ReadInput();
  void FlushOutbox();
  void OnTimer();
  // Writes what it can: the count, 0 when the peer is full, -1 on failure.
  ssize_t WriteSome(const uint8_t* bytes, size_t count);
  // The descriptors' interest in the poll set and the timer, as the state asks.
  void UpdateInterest();

  Ends ends_;
  State state_;
  SavedTtyModes savedModes_;
  host::Uart8250* chip_ = nullptr;
  LinePoll poll_;
  TtyMirror tty_;
  std::vector<uint8_t> staged_;  // bytes that have left the UART, not yet written
  std::vector<uint8_t> outbox_;  // bytes the peer had no room for yet
  ReceiveFilter receiveFilter_;
};

// A tty or pty device, opened read-write and non-blocking; the line owns it.
// The other lines of this kind are made by ConnectTcp (linux/tcp_connect.h),
// OpenStandardStreams and OpenInheritedDescriptor (linux/inherited_streams.h).
std::unique_ptr<CallerLine> TtyLine(int fd);

}  // namespace linux_gate
