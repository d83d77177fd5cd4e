// TAKEEMS.COM: takes all but N pages of the expanded memory (N, one digit, on
// its command line; 1 if none) under a handle that it never gives back, so
// that the gate after it finds the manager short of pages. EMS handles
// outlive the program that allocated them, so it just ends. First it tries
// the manager's reallocation (function 51h) on a handle of its own: grown from
// one page to two with the first page's bytes kept, then shrunk back.
// Writes TAKEEMS.TXT.
#include "platform/cpu.h"
#include "platform/ems.h"
#include "platform/pc/dos.h"
#include "tests/dos/dos_io.h"

namespace {

constexpr uint16_t kDefaultLeave = 1;
constexpr uint8_t kPatternBytes = 16;
constexpr uint8_t kPhysicalPage = 0;

dostest::OutFile file;

uint16_t PagesToLeave() {
  const uint16_t psp = dostest::DataSegment();
  for (uint16_t i = 0; i < dos::kCommandTailBytes; ++i) {
    const uint8_t c = platform::FarReadByte(psp, static_cast<uint16_t>(dos::kPspCommandText + i));
    if (c == '\r') break;
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(c - '0');
  }
  return kDefaultLeave;
}

uint8_t PatternByte(uint8_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 37)); }

// Whether 51h grows a handle from one page to two keeping page 0's bytes,
// and shrinks it back so that page 1 can no longer be mapped.
void TryReallocation(uint16_t frame) {
  uint16_t handle = 0;
  const uint8_t allocated = platform::EmsAllocatePages(1, handle);
  file.Field("probe_allocate", allocated, 2);
  if (allocated != ems::kOk) return;
  platform::EmsMapPage(kPhysicalPage, 0, handle);
  for (uint8_t i = 0; i < kPatternBytes; ++i) platform::FarWriteByte(frame, i, PatternByte(i));
  file.Field("grow", platform::EmsReallocatePages(handle, 2), 2);
  file.Field("map_page_1", platform::EmsMapPage(kPhysicalPage, 1, handle), 2);
  // Page 1 written over: page 0 must still hold its own bytes after this.
  platform::FarWriteByte(frame, 0, static_cast<uint8_t>(~PatternByte(0)));
  platform::EmsMapPage(kPhysicalPage, 0, handle);
  bool kept = true;
  for (uint8_t i = 0; i < kPatternBytes; ++i)
    kept = kept && platform::FarReadByte(frame, i) == PatternByte(i);
  file.Field("kept", kept ? 1 : 0, 1);
  file.Field("shrink", platform::EmsReallocatePages(handle, 1), 2);
  file.Field("map_page_1_after_shrink", platform::EmsMapPage(kPhysicalPage, 1, handle), 2);
  file.Field("probe_free", platform::EmsDeallocate(handle), 2);
}

}  // namespace

extern "C" int ProgramMain() {
  if (!file.Create("TAKEEMS.TXT")) return 1;
  const bool present = platform::EmsDevicePresent();
  file.Field("present", present ? 1 : 0, 1);
  uint16_t frame = 0;
  if (!present || platform::EmsGetPageFrame(frame) != ems::kOk) {
    file.Close();
    return 1;
  }
  uint8_t version = 0;
  platform::EmsGetVersion(version);
  file.Field("version", version, 2);
  TryReallocation(frame);

  const uint16_t leave = PagesToLeave();
  uint16_t freePages = 0;
  uint16_t totalPages = 0;
  platform::EmsUnallocatedPages(freePages, totalPages);
  file.Field("free_before", freePages, 4);
  if (freePages > leave) {
    uint16_t handle = 0;
    file.Field("take", platform::EmsAllocatePages(static_cast<uint16_t>(freePages - leave), handle), 2);
  }
  platform::EmsUnallocatedPages(freePages, totalPages);
  file.Field("free_after", freePages, 4);
  file.Close();
  return 0;
}
