// The DOS answers of the emulated PC (INT 21h): vectors, the memory arena,
// read-only files in the machine's directory, the console handles, the end
// of the program. Errors come back as DOS gives them: carry set, code in AX.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "platform/dos_services.h"
#include "platform/host/machine_impl.h"

namespace host {

namespace {
constexpr uint8_t kDisplayChar = 0x02;
constexpr uint8_t kDisplayString = 0x09;
constexpr uint8_t kVersion = 0x30;
constexpr uint8_t kGetPsp = 0x62;

constexpr uint16_t kErrorInvalidFunction = 1;
constexpr uint16_t kErrorFileNotFound = 2;
constexpr uint16_t kErrorPathNotFound = 3;
constexpr uint16_t kErrorTooManyFiles = 4;
constexpr uint16_t kErrorAccessDenied = 5;
constexpr uint16_t kErrorInvalidHandle = 6;
constexpr uint16_t kErrorInvalidAccess = 12;

constexpr uint16_t kStdin = 0;
constexpr uint16_t kStdout = 1;
constexpr uint16_t kStderr = 2;
constexpr uint8_t kAccessModeMask = 0x07;
constexpr uint8_t kReadOnly = 0;
constexpr uint8_t kReadWrite = 2;
constexpr uint16_t kMaxPath = 128;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kStringEnd = '$';
constexpr uint16_t kDosVersion = 0x0005;  // AL 5, AH 0: DOS 5.0
constexpr uint16_t kOemMicrosoft = 0xFF00;

void Succeed(platform::Regs& r) { r.flags = static_cast<uint16_t>(r.flags & ~platform::Regs::kCarryFlag); }
void Fail(platform::Regs& r, uint16_t error) {
  r.ax = error;
  r.flags = static_cast<uint16_t>(r.flags | platform::Regs::kCarryFlag);
}
}  // namespace

void Machine::Impl::Dos(platform::Regs& r) {
  namespace dos = platform::dos;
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
        if (result.error == MemoryArena::kErrorNoMemory) r.bx = result.value;
        return Fail(r, result.error);
      }
      return Succeed(r);
    }
    case dos::kOpenFile:
      DosOpen(r);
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
    case dos::kExit:
      throw ProgramExit{r.al()};
    case kDisplayChar:
      ConsoleOut(r.dl(), standardOutput);
      r.set_al(r.dl());
      return;
    case kDisplayString:
      for (uint16_t offset = r.dx; self.ReadByte(r.ds, offset) != kStringEnd; ++offset) {
        ConsoleOut(self.ReadByte(r.ds, offset), standardOutput);
      }
      r.set_al(kStringEnd);
      return;
    case kVersion:
      r.ax = kDosVersion;
      r.bx = kOemMicrosoft;
      r.cx = 0;
      return;
    case kGetPsp:
      r.bx = psp;
      return;
    default:
      return Fail(r, kErrorInvalidFunction);
  }
}

void Machine::Impl::DosAllocate(platform::Regs& r) {
  ++allocationRequests;
  const bool refused = refuseAllAllocations || refusedRequests.erase(allocationRequests) > 0;
  if (refused) {
    // A refusal on demand reports less room than was asked for.
    const uint16_t largest = arena.LargestFree();
    r.bx = largest < r.bx ? largest : static_cast<uint16_t>(r.bx - 1);
    return Fail(r, MemoryArena::kErrorNoMemory);
  }
  const MemoryArena::Result result = arena.Allocate(r.bx, psp);
  if (!result.ok()) {
    if (result.error == MemoryArena::kErrorNoMemory) r.bx = result.value;
    return Fail(r, result.error);
  }
  r.ax = result.value;
  Succeed(r);
}

void Machine::Impl::DosOpen(platform::Regs& r) {
  std::string name;
  for (uint16_t i = 0; i < kMaxPath; ++i) {
    const uint8_t c = self.ReadByte(r.ds, static_cast<uint16_t>(r.dx + i));
    if (c == 0) break;
    name += static_cast<char>(c);
  }
  const uint8_t access = r.al() & kAccessModeMask;
  if (access > kReadWrite) return Fail(r, kErrorInvalidAccess);
  // The emulated disk is read only.
  if (access != kReadOnly) return Fail(r, kErrorAccessDenied);
  // Names only: the machine's directory is the one directory there is.
  if (name.find_first_of("\\/:") != std::string::npos) return Fail(r, kErrorPathNotFound);
  if (name.empty()) return Fail(r, kErrorFileNotFound);

  const std::string dirPath = directory.empty() ? "." : directory;
  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return Fail(r, kErrorPathNotFound);
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  if (found.empty()) return Fail(r, kErrorFileNotFound);

  uint16_t handle = kFirstUserHandle;
  while (handle < kHandleLimit && files.count(handle) != 0) ++handle;
  if (handle == kHandleLimit) return Fail(r, kErrorTooManyFiles);
  const int fd = open((dirPath + "/" + found).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(r, kErrorAccessDenied);
  files[handle] = fd;
  r.ax = handle;
  Succeed(r);
}

void Machine::Impl::DosClose(platform::Regs& r) {
  if (auto file = files.find(r.bx); file != files.end()) {
    close(file->second);
    files.erase(file);
    return Succeed(r);
  }
  if (r.bx < kFirstUserHandle) return Succeed(r);
  Fail(r, kErrorInvalidHandle);
}

void Machine::Impl::DosRead(platform::Regs& r) {
  auto file = files.find(r.bx);
  if (file == files.end()) {
    if (r.bx < kFirstUserHandle) {
      r.ax = 0;  // the console has nothing typed ahead
      return Succeed(r);
    }
    return Fail(r, kErrorInvalidHandle);
  }
  std::vector<uint8_t> bytes(r.cx);
  const ssize_t got = read(file->second, bytes.data(), bytes.size());
  if (got < 0) return Fail(r, kErrorAccessDenied);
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
  if (r.bx == kStdout || r.bx == kStderr) {
    std::string& copy = r.bx == kStdout ? standardOutput : standardError;
    for (uint16_t i = 0; i < r.cx; ++i)
      ConsoleOut(self.ReadByte(r.ds, static_cast<uint16_t>(r.dx + i)), copy);
    r.ax = r.cx;
    return Succeed(r);
  }
  if (files.count(r.bx) != 0 || r.bx == kStdin) return Fail(r, kErrorAccessDenied);
  Fail(r, kErrorInvalidHandle);
}

void Machine::Impl::CloseAllFiles() {
  for (auto& [handle, fd] : files) close(fd);
  files.clear();
}

// ---- the Machine's DOS settings ----------------------------------------------------------

void Machine::SetDirectory(const std::string& directory) { impl_->directory = directory; }
const std::string& Machine::StandardOutput() const { return impl_->standardOutput; }
const std::string& Machine::StandardError() const { return impl_->standardError; }

}  // namespace host
