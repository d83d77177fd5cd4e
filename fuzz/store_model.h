// The string store as its callers see it: pages of records in table order,
// new records in the first page with room, a replacement in its own page
// while the growth fits, else moved whole to the first other page with
// room. Independent of the backing: where the pages lie and how they grow
// is not modelled, only what they hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace fuzz {

inline constexpr int kStorePageBytes = 16384;
inline constexpr int kStoreRecordHeader = 3;

// A text of the script, made from a seed: the model keeps two numbers, not
// the bytes. Even bytes count up from the seed and odd bytes are 0, so every
// word in a text looks like a small handle, and a walk that took text for a
// record shows.
struct ScriptText {
  uint32_t seed = 0;
  uint16_t length = 0;

  uint8_t At(uint16_t i) const { return i % 2 != 0 ? 0 : static_cast<uint8_t>(seed + i / 2); }
  ScriptText Cut(uint16_t most) const { return ScriptText{seed, std::min(length, most)}; }
  bool Matches(const uint8_t* bytes, uint16_t count) const {
    if (count != length) return false;
    for (uint16_t i = 0; i < count; ++i) {
      if (bytes[i] != At(i)) return false;
    }
    return true;
  }
};

struct StoreModel {
  struct Record {
    uint16_t handle = 0;
    ScriptText text;
  };
  struct Page {
    std::vector<Record> records;
    int used = 0;
    int Free() const { return kStorePageBytes - used; }
    void Add(const Record& record) {
      used += kStoreRecordHeader + record.text.length;
      records.push_back(record);
    }
  };

  std::vector<Page> pages;
  uint16_t lastHandle = 0;
  size_t records = 0;
  // Pages changed since the caller last cleared this, by index.
  std::vector<size_t> touched;

  void AddPage() {
    pages.emplace_back();
    touched.push_back(pages.size() - 1);
  }

  // FarPut's flags as {noRoom, notFound}; a new handle lands in `handle`.
  // Nothing changes unless both are 0.
  std::pair<int16_t, int16_t> Put(uint16_t& handle, const ScriptText& text) {
    if (pages.empty()) return {1, 0};
    const int bytes = kStoreRecordHeader + text.length;
    if (handle == 0) {
      Page* page = FirstWithRoom(bytes, nullptr);
      if (page == nullptr) return {1, 0};
      handle = ++lastHandle;
      page->Add(Record{handle, text});
      ++records;
      Touch(page);
      return {0, 0};
    }
    Page* home = nullptr;
    size_t at = 0;
    if (!Find(handle, home, at)) return {0, -1};
    Record& record = home->records[at];
    const int growth = static_cast<int>(text.length) - static_cast<int>(record.text.length);
    if (growth <= home->Free()) {
      record.text = text;
      home->used += growth;
      Touch(home);
      return {0, 0};
    }
    Page* target = FirstWithRoom(bytes, home);
    if (target == nullptr) return {1, 0};
    home->used -= kStoreRecordHeader + record.text.length;
    home->records.erase(home->records.begin() + static_cast<long>(at));
    target->Add(Record{handle, text});
    Touch(home);
    Touch(target);
    return {0, 0};
  }

  // The text under the handle; nullptr for 0 and for a handle not held.
  const ScriptText* Get(uint16_t handle) const {
    if (handle == 0) return nullptr;
    for (const Page& page : pages) {
      for (const Record& r : page.records) {
        if (r.handle == handle) return &r.text;
      }
    }
    return nullptr;
  }

  // The handle of the index-th record in table and page order.
  uint16_t HandleAt(size_t index) const {
    for (const Page& page : pages) {
      if (index < page.records.size()) return page.records[index].handle;
      index -= page.records.size();
    }
    return 0;
  }

 private:
  void Touch(const Page* page) { touched.push_back(static_cast<size_t>(page - pages.data())); }
  Page* FirstWithRoom(int bytes, const Page* except) {
    for (Page& page : pages) {
      if (&page != except && page.Free() >= bytes) return &page;
    }
    return nullptr;
  }
  bool Find(uint16_t handle, Page*& page, size_t& at) {
    for (Page& p : pages) {
      for (size_t i = 0; i < p.records.size(); ++i) {
        if (p.records[i].handle == handle) {
          page = &p;
          at = i;
          return true;
        }
      }
    }
    return false;
  }
};

}  // namespace fuzz
