// The string store from an operation script. The input:
//   byte 0  bit 0 an expanded-memory manager; bits 1-2 FarInit's argument
//           (15, 0, 256, 101h)
//   byte 1  the manager's free pages (0 to 31)
//   then operations, one opcode byte each and the bytes it takes:
//     FarStore of a new text (length word, 0-300); FarStore under a handle;
//     FarPut of a new text and under a handle (lengths 0-255); FarGet;
//     FarAddPage; FarDone or FarRelease then FarInit again; FarStore of a
//     run of new texts
// The handle operations take one byte: mostly a handle the store issued,
// sometimes one it never issued, or 0. After every step the pages are read
// through the store's own MapPage and must hold what fuzz/store_model.h
// holds, record by record, packed from offset 0 up to 16,384 - freeBytes;
// FarGet, noRoom, notFound and FarAddPage's status must be what the model
// says, and at the end FarDone gives back every DOS block and EMS page.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_cases.h"
#include "fuzz/pc_state.h"
#include "fuzz/store_model.h"
#include "platform/counted_string.h"
#include "platform/host/ems_driver.h"
#include "platform/host/machine.h"
#include "platform/runtime.h"
#include "store/far_store.h"
#include "store/farstrq.h"
#include "store/store_state.h"

namespace fuzz {

namespace {

constexpr uint16_t kInitArguments[] = {15, 0, 256, 0x101};
constexpr uint8_t kEmsPageMask = 0x1F;
constexpr size_t kMostOperations = 400;
constexpr uint16_t kLongestStoreText = 300;
constexpr uint16_t kLongestPutText = 255;
constexpr uint16_t kParagraphsPerPage = 1024;
constexpr int kMostPages = 128;

enum Operation : uint8_t {
  kStoreNew,
  kStoreHeld,
  kPutNew,
  kPutHeld,
  kGet,
  kAddPage,
  kRestart,
  kStoreRun,
  kOperations
};

class StoreRun {
 public:
  StoreRun(bool withEms, uint16_t emsPages) : machine_(FreshMachine()) {
    if (withEms) {
      host::EmsConfig config;
      config.freePages = emsPages;
      ems_ = std::make_unique<host::EmsDriver>(machine_, config);
    }
    initial_ = TakePcState(machine_, ems_.get());
  }

  std::string failures;

  void Fail(const std::string& fact) {
    if (failures.size() < 4000) failures += "step " + std::to_string(step_) + ": " + fact + "\n";
  }

  void Init(uint16_t argument) {
    store::FarInit(argument);
    model_ = StoreModel{};
    expanded_ = ems_ != nullptr && (argument & 0xFF) != 0;
  }

  // The handle a step names: one the store holds, one it never issued, or 0.
  uint16_t PickHandle(uint8_t choice) {
    if (choice == 0) return 0;
    if (model_.records == 0 || choice >= 0xF0) {
      return static_cast<uint16_t>(model_.lastHandle + 1 + (choice & 0x0F));
    }
    return model_.HandleAt(choice % model_.records);
  }

  // The script's text as the program passes it.
  CountedString Bytes(const ScriptText& text) {
    for (uint16_t i = 0; i < text.length; ++i) buffer_[i] = text.At(i);
    return CountedString{text.length, buffer_};
  }

  bool PageMayBeAdded() const { return static_cast<int>(model_.pages.size()) < kMostPages; }
  // Whether the memory at hand guarantees that a page can be added.
  bool PageSurelyAdded() {
    const int pages = static_cast<int>(model_.pages.size());
    if (pages >= kMostPages) return false;
    // A store that began in expanded memory stays there while the manager
    // has pages, and moves to conventional memory when it has none.
    if (!expanded_ || store::detail::state.storeMode == store::detail::kConventional)
      return machine_.arena().LargestFree() >= kParagraphsPerPage;
    // The manager grows the handle in place: one free page is enough.
    return ems_->FreePages() >= 1;
  }

