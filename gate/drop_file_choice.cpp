// The drop file chosen by the command line: a drop file's path, a
// directory, or nothing (the current directory). A directory is searched in
// the order of the program's list; the names with a node's mark (DORINFOx.DEF)
// are found by one search of the directory each, and the file opened is the
// one such file there: of several, none is taken.
#include "gate/drop_file_choice.h"

#include <cstdint>

#include "platform/pc/dos.h"
#include "platform/runtime.h"

namespace gate {

namespace {

constexpr uint16_t kMessageBytes = 320;  // a longer list is cut
constexpr char kListSeparator[] = ", ";
constexpr char kInDirectory[] = " in ";
constexpr char kWhichOf[] = "which of ";
constexpr char kNameOne[] = "? Name one on the command line";
constexpr char kNeitherFileNorDirectory[] = ": no drop file or directory";
constexpr char kOneAtMost[] = ": one path at most";

// The choice's state, all zero at load.
struct ChoiceState {
  char path[dos::kMaxPathBytes] = {};        // the file tried or opened (its name for a later 57)
  char marked[dos::kDtaNameBytes + 1] = {};  // the first name with a node's mark found
  char message[kMessageBytes + 1] = {};      // what a 53 or a 2 names
  uint16_t messageLength = 0;
};
constinit ChoiceState choice;

bool Separator(char c) { return c == '\\' || c == '/' || c == ':'; }

char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Digit(char c) { return c >= '0' && c <= '9'; }


bool HasMark(const char* pattern) {
  for (; *pattern != '\0'; ++pattern) {
    if (*pattern == '?' || *pattern == '#') return true;
  }
  return false;
}

void Append(const char* text) {
  for (; *text != '\0' && choice.messageLength < kMessageBytes; ++text)
    choice.message[choice.messageLength++] = *text;
  choice.message[choice.messageLength] = '\0';
}

// path := the directory, a separator where it needs one (/ where the
// directory has one, else \), and the name; for a search, a # of the name
// as DOS's ?. False when the whole would not fit.
bool Join(const char* directory, const char* name, bool pattern = false) {
  char* out = choice.path;
  char* const end = choice.path + sizeof choice.path - 1;
  char separator = '\\';
  for (const char* p = directory; *p != '\0'; ++p) {
    if (*p == '/') separator = '/';
    if (out == end) return false;
    *out++ = *p;
  }
  if (out != choice.path && !Separator(out[-1])) {
    if (out == end) return false;
    *out++ = separator;
  }
  for (; *name != '\0'; ++name) {
    if (out == end) return false;
    *out++ = pattern && *name == '#' ? '?' : *name;
  }
  *out = '\0';
  return true;
}

// The message ends with the directory searched, when one was given; the run ends.
[[noreturn]] void Fail(platform::RunTimeError error, const char* directory = "", const char* end = "") {
  if (*directory != '\0') {
    Append(kInDirectory);
    Append(directory);
  }
  Append(end);
  platform::RaiseRunTimeError(error, choice.message);
}

// What a directory search found nothing in: every name looked for.
[[noreturn]] void NothingIn(const char* directory, const DropFormat* const* dropFiles) {
  choice.messageLength = 0;
  for (const DropFormat* const* format = dropFiles; *format != nullptr; ++format) {
    if (format != dropFiles) Append(kListSeparator);
    Append((*format)->name);
  }
  Fail(platform::RunTimeError::kFileNotFound, directory);
}

ChosenDropFile Search(const char* directory, const DropFormat* const* dropFiles) {
  const DropFormat* marked = nullptr;
  uint16_t markedCount = 0;
  Append(kWhichOf);
  for (const DropFormat* const* format = dropFiles; *format != nullptr; ++format) {
    const bool hasMark = HasMark((*format)->name);
    if (!Join(directory, (*format)->name, hasMark)) continue;
    if (!hasMark) {
      if (platform::TextFile* const file = platform::TextFileOpenIfThere(choice.path)) return {file, *format};
      continue;
    }
    for (const char* name = platform::FindFirstFile(choice.path); name != nullptr;
         name = platform::FindNextFile()) {
      if (!NameFits(name, **format)) continue;
      if (markedCount++ == 0) {
        marked = *format;
        for (uint16_t i = 0; i < sizeof choice.marked; ++i) choice.marked[i] = name[i];
      } else {
        Append(kListSeparator);
      }
      Append(name);
    }
  }
  if (markedCount == 1 && Join(directory, choice.marked)) {
    if (platform::TextFile* const file = platform::TextFileOpenIfThere(choice.path)) return {file, marked};
  }
  if (markedCount < 2) NothingIn(directory, dropFiles);
  Fail(platform::RunTimeError::kFileNotFound, directory, kNameOne);
}

}  // namespace

const char* NameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (Separator(*p)) name = p + 1;
  }
  return name;
}

const char* ChosenPath() { return choice.path; }
const char* ChoiceMessage() { return choice.message; }

bool AsksForUsage() {
  const platform::CommandWords& words = platform::ReadCommandWords();
  const char* const word = words.count == 1 ? words.word[0] : "";
  return word[0] == '/' && word[1] == '?' && word[2] == '\0';
}

bool NameFits(const char* name, const DropFormat& format) {
  for (const char* wanted = format.name;; ++wanted, ++name) {
    const char got = Capital(*name);
    if (*wanted == '?' ? !Digit(got) && !(got >= 'A' && got <= 'Z')
                       : *wanted == '#' ? !Digit(got) : got != *wanted)
      return false;
    if (*wanted == '\0') return true;
  }
}

const DropFormat* FormatNamed(const char* name, const DropFormat* const* dropFiles) {
  for (const DropFormat* const* format = dropFiles; *format != nullptr; ++format) {
    if (NameFits(name, **format)) return *format;
  }
  return nullptr;
}

void ResetChoiceToProgramStart() { choice = ChoiceState{}; }

ChosenDropFile ChooseDropFile(const DropFormat* const* dropFiles) {
  const platform::CommandWords& words = platform::ReadCommandWords();
  if (words.count == 0) return Search("", dropFiles);
  if (words.count > 1) {
    Append(words.word[1]);
    Fail(platform::RunTimeError::kBadArgument, "", kOneAtMost);
  }
  const char* const path = words.word[0];
  Append(path);
  const char* const name = NameOf(path);
  if (const DropFormat* const format = FormatNamed(name, dropFiles)) {
    if (Join("", path)) {
      if (platform::TextFile* const file = platform::TextFileOpenIfThere(choice.path)) return {file, format};
    }
    Fail(platform::RunTimeError::kFileNotFound);
  }
  // A path that ends at a drive or a directory's separator is a directory
  // (DOS gives the root no attributes).
  if (*name != '\0') {
    const platform::PathKind kind = platform::KindOfPath(path);
    if (kind == platform::PathKind::kFile) Fail(platform::RunTimeError::kBadArgument, "", kNeitherFileNorDirectory);
    if (kind == platform::PathKind::kNothing) Fail(platform::RunTimeError::kFileNotFound);
  }
  choice.messageLength = 0;
  return Search(path, dropFiles);
}

}  // namespace gate
