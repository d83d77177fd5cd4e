// The DOS answers of the emulated PC (INT 21h): vectors, the memory arena,
// read-only files found from the machine's directory (C: is the host's own
// tree: platform/host/any_case_open.h), their attributes and searches by
// wildcard, the one file the machine's owner lets the program write (a log),
// the local date and time, the console handles, Ctrl-C, critical errors and
// the end of the program. Errors come back as DOS gives them: carry set, code in AX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/host/any_case_open.h"
#include "platform/host/machine_impl.h"
#include "platform/pc/dos.h"
#include "platform/pc/x86.h"

namespace host {

namespace {
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint16_t kOemMicrosoft = 0xFF00;  // BH FFh
constexpr uint8_t kDriveC = 2;              // INT 24h's AL for a disk error

void Succeed(platform::Regs& r) { r.flags = static_cast<uint16_t>(r.flags & ~platform::Regs::kCarryFlag); }
void Fail(platform::Regs& r, uint16_t error) {
  r.ax = error;
  r.flags = static_cast<uint16_t>(r.flags | platform::Regs::kCarryFlag);
}
}  // namespace

void Machine::Impl::Dos(platform::Regs& r) {
  CheckBreak(r);
  switch (r.ah()) {
    case dos::kSetVector:
      self.SetVector(r.al(), (uint32_t{r.ds} << 16) | r.dx);
      return;
    case dos::kGetVector: {
      const uint32_t vector = self.Vector(r.al());
      r.es = static_cast<uint16_t>(vector >> 16);
      r.bx = static_cast<uint16_t>(vector);
      return;
    }
    case dos::kAllocate:
      DosAllocate(r);
      return;
    case dos::kFree: {
      const uint16_t error = arena.Free(r.es);
      if (error != 0) return Fail(r, error);
      return Succeed(r);
    }
    case dos::kResize: {
      const MemoryArena::Result result = arena.Resize(r.es, r.bx);
      if (!result.ok()) {
        if (result.error == dos::kErrorInsufficientMemory) r.bx = result.value;
        return Fail(r, result.error);
      }
      return Succeed(r);
    }
    case dos::kOpenFile:
      DosOpen(r);
      return;
    case dos::kFileAttributes:
      DosAttributes(r);
      return;
    case dos::kSetDta:
      dta = uint32_t{r.ds} << 16 | r.dx;
      return;
    case dos::kGetDta:
      r.es = static_cast<uint16_t>(dta >> 16);
      r.bx = static_cast<uint16_t>(dta);
      return;
    case dos::kFindFirst:
      DosFindFirst(r);
      return;
    case dos::kFindNext:
      DosFindNext(r);
      return;
    case dos::kCloseFile:
      DosClose(r);
      return;
    case dos::kReadFile:
      DosRead(r);
      return;
    case dos::kWriteFile:
      DosWrite(r);
      return;
    case dos::kCreateFile:
      DosCreate(r, false);
      return;
    case dos::kCreateNewFile:
      DosCreate(r, true);
      return;
    case dos::kMovePointer:
      DosMovePointer(r);
      return;
    case dos::kGetDate:
      DosDate(r);
      return;
    case dos::kGetTime:
      DosTime(r);
      return;
    case dos::kExit:
      Terminate(r.al(), ProgramExit::How::kExit);
    case dos::kDisplayChar:
      ConsoleOut(r.dl(), standardOutput);
      r.set_al(r.dl());
      return;
    case dos::kDisplayString:
      for (uint16_t offset = r.dx; self.ReadByte(r.ds, offset) != dos::kStringEnd; ++offset) {
        ConsoleOut(self.ReadByte(r.ds, offset), standardOutput);
      }
      r.set_al(dos::kStringEnd);
      return;
    case dos::kGetVersion:
      r.set_al(dosMajor);
      r.set_ah(dosMinor);
      r.bx = kOemMicrosoft;
      r.cx = 0;
      return;
    case dos::kBreakState:
      if (r.al() == dos::kGetBreak) {
        r.set_dl(breakOn ? 1 : 0);
      } else if (r.al() == dos::kSetBreak) {
        breakOn = (r.dl() & 1) != 0;
      }
      return;
    case dos::kGetPsp:
      r.bx = psp;
      return;
    default:
      return Fail(r, dos::kErrorInvalidFunction);
  }
}

void Machine::Impl::DosAllocate(platform::Regs& r) {
  ++allocationRequests;
  const bool refused = refuseAllAllocations || refusedRequests.erase(allocationRequests) > 0;
  if (refused) {
    // A refusal on demand reports less room than was asked for.
    const uint16_t largest = arena.LargestFree();
    r.bx = largest < r.bx ? largest : static_cast<uint16_t>(r.bx - 1);
    return Fail(r, dos::kErrorInsufficientMemory);
  }
  const MemoryArena::Result result = arena.Allocate(r.bx, psp);
  if (!result.ok()) {
    if (result.error == dos::kErrorInsufficientMemory) r.bx = result.value;
    return Fail(r, result.error);
  }
  r.ax = result.value;
  Succeed(r);
}

std::string Machine::Impl::PathAt(const platform::Regs& r) const {
  std::string path;
  for (uint16_t i = 0; i < dos::kMaxPathBytes; ++i) {
    const uint8_t c = self.ReadByte(r.ds, static_cast<uint16_t>(r.dx + i));
    if (c == 0) break;
    path += static_cast<char>(c);
  }
  return path;
}

void Machine::Impl::DosOpen(platform::Regs& r) {
  const std::string name = PathAt(r);
  const uint8_t access = r.al() & dos::kAccessModeMask;
  if (access > dos::kOpenForReadingAndWriting) return Fail(r, dos::kErrorInvalidAccess);
  if (name.empty()) return Fail(r, dos::kErrorFileNotFound);
  // The emulated disk is read only, but for the one file it may write.
  if (access == dos::kOpenForWriting) return DosOpenForWriting(r, name);
  if (access != dos::kOpenForReading) return Fail(r, dos::kErrorAccessDenied);

  // DOS reads the directory to find the name: a device failing there fails the open.
  DeviceFault directoryRead;
  directoryRead.area = dos::kCriticalAreaDirectory;
  directoryRead.ignoreAllowed = false;
  if (TakeInjectedFault(directoryRead) && DeviceFails(r, directoryRead) == DeviceOutcome::kFailed) return;

  // A FIFO, a socket or a device (a link to /dev/zero) is not a file that
  // DOS could read: it is a device whose driver fails, however often it is
  // asked again.
  const auto failingDevice = [this, &r] {
    DeviceFault device;
    device.characterDevice = true;
    device.driverError = dos::kGeneralFailure;
    device.persistent = true;
    device.ignoreAllowed = false;
    if (DeviceFails(r, device) != DeviceOutcome::kFailed) Fail(r, dos::kErrorAccessDenied);
  };
  const AnyCaseOpen opened = OpenInAnyCase(directory, name);
  if (!opened.folders) return Fail(r, dos::kErrorPathNotFound);
  if (!opened.found) return Fail(r, dos::kErrorFileNotFound);
  const int fd = opened.fd;
  if (fd < 0) {
    const int failed = errno;
    // A socket cannot be opened at all, but it is there: a device, as above.
    struct stat entry {};
    if (failed != ENOENT && stat(opened.path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) &&
        !S_ISDIR(entry.st_mode)) {
      return failingDevice();
    }
    return Fail(r, failed == ENOENT ? dos::kErrorFileNotFound : dos::kErrorAccessDenied);
  }

  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    // DOS does not open a directory as a file.
    close(fd);
    return Fail(r, dos::kErrorAccessDenied);
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return failingDevice();
  }
  const uint16_t handle = TakeHandle(OpenFile{fd, opened.path});
  if (handle == 0) return Fail(r, dos::kErrorTooManyOpenFiles);
  r.ax = handle;
  Succeed(r);
}

