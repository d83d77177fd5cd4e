// The serial driver from a bus script: COM1 (any row of the chips: an
// 8250/16450, or a chip whose FIFOs the BBS left off or on) opened with rings
// of the sizes the input gives, then program operations (ComSend, ComSendLine, ComRead, the
// counts, the flushes, DTR, carrier, speed and line format, idle time) while
// events scheduled by the input happen on the bus at chosen interrupt points
// of the machine (every primitive and idle step is one): a byte arriving,
// the modem lines changing, a line-status error, the CPU held with
// interrupts off (another program's handler) for some byte times. The input:
//   byte 0, 1  the receive and transmit ring sizes (1 to 160)
//   byte 2     bits 0-1 the speed, bits 2-4 the time each primitive takes
//   byte 3     the UART, modulo the settings of every chip's row in order:
//              a chip without FIFOs once; a chip with FIFOs with them off,
//              then on at each of its trigger levels (0 an 8250/16450, 1 a
//              16550A with its FIFOs off, 2-5 a 16550A at 1, 4, 8 or 14
//              bytes, 6 a 16750 with its FIFOs off, 7-10 at 1, 16, 32 or 56
//              bytes in its 64-byte mode)
//   then operations, one opcode byte each and the bytes it takes
// The oracle: every byte sent leaves the UART once and in order (but those
// a flush dropped); every byte that arrives is read once and in order, but
// those the UART's overrun lost (the unread byte in RBR, or with a full FIFO
// the new one) and those a full ring discarded; the UART announces received
// data and time-outs exactly when the data sheet says, and a handler entry
// never ends while received data stood announced at every point since its
// last read, and stores exactly as many of the bytes it took as the ring has
// room for; the counts and indices stay in bounds; each handler entry ends
// with one EOI; no byte waits for ever; and the close gives the PC back as
// found, FIFOs included.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_cases.h"
#include "fuzz/pc_state.h"
#include "platform/counted_string.h"
#include "platform/host/clock.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/modem_control.h"
#include "serial/port_state.h"
#include "serial/zar.h"

namespace fuzz {

namespace {

constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint16_t kDivisors[] = {1, 3, 12, 48};  // 115200, 38400, 9600, 2400 bit/s
constexpr int64_t kOperationTimes_ns[] = {0, 0, 100, 500, 1000, 1337, 2000, 2500};
constexpr uint8_t kLcrAsLeft = uart::kLcrWordLength8;
constexpr uint8_t kMcrAsLeft = uart::kMcrDtr | uart::kMcrRts;  // OUT2 off
constexpr uint8_t kLargestRing = 160;
constexpr size_t kMostOperations = 200;
constexpr uint8_t kLongestText = 64;
// What the BBS left at COM1, and how: a chip's FIFOs turned on by the FCR
// write the BBS made before the gate ran.
struct UartSetting {
  const uart::Chip* chip;
  bool fifosOn;
  uint8_t trigger;  // FCR bits 6-7
  std::string name;
};
// Every row of the chips, and every trigger level of those with FIFOs.
std::vector<UartSetting> EveryUartSetting() {
  std::vector<UartSetting> settings;
  for (const uart::Chip* chip : uart::kChips) {
    const std::string name = chip->name;
    if (chip->fifoBytes == 0) {
      settings.push_back({chip, false, 0, name});
      continue;
    }
    settings.push_back({chip, false, 0, name + " with its FIFOs off"});
    for (uint8_t n = 0; n < uart::kFcrTriggerLevels; ++n) {
      settings.push_back({chip, true, static_cast<uint8_t>(n << uart::kFcrTriggerShift),
                          name + ", FIFOs on at " + std::to_string(chip->triggers[n])});
    }
  }
  return settings;
}
const std::vector<UartSetting> kUartSettings = EveryUartSetting();
// Longer than the deepest FIFO and its highest trigger level take to fill.
constexpr uint8_t LongestHold() {
  uint8_t longest = 0;
  for (const uart::Chip* chip : uart::kChips) {
    const uint8_t fill = static_cast<uint8_t>(chip->fifoBytes + chip->triggers[uart::kFcrTriggerLevels - 1]);
    longest = fill > longest ? fill : longest;
  }
  return static_cast<uint8_t>(longest + 10);
}
constexpr uint8_t kLongestHold = LongestHold();  // byte times
constexpr int64_t kSlowestByte_ns = 40'000'000;  // 12 bits at 300 bit/s
constexpr int32_t kSpeeds[] = {300, 2400, 9600, 38400, 57600, 65535, 115200, 1, 0, -1, 12345, 0x10000 + 9600};
struct LineFormat {
  char parity;
  int16_t dataBits;
  int16_t stopBits;
  uint8_t lcr;
};
constexpr LineFormat kFormats[] = {{'N', 8, 1, 0x03}, {'e', 7, 1, 0x1A}, {'O', 7, 2, 0x0E},
                                   {'M', 8, 1, 0x2B}, {'S', 8, 1, 0x3B}, {'N', 5, 2, 0x04},
                                   {'E', 6, 1, 0x19}, {'N', 8, 2, 0x07}};

enum Operation : uint8_t {
  kSend,
  kSendLine,
  kRead,
  kIdle,
  kArrivals,
  kModemLines,
  kLineError,
  kFlushRx,
  kFlushTx,
  kDtr,
  kCarrier,
  kSpeed,
  kFormat,
  kCounts,
  kOperationTime,
  kHold,
  kOperations
};

// Thrown from the interrupt-point hook when the program has waited too long.
struct Stalled {};

// The receiver as the data sheets describe it, kept apart from the emulated
// chip: the bytes it holds, which one an overrun loses, and when it announces
// received data or a character time-out.
class Receiver {
 public:
  static constexpr int64_t kTimeoutByteTimes = 4;
  static constexpr int64_t kNever = INT64_MAX;

