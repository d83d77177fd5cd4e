#include "linux/telnet_framing.h"

namespace linux_gate {

namespace {
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kNul = 0x00;
}  // namespace

size_t FrameForTelnet(const uint8_t* bytes, size_t count, uint8_t* out) {
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == telnet::kIac) out[length++] = telnet::kIac;
    out[length++] = bytes[i];
  }
  return length;
}

void TelnetReceiver::TakeCommandsOut(std::vector<uint8_t>& bytes) {
  size_t kept = 0;
  for (const uint8_t byte : bytes) {
    switch (state_) {
      case State::kAfterCr:
        state_ = State::kData;
        if (byte == kNul) break;
        [[fallthrough]];
      case State::kData:
        if (byte == telnet::kIac) {
          state_ = State::kCommand;
        } else {
          bytes[kept++] = byte;
          if (byte == kCr) state_ = State::kAfterCr;
        }
        break;
      case State::kCommand:
        if (byte == telnet::kIac) {
          bytes[kept++] = byte;
          state_ = State::kData;
        } else if (byte >= telnet::kWill) {
          state_ = State::kOption;
        } else if (byte == telnet::kSb) {
          state_ = State::kSubnegotiation;
        } else {
          state_ = State::kData;  // NOP, AYT, BRK, GA and the rest: two bytes
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (byte == telnet::kIac) state_ = State::kSubnegotiationIac;
        break;
      case State::kSubnegotiationIac:
        // IAC SE ends it; IAC IAC is an FFh of the subnegotiation's own.
        state_ = byte == telnet::kSe ? State::kData : State::kSubnegotiation;
        break;
    }
  }
  bytes.resize(kept);
}

}  // namespace linux_gate
