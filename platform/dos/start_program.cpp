// Starting LOOP on DOS: the current directory first, then each directory of
// PATH, trying .COM, .EXE and .BAT in that order; a batch file runs through
// COMSPEC /C. INT 21h 4Bh needs free memory, which start.S made by shrinking
// the program's block; DosSoftwareInterrupt keeps SS:SP across the call.
//
// While the child runs the program holds only its resident part and its
// stack (com.ld): the transient code, the constants and data of the run
// before it and .bss go to the child, and afterwards hold the child's bytes.
// So the search for the child, which runs before, is transient
// (PrepareExec); StartProgram, which holds the path on its stack, gives the
// memory away and takes it back, is resident (.text.resident) with all that
// it and DOS read then. The gate only ends the program after this call.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos/near_address.h"
#include "platform/dos_services.h"
#include "platform/runtime_internal.h"

extern "C" char __exec_paragraphs[];     // com.ld: PSP, image and stack
extern "C" char __program_paragraphs[];  // com.ld: all of it, .bss included

namespace platform {
namespace {


// INT 21h 4Bh's parameter block.
struct ExecParameters {
  uint16_t environmentSegment;  // 0: a copy of this program's environment
  uint16_t tailOffset;
  uint16_t tailSegment;
  uint16_t firstFcbOffset;
  uint16_t firstFcbSegment;
  uint16_t secondFcbOffset;
  uint16_t secondFcbSegment;
} __attribute__((packed));

// On the stack, not in .bss: DOS reads it after .bss has been given away.
// PATH and COMSPEC are read where they are, in the environment's block.
// The candidate path follows " /C ", so that a batch's command tail is the
// whole of it.
constexpr char kInterpreterSwitch[] = " /C ";
constexpr uint16_t kSwitchBytes = sizeof kInterpreterSwitch - 1;
struct ExecBuffers {
  char switchAndCandidate[kSwitchBytes + dos::kMaxPathBytes];
  char* Candidate() { return switchAndCandidate + kSwitchBytes; }
};

// In the resident part, which the program keeps while the child runs; the
// segments are the program's own, set at each start. The child's command
// tail is built in the program's own PSP, which it never reads: it takes no
// room on the stack and stays in the block the program keeps.
[[gnu::section(".data.resident")]] ExecParameters parameters = {
    0, dos::kPspCommandTail, 0, dos::kPspFirstFcb, 0, dos::kPspSecondFcb, 0};

// The interpreter of a batch when COMSPEC is not set. DOS reads the path
// during the exec, after the transient part has been given away: resident.
[[gnu::section(".rodata.resident")]] constexpr char kDefaultInterpreter[] = "\\COMMAND.COM";

uint16_t Length(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

uint16_t Environment() {
  return FarReadWord(DataSegment(), dos::kPspEnvironment);
}

bool IsFile(const char* path) {
  Regs regs;
  regs.ax = static_cast<uint16_t>(dos::kFileAttributes << 8 | dos::kGetAttributes);
  regs.dx = Near(path);
  regs.ds = DataSegment();
  Interrupt(dos::kInterrupt, regs);
  return !regs.carry() && (regs.cx & dos::kAttributeDirectory) == 0;
}

enum class Kind : uint8_t { kNone, kProgram, kBatch };

constexpr uint16_t kExtensionBytes = 4;
constexpr char kExtensions[][kExtensionBytes + 1] = {".COM", ".EXE", ".BAT"};
constexpr uint16_t kBatchExtension = 2;

// candidate := the directory at segment:offset (length bytes) + '\' where
// needed + name, then each extension in turn: the kind of the first that
// names a file.
Kind FindIn(uint16_t segment, uint16_t offset, uint16_t length, const char* name, char* candidate) {
  const uint8_t last = length > 0 ? FarReadByte(segment, static_cast<uint16_t>(offset + length - 1)) : '\\';
  const bool separator = last != '\\' && last != ':';
  const uint16_t nameLength = Length(name);
  if (length + (separator ? 1 : 0) + nameLength + kExtensionBytes + 1 > dos::kMaxPathBytes) return Kind::kNone;
  FarReadBytes(segment, offset, candidate, length);
  char* end = candidate + length;
  if (separator) *end++ = '\\';
  for (const char* p = name; *p != 0; ++p) *end++ = *p;
  for (uint16_t e = 0; e < sizeof kExtensions / sizeof kExtensions[0]; ++e) {
    for (uint16_t i = 0; i <= kExtensionBytes; ++i) end[i] = kExtensions[e][i];  // with its NUL
    if (IsFile(candidate)) return e == kBatchExtension ? Kind::kBatch : Kind::kProgram;
  }
  return Kind::kNone;
}

Kind Find(const char* name, char* candidate, uint16_t environment) {
  Kind kind = FindIn(0, 0, 0, name, candidate);
  uint16_t entry = 0;
  if (kind != Kind::kNone || !FindVariable(environment, "PATH", entry)) return kind;
  for (;; ++entry) {
    uint16_t end = entry;
    uint8_t c;
    while ((c = FarReadByte(environment, end)) != 0 && c != ';') ++end;
    const uint16_t length = static_cast<uint16_t>(end - entry);
    if (length > 0 && (kind = FindIn(environment, entry, length, name, candidate)) != Kind::kNone)
      return kind;
    if (c == 0) return Kind::kNone;
    entry = end;
  }
}

// The command tail: a count, the text (its first 126 bytes), CR.
void SetTail(const char* text) {
  const uint16_t psp = DataSegment();
  uint16_t n = 0;
  for (; text[n] != 0 && n < dos::kCommandTailBytes; ++n) {
    FarWriteByte(psp, static_cast<uint16_t>(dos::kPspCommandTail + 1 + n), static_cast<uint8_t>(text[n]));
  }
  FarWriteByte(psp, dos::kPspCommandTail, static_cast<uint8_t>(n));
  FarWriteByte(psp, static_cast<uint16_t>(dos::kPspCommandTail + 1 + n), '\r');
}

// INT 21h 4Ah on the program's own block (ES = the PSP). Out of line: from
// its first call in StartProgram on, the transient part is no longer the
// program's (cmake/check_resident.py starts there).
[[gnu::noinline, gnu::section(".text.resident")]] void ResizeProgramBlock(const char* paragraphs) {
  Regs regs;
  regs.set_ah(dos::kResize);
  regs.bx = Near(paragraphs);
  regs.es = DataSegment();
  Interrupt(dos::kInterrupt, regs);
}

// The exec's function, the child's path (DS:DX) and command tail, and the
// parameter block's segment (ES; StartProgram sets BX); false when there is
// no child to start. The path is the candidate, COMSPEC in the environment,
// or the default interpreter. Out of line: it runs before the child only, in
// the transient part.
[[gnu::noinline]] bool PrepareExec(const char* name, ExecBuffers& buffers, Regs& regs) {
  char* const candidate = buffers.Candidate();
  const uint16_t environment = Environment();
  const Kind kind = Find(name, candidate, environment);
  if (kind == Kind::kNone) return false;
  const uint16_t ds = DataSegment();
  parameters.tailSegment = ds;
  parameters.firstFcbSegment = ds;
  parameters.secondFcbSegment = ds;
  regs.ax = static_cast<uint16_t>((dos::kExec << 8) | dos::kExecLoadAndRun);
  regs.dx = Near(candidate);
  regs.ds = ds;
  regs.es = ds;
  if (kind == Kind::kBatch) {
    for (uint16_t i = 0; i < kSwitchBytes; ++i) buffers.switchAndCandidate[i] = kInterpreterSwitch[i];
    SetTail(buffers.switchAndCandidate);
    if (FindVariable(environment, "COMSPEC", regs.dx)) {
      regs.ds = environment;
    } else {
      regs.dx = Near(kDefaultInterpreter);
    }
  } else {
    SetTail("");
  }
  return true;
}

}  // namespace

// The block shrinks to the top of the stack for the child and grows back
// when it has ended. Out of line: its buffers take stack room only while it
// runs, not through the caller's whole run.
[[gnu::noinline, gnu::section(".text.resident")]] void StartProgram(const char* name) {
  ExecBuffers buffers;
  Regs regs;
  if (!PrepareExec(name, buffers, regs)) return;
  ResizeProgramBlock(__exec_paragraphs);
  // Set once the block has shrunk, so that the link's check sees the
  // parameter block, which DOS reads during the exec, as read from here.
  regs.bx = Near(&parameters);
  Interrupt(dos::kInterrupt, regs);
  ResizeProgramBlock(__program_paragraphs);
}

}  // namespace platform
