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
#include <cstdio>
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
constexpr int32_t kWholeHeapBytes = 999999;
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

// Texts whose even bytes count up and odd bytes are 0: every word in them
// looks like a small handle, so a walk that took text for a record shows.
std::string TextFor(uint32_t step, uint16_t length) {
  std::string text(length, '\0');
  for (uint16_t i = 0; i < length; i += 2) text[i] = static_cast<char>(step + i / 2);
  return text;
}

CountedString Counted(const std::string& text) {
  return CountedString{static_cast<uint16_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())};
}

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

  // The handle a step names: one the store issued, one it never issued, or 0.
  uint16_t PickHandle(uint8_t choice) {
    if (choice == 0) return 0;
    std::vector<uint16_t> held;
    for (const StoreModel::Page& page : model_.pages) {
      for (const StoreModel::Record& r : page.records) held.push_back(r.handle);
    }
    if (held.empty() || choice >= 0xF0) return static_cast<uint16_t>(model_.lastHandle + 1 + (choice & 0x0F));
    return held[choice % held.size()];
  }

  bool PageMayBeAdded() const { return static_cast<int>(model_.pages.size()) < kMostPages; }
  // Whether the memory at hand guarantees that a page can be added.
  bool PageSurelyAdded() {
    const int pages = static_cast<int>(model_.pages.size());
    if (pages >= kMostPages) return false;
    if (!expanded_) return machine_.arena().LargestFree() >= kParagraphsPerPage;
    // Growing n pages by a copy needs n + 1 free pages beside the n held.
    return ems_->FreePages() >= pages + 1;
  }

  // FarStore: FarPut, and on noRoom a page and FarPut again; error 7 when
  // no page can be added.
  void Store(uint16_t handle, const std::string& text) {
    const uint16_t asked = handle;
    uint16_t modelHandle = handle;
    const std::string cut = text.substr(0, store::kMaxTextBytes);
    const auto [noRoom, notFound] = model_.Put(modelHandle, cut);
    const bool needsPage = notFound == 0 && noRoom != 0;
    bool mayAdd = false;
    bool surely = false;
    StoreModel unchanged;
    if (needsPage) {
      unchanged = model_;
      mayAdd = PageMayBeAdded();
      surely = PageSurelyAdded();
      if (mayAdd) {
        model_.AddPage();
        model_.Put(modelHandle, cut);
      }
    }
    const int32_t heapBefore = platform::FarHeapBalance();
    int status = -1;
    try {
      store::FarStore(handle, Counted(text));
    } catch (const host::ProgramExit& exit) {
      status = exit.status;
    }
    if (status == -1) {
      if (needsPage && !mayAdd) Fail("FarStore added a page beyond 128");
      if (handle != modelHandle) {
        Fail("FarStore gave handle " + std::to_string(handle) + ", expected " + std::to_string(modelHandle));
      }
      if (platform::FarHeapBalance() != heapBefore) Fail("FarStore left the far heap changed");
      return;
    }
    // Error 7: no page could be added, and nothing was stored.
    if (status != platform::kErrorOutOfMemory) Fail("FarStore ended with status " + std::to_string(status));
    if (!needsPage) Fail("FarStore ran out of memory without needing a page");
    if (surely) Fail("FarStore ran out of memory with room for a page");
    if (handle != asked) Fail("FarStore wrote a handle and ran out of memory");
    model_ = unchanged;
    ended_ = true;
  }

  void Put(uint16_t handle, const std::string& text) {
    uint16_t modelHandle = handle;
    const auto [noRoom, notFound] = model_.Put(modelHandle, text);
    int16_t gotNoRoom = 7;
    int16_t gotNotFound = 7;
    store::FarPut(handle, Counted(text), gotNoRoom, gotNotFound);
    if (gotNoRoom != noRoom || gotNotFound != notFound) {
      Fail("FarPut gave noRoom " + std::to_string(gotNoRoom) + " notFound " + std::to_string(gotNotFound) +
           ", expected " + std::to_string(noRoom) + " and " + std::to_string(notFound));
    }
    if (handle != modelHandle) {
      Fail("FarPut gave handle " + std::to_string(handle) + ", expected " + std::to_string(modelHandle));
    }
  }

  void Get(uint16_t handle) {
    const std::string expected = model_.Get(handle);
    const CountedString& got = store::FarGet(handle);
    const std::string text(reinterpret_cast<const char*>(got.text), got.length);
    if (text != expected) {
      Fail("FarGet(" + std::to_string(handle) + ") gave " + std::to_string(text.size()) +
           " bytes, expected " + std::to_string(expected.size()));
    }
  }

  void AddPage() {
    const bool guaranteed = PageSurelyAdded();
    const bool allowed = PageMayBeAdded();
    int16_t status = 7;
    store::FarAddPage(status);
    if (status == 0) {
      if (!allowed) Fail("FarAddPage added a page beyond 128");
      model_.AddPage();
    } else if (status != -1) {
      Fail("FarAddPage status " + std::to_string(status));
    } else if (guaranteed) {
      Fail("FarAddPage refused with room for a page");
    }
  }

  // FarDone (or FarRelease): every DOS block and EMS page back as at the start.
  void Done(bool front) {
    const int32_t heapBefore = platform::FarHeapBalance();
    if (front) {
      store::FarDone();
      if (platform::FarHeapBalance() != heapBefore + kWholeHeapBytes) Fail("FarDone's far-heap adjustment");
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
      if (freeBytes != model_.pages[i].Free()) {
        Fail("page " + std::to_string(i) + " freeBytes " + std::to_string(freeBytes) + ", expected " +
             std::to_string(model_.pages[i].Free()));
        continue;
      }
      if (!walk[i]) continue;
      const uint16_t segment = store::detail::MapPage(i);
      const uint8_t* bytes = machine_.Linear(uint32_t{segment} * 16);
      std::vector<StoreModel::Record> records;
      const int used = kStorePageBytes - freeBytes;
      int position = 0;
      while (position < used) {
        if (position + kStoreRecordHeader > used) break;
        StoreModel::Record r;
        r.handle = static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
        const int length = bytes[position + 2];
        if (position + kStoreRecordHeader + length > used) break;
        r.text.assign(reinterpret_cast<const char*>(bytes + position + kStoreRecordHeader), length);
        records.push_back(std::move(r));
        position += kStoreRecordHeader + length;
      }
      if (position != used) {
        Fail("page " + std::to_string(i) + ": the records end at " + std::to_string(position) + ", not at " +
             std::to_string(used));
      } else if (records != model_.pages[i].records) {
        Fail("page " + std::to_string(i) + " holds " + std::to_string(records.size()) + " records, not the " +
             std::to_string(model_.pages[i].records.size()) + " expected, or not those");
      }
    }
  }

  void Run(ByteReader& in, const uint16_t initArgument) {
    Init(initArgument);
    while (!in.Empty() && step_ < kMostOperations && !ended_ && failures.empty()) {
      ++step_;
      const uint8_t operation = in.Below(kOperations);
      switch (operation) {
        case kStoreNew:
          Store(0, TextFor(step_, static_cast<uint16_t>(in.Word() % (kLongestStoreText + 1))));
          break;
        case kStoreHeld: {
          const uint16_t handle = PickHandle(in.Byte());
          Store(handle, TextFor(step_, static_cast<uint16_t>(in.Word() % (kLongestStoreText + 1))));
          break;
        }
        case kPutNew:
          Put(0, TextFor(step_, in.Byte()));
          break;
        case kPutHeld: {
          const uint16_t handle = PickHandle(in.Byte());
          Put(handle, TextFor(step_, static_cast<uint16_t>(in.Byte() % (kLongestPutText + 1))));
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
            Store(0, TextFor(step_ + n, length));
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
