// An expanded-memory driver for the emulated PC, answering INT 67h as a LIM
// EMS 4.0 manager does (or, set so, a 3.2 one): a character-device header
// with its name at the vector's segment:000Ah, a page frame of four 16 KiB
// windows, a pool of logical pages and a table of handles whose sizes the
// test sets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/ems.h"
#include "platform/host/machine.h"
#include "platform/regs.h"

namespace host {

struct EmsConfig {
  uint16_t freePages = 64;              // logical pages in the pool, all free at start
  uint16_t handles = 200;               // handle table entries, handle 0 (the system's) among them
  uint16_t frameSegment = 0xE000;       // four windows at offsets 0000h, 4000h, 8000h, C000h
  uint16_t headerSegment = 0xC800;      // the driver's device header; the INT 67h vector points here
  std::string deviceName = "EMMXXXX0";  // 8 bytes written at headerSegment:000Ah
  // What 46h reports. Below 4.0 the functions LIM 4.0 added (4Fh on, 51h
  // among them) answer kUndefinedFunction, and 44h cannot unmap a window.
  uint8_t version = ems::kVersion40;
  // Faults: a non-zero status makes the call answer it and do nothing else.
  uint8_t getStatusFailure = 0;
  uint8_t getPageFrameFailure = 0;
  uint32_t refuseAllocation = 0;  // the n-th Allocate Pages (1 = the first) is refused
  uint8_t refusalStatus = ems::kMoreThanFreePages;
};

// The windows hold copies: mapping a page copies it in, mapping another page
// over it (or reading it through LogicalPage) copies it back. Unlike a real
// manager, a page shows in one window at a time; mapped into a second window
// it leaves the first, whose bytes then belong to no page.
//
// Installs itself on the machine when built (vector 67h, the header, the INT
// 67h answers) and takes its answers away when destroyed: build it after the
// machine and let it go first.
class EmsDriver {
 public:
  static constexpr uint16_t kSystemHandle = ems::kSystemHandle;
  static constexpr uint16_t kEntryOffset =  // the driver's INT 67h entry, after the header
      dos::kDeviceName + dos::kDeviceNameBytes;
  // What a newly allocated page holds: the manager does not clear it.
  static constexpr std::array<uint8_t, 4> kJunk = {0xDE, 0xAD, 0xBE, 0xEF};

  EmsDriver(Machine& machine, EmsConfig config);
  ~EmsDriver();
  EmsDriver(const EmsDriver&) = delete;
  EmsDriver& operator=(const EmsDriver&) = delete;

  // The n-th Allocate Pages from now (1 = the next) is refused with the
  // configured refusal status.
  void RefuseAllocation(uint32_t nth);

  uint16_t FreePages() const;
  uint16_t TotalPages() const { return config_.freePages; }
  uint16_t OpenHandles() const;  // the system's handle 0 included, as function 4Bh counts
  bool HandleOpen(uint16_t handle) const;
  uint16_t HandlePages(uint16_t handle) const;  // 0 for a handle not open
  // How many times the program called this function (AH), and mapped a page
  // into this physical page with 44h, whatever the answer.
  uint32_t Calls(uint8_t function) const { return calls_[function]; }
  uint32_t MapsInto(uint8_t physical) const { return mapsInto_.at(physical); }
  // A logical page's bytes as the program last left them, frame windows included.
  std::vector<uint8_t> LogicalPage(uint16_t handle, uint16_t page);

 private:
  using Page = std::array<uint8_t, ems::kPageBytes>;
  struct HandleEntry {
    bool open = false;
    // A page's bytes once a window has been written back into it; until
    // then (nullptr) it holds what the manager handed it out with, kJunk.
    std::vector<std::unique_ptr<Page>> pages;
  };
  struct Window {
    bool mapped = false;
    uint16_t handle = 0;
    uint16_t page = 0;
  };

  void Answer(platform::Regs& regs);
  uint8_t Allocate(uint16_t pages, uint16_t& handle);
  uint8_t Map(uint8_t physical, uint16_t logical, uint16_t handle);
  uint8_t Deallocate(uint16_t handle);
  uint8_t Reallocate(uint16_t handle, uint16_t& pages);
  bool Valid(uint16_t handle) const;
  uint8_t* WindowBytes(uint8_t physical);
  // Writes what the program left in a window back into its logical page.
  void SaveWindow(uint8_t physical);
  // A logical page's bytes into `to`: what it holds, or, for a page given no
  // host memory yet, what the manager hands out, kJunk over and over.
  static void CopyPage(const std::unique_ptr<Page>& page, uint8_t* to);

  Machine& machine_;
  EmsConfig config_;
  std::vector<HandleEntry> handles_;
  std::array<Window, ems::kFramePages> windows_{};
  uint32_t allocationCalls_ = 0;
  std::array<uint32_t, 256> calls_{};
  std::array<uint32_t, ems::kFramePages> mapsInto_{};
  std::vector<uint32_t> refusedCalls_;
};

}  // namespace host
