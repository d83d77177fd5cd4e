// The emulated PC's DOS where real DOS and DOSBox part: Ctrl-C and BREAK,
// INT 23h and INT 24h through their vectors and what DOS makes of their
// answers, the vectors put back from the PSP at the end, files that are not
// regular files; the call filter, timed events and the time limit; and the
// program's own handlers and the run-time services built on them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_services.h"
#include "platform/host/any_case_open.h"
#include "platform/host/machine.h"
#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/x86.h"
#include "platform/runtime.h"
#include "tests/support/counted_text.h"
#include "tests/support/drop_directory.h"
#include "tests/support/pc_fixture.h"

namespace {
using host::Machine;
using platform::Regs;

constexpr uint32_t kTestBreakHandler = 0x90000000u;  // 9000:0000, a handler of the test's own
// 9000:0010, one paragraph past the break handler, so the two routines can stand side by side
// without sharing an address.
constexpr uint32_t kTestCriticalHandler = 0x90000010u;
// 1234:5678. No test sets a routine here; the value is only stored in vectors and compared, so
// that a vector put back can be told from one left alone.
constexpr uint32_t kElsewhere = 0x12345678u;
// An expanded memory page in paragraphs: 16,384 / 16 = 1024, or 400h. The break handler leaves
// this size in BX, where the interrupted call had asked for 1.
constexpr uint16_t kPageParagraphs = ems::kPageBytes / x86::kParagraphBytes;
using dos::kDriveNotReady;
using dos::kGeneralFailure;
using dos::kReadFault;
using dos::kWriteFault;

// For calls that need nothing beyond AX to DX. Calls that take a pointer in DS:DX go through Open,
// Read or WithPath instead. The result is the register set after the interrupt, so the caller
// reads carry() first and then AX. A call that ends the program throws host::ProgramExit through
// here, which is why such calls are wrapped in EndOf.
Regs Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  platform::Interrupt(dos::kInterrupt, r);
  return r;
}

// A fresh machine of its own, for the cases of one table.
struct Pc {
  Pc() {
    // The platform functions take no machine argument, so this one has to be current before a test
    // makes its first call through them.
    machine.MakeCurrent();
    machine.SetDirectory(directory.path());
    // Two lines of ten bytes each, 20 in all. That is the count a successful read of 100 bytes
    // must report further down.
    directory.Write("SFDOORS.DAT", "line one\r\nline two\r\n");
  }

  // The name in the transfer buffer, then INT 21h 3Dh for reading.
  Regs Open(const std::string& name) {
    uint16_t segment = 0, offset = 0;
    platform::TransferBuffer(segment, offset);
    // The count is one more than the name's size, so that the terminating NUL goes over as well;
    // DOS finds the end of the name by it.
    platform::FarWriteBytes(segment, offset, name.c_str(), static_cast<uint16_t>(name.size() + 1));
    Regs r;
    r.ax = static_cast<uint16_t>(dos::kOpenFile << 8);
    r.ds = segment;
    r.dx = offset;
    platform::Interrupt(dos::kInterrupt, r);
    return r;
  }
  // The bytes land in the same transfer buffer that Open puts its name in. Each Open or Read
  // overwrites what was there, so Buffer must be called before the next of them. With the carry
  // clear, AX holds the number of bytes read, which may be less than count.
  Regs Read(uint16_t handle, uint16_t count) {
    uint16_t segment = 0, offset = 0;
    platform::TransferBuffer(segment, offset);
    Regs r;
    r.ax = static_cast<uint16_t>(dos::kReadFile << 8);
    r.bx = handle;
    r.cx = count;
    r.ds = segment;
    r.dx = offset;
    platform::Interrupt(dos::kInterrupt, r);
    return r;
  }
  std::string Buffer(uint16_t count) {
    uint16_t segment = 0, offset = 0;
    platform::TransferBuffer(segment, offset);
    std::string text(count, '\0');
    platform::FarReadBytes(segment, offset, text.data(), count);
    return text;
  }

  // INT 23h or 24h to a handler of the test's own.
  void Handle(uint8_t vector, uint32_t address, Machine::Routine routine) {
    // Two steps: the routine is tied to an address, then the vector is pointed at that address.
    // What the routine captures by reference has to live as long as calls can still reach it.
    machine.SetRoutine(address, std::move(routine));
    machine.SetVector(vector, address);
  }

  // Declared before the machine, so it is built first and destroyed last: the files are still
  // there while the machine is being torn down.
  DropDirectory directory;
  Machine machine;
};

// The program's end as DOS makes it, or kExit with status -1 when the body returns.
host::ProgramExit EndOf(const std::function<void()>& body) {
  // A body that returns also yields kExit, so how alone does not tell a return from a normal end;
  // the status does. A DOS exit status is one byte, 0 to 255, so -1 cannot come from the program.
  try {
    body();
  } catch (const host::ProgramExit& exit) {
    return exit;
  }
  return host::ProgramExit{-1, host::ProgramExit::How::kExit};
}

// ---- Ctrl-C ----------------------------------------------------------------------------

