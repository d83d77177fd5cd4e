// The string store as its callers see it: pages of records in table order,
// new records in the first page with room, a replacement in its own page
// while the growth fits, else moved whole to the first other page with
// room. Independent of the backing: where the pages lie and how they grow
// is not modelled, only what they hold.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

inline constexpr int kStorePageBytes = 16384;
inline constexpr int kStoreRecordHeader = 3;

struct StoreModel {
  struct Record {
    uint16_t handle = 0;
    std::string text;
    bool operator==(const Record&) const = default;
  };
  struct Page {
    std::vector<Record> records;
    int used = 0;
    int Free() const { return kStorePageBytes - used; }
    void Add(Record record) {
      used += kStoreRecordHeader + static_cast<int>(record.text.size());
      records.push_back(std::move(record));
    }
  };

  std::vector<Page> pages;
  uint16_t lastHandle = 0;
  // Pages changed since the caller last cleared this, by index.
  std::vector<size_t> touched;

  void AddPage() {
    pages.emplace_back();
    touched.push_back(pages.size() - 1);
  }

  // FarPut's flags as {noRoom, notFound}; a new handle lands in `handle`.
  std::pair<int16_t, int16_t> Put(uint16_t& handle, const std::string& text) {
    if (pages.empty()) return {1, 0};
    if (handle == 0) {
      Page* page = FirstWithRoom(static_cast<int>(text.size()) + kStoreRecordHeader, nullptr);
      if (page == nullptr) return {1, 0};
      handle = ++lastHandle;
      page->Add({handle, text});
      Touch(page);
      return {0, 0};
    }
    Page* home = nullptr;
    size_t at = 0;
    if (!Find(handle, home, at)) return {0, -1};
    Record& record = home->records[at];
    const int growth = static_cast<int>(text.size()) - static_cast<int>(record.text.size());
    if (growth <= home->Free()) {
      record.text = text;
      home->used += growth;
      Touch(home);
      return {0, 0};
    }
    Page* target = FirstWithRoom(static_cast<int>(text.size()) + kStoreRecordHeader, home);
    if (target == nullptr) return {1, 0};
    home->used -= kStoreRecordHeader + static_cast<int>(record.text.size());
    home->records.erase(home->records.begin() + static_cast<long>(at));
    target->Add({handle, text});
    Touch(home);
    Touch(target);
    return {0, 0};
  }

  // The text under the handle; "" for 0 and for a handle not held.
  std::string Get(uint16_t handle) const {
    for (const Page& page : pages) {
      for (const Record& r : page.records) {
        if (r.handle == handle && handle != 0) return r.text;
      }
    }
    return {};
  }

  bool Holds(uint16_t handle) const {
    for (const Page& page : pages) {
      for (const Record& r : page.records) {
        if (r.handle == handle) return true;
      }
    }
    return false;
  }

  size_t Records() const {
    size_t count = 0;
    for (const Page& page : pages) count += page.records.size();
    return count;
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
