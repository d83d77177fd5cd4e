#include "platform/host/memory_arena.h"

#include <algorithm>

#include "platform/pc/x86.h"

namespace host {

namespace {
constexpr uint8_t kMiddle = dos::kArenaMiddle;
constexpr uint8_t kLast = dos::kArenaLast;
constexpr uint32_t kParagraph = x86::kParagraphBytes;
}  // namespace

MemoryArena::MemoryArena(uint8_t* memory, uint16_t firstMcb, uint16_t endSegment)
    : memory_(memory), firstMcb_(firstMcb), endSegment_(endSegment) {
  WriteHeader(firstMcb_, kLast, kFreeOwner, static_cast<uint16_t>(endSegment_ - firstMcb_ - 1));
}

MemoryArena::Header MemoryArena::ReadHeader(uint16_t mcb) const {
  const uint8_t* p = memory_ + uint32_t{mcb} * kParagraph;
  const uint8_t* owner = p + dos::kArenaOwner;
  const uint8_t* size = p + dos::kArenaSize;
  return Header{p[dos::kArenaSignature], static_cast<uint16_t>(owner[0] | (owner[1] << 8)),
                static_cast<uint16_t>(size[0] | (size[1] << 8))};
}

void MemoryArena::WriteHeader(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size) {
  uint8_t* p = memory_ + uint32_t{mcb} * kParagraph;
  p[dos::kArenaSignature] = signature;
  p[dos::kArenaOwner] = static_cast<uint8_t>(owner);
  p[dos::kArenaOwner + 1] = static_cast<uint8_t>(owner >> 8);
  p[dos::kArenaSize] = static_cast<uint8_t>(size);
  p[dos::kArenaSize + 1] = static_cast<uint8_t>(size >> 8);
}

bool MemoryArena::Walk(std::vector<uint16_t>& mcbs) const {
  mcbs.clear();
  uint32_t mcb = firstMcb_;
  while (true) {
    if (mcb >= endSegment_) return false;
    const Header h = ReadHeader(static_cast<uint16_t>(mcb));
    if (h.signature != kMiddle && h.signature != kLast) return false;
    mcbs.push_back(static_cast<uint16_t>(mcb));
    const uint32_t next = mcb + 1 + h.size;
    if (h.signature == kLast) return next == endSegment_;
    mcb = next;
  }
}

// Joins the free blocks that follow mcb into it.
void MemoryArena::MergeFreeAfter(uint16_t mcb) {
  Header h = ReadHeader(mcb);
  while (h.signature == kMiddle) {
    const uint16_t next = static_cast<uint16_t>(mcb + 1 + h.size);
    const Header n = ReadHeader(next);
    if (n.owner != kFreeOwner) break;
    h.signature = n.signature;
    h.size = static_cast<uint16_t>(h.size + 1 + n.size);
    WriteHeader(mcb, h.signature, h.owner, h.size);
  }
}

bool MemoryArena::FindMcb(uint16_t segment, uint16_t& mcb, bool& chainOk) const {
  std::vector<uint16_t> mcbs;
  chainOk = Walk(mcbs);
  for (uint16_t m : mcbs) {
    if (static_cast<uint16_t>(m + 1) == segment) {
      mcb = m;
      return true;
    }
  }
  return false;
}

MemoryArena::Result MemoryArena::Allocate(uint16_t paragraphs, uint16_t owner) {
  if (CheckChain() != 0) return Result{dos::kErrorArenaDestroyed, 0};
  uint16_t largest = 0;
  uint16_t mcb = firstMcb_;
  while (true) {
    Header h = ReadHeader(mcb);
    if (h.owner == kFreeOwner) {
      MergeFreeAfter(mcb);
      h = ReadHeader(mcb);
      if (h.size >= paragraphs) {
        if (h.size > paragraphs) {
          // Split: the request takes the low part, the rest stays free.
          const uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
          WriteHeader(rest, h.signature, kFreeOwner, static_cast<uint16_t>(h.size - paragraphs - 1));
          h.signature = kMiddle;
        }
        WriteHeader(mcb, h.signature, owner, paragraphs);
        return Result{0, static_cast<uint16_t>(mcb + 1)};
      }
      largest = std::max(largest, h.size);
    }
    if (h.signature == kLast) break;
    mcb = static_cast<uint16_t>(mcb + 1 + h.size);
  }
  return Result{dos::kErrorInsufficientMemory, largest};
}

uint16_t MemoryArena::Free(uint16_t segment) {
  uint16_t mcb = 0;
  bool chainOk = true;
  if (!FindMcb(segment, mcb, chainOk)) return chainOk ? dos::kErrorInvalidBlock : dos::kErrorArenaDestroyed;
  const Header h = ReadHeader(mcb);
  WriteHeader(mcb, h.signature, kFreeOwner, h.size);
  // Join the free neighbours at once, so that the free total counts the
  // headers between them too.
  MergeFreeAfter(mcb);
  std::vector<uint16_t> mcbs;
  Walk(mcbs);
  for (size_t i = 1; i < mcbs.size(); ++i) {
    if (mcbs[i] == mcb && ReadHeader(mcbs[i - 1]).owner == kFreeOwner) MergeFreeAfter(mcbs[i - 1]);
  }
  return 0;
}

MemoryArena::Result MemoryArena::Resize(uint16_t segment, uint16_t paragraphs) {
  uint16_t mcb = 0;
  bool chainOk = true;
  if (!FindMcb(segment, mcb, chainOk)) return Result{chainOk ? dos::kErrorInvalidBlock : dos::kErrorArenaDestroyed, 0};
  Header h = ReadHeader(mcb);
  if (paragraphs > h.size) {
    // Grow into the free blocks that follow, as far as they reach.
    uint32_t reach = h.size;
    uint8_t signature = h.signature;
    if (h.signature == kMiddle) {
      const uint16_t next = static_cast<uint16_t>(mcb + 1 + h.size);
      if (ReadHeader(next).owner == kFreeOwner) {
        MergeFreeAfter(next);
        const Header merged = ReadHeader(next);
        reach += 1 + merged.size;
        signature = merged.signature;
      }
    }
    if (reach < paragraphs) return Result{dos::kErrorInsufficientMemory, static_cast<uint16_t>(reach)};
    if (reach > paragraphs) {
      // Keep the rest as a free block after the grown one.
      const uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
      WriteHeader(rest, signature, kFreeOwner, static_cast<uint16_t>(reach - paragraphs - 1));
      signature = kMiddle;
    }
    WriteHeader(mcb, signature, h.owner, paragraphs);
    return Result{0, 0};
  }
  if (paragraphs < h.size) {
    const uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
    WriteHeader(rest, h.signature, kFreeOwner, static_cast<uint16_t>(h.size - paragraphs - 1));
    WriteHeader(mcb, kMiddle, h.owner, paragraphs);
    MergeFreeAfter(rest);
  }
  return Result{0, 0};
}

uint32_t MemoryArena::FreeParagraphs() const {
  uint32_t total = 0;
  for (const Block& b : Blocks()) {
    if (b.owner == kFreeOwner) total += b.size_paragraphs;
  }
  return total;
}

uint16_t MemoryArena::LargestFree() const {
  // Neighbouring free blocks count as one, with the header between them.
  uint32_t largest = 0;
  uint32_t run = 0;
  bool inRun = false;
  for (const Block& b : Blocks()) {
    if (b.owner == kFreeOwner) {
      run = inRun ? run + 1 + b.size_paragraphs : b.size_paragraphs;
      inRun = true;
      largest = std::max(largest, run);
    } else {
      inRun = false;
    }
  }
  return static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF));
}