// A free DOS handle for the file; 0 (and its descriptor closed) when the
// table is full.
uint16_t Machine::Impl::TakeHandle(const OpenFile& file) {
  uint16_t handle = dos::kFirstFileHandle;
  while (handle < dos::kHandleLimit && files.count(handle) != 0) ++handle;
  if (handle == dos::kHandleLimit) {
    close(file.fd);
    return 0;
  }
  files[handle] = file;
  return handle;
}

// Whether the host path is the file the machine lets the program write: the
// same file, or the same place while neither is there yet.
bool Machine::Impl::IsWritableFile(const std::string& hostPath) const {
  if (writableFile.empty() || hostPath.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(hostPath, writableFile, error)) return true;
  return !fs::exists(hostPath, error) && !fs::exists(writableFile, error) &&
         fs::weakly_canonical(hostPath, error) == fs::weakly_canonical(writableFile, error);
}

void Machine::Impl::DosOpenForWriting(platform::Regs& r, const std::string& dosPath) {
  const AnyCasePath found = FindInAnyCase(directory, dosPath);
  if (!IsWritableFile(found.path)) return Fail(r, dos::kErrorAccessDenied);
  if (!found.folders) return Fail(r, dos::kErrorPathNotFound);
  if (!found.found) return Fail(r, dos::kErrorFileNotFound);
  const int fd = open(found.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(r, errno == ENOENT ? dos::kErrorFileNotFound : dos::kErrorAccessDenied);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return Fail(r, dos::kErrorAccessDenied);
  }
  const uint16_t handle = TakeHandle(OpenFile{fd, found.path, true});
  if (handle == 0) return Fail(r, dos::kErrorTooManyOpenFiles);
  r.ax = handle;
  Succeed(r);
}

