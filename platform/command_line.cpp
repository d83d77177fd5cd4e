// The program's command line: the words of the command tail that DOS passed
// in the PSP.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr char kQuote = '"';

struct CommandLine {
  CommandWords words;
  // The tail as DOS left it (its count, then its text), and then the words
  // written over it, each with its NUL.
  char text[1 + dos::kCommandTailBytes + 1];
};
CommandLine commandLine;

}  // namespace

const CommandWords& ReadCommandWords() {
  Regs regs;
  regs.set_ah(dos::kGetPsp);
  Interrupt(dos::kInterrupt, regs);
  CommandLine& line = commandLine;
  FarReadBytes(regs.bx, dos::kPspCommandTail, line.text, sizeof line.text - 1);
  uint8_t length = static_cast<uint8_t>(line.text[0]);
  if (length > dos::kCommandTailBytes) length = dos::kCommandTailBytes;
  const char* in = line.text + 1;
  const char* const end = in + length;
  char* out = line.text;  // always behind what is read
  line.words.count = 0;
  bool inWord = false;
  bool quoted = false;
  for (; in != end; ++in) {
    const char byte = *in;
    if (!quoted && (byte == ' ' || byte == '\t')) {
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
      *out++ = byte;
    }
  }
  *out = '\0';
  return line.words;
}

}  // namespace platform