uint16_t MemoryArena::BlockCount() const {
  uint16_t count = 0;
  for (const Block& b : Blocks()) {
    if (b.owner != kFreeOwner) ++count;
  }
  return count;
}

bool MemoryArena::IsAllocated(uint16_t segment) const {
  uint16_t mcb = 0;
  bool chainOk = true;
  return FindMcb(segment, mcb, chainOk) && ReadHeader(mcb).owner != kFreeOwner;
}

uint16_t MemoryArena::BlockSize(uint16_t segment) const {
  uint16_t mcb = 0;
  bool chainOk = true;
  return FindMcb(segment, mcb, chainOk) ? ReadHeader(mcb).size : 0;
}

std::vector<MemoryArena::Block> MemoryArena::Blocks() const {
  std::vector<uint16_t> mcbs;
  Walk(mcbs);
  std::vector<Block> blocks;
  for (uint16_t mcb : mcbs) {
    const Header h = ReadHeader(mcb);
    blocks.push_back(Block{static_cast<uint16_t>(mcb + 1), h.size, h.owner});
  }
  return blocks;
}

uint16_t MemoryArena::CheckChain() const {
  std::vector<uint16_t> mcbs;
  return Walk(mcbs) ? 0 : dos::kErrorArenaDestroyed;
}

}  // namespace host