  // The depth and the level from the chip's row.
  explicit Receiver(const UartSetting& setting)
      : fifo_(setting.fifosOn),
        fifoBytes_(setting.chip->fifoBytes),
        level_(setting.chip->triggers[setting.trigger >> uart::kFcrTriggerShift]) {}

  size_t Held() const { return held_.size(); }
  bool TimedOut() const { return timedOut_; }
  // IIR 04h or 0Ch, while IER enables it.
  bool Announced() const { return timedOut_ || held_.size() >= (fifo_ ? level_ : 1); }

  // A byte in from the line; false when the overrun rule lost one: RBR's
  // unread byte, overwritten, or with the FIFO full the new one, which never
  // leaves the shift register.
  bool Arrive(uint8_t byte, int64_t now_ns, int64_t byte_ns) {
    if (!fifo_) {
      const bool lost = !held_.empty();
      held_.clear();
      held_.push_back(byte);
      return !lost;
    }
    const bool kept = held_.size() < fifoBytes_;
    if (kept) held_.push_back(byte);
    // Only a read ends a time-out that has occurred; until then a new byte
    // restarts the timer.
    if (!timedOut_) timeout_ns_ = now_ns + kTimeoutByteTimes * byte_ns;
    return kept;
  }

  // The program read RBR: the oldest byte, and the timer starts again.
  uint8_t Take(int64_t now_ns, int64_t byte_ns) {
    const uint8_t byte = held_.front();
    held_.pop_front();
    timedOut_ = false;
    timeout_ns_ = fifo_ && !held_.empty() ? now_ns + kTimeoutByteTimes * byte_ns : kNever;
    return byte;
  }

  // Four character times without a byte in or out of the FIFO. At or above
  // the trigger level received data is announced already; the sheet gives
  // the two the same priority, and the time-out is shown only below it.
  void Advance(int64_t now_ns) {
    if (!fifo_ || timedOut_ || now_ns < timeout_ns_) return;
    timeout_ns_ = kNever;
    timedOut_ = !held_.empty() && held_.size() < level_;
  }

 private:
  bool fifo_;
  size_t fifoBytes_;
  size_t level_;
  std::deque<uint8_t> held_;  // RBR, or the receive FIFO; oldest first
  bool timedOut_ = false;
  int64_t timeout_ns_ = kNever;
};

struct Event {
  uint64_t tick = 0;
  enum class Kind : uint8_t { kByte, kModem, kLineError, kHold } kind = Kind::kByte;
  uint8_t value = 0;
};

class BusRun {
 public:
  BusRun(const UartSetting& setting, uint16_t rxSize, uint16_t txSize, uint16_t divisor, int64_t operation_ns)
      : machine_(FreshMachine()),
        uart_(machine_.AddUart(kCom1, com::kCom1.irq, *setting.chip)),
        setting_(setting),
        receiver_(setting),
        rxSize_(rxSize),
        txSize_(txSize) {
    current_ = this;
    machine_.SetInterruptEntry(&BusRun::Handler);
    if (setting.fifosOn) uart_.LeaveFifosOn(setting.trigger);
    uart_.Configure(divisor, kLcrAsLeft, kMcrAsLeft);
    uart_.SetModemInputs(true, true, true, false);
    carrier_ = true;
    machine_.SetOperationTime(operation_ns);
    machine_.SetInterruptPointHook([this] { InterruptPoint(); });
    before_ = TakePcState(machine_, nullptr);
  }
  ~BusRun() {
    machine_.SetInterruptPointHook(nullptr);
    current_ = nullptr;
  }

