#pragma once
// The store's memory: the large blocks its objects live in (Arena, over allocLarge) and the
// reserved address space its bodies' contents are carved from, a region each (RegionSpace).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "store/store.h"

namespace gux {


// Objects live in large blocks and are destroyed only when the model is cleared, so a stale
// handle to a deleted object still points at valid memory of the right kind.
class Arena {
 public:
  void* alloc(std::size_t size, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at + size > cap_) {
      grow(size);
      at = 0;
    }
    used_ = at + size;
    return blocks_.back() + at;
  }
  // Makes room for bytes more in one block, so a file's objects lie together.
  void reserve(std::size_t bytes) {
    if (blocks_.empty() || cap_ - used_ < bytes) grow(bytes);
  }
  void release() {
    for (auto* b : blocks_) freeLarge(b);
    blocks_.clear();
    used_ = cap_ = 0;
  }
  // Frees every block but the last, the largest, which the next objects fill from its start: a
  // store emptied and filled again, part after part, takes its memory once.
  void empty() {
    if (blocks_.empty()) return;
    unsigned char* keep = blocks_.back();
    blocks_.pop_back();
    for (auto* b : blocks_) freeLarge(b);
    blocks_.assign(1, keep);
    used_ = 0;
  }
  ~Arena() { release(); }

 private:
  void grow(std::size_t size) {
    // Small models stay small; a large one soon gets whole huge pages.
    std::size_t block = std::min(kMaxBlock, kMinBlock << std::min<std::size_t>(blocks_.size(), 5));
    std::size_t cap = size > block ? size : block;
    auto* b = static_cast<unsigned char*>(allocLarge(cap, &cap));
    if (!b) throw std::bad_alloc();
    blocks_.push_back(b);
    cap_ = cap;
    used_ = 0;
  }
  static constexpr std::size_t kMinBlock = 64 * 1024, kMaxBlock = 2 * 1024 * 1024;
  std::vector<unsigned char*> blocks_;
  std::size_t used_ = 0, cap_ = 0;
};