// 3Ch makes the file or empties it, 5Bh makes only a file that is not there.
void Machine::Impl::DosCreate(platform::Regs& r, bool onlyNew) {
  const AnyCasePath found = FindInAnyCase(directory, PathAt(r));
  if (!found.folders) return Fail(r, dos::kErrorPathNotFound);
  if (!IsWritableFile(found.path)) return Fail(r, dos::kErrorAccessDenied);
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (onlyNew ? O_EXCL : O_TRUNC);
  const int fd = open(found.path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Fail(r, dos::kErrorFileExists);
    return Fail(r, errno == ENOENT || errno == ENOTDIR ? dos::kErrorPathNotFound : dos::kErrorAccessDenied);
  }
  const uint16_t handle = TakeHandle(OpenFile{fd, found.path, true});
  if (handle == 0) return Fail(r, dos::kErrorTooManyOpenFiles);
  r.ax = handle;
  Succeed(r);
}

void Machine::Impl::DosMovePointer(platform::Regs& r) {
  const auto file = files.find(r.bx);
  if (file == files.end()) return Fail(r, dos::kErrorInvalidHandle);
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (r.al() > dos::kFromEnd) return Fail(r, dos::kErrorInvalidFunction);
  const auto distance = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
  const off_t position = lseek(file->second.fd, distance, kWhence[r.al()]);
  if (position < 0) return Fail(r, dos::kErrorAccessDenied);
  r.ax = static_cast<uint16_t>(position);
  r.dx = static_cast<uint16_t>(position >> 16);
  Succeed(r);
}

