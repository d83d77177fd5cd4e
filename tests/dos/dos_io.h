// Small DOS file and console calls for the test helpers that run under
// DOSBox beside GATE.COM.
#pragma once

#include <cstdint>

#include "platform/dos/near_address.h"

namespace dostest {

using platform::DataSegment;
using platform::Near;
uint16_t Length(const char* text);

// Text to handle 1 (the console).
void Print(const char* text);

// A file written from the start, in the current directory.
class OutFile {
 public:
  bool Create(const char* name);
  void Write(const void* bytes, uint16_t count);
  void Text(const char* text);
  void Hex(uint32_t value, uint8_t digits);
  // "key=XXXX" and CR LF.
  void Field(const char* key, uint32_t value, uint8_t digits);
  void Close();

 private:
  uint16_t handle_ = 0;
  bool open_ = false;
};

// The decimal numbers of the program's command line, in order; those not
// given keep what `numbers` held.
void ReadCommandNumbers(uint32_t* numbers, uint16_t count);

// Whether the word stands anywhere in the program's command line.
bool CommandLineHas(const char* word);

// Reads up to capacity bytes of a file; false when it cannot be opened.
bool ReadWholeFile(const char* name, uint8_t* buffer, uint16_t capacity, uint16_t& length);

// The hex value of "key=" at the start of a line of text.
bool FindField(const uint8_t* text, uint16_t length, const char* key, uint32_t& value);

}  // namespace dostest