TEST(EmulatedDos, LooksForCtrlCInCharacterIoAlwaysAndInOtherCallsUnderBreakOn) {
  struct Case {
    const char* name;
    uint16_t ax, bx;
    bool breakOn;
    bool looked;
  };
  // BX means something else in each row: a file handle for 3Fh and 40h, a number of paragraphs for
  // 48h. The two 3F00h rows differ in the handle alone: 0 is standard input and is looked at even
  // with BREAK OFF, 5 is not.
  const Case cases[] = {
      {"display character, BREAK OFF", 0x0241, 0, false, true},
      {"write to standard output, BREAK OFF", 0x4000, 1, false, true},
      {"read standard input, BREAK OFF", 0x3F00, 0, false, true},
      {"allocate, BREAK OFF", 0x4800, 1, false, false},
      {"allocate, BREAK ON", 0x4800, 1, true, true},
      {"get vector, BREAK ON", 0x3523, 0, true, true},
      {"read a file handle, BREAK OFF", 0x3F00, 5, false, false},
      {"BREAK state, BREAK ON", 0x3300, 0, true, false},
      {"get PSP, BREAK ON", 0x6200, 0, true, false},
  };
  for (const Case& c : cases) {
    Pc pc;
    int entries = 0;
    pc.Handle(dos::kBreakInterrupt, kTestBreakHandler, [&entries](Regs&) {
      ++entries;
      return Machine::Return::kIret;
    });
    pc.machine.SetBreak(c.breakOn);
    // The key has to be waiting before the call, since DOS looks for it on the way into a call. A
    // call that looks takes the key out, prints ^C and enters INT 23h once; a call that does not
    // look leaves the key waiting. The three checks below follow those three traces.
    pc.machine.PressCtrlC();
    const Regs r = Dos(c.ax, c.bx);
    EXPECT_EQ(entries, c.looked ? 1 : 0) << c.name;
    EXPECT_EQ(pc.machine.KeysWaiting(), c.looked ? 0u : 1u) << c.name;
    EXPECT_EQ(pc.machine.StandardOutput().find("^C\r\n") != std::string::npos, c.looked) << c.name;
    // The handler returns by IRET with AX and BX untouched, so the call starts again as it was and
    // gets its one paragraph. A carry here would mean that the break had spoiled the allocation.
    if (c.ax == 0x4800) {
      EXPECT_FALSE(r.carry()) << c.name << ": the call went on";
    }
  }
}

TEST(EmulatedDos, TheBreakHandlerDecidesWhetherTheCallGoesOnOrTheProgramEnds) {
  struct Case {
    const char* name;
    bool ownHandler;  // false: DOS's own, as at start
    Machine::Return how;
    bool carry;
    bool ends;
  };
  const Case cases[] = {
      {"DOS's own handler", false, Machine::Return::kIret, false, true},
      {"IRET", true, Machine::Return::kIret, false, false},
      {"IRET with the carry set", true, Machine::Return::kIret, true, false},
      {"RETF with the carry set", true, Machine::Return::kRetf, true, true},
      {"RETF with the carry clear", true, Machine::Return::kRetf, false, false},
  };
  for (const Case& c : cases) {
    Pc pc;
    // Both vectors are noted before the test changes them, as these are the values the end of the
    // program must bring back.
    const uint32_t startBreak = pc.machine.Vector(dos::kBreakInterrupt);
    const uint32_t startCritical = pc.machine.Vector(dos::kCriticalErrorInterrupt);
    if (c.ownHandler) {
      pc.Handle(dos::kBreakInterrupt, kTestBreakHandler, [&c](Regs& r) {
        // The carry is set or cleared outright, so that the row alone decides it, whatever the
        // flags were on entry. The rows show that it counts only after RETF: IRET with the carry
        // set still goes on, RETF with the carry set ends the program.
        r.flags = static_cast<uint16_t>(c.carry ? r.flags | Regs::kCarryFlag : r.flags & ~Regs::kCarryFlag);
        r.bx = kPageParagraphs;  // DOS starts the call again with what the handler left
        return c.how;
      });
    }
    // No critical error happens in this test. The vector is changed only so that the check after
    // the end can see it put back.
    pc.machine.SetVector(dos::kCriticalErrorInterrupt, kElsewhere);
    pc.machine.SetBreak(true);
    pc.machine.PressCtrlC();
    // Taken after all the setup, so that any difference later comes from the one allocation below.
    const uint32_t freeBefore = pc.machine.arena().FreeParagraphs();
    const host::ProgramExit end = EndOf([] { Dos(0x4800, 1); });
    if (c.ends) {
      EXPECT_EQ(end.how, host::ProgramExit::How::kBreak) << c.name;
      EXPECT_EQ(end.status, 0) << c.name;
      EXPECT_EQ(pc.machine.arena().FreeParagraphs(), freeBefore) << c.name << ": the call was not made";
      // As DOS does at every end: INT 23h and 24h back from the PSP.
      EXPECT_EQ(pc.machine.Vector(dos::kBreakInterrupt), startBreak) << c.name;
      EXPECT_EQ(pc.machine.Vector(dos::kCriticalErrorInterrupt), startCritical) << c.name;
    } else {
      EXPECT_EQ(end.status, -1) << c.name;
      // The restarted call asks for 1024 paragraphs and DOS adds one for the arena header, so 1025
      // are gone. Had DOS used the registers of the first attempt, with BX at 1, only 2 would be
      // missing.
      EXPECT_EQ(pc.machine.arena().FreeParagraphs(), freeBefore - kPageParagraphs - 1) << c.name;
    }
  }
}