  // FarStore: FarPut, and on noRoom a page and FarPut again; error 7 when
  // no page can be added.
  void Store(uint16_t handle, const ScriptText& text) {
    const uint16_t asked = handle;
    uint16_t modelHandle = handle;
    const ScriptText cut = text.Cut(store::kMaxTextBytes);
    const auto [noRoom, notFound] = model_.Put(modelHandle, cut);
    const bool needsPage = notFound == 0 && noRoom != 0;
    const bool mayAdd = needsPage && PageMayBeAdded();
    const bool surely = needsPage && PageSurelyAdded();
    int status = -1;
    try {
      store::FarStore(handle, Bytes(text));
    } catch (const host::ProgramExit& exit) {
      status = exit.status;
    }
    if (status == -1) {
      if (needsPage && !mayAdd) Fail("FarStore added a page beyond 128");
      if (mayAdd) {
        model_.AddPage();
        model_.Put(modelHandle, cut);
      }
      if (handle != modelHandle) {
        Fail("FarStore gave handle " + std::to_string(handle) + ", expected " + std::to_string(modelHandle));
      }
      return;
    }
    // Error 7: no page could be added, and nothing was stored.
    if (status != static_cast<int>(platform::RunTimeError::kOutOfMemory))
      Fail("FarStore ended with status " + std::to_string(status));
    if (!needsPage) Fail("FarStore ran out of memory without needing a page");
    if (surely) Fail("FarStore ran out of memory with room for a page");
    if (handle != asked) Fail("FarStore wrote a handle and ran out of memory");
    ended_ = true;
  }

  void Put(uint16_t handle, const ScriptText& text) {
    uint16_t modelHandle = handle;
    const auto [noRoom, notFound] = model_.Put(modelHandle, text);
    int16_t gotNoRoom = 7;
    int16_t gotNotFound = 7;
    store::FarPut(handle, Bytes(text), gotNoRoom, gotNotFound);
    if (gotNoRoom != noRoom || gotNotFound != notFound) {
      Fail("FarPut gave noRoom " + std::to_string(gotNoRoom) + " notFound " + std::to_string(gotNotFound) +
           ", expected " + std::to_string(noRoom) + " and " + std::to_string(notFound));
    }
    if (handle != modelHandle) {
      Fail("FarPut gave handle " + std::to_string(handle) + ", expected " + std::to_string(modelHandle));
    }
  }

  void Get(uint16_t handle) {
    const ScriptText* expected = model_.Get(handle);
    const CountedString& got = store::FarGet(handle);
    const bool right = expected == nullptr ? got.length == 0 : expected->Matches(got.text, got.length);
    if (!right) {
      Fail("FarGet(" + std::to_string(handle) + ") gave " + std::to_string(got.length) + " bytes, expected " +
           std::to_string(expected == nullptr ? 0 : expected->length) + " of its text");
    }
  }

  void AddPage() {
    const bool surely = PageSurelyAdded();
    const bool allowed = PageMayBeAdded();
    int16_t status = 7;
    store::FarAddPage(status);
    if (status == 0) {
      if (!allowed) Fail("FarAddPage added a page beyond 128");
      model_.AddPage();
    } else if (status != -1) {
      Fail("FarAddPage status " + std::to_string(status));
    } else if (surely) {
      Fail("FarAddPage refused with room for a page");
    }
  }

  // FarDone (or FarRelease): every DOS block and EMS page back as at the start.
  void Done(bool front) {
    if (front) {
      store::FarDone();
    } else {
      store::FarRelease();
    }
    failures += DescribeDifferences("step " + std::to_string(step_) + " after FarDone", initial_,
                                    TakePcState(machine_, ems_.get()));
    model_ = StoreModel{};
  }