  std::string failures;

  void Run(ByteReader& in) {
    int16_t port = 1;
    int16_t rx = static_cast<int16_t>(rxSize_);
    int16_t tx = static_cast<int16_t>(txSize_);
    int16_t status = -1;
    serial::ComOpen(port, rx, tx, status);
    if (static_cast<serial::OpenStatus>(status) != serial::OpenStatus::kOpened) {
      Fail("ComOpen status " + std::to_string(status));
      return;
    }
    try {
      while (!in.Empty() && step_ < kMostOperations && failures.empty()) {
        ++step_;
        Step(in);
        if (failures.empty()) CheckQuiet();
      }
      if (failures.empty()) Finish();
    } catch (const Stalled&) {
      Fail("the program was still waiting after " + std::to_string(machine_.clock().now_ns()) +
           " ns of virtual time");
    }
  }

 private:
  static void Handler() { current_->HandlerEntry(); }

  void Fail(const std::string& fact) {
    if (failures.size() < 4000) failures += "step " + std::to_string(step_) + ": " + fact + "\n";
  }

  void HandlerEntry() {
    if (inHandler_) Fail("the handler was entered while it ran");
    inHandler_ = true;
    takenInEntry_.clear();
    pointsInEntry_ = 0;
    announcedSinceRead_ = true;
    const uint16_t countBefore = serial::ComRxCount();
    const uint32_t eoisBefore = machine_.pic().eoi_count();
    serial::ComIsr();
    NoteTaken();
    inHandler_ = false;
    // The handler ends on IIR's "nothing pending"; had it read IIR at any
    // point since its last read of RBR, received data would not have stood.
    // On the PC's edge-triggered 8259 a cause left standing brings no new
    // interrupt.
    if (pointsInEntry_ != 0 && announcedSinceRead_) {
      Fail("a handler entry ended with received data announced since its last read (" +
           std::to_string(receiver_.Held()) + " bytes held)");
    }
    const uint16_t stored = static_cast<uint16_t>(serial::ComRxCount() - countBefore);
    const size_t room = rxSize_ - countBefore;
    const size_t expected = std::min(takenInEntry_.size(), room);
    if (stored != expected) {
      Fail("a handler entry stored " + std::to_string(stored) + " of " +
           std::to_string(takenInEntry_.size()) + " bytes taken with room for " + std::to_string(room));
    }
    for (size_t i = 0; i < takenInEntry_.size() && i < room; ++i) ring_.push_back(takenInEntry_[i]);
    discarded_ += takenInEntry_.size() - std::min(takenInEntry_.size(), room);
    if (machine_.pic().eoi_count() != eoisBefore + 1) {
      Fail("a handler entry gave " + std::to_string(machine_.pic().eoi_count() - eoisBefore) + " EOIs");
    }
    if (machine_.pic().isr() != 0) Fail("IRQ still in service after the handler");
  }

  // What the UART holds now: its receive FIFO, or RBR while DR is set.
  size_t UartHolds() const {
    if (setting_.fifosOn) return uart_.rx_fifo_level();
    return (uart_.lsr() & uart::kLsrDr) != 0 ? 1 : 0;
  }

  // Bytes the UART held are gone: the program read them, oldest first.
  void NoteTaken() {
    const size_t holds = UartHolds();
    if (holds > receiver_.Held()) {
      Fail("the UART holds " + std::to_string(holds) + " bytes, the data sheet " +
           std::to_string(receiver_.Held()));
      return;
    }
    while (receiver_.Held() > holds) {
      if (!inHandler_) Fail("RBR read outside the handler");
      takenInEntry_.push_back(receiver_.Take(machine_.clock().now_ns(), uart_.ByteTimeNs()));
      announcedSinceRead_ = true;
    }
  }