TEST(EmulatedDos, TheEndPutsBackInt22To24FromThePspAndLeavesEverythingElseAsTheProgramLeftIt) {
  Pc pc;
  const uint32_t before[] = {pc.machine.Vector(0x22), pc.machine.Vector(0x23), pc.machine.Vector(0x24)};
  // INT 0Ch stands for any vector outside the three that the PSP keeps. It gets the same value as
  // the others, so the checks below differ only in what the end does with it.
  for (uint8_t vector : {0x0C, 0x22, 0x23, 0x24}) pc.machine.SetVector(vector, kElsewhere);
  const Regs block = Dos(0x4800, 1);
  const Regs file = pc.Open("SFDOORS.DAT");
  // Without a block and an open file to leave behind, the checks for leaks below would have
  // nothing to show.
  ASSERT_FALSE(block.carry() || file.carry());
  // Function 4Ch with the exit status in AL: 4C07h ends the program with 7.
  const host::ProgramExit end = EndOf([] { Dos(0x4C07); });
  EXPECT_EQ(end.status, 7);
  EXPECT_EQ(end.how, host::ProgramExit::How::kExit);
  EXPECT_EQ(pc.machine.Vector(0x22), before[0]);
  EXPECT_EQ(pc.machine.Vector(0x23), before[1]);
  EXPECT_EQ(pc.machine.Vector(0x24), before[2]);
  EXPECT_EQ(pc.machine.Vector(0x0C), kElsewhere) << "a leaked vector still shows";
  EXPECT_TRUE(pc.machine.arena().IsAllocated(block.ax)) << "a leaked block still shows";
  EXPECT_EQ(pc.machine.OpenFiles(), 1u) << "a file left open still shows";
}

// ---- critical errors --------------------------------------------------------------------

enum class Step { kOpen, kRead, kClose, kOpenFifo };

// Runs the step with the device failing (a FIFO fails by itself); the
// registers of the call as the program gets them back.
Regs FailingStep(Pc& pc, Step step, uint8_t driverError) {
  // The FIFO needs no failure set up, so driverError is not used on this path; the error the
  // handler sees is the machine's own choice for such a file.
  if (step == Step::kOpenFifo) {
    mkfifo((pc.directory.path() / "PIPE.DAT").c_str(), 0600);
    return pc.Open("PIPE.DAT");
  }
  if (step == Step::kOpen) {
    pc.machine.FailNextDeviceOperation(driverError);
    return pc.Open("SFDOORS.DAT");
  }
  // The open comes before the failure is set up, because the failure hits the next device
  // operation, whichever it is. In the other order the open would use it up and the read or close
  // would succeed.
  const Regs opened = pc.Open("SFDOORS.DAT");
  pc.machine.FailNextDeviceOperation(driverError);
  // The read asks for 100 bytes although the file has 20, so that a call reported as complete (AX
  // 100) can be told from one that really read the file (AX 20).
  return step == Step::kRead ? pc.Read(opened.ax, 100) : Dos(0x3E00, opened.ax);
}

TEST(EmulatedDos, ACriticalErrorPassesWhatFailedAsDosDoes) {
  struct Case {
    const char* name;
    Step step;
    uint8_t major, minor;
    uint8_t driverError;
    uint8_t ah, al;  // as INT 24h gets them
  };
  // AH is a set of bits: bit 0 for a write, bits 1 and 2 for the area (10 directory, 11 data), bit
  // 3 Fail allowed, bit 4 Retry, bit 5 Ignore, bit 7 for something other than a disk. So 3Eh is
  // 0011 1110: all three answers, data area, read. 3Dh is 0011 1101: the same answers, directory
  // area, write. 1Ch is 0001 1100, without the Ignore bit. AL counts drives from 0 for A:, which
  // makes C: 2.
  const Case cases[] = {
      // Directory area, read; Retry and Fail allowed, no Ignore for an open. Drive C:.
      {"open, DOS 5.0", Step::kOpen, 5, 0, kDriveNotReady, 0x1C, 2},
      // Data area, read; all three answers allowed.
      {"read, DOS 5.0", Step::kRead, 5, 0, kReadFault, 0x3E, 2},
      // Directory area, write.
      {"close, DOS 5.0", Step::kClose, 5, 0, kWriteFault, 0x3D, 2},
      // A character device: bit 7, no drive, the driver's code alone.
      {"open of a FIFO, DOS 5.0", Step::kOpenFifo, 5, 0, kGeneralFailure, 0x98, 0},
      // Before 3.1 DOS says nothing of the answers it allows.
      {"read, DOS 3.0", Step::kRead, 3, 0, kReadFault, 0x06, 2},
      {"read, DOS 3.10", Step::kRead, 3, 10, kReadFault, 0x3E, 2},
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.machine.SetDosVersion(c.major, c.minor);
    std::vector<Regs> seen;
    pc.Handle(dos::kCriticalErrorInterrupt, kTestCriticalHandler, [&seen](Regs& r) {
      // Copied before the answer goes into AL, since AL still holds the drive number at this
      // point.
      seen.push_back(r);
      r.set_al(dos::kCriticalFail);
      return Machine::Return::kIret;
    });
    // The checks inside the body run only when the call comes back to the program. Under DOS 3.0
    // the Fail answer ends the program within the call, so there the check of how it ended takes
    // their place.
    const host::ProgramExit end = EndOf([&] {
      const Regs r = FailingStep(pc, c.step, c.driverError);
      EXPECT_TRUE(r.carry()) << c.name;
      EXPECT_EQ(r.ax, dos::kErrorFail) << c.name;
    });
    // An ASSERT, because the lines after it index seen[0]. The count of one also shows that a Fail
    // answer is not followed by another INT 24h.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].ah(), c.ah) << c.name;
    EXPECT_EQ(seen[0].al(), c.al) << c.name;
    EXPECT_EQ(seen[0].di, c.driverError) << c.name;
    // True for 5.0 and 3.10, false for 3.0, the one version in the table that takes Fail as Abort.
    if (c.major > 3 || c.minor >= 10) {
      EXPECT_EQ(end.status, -1) << c.name;
    } else {
      EXPECT_EQ(end.how, host::ProgramExit::How::kCriticalError) << c.name << ": DOS 3.0 has no Fail";
    }
  }
}