  // The pages as the store holds them, read through its own MapPage: every
  // page's free bytes after each step, and the records of each page the step
  // changed; the records of every page each 16th step and at the end.
  void CheckPages(bool everyPage) {
    const store::detail::StoreState& state = store::detail::state;
    if (state.pageCount != model_.pages.size()) {
      Fail(std::to_string(state.pageCount) + " pages, expected " + std::to_string(model_.pages.size()));
      return;
    }
    if (!expanded_ && ems_ != nullptr &&
        (ems_->FreePages() != ems_->TotalPages() || ems_->OpenHandles() != 1)) {
      Fail("a conventional store took expanded memory");
    }
    std::vector<bool> walk(state.pageCount, everyPage);
    for (const size_t page : model_.touched) {
      if (page < walk.size()) walk[page] = true;
    }
    model_.touched.clear();
    for (uint8_t i = 0; i < state.pageCount; ++i) {
      const uint16_t freeBytes = state.pageTable[i].freeBytes;
      const StoreModel::Page& expected = model_.pages[i];
      if (freeBytes != expected.Free()) {
        Fail("page " + std::to_string(i) + " freeBytes " + std::to_string(freeBytes) + ", expected " +
             std::to_string(expected.Free()));
        continue;
      }
      if (!walk[i]) continue;
      const uint16_t segment = store::detail::MapPage(i);
      const uint8_t* bytes = machine_.Linear(uint32_t{segment} * 16);
      const int used = kStorePageBytes - freeBytes;
      int position = 0;
      size_t n = 0;
      bool same = true;
      while (position + kStoreRecordHeader <= used) {
        const uint16_t handle = static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
        const uint16_t length = bytes[position + 2];
        if (position + kStoreRecordHeader + length > used) break;
        if (n >= expected.records.size() || expected.records[n].handle != handle ||
            !expected.records[n].text.Matches(bytes + position + kStoreRecordHeader, length)) {
          same = false;
        }
        ++n;
        position += kStoreRecordHeader + length;
      }
      if (position != used) {
        Fail("page " + std::to_string(i) + ": the records end at " + std::to_string(position) + ", not at " +
             std::to_string(used));
      } else if (!same || n != expected.records.size()) {
        Fail("page " + std::to_string(i) + " holds " + std::to_string(n) + " records, not the " +
             std::to_string(expected.records.size()) + " expected, or not those");
      }
    }
  }

  ScriptText TextOf(uint32_t seed, uint16_t length) const { return ScriptText{seed, length}; }

  void Run(ByteReader& in, const uint16_t initArgument) {
    Init(initArgument);
    while (!in.Empty() && step_ < kMostOperations && !ended_ && failures.empty()) {
      ++step_;
      const uint8_t operation = in.Below(kOperations);
      switch (operation) {
        case kStoreNew:
          Store(0, TextOf(step_, static_cast<uint16_t>(in.Word() % (kLongestStoreText + 1))));
          break;
        case kStoreHeld: {
          const uint16_t handle = PickHandle(in.Byte());
          Store(handle, TextOf(step_, static_cast<uint16_t>(in.Word() % (kLongestStoreText + 1))));
          break;
        }
        case kPutNew:
          Put(0, TextOf(step_, in.Byte()));
          break;
        case kPutHeld: {
          const uint16_t handle = PickHandle(in.Byte());
          Put(handle, TextOf(step_, static_cast<uint16_t>(in.Byte() % (kLongestPutText + 1))));
          break;
        }
        case kGet:
          Get(PickHandle(in.Byte()));
          break;
        case kAddPage:
          AddPage();
          break;
        case kRestart: {
          const uint8_t how = in.Byte();
          Done((how & 1) == 0);
          Init(kInitArguments[(how >> 1) & 3]);
          break;
        }
        case kStoreRun: {
          const uint8_t count = in.Byte();
          const uint16_t length = static_cast<uint16_t>(in.Byte() + (count & 1 ? 45 : 0));
          for (uint8_t n = 0; n < count && !ended_ && failures.empty(); ++n) {
            Store(0, TextOf(step_ * 256 + n, length));
          }
          break;
        }
        default:
          break;
      }
      if (failures.empty()) CheckPages(step_ % 16 == 0);
    }
    if (failures.empty()) CheckPages(true);
    Done(true);
  }

 private:
  host::Machine& machine_;
  std::unique_ptr<host::EmsDriver> ems_;
  PcState initial_;
  StoreModel model_;
  bool expanded_ = false;
  bool ended_ = false;
  uint32_t step_ = 0;
  uint8_t buffer_[kLongestStoreText];
};

}  // namespace

std::string RunStoreCase(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t setup = in.Byte();
  const uint16_t emsPages = in.Byte() & kEmsPageMask;
  StoreRun run((setup & 1) != 0, emsPages);
  run.Run(in, kInitArguments[(setup >> 1) & 3]);
  return run.failures;
}

}  // namespace fuzz
