/*
 * Puts a simulated FOSSIL serial driver on the emulated machine. The constructor writes a small
 * handler into memory and hooks the interrupt; Answer then logs each call and hands those for a
 * served port to Serve. Sending runs on the machine's clock without a timer: Take queues a byte
 * with a due time, and Advance moves the bytes that are due to the sent record, so code that looks
 * at the output queue calls Advance first. Received bytes are queued by Receive. A call that could
 * not finish throws TimeLimitReached.
 */
#include "platform/host/fossil_driver.h"

#include <algorithm>

#include "platform/host/clock.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "platform/pc/video.h"
#include "platform/pc/x86.h"

namespace host {

namespace {

constexpr uint8_t kOpcodeJumpShort = 0xEB;  // JMP rel8
// The handler's entry jumps over its signature to an IRET.
constexpr uint16_t kEntryCode = 0x0A;

}  // namespace

FossilDriver::FossilDriver(Machine& machine, FossilConfig config) : machine_(machine), config_(config) {
  const uint16_t segment = config_.segment;
  machine_.WriteByte(segment, 0, kOpcodeJumpShort);
  // The displacement counts from the end of the two-byte jump: 0Ah - 2 = 08h, which lands on the
  // IRET at offset 0Ah.
  machine_.WriteByte(segment, 1, kEntryCode - 2);
  machine_.WriteWord(segment, fossil::kSignatureOffset, config_.signature ? fossil::kSignature : 0);
  machine_.WriteByte(segment, fossil::kHighestFunctionOffset, config_.highestFunction);
  machine_.WriteByte(segment, kEntryCode, x86::kOpcodeIret);
  for (size_t i = 0; i < sizeof kIdentifier; ++i) {
    machine_.WriteByte(segment, static_cast<uint16_t>(kIdentifierOffset + i), static_cast<uint8_t>(kIdentifier[i]));
  }
  machine_.SetVector(fossil::kInterrupt, HandlerAddress());
  // The hook holds this, so the driver must stay in place until its destructor clears the hook,
  // and the machine must still exist then.
  machine_.SetInterruptHook(fossil::kInterrupt, [this](platform::Regs& regs) { Answer(regs); });
}

FossilDriver::~FossilDriver() { machine_.SetInterruptHook(fossil::kInterrupt, nullptr); }

// Counts refused calls too, since Answer logs a call before it checks the function and port.
size_t FossilDriver::CallsOf(uint8_t function) const {
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [function](const FossilCall& c) { return c.function() == function; }));
}

std::string FossilDriver::Sent(uint8_t port) {
  Advance(port);
  return state_.at(port).sent;
}

// Needs no Advance: Take records a byte on acceptance, and it stays here even if a purge drops it
// before it is sent.
std::string FossilDriver::Taken(uint8_t port) { return state_.at(port).taken; }

void FossilDriver::SetLineMoves(uint8_t port, bool moves) {
  Advance(port);
  FossilPort& p = config_.ports.at(port);
  // The Advance above settled the queue under the old setting. A restarted line gives its first
  // byte a full byte time from now; with the old due time, the backlog would leave at once.
  if (moves && !p.lineMoves) state_.at(port).nextLeave_ns = machine_.clock().now_ns() + ByteTimeNs(port);
  p.lineMoves = moves;
}

// Bytes arrive at once, whatever the line speed. When the buffer is full the new bytes are lost,
// not the old ones, and the overrun mark stays until the input is purged or the port initialised.
void FossilDriver::Receive(uint8_t port, const std::string& bytes) {
  PortState& s = state_.at(port);
  for (const char c : bytes) {
    if (s.input.size() >= config_.ports.at(port).inputBytes) {
      s.overrun = true;
      continue;
    }
    s.input.push_back(static_cast<uint8_t>(c));
  }
}

// Counting half bits keeps one and a half stop bits whole. Ten bits at 9600 bps are 20 half bits:
// 20 * 1,000,000,000 / 19,200 = 1,041,666 ns, rounded down.
int64_t FossilDriver::ByteTimeNs(uint8_t port) const {
  const uint8_t format = config_.ports.at(port).format;
  const uint32_t speed = fossil::kSpeeds[format >> fossil::kSpeedShift];
  // The format's low bits are framed as LCR's, and a FOSSIL on a UART
  // programs them so.
  return int64_t{uart::HalfBitsPerCharacter(format)} * kNsPerSecond / (2 * int64_t{speed});
}

