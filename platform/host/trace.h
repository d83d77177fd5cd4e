// What the program did to the emulated PC, in order: port reads and writes,
// software interrupts with their registers, hardware interrupt entries, the
// programs it started and its far heap's adjustments. One line per event, in
// the manner of an emulator's trace events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/regs.h"

namespace host {

class Clock;

struct TraceEvent {
  enum class Kind : uint8_t {
    kIn,         // "in 03fa 02"
    kOut,        // "out 03f9 01"
    kOutWord,    // "outw 03f8 0030"
    kInterrupt,  // "int 21 ax=4800 bx=0009 cx=0000 dx=0000 -> ax=1234 bx=0009 cx=0000 dx=0000 cf=0"
    kIrq,        // "irq 4 -> program" / "irq 4 -> stand-in"
    kExec,       // "exec LOOP"
    kFarHeap,    // "farheap -16400": the run-time's far heap adjusted by that many bytes
  };
  Kind kind = Kind::kIn;
  uint16_t port = 0;
  uint16_t value = 0;
  uint8_t number = 0;      // interrupt number or IRQ
  platform::Regs in{};     // kInterrupt
  platform::Regs out{};    // kInterrupt
  bool ended = false;      // kInterrupt: the call ended the program (INT 21h 4Ch)
  bool toProgram = false;  // kIrq: the vector led into the program's entry
  std::string name;        // kExec
  int32_t bytes = 0;       // kFarHeap
  int64_t time_ns = 0;     // the machine's clock when it happened (not in the line)

  std::string Line() const;
};

// Every event is built here, one kind to a call, and only while recording
// is on; each carries the clock's time when it is recorded.
class Trace {
 public:
  // kIn, kOut or kOutWord.
  void RecordPortAccess(TraceEvent::Kind kind, uint16_t port, uint16_t value);
  void RecordIrq(uint8_t irq, bool toProgram);
  void RecordExec(const std::string& name);
  void RecordFarHeap(int32_t bytes);
  // A software interrupt is recorded as it goes in and completed as it comes
  // out: with its registers, or as the call that ended the program. The
  // index is kNotRecorded while recording is off; completing it does nothing.
  static constexpr size_t kNotRecorded = static_cast<size_t>(-1);
  size_t RecordCallEntry(uint8_t number, const platform::Regs& in);
  void RecordCallReturn(size_t index, const platform::Regs& out);
  void RecordCallEnd(size_t index);
  void Clear();
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // The clock whose time each event recorded from now on carries.
  void SetClock(const Clock* clock) { clock_ = clock; }
  bool enabled() const { return enabled_; }

  const std::vector<TraceEvent>& events() const { return events_; }
  std::vector<std::string> Lines() const;
  // Only the lines that begin with prefix ("out 03f9", "int 21", "irq").
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  std::string Text() const;  // every line, each ended by '\n'

 private:
  size_t Record(const TraceEvent& event);

  bool enabled_ = true;
  const Clock* clock_ = nullptr;
  std::vector<TraceEvent> events_;
};

}  // namespace host
