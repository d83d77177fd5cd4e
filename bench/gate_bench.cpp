// One whole gate run on the emulated PC in virtual time: the pauses cost no
// waiting, so what is measured is the program's own work (drop file, store,
// screen, driver and the UART's interrupts) plus the machine beneath it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gate/gate.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "tests/support/drop_file.h"
#include "tests/support/program_state.h"

namespace {

namespace fs = std::filesystem;

// A node directory with a drop file of a caller with `minutes` left.
class Node {
 public:
  explicit Node(const std::string& minutes) {
    std::string pattern = (fs::temp_directory_path() / "gate-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::ofstream drop(path_ / "SFDOORS.DAT", std::ios::binary);
    drop << DropFileBytes(DropFile{.minutesLeft = minutes, .after = {"50", "3", "27", "2048"}});
  }
  ~Node() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// A PC as the BBS leaves it: COM1 at 38400 8N1, the program's state as at
// load. The same machine is switched off and on for each run, so that its
// memory is set up (zeroed, given by the host) outside the timed run, as a
// PC's is before the program loads.
void FreshPc(host::Machine& machine, const Node& node) {
  machine.PowerCycle();
  machine.MakeCurrent();
  machine.SetInterruptEntry(&serial::ComIsr);
  machine.trace().SetEnabled(false);
  machine.SetDirectory(node.path());
  machine.SetStartProgram([](const std::string&) {});
  machine.AddUart(com::kCom1.base, com::kCom1.irq)
      .Configure(static_cast<uint16_t>(uart::kBaudBase / 38400), uart::kLcrWordLength8,
                 uart::kMcrDtr | uart::kMcrRts);
  ResetProgramToLoadState();
}

// The most one whole run may take on the host (the time column, in us).
constexpr double kMostMicrosecondsPerRun = 100;

// Argument: the caller's minutes left (45 admitted, 1 s pause; 4 refused, 3 s).
void WholeGateRun(benchmark::State& state) {
  const Node node(std::to_string(state.range(0)));
  int64_t virtual_ns = 0;
  size_t bytesSent = 0;
  host::Machine pc;
  for (auto _ : state) {
    state.PauseTiming();
    FreshPc(pc, node);
    state.ResumeTiming();
    try {
      gate::RunGate();
    } catch (const host::ProgramExit& exit) {
      benchmark::DoNotOptimize(exit.status);
    }
    state.PauseTiming();
    virtual_ns = pc.clock().now_ns();
    bytesSent = pc.UartAt(com::kCom1.base)->sent().size();
    state.ResumeTiming();
  }
  state.counters["virtual_s"] = static_cast<double>(virtual_ns) / 1e9;
  state.counters["bytes_sent"] = static_cast<double>(bytesSent);
  state.counters["goal_us"] = kMostMicrosecondsPerRun;
}
BENCHMARK(WholeGateRun)->Arg(45)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
