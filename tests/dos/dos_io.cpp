#include "tests/dos/dos_io.h"

#include "platform/cpu.h"
#include "platform/pc/dos.h"

namespace dostest {
namespace {

platform::Regs Call(uint8_t function, platform::Regs regs) {
  regs.set_ah(function);
  regs.ds = DataSegment();
  regs.es = DataSegment();
  platform::Interrupt(dos::kInterrupt, regs);
  return regs;
}

void WriteHandle(uint16_t handle, const void* bytes, uint16_t count) {
  platform::Regs regs;
  regs.bx = handle;
  regs.cx = count;
  regs.dx = Near(bytes);
  Call(dos::kWriteFile, regs);
}

}  // namespace

uint16_t Length(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void Print(const char* text) { WriteHandle(dos::kStandardOutput, text, Length(text)); }

bool OutFile::Create(const char* name) {
  platform::Regs regs;
  regs.cx = 0;
  regs.dx = Near(name);
  regs = Call(dos::kCreateFile, regs);
  open_ = !regs.carry();
  handle_ = regs.ax;
  return open_;
}

void OutFile::Write(const void* bytes, uint16_t count) {
  if (open_ && count > 0) WriteHandle(handle_, bytes, count);
}

void OutFile::Text(const char* text) { Write(text, Length(text)); }

void OutFile::Hex(uint32_t value, uint8_t digits) {
  char text[8];
  for (uint8_t i = 0; i < digits; ++i) {
    const uint8_t nibble = static_cast<uint8_t>((value >> (4 * (digits - 1 - i))) & 0xF);
    text[i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
  }
  Write(text, digits);
}

void OutFile::Field(const char* key, uint32_t value, uint8_t digits) {
  Text(key);
  Text("=");
  Hex(value, digits);
  Text("\r\n");
}

void OutFile::Close() {
  if (!open_) return;
  platform::Regs regs;
  regs.bx = handle_;
  Call(dos::kCloseFile, regs);
  open_ = false;
}

void ReadCommandNumbers(uint32_t* numbers, uint16_t count) {
  const uint16_t psp = DataSegment();
  uint16_t at = dos::kPspCommandText;
  for (uint16_t n = 0; n < count; ++n) {
    uint8_t byte = platform::FarReadByte(psp, at);
    while (byte == ' ' && at < dos::kPspCommandText + dos::kCommandTailBytes) byte = platform::FarReadByte(psp, ++at);
    if (byte < '0' || byte > '9') return;
    uint32_t value = 0;
    while (byte >= '0' && byte <= '9') {
      value = value * 10 + (byte - '0');
      byte = platform::FarReadByte(psp, ++at);
    }
    numbers[n] = value;
  }
}

bool CommandLineHas(const char* word) {
  constexpr uint16_t kSearchedBytes = 120;
  const uint16_t psp = DataSegment();
  const uint16_t length = Length(word);
  for (uint16_t i = 0; i < kSearchedBytes; ++i) {
    uint16_t n = 0;
    while (n < length && platform::FarReadByte(psp, static_cast<uint16_t>(dos::kPspCommandText + i + n)) ==
                             static_cast<uint8_t>(word[n])) {
      ++n;
    }
    if (n == length) return true;
    if (platform::FarReadByte(psp, static_cast<uint16_t>(dos::kPspCommandText + i)) == '\r') break;
  }
  return false;
}

bool ReadWholeFile(const char* name, uint8_t* buffer, uint16_t capacity, uint16_t& length) {
  platform::Regs regs;
  regs.dx = Near(name);
  regs = Call(dos::kOpenFile, regs);  // AL = 0: for reading
  if (regs.carry()) return false;
  const uint16_t handle = regs.ax;
  platform::Regs read;
  read.bx = handle;
  read.cx = capacity;
  read.dx = Near(buffer);
  read = Call(dos::kReadFile, read);
  length = read.carry() ? 0 : read.ax;
  platform::Regs close;
  close.bx = handle;
  Call(dos::kCloseFile, close);
  return true;
}

bool FindField(const uint8_t* text, uint16_t length, const char* key, uint32_t& value) {
  const uint16_t keyLength = Length(key);
  for (uint16_t start = 0; start < length;) {
    uint16_t i = 0;
    while (i < keyLength && start + i < length && text[start + i] == static_cast<uint8_t>(key[i])) ++i;
    if (i == keyLength && start + i < length && text[start + i] == '=') {
      value = 0;
      for (uint16_t p = static_cast<uint16_t>(start + i + 1); p < length; ++p) {
        const uint8_t c = text[p];
        uint8_t digit;
        if (c >= '0' && c <= '9') {
          digit = static_cast<uint8_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
          digit = static_cast<uint8_t>(c - 'A' + 10);
        } else {
          break;
        }
        value = (value << 4) | digit;
      }
      return true;
    }
    while (start < length && text[start] != '\n') ++start;
    ++start;
  }
  return false;
}

}  // namespace dostest
