// The run-time's far heap kept in step with the blocks that the front ends'
// cores take from DOS: FARSTRQ gives a page's block and its arena header up
// around each page it adds and takes back all it can after the release; ZAR
// gives up the two rings and 64 bytes before each open and takes back all it
// can after each close. The emulated PC records every adjustment in its trace,
// in its place among the DOS calls for blocks.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gate/gate.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "serial/zar.h"
#include "store/far_store.h"
#include "store/farstrq.h"
#include "tests/support/case_name.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/drop_file.h"
#include "tests/support/pc_fixture.h"

namespace {

using Steps = std::vector<std::string>;

void Store(const char* text) {
  store::Handle handle = 0;
  store::FarStore(handle, Counted(text));
}

void Open(int16_t port, int16_t receiveSize = 128, int16_t transmitSize = 128) {
  int16_t status = -1;
  serial::ComOpen(port, receiveSize, transmitSize, status);
}

struct FarHeapCase {
  const char* name;
  std::function<void(host::Machine&)> run;
  Steps steps;          // the adjustments, and the block calls among them
  int exitStatus = -1;  // -1: the program does not end
};
using case_name::PrintTo;

class FarHeapTest : public PcTest, public ::testing::WithParamInterface<FarHeapCase> {
 protected:
  FarHeapTest() {
    machine.SetDirectory(directory.path());
    machine.AddUart(com::kCom1.base, com::kCom1.irq).Configure(48, 0x03);
    directory.Write("SFDOORS.DAT", DropFileBytes(DropFile{.minutesLeft = "45"}));
  }

  // "farheap -16400"; "alloc 0400" (paragraphs, " refused" when DOS said no); "free".
  Steps FarHeapSteps() {
    Steps steps;
    for (const host::TraceEvent& e : machine.trace().events()) {
      if (e.kind == host::TraceEvent::Kind::kFarHeap) {
        steps.push_back(e.Line());
      } else if (e.kind == host::TraceEvent::Kind::kInterrupt && e.number == dos::kInterrupt &&
                 e.in.ah() == dos::kAllocate) {
        char line[24];
        std::snprintf(line, sizeof line, "alloc %04x%s", e.in.bx, e.out.carry() ? " refused" : "");
        steps.push_back(line);
      } else if (e.kind == host::TraceEvent::Kind::kInterrupt && e.number == dos::kInterrupt &&
                 e.in.ah() == dos::kFree) {
        steps.push_back("free");
      }
    }
    return steps;
  }

  DropDirectory directory;
};

TEST_P(FarHeapTest, EachAdjustmentHasItsSizeAndItsPlace) {
  const FarHeapCase& c = GetParam();
  EXPECT_EQ(ExitStatusOf([&] { c.run(machine); }), c.exitStatus);
  EXPECT_EQ(FarHeapSteps(), c.steps);
}

const Steps kFirstPage = {"farheap -16400", "alloc 0400", "farheap +16400"};
const Steps kOpen128 = {"farheap -320", "alloc 0009", "alloc 0009"};

Steps Join(std::initializer_list<Steps> parts) {
  Steps joined;
  for (const Steps& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, FarHeapTest,
    ::testing::Values(
        // A page's 16,384 bytes and its arena header, given up around the page only.
        FarHeapCase{"PageAddedForTheFirstText",
                    [](host::Machine&) {
                      store::FarInit(0);
                      Store("first");
                      Store("second, with room");
                    },
                    kFirstPage},
        FarHeapCase{"PageRefusedStillTakenBack",
                    [](host::Machine& m) {
                      store::FarInit(0);
                      m.RefuseAllAllocations(true);
                      Store("first");
                    },
                    {"farheap -16400", "alloc 0400 refused", "farheap +16400"},
                    static_cast<int>(platform::RunTimeError::kOutOfMemory)},
        FarHeapCase{"StoreReleased",
                    [](host::Machine&) {
                      store::FarInit(0);
                      Store("first");
                      store::FarDone();
                    },
                    Join({kFirstPage, {"free", "farheap +999999"}})},
        FarHeapCase{"EmptyStoreReleased", [](host::Machine&) { store::FarDone(); }, {"farheap +999999"}},
        // Both rings and 64 bytes, before the open and whatever comes of it.
        FarHeapCase{"PortOpened", [](host::Machine&) { Open(1); }, kOpen128},
        FarHeapCase{"PortOpenedWithOtherRings",
                    [](host::Machine&) { Open(1, 100, 300); },
                    {"farheap -464", "alloc 0007", "alloc 0013"}},
        FarHeapCase{"PortAlreadyOpen",
                    [](host::Machine&) {
                      Open(1);
                      Open(2);
                    },
                    Join({kOpen128, {"farheap -320"}})},
        FarHeapCase{"NoUartAtThePort", [](host::Machine&) { Open(2); }, {"farheap -320"}},
        FarHeapCase{"PortNumberRefused", [](host::Machine&) { Open(0, 16, 16); }, {"farheap -96"}},
        FarHeapCase{"PortClosed",
                    [](host::Machine&) {
                      Open(1);
                      serial::ComClose();
                    },
                    Join({kOpen128, {"free", "free", "farheap +999999"}})},
        FarHeapCase{"ClosedWithNoPortOpen", [](host::Machine&) { serial::ComClose(); }, {"farheap +999999"}},
        // A whole run: the first line's page, port 1 and then port 2 (line 6
        // "1" tries both), then the port and the store given back.
        FarHeapCase{"GateRun", [](host::Machine&) { gate::RunGate(); },
                    Join({kFirstPage,
                          kOpen128,
                          {"farheap -320"},
                          {"free", "free", "farheap +999999"},
                          {"free", "farheap +999999"}}),
                    0}),
    CaseName{});

}  // namespace