TEST(EmulatedDos, DosDoesWhatTheCriticalErrorHandlerAnswers) {
  struct Case {
    const char* name;
    Step step;
    uint8_t major;
    std::vector<uint8_t> answers;  // one per INT 24h, the last repeated
    Machine::Return how;
    int entries;  // INT 24h calls
    bool ends;    // DOS ends the program (Abort)
    bool carry;   // else: the call's carry and AX
    uint16_t ax;
    std::string data;  // a read's bytes, where they count
  };
  const Machine::Return iret = Machine::Return::kIret;
  const Case cases[] = {
      {"read, Ignore: as if read", Step::kRead, 5, {dos::kCriticalIgnore}, iret, 1, false, false, 100, ""},
      {"read, Retry: read again",
       Step::kRead,
       5,
       {dos::kCriticalRetry},
       iret,
       1,
       false,
       false,
       20,
       "line one\r\nline two\r\n"},
      {"read, Fail", Step::kRead, 5, {dos::kCriticalFail}, iret, 1, false, true, dos::kErrorFail, ""},
      {"read, Abort", Step::kRead, 5, {dos::kCriticalAbort}, iret, 1, true, false, 0, ""},
      {"open, Ignore not allowed: Fail",
       Step::kOpen,
       5,
       {dos::kCriticalIgnore},
       iret,
       1,
       false,
       true,
       dos::kErrorFail,
       ""},
      {"close, Fail", Step::kClose, 5, {dos::kCriticalFail}, iret, 1, false, true, dos::kErrorFail, ""},
      {"read, DOS 3.0, Fail ends as Abort",
       Step::kRead,
       3,
       {dos::kCriticalFail},
       iret,
       1,
       true,
       false,
       0,
       ""},
      {"FIFO, Retry twice, then Fail",
       Step::kOpenFifo,
       5,
       {dos::kCriticalRetry, dos::kCriticalRetry, dos::kCriticalFail},
       iret,
       3,
       false,
       true,
       dos::kErrorFail,
       ""},
      // The handler went back to the program itself, with the carry and AX it chose.
      {"read, back to the program",
       Step::kRead,
       3,
       {dos::kCriticalFail},
       Machine::Return::kToProgram,
       1,
       false,
       true,
       dos::kErrorFail,
       ""},
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.machine.SetDosVersion(c.major, 0);
    int entries = 0;
    pc.Handle(dos::kCriticalErrorInterrupt, kTestCriticalHandler, [&](Regs& r) {
      // Indexed by the calls made so far and held at the last entry. For the FIFO that gives
      // Retry, Retry, Fail for entries 0, 1 and 2. A handler called more often than planned
      // repeats the last answer instead of reading past the vector, and the count of entries then
      // shows it.
      const uint8_t answer = c.answers[std::min<size_t>(entries, c.answers.size() - 1)];
      ++entries;
      r.set_al(answer);
      // Going back to the program skips DOS's own reading of AL, so the handler itself sets what
      // the interrupted call seems to return. This replaces the whole of AX, including the answer
      // just put into AL.
      if (c.how == Machine::Return::kToProgram) {
        r.ax = dos::kErrorFail;
        r.flags = static_cast<uint16_t>(r.flags | Regs::kCarryFlag);
      }
      return c.how;
    });
    // Declared outside the body so that it outlives it. When the program ends within the call
    // nothing is assigned, which is why those rows leave the loop before the register checks.
    Regs r;
    const host::ProgramExit end = EndOf([&] { r = FailingStep(pc, c.step, kReadFault); });
    EXPECT_EQ(entries, c.entries) << c.name;
    if (c.ends) {
      EXPECT_EQ(end.how, host::ProgramExit::How::kCriticalError) << c.name;
      continue;
    }
    EXPECT_EQ(end.status, -1) << c.name;
    EXPECT_EQ(r.carry(), c.carry) << c.name;
    EXPECT_EQ(r.ax, c.ax) << c.name;
    // Only the Retry row gives data. After Ignore the call reports 100 bytes that no read
    // delivered, so the buffer's contents are not compared there.
    if (!c.data.empty()) {
      EXPECT_EQ(pc.Buffer(static_cast<uint16_t>(c.data.size())), c.data) << c.name;
    }
  }
}

TEST(EmulatedDos, AFileThatIsNoRegularFileNeverBlocksTheOpen) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    int criticalErrors;
    uint16_t error;
  };
  // A plain open of a FIFO for reading waits until a writer comes, so an open that blocked would
  // hang this test instead of failing it. The rows with an error and no critical error give DOS's
  // 5 for access denied and 2 for file not found.
  const Case cases[] = {
      {"FIFO without a writer", [](const std::filesystem::path& p) { mkfifo(p.c_str(), 0600); }, 1,
       dos::kErrorFail},
      {"link to /dev/zero",
       [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, 1,
       dos::kErrorFail},
      // DOS opens no directory as a file: access denied, no critical error.
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, 0, 5},
      {"link to nothing", [](const std::filesystem::path& p) { std::filesystem::create_symlink("gone", p); },
       0, 2},
      // Never opened at all (ENXIO), but there: a device as well.
      {"Unix socket", MakeUnixSocket, 1, dos::kErrorFail},
      {"Unix socket in small letters",
       [](const std::filesystem::path& p) { MakeUnixSocket(p.parent_path() / "odd.dat"); }, 1,
       dos::kErrorFail},
  };
  for (const Case& c : cases) {
    Pc pc;
    c.make(pc.directory.path() / "ODD.DAT");
    int entries = 0;
    // Installed for every row, also for those where no INT 24h is expected: the count then proves
    // that none came. Fail lets the call return, so the error in AX can be checked.
    pc.Handle(dos::kCriticalErrorInterrupt, kTestCriticalHandler, [&entries](Regs& r) {
      ++entries;
      r.set_al(dos::kCriticalFail);
      return Machine::Return::kIret;
    });
    const Regs r = pc.Open("ODD.DAT");
    EXPECT_TRUE(r.carry()) << c.name;
    EXPECT_EQ(r.ax, c.error) << c.name;
    EXPECT_EQ(entries, c.criticalErrors) << c.name;
    // A refused open must not leave a handle behind.
    EXPECT_EQ(pc.machine.OpenFiles(), 0u) << c.name;
  }
}