std::tm Machine::Impl::LocalNow() const {
  if (localTime) return localTime();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void Machine::Impl::DosDate(platform::Regs& r) {
  const std::tm now = LocalNow();
  r.cx = static_cast<uint16_t>(now.tm_year + 1900);
  r.set_dh(static_cast<uint8_t>(now.tm_mon + 1));
  r.set_dl(static_cast<uint8_t>(now.tm_mday));
  r.set_al(static_cast<uint8_t>(now.tm_wday));
}

void Machine::Impl::DosTime(platform::Regs& r) {
  const std::tm now = LocalNow();
  r.set_ch(static_cast<uint8_t>(now.tm_hour));
  r.set_cl(static_cast<uint8_t>(now.tm_min));
  r.set_dh(static_cast<uint8_t>(now.tm_sec > 59 ? 59 : now.tm_sec));  // a leap second
  r.set_dl(0);
}

// 43h: a directory's attributes are 10h, every other entry's 20h (archive);
// the disk is read only, so they cannot be set.
void Machine::Impl::DosAttributes(platform::Regs& r) {
  if (r.al() != dos::kGetAttributes) return Fail(r, r.al() == dos::kSetAttributes ? dos::kErrorAccessDenied
                                                                                  : dos::kErrorInvalidFunction);
  const AnyCasePath where = FindInAnyCase(directory, PathAt(r));
  struct stat entry {};
  if (!where.folders) return Fail(r, dos::kErrorPathNotFound);
  if (!where.found || stat(where.path.c_str(), &entry) != 0) return Fail(r, dos::kErrorFileNotFound);
  r.cx = S_ISDIR(entry.st_mode) ? dos::kAttributeDirectory : dos::kAttributeArchive;
  Succeed(r);
}

// 4Eh: the entries of the path's directory whose names match its last
// component, in the order of their names (the host's directory has none of
// its own), each into the disk transfer area in turn by 4Fh. Directories
// only when CX asks for them; a name longer than 13 characters (what the
// area's name field holds, a 9.3 name filling it without its NUL) is never
// found.
void Machine::Impl::DosFindFirst(platform::Regs& r) {
  const std::string path = PathAt(r);
  const std::string::size_type cut = path.find_last_of("\\/:");
  const std::string pattern = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  searchFound.clear();
  searchNext = 0;
  std::string hostFolder = directory.empty() ? "." : directory;
  if (!folder.empty()) {
    const AnyCasePath where = FindInAnyCase(directory, folder);
    if (!where.folders || !where.found) return Fail(r, dos::kErrorPathNotFound);
    hostFolder = where.path;
  }
  DIR* const listing = opendir(hostFolder.c_str());
  if (listing == nullptr) return Fail(r, dos::kErrorPathNotFound);
  const bool directories = (r.cx & dos::kAttributeDirectory) != 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name.size() > dos::kDtaNameBytes || pattern.empty() ||
        !MatchesDosPattern(name, pattern))
      continue;
    struct stat info {};
    if (stat((hostFolder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !directories) continue;
    searchFound.push_back(name);
  }
  closedir(listing);
  std::sort(searchFound.begin(), searchFound.end());
  searchDirectory = hostFolder;
  if (searchFound.empty()) return Fail(r, dos::kErrorNoMoreFiles);
  DosFindNext(r);
}

void Machine::Impl::DosFindNext(platform::Regs& r) {
  if (searchNext >= searchFound.size()) return Fail(r, dos::kErrorNoMoreFiles);
  const std::string& name = searchFound[searchNext++];
  struct stat info {};
  const bool known = stat((searchDirectory + "/" + name).c_str(), &info) == 0;
  const uint16_t segment = static_cast<uint16_t>(dta >> 16);
  const uint16_t offset = static_cast<uint16_t>(dta);
  const auto at = [offset](uint16_t field) { return static_cast<uint16_t>(offset + field); };
  self.WriteByte(segment, at(dos::kDtaAttributes),
                 static_cast<uint8_t>(known && S_ISDIR(info.st_mode) ? dos::kAttributeDirectory
                                                                      : dos::kAttributeArchive));
  self.WriteWord(segment, at(dos::kDtaTime), 0);
  self.WriteWord(segment, at(dos::kDtaDate), 0);
  const uint32_t size = known && info.st_size < 0x7FFFFFFF ? static_cast<uint32_t>(info.st_size) : 0;
  self.WriteWord(segment, at(dos::kDtaSize), static_cast<uint16_t>(size));
  self.WriteWord(segment, at(dos::kDtaSize + 2), static_cast<uint16_t>(size >> 16));
  for (uint16_t i = 0; i < dos::kDtaNameBytes; ++i) {
    const uint8_t c = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    self.WriteByte(segment, at(static_cast<uint16_t>(dos::kDtaName + i)), c);
  }
  Succeed(r);
}

void Machine::Impl::DosClose(platform::Regs& r) {
  if (auto file = files.find(r.bx); file != files.end()) {
    DeviceFault directoryWrite;
    directoryWrite.area = dos::kCriticalAreaDirectory | dos::kCriticalWrite;
    const DeviceOutcome outcome =
        TakeInjectedFault(directoryWrite) ? DeviceFails(r, directoryWrite) : DeviceOutcome::kWorks;
    // The handle is given up whatever the device did.
    close(file->second.fd);
    files.erase(file);
    if (outcome != DeviceOutcome::kFailed) Succeed(r);
    return;
  }
  if (r.bx < dos::kFirstFileHandle) return Succeed(r);
  Fail(r, dos::kErrorInvalidHandle);
}

void Machine::Impl::DosRead(platform::Regs& r) {
  auto file = files.find(r.bx);
  if (file == files.end()) {
    if (r.bx < dos::kFirstFileHandle) {
      r.ax = 0;  // the console has nothing typed ahead
      return Succeed(r);
    }
    return Fail(r, dos::kErrorInvalidHandle);
  }
  if (file->second.writable) return Fail(r, dos::kErrorAccessDenied);  // opened for writing
  DeviceFault dataRead;
  dataRead.area = dos::kCriticalAreaData;
  if (TakeInjectedFault(dataRead)) {
    const DeviceOutcome outcome = DeviceFails(r, dataRead);
    if (outcome == DeviceOutcome::kFailed) return;
    if (outcome == DeviceOutcome::kIgnored) {
      // DOS goes on as if the sectors had come: the buffer keeps what it held.
      r.ax = r.cx;
      return Succeed(r);
    }
  }
  std::vector<uint8_t> bytes(r.cx);
  const ssize_t got = read(file->second.fd, bytes.data(), bytes.size());
  if (got < 0) return Fail(r, dos::kErrorAccessDenied);
  for (ssize_t i = 0; i < got; ++i) {
    self.WriteByte(r.ds, static_cast<uint16_t>(r.dx + i), bytes[static_cast<size_t>(i)]);
  }
  r.ax = static_cast<uint16_t>(got);
  Succeed(r);
}

void Machine::Impl::ConsoleOut(uint8_t byte, std::string& copy) {
  copy += static_cast<char>(byte);
  if (byte != kTab) return screen.Teletype(byte);
  // The console device expands a tab to the next multiple of eight columns.
  do {
    screen.Teletype(' ');
  } while (screen.cursor_column() % 8 != 0);
}

void Machine::Impl::DosWrite(platform::Regs& r) {
  if (r.bx == dos::kStandardOutput || r.bx == dos::kStandardError) {
    std::string& copy = r.bx == dos::kStandardOutput ? standardOutput : standardError;
    for (uint16_t i = 0; i < r.cx; ++i)
      ConsoleOut(self.ReadByte(r.ds, static_cast<uint16_t>(r.dx + i)), copy);
    r.ax = r.cx;
    return Succeed(r);
  }
  if (const auto file = files.find(r.bx); file != files.end() && file->second.writable) {
    std::vector<uint8_t> bytes(r.cx);
    for (uint16_t i = 0; i < r.cx; ++i) bytes[i] = self.ReadByte(r.ds, static_cast<uint16_t>(r.dx + i));
    const ssize_t put = write(file->second.fd, bytes.data(), bytes.size());
    if (put < 0) return Fail(r, dos::kErrorAccessDenied);
    r.ax = static_cast<uint16_t>(put);  // short on a full disk, as DOS says
    return Succeed(r);
  }
  if (files.count(r.bx) != 0 || r.bx == dos::kStandardInput) return Fail(r, dos::kErrorAccessDenied);
  Fail(r, dos::kErrorInvalidHandle);
}

void Machine::Impl::CloseAllFiles() {
  for (auto& [handle, file] : files) close(file.fd);
  files.clear();
}

// ---- Ctrl-C, critical errors and the end -------------------------------------------------

Machine::Return Machine::Impl::CallThroughVector(uint8_t number, platform::Regs& regs) {
  const size_t index = trace.RecordCallEntry(number, regs);
  // A vector that leads to no routine leads to an IRET.
  Return how = Return::kIret;
  if (const Routine* const found = routines.Find(self.Vector(number))) {
    const Routine routine = *found;
    how = routine(regs);
  }
  trace.RecordCallReturn(index, regs);
  return how;
}

// On entry to a call DOS looks for a Ctrl-C in the keyboard: always for
// character I/O, under BREAK ON for every call but the few it answers first.
void Machine::Impl::CheckBreak(platform::Regs& r) {
  const uint8_t function = r.ah();
  const bool consoleHandle = (function == dos::kReadFile || function == dos::kWriteFile) &&
                             r.bx <= dos::kStandardError && files.count(r.bx) == 0;
  const bool characterIo =
      (function >= dos::kFirstCharacterFunction && function <= dos::kLastCharacterFunction) || consoleHandle;
  const bool answeredFirst = function == dos::kBreakState || function == dos::kSetPsp ||
                             function == dos::kGetPspUndocumented || function == dos::kGetPsp;
  if (!characterIo && (!breakOn || answeredFirst)) return;
  if (keyboard.empty() || keyboard.front() != kCtrlC) return;
  keyboard.pop_front();
  for (const char c : {'^', 'C', '\r', '\n'}) ConsoleOut(static_cast<uint8_t>(c), standardOutput);
  platform::Regs handler = r;
  const Return how = CallThroughVector(dos::kBreakInterrupt, handler);
  if (how == Return::kRetf && handler.carry()) Terminate(0, ProgramExit::How::kBreak);
  // DOS starts the call again, with the registers the handler left.
  const uint16_t flags = r.flags;
  r = handler;
  r.flags = flags;
}

bool Machine::Impl::TakeInjectedFault(DeviceFault& fault) {
  if (!injectedDeviceError) return false;
  fault.driverError = *injectedDeviceError;
  fault.persistent = false;
  injectedDeviceError.reset();
  return true;
}

// DOS asks INT 24h what to do about the failing device, again after each
// Retry while the device still fails, and does what the answer says.
Machine::Impl::DeviceOutcome Machine::Impl::DeviceFails(platform::Regs& r, DeviceFault fault) {
  const bool answersOffered =
      dosMajor > dos::kAnswersMajor || (dosMajor == dos::kAnswersMajor && dosMinor >= dos::kAnswersMinor);
  for (;;) {
    uint8_t ah =
        static_cast<uint8_t>((fault.characterDevice ? dos::kCriticalCharacterDevice : 0) | fault.area);
    if (answersOffered) {
      ah = static_cast<uint8_t>(ah | dos::kCriticalRetryAllowed | dos::kCriticalFailAllowed |
                                (fault.ignoreAllowed ? dos::kCriticalIgnoreAllowed : 0));
    }
    platform::Regs handler = r;
    handler.set_ah(ah);
    handler.set_al(fault.characterDevice ? 0 : kDriveC);
    handler.di = fault.driverError;
    const Return how = CallThroughVector(dos::kCriticalErrorInterrupt, handler);
    if (how == Return::kToProgram) {
      // The handler dropped DOS's frame: the program sees its AX and carry.
      r.ax = handler.ax;
      r.flags = static_cast<uint16_t>((r.flags & ~platform::Regs::kCarryFlag) |
                                      (handler.flags & platform::Regs::kCarryFlag));
      return DeviceOutcome::kFailed;
    }
    uint8_t answer = handler.al();
    // An answer that the call does not allow becomes Fail; without the
    // answers of DOS 3.1, Fail is not one and ends the program as Abort does.
    if (answersOffered && answer == dos::kCriticalIgnore && !fault.ignoreAllowed) answer = dos::kCriticalFail;
    if (!answersOffered && answer == dos::kCriticalFail) answer = dos::kCriticalAbort;
    switch (answer) {
      case dos::kCriticalIgnore:
        return DeviceOutcome::kIgnored;
      case dos::kCriticalRetry:
        if (fault.persistent) continue;
        return DeviceOutcome::kWorks;
      case dos::kCriticalFail:
        Fail(r, dos::kErrorFail);
        return DeviceOutcome::kFailed;
      default:
        Terminate(0, ProgramExit::How::kCriticalError);
    }
  }
}

// DOS puts back the vectors that the PSP kept; the program's blocks, files
// and other vectors stay as it left them, so that what it did not give back shows.
void Machine::Impl::Terminate(uint8_t status, ProgramExit::How how) {
  const auto restore = [this](uint8_t number, uint16_t offset) {
    self.SetVector(number, uint32_t{self.ReadWord(psp, static_cast<uint16_t>(offset + 2))} << 16 |
                               self.ReadWord(psp, offset));
  };
  restore(dos::kTerminateInterrupt, dos::kPspTerminateVector);
  restore(dos::kBreakInterrupt, dos::kPspBreakVector);
  restore(dos::kCriticalErrorInterrupt, dos::kPspCriticalErrorVector);
  throw ProgramExit{status, how};
}

// ---- the Machine's DOS settings ----------------------------------------------------------

void Machine::SetDirectory(const std::string& directory) { impl_->directory = directory; }
const std::string& Machine::Directory() const { return impl_->directory; }
const std::string& Machine::StandardOutput() const { return impl_->standardOutput; }
const std::string& Machine::StandardError() const { return impl_->standardError; }

void Machine::SetDosVersion(uint8_t major, uint8_t minor) {
  impl_->dosMajor = major;
  impl_->dosMinor = minor;
}
size_t Machine::OpenFiles() const { return impl_->files.size(); }
void Machine::SetWritableFile(const std::string& hostPath) { impl_->writableFile = hostPath; }
void Machine::SetLocalTime(std::function<std::tm()> now) { impl_->localTime = std::move(now); }

Machine::HostFile Machine::FileBehind(uint16_t handle) const {
  const auto file = impl_->files.find(handle);
  if (file == impl_->files.end()) return {};
  return HostFile{file->second.fd, file->second.path};
}

void Machine::SetCommandTail(const std::string& tail) {
  const uint16_t psp = impl_->psp;
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(tail.size(), dos::kCommandTailBytes));
  WriteByte(psp, dos::kPspCommandTail, static_cast<uint8_t>(count));
  for (uint16_t i = 0; i < count; ++i)
    WriteByte(psp, static_cast<uint16_t>(dos::kPspCommandText + i), static_cast<uint8_t>(tail[i]));
  WriteByte(psp, static_cast<uint16_t>(dos::kPspCommandText + count), '\r');
}

