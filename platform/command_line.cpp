// The program's command line: the words of the command tail that DOS passed
// in the PSP.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr uint8_t kQuote = '"';

struct CommandLine {
  CommandWords words;
  char text[dos::kCommandTailBytes + 2];  // every word with its NUL
};
CommandLine commandLine;

}  // namespace

const CommandWords& ReadCommandWords() {
  Regs regs;
  regs.set_ah(dos::kGetPsp);
  Interrupt(dos::kInterrupt, regs);
  const uint16_t psp = regs.bx;
  uint8_t length = FarReadByte(psp, dos::kPspCommandTail);
  if (length > dos::kCommandTailBytes) length = dos::kCommandTailBytes;
  CommandLine& line = commandLine;
  line.words.count = 0;
  char* out = line.text;
  bool inWord = false;
  bool quoted = false;
  for (uint8_t i = 0; i < length; ++i) {
    const uint8_t byte = FarReadByte(psp, static_cast<uint16_t>(dos::kPspCommandText + i));
    const bool blank = byte == ' ' || byte == '\t';
    if (blank && !quoted) {
      if (inWord) *out++ = '\0';
      inWord = false;
      continue;
    }
    if (!inWord) {
      if (line.words.count < kCommandWordsKept) line.words.word[line.words.count] = out;
      ++line.words.count;
      inWord = true;
    }
    if (byte == kQuote) {
      quoted = !quoted;
    } else {
      *out++ = static_cast<char>(byte);
    }
  }
  *out = '\0';
  return line.words;
}

}  // namespace platform