// ---- paths, attributes and searches ---------------------------------------------------

// The path in the transfer buffer, then the call with DS:DX leading to it.
Regs WithPath(const std::string& path, uint16_t ax, uint16_t cx = 0) {
  uint16_t segment = 0, offset = 0;
  platform::TransferBuffer(segment, offset);
  platform::FarWriteBytes(segment, offset, path.c_str(), static_cast<uint16_t>(path.size() + 1));
  Regs r;
  r.ax = ax;
  r.cx = cx;
  r.ds = segment;
  r.dx = offset;
  platform::Interrupt(dos::kInterrupt, r);
  return r;
}

// The DOS form of a host path: C: and backslashes.
std::string OnDriveC(const std::filesystem::path& path) {
  // Expects an absolute path: /tmp/x becomes C:\tmp\x. A relative one would come out as C:x, which
  // DOS takes from the current directory of the drive.
  std::string dos = "C:" + path.string();
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

TEST(EmulatedDos, OpensPathsWithDirectoriesFromTheCurrentOneOrTheRootEachNameInAnyCase) {
  Pc pc;
  std::filesystem::create_directories(pc.directory.path() / "bbs" / "Node2");
  pc.directory.Write("bbs/Node2/door.sys", "node two\r\n");
  pc.directory.Write("bbs/README", "not a directory\r\n");
  std::filesystem::create_directory(pc.directory.path() / "elsewhere");
  const std::string root = OnDriveC(pc.directory.path());
  const struct {
    std::string path;
    bool opens;
    uint16_t error;
    std::string from;  // the machine's directory under the test's, when not the test's own
  } cases[] = {
      {"BBS\\NODE2\\DOOR.SYS", true, 0, ""},
      {"bbs/node2/DOOR.SYS", true, 0, ""},
      {"BBS\\\\NODE2\\DOOR.SYS", true, 0, ""},  // an empty component counts for nothing
      {".\\BBS\\.\\NODE2\\DOOR.SYS", true, 0, ""},
      {"..\\BBS\\NODE2\\DOOR.SYS", true, 0, "elsewhere"},
      {"..\\bbs\\node2", false, dos::kErrorAccessDenied, "elsewhere"},  // a directory is no file
      {root + "\\BBS\\NODE2\\DOOR.SYS", true, 0, "elsewhere"},
      {"c:" + root.substr(2) + "\\bbs\\node2\\door.sys", true, 0, "elsewhere"},
      {pc.directory.path().string() + "/bbs/node2/door.sys", true, 0, "elsewhere"},
      {"C:BBS\\NODE2\\DOOR.SYS", true, 0, ""},  // C: alone: the current directory of drive C
      {"D:\\BBS\\NODE2\\DOOR.SYS", false, dos::kErrorPathNotFound, ""},
      {"BBS\\NODE3\\DOOR.SYS", false, dos::kErrorPathNotFound, ""},
      {"BBS\\README\\DOOR.SYS", false, dos::kErrorPathNotFound, ""},  // a file on the way
      {"BBS\\NODE2\\DOOR32.SYS", false, dos::kErrorFileNotFound, ""},
      {"BBS\\NODE2\\", false, dos::kErrorAccessDenied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " from " + (c.from.empty() ? "." : c.from));
    // Set anew for each row, as the rows share one machine. An empty from leaves the test's own
    // directory, merely with a separator at its end.
    pc.machine.SetDirectory((pc.directory.path() / c.from).string());
    const Regs r = pc.Open(c.path);
    EXPECT_EQ(r.carry(), !c.opens);
    if (!c.opens) {
      EXPECT_EQ(r.ax, c.error);
      continue;
    }
    // Asks for more than the file has, so AX comes back as its full length, 10 bytes, and the
    // buffer is compared over just those.
    const Regs read = pc.Read(r.ax, 100);
    EXPECT_EQ(pc.Buffer(read.ax), "node two\r\n");
    // Compares the files themselves and not their spelling, since the path asked for differs in
    // case, and often in form, from the one on the host.
    EXPECT_TRUE(std::filesystem::equivalent(pc.machine.FileBehind(r.ax).path,
                                            pc.directory.path() / "bbs" / "Node2" / "door.sys"))
        << "the host file behind the handle: " << pc.machine.FileBehind(r.ax).path;
    // The machine serves all rows, so handles left open would add up from row to row.
    Dos(0x3E00, r.ax);
  }
}

TEST(EmulatedDos, AttributesTellADirectoryFromAFileAndCannotBeSet) {
  Pc pc;
  std::filesystem::create_directory(pc.directory.path() / "Node2");
  const struct {
    std::string path;
    uint16_t ax;
    bool carry;
    uint16_t answer;  // CX, or AX with the carry
  } cases[] = {
      {"NODE2", 0x4300, false, dos::kAttributeDirectory},
      {"node2\\", 0x4300, false, dos::kAttributeDirectory},
      {"..", 0x4300, false, dos::kAttributeDirectory},
      {"sfdoors.dat", 0x4300, false, dos::kAttributeArchive},
      {"NODE3", 0x4300, true, dos::kErrorFileNotFound},
      {"NODE3\\X", 0x4300, true, dos::kErrorPathNotFound},
      {"SFDOORS.DAT", 0x4301, true, dos::kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Regs r = WithPath(c.path, c.ax);
    EXPECT_EQ(r.carry(), c.carry);
    // Function 43h answers in CX when it succeeds and puts its error code in AX when it fails, so
    // the carry decides which register holds the answer.
    EXPECT_EQ(c.carry ? r.ax : r.cx, c.answer);
  }
}

// The names a search leaves in the disk transfer area, one call after the other.
std::vector<std::string> Search(const std::string& pattern, uint16_t dtaSegment, uint16_t dtaOffset,
                                uint16_t& lastError) {
  std::vector<std::string> names;
  Regs r = WithPath(pattern, dos::kFindFirst << 8);
  while (!r.carry()) {
    // One byte longer than the field and zeroed, so that a name of the full 13 characters still
    // ends in a NUL.
    char name[dos::kDtaNameBytes + 1] = {};
    platform::FarReadBytes(dtaSegment, static_cast<uint16_t>(dtaOffset + dos::kDtaName), name,
                           dos::kDtaNameBytes);
    names.emplace_back(name);
    // Find next is given no path; it carries on the search that find first began. The transfer
    // area therefore has to stay where it is until the loop is done.
    r = Dos(dos::kFindNext << 8);
  }
  lastError = r.ax;
  return names;
}

TEST(EmulatedDos, ASearchFindsTheFilesThatMatchInTheOrderOfTheirNames) {
  Pc pc;
  std::filesystem::create_directory(pc.directory.path() / "Node2");
  // The files are written out of order, so the sorted results below cannot come from the order of
  // their creation. Each near miss has its reason: three characters where the patterns allow two,
  // a letter in front, a second extension.
  for (const char* name : {"DORINFO2.DEF", "dorinfo1.def", "DORINFOa.DEF", "DORINFO11.DEF", "DORINFO.DEF",
                           "DORINFO2.DEF.BAK", "DORINFO2.BAK", "DORINFO123.DEF", "XDORINFO1.DEF"})
    pc.directory.Write(std::string("Node2/") + name, "x");
  std::filesystem::create_directory(pc.directory.path() / "Node2" / "DORINFO9.DEF");  // a directory
  // The disk transfer area starts at the PSP's 80h, and 1Ah moves it.
  Regs dta = Dos(dos::kGetDta << 8);
  EXPECT_EQ(dta.es, pc.machine.ProgramSegment());
  EXPECT_EQ(dta.bx, dos::kPspCommandTail);
  uint16_t segment = 0, offset = 0;
  platform::TransferBuffer(segment, offset);
  // WithPath writes each pattern at the start of the transfer buffer. An area 256 bytes further on
  // keeps the short patterns used here from overwriting the search results.
  const uint16_t area = static_cast<uint16_t>(offset + 256);
  Regs set;
  set.ax = dos::kSetDta << 8;
  set.ds = segment;
  set.dx = area;
  platform::Interrupt(dos::kInterrupt, set);
  dta = Dos(dos::kGetDta << 8);
  EXPECT_EQ(dta.es, segment);
  EXPECT_EQ(dta.bx, area);

  // The order is that of the character codes: the point (2Eh) comes before the digits, the digits
  // before the letters, capitals before small letters. So DORINFO.DEF precedes DORINFO2.DEF,
  // DORINFO11.DEF also precedes DORINFO2.DEF, and dorinfo1.def comes last.
  const struct {
    std::string pattern;
    std::vector<std::string> names;
    uint16_t lastError;
  } cases[] = {
      // ? is one character, or none at the end of the name: DORINFO.DEF too, as on DOS.
      {"NODE2\\DORINFO?.DEF", {"DORINFO.DEF", "DORINFO2.DEF", "DORINFOa.DEF", "dorinfo1.def"},
       dos::kErrorNoMoreFiles},
      // A name of 13 characters fills the field without its NUL.
      {"node2/dorinfo??.def",
       {"DORINFO.DEF", "DORINFO11.DEF", "DORINFO2.DEF", "DORINFOa.DEF", "dorinfo1.def"},
       dos::kErrorNoMoreFiles},
      // DORINFO2.DEF.BAK's 16 characters do not fit the field: never found.
      {"NODE2\\*.BAK", {"DORINFO2.BAK"}, dos::kErrorNoMoreFiles},
      {"NODE2\\SFDOORS.DAT", {}, dos::kErrorNoMoreFiles},
      {"NODE3\\DORINFO?.DEF", {}, dos::kErrorPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    uint16_t lastError = 0;
    EXPECT_EQ(Search(c.pattern, segment, area, lastError), c.names);
    EXPECT_EQ(lastError, c.lastError);
  }
  uint16_t lastError = 0;
  // A pattern without wildcards finds one file. The find next that ends the search fails, and the
  // entry of that file is still in the area for the checks of its attributes and size.
  Search("NODE2\\DORINFO2.DEF", segment, area, lastError);
  EXPECT_EQ(platform::FarReadByte(segment, static_cast<uint16_t>(area + dos::kDtaAttributes)),
            dos::kAttributeArchive);
  // The size field is a doubleword; its low word is enough for a file of one byte.
  EXPECT_EQ(platform::FarReadWord(segment, static_cast<uint16_t>(area + dos::kDtaSize)), 1u);
  EXPECT_TRUE(host::MatchesDosPattern("door.sys", "DOOR.SYS"));
  EXPECT_FALSE(host::MatchesDosPattern("DOOR.SYS", "DOOR32.SYS"));
}

TEST(EmulatedDos, ThePspGivesTheProgramItsCommandTailAndEnvironment) {
  Pc pc;
  Machine& machine = pc.machine;
  const uint16_t psp = machine.ProgramSegment();
  EXPECT_EQ(machine.ReadByte(psp, dos::kPspCommandTail), 0);
  EXPECT_EQ(machine.ReadByte(psp, dos::kPspCommandText), '\r');
  EXPECT_EQ(machine.ReadWord(psp, dos::kPspEnvironment), 0) << "no environment until one is given";

  machine.SetCommandTail(" C:\\BBS\\NODE2\\DOOR.SYS");
  EXPECT_EQ(machine.ReadByte(psp, dos::kPspCommandTail), 22);
  std::string text;
  // Runs to 22 inclusive, 23 characters in all: the count byte leaves out the carriage return that
  // follows the text.
  for (uint16_t i = 0; i <= 22; ++i) text += static_cast<char>(machine.ReadByte(psp, dos::kPspCommandText + i));
  EXPECT_EQ(text, " C:\\BBS\\NODE2\\DOOR.SYS\r");
  // Longer than the field, so the text is cut to kCommandTailBytes and the carriage return still
  // finds its place right behind it.
  machine.SetCommandTail(std::string(200, 'x'));
  EXPECT_EQ(machine.ReadByte(psp, dos::kPspCommandTail), dos::kCommandTailBytes);
  EXPECT_EQ(machine.ReadByte(psp, dos::kPspCommandText + dos::kCommandTailBytes), '\r');

  // Taken while the program has no environment yet, so the last check can tell whether the first
  // block was really given back.
  const uint32_t freeBefore = machine.arena().FreeParagraphs();
  ASSERT_TRUE(machine.SetEnvironment({"PATH=C:\\BIN", "GATE=X"}, "C:\\GATE.COM"));
  const uint16_t environment = machine.ReadWord(psp, dos::kPspEnvironment);
  ASSERT_NE(environment, 0);
  EXPECT_TRUE(machine.arena().IsAllocated(environment));
  // The arena header is the paragraph just below the block, hence the segment less one.
  EXPECT_EQ(machine.ReadWord(static_cast<uint16_t>(environment - 1), dos::kArenaOwner), psp)
      << "the program owns its environment";
  // The length is given because the text holds NULs, and a plain string would stop at the first.
  // 12 bytes for PATH, 7 for GATE, 1 for the empty string that ends the list, 2 for the word 1,
  // and 12 for the program's name make 34. Change the strings and this number must follow.
  const std::string want = std::string("PATH=C:\\BIN\0GATE=X\0\0\x01\0C:\\GATE.COM\0", 34);
  std::string block;
  for (uint16_t i = 0; i < want.size(); ++i) block += static_cast<char>(machine.ReadByte(environment, i));
  EXPECT_EQ(block, want);
  // Given again, the old block goes back to the arena.
  ASSERT_TRUE(machine.SetEnvironment({"A=1"}));
  const uint16_t again = machine.ReadWord(psp, dos::kPspEnvironment);
  // A=1 fills offsets 0 to 2; the NUL at 3 ends the string and the one at 4 ends the list.
  EXPECT_EQ(machine.ReadByte(again, 3), 0);
  EXPECT_EQ(machine.ReadByte(again, 4), 0);
  // The first block of 34 bytes needed at least 3 paragraphs and a header. Had it been kept, at
  // least 4 more would be missing here.
  EXPECT_EQ(machine.arena().FreeParagraphs(), freeBefore - 2) << "one paragraph and its header";
}

// ---- the filter, timed events, the time limit -------------------------------------------------

TEST(EmulatedPc, TheCallFilterSeesEveryCallAndCanAnswerInsteadOfItsHandler) {
  Pc pc;
  std::vector<uint8_t> seen;
  // Returning false passes the call on to its handler; returning true means that the registers
  // already hold the answer. The number is recorded before that choice, so the refused call is in
  // the list too.
  pc.machine.SetCallFilter([&seen](uint8_t number, Regs& r) {
    seen.push_back(number);
    if (number != dos::kInterrupt || r.ah() != dos::kAllocate) return false;
    // DOS's own way of refusing memory: error 8 in AX, the largest free block in BX, here none,
    // and the carry set.
    r.ax = 8;
    r.bx = 0;
    r.flags = static_cast<uint16_t>(r.flags | Regs::kCarryFlag);
    return true;
  });
  const uint32_t freeBefore = pc.machine.arena().FreeParagraphs();
  const Regs refused = Dos(0x4800, 1);
  Regs video;
  video.ax = 0x0F00;
  platform::Interrupt(0x10, video);
  const Regs version = Dos(0x3000);
  EXPECT_TRUE(refused.carry());
  EXPECT_EQ(refused.ax, 8);
  EXPECT_EQ(pc.machine.arena().FreeParagraphs(), freeBefore) << "DOS never saw the refused call";
  EXPECT_EQ(version.al(), 5) << "the others went on";
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x21, 0x10, 0x21}));
}