bool Machine::SetEnvironment(const std::vector<std::string>& strings, const std::string& programPath) {
  std::string block;
  for (const std::string& text : strings) block += text + '\0';
  block += '\0';
  if (!programPath.empty()) {
    block += static_cast<char>(dos::kEnvironmentProgramPaths);
    block += '\0';
    block += programPath + '\0';
  }
  const uint16_t psp = impl_->psp;
  if (const uint16_t old = ReadWord(psp, dos::kPspEnvironment); old != 0) impl_->arena.Free(old);
  WriteWord(psp, dos::kPspEnvironment, 0);
  if (block.size() > 0xFFF0) return false;
  const uint16_t paragraphs = static_cast<uint16_t>((block.size() + x86::kParagraphBytes - 1) / x86::kParagraphBytes);
  const MemoryArena::Result taken = impl_->arena.Allocate(paragraphs, psp);
  if (!taken.ok()) return false;
  for (size_t i = 0; i < block.size(); ++i)
    WriteByte(taken.value, static_cast<uint16_t>(i), static_cast<uint8_t>(block[i]));
  WriteWord(psp, dos::kPspEnvironment, taken.value);
  return true;
}

void Machine::PressCtrlC() { impl_->keyboard.push_back(kCtrlC); }
size_t Machine::KeysWaiting() const { return impl_->keyboard.size(); }
void Machine::SetBreak(bool on) { impl_->breakOn = on; }
bool Machine::BreakOn() const { return impl_->breakOn; }

void Machine::FailNextDeviceOperation(uint8_t driverError) { impl_->injectedDeviceError = driverError; }

}  // namespace host
