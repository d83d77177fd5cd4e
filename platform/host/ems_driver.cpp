#include "platform/host/ems_driver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/pc/dos.h"
#include "platform/pc/x86.h"

namespace host {


namespace {
// A character device that takes IOCTL calls, as an expanded-memory manager's header says.
constexpr uint16_t kAttributes = dos::kCharacterDevice | dos::kDeviceIoctl;
}  // namespace

EmsDriver::EmsDriver(Machine& machine, EmsConfig config)
    : machine_(machine), config_(std::move(config)), handles_(std::max<uint16_t>(config_.handles, 1)) {
  if (uint32_t{config_.frameSegment} * x86::kParagraphBytes + uint32_t{ems::kFramePages} * ems::kPageBytes >
      x86::kAddressSpaceBytes)
    throw std::invalid_argument("the EMS page frame must lie below 1 MiB");
  handles_[kSystemHandle].open = true;
  if (config_.refuseAllocation != 0) refusedCalls_.push_back(config_.refuseAllocation);

  const uint16_t header = config_.headerSegment;
  machine_.WriteWord(header, dos::kDeviceNext, dos::kLastDevice);
  machine_.WriteWord(header, dos::kDeviceNext + 2, dos::kLastDevice);
  machine_.WriteWord(header, dos::kDeviceAttributes, kAttributes);
  machine_.WriteWord(header, dos::kDeviceStrategy, kEntryOffset);
  machine_.WriteWord(header, dos::kDeviceInterrupt, kEntryOffset);
  for (uint8_t i = 0; i < ems::kDeviceNameBytes; ++i) {
    const char c = i < config_.deviceName.size() ? config_.deviceName[i] : ' ';
    machine_.WriteByte(header, static_cast<uint16_t>(ems::kDeviceNameOffset + i), static_cast<uint8_t>(c));
  }
  machine_.WriteByte(header, kEntryOffset, x86::kOpcodeIret);
  machine_.SetVector(ems::kInterrupt, uint32_t{header} << 16 | kEntryOffset);
  machine_.SetInterruptHook(ems::kInterrupt, [this](platform::Regs& regs) { Answer(regs); });
}

EmsDriver::~EmsDriver() { machine_.SetInterruptHook(ems::kInterrupt, nullptr); }

void EmsDriver::RefuseAllocation(uint32_t nth) {
  if (nth > 0) refusedCalls_.push_back(allocationCalls_ + nth);
}

uint16_t EmsDriver::FreePages() const {
  uint32_t held = 0;
  for (const HandleEntry& entry : handles_) held += entry.pages.size();
  return static_cast<uint16_t>(config_.freePages - held);
}

uint16_t EmsDriver::OpenHandles() const {
  return static_cast<uint16_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const HandleEntry& e) { return e.open; }));
}

bool EmsDriver::HandleOpen(uint16_t handle) const { return Valid(handle); }

uint16_t EmsDriver::HandlePages(uint16_t handle) const {
  return Valid(handle) ? static_cast<uint16_t>(handles_[handle].pages.size()) : 0;
}

std::vector<uint8_t> EmsDriver::LogicalPage(uint16_t handle, uint16_t page) {
  for (uint8_t physical = 0; physical < ems::kFramePages; ++physical) SaveWindow(physical);
  std::vector<uint8_t> copy(ems::kPageBytes);
  CopyPage(handles_.at(handle).pages.at(page), copy.data());
  return copy;
}

bool EmsDriver::Valid(uint16_t handle) const { return handle < handles_.size() && handles_[handle].open; }

uint8_t* EmsDriver::WindowBytes(uint8_t physical) {
  return machine_.Linear(uint32_t{config_.frameSegment} * 16 + uint32_t{physical} * ems::kPageBytes);
}

void EmsDriver::SaveWindow(uint8_t physical) {
  const Window& window = windows_[physical];
  if (!window.mapped) return;
  std::unique_ptr<Page>& page = handles_[window.handle].pages[window.page];
  if (!page) page.reset(new Page);  // every byte is written next
  std::memcpy(page->data(), WindowBytes(physical), ems::kPageBytes);
}