TEST(EmulatedPc, EventsRunAtTheirTimeAndTheTimeLimitEndsAWaitThatWouldNeverEnd) {
  Pc pc;
  std::vector<int64_t> ran;
  // The later event is registered first, so the order in ran shows that time decides and not the
  // order of the At calls. Each event notes the clock as it runs, which also shows that the idling
  // stops exactly at its time and does not jump over it.
  pc.machine.At(250'000'000, [&] { ran.push_back(pc.machine.clock().now_ns()); });
  pc.machine.At(100'000'000, [&] { ran.push_back(pc.machine.clock().now_ns()); });
  pc.machine.IdleFor(host::kNsPerSecond);
  EXPECT_EQ(ran, (std::vector<int64_t>{100'000'000, 250'000'000}));

  // The clock has already passed one second of these two. Idle has to move the clock on, since
  // nothing but the exception gets out of the loop below.
  pc.machine.SetTimeLimit(2 * host::kNsPerSecond);
  bool stopped = false;
  try {
    for (;;) platform::Idle();
  } catch (const host::TimeLimitReached& reached) {
    stopped = reached.time_ns <= 2 * host::kNsPerSecond;
  }
  EXPECT_TRUE(stopped);
}

// ---- the program's handlers and the run-time services on them ---------------------------------