  // The UART's IIR against the data sheet's receiver: received data (04h)
  // or a time-out (0Ch) exactly when announced. A line-status cause (06h)
  // ranks above both and hides them.
  void CheckAnnouncement(const char* when) {
    const uint8_t id = static_cast<uint8_t>(uart_.iir() & (uart::kIirFifoIdMask | uart::kIirNoInt));
    if (id == uart::kIirRlsi) return;
    const bool enabled = (uart_.ier() & uart::kIerRdi) != 0;
    const bool announced = enabled && receiver_.Announced();
    const bool timedOut = enabled && receiver_.TimedOut();
    if ((id == uart::kIirRdi || id == uart::kIirTimeout) != announced ||
        (id == uart::kIirTimeout) != timedOut) {
      char text[160];
      std::snprintf(text, sizeof text, "%s: IIR %02X with %zu bytes held, where the data sheet gives %s",
                    when, uart_.iir(), receiver_.Held(),
                    timedOut    ? "a time-out"
                    : announced ? "received data"
                                : "none of them");
      Fail(text);
    }
  }

  void InterruptPoint() {
    ++tick_;
    NoteTaken();
    const int64_t now_ns = machine_.clock().now_ns();
    receiver_.Advance(now_ns);
    CheckAnnouncement("at an interrupt point");
    if (inHandler_) {
      ++pointsInEntry_;
      announcedSinceRead_ =
          announcedSinceRead_ && (uart_.ier() & uart::kIerRdi) != 0 && receiver_.Announced();
    }
    if (now_ns > deadline_ns_) throw Stalled{};
    const serial::PortState& s = serial::portState;
    // While the port is open (ComAttach sets the sizes before it opens).
    if (s.isOpen != 0 && (s.rxCount > s.rxSize || s.txCount > s.txSize || s.rxHead >= s.rxSize ||
                          s.rxTail >= s.rxSize || s.txHead >= s.txSize || s.txTail >= s.txSize)) {
      Fail("ring fields out of bounds: rx " + std::to_string(s.rxHead) + "/" + std::to_string(s.rxTail) +
           "/" + std::to_string(s.rxCount) + " of " + std::to_string(s.rxSize) + ", tx " +
           std::to_string(s.txHead) + "/" + std::to_string(s.txTail) + "/" + std::to_string(s.txCount) +
           " of " + std::to_string(s.txSize));
    }
    DeliverDue();
  }

  // The events due by now, in order; a byte waits for the line's next byte time.
  void DeliverDue() {
    while (!events_.empty() && events_.front().tick <= tick_) {
      const Event e = events_.front();
      // A hold that comes due while the CPU is held follows that one.
      if (e.kind == Event::Kind::kHold && holding_) break;
      const int64_t now_ns = machine_.clock().now_ns();
      if (e.kind == Event::Kind::kByte) {
        // The line brings at most one byte per byte time.
        if (arrivals_ != 0 && now_ns < lastArrival_ns_ + uart_.ByteTimeNs()) break;
        lastArrival_ns_ = now_ns;
        ++arrivals_;
        if (!receiver_.Arrive(e.value, now_ns, uart_.ByteTimeNs())) ++overrun_;
        events_.pop_front();
        uart_.Receive(e.value);
        if (UartHolds() != receiver_.Held()) {
          Fail("a byte arrived: the UART holds " + std::to_string(UartHolds()) + " bytes, the data sheet " +
               std::to_string(receiver_.Held()));
        }
        CheckAnnouncement("a byte arrived");
        continue;
      }
      events_.pop_front();
      if (e.kind == Event::Kind::kModem) {
        carrier_ = e.value & 1;
        uart_.SetModemInputs(carrier_, e.value & 2, e.value & 4, e.value & 8);
      } else if (e.kind == Event::Kind::kLineError) {
        uart_.RaiseLineStatus(static_cast<uint8_t>(e.value & uart::kLsrBrkErrorBits));
      } else {
        Hold(e.value);
      }
    }
  }

