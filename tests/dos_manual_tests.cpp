// GATE.TXT, the DOS sysop's manual in the archive (dos/GATE.TXT): it names
// every drop file that GATE.COM reads, taken from the gate's own list, so
// that a format added there must be described here too; it gives every
// run-time error's status and message; and it holds none of the developer's
// material, which stays in docs/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gate/drop_files.h"
#include "platform/runtime.h"

namespace {

std::string Manual() {
  std::ifstream file(GATE_SOURCE_DIR "/dos/GATE.TXT");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DosManual, NamesEveryDropFileThatGateComReads) {
  const std::string manual = Manual();
  ASSERT_FALSE(manual.empty()) << GATE_SOURCE_DIR "/dos/GATE.TXT";
  for (const gate::DropFormat* const* format = gate::kDosDropFiles; *format != nullptr; ++format) {
    const std::string name = (*format)->name;
    SCOPED_TRACE(name);
    // In the list of what is read, and as a row of the table of its lines.
    EXPECT_NE(manual.find(name), std::string::npos);
    EXPECT_NE(manual.find("\n " + name + " "), std::string::npos) << "no row of the drop-file table";
  }
}

TEST(DosManual, GivesEveryRunTimeErrorsStatusAndMessage) {
  const std::string manual = Manual();
  const struct {
    platform::RunTimeError error;
    const char* message;
  } errors[] = {
      {platform::RunTimeError::kBadArgument, "Bad argument:"},
      {platform::RunTimeError::kOutOfMemory, "Out of memory"},
      {platform::RunTimeError::kFileNotFound, "File not found: SFDOORS.DAT"},
      {platform::RunTimeError::kDeviceIo, "Device I/O error:"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.message);
    const std::string status = std::to_string(static_cast<int>(e.error));
    const size_t row = manual.find("\n  " + std::string(status.size() == 1 ? " " : "") + status + "  ");
    ASSERT_NE(row, std::string::npos) << "no row for " << status;
    EXPECT_NE(manual.find(e.message, row), std::string::npos);
  }
}

// What a DOS sysop has no use for: how the gate is built and tested, and
// documents that are not in the archive.
TEST(DosManual, HoldsNoBuildCommandsOrDevelopersMaterial) {
  const std::string manual = Manual();
  for (const char* word : {"cmake", "ctest", "g++", "gcc", "-m16", "objcopy", "python", "make ", "build/",
                           "scripts/", "tests/", "docs/", ".cpp", ".py", ".md", "README", "harness", "DOSBox"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(manual.find(word), std::string::npos);
  }
}

}  // namespace