class RunTimeHandlers : public PcTest {
 protected:
  RunTimeHandlers() {
    machine.SetDirectory(directory.path());
    directory.Write("SFDOORS.DAT", "line one\r\n");
  }
  DropDirectory directory;
};

TEST_F(RunTimeHandlers, CatchTakesInt23hAnd24hForTheRunAndReleaseGivesThemBack) {
  const uint32_t breakBefore = machine.Vector(dos::kBreakInterrupt);
  const uint32_t criticalBefore = machine.Vector(dos::kCriticalErrorInterrupt);
  // Release before any Catch has no saved vectors to restore and must leave the table as it is.
  platform::ReleaseBreakAndCriticalErrors();  // nothing caught: nothing changes
  EXPECT_EQ(machine.Vector(dos::kBreakInterrupt), breakBefore);
  platform::CatchBreakAndCriticalErrors();
  EXPECT_EQ(machine.Vector(dos::kBreakInterrupt), platform::BreakHandlerAddress());
  EXPECT_EQ(machine.Vector(dos::kCriticalErrorInterrupt), platform::CriticalErrorHandlerAddress());

  // Ctrl-C under BREAK ON: taken, and the call goes on.
  machine.SetBreak(true);
  machine.PressCtrlC();
  const Regs allocated = Dos(0x4800, 1);
  EXPECT_FALSE(allocated.carry());
  EXPECT_EQ(machine.KeysWaiting(), 0u);

  platform::ReleaseBreakAndCriticalErrors();
  EXPECT_EQ(machine.Vector(dos::kBreakInterrupt), breakBefore);
  EXPECT_EQ(machine.Vector(dos::kCriticalErrorInterrupt), criticalBefore);
}

