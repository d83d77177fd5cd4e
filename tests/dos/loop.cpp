// LOOP.COM: what the gate starts on refusal. Records that it ran and what the
// gate left behind while it still holds its own block: the serial vectors,
// INT 23h and 24h and the 8259's mask as PRE found them, and every block the gate took for its
// pages and rings given back. Writes LOOP.TXT, and the parent's block as it
// is now to PARENT.BIN (how deep the gate's stack went can be read there).
#include "platform/cpu.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/pic.h"
#include "platform/pc/x86.h"
#include "tests/dos/dos_io.h"
#include "tests/dos/machine_state.h"

namespace {

constexpr uint8_t kSerialIrqBits = pic::Bit(com::kCom1.irq) | pic::Bit(com::kCom2.irq);
constexpr uint16_t kArenaHeaderParagraphs = 1;
constexpr uint32_t kSegmentBytes = 0x10000;

dostest::MachineState now;
uint8_t preText[1024];
dostest::OutFile file;

uint32_t Pre(const uint8_t* text, uint16_t length, const char* key, bool& found) {
  uint32_t value = 0;
  if (!dostest::FindField(text, length, key, value)) found = false;
  return value;
}

void SaveParentBlock() {
  dostest::OutFile image;
  if (!image.Create("PARENT.BIN")) return;
  uint8_t chunk[256];
  const uint32_t bytes =
      now.parentPsp == 0 ? 0
                         : uint32_t{x86::kParagraphBytes} *
                               platform::FarReadWord(static_cast<uint16_t>(now.parentPsp - 1), dos::kArenaSize);
  for (uint32_t offset = 0; offset < bytes && offset < kSegmentBytes; offset += sizeof chunk) {
    const uint16_t count =
        bytes - offset < sizeof chunk ? static_cast<uint16_t>(bytes - offset) : uint16_t{sizeof chunk};
    platform::FarReadBytes(now.parentPsp, static_cast<uint16_t>(offset), chunk, count);
    image.Write(chunk, count);
  }
  image.Close();
}

}  // namespace

extern "C" int ProgramMain() {
  dostest::Capture(now);
  SaveParentBlock();
  if (!file.Create("LOOP.TXT")) return 1;
  file.Text("ran=1\r\n");
  dostest::WriteState(file, now);

  uint16_t length = 0;
  bool found = dostest::ReadWholeFile("PRE.TXT", preText, sizeof preText, length);
  const uint32_t vector0B = Pre(preText, length, "vector0B", found);
  const uint32_t vector0C = Pre(preText, length, "vector0C", found);
  const uint32_t vector23 = Pre(preText, length, "vector23", found);
  const uint32_t vector24 = Pre(preText, length, "vector24", found);
  const uint32_t imr = Pre(preText, length, "imr", found);
  const uint32_t largest = Pre(preText, length, "largest_free", found);
  const uint32_t preOwn = Pre(preText, length, "own_block", found);
  const uint32_t preEnvironment = Pre(preText, length, "environment_block", found);
  file.Field("pre_found", found ? 1 : 0, 1);
  if (!found) {
    file.Close();
    return 1;
  }

  // Free before the gate: what PRE saw plus PRE's own two blocks, which it
  // gave back when it ended.
  const uint32_t freeBefore =
      largest + preOwn + kArenaHeaderParagraphs + preEnvironment + kArenaHeaderParagraphs;
  const uint32_t loopShare =
      now.ownParagraphs + kArenaHeaderParagraphs + now.environmentParagraphs + kArenaHeaderParagraphs;
  const uint32_t expected = freeBefore - now.parentParagraphs - loopShare;
  // The gate's program block, the memory a door after LOOP does not get.
  const uint32_t gateBlock = freeBefore - now.largestFreeParagraphs - loopShare;
  file.Field("free_before", freeBefore, 4);
  file.Field("gate_held", gateBlock, 4);
  file.Field("expected_free", expected, 4);
  file.Field("vectors_restored", now.vector0B == vector0B && now.vector0C == vector0C, 1);
  // The gate gives INT 23h and 24h back before it starts LOOP.
  file.Field("break_vectors_restored", now.vector23 == vector23 && now.vector24 == vector24, 1);
  file.Field("imr_restored", (now.imr & kSerialIrqBits) == (imr & kSerialIrqBits), 1);
  // The gate keeps its program block and its environment, nothing else.
  file.Field("memory_restored", now.largestFreeParagraphs == expected && now.parentBlocks == 2, 1);
  file.Close();
  return 0;
}