  // Another program's handler or a BIOS call keeps the CPU with interrupts
  // off for that many byte times: the line goes on, one byte a byte time,
  // the UART's FIFOs and time-out with it, and nothing is served.
  void Hold(uint8_t byteTimes) {
    holding_ = true;
    for (uint8_t n = 0; n < byteTimes; ++n) {
      machine_.PassTimeHeld(uart_.ByteTimeNs());
      receiver_.Advance(machine_.clock().now_ns());
      CheckAnnouncement("while the CPU was held");
      DeliverDue();
    }
    holding_ = false;
  }

  void Schedule(Event::Kind kind, uint8_t after, uint8_t value) {
    Event e;
    e.tick = tick_ + after;
    e.kind = kind;
    e.value = value;
    // Kept in tick order; the same tick keeps the order given.
    auto at = events_.end();
    while (at != events_.begin() && std::prev(at)->tick > e.tick) --at;
    events_.insert(at, e);
  }

  // How long the program may take from now: generous, every byte four
  // times over at the slowest line, and a second. A received byte below a
  // FIFO's trigger level also waits for its time-out.
  void ExtendDeadline(size_t bytes, int64_t idle_ns = 0, size_t received = 0) {
    const int64_t budget = static_cast<int64_t>(bytes) * 4 * kSlowestByte_ns +
                           static_cast<int64_t>(received) * Receiver::kTimeoutByteTimes * kSlowestByte_ns +
                           idle_ns + host::kNsPerSecond;
    deadline_ns_ = std::max(deadline_ns_, machine_.clock().now_ns()) + budget;
  }

  void Send(ByteReader& in, bool line) {
    const uint8_t length = static_cast<uint8_t>(in.Byte() % (kLongestText + 1));
    std::string text;
    for (uint8_t i = 0; i < length; ++i) text += static_cast<char>(nextSent_++);
    const CountedString counted{static_cast<uint16_t>(text.size()),
                                reinterpret_cast<const uint8_t*>(text.data())};
    if (!text.empty()) {
      queued_.insert(queued_.end(), text.begin(), text.end());
      if (line) queued_.insert(queued_.end(), {'\r', '\n'});
    }
    ExtendDeadline(text.size() + 2 + txSize_);
    if (line) {
      serial::ComSendLine(counted);
    } else {
      serial::ComSend(counted);
    }
  }

  void Read(uint8_t times) {
    for (uint8_t n = 0; n < times; ++n) {
      const CountedString& got = serial::ComRead();
      if (got.length > 1) Fail("ComRead gave " + std::to_string(got.length) + " bytes");
      if (got.length == 0) {
        if (!ring_.empty())
          Fail("ComRead gave nothing with " + std::to_string(ring_.size()) + " bytes stored");
        return;
      }
      if (ring_.empty()) {
        Fail("ComRead gave a byte that was never stored");
        return;
      }
      if (got.text[0] != ring_.front()) {
        char text[64];
        std::snprintf(text, sizeof text, "ComRead gave %02X, expected %02X", got.text[0], ring_.front());
        Fail(text);
      }
      ring_.pop_front();
      ++read_;
    }
  }

