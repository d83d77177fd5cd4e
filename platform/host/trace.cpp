/*
 * Collects the machine's events in the order they happen and turns them into text only when asked.
 * Each recorder fills in the fields its kind uses and passes the event to Record, which drops it
 * while tracing is off and otherwise stores it with the clock's time. A software interrupt takes
 * two steps: RecordCallEntry gives an index, and RecordCallReturn or RecordCallEnd completes the
 * event at that index.
 */
#include "platform/host/trace.h"

#include <cstdio>

#include "platform/host/clock.h"

namespace host {

namespace {
std::string Registers(const platform::Regs& r) {
  char text[64];
  std::snprintf(text, sizeof text, "ax=%04x bx=%04x cx=%04x dx=%04x", r.ax, r.bx, r.cx, r.dx);
  return text;
}
}  // namespace

std::string TraceEvent::Line() const {
  char text[48];
  switch (kind) {
    case Kind::kIn:
      std::snprintf(text, sizeof text, "in %04x %02x", port, value);
      return text;
    case Kind::kOut:
      std::snprintf(text, sizeof text, "out %04x %02x", port, value);
      return text;
    case Kind::kOutWord:
      std::snprintf(text, sizeof text, "outw %04x %04x", port, value);
      return text;
    case Kind::kInterrupt: {
      std::snprintf(text, sizeof text, "int %02x ", number);
      std::string line = text + Registers(in) + " -> ";
      // A call that ended the program never returned, so there are no result registers to print.
      if (ended) return line + "exit";
      return line + Registers(out) + (out.carry() ? " cf=1" : " cf=0");
    }
    case Kind::kIrq:
      std::snprintf(text, sizeof text, "irq %u -> %s", number, toProgram ? "program" : "stand-in");
      return text;
    case Kind::kExec:
      // Joined as a string because a name may be longer than the fixed buffer.
      return "exec " + name;
    case Kind::kFarHeap:
      std::snprintf(text, sizeof text, "farheap %+d", static_cast<int>(bytes));
      return text;
  }
  return {};
}

size_t Trace::Record(const TraceEvent& event) {
  if (!enabled_) return kNotRecorded;
  events_.push_back(event);
  // Without a clock the event keeps the time it came with.
  if (clock_ != nullptr) events_.back().time_ns = clock_->now_ns();
  // An index still finds the event after nested calls have appended more, whereas a reference
  // could dangle once the vector grows.
  return events_.size() - 1;
}

void Trace::RecordPortAccess(TraceEvent::Kind kind, uint16_t port, uint16_t value) {
  TraceEvent e;
  e.kind = kind;
  e.port = port;
  e.value = value;
  Record(e);
}

void Trace::RecordIrq(uint8_t irq, bool toProgram) {
  TraceEvent e;
  e.kind = TraceEvent::Kind::kIrq;
  e.number = irq;
  e.toProgram = toProgram;
  Record(e);
}

void Trace::RecordExec(const std::string& name) {
  // Tested ahead of Record so that the name is not copied while tracing is off.
  if (!enabled_) return;
  TraceEvent e;
  e.kind = TraceEvent::Kind::kExec;
  e.name = name;
  Record(e);
}

void Trace::RecordFarHeap(int32_t bytes) {
  TraceEvent e;
  e.kind = TraceEvent::Kind::kFarHeap;
  e.bytes = bytes;
  Record(e);
}

size_t Trace::RecordCallEntry(uint8_t number, const platform::Regs& in) {
  TraceEvent e;
  e.kind = TraceEvent::Kind::kInterrupt;
  e.number = number;
  e.in = in;
  return Record(e);
}

void Trace::RecordCallReturn(size_t index, const platform::Regs& out) {
  // An index past the end is ignored, for example when Clear has emptied the list since the entry.
  if (index < events_.size()) events_[index].out = out;
}

void Trace::RecordCallEnd(size_t index) {
  if (index < events_.size()) events_[index].ended = true;
}

void Trace::Clear() { events_.clear(); }

std::vector<std::string> Trace::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(events_.size());
  for (const TraceEvent& e : events_) lines.push_back(e.Line());
  return lines;
}

std::vector<std::string> Trace::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const TraceEvent& e : events_) {
    std::string line = e.Line();
    // A line shorter than the prefix simply fails to match.
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(std::move(line));
  }
  return lines;
}

std::string Trace::Text() const {
  std::string text;
  for (const TraceEvent& e : events_) text += e.Line() + "\n";
  return text;
}

}  // namespace host