void FossilDriver::Advance(uint8_t port) {
  PortState& s = state_.at(port);
  if (!config_.ports.at(port).lineMoves) return;
  const int64_t now = machine_.clock().now_ns();
  while (!s.output.empty() && s.nextLeave_ns <= now) {
    s.sent.push_back(static_cast<char>(s.output.front()));
    s.output.pop_front();
    // Counted from the due time, not from now, so a late call catches up exactly: with 1000 ns per
    // byte, a first byte due at 1000 and now at 3500, three bytes leave and the next is due at
    // 4000.
    s.nextLeave_ns += ByteTimeNs(port);
  }
}

uint16_t FossilDriver::Room(uint8_t port) const {
  const size_t held = state_.at(port).output.size();
  const uint16_t size = config_.ports.at(port).outputBytes;
  return held >= size ? 0 : static_cast<uint16_t>(size - held);
}

// The caller checks for room and calls Advance first. Only a byte that finds the queue empty
// starts the timing; later ones follow from Advance.
void FossilDriver::Take(uint8_t port, uint8_t byte) {
  PortState& s = state_.at(port);
  if (s.output.empty()) s.nextLeave_ns = machine_.clock().now_ns() + ByteTimeNs(port);
  s.output.push_back(byte);
  s.taken.push_back(static_cast<char>(byte));
}

uint16_t FossilDriver::Status(uint8_t port) {
  Advance(port);
  const PortState& s = state_.at(port);
  uint16_t status = fossil::kStatusAlwaysSet;
  if (!s.input.empty()) status |= fossil::kStatusInputReady;
  if (s.overrun) status |= fossil::kStatusInputOverrun;
  if (Room(port) > 0) status |= fossil::kStatusOutputRoom;
  if (s.output.empty()) status |= fossil::kStatusOutputEmpty;
  if (config_.ports.at(port).carrier) status |= fossil::kStatusCarrier;
  return status;
}

void FossilDriver::WaitForEver() { throw TimeLimitReached{machine_.clock().now_ns()}; }

void FossilDriver::WaitForOutput(uint8_t port, bool untilEmpty) {
  for (;;) {
    Advance(port);
    const PortState& s = state_.at(port);
    if (untilEmpty ? s.output.empty() : Room(port) > 0) return;
    // On a stopped line no byte would ever leave, and the loop would not end.
    if (!config_.ports.at(port).lineMoves) WaitForEver();
    machine_.PassTimeHeld(std::max<int64_t>(s.nextLeave_ns - machine_.clock().now_ns(), 1));
  }
}

void FossilDriver::Answer(platform::Regs& regs) {
  FossilCall call;
  call.in = regs;
  call.time_ns = machine_.clock().now_ns();
  // An index stays valid if calls_ grows while Serve runs. If Serve throws, the entry stays
  // without its out registers.
  const size_t index = calls_.size();
  calls_.push_back(call);
  const uint8_t function = regs.ah();
  // The whole of DX is checked before it is used as an index. A call refused here returns with its
  // registers unchanged.
  if (function <= config_.highestFunction && regs.dx < com::kPortCount && config_.ports[regs.dx].served) {
    Serve(static_cast<uint8_t>(regs.dx), regs);
  }
  calls_[index].out = regs;
}