  void Step(ByteReader& in) {
    switch (in.Below(kOperations)) {
      case kSend:
        Send(in, false);
        break;
      case kSendLine:
        Send(in, true);
        break;
      case kRead:
        Read(static_cast<uint8_t>(in.Below(16) + 1));
        break;
      case kIdle: {
        const int64_t duration = uart_.ByteTimeNs() * (in.Byte() % 32) / 4 + 1;
        ExtendDeadline(0, duration);
        machine_.IdleFor(duration);
        break;
      }
      case kArrivals: {
        const uint8_t count = static_cast<uint8_t>(in.Below(8) + 1);
        const uint8_t first = in.Byte();
        const uint8_t spacing = in.Byte();
        for (uint8_t n = 0; n < count; ++n) {
          Schedule(Event::Kind::kByte, static_cast<uint8_t>(first + n * spacing), nextArrival_++);
        }
        ExtendDeadline(count, 0, count);
        break;
      }
      case kModemLines: {
        const uint8_t after = in.Byte();
        Schedule(Event::Kind::kModem, after, in.Byte());
        break;
      }
      case kLineError: {
        const uint8_t after = in.Byte();
        Schedule(Event::Kind::kLineError, after, in.Byte());
        break;
      }
      case kFlushRx:
        // The flush empties the ring with interrupts off; a byte the handler
        // stores when they come back on is in the ring after it.
        flushedRx_ += ring_.size();
        ring_.clear();
        serial::ComFlushRx();
        break;
      case kFlushTx: {
        // The bytes still in the ring are the last ones queued.
        const uint16_t inRing = serial::ComTxCount();
        serial::ComFlushTx();
        if (inRing > queued_.size() - dropped_.size()) {
          Fail("more bytes in the transmit ring than were queued");
          break;
        }
        for (uint16_t n = 0; n < inRing; ++n) dropped_.push_back(queued_.size() - inRing + n);
        break;
      }
      case kDtr: {
        const int16_t flag = static_cast<int16_t>(in.Below(3) - 1);
        serial::ComSetDtr(flag);
        const bool raised = (uart_.mcr() & uart::kMcrDtr) != 0;
        if (raised != (flag != 0))
          Fail("DTR " + std::to_string(raised) + " after ComSetDtr(" + std::to_string(flag) + ")");
        if ((uart_.mcr() & ~uart::kMcrDtr) != (uart::kMcrRts | uart::kMcrOut2))
          Fail("ComSetDtr changed other MCR bits");
        dtr_ = raised;
        break;
      }
      case kCarrier: {
        // A change that the bus makes during the call may come before or after the MSR read.
        const bool before = carrier_;
        const int16_t carrier = serial::ComCarrier();
        if (carrier != (before ? -1 : 0) && carrier != (carrier_ ? -1 : 0)) {
          Fail("ComCarrier " + std::to_string(carrier));
        }
        break;
      }
      case kSpeed: {
        int32_t speed = kSpeeds[in.Below(sizeof kSpeeds / sizeof kSpeeds[0])];
        const uint16_t divisorBefore = uart_.divisor();
        const uint8_t lcrBefore = uart_.lcr();
        serial::ComSetBaud(speed);
        const bool valid = speed >= 2 && speed <= 65535;
        const uint16_t expected = valid ? static_cast<uint16_t>(115200 / speed) : divisorBefore;
        if (uart_.divisor() != expected)
          Fail("divisor " + std::to_string(uart_.divisor()) + " for speed " + std::to_string(speed));
        if (uart_.lcr() != lcrBefore) Fail("ComSetBaud left LCR changed");
        break;
      }
      case kFormat: {
        const LineFormat& f = kFormats[in.Below(sizeof kFormats / sizeof kFormats[0])];
        const uint8_t letter = static_cast<uint8_t>(f.parity);
        const CountedString parity{1, &letter};
        int16_t data = f.dataBits;
        int16_t stop = f.stopBits;
        serial::ComSetLine(parity, data, stop);
        if (uart_.lcr() != f.lcr) Fail("LCR " + std::to_string(uart_.lcr()) + " for a line format");
        break;
      }
      case kCounts:
        break;  // the counts are checked after every step
      case kOperationTime:
        machine_.SetOperationTime(kOperationTimes_ns[in.Below(8)]);
        break;
      case kHold: {
        const uint8_t after = in.Byte();
        const uint8_t byteTimes = static_cast<uint8_t>(in.Below(kLongestHold) + 1);
        Schedule(Event::Kind::kHold, after, byteTimes);
        ExtendDeadline(0, byteTimes * kSlowestByte_ns);
        break;
      }
      default:
        break;
    }
  }

  std::vector<uint8_t> ExpectedSent() const {
    std::vector<uint8_t> expected;
    size_t next = 0;
    for (size_t i = 0; i < queued_.size(); ++i) {
      if (next < dropped_.size() && dropped_[next] == i) {
        ++next;
        continue;
      }
      expected.push_back(queued_[i]);
    }
    return expected;
  }

  // Between program operations: the counts agree with the model, and what
  // has left the UART is the start of what was queued.
  void CheckQuiet() {
    NoteTaken();
    if (serial::ComRxCount() != ring_.size()) {
      Fail("ComRxCount " + std::to_string(serial::ComRxCount()) + ", expected " +
           std::to_string(ring_.size()));
    }
    const std::vector<uint8_t> sent = uart_.SentBytes();
    const std::vector<uint8_t> expected = ExpectedSent();
    if (sent.size() > expected.size() || !std::equal(sent.begin(), sent.end(), expected.begin())) {
      Fail("the UART sent " + std::to_string(sent.size()) + " bytes, not the start of the " +
           std::to_string(expected.size()) + " queued");
    }
  }

