// STACKCHK.COM: run right after the gate. DOS loads it where the gate's
// program block was (the same free block and an environment of the same
// size), and it keeps to a block far smaller than the gate's, so the bytes
// beyond its own block still hold what the gate left. It writes the bytes
// of its segment from the first to the second decimal offset of its command
// line (the end of the gate's image, then its stack area) to STACK.BIN, and
// its PSP segment and the end of its own block to STACK.TXT.
#include "platform/cpu.h"
#include "platform/pc/x86.h"
#include "tests/dos/dos_io.h"

extern "C" char __program_paragraphs[];  // com.ld: this program's block, PSP included

namespace {

constexpr uint32_t kSegmentEnd = 0xFFFF;

dostest::OutFile file;
uint8_t chunk[64];

}  // namespace

extern "C" int ProgramMain() {
  uint32_t range[2] = {0, 0};
  dostest::ReadCommandNumbers(range, 2);
  const uint32_t ownEnd = x86::kParagraphBytes * static_cast<uint32_t>(dostest::Near(__program_paragraphs));
  if (!file.Create("STACK.TXT")) return 1;
  file.Field("psp", dostest::DataSegment(), 4);
  file.Field("own_end", ownEnd, 8);
  file.Close();
  // Only bytes that no part of this program has written.
  if (range[0] < ownEnd || range[1] <= range[0] || range[1] > kSegmentEnd) return 1;
  if (!file.Create("STACK.BIN")) return 1;
  for (uint32_t offset = range[0]; offset < range[1]; offset += sizeof chunk) {
    const uint16_t count =
        range[1] - offset < sizeof chunk ? static_cast<uint16_t>(range[1] - offset) : uint16_t{sizeof chunk};
    platform::FarReadBytes(dostest::DataSegment(), static_cast<uint16_t>(offset), chunk, count);
    file.Write(chunk, count);
  }
  file.Close();
  return 0;
}