TEST_F(RunTimeHandlers, AFileCallThatACriticalErrorFailsEndsWith57AfterTheCleanup) {
  struct Case {
    const char* name;
    Step step;
    uint8_t major;
  };
  // DOS 3.0 offers no Fail: the handler goes back to the program itself.
  const Case cases[] = {{"open", Step::kOpen, 5},          {"read", Step::kRead, 5},
                        {"close", Step::kClose, 5},        {"open, DOS 3.0", Step::kOpen, 3},
                        {"read, DOS 3.0", Step::kRead, 3}, {"close, DOS 3.0", Step::kClose, 3}};
  // The cleanup closes the file, as the gate's does.
  static int cleanups;
  // Static, like the counter, so that the cleanup below can use it without a capture and so keep
  // to a plain function.
  static platform::TextFile* file;
  for (const Case& c : cases) {
    // All cases run on the fixture's one machine, so what the last one left in the program has to
    // go before the next begins.
    ResetProgramToLoadState();
    machine.SetDosVersion(c.major, 0);
    cleanups = 0;
    // When the open fails the program ends before anything is assigned, so the cleanup sees null
    // and closes nothing. After a failed read or close it sees the file and closes it.
    file = nullptr;
    platform::SetRunTimeErrorCleanup([] {
      ++cleanups;
      if (file != nullptr) platform::TextFileClose(file);
    });
    platform::CatchBreakAndCriticalErrors();
    // Standard error gathers the output of all cases; only what comes after this point belongs to
    // the present one.
    const size_t errorBefore = machine.StandardError().size();
    const int status = ExitStatusOf([&] {
      // Each failure is set up right before the operation it is meant for, as any earlier one
      // would take it.
      if (c.step == Step::kOpen) machine.FailNextDeviceOperation(kDriveNotReady);
      file = platform::TextFileOpen("SFDOORS.DAT");
      if (c.step == Step::kRead) machine.FailNextDeviceOperation(kReadFault);
      while (!platform::TextFileAtEnd(file)) platform::TextFileReadLine(file);
      if (c.step == Step::kClose) machine.FailNextDeviceOperation(kWriteFault);
      platform::TextFileClose(file);
      platform::TextFileClose(file);  // closed already: no second DOS call
    });
    EXPECT_EQ(status, kExitDeviceIo) << c.name;
    // Exactly one: the cleanup closes the file itself, and that must not bring about a second
    // run-time error and a second cleanup.
    EXPECT_EQ(cleanups, 1) << c.name;
    EXPECT_EQ(machine.StandardError().substr(errorBefore), "Device I/O error: SFDOORS.DAT\r\n") << c.name;
    EXPECT_EQ(machine.OpenFiles(), 0u) << c.name;
  }
}

TEST_F(RunTimeHandlers, ACloseThatDosRefusesOtherwiseEndsNothingAndIsNotTriedAgain) {
  platform::TextFile* file = platform::TextFileOpen("SFDOORS.DAT");
  int closes = 0;
  // Refuses the close with error 6, invalid handle, and no INT 24h. That is an ordinary DOS error,
  // so unlike a critical error it must not end the program: the expected status is the -1 of a
  // body that returned.
  machine.SetCallFilter([&closes](uint8_t number, Regs& r) {
    if (number != dos::kInterrupt || r.ah() != dos::kCloseFile) return false;
    ++closes;
    r.ax = 6;
    r.flags = static_cast<uint16_t>(r.flags | Regs::kCarryFlag);
    return true;
  });
  EXPECT_EQ(ExitStatusOf([&] {
              platform::TextFileClose(file);
              platform::TextFileClose(file);
            }),
            -1);
  // The second TextFileClose makes no DOS call, although the first was refused: the file counts as
  // closed after one attempt, whatever DOS said.
  EXPECT_EQ(closes, 1);
}

}  // namespace
