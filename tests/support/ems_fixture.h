// A fresh PC with an expanded-memory driver installed as the test configures
// it, and the expanded-memory calls of the trace in a readable form.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ems.h"
#include "platform/host/ems_driver.h"
#include "store/store_state.h"
#include "tests/support/case_name.h"
#include "tests/support/pc_fixture.h"

class EmsTest : public PcTest {
 protected:
  host::EmsDriver& InstallEms(host::EmsConfig config = {}) {
    ems.reset();  // the old driver takes its INT 67h answers away as it goes
    ems = std::make_unique<host::EmsDriver>(machine, std::move(config));
    return *ems;
  }

  // How many page blocks DOS can give now (each 1,024 paragraphs and its header).
  uint16_t ConventionalPagesThatFit() {
    std::vector<uint16_t> blocks;
    for (;;) {
      const host::MemoryArena::Result block = machine.arena().Allocate(kPageParagraphs, kOtherProgram);
      if (!block.ok()) break;
      blocks.push_back(block.value);
    }
    for (uint16_t block : blocks) machine.arena().Free(block);
    return static_cast<uint16_t>(blocks.size());
  }
  // Another program keeps all of the free memory but room for that many pages
  // and half a page more (a serial port's rings fit in that half).
  void LeaveConventionalRoomFor(uint16_t pages) {
    constexpr uint16_t kWithHeader = kPageParagraphs + 1;
    const uint16_t room = static_cast<uint16_t>(pages * kWithHeader + kWithHeader / 2);
    const uint16_t largest = machine.arena().LargestFree();
    ASSERT_GT(largest, room + 1);
    ASSERT_TRUE(machine.arena().Allocate(static_cast<uint16_t>(largest - room - 1), kOtherProgram).ok());
    ASSERT_EQ(ConventionalPagesThatFit(), pages);
  }
  static constexpr uint16_t kPageParagraphs = store::detail::kPageParagraphs;  // a store page's DOS block
  static constexpr uint16_t kOtherProgram = 0x0042;  // the PSP of a program that stays resident

  // The INT 67h calls, and the DOS vector query that looks for the driver,
  // one line each in the order made:
  //   "vector 67", "40 -> 00", "41 -> 00 e000", "43 1 -> 00 h1",
  //   "44 p0 l3 h2 -> 00", "45 h1 -> 00", "46 -> 00 40", "4b -> 00 2",
  //   "51 h1 3 -> 00" (handle, pages asked), other functions "ah=xx -> ss".
  std::vector<std::string> EmsSteps() {
    std::vector<std::string> steps;
    char line[64];
    for (const host::TraceEvent& event : machine.trace().events()) {
      if (event.kind != host::TraceEvent::Kind::kInterrupt) continue;
      const platform::Regs& in = event.in;
      const platform::Regs& out = event.out;
      if (event.number == 0x21 && in.ah() == 0x35 && in.al() == ems::kInterrupt) {
        steps.push_back("vector 67");
        continue;
      }
      if (event.number != ems::kInterrupt) continue;
      const bool ok = out.ah() == ems::kOk;
      switch (in.ah()) {
        case ems::kGetStatus:
          std::snprintf(line, sizeof line, "40 -> %02x", out.ah());
          break;
        case ems::kGetPageFrame:
          if (ok) {
            std::snprintf(line, sizeof line, "41 -> 00 %04x", out.bx);
          } else {
            std::snprintf(line, sizeof line, "41 -> %02x", out.ah());
          }
          break;
        case ems::kAllocatePages:
          if (ok) {
            std::snprintf(line, sizeof line, "43 %u -> 00 h%u", in.bx, out.dx);
          } else {
            std::snprintf(line, sizeof line, "43 %u -> %02x", in.bx, out.ah());
          }
          break;
        case ems::kMapPage:
          std::snprintf(line, sizeof line, "44 p%u l%u h%u -> %02x", in.al(), in.bx, in.dx, out.ah());
          break;
        case ems::kDeallocatePages:
          std::snprintf(line, sizeof line, "45 h%u -> %02x", in.dx, out.ah());
          break;
        case ems::kGetVersion:
          if (ok) {
            std::snprintf(line, sizeof line, "46 -> 00 %02x", out.al());
          } else {
            std::snprintf(line, sizeof line, "46 -> %02x", out.ah());
          }
          break;
        case ems::kReallocatePages:
          std::snprintf(line, sizeof line, "51 h%u %u -> %02x", in.dx, in.bx, out.ah());
          break;
        case ems::kGetHandleCount:
          std::snprintf(line, sizeof line, "4b -> %02x %u", out.ah(), out.bx);
          break;
        default:
          std::snprintf(line, sizeof line, "ah=%02x -> %02x", in.ah(), out.ah());
          break;
      }
      steps.push_back(line);
    }
    return steps;
  }

  // Names each case of a table after its `name`.
 public:
 protected:
  // Declared after the machine (in PcTest), so it goes first.
  std::unique_ptr<host::EmsDriver> ems;
};
