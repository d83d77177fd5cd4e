// A FOSSIL serial driver (revision 5) for the emulated PC, answering INT 14h
// as a resident FOSSIL does. Its handler, where the INT 14h vector leads,
// carries the signature (the word 1954h at offset 6, the highest function at
// offset 8), or, set so, does not: then it stands for a BIOS's INT 14h that
// must never be called with 04h. Functions 00h-0Fh, 18h, 19h and 1Bh, for
// the ports it serves (DX 0 for COM1 to 3 for COM4).
//
// Each port served has an output buffer that empties onto its line at the
// port's speed (what the caller gets, Sent), an input buffer the test fills,
// DTR, carrier, flow control, and a most that one no-wait write (0Bh, 19h)
// takes. A call that would wait for ever (01h or 08h on a line that never
// moves, 02h with no byte coming, 0Eh with no key) ends the run as a wait
// past the machine's time limit does (TimeLimitReached); one that waits for
// the line lets the time pass with the CPU held. Every call is logged with
// its registers in and out.
//
// Installs itself on the machine when built (the handler's bytes, vector
// 14h, the INT 14h answers) and takes its answers away when destroyed: build
// it after the machine and let it go first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/fossil.h"
#include "platform/regs.h"

namespace host {

struct FossilPort {
  static constexpr uint16_t kTakesAll = 0xFFFF;

  bool served = false;
  // As 00h's AL: the speed and format the BBS set (2400 bit/s, 8N1).
  uint8_t format = fossil::Format(5, fossil::kLength8);
  uint16_t outputBytes = 1024;  // the output buffer's size
  uint16_t inputBytes = 1024;
  uint16_t takesPerCall = kTakesAll;  // the most one 0Bh or 19h takes: 0 takes none
  bool lineMoves = true;              // false: the output stays in the buffer (flow control holds it)
  bool carrier = true;
};

struct FossilConfig {
  uint16_t segment = 0xC900;  // the handler at segment:0000
  bool signature = true;
  uint8_t highestFunction = fossil::kDriverInfo;
  std::array<FossilPort, com::kPortCount> ports = {FossilPort{.served = true}, FossilPort{}, FossilPort{}, FossilPort{}};
};

struct FossilCall {
  platform::Regs in;
  platform::Regs out;
  int64_t time_ns = 0;
  uint8_t function() const { return in.ah(); }
  uint16_t port() const { return in.dx; }
};

class FossilDriver {
 public:
  static constexpr uint8_t kDriverRevision = 1;
  static constexpr uint16_t kIdentifierOffset = 0x10;  // the handler's name, after its entry
  static constexpr char kIdentifier[] = "Emulated FOSSIL";

  FossilDriver(Machine& machine, FossilConfig config);
  ~FossilDriver();
  FossilDriver(const FossilDriver&) = delete;
  FossilDriver& operator=(const FossilDriver&) = delete;

  uint32_t HandlerAddress() const { return uint32_t{config_.segment} << 16; }
  const std::vector<FossilCall>& Calls() const { return calls_; }
  size_t CallsOf(uint8_t function) const;

  // What has left on the port's line by now, and what it has taken in all
  // (that and what its buffer still holds).
  std::string Sent(uint8_t port);
  std::string Taken(uint8_t port);
  bool Initialised(uint8_t port) const { return state_.at(port).initialised; }
  bool Dtr(uint8_t port) const { return state_.at(port).dtr; }
  uint8_t Format(uint8_t port) const { return config_.ports.at(port).format; }
  uint8_t FlowControl(uint8_t port) const { return state_.at(port).flow; }

  void SetCarrier(uint8_t port, bool carrier) { config_.ports.at(port).carrier = carrier; }
  void SetLineMoves(uint8_t port, bool moves);
  // Bytes that have come in on the port's line; those beyond the input
  // buffer are lost (and 03h reports the overrun).
  void Receive(uint8_t port, const std::string& bytes);
  void PressKey(uint16_t key) { keys_.push_back(key); }

  // A byte's time on the port's line as its format gives it.
  int64_t ByteTimeNs(uint8_t port) const;

 private:
  struct PortState {
    std::deque<uint8_t> output;
    std::string sent;
    std::string taken;
    int64_t nextLeave_ns = 0;  // when the oldest byte of the output has left
    std::deque<uint8_t> input;
    bool overrun = false;
    bool initialised = false;
    bool dtr = false;
    uint8_t flow = 0;
  };

  void Answer(platform::Regs& regs);
  void Serve(uint8_t port, platform::Regs& regs);
  // The output that has left by now goes onto the line.
  void Advance(uint8_t port);
  uint16_t Room(uint8_t port) const;
  void Take(uint8_t port, uint8_t byte);
  uint16_t Status(uint8_t port);
  // Waits with the CPU held until the output has room (or is empty); throws
  // TimeLimitReached when it never will.
  void WaitForOutput(uint8_t port, bool untilEmpty);
  [[noreturn]] void WaitForEver();
  void DriverInfo(uint8_t port, platform::Regs& regs);

  Machine& machine_;
  FossilConfig config_;
  std::array<PortState, com::kPortCount> state_{};
  std::deque<uint16_t> keys_;
  std::vector<FossilCall> calls_;
};

}  // namespace host