// Contents of bodies loaded from their sections, each body's in a region of its own carved out
// of address space reserved while the model lives. A region given back is never handed out
// again and reads as zeros, so a stale handle into it finds a dead object. The space goes back
// to the system in huge pages, once every region on one is given back: touching fresh small
// pages one by one cost more than the loading itself, and bodies come and go in runs.
class RegionSpace {
 public:
  // Null when no address space is left.
  unsigned char* alloc(std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t(15);
    if ((chunks_.empty() || chunks_.back().size - chunks_.back().used < bytes) && !grow(bytes)) return nullptr;
    Chunk& c = chunks_.back();
    unsigned char* p = c.base + c.used;
    c.used += bytes;
    const std::size_t last = (c.used - 1) / kGrain;
    if (c.users.size() <= last) c.users.resize(last + 1, 0);
    for (std::size_t i = (c.used - bytes) / kGrain; i <= last; ++i) ++c.users[i];
    return p;
  }
  // Grows the region ending at end, when it is the last one handed out and its chunk has room;
  // null otherwise.
  unsigned char* extend(unsigned char* end, std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t(15);
    if (chunks_.empty()) return nullptr;
    Chunk& c = chunks_.back();
    if (end != c.base + c.used || c.size - c.used < bytes || c.used == 0) return nullptr;
    const std::size_t had = (c.used - 1) / kGrain;
    c.used += bytes;
    const std::size_t last = (c.used - 1) / kGrain;
    if (c.users.size() <= last) c.users.resize(last + 1, 0);
    for (std::size_t i = had + 1; i <= last; ++i) ++c.users[i];
    return end;
  }
  // Grains no region uses any more go back at the next flush; the region's bytes on grains
  // still in use are zeroed at once, unless they are zeros already. So are those on the grain
  // the next regions are carved from: given back, it came in again, zeroed whole by the system,
  // with the next body loaded (a huge page each batch of bodies given back).
  void giveBack(unsigned char* p, std::size_t bytes, bool zeroed = false) {
    bytes = (bytes + 15) & ~std::size_t(15);
    Chunk* c = nullptr;
    for (Chunk& k : chunks_)
      if (p >= k.base && p < k.base + k.size) c = &k;
    if (!c || bytes == 0) return;
    const std::size_t at = static_cast<std::size_t>(p - c->base), end = at + bytes;
    for (std::size_t i = at / kGrain; i * kGrain < end; ++i) {
      unsigned char* g = c->base + i * kGrain;
      const bool carving = c == &chunks_.back() && i == c->used / kGrain;
      if (--c->users[i] == 0 && carving) held_ = g;
      if (c->users[i] == 0 && !carving) {
        if (!drops_.empty() && drops_.back().second == g) drops_.back().second = g + kGrain;
        else drops_.emplace_back(g, g + kGrain);
      } else if (!zeroed) {
        const std::size_t lo = std::max(at, i * kGrain), hi = std::min(end, (i + 1) * kGrain);
        std::memset(c->base + lo, 0, hi - lo);
      }
    }
  }
  // Each call makes every processor drop its translations: as few as there can be.
  void flush();
  // The runs of grains to give back since the last call, appended to out, for a thread that
  // returns them once nothing is left to free on them (returnGrains); none of them is handed
  // out again meanwhile (a run returned twice, when out ran out of memory, is no harm).
  void takeDrops(std::vector<std::pair<unsigned char*, std::size_t>>& out) {
    eachDrop([&](unsigned char* lo, std::size_t bytes) { out.emplace_back(lo, bytes); });
  }
  static void returnGrains(const std::vector<std::pair<unsigned char*, std::size_t>>& runs);
  void release();
  // The model's bodies will take many grains: the first one too comes in a huge page at a
  // time, one fault for what took one a page (its first grain, in small pages, was most of the
  // faults of the threads decoding bodies ahead). Grains already touched stay as they are.
  void expectLarge();
  // Every region gone at once, the first chunk's address space and pages kept for the next
  // ones, which make their objects whole: no stale handle into a store emptied so is looked at.
  void empty();
  ~RegionSpace() { release(); }

 private:
  struct Chunk {
    void* mapped;
    unsigned char* base;  // on a grain boundary
    std::size_t size, used;
    std::vector<std::uint32_t> users;  // live regions on each grain
  };
  // Calls f on each run of grains to give back since the last call.
  template <class F>
  void eachDrop(F f) {
    // The grain kept for carving goes once the regions have moved past it, unless they left
    // some on it.
    if (held_) {
      const Chunk& c = chunks_.back();
      const bool inLast = held_ >= c.base && held_ < c.base + c.size;
      const std::size_t i = inLast ? std::size_t(held_ - c.base) / kGrain : 0;
      if (!inLast || i != c.used / kGrain) {
        if (!inLast || c.users[i] == 0) drops_.emplace_back(held_, held_ + kGrain);
        held_ = nullptr;
      }
    }
    std::sort(drops_.begin(), drops_.end());
    for (std::size_t i = 0; i < drops_.size();) {
      unsigned char *lo = drops_[i].first, *hi = drops_[i].second;
      for (++i; i < drops_.size() && drops_[i].first <= hi; ++i) hi = std::max(hi, drops_[i].second);
      f(lo, static_cast<std::size_t>(hi - lo));
    }
    drops_.clear();
  }
  bool grow(std::size_t bytes);
  static constexpr std::size_t kGrain = 2 << 20;  // a huge page
  static constexpr std::size_t kChunk = std::size_t(1) << 32, kSmallChunk = std::size_t(64) << 20;
  std::vector<Chunk> chunks_;
  std::vector<std::pair<unsigned char*, unsigned char*>> drops_;  // grains to give back
  unsigned char* held_ = nullptr;  // a grain no region uses, kept while regions are carved from it
  bool large_ = false;             // the first grain advised as the rest
};

}  // namespace gux