void FossilDriver::Serve(uint8_t port, platform::Regs& regs) {
  PortState& s = state_[port];
  FossilPort& p = config_.ports[port];
  switch (regs.ah()) {
    case fossil::kSetFormat:
      // Bytes already due leave at the old speed before the format changes.
      Advance(port);
      p.format = regs.al();
      regs.ax = Status(port);
      break;
    case fossil::kSendWaiting:
      // A port that takes nothing per call cannot finish a waiting send, even with room in its
      // buffer.
      if (p.takesPerCall == 0) WaitForEver();
      WaitForOutput(port, false);
      Take(port, regs.al());
      regs.ax = Status(port);
      break;
    case fossil::kReceiveWaiting:
      if (s.input.empty()) WaitForEver();
      regs.ax = s.input.front();
      s.input.pop_front();
      break;
    case fossil::kStatus:
      regs.ax = Status(port);
      break;
    case fossil::kInitialise:
      // A second initialisation starts the port afresh.
      Advance(port);
      s.output.clear();
      s.input.clear();
      s.overrun = false;
      s.flow = 0;
      s.initialised = true;
      s.dtr = true;
      regs.ax = fossil::kSignature;
      regs.set_bl(config_.highestFunction);
      regs.set_bh(fossil::kRevision);
      break;
    case fossil::kDeinitialise:
      s.initialised = false;
      break;
    case fossil::kSetDtr:
      s.dtr = regs.al() != fossil::kDtrLow;
      break;
    case fossil::kTimerFacts:
      regs.set_al(fossil::kTickInterrupt);
      regs.set_ah(fossil::kTicksPerSecond);
      regs.dx = fossil::kMillisecondsPerTick;
      break;
    case fossil::kFlushOutput:
      WaitForOutput(port, true);
      break;
    case fossil::kPurgeOutput:
      Advance(port);
      s.output.clear();
      break;
    case fossil::kPurgeInput:
      s.input.clear();
      s.overrun = false;
      break;
    case fossil::kSendNoWait:
      Advance(port);
      if (p.takesPerCall > 0 && Room(port) > 0) {
        Take(port, regs.al());
        regs.ax = 1;
      } else {
        regs.ax = 0;
      }
      break;
    case fossil::kPeek:
      regs.ax = s.input.empty() ? fossil::kNothing : s.input.front();
      break;
    case fossil::kKeyboardPeek:
      regs.ax = keys_.empty() ? fossil::kNothing : keys_.front();
      break;
    case fossil::kKeyboardWaiting:
      if (keys_.empty()) WaitForEver();
      regs.ax = keys_.front();
      keys_.pop_front();
      break;
    case fossil::kFlowControl:
      s.flow = regs.al();
      break;
    case fossil::kBlockRead: {
      uint16_t count = 0;
      while (count < regs.cx && !s.input.empty()) {
        machine_.WriteByte(regs.es, static_cast<uint16_t>(regs.di + count), s.input.front());
        s.input.pop_front();
        ++count;
      }
      regs.ax = count;
      break;
    }
    case fossil::kBlockWrite: {
      Advance(port);
      // Worked out once, before Take shrinks the room. With CX = 100, room for 30 and 16 per call,
      // 16 bytes are taken and AX tells the program so.
      const uint16_t most = std::min({regs.cx, Room(port), p.takesPerCall});
      for (uint16_t i = 0; i < most; ++i) Take(port, machine_.ReadByte(regs.es, static_cast<uint16_t>(regs.di + i)));
      regs.ax = most;
      break;
    }
    case fossil::kDriverInfo:
      DriverInfo(port, regs);
      break;
    default:
      break;  // 10h-17h and 1Ah: not offered here
  }
}

// Builds the whole block, then copies no more than CX bytes of it: CX = 5 gives the first five and
// AX = 5, while the size field still tells the full length.
void FossilDriver::DriverInfo(uint8_t port, platform::Regs& regs) {
  Advance(port);
  const PortState& s = state_[port];
  const FossilPort& p = config_.ports[port];
  uint8_t info[fossil::kInfoBytes] = {};
  auto word = [&info](uint16_t at, uint16_t value) {
    info[at] = static_cast<uint8_t>(value);
    info[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  word(fossil::kInfoSize, fossil::kInfoBytes);
  info[fossil::kInfoRevision] = fossil::kRevision;
  info[fossil::kInfoDriverRevision] = kDriverRevision;
  word(fossil::kInfoIdentifier, kIdentifierOffset);
  word(fossil::kInfoIdentifier + 2, config_.segment);
  word(fossil::kInfoInputSize, p.inputBytes);
  word(fossil::kInfoInputFree, static_cast<uint16_t>(p.inputBytes - s.input.size()));
  word(fossil::kInfoOutputSize, p.outputBytes);
  word(fossil::kInfoOutputFree, Room(port));
  info[fossil::kInfoScreenWidth] = video::kColumns;
  info[fossil::kInfoScreenHeight] = video::kRows;
  info[fossil::kInfoSpeed] = p.format;
  const uint16_t given = std::min<uint16_t>(regs.cx, fossil::kInfoBytes);
  for (uint16_t i = 0; i < given; ++i) machine_.WriteByte(regs.es, static_cast<uint16_t>(regs.di + i), info[i]);
  regs.ax = given;
}

}  // namespace host
