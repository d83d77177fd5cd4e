// DOS-style memory arena over the emulated 1 MiB: a chain of memory control
// blocks ('M' ... 'Z') in the emulated memory itself, one paragraph before each
// block, so a write past a block's end destroys the next header as on DOS.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/dos.h"

namespace host {

class MemoryArena {
 public:
  static constexpr uint16_t kFreeOwner = dos::kFreeOwner;

  struct Result {
    uint16_t error = 0;  // 0 or a DOS error code
    // Allocate: the new block's segment; on error 8 the largest free block.
    // Resize: on error 8 the most the block can grow to.
    uint16_t value = 0;
    bool ok() const { return error == 0; }
  };
  struct Block {
    uint16_t segment = 0;  // first paragraph of the block (its MCB is segment - 1)
    uint16_t size_paragraphs = 0;
    uint16_t owner = 0;  // PSP of the owner, 0 free
  };

  // Lays one free block over [firstMcb, endSegment); memory is the whole 1 MiB.
  MemoryArena(uint8_t* memory, uint16_t firstMcb, uint16_t endSegment);

  // First fit, like DOS's default strategy.
  Result Allocate(uint16_t paragraphs, uint16_t owner);
  uint16_t Free(uint16_t segment);  // 0, or DOS error 7 or 9
  Result Resize(uint16_t segment, uint16_t paragraphs);

  uint32_t FreeParagraphs() const;
  uint16_t LargestFree() const;  // after merging neighbours, as DOS reports it
  uint16_t BlockCount() const;   // allocated blocks, the program's own included
  bool IsAllocated(uint16_t segment) const;
  uint16_t BlockSize(uint16_t segment) const;  // 0 when no block starts there
  std::vector<Block> Blocks() const;           // every block in chain order, free ones too
  uint16_t CheckChain() const;                 // 0 or 7

  uint16_t first_mcb() const { return firstMcb_; }
  uint16_t end_segment() const { return endSegment_; }

 private:
  struct Header {
    uint8_t signature;
    uint16_t owner;
    uint16_t size;
  };
  Header ReadHeader(uint16_t mcb) const;
  void WriteHeader(uint16_t mcb, uint8_t signature, uint16_t owner, uint16_t size);
  // Walks the chain; false when it is broken. Merges free neighbours if asked.
  bool Walk(std::vector<uint16_t>& mcbs) const;
  void MergeFreeAfter(uint16_t mcb);
  bool FindMcb(uint16_t segment, uint16_t& mcb, bool& chainOk) const;

  uint8_t* memory_;
  uint16_t firstMcb_;
  uint16_t endSegment_;
};

}  // namespace host
