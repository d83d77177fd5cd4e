// A fresh PC with a UART at COM1 (3F8h, IRQ 4), left by the BBS at 2400 bit/s
// 8N1, and the helpers the serial driver's tests share. Every test runs on
// each UART the driver meets, every row of the chips (uart::kChips): a chip
// without FIFOs, and each chip with FIFOs as a BBS left them on (the driver
// never writes FCR), at its lowest trigger level (received data for each
// byte, as on the 8250) and at its highest (a short burst reaches the driver
// through character time-outs).
#pragma once

#include <any>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/port_state.h"
#include "serial/zar.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/pc_fixture.h"

inline constexpr uint16_t kCom1 = com::kCom1.base;
inline constexpr uint8_t kCom1Vector = com::kCom1.vector;
inline constexpr uint16_t k2400Baud = 48;

// A UART as the BBS left it: a row of the chips, its FIFOs on at the
// trigger level FCR bits 6-7 give where it has them.
struct UartModel {
  const uart::Chip* chip = &uart::k16450;
  uint8_t trigger = uart::kFcrTrigger1;

  bool FifosOn() const { return chip->fifoBytes != 0; }
  size_t Level() const { return FifosOn() ? chip->triggers[trigger >> uart::kFcrTriggerShift] : 1; }
};

// One run of a serial test: the UART, and the row of the suite's table if it has one.
struct SerialParam {
  UartModel model;
  std::any row;
  std::string name;         // the test's name: the UART, and the row's name or number
  std::string description;  // the row as its PrintTo shows it
};
inline void PrintTo(const SerialParam& param, std::ostream* os) {
  *os << param.name << ' ' << param.description;
}

// Every chip: without FIFOs once, with FIFOs at its lowest and its highest trigger level.
inline std::vector<UartModel> UartModels() {
  std::vector<UartModel> models;
  for (const uart::Chip* chip : uart::kChips) {
    models.push_back(UartModel{chip, uart::kFcrTrigger1});
    if (chip->fifoBytes != 0) models.push_back(UartModel{chip, uart::kFcrTrigger14});
  }
  return models;
}
// Uart16450, Uart16550AFifo1, Uart16550AFifo14, ...
inline std::string ModelName(const UartModel& model) {
  std::string name = std::string("Uart") + model.chip->name;
  if (model.FifosOn()) name += "Fifo" + std::to_string(model.Level());
  return name;
}

inline std::vector<SerialParam> OnEveryUart() {
  std::vector<SerialParam> params;
  for (const UartModel& model : UartModels()) params.push_back(SerialParam{model, {}, ModelName(model), {}});
  return params;
}

// Every row on every UART; a row is named as case_name names it, or by its
// number, and shown by its PrintTo.
template <typename Row>
std::vector<SerialParam> OnEveryUart(const std::vector<Row>& rows) {
  std::vector<SerialParam> params;
  for (const UartModel& model : UartModels()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string rowName = std::to_string(i);
      if constexpr (case_name::Named<Row> || case_name::NamedBeside<Row>) rowName = case_name::Of(rows[i]);
      params.push_back(
          SerialParam{model, rows[i], ModelName(model) + "_" + rowName, ::testing::PrintToString(rows[i])});
    }
  }
  return params;
}

inline host::Uart8250& AddCom1(host::Machine& machine, const UartModel& model) {
  host::Uart8250& uart = machine.AddUart(kCom1, 4, *model.chip);
  if (model.FifosOn()) uart.LeaveFifosOn(model.trigger);
  return uart;
}

class SerialTest : public PcTest, public ::testing::WithParamInterface<SerialParam> {
 protected:
  // A wait that would go on for ever ends the test instead.
  static constexpr int64_t kTestLimit_ns = 3'600 * host::kNsPerSecond;

  SerialTest() : model(GetParam().model), com1(AddCom1(machine, model)) {
    com1.Configure(k2400Baud, 0x03);
    machine.SetTimeLimit(kTestLimit_ns);
  }

