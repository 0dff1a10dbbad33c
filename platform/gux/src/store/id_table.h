#pragma once
// The store's id tables: every scope's ids in one table, and the highest ids of each scope.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "store/store.h"

namespace gux {

// Every scope's ids in one open-addressing table of objects, keyed by what the objects hold
// (scope, kind, id): no node per id, and a loaded file's index is built in one sized pass. Each
// slot keeps its key's hash beside the object: probing, growing and removing then read the
// table only, never the objects, which lie all over memory (a probe that read each object it
// passed missed the cache once per object).
class IdTable {
 public:
  GxObject* find(const GxObject* scope, std::uint16_t kind, std::int64_t id) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = idHash(scope, kind, id);
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (!s.o) return nullptr;
      if (s.h == h && s.o->scope == scope && s.o->kind == kind && s.o->id == id) return s.o;
    }
  }
  // Adds o, whose key hashes to h, unless an object with its scope, kind and id is there
  // already (then false). Never grows the table when reserve made room for it.
  bool insert(GxObject* o, std::uint64_t h) {
    if ((used_ + 1) * 4 > slots_.size() * 3) rehash(std::max<std::size_t>(64, slots_.size() * 2));
    std::size_t i = h & mask();
    for (; slots_[i].o; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.h == h && s.o->scope == o->scope && s.o->kind == o->kind && s.o->id == o->id) return false;
    }
    slots_[i] = {o, h};
    ++used_;
    return true;
  }
  bool insert(GxObject* o) { return insert(o, idHash(o->scope, o->kind, o->id)); }
  // Removes o when it is the entry of its key; the run behind it moves up (no tombstones).
  void erase(const GxObject* o) { erase(o, idHash(o->scope, o->kind, o->id)); }
  // The same for o filed under h.
  void erase(const GxObject* o, std::uint64_t h) {
    std::size_t i = slotOf(o, h);
    if (i == SIZE_MAX) return;
    slots_[i] = {};
    --used_;
    for (std::size_t j = (i + 1) & mask(); slots_[j].o; j = (j + 1) & mask()) {
      const std::size_t home = slots_[j].h & mask();
      // Move j into the hole when its home does not lie cyclically in (i, j].
      if (((j - home) & mask()) >= ((j - i) & mask())) {
        slots_[i] = slots_[j];
        slots_[j] = {};
        i = j;
      }
    }
  }
  // The slot holding o itself; SIZE_MAX when o is not in the table.
  std::size_t slotOf(const GxObject* o, std::uint64_t h) const {
    if (slots_.empty()) return SIZE_MAX;
    std::size_t i = h & mask();
    while (slots_[i].o != o) {
      if (!slots_[i].o) return SIZE_MAX;
      i = (i + 1) & mask();
    }
    return i;
  }
  // Brings in the slot where a key of hash h is looked for, ahead of its insert.
  void prefetch(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask()], 1);
  }
  // Reads the home slot of each of the n hashes: loads that depend on nothing overlap their
  // misses, a little better than prefetches eight or thirty-two inserts ahead did.
  void bringIn(const std::uint64_t* h, std::size_t n) const {
    if (slots_.empty()) return;
    std::uintptr_t seen = 0;
    for (std::size_t k = 0; k < n; ++k) seen += reinterpret_cast<std::uintptr_t>(slots_[h[k] & mask()].o);
    asm volatile("" : : "r"(seen));
  }
  void reserve(std::size_t n) {
    std::size_t want = 64;
    while (want * 3 < n * 4) want *= 2;
    if (want > slots_.size()) rehash(want);
  }
  std::size_t size() const { return used_; }
  void clear() {
    std::vector<Slot>().swap(slots_);
    used_ = 0;
  }
  // Empty, its room kept.
  void empty() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
  }

 private:
  struct Slot {
    GxObject* o = nullptr;
    std::uint64_t h = 0;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  void rehash(std::size_t n) {
    std::vector<Slot> old(n);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.o) {
        std::size_t i = s.h & mask();
        while (slots_[i].o) i = (i + 1) & mask();
        slots_[i] = s;
      }
  }
  std::vector<Slot> slots_;  // power-of-two size, at most 3/4 full
  std::size_t used_ = 0;
};

// Highest ids given in a scope, per kind (a scope holds few kinds) and over all.
struct ScopeMax {
  std::vector<std::pair<std::uint16_t, std::int64_t>> byKind;
  std::int64_t all = 0;
  void note(std::uint16_t kind, std::int64_t id) {
    if (id > all) all = id;
    for (auto& [k, m] : byKind)
      if (k == kind) {
        if (id > m) m = id;
        return;
      }
    byKind.emplace_back(kind, std::max<std::int64_t>(id, 0));
  }
};

}  // namespace gux
