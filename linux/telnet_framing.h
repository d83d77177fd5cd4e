// Telnet's framing on a caller's line, for a board that hands a native door
// its caller's telnet connection: the board has negotiated the session, and
// the door only keeps to the framing. Each FFh byte that leaves the UART is
// sent as FFh FFh (IAC IAC); what the caller's client sends has its
// commands taken out before the UART's receiver sees it: IAC with WILL,
// WONT, DO or DONT and their option, IAC SB ... IAC SE, and the other
// two-byte commands; IAC IAC is one FFh byte, and a CR followed by NUL is CR.
// The door starts no negotiation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linux_gate {

namespace telnet {
inline constexpr uint8_t kIac = 0xFF;
inline constexpr uint8_t kDont = 0xFE;
inline constexpr uint8_t kDo = 0xFD;
inline constexpr uint8_t kWont = 0xFC;
inline constexpr uint8_t kWill = 0xFB;
inline constexpr uint8_t kSb = 0xFA;  // subnegotiation begins
inline constexpr uint8_t kSe = 0xF0;  // subnegotiation ends
}  // namespace telnet

// The bytes for the line, FFh doubled: at most twice `count`.
size_t FrameForTelnet(const uint8_t* bytes, size_t count, uint8_t* out);

// The caller's side of the framing: keeps its place between reads, so that a
// command split over two reads is taken out whole.
class TelnetReceiver {
 public:
  // `bytes` as the caller's client sent them becomes the data alone.
  void TakeCommandsOut(std::vector<uint8_t>& bytes);

 private:
  enum class State : uint8_t {
    kData,
    kAfterCr,         // a CR passed: a NUL after it is dropped
    kCommand,         // after IAC
    kOption,          // after IAC WILL, WONT, DO or DONT: the option's byte
    kSubnegotiation,  // after IAC SB, up to IAC SE
    kSubnegotiationIac,
  };
  State state_ = State::kData;
};

}  // namespace linux_gate