  template <typename Row>
  const Row& TheRow() const {
    return std::any_cast<const Row&>(GetParam().row);
  }

  serial::OpenStatus Open(int16_t port = 1, int16_t receiveSize = 128, int16_t transmitSize = 128) {
    int16_t status = -1;
    serial::ComOpen(port, receiveSize, transmitSize, status);
    return static_cast<serial::OpenStatus>(status);
  }

  bool FifosOn() const { return model.FifosOn(); }
  // IIR as this UART shows an identification: with the FIFOs on, its FIFO bits set.
  uint8_t Iir(uint8_t id) const { return static_cast<uint8_t>(id | (FifosOn() ? model.chip->iirFifoBits : 0)); }

  // An expected trace written for the 8250, as this UART gives it: the FIFO
  // bits in every IIR read, and above a trigger level of 1 a lone byte
  // reported by its time-out.
  std::vector<std::string> SeenOnThisUart(const std::vector<std::string>& steps) const {
    std::vector<std::string> seen;
    for (const std::string& step : steps) {
      unsigned value = 0;
      if (std::sscanf(step.c_str(), "in 03fa %x", &value) != 1) {
        seen.push_back(step);
        continue;
      }
      if (model.Level() > 1 && value == uart::kIirRdi) value = uart::kIirTimeout;
      char line[16];
      std::snprintf(line, sizeof line, "in 03fa %02x", Iir(static_cast<uint8_t>(value)));
      seen.push_back(line);
    }
    return seen;
  }

  // The driver's steps on the machine, one line per event; DOS calls
  // shortened to the registers that the driver's calls carry. The front end's
  // far heap adjustments are left out (tests/far_heap_tests.cpp has them).
  std::vector<std::string> TraceSteps() {
    std::vector<std::string> steps;
    for (const host::TraceEvent& event : machine.trace().events()) {
      if (event.kind == host::TraceEvent::Kind::kFarHeap) continue;
      if (event.kind != host::TraceEvent::Kind::kInterrupt) {
        steps.push_back(event.Line());
        continue;
      }
      char line[40];
      const uint8_t function = event.in.ah();
      if (function == 0x48) {
        std::snprintf(line, sizeof line, "int %02x ah=48 bx=%04x", event.number, event.in.bx);
      } else if (function == 0x49) {
        std::snprintf(line, sizeof line, "int %02x ah=49 es=%04x", event.number, event.in.es);
      } else {
        std::snprintf(line, sizeof line, "int %02x ah=%02x al=%02x", event.number, function, event.in.al());
      }
      steps.push_back(line);
    }
    return steps;
  }

  std::vector<uint8_t> RingBytes(uint16_t segment, uint16_t offset, uint16_t count) {
    std::vector<uint8_t> bytes;
    for (uint16_t i = 0; i < count; ++i)
      bytes.push_back(machine.ReadByte(segment, static_cast<uint16_t>(offset + i)));
    return bytes;
  }

  // Lets virtual time pass until the UART has sent everything handed to it.
  void DrainTransmitter(int64_t limit_ns = 10 * host::kNsPerSecond) {
    machine.IdleUntil([&] { return serial::portState.txCount == 0 && com1.TransmitterIdle(); }, limit_ns);
  }

  // Lets virtual time pass until every byte sent to the UART has arrived and
  // left its receiver (or FIFO) for the handler.
  void TakeArrivals(int64_t limit_ns = 10 * host::kNsPerSecond) {
    machine.IdleUntil([&] { return com1.PendingArrivals() == 0 && (com1.lsr() & uart::kLsrDr) == 0; },
                      limit_ns);
  }

  // Time enough for a lone byte below the trigger level to be reported.
  int64_t TimeoutNs() const { return int64_t{uart::kTimeoutCharacterTimes} * com1.ByteTimeNs(); }

  const UartModel model;
  host::Uart8250& com1;
  serial::PortState& state = serial::portState;
};