  // Everything queued leaves, everything that arrived is taken, the close
  // gives the PC back.
  void Finish() {
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [](const Event& e) { return e.kind != Event::Kind::kByte; }),
                  events_.end());
    for (Event& e : events_) e.tick = 0;
    const size_t toReceive = events_.size() + receiver_.Held();
    ExtendDeadline(queued_.size() + toReceive + 2, 0, toReceive);
    const bool quiet = machine_.IdleUntil(
        [&] {
          NoteTaken();
          return events_.empty() && receiver_.Held() == 0 && serial::ComTxCount() == 0 &&
                 uart_.TransmitterIdle();
        },
        deadline_ns_ - machine_.clock().now_ns());
    if (!quiet) {
      Fail(std::string("the line never went quiet:") + (events_.empty() ? "" : " bytes still to arrive") +
           (receiver_.Held() != 0 ? " bytes never taken from the UART" : "") +
           (serial::ComTxCount() != 0 ? " bytes still in the transmit ring" : "") +
           (uart_.TransmitterIdle() ? "" : " the transmitter busy"));
      return;
    }
    if (uart_.ier() & uart::kIerThri) Fail("THRE interrupt still on with nothing to send");
    const std::vector<uint8_t> sent = uart_.SentBytes();
    if (sent != ExpectedSent()) {
      Fail("the UART sent " + std::to_string(sent.size()) + " bytes, expected " +
           std::to_string(ExpectedSent().size()));
    }
    Read(255);
    if (!ring_.empty()) Fail("bytes left unread");
    if (arrivals_ != read_ + discarded_ + overrun_ + flushedRx_) {
      Fail(std::to_string(arrivals_) + " bytes arrived: " + std::to_string(read_) + " read, " +
           std::to_string(discarded_) + " found the ring full, " + std::to_string(overrun_) + " overran, " +
           std::to_string(flushedRx_) + " flushed");
    }

    serial::ComClose();
    PcState expected = before_;
    expected.uarts[kCom1].lcr = uart_.lcr();
    expected.uarts[kCom1].divisor = uart_.divisor();
    expected.uarts[kCom1].mcr = static_cast<uint8_t>(kMcrAsLeft | (dtr_ ? uart::kMcrDtr : 0));
    failures += DescribeDifferences("step " + std::to_string(step_) + " after ComClose", expected,
                                    TakePcState(machine_, nullptr));
  }

  static inline BusRun* current_ = nullptr;
  host::Machine& machine_;
  host::Uart8250& uart_;
  const UartSetting& setting_;
  Receiver receiver_;
  uint16_t rxSize_;
  uint16_t txSize_;
  PcState before_;
  size_t step_ = 0;
  uint64_t tick_ = 0;
  int64_t deadline_ns_ = host::kNsPerSecond;
  std::deque<Event> events_;
  int64_t lastArrival_ns_ = 0;
  size_t arrivals_ = 0;
  size_t overrun_ = 0;
  size_t discarded_ = 0;
  size_t read_ = 0;
  size_t flushedRx_ = 0;
  uint8_t nextArrival_ = 0;
  uint8_t nextSent_ = 0;
  bool inHandler_ = false;
  bool holding_ = false;
  std::vector<uint8_t> takenInEntry_;
  size_t pointsInEntry_ = 0;        // interrupt points in this handler entry
  bool announcedSinceRead_ = true;  // received data announced at each of them since its last read
  std::deque<uint8_t> ring_;        // what the receive ring must hold, oldest first
  std::vector<uint8_t> queued_;
  std::vector<size_t> dropped_;  // indices into queued_ that a flush took away
  bool carrier_ = false;
  bool dtr_ = true;
};

}  // namespace

std::string RunBusCase(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint16_t rxSize = static_cast<uint16_t>(in.Byte() % kLargestRing + 1);
  const uint16_t txSize = static_cast<uint16_t>(in.Byte() % kLargestRing + 1);
  const uint8_t timing = in.Byte();
  const UartSetting& setting = kUartSettings[in.Byte() % kUartSettings.size()];
  BusRun run(setting, rxSize, txSize, kDivisors[timing & 3], kOperationTimes_ns[(timing >> 2) & 7]);
  run.Run(in);
  if (run.failures.empty()) return "";
  return std::string("on a ") + setting.name + ":\n" + run.failures;
}

}  // namespace fuzz