void EmsDriver::Answer(platform::Regs& regs) {
  ++calls_[regs.ah()];
  if (regs.ah() == ems::kMapPage && regs.al() < ems::kFramePages) ++mapsInto_[regs.al()];
  if (config_.version < ems::kVersion40 && regs.ah() >= ems::kFirstFunctionOf40) {
    regs.set_ah(ems::kUndefinedFunction);
    return;
  }
  uint8_t status = ems::kOk;
  switch (regs.ah()) {
    case ems::kGetStatus:
      status = config_.getStatusFailure;
      break;
    case ems::kGetPageFrame:
      status = config_.getPageFrameFailure;
      if (status == ems::kOk) regs.bx = config_.frameSegment;
      break;
    case ems::kGetUnallocatedPages:
      regs.bx = FreePages();
      regs.dx = TotalPages();
      break;
    case ems::kAllocatePages: {
      uint16_t handle = 0;
      status = Allocate(regs.bx, handle);
      if (status == ems::kOk) regs.dx = handle;
      break;
    }
    case ems::kMapPage:
      status = Map(regs.al(), regs.bx, regs.dx);
      break;
    case ems::kDeallocatePages:
      status = Deallocate(regs.dx);
      break;
    case ems::kGetVersion:
      regs.set_al(config_.version);
      break;
    case ems::kGetHandleCount:
      regs.bx = OpenHandles();
      break;
    case ems::kGetHandlePages:
      if (Valid(regs.dx)) {
        regs.bx = HandlePages(regs.dx);
      } else {
        status = ems::kInvalidHandle;
      }
      break;
    case ems::kReallocatePages: {
      uint16_t pages = regs.bx;
      status = Reallocate(regs.dx, pages);
      regs.bx = pages;
      break;
    }
    default:
      status = ems::kUndefinedFunction;
      break;
  }
  regs.set_ah(status);
}

void EmsDriver::CopyPage(const std::unique_ptr<Page>& page, uint8_t* to) {
  if (page) {
    std::memcpy(to, page->data(), ems::kPageBytes);
    return;
  }
  // The pattern, then what is filled so far copied after itself.
  std::memcpy(to, kJunk.data(), kJunk.size());
  for (size_t filled = kJunk.size(); filled < ems::kPageBytes; filled *= 2)
    std::memcpy(to + filled, to, std::min<size_t>(filled, ems::kPageBytes - filled));
}

uint8_t EmsDriver::Allocate(uint16_t pages, uint16_t& handle) {
  ++allocationCalls_;
  if (std::erase(refusedCalls_, allocationCalls_) != 0) return config_.refusalStatus;
  if (pages == 0) return ems::kZeroPagesRequested;
  const auto free =
      std::find_if(handles_.begin() + 1, handles_.end(), [](const HandleEntry& e) { return !e.open; });
  if (free == handles_.end()) return ems::kNoFreeHandle;
  if (pages > TotalPages()) return ems::kMoreThanTotalPages;
  if (pages > FreePages()) return ems::kMoreThanFreePages;
  free->open = true;
  free->pages.resize(pages);
  handle = static_cast<uint16_t>(free - handles_.begin());
  return ems::kOk;
}

uint8_t EmsDriver::Map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (physical >= ems::kFramePages) return ems::kPhysicalPageOutOfRange;
  if (logical == ems::kUnmapPage && config_.version >= ems::kVersion40) {
    SaveWindow(physical);
    windows_[physical].mapped = false;
    return ems::kOk;
  }
  if (!Valid(handle)) return ems::kInvalidHandle;
  if (logical >= handles_[handle].pages.size()) return ems::kLogicalPageOutOfRange;
  Window& window = windows_[physical];
  if (window.mapped && window.handle == handle && window.page == logical) return ems::kOk;
  SaveWindow(physical);
  // A page shows in one window at a time (these windows are copies, not
  // aliases): taken from another window, it keeps what was written there.
  for (uint8_t other = 0; other < ems::kFramePages; ++other) {
    Window& w = windows_[other];
    if (other != physical && w.mapped && w.handle == handle && w.page == logical) {
      SaveWindow(other);
      w.mapped = false;
    }
  }
  CopyPage(handles_[handle].pages[logical], WindowBytes(physical));
  window = Window{true, handle, logical};
  return ems::kOk;
}

// pages: the count asked for in, the handle's count out (what it kept on a
// refusal). Zero pages leave the handle open; the kept pages keep their bytes.
uint8_t EmsDriver::Reallocate(uint16_t handle, uint16_t& pages) {
  if (!Valid(handle)) return ems::kInvalidHandle;
  std::vector<std::unique_ptr<Page>>& held = handles_[handle].pages;
  const uint16_t wanted = pages;
  pages = static_cast<uint16_t>(held.size());
  if (wanted > TotalPages()) return ems::kMoreThanTotalPages;
  if (wanted > held.size() + FreePages()) return ems::kMoreThanFreePages;
  // A window that shows a page given up no longer belongs to it.
  for (uint8_t physical = 0; physical < ems::kFramePages; ++physical) {
    Window& window = windows_[physical];
    if (window.mapped && window.handle == handle && window.page >= wanted) {
      SaveWindow(physical);
      window.mapped = false;
    }
  }
  held.resize(wanted);  // a new page holds junk, a kept one its bytes
  pages = wanted;
  return ems::kOk;
}

uint8_t EmsDriver::Deallocate(uint16_t handle) {
  if (!Valid(handle)) return ems::kInvalidHandle;
  // The windows keep their bytes but no longer show a page of this handle.
  for (Window& window : windows_) {
    if (window.mapped && window.handle == handle) window.mapped = false;
  }
  handles_[handle].pages.clear();
  // The system's handle gives its pages back but stays open.
  if (handle != kSystemHandle) handles_[handle].open = false;
  return ems::kOk;
}

}  // namespace host
