// The serial driver moving bytes through the emulated 8250 at 115,200 bit/s:
// bytes per second of emulated time in each direction, against the line's
// 11,520 bytes per second at 8N1, and the host's CPU time per byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/counted_string.h"
#include "platform/cpu.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/modem_control.h"
#include "serial/port_state.h"
#include "serial/serial_testing.h"

namespace {

constexpr uint16_t kCom1 = com::kCom1.base;
constexpr uint32_t kBytesPerRun = 16 * 1024;
constexpr double kLineLimitBytesPerSecond = 115200.0 / 10;  // start, 8 data, stop

enum Direction : int64_t { kBoth = 0, kSendOnly = 1, kReceiveOnly = 2 };

// One run: the port opened at 115,200 bit/s, kBytesPerRun sent and/or
// received as the program of the load test does it, the port closed.
void MoveBytes(host::Machine& machine, host::Uart8250& uart, Direction direction, const std::string& bytes,
               int64_t& emulated_ns, uint32_t& received) {
  int16_t status = 0;
  serial::ComAttach(1, 128, 128, status);
  int32_t speed = 65535;  // divisor 1
  serial::ComSetBaud(speed);
  const bool sending = direction != kReceiveOnly;
  const bool receiving = direction != kSendOnly;
  uart.ClearSent();
  if (receiving) uart.ReceiveAtLineSpeed(bytes);
  const int64_t start = machine.clock().now_ns();

  uint32_t queued = sending ? 0 : kBytesPerRun;
  received = receiving ? 0 : kBytesPerRun;
  while (received < kBytesPerRun || queued < kBytesPerRun || serial::portState.txCount > 0 ||
         !uart.TransmitterIdle()) {
    bool any = false;
    const uint32_t n = std::min<uint32_t>(32, kBytesPerRun - queued);
    if (n > 0 && serial::ComTxCount() + n <= serial::portState.txSize) {
      serial::ComSend(
          CountedString{static_cast<uint16_t>(n), reinterpret_cast<const uint8_t*>(bytes.data()) + queued});
      queued += n;
      any = true;
    }
    while (serial::ComRead().length == 1) {
      ++received;
      any = true;
    }
    if (!any) platform::Idle();
  }
  emulated_ns = machine.clock().now_ns() - start;
  serial::ComDetach();
}

void SerialThroughput115200(benchmark::State& state) {
  const auto direction = static_cast<Direction>(state.range(0));
  host::Machine machine;
  machine.MakeCurrent();
  machine.SetInterruptEntry(&serial::ComIsr);
  machine.trace().SetEnabled(false);  // as in a live run
  serial::ResetToProgramStart();
  machine.SetOperationTime(state.range(1));
  host::Uart8250& uart = machine.AddUart(kCom1, com::kCom1.irq);
  uart.Configure(uart::kBaudBase / 2400, uart::kLcrWordLength8);
  std::string bytes(kBytesPerRun, '\0');
  for (uint32_t i = 0; i < kBytesPerRun; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 8));

  int64_t emulated_ns = 0, total_emulated_ns = 0;
  uint64_t moved = 0;
  for (auto _ : state) {
    uint32_t received = 0;
    MoveBytes(machine, uart, direction, bytes, emulated_ns, received);
    total_emulated_ns += emulated_ns;
    moved += (direction == kBoth ? 2 : 1) * uint64_t{kBytesPerRun};
    benchmark::DoNotOptimize(received);
  }
  const double seconds = static_cast<double>(total_emulated_ns) / 1e9;
  const double perDirection = static_cast<double>(state.iterations()) * kBytesPerRun / seconds;
  state.SetItemsProcessed(static_cast<int64_t>(moved));
  state.counters["emulated_B/s_per_direction"] = perDirection;
  state.counters["of_line_limit_%"] = 100.0 * perDirection / kLineLimitBytesPerSecond;
  state.counters["host_cpu_s_per_byte"] = benchmark::Counter(
      static_cast<double>(moved), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Arguments: direction (0 both, 1 send, 2 receive), virtual time per primitive in ns.
BENCHMARK(SerialThroughput115200)
    ->ArgNames({"direction", "op_ns"})
    ->Args({kBoth, 0})
    ->Args({kSendOnly, 0})
    ->Args({kReceiveOnly, 0})
    ->Args({kBoth, 1337})
    ->Unit(benchmark::kMillisecond);

}  // namespace
