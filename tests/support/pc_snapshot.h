// Everything a program can leave behind on the emulated PC, taken before and
// after a run: the vectors it may take, the 8259's mask, every UART's
// registers, every allocated DOS block, the expanded-memory handles and the
// open files; and the differences between two such pictures, in words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/fossil.h"

struct PcSnapshot {
  struct Uart {
    uint16_t base = 0;
    uint8_t ier = 0, mcr = 0, lcr = 0;
    uint16_t divisor = 0;
  };
  std::map<uint8_t, uint32_t> vectors;
  uint8_t imr = 0;
  std::vector<Uart> uarts;
  std::map<uint16_t, host::MemoryArena::Block> blocks;  // allocated ones, by segment
  std::map<uint16_t, uint16_t> emsHandles;              // open handle -> its pages
  uint16_t emsFreePages = 0;
  size_t openFiles = 0;

  // What a refused call itself kept is left out of a comparison: the vector
  // it did not set (or the one set back from a refused get), the block it did
  // not free, the handle it did not deallocate, the file it did not close.
  void TakeVectorFrom(const PcSnapshot& other, uint8_t vector) { vectors[vector] = other.vectors.at(vector); }
  void DropBlock(uint16_t segment) { blocks.erase(segment); }
  void DropEmsHandle(uint16_t handle) {
    if (auto held = emsHandles.find(handle); held != emsHandles.end()) {
      emsFreePages = static_cast<uint16_t>(emsFreePages + held->second);
      emsHandles.erase(held);
    }
  }
  void DropOpenFile() {
    if (openFiles > 0) --openFiles;
  }
};

// The vectors that a serial driver, the run's handlers and DOS's end can
// move, and the FOSSIL's.
inline constexpr uint8_t kWatchedVectors[] = {fossil::kInterrupt,
                                              com::kCom2.vector,
                                              com::kCom1.vector,
                                              dos::kTerminateInterrupt,
                                              dos::kBreakInterrupt,
                                              dos::kCriticalErrorInterrupt,
                                              ems::kInterrupt};
inline constexpr uint16_t kComBases[] = {com::kCom1.base, com::kCom2.base, com::kCom3.base, com::kCom4.base};
inline constexpr uint16_t kMostEmsHandles = 256;

inline PcSnapshot TakeSnapshot(host::Machine& machine, const host::EmsDriver* ems) {
  PcSnapshot s;
  for (uint8_t vector : kWatchedVectors) s.vectors[vector] = machine.Vector(vector);
  s.imr = machine.pic().imr();
  for (uint16_t base : kComBases) {
    if (const host::Uart8250* uart = machine.UartAt(base)) {
      s.uarts.push_back({base, uart->ier(), uart->mcr(), uart->lcr(), uart->divisor()});
    }
  }
  for (const host::MemoryArena::Block& block : machine.arena().Blocks()) {
    if (block.owner != host::MemoryArena::kFreeOwner) s.blocks[block.segment] = block;
  }
  if (ems != nullptr) {
    for (uint16_t handle = 0; handle < kMostEmsHandles; ++handle) {
      if (ems->HandleOpen(handle)) s.emsHandles[handle] = ems->HandlePages(handle);
    }
    s.emsFreePages = ems->FreePages();
  }
  s.openFiles = machine.OpenFiles();
  return s;
}

// One line per difference; none when the two are alike.
inline std::vector<std::string> Differences(const PcSnapshot& before, const PcSnapshot& after) {
  std::vector<std::string> out;
  char line[160];
  for (const auto& [vector, address] : before.vectors) {
    const uint32_t now = after.vectors.at(vector);
    if (now != address) {
      std::snprintf(line, sizeof line, "vector %02Xh %08X, was %08X", vector, now, address);
      out.push_back(line);
    }
  }
  if (before.imr != after.imr) {
    std::snprintf(line, sizeof line, "IMR %02X, was %02X", after.imr, before.imr);
    out.push_back(line);
  }
  for (size_t i = 0; i < before.uarts.size() && i < after.uarts.size(); ++i) {
    const PcSnapshot::Uart& b = before.uarts[i];
    const PcSnapshot::Uart& a = after.uarts[i];
    if (a.ier != b.ier || a.mcr != b.mcr || a.lcr != b.lcr || a.divisor != b.divisor) {
      std::snprintf(line, sizeof line,
                    "UART %03X IER %02X MCR %02X LCR %02X divisor %u, was %02X %02X %02X %u", a.base, a.ier,
                    a.mcr, a.lcr, a.divisor, b.ier, b.mcr, b.lcr, b.divisor);
      out.push_back(line);
    }
  }
  for (const auto& [segment, block] : after.blocks) {
    const auto was = before.blocks.find(segment);
    if (was == before.blocks.end() || was->second.size_paragraphs != block.size_paragraphs ||
        was->second.owner != block.owner) {
      std::snprintf(line, sizeof line, "DOS block %04X of %u paragraphs (owner %04X) left", segment,
                    block.size_paragraphs, block.owner);
      out.push_back(line);
    }
  }
  for (const auto& [segment, block] : before.blocks) {
    if (after.blocks.count(segment) == 0) {
      std::snprintf(line, sizeof line, "DOS block %04X gone", segment);
      out.push_back(line);
    }
  }
  for (const auto& [handle, pages] : after.emsHandles) {
    const auto was = before.emsHandles.find(handle);
    if (was == before.emsHandles.end() || was->second != pages) {
      std::snprintf(line, sizeof line, "EMS handle %u of %u pages left", handle, pages);
      out.push_back(line);
    }
  }
  if (after.emsFreePages != before.emsFreePages) {
    std::snprintf(line, sizeof line, "EMS free pages %u, was %u", after.emsFreePages, before.emsFreePages);
    out.push_back(line);
  }
  if (after.openFiles != before.openFiles) {
    std::snprintf(line, sizeof line, "%zu files open, was %zu", after.openFiles, before.openFiles);
    out.push_back(line);
  }
  return out;
}
