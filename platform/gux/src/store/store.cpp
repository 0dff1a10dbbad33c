#include "store/store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <wincompat/crt.h>
#include <runtime/memory.h>

#include "lumo_handles.h"

namespace gux {
namespace {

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
  void flush() {
    eachDrop([](unsigned char* lo, std::size_t bytes) { runtime::DropPages(lo, bytes); });
  }
  // The runs of grains to give back since the last call, appended to out, for a thread that
  // returns them once nothing is left to free on them (returnGrains); none of them is handed
  // out again meanwhile (a run returned twice, when out ran out of memory, is no harm).
  void takeDrops(std::vector<std::pair<unsigned char*, std::size_t>>& out) {
    eachDrop([&](unsigned char* lo, std::size_t bytes) { out.emplace_back(lo, bytes); });
  }
  static void returnGrains(const std::vector<std::pair<unsigned char*, std::size_t>>& runs) {
    for (const auto& [lo, bytes] : runs) runtime::DropPages(lo, bytes);
  }
  void release() {
    for (Chunk& c : chunks_) munmap(c.mapped, c.size + kGrain);
    chunks_.clear();
    drops_.clear();
    held_ = nullptr;
    large_ = false;
  }
  // The model's bodies will take many grains: the first one too comes in a huge page at a
  // time, one fault for what took one a page (its first grain, in small pages, was most of the
  // faults of the threads decoding bodies ahead). Grains already touched stay as they are.
  void expectLarge() {
    if (large_) return;
    large_ = true;
    if (!chunks_.empty()) runtime::AdviseHugePages(chunks_.front().base, kGrain);
  }
  // Every region gone at once, the first chunk's address space and pages kept for the next
  // ones, which make their objects whole: no stale handle into a store emptied so is looked at.
  void empty() {
    for (std::size_t i = 1; i < chunks_.size(); ++i) munmap(chunks_[i].mapped, chunks_[i].size + kGrain);
    if (chunks_.size() > 1) chunks_.resize(1);
    if (!chunks_.empty()) {
      chunks_.front().used = 0;
      chunks_.front().users.clear();
    }
    drops_.clear();
    held_ = nullptr;
  }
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
  bool grow(std::size_t bytes) {
    const std::size_t need = (bytes + kGrain - 1) / kGrain * kGrain;
    // Reserved, not committed: only pages in use count. A smaller try for systems that
    // commit every mapping.
    for (std::size_t size : {std::max(kChunk, need), std::max(kSmallChunk, need)}) {
      void* p = mmap(nullptr, size + kGrain, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
      if (p == MAP_FAILED) continue;
      auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(p) + kGrain - 1) & ~(kGrain - 1));
      // Huge pages past the first grain only, unless the model is known to be large: a small
      // model's objects would otherwise make the whole first huge page resident.
      if (large_) runtime::AdviseHugePages(base, size);
      else if (size > kGrain) runtime::AdviseHugePages(base + kGrain, size - kGrain);
      chunks_.push_back({p, base, size, 0, {}});
      return true;
    }
    return false;
  }
  static constexpr std::size_t kGrain = 2 << 20;  // a huge page
  static constexpr std::size_t kChunk = std::size_t(1) << 32, kSmallChunk = std::size_t(64) << 20;
  std::vector<Chunk> chunks_;
  std::vector<std::pair<unsigned char*, unsigned char*>> drops_;  // grains to give back
  unsigned char* held_ = nullptr;  // a grain no region uses, kept while regions are carved from it
  bool large_ = false;             // the first grain advised as the rest
};

// Objects waiting to be given back before the first walk over the model, however small it is.
constexpr std::size_t kMinBatch = 4096;

struct Region {
  unsigned char* lo;
  std::size_t bytes;
  GxObject* first;       // the first member; the rest follow it in the object list
  std::uint32_t count;
};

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

struct RecordHash {
  std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
};

struct Store;
struct Release;
std::size_t kindSize(std::uint16_t kind);

// What the model no longer reaches, to be destroyed and zeroed off the model's thread.
struct Discard {
  std::vector<GxObject*> objs;
  // The kinds of objects given back, whose headers the model's thread has zeroed already (a
  // stale handle may still read them): only their fields are left to destroy. Empty: objects
  // the store never knew, destroyed whole.
  std::vector<std::uint16_t> kinds;
  std::vector<std::unique_ptr<GxAttrList::List>> attrs;   // taken from the zeroed headers
  std::vector<std::pair<unsigned char*, std::size_t>> regions;
  std::size_t bytes = 0;  // of the regions
  std::unique_ptr<Disposable> extra;
  // Grains no region uses once these objects are freed, returned to the system after that.
  std::vector<std::pair<unsigned char*, std::size_t>> away;
};

// Destroys what d holds and zeroes its objects: their regions then read as zeros, as a region
// given back must. Touches nothing of the store: runs on any thread.
void discardNow(Discard& d) {
  constexpr std::size_t header = sizeof(GxObject);
  for (std::size_t i = 0; i < d.objs.size(); ++i) {
    GxObject* o = d.objs[i];
    auto* at = reinterpret_cast<unsigned char*>(o);
    if (d.kinds.empty()) {
      const std::size_t bytes = kindSize(o->kind);
      withKind(*o, [](auto& k) {
        using K = std::remove_reference_t<decltype(k)>;
        k.~K();
      });
      std::memset(at, 0, bytes);
      continue;
    }
    forKindCode(d.kinds[i], [&](auto* tag) { gxDestroyOwnFields(*static_cast<std::remove_pointer_t<decltype(tag)>*>(o)); });
    const std::size_t bytes = kindSize(d.kinds[i]);
    if (bytes > header) std::memset(at + header, 0, bytes - header);
  }
  d.attrs.clear();
  d.extra.reset();
}

// One thread that stays with the shared store and frees what bodies given back and contents
// decoded ahead leave behind. Their objects were mostly made on the decoding threads, whose
// heap locks every free waits on while those threads allocate: the model's thread only unhooks
// them (ids, headers) and goes on. It also returns the grains their regions leave unused to the
// system, once their objects are freed: each return stops every processor while its
// translations go, which the model's thread waited for (the grains are never carved again, and
// the address space is given up only once this thread is idle).
class Reclaimer {
 public:
  // Takes d (emptied) to free, waiting while more than a bound of regions waits to be freed;
  // false, d as it was, when no thread is to be had.
  bool post(Discard& d) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] {
          runtime::ThreadHeapOnHugePages();
          serve();
        });
      } catch (...) {
        return false;
      }
    }
    // Whole batches go at once: one larger than the bound waits only for an empty queue.
    room_.wait(hold, [&] { return queued_ == 0 || queued_ + d.bytes <= bound_; });
    try {
      queue_.push_back(std::move(d));
    } catch (...) {
      return false;
    }
    queued_ += queue_.back().bytes;
    // Regions wake the thread at once: what they hold counts against the bound. What holds none
    // (what decoding jobs and images leave, a few kilobytes each) waits for a few more: each wake
    // cost the posting thread, the converting one, several microseconds, twice a window.
    if (queue_.back().bytes || !queue_.back().away.empty() || queue_.size() >= kWakeAt) work_.notify_one();
    return true;
  }
  // Returns once everything posted is freed, held or not: what holds no region too, which the
  // bytes waiting do not count.
  void drain() {
    std::unique_lock<std::mutex> hold(lock_);
    held_ = false;
    work_.notify_one();
    room_.wait(hold, [&] { return queue_.empty() && !busy_; });
  }
  // Bytes of regions posted and not yet freed.
  std::size_t queued() {
    const std::lock_guard<std::mutex> hold(lock_);
    return queued_;
  }
  void hold(bool on) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      held_ = on;
    }
    work_.notify_one();
  }
  void bound(std::size_t bytes) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      bound_ = bytes ? bytes : kBound;
    }
    room_.notify_all();
  }
  ~Reclaimer() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      held_ = false;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  // A few batches of a large model: the memory they hold waits no longer than that.
  static constexpr std::size_t kBound = std::size_t(16) << 20;
  static constexpr std::size_t kWakeAt = 4;

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      work_.wait(hold, [&] { return stop_ || (!queue_.empty() && !held_); });
      if (queue_.empty()) return;  // stopped, and nothing left
      Discard d = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      hold.unlock();
      discardNow(d);
      if (!d.away.empty()) {
        // Freed: room for the model's thread, which the return, waiting for every processor,
        // would hold up.
        hold.lock();
        queued_ -= d.bytes;
        d.bytes = 0;
        room_.notify_all();
        hold.unlock();
        RegionSpace::returnGrains(d.away);
      }
      hold.lock();
      busy_ = false;
      queued_ -= d.bytes;
      room_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable work_, room_;
  std::deque<Discard> queue_;
  std::size_t queued_ = 0;  // bytes of the regions posted and not yet freed
  std::size_t bound_ = kBound;
  bool stop_ = false, held_ = false;
  bool busy_ = false;  // on what it took from the queue
  std::thread thread_;
};

// Work the crew's threads share with the model's thread, each taking pieces until none is left.
struct CrewTask {
  virtual void work(Store& s) = 0;

 protected:
  ~CrewTask() = default;
};

// Threads that stay with a store and encode its batches of bodies given back beside the
// model's thread, and walk the model for a batch with it: one started per batch cost more than
// a small batch's encoding.
class Crew {
 public:
  // Sets up to n threads on r, started on first need and kept.
  void start(CrewTask* r, Store& s, std::size_t n);
  // No thread takes r up from now on; returns once each one on it is done.
  void finish(const CrewTask* r) {
    CrewTask* was = const_cast<CrewTask*>(r);
    task_.compare_exchange_strong(was, nullptr);
    for (std::uint32_t b; (b = busy_.load()) != 0;) busy_.wait(b);
  }
  ~Crew() {
    stop_.store(true);
    round_.fetch_add(1);
    round_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void serve(Store& s, std::uint32_t seen);
  // Each start moves the round on; a thread done with a task looks for the next one a while
  // before it sleeps. A batch's walk is followed within some tens of microseconds by its
  // encoding: woken from their sleep, with a system call per thread on this machine's virtual
  // processors, the threads cost the model's thread more than a tenth of a millisecond, twice a
  // batch, and came late to a walk it then did most of itself.
  static constexpr std::chrono::microseconds kLookAhead{200};
  std::atomic<std::uint32_t> round_{0};
  std::atomic<CrewTask*> task_{nullptr};
  std::atomic<std::ptrdiff_t> seats_{0};  // threads still to take task_ up
  std::atomic<std::uint32_t> busy_{0};    // threads that took a round up and are not done
  std::atomic<std::uint32_t> asleep_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;      // started and joined by the model's thread alone
};

// A batch of bodies being given back: what the walk over the model found, the members as they
// lay when the batch was taken, and what the threads encoding it make of each body.
struct Release final : CrewTask {
  struct Cand {
    GxObject* body;
    Region region;
    bool ok;
    std::size_t at;  // of its members in the object list, which is not compacted until it settles
  };
  std::vector<Cand> cands;            // by region
  std::vector<std::uint32_t> byBody;  // cands by body
  std::uintptr_t lo = 0, hi = 0;      // from the first region to the end of the last
  std::vector<GxObject*> members;     // each cand's from from[i] on
  std::vector<std::size_t> from;
  std::vector<std::vector<std::uint8_t>> encoded;
  std::vector<std::vector<const GxObject*>> outside;
  std::vector<std::uint8_t> good, same;  // same: unchanged since its load, not encoded
  std::atomic<std::size_t> next{0};
  // What the settling thread needs of each member to take it out of the model without reading
  // it again, noted by the thread that encodes its body, which has just read it: each header is
  // a miss of the cache on the settling thread, which the converting one could not afford.
  struct Leaving {
    GxAttrList::List* attrs;  // its attribute list, freed with the rest elsewhere
    std::uint64_t hash;       // its id's, when indexed
    std::uint16_t kind;
    bool indexed;
  };
  std::unique_ptr<Leaving[]> leaving;  // by member; null when the batch is freed in place
  std::size_t leavingRoom = 0;

  void encode(Store& s);  // the cands no thread has taken yet, one at a time
  void note(std::size_t i);  // the leaving entries of cand i
  void work(Store& s) override { encode(s); }
  int regionOf(const GxObject* o) const;  // the cand whose region holds o, or -1
  int bodyOf(const GxObject* o) const;    // the cand whose body o is, or -1
};

struct Store {
  alignas(GxModel) unsigned char modelMem[sizeof(GxModel)];
  GxModel* model = nullptr;
  Arena arena;
  std::vector<GxObject*> objects;
  IdTable ids;
  std::unordered_map<const GxObject*, ScopeMax> maxIds;
  // Interned records, their bytes in an arena of their own: bodies decoded on other threads
  // intern theirs while this thread makes objects in the other arena.
  std::mutex recordLock;
  std::unordered_set<std::string_view, RecordHash> records;
  Arena recordArena;
  std::unique_ptr<LazySource> lazy;
  RegionSpace space;
  std::unordered_map<const GxObject*, Region> regions;  // by body
  // The body made in memory whose region grows with what is made in it, at the end of the
  // object list; null once anything else is made.
  GxObject* building = nullptr;
  Region* buildRegion = nullptr;
  std::vector<GxObject*> waiting;                       // bodies to give back
  std::unique_ptr<Release> pending;                     // the batch being encoded
  // A settled batch's lists of members and of what leaves, kept for the next one: fresh room
  // each batch, some hundreds of kilobytes, cost the model's thread a fault per page.
  std::vector<GxObject*> spareMembers;
  std::unique_ptr<Release::Leaving[]> spareLeaving;
  std::size_t spareLeavingRoom = 0;
  std::size_t pendingObjects = 0;
  // Positions of what settled batches dropped, left in the object list until it is compacted.
  std::vector<std::pair<std::size_t, std::size_t>> gone;
  std::size_t goneObjects = 0;
  std::unordered_set<const GxObject*> released;         // given back, not loaded since
  ReleaseCounts counts;
  std::size_t waitingObjects = 0;
  std::vector<std::pair<std::size_t, std::size_t>> removals;  // (position, count) in order
  struct Deferred {
    void (*op)(GxObject*);
    bool keepsLists;
  };
  std::vector<Deferred> deferred;
  std::unordered_map<const GxObject*, std::size_t> deferredFrom;  // body -> first op it lacks
  // Last, so that they stop first: their threads read what the store holds.
  Crew crew;
  std::unique_ptr<Reclaimer> reclaimer;  // the shared store's, made on first use

  // keepMemory: the store is to be filled again, as a thread's private store is part after
  // part; its blocks, index and address space stay.
  void destroyObjects(bool keepMemory = false) {
    // Its threads read the model and the source: they stop before either goes.
    if (pending) {
      pending->next = pending->cands.size();
      crew.finish(pending.get());
    }
    pending.reset();
    pendingObjects = 0;
    gone.clear();
    goneObjects = 0;
    lazy.reset();
    // What is being freed lies in the memory that goes now (the source just gave more).
    if (reclaimer) reclaimer->drain();
    for (GxObject* o : objects)
      withKind(*o, [](auto& k) {
        using K = std::remove_reference_t<decltype(k)>;
        k.~K();
      });
    objects.clear();
    maxIds.clear();
    records.clear();
    regions.clear();
    building = nullptr;
    buildRegion = nullptr;
    if (keepMemory) {
      ids.empty();
      recordArena.empty();
      arena.empty();
      space.empty();
    } else {
      ids.clear();
      recordArena.release();
      arena.release();
      space.release();
      std::vector<GxObject*>().swap(spareMembers);
      spareLeaving.reset();
      spareLeavingRoom = 0;
    }
    waiting.clear();
    released.clear();
    waitingObjects = 0;
    removals.clear();
    deferred.clear();
    deferredFrom.clear();
  }
  ~Store() {
    destroyObjects();
    if (model) model->~GxModel();
  }
};

Store& sharedStore() {
  static Store s;
  return s;
}

// The store a thread's calls work on: its private one while it has one, else the shared one.
// Initial-exec: looked at on every call into the model, and the library is loaded with the
// program.
thread_local Store* current __attribute__((tls_model("initial-exec"))) = nullptr;

Store& store() { return current ? *current : sharedStore(); }

// A helper of a batch never settles one: it would wait for itself.
thread_local bool encodingBatch = false;
using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
void compactGone(Store& s, const Runs& pending = {});
std::size_t dropGone(Store& s, Runs& runs);

void Crew::start(CrewTask* r, Store& s, std::size_t n) {
  const std::uint32_t round = round_.load();
  while (threads_.size() < n) {
    try {
      threads_.emplace_back([this, &s, round] { serve(s, round); });
    } catch (...) {
      break;  // no thread to be had: what is left is encoded when the batch is settled
    }
  }
  seats_.store(static_cast<std::ptrdiff_t>(std::min(n, threads_.size())));
  task_.store(r);
  round_.fetch_add(1);
  // All at once, though each wake costs this thread several microseconds: woken one by the
  // other, they came too late for a batch settled soon after: this thread then encoded ten times
  // as much of it itself and walked half as much again of the model, more than the wakes cost.
  // Those still looking need none.
  if (asleep_.load() != 0) round_.notify_all();
}

void Crew::serve(Store& s, std::uint32_t seen) {
  runtime::ThreadHeapOnHugePages();
  encodingBatch = true;
  current = &s;  // the encoder asks which model it is
  for (;;) {
    std::uint32_t now = round_.load();
    const auto until = std::chrono::steady_clock::now() + kLookAhead;
    for (unsigned spins = 0; now == seen; now = round_.load()) {
      if (++spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
        asleep_.fetch_add(1);
        round_.wait(seen);
        asleep_.fetch_sub(1);
        now = round_.load();
        break;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (now == seen) continue;
    seen = now;
    if (stop_.load()) return;
    // Counted busy before the task is read: a finish that took it away first is seen here, or
    // waits for this thread.
    busy_.fetch_add(1);
    if (CrewTask* r = task_.load(); r && seats_.fetch_sub(1) > 0) r->work(s);
    if (busy_.fetch_sub(1) == 1) busy_.notify_all();
  }
}

// The shared store frees what leaves it on a thread of its own when the run has threads to
// spare; a thread's private store, and a run on one thread, free it in place.
Reclaimer* reclaimerOf(Store& s) {
  if (&s != &sharedStore() || releaseThreadCount() < 2) return nullptr;
  if (!s.reclaimer) {
    try {
      s.reclaimer = std::make_unique<Reclaimer>();
    } catch (...) {
      return nullptr;  // out of memory: freed in place
    }
  }
  return s.reclaimer.get();
}

// Hands d to the freeing thread, its regions given back to the address space now (no object
// is made in them again; that thread zeroes them), and with it the grains left unused, to
// return once it has freed d and what was handed to it before. Freed here when no thread takes
// it, after what that thread holds, which may lie on the same grains.
void freeElsewhere(Store& s, Reclaimer& r, Discard& d) {
  try {
    // Out of memory in the middle: what is not given back stays until the model is cleared.
    for (const auto& [lo, bytes] : d.regions) s.space.giveBack(lo, bytes, true);
    s.space.takeDrops(d.away);
    if (r.post(d)) return;
  } catch (...) {
    // Out of memory: freed here.
  }
  r.drain();
  discardNow(d);
  RegionSpace::returnGrains(d.away);
  s.space.flush();
}

// Returns the grains no region uses any more to the system, once nothing the freeing thread
// still holds lies on them: freed in place, their objects read as zeros only once returned.
void flushInPlace(Store& s) {
  if (s.reclaimer) s.reclaimer->drain();
  s.space.flush();
}

}  // namespace

const char* kindName(std::uint16_t kind) {
  const char* name = "?";
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    if (K::kKind == kind) name = K::kName;
  });
  return name;
}

bool knownKind(std::uint16_t kind) {
  bool known = false;
  forEachKind([&](auto* tag) {
    if (std::remove_pointer_t<decltype(tag)>::kKind == kind) known = true;
  });
  return known;
}

std::uint16_t kindSince(std::uint16_t kind) {
  // Asked once per object by the file writer: a table beats a walk over every kind.
  static const std::vector<std::uint16_t> since = [] {
    std::vector<std::uint16_t> t(65536, 0);
    forEachKind([&](auto* tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      t[K::kKind] = K::kSince;
    });
    return t;
  }();
  return since[kind];
}

namespace {
std::size_t kindSize(std::uint16_t kind) {
  static const std::vector<std::uint16_t> size = [] {
    std::vector<std::uint16_t> t(65536, 0);
    forEachKind([&](auto* tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      static_assert(sizeof(K) < 65536 && alignof(K) <= 16);
      t[K::kKind] = static_cast<std::uint16_t>((sizeof(K) + 15) & ~std::size_t(15));
    });
    return t;
  }();
  return size[kind];
}
}  // namespace

void reserveObjects(std::size_t count, const std::uint16_t* kinds) {
  noteWrite("room made for objects");
  Store& s = store();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += kindSize(kinds[i]);
  s.arena.reserve(bytes);
  // Geometric growth: bodies loaded one by one reserve a little each time.
  if (s.objects.size() + count > s.objects.capacity())
    s.objects.reserve(std::max(s.objects.size() + count, 2 * s.objects.capacity()));
}

const std::uint8_t* zeroRecord() {
  static const std::uint8_t zeros[256] = {};
  return zeros;
}

const std::uint8_t* internRecord(const void* src, std::size_t n) {
  // Most records read are mostly zeros: looked at a word at a time, not a byte.
  const auto* b = static_cast<const std::uint8_t*>(src);
  std::size_t i = 0;
  for (std::uint64_t w; i + 8 <= n; i += 8) {
    std::memcpy(&w, b + i, 8);
    if (w) break;
  }
  while (i < n && b[i] == 0) ++i;
  if (i == n) return nullptr;
  Store& s = store();
  const std::lock_guard<std::mutex> lock(s.recordLock);
  std::string_view key(static_cast<const char*>(src), n);
  auto it = s.records.find(key);
  if (it != s.records.end()) return reinterpret_cast<const std::uint8_t*>(it->data());
  auto* copy = static_cast<char*>(s.recordArena.alloc(n, 8));
  std::memcpy(copy, src, n);
  s.records.insert(std::string_view(copy, n));
  return reinterpret_cast<const std::uint8_t*>(copy);
}

void* allocLarge(std::size_t n, std::size_t* capacity) {
  // Whole huge pages: a model read from a large file then costs a fault per 2 MB, not per 4 kB.
  constexpr std::size_t kHuge = 2 * 1024 * 1024;
  if (n < kHuge) {
    if (capacity) *capacity = n;
    return std::malloc(n ? n : 1);
  }
  if (n > SIZE_MAX - kHuge) return nullptr;
  std::size_t cap = (n + kHuge - 1) & ~(kHuge - 1);
  void* p = std::aligned_alloc(kHuge, cap);
  if (!p) return nullptr;
  runtime::AdviseHugePages(p, cap);
  if (capacity) *capacity = cap;
  return p;
}

void freeLarge(void* p) { std::free(p); }

namespace {
GxModel* modelOf(Store& s) {
  if (!s.model) {
    s.model = new (s.modelMem) GxModel();
    s.model->kind = GxModel::kKind;
  }
  return s.model;
}
}  // namespace

GxModel* model() { return modelOf(store()); }

GxModel* sharedModel() { return modelOf(sharedStore()); }

namespace {
// The thread's private store between two uses, emptied: its memory is taken once per thread.
thread_local std::unique_ptr<Store> spare;
}  // namespace

bool enterPrivateModel(const GxModel* values) {
  if (current) return false;
  Store* own = spare ? spare.release() : new Store();
  GxModel* m = modelOf(*own);
  // The stored values only: the header, the attributes and every reference stay the fresh
  // model's own.
  const GxModel& from = values ? *values : *sharedModel();
  static_cast<GxModel&>(*m) = from;
  static_cast<GxObject&>(*m) = GxObject{};
  m->kind = GxModel::kKind;
  ClearRefs clear;
  gxVisitFields(*m, clear);
  current = own;
  return true;
}

void leavePrivateModel() {
  Store* own = current;
  current = nullptr;
  if (!own) return;
  own->destroyObjects(true);
  if (own->model) own->model->~GxModel();
  own->model = nullptr;
  own->counts = {};
  spare.reset(own);
}

bool inPrivateModel() { return current != nullptr; }

std::atomic<int> readPhases{0};

void writeInReadPhase(const char* what) {
  std::fprintf(stderr, "gux: %s during a read phase of the shared model (GxModelReadPhase): its readers may be "
               "looking at what it changes\n", what ? what : "a change");
  std::fflush(stderr);
  std::abort();
}

void checkWriteInReadPhase(const char* what) {
  if (writesHeld()) writeInReadPhase(what);
}

// A private model is its thread's alone: the phase holds the shared one only.
bool writesHeld() { return !current && readPhases.load(std::memory_order_relaxed) != 0; }

bool beginReadPhase() {
  if (current) return false;
  // Once the phase holds, each of these would be a change made behind a reader's back.
  settleReleases();
  modelPart<GxV2Root>();
  modelPart<GxV3Model>();
  readPhases.fetch_add(1, std::memory_order_seq_cst);
  return true;
}

void endReadPhase() {
  int now = readPhases.load(std::memory_order_relaxed);
  while (now > 0 && !readPhases.compare_exchange_weak(now, now - 1)) {
  }
}

bool inReadPhase() { return readPhases.load(std::memory_order_relaxed) != 0; }

void clearModel() {
  noteWrite("clearing the model");
  Store& s = store();
  s.destroyObjects();
  if (s.model) s.model->~GxModel();
  s.model = nullptr;
  model();
}

const std::vector<GxObject*>& allObjects() { return store().objects; }

void setLazySource(std::unique_ptr<LazySource> source) {
  noteWrite("a new source of bodies");
  settleReleases();
  store().lazy = std::move(source);
}

bool loadLazy(const GxObject* o) {
  if (o->flags & GX_DEAD) return false;
  Store& s = store();
  if (o->flags & GX_PENDING) {
    // On a helper of the batch, as it was when the batch was taken.
    if (encodingBatch || !s.pending) return o->kind != 0 && !(o->flags & GX_LAZY);
    settleReleases();
    return alive(o);
  }
  noteWrite("loading a body");
  auto* body = const_cast<GxObject*>(o);
  body->flags &= static_cast<std::uint16_t>(~GX_LAZY);  // first, so that loading never recurses
  if (LazySource* src = s.lazy.get()) src->load(body);
  if (!s.released.empty() && s.released.erase(body)) ++s.counts.reloaded;
  if (!s.deferredFrom.empty()) {
    auto it = s.deferredFrom.find(body);
    if (it != s.deferredFrom.end()) {
      const std::size_t from = it->second;
      s.deferredFrom.erase(it);
      for (std::size_t i = from; i < s.deferred.size(); ++i) s.deferred[i].op(body);
    }
  }
  return true;
}

void loadAll() {
  noteWrite("loading every body");
  settleReleases();
  compactGone(store());
  if (LazySource* src = store().lazy.get()) src->loadAll();
}

namespace {
// Makes an object of the kind at the place given, or in the arena when at is null.
GxObject* construct(Store& s, std::uint16_t kind, void* at) {
  if (!at) {
    const std::size_t bytes = kindSize(kind);
    if (!bytes) return nullptr;
    at = s.arena.alloc(bytes, 16);
  }
  GxObject* o = makeDetached(kind, at);
  if (!o) return nullptr;
  o->serial = static_cast<std::uint32_t>(s.objects.size());
  s.objects.push_back(o);
  return o;
}
}  // namespace

namespace {
// The body whose contents o would be, o itself when it is one.
GxObject* bodyFrom(GxObject* o) {
  for (int guard = 0; o && guard < 64; ++guard, o = o->owner)
    if (o->kind == GxBody::kKind) return o;
  return nullptr;
}

// Room in the region of the body being built; null when the object goes elsewhere. A body
// gets a region with the first object made in it, and keeps growing it only while nothing else
// is made: its contents then lie together in memory and in the object list, as a loaded body's.
unsigned char* buildingRoom(Store& s, GxObject* body, std::size_t bytes) {
  if (!body || body != s.building) {
    s.building = nullptr;
    s.buildRegion = nullptr;
    if (!body || (body->flags & (GX_DEAD | GX_LAZY)) || s.regions.count(body)) return nullptr;
    unsigned char* p = s.space.alloc(bytes);
    if (!p) return nullptr;
    s.building = body;
    s.buildRegion = &(s.regions[body] = {p, bytes, nullptr, 0});
    return p;
  }
  Region& r = *s.buildRegion;
  unsigned char* p = s.space.extend(r.lo + r.bytes, bytes);
  if (!p) {
    s.building = nullptr;
    s.buildRegion = nullptr;
    return nullptr;
  }
  r.bytes += bytes;
  return p;
}
}  // namespace

GxObject* createKind(std::uint16_t kind, GxObject* owner) {
  if (kind == GxModel::kKind) return nullptr;  // the one model is never created
  noteWrite("creating an object");
  Store& s = store();
  const std::size_t bytes = kindSize(kind);
  unsigned char* at = bytes ? buildingRoom(s, bodyFrom(owner), bytes) : nullptr;
  GxObject* o = construct(s, kind, at);
  if (!o) return nullptr;
  o->owner = owner;
  if (at) {
    Region& r = *s.buildRegion;
    if (!r.first) r.first = o;
    ++r.count;
  }
  return o;
}

void createContents(GxObject* body, std::size_t count, const std::uint16_t* kinds, GxObject** out) {
  noteWrite("making a body's contents");
  Store& s = store();
  s.building = nullptr;
  s.buildRegion = nullptr;
  std::size_t bytes = 0;
  bool known = true;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += kindSize(kinds[i]);
    known = known && kinds[i] != GxModel::kKind && kindSize(kinds[i]) != 0;
  }
  unsigned char* p = count && known && !s.regions.count(body) ? s.space.alloc(bytes) : nullptr;
  if (!p) {
    reserveObjects(count, kinds);
    for (std::size_t i = 0; i < count; ++i) out[i] = createKind(kinds[i], nullptr);
    return;
  }
  if (s.objects.size() + count > s.objects.capacity())
    s.objects.reserve(std::max(s.objects.size() + count, 2 * s.objects.capacity()));
  s.regions[body] = {p, bytes, nullptr, static_cast<std::uint32_t>(count)};
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = construct(s, kinds[i], p);
    p += kindSize(kinds[i]);
  }
  s.regions[body].first = out[0];
}

namespace {
// A huge page of objects a piece, on up to four threads: more wait on one another's faults.
constexpr std::size_t kCreatePiece = std::size_t(2) << 20;
constexpr unsigned kCreateThreads = 4;
}  // namespace

void createObjects(std::size_t count, const std::uint16_t* kinds, GxObject** out) {
  noteWrite("creating a file's objects");
  Store& s = store();
  s.building = nullptr;
  s.buildRegion = nullptr;
  std::vector<std::size_t> at(count + 1, 0);
  for (std::size_t i = 0; i < count; ++i) at[i + 1] = at[i] + kindSize(kinds[i]);
  auto* base = static_cast<unsigned char*>(s.arena.alloc(at[count], 16));
  const std::size_t first = s.objects.size();
  s.objects.resize(first + count);
  // Each piece's objects in turn; the pieces by whoever comes next.
  std::atomic<std::size_t> next{0};
  const std::size_t pieces = (at[count] + kCreatePiece - 1) / kCreatePiece;
  std::vector<std::size_t> from(pieces + 1, count);
  for (std::size_t k = 0; k < pieces; ++k)
    from[k] = static_cast<std::size_t>(std::lower_bound(at.begin(), at.begin() + std::ptrdiff_t(count), k * kCreatePiece) - at.begin());
  auto work = [&] {
    for (std::size_t k; (k = next++) < pieces;)
      for (std::size_t i = from[k]; i < from[k + 1]; ++i) {
        GxObject* o = makeDetached(kinds[i], base + at[i]);
        o->serial = static_cast<std::uint32_t>(first + i);
        s.objects[first + i] = o;
        out[i] = o;
      }
  };
  // The fresh pages' first touch is most of the cost: a large file's objects are made on as
  // many threads, in pieces, each where the one thread would have put it.
  std::vector<std::thread> helpers;
  const std::size_t want = std::min<std::size_t>(std::min(releaseThreadCount(), kCreateThreads), pieces);
  for (std::size_t h = 1; h < want; ++h) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one does the rest
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

namespace {
struct SharedTask final : CrewTask {
  explicit SharedTask(SharedPieces& p) : pieces(p) {}
  void work(Store&) override { pieces.takeAll(); }
  SharedPieces& pieces;
};
}  // namespace

bool startShared(SharedPieces& p, std::size_t helpers) {
  if (current || helpers == 0) return false;
  auto* task = new (std::nothrow) SharedTask(p);
  if (!task) return false;
  p.task = task;
  sharedStore().crew.start(task, sharedStore(), helpers);
  return true;
}

void finishShared(SharedPieces& p) {
  auto* task = static_cast<SharedTask*>(p.task);
  if (!task) return;
  p.takeAll();
  sharedStore().crew.finish(task);
  p.task = nullptr;
  delete task;
}

std::size_t contentBytes(std::uint16_t kind) { return kind == GxModel::kKind ? 0 : kindSize(kind); }

std::size_t contentBytes(const std::uint16_t* kinds, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += kinds[i] == GxModel::kKind ? 0 : kindSize(kinds[i]);
  return bytes;
}

void expectLargeContents() {
  noteWrite("room set aside for a large model's bodies");
  store().space.expectLarge();
}

unsigned char* reserveContents(std::size_t bytes) {
  noteWrite("room set aside for a body's contents");
  return bytes ? store().space.alloc(bytes) : nullptr;
}

GxObject* makeDetached(std::uint16_t kind, void* at) {
  GxObject* o = nullptr;
  if (!forKindCode(kind, [&](auto* tag) { o = new (at) std::remove_pointer_t<decltype(tag)>(); })) return nullptr;
  o->kind = kind;
  return o;
}

namespace {
// A body's objects share its scope: their highest ids gather per run of one scope, and go to
// the store's record once per scope and kind.
struct Highest {
  std::vector<std::pair<const GxObject*, ScopeMax>> runs;
  void note(const GxObject* scope, std::uint16_t kind, std::int64_t id) {
    if (runs.empty() || runs.back().first != scope) runs.emplace_back(scope, ScopeMax{});
    runs.back().second.note(kind, id);
  }
};

// Files the ids of the n objects in the index, and their highest ids once all are in, so that a
// refused lot leaves no trace: 1, and none of them filed, when an id is taken. One pass over
// their headers, each a miss of the cache, asked for ahead.
int fileIds(Store& s, GxObject* const* objs, std::size_t n) {
  auto indexed = [](const GxObject* o) { return !(o->flags & GX_DEAD) && o->scope; };
  s.ids.reserve(s.ids.size() + n);
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) __builtin_prefetch(objs[i]);
  Highest highest;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(objs[i + kAhead]);
    GxObject* o = objs[i];
    if (!indexed(o)) continue;
    if (!s.ids.insert(o)) {
      while (i-- > 0)
        if (indexed(objs[i])) s.ids.erase(objs[i]);
      return 1;
    }
    highest.note(o->scope, o->kind, o->id);
  }
  for (const auto& [scope, mx] : highest.runs) {
    ScopeMax& to = s.maxIds[scope];
    for (const auto& [kind, id] : mx.byKind) to.note(kind, id);
  }
  return 0;
}

// Objects made elsewhere put after the rest of the store's list, in order, with their serials.
void enterObjects(Store& s, GxObject* const* objs, std::size_t count) {
  // What is made next belongs to no body being built.
  s.building = nullptr;
  s.buildRegion = nullptr;
  if (s.objects.size() + count > s.objects.capacity())
    s.objects.reserve(std::max(s.objects.size() + count, 2 * s.objects.capacity()));
  for (std::size_t i = 0; i < count; ++i) {
    objs[i]->serial = static_cast<std::uint32_t>(s.objects.size());
    s.objects.push_back(objs[i]);
  }
}
}  // namespace

void workOutIds(GxObject* const* members, std::size_t n, std::size_t firstSerial, ContentIds& out) {
  out.at.clear();
  out.hashes.clear();
  out.highest.clear();
  out.firstSerial = firstSerial;
  Highest highest;
  for (std::size_t i = 0; i < n; ++i) {
    GxObject* o = members[i];
    o->serial = static_cast<std::uint32_t>(firstSerial + i);
    if ((o->flags & GX_DEAD) || !o->scope) continue;
    out.at.push_back(static_cast<std::uint32_t>(i));
    out.hashes.push_back(idHash(o->scope, o->kind, o->id));
    highest.note(o->scope, o->kind, o->id);
  }
  for (const auto& [scope, mx] : highest.runs)
    for (const auto& [kind, id] : mx.byKind) out.highest.push_back({scope, kind, id});
}

void prefetchAdoption(GxObject* const* members, std::size_t count, const ContentIds& ids) {
  const Store& s = store();
  constexpr std::size_t kLine = 64;
  auto lines = [](const void* p, std::size_t bytes) {
    const auto* at = static_cast<const char*>(p);
    for (std::size_t k = 0; k < bytes; k += kLine) __builtin_prefetch(at + k);
  };
  lines(members, count * sizeof(GxObject*));
  lines(ids.at.data(), ids.at.size() * sizeof(std::uint32_t));
  lines(ids.hashes.data(), ids.hashes.size() * sizeof(std::uint64_t));
  for (std::uint64_t h : ids.hashes) s.ids.prefetch(h);
}

bool adoptContents(GxObject* body, unsigned char* lo, std::size_t bytes, GxObject* const* members, std::size_t count,
                   const ContentIds& ids) {
  noteWrite("adopting contents decoded ahead");
  Store& s = store();
  if (!count || s.regions.count(body)) return false;
  // Filed under the hashes worked out: no member is read unless its key's hash is met again.
  // Each slot is a miss of the cache, the index's lines mostly in the readers' caches since the
  // last phase: every slot is read first, the misses side by side, then filed.
  const std::size_t n = ids.at.size();
  s.ids.reserve(s.ids.size() + n);
  s.ids.bringIn(ids.hashes.data(), n);
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < n; ++k) {
    if (!s.ids.insert(members[ids.at[k]], ids.hashes[k])) {
      while (k-- > 0) s.ids.erase(members[ids.at[k]], ids.hashes[k]);
      return false;
    }
  }
  // A body's scope is new to the record: its kinds' room made at once, not grown kind by kind.
  for (std::size_t k = 0; k < ids.highest.size();) {
    const GxObject* scope = ids.highest[k].scope;
    std::size_t end = k + 1;
    while (end < ids.highest.size() && ids.highest[end].scope == scope) ++end;
    ScopeMax& mx = s.maxIds[scope];
    if (mx.byKind.empty()) mx.byKind.reserve(end - k);
    for (; k < end; ++k) mx.note(ids.highest[k].kind, ids.highest[k].id);
  }
  // Numbered where the list was expected to end; numbered again when it ends elsewhere.
  if (ids.firstSerial != s.objects.size()) {
    for (std::size_t i = 0; i < std::min(count, kAhead); ++i) __builtin_prefetch(members[i], 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) __builtin_prefetch(members[i + kAhead], 1);
      members[i]->serial = static_cast<std::uint32_t>(s.objects.size() + i);
    }
  }
  s.building = nullptr;
  s.buildRegion = nullptr;
  s.objects.insert(s.objects.end(), members, members + count);
  s.regions[body] = {lo, bytes, members[0], static_cast<std::uint32_t>(count)};
  return true;
}

void dropDetached(unsigned char* lo, std::size_t bytes, GxObject* const* members, std::size_t count) {
  if (lo) noteWrite("giving back room of contents decoded ahead");
  Store& s = store();
  if (Reclaimer* r = reclaimerOf(s)) {
    if (count == 0) {
      // Room no object was made in: zeros as it was handed out.
      if (lo) s.space.giveBack(lo, bytes, true);
      return;
    }
    try {
      Discard d;
      d.objs.assign(members, members + count);
      if (lo) {
        d.regions.emplace_back(lo, bytes);
        d.bytes = bytes;
      }
      freeElsewhere(s, *r, d);
      return;
    } catch (...) {
      // Out of memory: freed here, as on one thread.
    }
  }
  for (std::size_t i = 0; i < count; ++i)
    withKind(*members[i], [](auto& k) {
      using K = std::remove_reference_t<decltype(k)>;
      k.~K();
    });
  if (lo) s.space.giveBack(lo, bytes);
}

GxObject* makeApart(std::uint16_t kind) {
  const std::size_t bytes = kindSize(kind);
  if (!bytes || kind == GxModel::kKind) return nullptr;
  noteWrite("making an object apart");
  return makeDetached(kind, store().arena.alloc(bytes, 16));
}

void appendApart(GxObject* const* objs, std::size_t count) {
  noteWrite("entering objects made apart");
  enterObjects(store(), objs, count);
}

void dropApart(GxObject* const* objs, std::size_t count) {
  // Their room stays in the arena until the model is cleared, as a deleted object's does.
  for (std::size_t i = 0; i < count; ++i)
    if (objs[i])
      withKind(*objs[i], [](auto& k) {
        using K = std::remove_reference_t<decltype(k)>;
        k.~K();
      });
}

void keepGivenBack(GxObject* body, std::vector<std::uint8_t> section, std::uint32_t count) {
  noteWrite("keeping a body given back");
  Store& s = store();
  if (!s.lazy) s.lazy = newSectionSource();
  s.lazy->keepBuilt(body, std::move(section), count);
  s.released.insert(body);
  ++s.counts.released;
}

namespace {
// The lazy source of a live body not loaded yet, when its section still tells what the body
// holds: nothing waiting for the body's load may change it.
LazySource* sourceTelling(const GxObject* body) {
  Store& s = store();
  if (body && (body->flags & GX_PENDING)) settleReleases();
  if (!body || body->kind != GxBody::kKind || (body->flags & GX_DEAD) || !(body->flags & GX_LAZY) || !s.lazy)
    return nullptr;
  auto it = s.deferredFrom.find(body);
  if (it != s.deferredFrom.end())
    for (std::size_t i = it->second; i < s.deferred.size(); ++i)
      if (!s.deferred[i].keepsLists) return nullptr;
  return s.lazy.get();
}
}  // namespace

long lazyListSize(const GxObject* body, const char* field) {
  LazySource* source = sourceTelling(body);
  return source ? source->listSize(body, field) : -1;
}

int lazyHoldsMember(const GxObject* body, const MemberProbe* probes, std::size_t n) {
  LazySource* source = sourceTelling(body);
  return source ? source->holdsMember(body, probes, n) : -1;
}

void deferUntilLoaded(void (*op)(GxObject* body), const std::vector<GxObject*>& bodies, bool keepsLists) {
  noteWrite("an operation deferred to bodies' loads");
  settleReleases();
  Store& s = store();
  const std::size_t k = s.deferred.size();
  s.deferred.push_back({op, keepsLists});
  for (GxObject* o : bodies)
    if (o && o->kind == GxBody::kKind && (o->flags & GX_LAZY) && !(o->flags & GX_DEAD)) s.deferredFrom.emplace(o, k);
}

ReleaseCounts releaseCounts() {
  settleReleases();
  return store().counts;
}

namespace {
std::atomic<unsigned> releaseThreads{0};
}  // namespace

void setReleaseThreads(unsigned threads) { releaseThreads.store(threads, std::memory_order_relaxed); }

unsigned releaseThreadCount() {
  const unsigned asked = releaseThreads.load(std::memory_order_relaxed);
  return asked ? asked : GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
}

std::size_t shiftedPosition(std::size_t pos, std::size_t& epoch) {
  const auto& r = store().removals;
  for (std::size_t i = std::min(epoch, r.size()); i < r.size(); ++i) {
    const auto [at, n] = r[i];
    if (pos >= at + n) pos -= n;
    else if (pos > at) pos = at;
  }
  epoch = r.size();
  return pos;
}

namespace {

// The objects of a region leave the store: the id index, their destructors, their memory.
void dropContents(Store& s, GxObject* body, const Region& r, GxObject* const* members) {
  for (std::uint32_t i = 0; i < r.count; ++i)
    if (members[i]->scope && !(members[i]->flags & GX_DEAD)) s.ids.erase(members[i]);
  for (std::uint32_t i = 0; i < r.count; ++i)
    withKind(*members[i], [](auto& k) {
      using K = std::remove_reference_t<decltype(k)>;
      k.~K();
    });
  s.maxIds.erase(body);
  s.space.giveBack(r.lo, r.bytes);
}

// The members of a region leave the id index, under the hashes noted as their body was encoded
// (l), no member being read.
void unindex(Store& s, GxObject* const* members, const Release::Leaving* l, std::size_t count) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < std::min(count, kAhead); ++i)
    if (l[i].indexed) s.ids.prefetch(l[i].hash);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count && l[i + kAhead].indexed) s.ids.prefetch(l[i + kAhead].hash);
    if (l[i].indexed) s.ids.erase(members[i], l[i].hash);
  }
}

// The objects of a region leave the store, as dropContents has them leave it, but their
// destructors and memory are left to d, and their ids (unindex), the body's highest ids and
// region, and the headers, which a stale handle reads, to a Clear beside this (the batch's mark
// goes with them). d has room for the objects; an attribute list it finds no room for is freed
// here.
void detachContents(const Region& r, GxObject* const* members, const Release::Leaving* l, Discard& d) {
  d.objs.insert(d.objs.end(), members, members + r.count);
  for (std::uint32_t i = 0; i < r.count; ++i) {
    d.kinds.push_back(l[i].kind);
    if (!l[i].attrs) continue;
    std::unique_ptr<GxAttrList::List> list(l[i].attrs);
    try {
      d.attrs.push_back(std::move(list));
    } catch (...) {
      // Out of memory: this one is freed here.
    }
  }
  d.regions.emplace_back(r.lo, r.bytes);
  d.bytes += r.bytes;
}

// The headers of the members leaving with a batch zeroed, in pieces the crew's threads take with
// the model's: each header is a miss of the cache, some tens of thousands a batch, which the
// model's thread alone paid for in full. Their ids leave the index beside that, a body's at a
// time by whichever thread holds the index then (it is one table): each is a miss of the cache
// too, which the model's thread paid for while it went on with the rest of the batch's leaving,
// and a thread stopped in a body's holds up only that one. Nothing else reads or writes the
// headers or the index meanwhile: the ids go by the hashes noted, and no reader is about.
struct Clear final : CrewTask {
  static constexpr std::size_t kPiece = 2048;
  std::vector<std::pair<GxObject* const*, std::size_t>> pieces;
  std::atomic<std::size_t> next{0};
  std::size_t objects = 0;
  struct Unindex {
    const GxObject* body;  // its region and highest ids leave too
    GxObject* const* members;
    const Release::Leaving* noted;
    std::size_t count;
  };
  std::vector<Unindex> unindexed;
  std::atomic<std::size_t> unindexedTo{0};
  std::atomic<bool> indexHeld{false};
  // The members of the bodies leaving lie mostly in a row: pieces run across bodies.
  void add(GxObject* const* members, std::size_t n) {
    objects += n;
    while (n) {
      if (pieces.empty() || pieces.back().first + pieces.back().second != members || pieces.back().second == kPiece)
        pieces.emplace_back(members, 0);
      const std::size_t take = std::min(n, kPiece - pieces.back().second);
      pieces.back().second += take;
      members += take;
      n -= take;
    }
  }
  // The next body's ids out of the index, unless another thread holds it; false when none was.
  bool unindexNext(Store& s) {
    if (unindexedTo.load(std::memory_order_acquire) >= unindexed.size() ||
        indexHeld.exchange(true, std::memory_order_acquire))
      return false;
    const std::size_t k = unindexedTo.load(std::memory_order_relaxed);
    if (k < unindexed.size()) {
      const Unindex& u = unindexed[k];
      unindex(s, u.members, u.noted, u.count);
      s.maxIds.erase(u.body);
      s.regions.erase(u.body);
      unindexedTo.store(k + 1, std::memory_order_release);
    }
    indexHeld.store(false, std::memory_order_release);
    return k < unindexed.size();
  }
  void work(Store& s) override {
    for (;;) {
      if (unindexNext(s)) continue;
      const std::size_t i = next++;
      if (i >= pieces.size()) return;
      zero(pieces[i].first, pieces[i].second);
    }
  }
  // The model's thread, done with its pieces: the ids other threads have not taken out yet.
  void unindexRest(Store& s) {
    while (unindexedTo.load(std::memory_order_acquire) < unindexed.size())
      if (!unindexNext(s)) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
  }
  static void zero(GxObject* const* m, std::size_t n) {
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(m[k + kAhead], 1);
      std::memset(static_cast<void*>(m[k]), 0, sizeof(GxObject));
    }
  }
};

// Takes what settled batches dropped out of the object list, moving only the list's entries:
// the objects from the position returned on are where the list holds them no more by their
// serials, which are for the caller to number (the list's size when nothing moved). runs
// (positions in order, none dropped) are moved with the list. Only where nothing walks the list:
// a batch is settled from inside such walks (a look at one of its members), compacted later.
std::size_t dropGone(Store& s, Runs& runs) {
  auto& gone = s.gone;
  if (gone.empty()) return s.objects.size();
  std::sort(gone.begin(), gone.end());
  for (std::size_t m = 0, g = 0, before = 0; m < runs.size(); ++m) {
    for (; g < gone.size() && gone[g].first < runs[m].first; ++g) before += gone[g].second;
    runs[m].first -= before;
  }
  const std::size_t from = gone.front().first;
  GxObject** list = s.objects.data();
  std::size_t w = from;
  for (std::size_t g = 0; g < gone.size(); ++g) {
    const std::size_t lo = gone[g].first + gone[g].second;
    const std::size_t hi = g + 1 < gone.size() ? gone[g + 1].first : s.objects.size();
    std::memmove(list + w, list + lo, (hi - lo) * sizeof(GxObject*));
    w += hi - lo;
  }
  s.objects.resize(w);
  // Last first: each removal then names positions as they were when it happened.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) s.removals.push_back(*it);
  gone.clear();
  s.goneObjects = 0;
  return from;
}

// Takes what settled batches dropped out of the object list and numbers what moved. Marks the
// objects of the runs in pending (positions in the list as it lies before, in order) as a
// batch's on the way.
void compactGone(Store& s, const Runs& pending) {
  Runs runs = pending;
  const std::size_t from = dropGone(s, runs);
  for (std::size_t k = from; k < s.objects.size(); ++k) s.objects[k]->serial = static_cast<std::uint32_t>(k);
  for (const auto& [at, n] : runs)
    for (std::size_t k = at; k < at + n; ++k)
      s.objects[k]->flags = static_cast<std::uint16_t>(s.objects[k]->flags | GX_PENDING);
}

// The walk over the model for a batch: each object outside it that refers into a region of the
// batch, or is made in one of its bodies outside its region, spoils that body. Only reads the
// model: pieces of it go on several threads at once, and what each finds is the same whichever
// walks it.
struct Walk final : CrewTask {
  // Small: the model's thread waits for the last piece a thread took, and a helper woken late
  // took one as the others ran out.
  static constexpr std::size_t kPiece = 1024;
  static constexpr std::size_t kMarks = 4096;  // of the batch's members, only marked
  Walk(Store& s, const Release& rel) : s(s), rel(rel), spoilt(rel.cands.size()) {}
  void visit(const GxObject& o) {
    if ((o.flags & GX_DEAD) || o.kind == 0) return;
    const GxObject* self = (o.flags & GX_LEAVING) ? &o : nullptr;
    auto check = [&](const GxObject* t) {
      const auto a = reinterpret_cast<std::uintptr_t>(t);
      if (a < rel.lo || a >= rel.hi) return;
      const int k = rel.regionOf(t);
      if (k >= 0 && rel.cands[std::size_t(k)].body != self) spoil(k);
    };
    for (const GxObject* t : {o.owner, o.scope}) {
      if (!t) continue;
      check(t);
      // The batch's members are marked meanwhile: one is never read here, and whether it is
      // one of the batch's bodies besides is looked up.
      const bool member = reinterpret_cast<std::uintptr_t>(t) - rel.lo < rel.hi - rel.lo && rel.regionOf(t) >= 0;
      const int b = (member || (t->flags & GX_LEAVING)) ? rel.bodyOf(t) : -1;
      if (b >= 0) spoil(b);
    }
    for (GxObject* a : o.attrs) check(a);
    RefFields<decltype(check)> refs{check};
    withKind(const_cast<GxObject&>(o), [&](auto& k) { gxVisitFields(k, refs); });
  }
  // The list was compacted without numbering what moved (dropGone): each object is numbered
  // here, by the thread that meets it, and the batch's members are marked, in their pieces.
  void work(Store&) override {
    for (std::size_t i; (i = next++) < pieces.size();) {
      const Piece& p = pieces[i];
      for (std::size_t k = p.lo; k < p.hi; ++k) {
        GxObject* o = s.objects[k];
        if (p.batch) o->flags = static_cast<std::uint16_t>(o->flags | GX_PENDING);
        else visit(*o);
        if (k >= numberFrom) o->serial = static_cast<std::uint32_t>(k);
      }
    }
  }
  void spoil(int k) { spoilt[std::size_t(k)].store(1, std::memory_order_relaxed); }

  Store& s;
  const Release& rel;
  struct Piece {
    std::size_t lo, hi;  // of the object list
    bool batch;          // the batch's members, marked, not visited
  };
  std::vector<Piece> pieces;
  std::size_t numberFrom = SIZE_MAX;  // objects from there on are numbered by their place
  std::atomic<std::size_t> next{0};
  std::vector<std::atomic<std::uint8_t>> spoilt;            // by cand
};

// Room for n members' leaving entries, the last batch's when it has as much; none when there is
// no memory for it.
void makeLeaving(Store& s, Release& r, std::size_t n) {
  if (s.spareLeaving && s.spareLeavingRoom >= n) {
    r.leaving = std::move(s.spareLeaving);
    r.leavingRoom = s.spareLeavingRoom;
  } else {
    s.spareLeaving.reset();
    r.leaving.reset(new (std::nothrow) Release::Leaving[n]);
    r.leavingRoom = r.leaving ? n : 0;
  }
  s.spareLeavingRoom = 0;
}

// Takes the bodies waiting as the next batch: finds what holds any of them, and sets threads
// encoding them. Nothing of the model changes but the flags, so that a batch is settled later at
// the same point whatever the number of threads.
void startRelease(Store& s) {
  std::vector<GxObject*> batch;
  batch.swap(s.waiting);
  s.waitingObjects = 0;
  std::sort(batch.begin(), batch.end());
  batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
  auto r = std::make_unique<Release>();
  std::vector<Release::Cand>& cands = r->cands;
  // The regions leave whole: none may grow on.
  s.building = nullptr;
  s.buildRegion = nullptr;
  // Found in the list before it is compacted, where every live object's serial is its place.
  for (GxObject* b : batch) {
    if (b->kind != GxBody::kKind || (b->flags & (GX_DEAD | GX_LAZY))) continue;
    auto it = s.regions.find(b);
    if (it == s.regions.end()) continue;
    const Region& reg = it->second;
    const std::size_t at = reg.first->serial;
    if (at + reg.count > s.objects.size() || s.objects[at] != reg.first) continue;
    cands.push_back({b, reg, true, at});
  }
  if (cands.empty() || !s.lazy) {
    compactGone(s);
    return;
  }
  // The list is compacted first, its entries only: the walk's threads number what moved and mark
  // the batch's members as they go, and the walk reads no mark of them. Once it is done a look at
  // any of the batch's bodies or contents settles it first.
  Runs pending;
  for (const Release::Cand& c : cands) pending.emplace_back(c.region.first->serial, c.region.count);
  std::sort(pending.begin(), pending.end());
  const std::size_t numberFrom = dropGone(s, pending);
  for (const Release::Cand& c : cands) c.body->flags = static_cast<std::uint16_t>(c.body->flags | GX_PENDING);
  std::sort(cands.begin(), cands.end(),
            [](const Release::Cand& a, const Release::Cand& b) { return a.region.lo < b.region.lo; });
  r->byBody.resize(cands.size());
  for (std::uint32_t i = 0; i < r->byBody.size(); ++i) r->byBody[i] = i;
  std::sort(r->byBody.begin(), r->byBody.end(),
            [&](std::uint32_t a, std::uint32_t b) { return cands[a].body < cands[b].body; });
  r->lo = reinterpret_cast<std::uintptr_t>(cands.front().region.lo);
  r->hi = reinterpret_cast<std::uintptr_t>(cands.back().region.lo + cands.back().region.bytes);
  // Whatever refers into a region from outside it keeps the region's body, and so does
  // anything made in a body outside its region (made after the load).
  // Batch bodies are marked for the walk: most objects own nothing of them.
  for (const Release::Cand& c : cands) c.body->flags |= GX_LEAVING;
  Walk walk(s, *r);
  walk.visit(*model());
  // Everything but the batch's contents, whose references out are found as they are encoded,
  // in pieces the crew's threads walk with this one: nothing changes the model meanwhile. The
  // contents are pieces of their own, marked.
  walk.numberFrom = numberFrom;
  for (std::size_t i = 0, k = 0; i < s.objects.size();) {
    const bool batch = k < pending.size() && i >= pending[k].first;  // a run may take several pieces
    std::size_t end = i;
    if (batch) {
      // Runs next to one another, as the bodies of a window mostly lie, are marked as one.
      const std::size_t most = i + Walk::kMarks;
      while (k < pending.size() && pending[k].first <= end && end < most) {
        end = std::min(pending[k].first + pending[k].second, most);
        if (end == pending[k].first + pending[k].second) ++k;
      }
    } else {
      end = std::min(k < pending.size() ? pending[k].first : s.objects.size(), i + Walk::kPiece);
    }
    walk.pieces.push_back({i, end, batch});
    i = end;
  }
  const std::size_t walkers = std::min<std::size_t>(releaseThreadCount(), walk.pieces.size());
  if (walkers > 1) s.crew.start(&walk, s, walkers - 1);
  walk.work(s);
  if (walkers > 1) s.crew.finish(&walk);
  for (std::size_t k = 0; k < cands.size(); ++k)
    if (walk.spoilt[k].load(std::memory_order_relaxed)) cands[k].ok = false;
  for (const Release::Cand& c : cands) c.body->flags &= static_cast<std::uint16_t>(~GX_LEAVING);

  // The members as they lie now: the object list grows, and may move, while they are encoded.
  std::size_t objects = 0;
  for (const Release::Cand& c : cands) {
    r->from.push_back(objects);
    objects += c.region.count;
  }
  r->members.swap(s.spareMembers);
  r->members.clear();
  r->members.reserve(objects);
  for (Release::Cand& c : cands) {
    c.at = c.region.first->serial;
    GxObject* const* m = s.objects.data() + c.at;
    r->members.insert(r->members.end(), m, m + c.region.count);
  }
  r->encoded.resize(cands.size());
  r->outside.resize(cands.size());
  r->good.assign(cands.size(), 0);
  r->same.assign(cands.size(), 0);
  // Left uninitialised: the threads that encode the bodies write it, not this one.
  if (&s == &sharedStore() && releaseThreadCount() >= 2) makeLeaving(s, *r, objects);
  s.pendingObjects = objects;
  Release* raw = r.get();
  s.pending = std::move(r);

  const unsigned threads = releaseThreadCount();
  // A helper pays for itself from a few hundred objects on: one part's body is worth one. One
  // per sixteen bodies left most of a batch of a few dozen parts to a single thread. This
  // thread, converting on meanwhile, is one of the threads asked for.
  constexpr std::size_t kObjectsPerHelper = 256;
  const std::size_t want = std::min<std::size_t>({threads, cands.size(), objects / kObjectsPerHelper});
  if (want > 1) s.crew.start(raw, s, want - 1);
}

}  // namespace

void Release::note(std::size_t i) {
  GxObject* const* m = members.data() + from[i];
  Leaving* l = leaving.get() + from[i];
  for (std::uint32_t k = 0; k < cands[i].region.count; ++k) {
    const GxObject* o = m[k];
    l[k].attrs = o->attrs.held();
    l[k].kind = o->kind;
    l[k].indexed = o->scope && !(o->flags & GX_DEAD);
    l[k].hash = l[k].indexed ? idHash(o->scope, o->kind, o->id) : 0;
  }
}

void Release::encode(Store& s) {
  for (std::size_t i; (i = next++) < cands.size();) {
    if (leaving) note(i);
    try {
      const Cand& c = cands[i];
      GxObject* const* m = members.data() + from[i];
      if (s.lazy->unchanged(c.body, m, c.region.count)) {
        good[i] = same[i] = 1;
        continue;
      }
      good[i] = s.lazy->encodeBack(c.body, m, c.region.count, encoded[i], outside[i]);
    } catch (...) {
      good[i] = 0;  // out of memory: the body stays
      encoded[i].clear();
    }
  }
}

int Release::regionOf(const GxObject* o) const {
  const auto a = reinterpret_cast<std::uintptr_t>(o);
  if (a < lo || a >= hi) return -1;
  auto it = std::upper_bound(cands.begin(), cands.end(), a, [](std::uintptr_t x, const Cand& c) {
    return x < reinterpret_cast<std::uintptr_t>(c.region.lo);
  });
  if (it == cands.begin()) return -1;
  --it;
  return a < reinterpret_cast<std::uintptr_t>(it->region.lo + it->region.bytes) ? int(it - cands.begin()) : -1;
}

int Release::bodyOf(const GxObject* o) const {
  auto it = std::lower_bound(byBody.begin(), byBody.end(), o,
                             [&](std::uint32_t i, const GxObject* x) { return cands[i].body < x; });
  return it != byBody.end() && cands[*it].body == o ? int(*it) : -1;
}

std::size_t settleReleases() {
  Store& s = store();
  if (!s.pending || encodingBatch) return 0;
  noteWrite("settling bodies given back");
  // Taken out first: nothing below may settle it again.
  std::unique_ptr<Release> taken = std::move(s.pending);
  Release& r = *taken;
  const bool noted = r.leaving != nullptr;  // each body's leaving entries as it is encoded
  s.pendingObjects = 0;
  r.encode(s);  // what the helpers have not begun
  s.crew.finish(&r);
  std::vector<Release::Cand>& cands = r.cands;
  // A reference out of the body to what lives now keeps the body, and what it refers to.
  for (std::size_t i = 0; i < cands.size(); ++i) {
    Release::Cand& c = cands[i];
    if (!r.good[i]) c.ok = false;
    for (const GxObject* t : r.outside[i]) {
      if (t->kind == 0 || (t->flags & GX_DEAD)) continue;
      c.ok = false;
      const int k = r.regionOf(t);
      if (k >= 0) cands[std::size_t(k)].ok = false;
      const int b = r.bodyOf(t);
      if (b >= 0) cands[std::size_t(b)].ok = false;
    }
  }
  // The batch's mark goes from every body, and from the contents that stay; the contents that
  // leave lose it with the rest of their headers.
  for (std::size_t i = 0; i < cands.size(); ++i) {
    GxObject* b = cands[i].body;
    b->flags = static_cast<std::uint16_t>(b->flags & ~GX_PENDING);
    if (cands[i].ok) continue;
    GxObject* const* m = r.members.data() + r.from[i];
    for (std::uint32_t k = 0; k < cands[i].region.count; ++k)
      m[k]->flags = static_cast<std::uint16_t>(m[k]->flags & ~GX_PENDING);
  }
  // Freed on the reclaiming thread when there is one, with room made first for its objects.
  Reclaimer* reclaimer = reclaimerOf(s);
  Discard d;
  if (reclaimer) {
    std::size_t objects = 0, regions = 0;
    for (std::size_t i = 0; i < cands.size(); ++i) {
      if (!cands[i].ok) continue;
      objects += cands[i].region.count;
      ++regions;
    }
    try {
      d.objs.reserve(objects);
      d.kinds.reserve(objects);
      d.regions.reserve(regions);
    } catch (...) {
      reclaimer = nullptr;  // out of memory: freed here, as on one thread
    }
  }
  // What each member leaving needs noted, when its body was encoded before this batch had
  // threads to free it elsewhere, or here.
  if (reclaimer && !r.leaving) makeLeaving(s, r, r.members.size());
  const bool elsewhere = reclaimer && r.leaving;
  Clear clear;
  if (elsewhere) {
    if (!noted)
      for (std::size_t i = 0; i < cands.size(); ++i)
        if (cands[i].ok) r.note(i);
    try {
      for (std::size_t i = 0; i < cands.size(); ++i)
        if (cands[i].ok) {
          clear.add(r.members.data() + r.from[i], cands[i].region.count);
          clear.unindexed.push_back(
              {cands[i].body, r.members.data() + r.from[i], r.leaving.get() + r.from[i], cands[i].region.count});
        }
    } catch (...) {
      clear.pieces.clear();  // out of memory: here, each
      clear.objects = 0;
      clear.unindexed.clear();
      for (std::size_t i = 0; i < cands.size(); ++i)
        if (cands[i].ok) {
          Clear::zero(r.members.data() + r.from[i], cands[i].region.count);
          unindex(s, r.members.data() + r.from[i], r.leaving.get() + r.from[i], cands[i].region.count);
          s.maxIds.erase(cands[i].body);
          s.regions.erase(cands[i].body);
        }
    }
  }
  // A thread per piece, most often still up from encoding the batch; the index's is one.
  const std::size_t clearers =
      std::min<std::size_t>(releaseThreadCount(), clear.objects / Clear::kPiece + !clear.unindexed.empty());
  if (clearers > 1) s.crew.start(&clear, s, clearers - 1);
  std::size_t given = 0;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    Release::Cand& c = cands[i];
    if (!c.ok) continue;
    if (r.encoded[i].empty()) ++s.counts.asLoaded;
    s.counts.unchanged += r.same[i];
    s.lazy->takeBack(c.body, std::move(r.encoded[i]));
    s.gone.emplace_back(c.at, c.region.count);
    s.goneObjects += c.region.count;
    if (elsewhere) {
      detachContents(c.region, r.members.data() + r.from[i], r.leaving.get() + r.from[i], d);
    } else {
      dropContents(s, c.body, c.region, r.members.data() + r.from[i]);
      s.regions.erase(c.body);
    }
    s.released.insert(c.body);
    ++s.counts.released;
    ++given;
  }
  clear.work(s);
  clear.unindexRest(s);
  if (clearers > 1) s.crew.finish(&clear);
  if (!elsewhere) flushInPlace(s);
  else if (!d.objs.empty()) freeElsewhere(s, *reclaimer, d);
  s.spareMembers.swap(r.members);
  if (r.leaving) {
    s.spareLeaving = std::move(r.leaving);
    s.spareLeavingRoom = r.leavingRoom;
  }
  return given;
}

bool releaseBody(GxObject* body) {
  noteWrite("giving back a body");
  Store& s = store();
  if (body && (body->flags & GX_PENDING)) settleReleases();
  if (!body || body->kind != GxBody::kKind || (body->flags & (GX_DEAD | GX_LAZY))) return false;
  auto it = s.regions.find(body);
  if (it == s.regions.end() || !it->second.first) return false;
  if (!s.lazy) s.lazy = newSectionSource();
  s.waiting.push_back(body);
  s.waitingObjects += it->second.count;
  // The batch being encoded is settled once a quarter as much again waits: its threads have
  // had the time to make that much to encode it, and no more than that is held besides.
  if (s.pending && s.waitingObjects * 4 >= s.pendingObjects) settleReleases();
  // One walk over the rest of the model per batch: a batch half as large again as the rest
  // costs less than a visit per object given back. A batch being encoded counts as gone.
  auto due = [&s] {
    const std::size_t held = std::min(s.objects.size(), s.waitingObjects + s.pendingObjects + s.goneObjects);
    const std::size_t rest = s.objects.size() - held;
    return s.waitingObjects >= std::max<std::size_t>(kMinBatch, rest + rest / 2);
  };
  if (!due()) return true;
  settleReleases();
  if (due()) startRelease(s);
  return true;
}

std::size_t bytesAwaitingFreeing() {
  Store& s = sharedStore();
  return s.reclaimer ? s.reclaimer->queued() : 0;
}

void holdFreeing(bool on) {
  if (Reclaimer* r = reclaimerOf(sharedStore())) r->hold(on);
}

void setFreeingBound(std::size_t bytes) {
  if (Reclaimer* r = reclaimerOf(sharedStore())) r->bound(bytes);
}

void disposeElsewhere(std::unique_ptr<Disposable> d) {
  Reclaimer* r = reclaimerOf(store());
  if (!r || !d) return;
  try {
    Discard x;
    x.extra = std::move(d);
    if (!r->post(x)) d = std::move(x.extra);
  } catch (...) {
    // Out of memory: destroyed here.
  }
}

void awaitFreeing() {
  Store& s = sharedStore();
  if (s.reclaimer) s.reclaimer->drain();
}

std::size_t releaseWaiting() {
  noteWrite("giving back the bodies waiting");
  Store& s = store();
  std::size_t n = settleReleases();
  startRelease(s);
  n += settleReleases();
  compactGone(s);
  return n;
}

bool keptSection(const GxObject* body, const std::uint8_t** bytes, std::size_t* n, std::uint32_t* count,
                 std::size_t* inflated) {
  Store& s = store();
  if (body && (body->flags & GX_PENDING)) settleReleases();
  if (!s.lazy || !body || !(body->flags & GX_LAZY) || (body->flags & GX_DEAD) || s.deferredFrom.count(body))
    return false;
  return s.lazy->kept(body, bytes, n, count, inflated);
}

void settleUnloaded() {
  noteWrite("giving back every body not loaded");
  Store& s = store();
  settleReleases();
  if (!s.lazy) return;
  std::vector<GxObject*> todo;
  const std::uint8_t* p;
  std::size_t n, inflated;
  std::uint32_t count;
  for (GxObject* o : s.objects)
    if (o->kind == GxBody::kKind && (o->flags & GX_LAZY) && !keptSection(o, &p, &n, &count, &inflated))
      todo.push_back(o);
  for (GxObject* b : todo)
    if (loadLazy(b)) releaseBody(b);
  releaseWaiting();
}

void destroy(GxObject* o) {
  if (o && (o->flags & GX_PENDING)) settleReleases();
  if (!o || o == model() || (o->flags & GX_DEAD)) return;
  noteWrite("deleting an object");
  unregisterId(o);
  if (o->owner) unlink(o->owner->attrs, o);
  o->flags |= GX_DEAD;
}

GxObject* modelPart(std::uint16_t kind) {
  GxModel* m = model();
  for (GxObject* p : m->parts)
    if (p->kind == kind && alive(p)) return p;
  GxObject* p = createKind(kind, m);
  if (p) m->parts.push_back(p);
  return p;
}

// ---- ids -----------------------------------------------------------------------------------
int registerId(GxObject* scope, GxObject* o, std::int64_t id) {
  if (!scope || !o || !alive(o)) return 1;
  noteWrite("giving an id");
  alive(scope);  // a body's ids are known once it is loaded
  Store& s = store();
  ScopeMax& mx = s.maxIds[scope];
  if (id <= 0) {
    if (mx.all == INT64_MAX) return 3;  // no next id left
    id = mx.all + 1;
  }
  if (GxObject* held = s.ids.find(scope, o->kind, id)) {
    if (held == o) return 0;
    if (alive(held)) return 2;
    s.ids.erase(held);
  }
  if (o->scope) unregisterId(o);
  o->scope = scope;
  o->id = id;
  s.ids.insert(o);
  mx.note(o->kind, id);
  return 0;
}

void unregisterId(GxObject* o) {
  if (!o || !o->scope) return;
  noteWrite("taking an id back");
  store().ids.erase(o);
  o->scope = nullptr;
}

GxObject* findById(GxObject* scope, std::uint16_t kind, std::int64_t id) {
  alive(scope);
  GxObject* o = store().ids.find(scope, kind, id);
  return alive(o) ? o : nullptr;
}

std::int64_t maxId(GxObject* scope, std::uint16_t kind) {
  alive(scope);
  Store& s = store();
  auto sit = s.maxIds.find(scope);
  if (sit == s.maxIds.end()) return 0;
  if (kind == 0) return sit->second.all;
  for (auto& [k, m] : sit->second.byKind)
    if (k == kind) return m;
  return 0;
}

int rebuildIdIndex() {
  noteWrite("rebuilding the id index");
  Store& s = store();
  settleReleases();
  s.ids.clear();
  s.maxIds.clear();
  std::size_t n = 0;
  // Dead by flag only: looking must not load bodies.
  for (GxObject* o : s.objects) n += !(o->flags & GX_DEAD) && o->scope;
  s.ids.reserve(n);
  const GxObject* lastScope = nullptr;
  ScopeMax* mx = nullptr;
  for (GxObject* o : s.objects) {
    if ((o->flags & GX_DEAD) || !o->scope) continue;
    if (!s.ids.insert(o)) return 1;
    // A body's objects come together: look its record up once per run.
    if (o->scope != lastScope) {
      lastScope = o->scope;
      mx = &s.maxIds[lastScope];
    }
    mx->note(o->kind, o->id);
  }
  return 0;
}

void reserveIds(std::size_t more) {
  noteWrite("room made in the id index");
  Store& s = store();
  s.ids.reserve(s.ids.size() + more);
}

int indexLoaded(GxObject* const* objs, std::size_t n) {
  noteWrite("ids of objects loaded");
  return fileIds(store(), objs, n);
}

// ---- helpers -------------------------------------------------------------------------------
void* allocZeroed(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0) return nullptr;
  if (count > SIZE_MAX / size) return nullptr;
  return std::calloc(count, size);
}

int copyText(const std::string& text, char* buf, int n) {
  if (!buf || n < 1) return 1;
  std::size_t len = text.size();
  if (len > static_cast<std::size_t>(n - 1)) {
    len = static_cast<std::size_t>(n - 1);
    // Never leave half of a UTF-8 sequence behind.
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  }
  std::memcpy(buf, text.data(), len);
  buf[len] = '\0';
  return 0;
}

char* handOutText(const std::string& text) {
  char* p = static_cast<char*>(allocZeroed(text.size() + 1, 1));
  if (p) std::memcpy(p, text.data(), text.size());
  return p;
}

// ---- NURBS through the geometry library -----------------------------------------------------
int curveToBytes(const LmCurve* c, std::vector<std::uint8_t>& out, bool compact) {
  return compact ? lmSerializeCurveCompact(c, out) : lmSerializeCurve(c, out);
}
int surfaceToBytes(const LmSurface* s, std::vector<std::uint8_t>& out, bool compact) {
  return compact ? lmSerializeSurfaceCompact(s, out) : lmSerializeSurface(s, out);
}
int curveFromBytes(const std::uint8_t* d, std::size_t n, LmCurve** out) {
  return lmDeserializeCurve(d, n, out);
}
int surfaceFromBytes(const std::uint8_t* d, std::size_t n, LmSurface** out) {
  return lmDeserializeSurface(d, n, out);
}
bool curveEqual(const LmCurve* a, const LmCurve* b) {
  if (!a || !b) return a == b;
  return lmCurveEqual(a, b);
}
bool surfaceEqual(const LmSurface* a, const LmSurface* b) {
  if (!a || !b) return a == b;
  return lmSurfaceEqual(a, b);
}

}  // namespace gux

GxCurveBox::~GxCurveBox() { reset(); }
void GxCurveBox::reset(LmCurve* c) {
  if (p && p != c) nwFreNbs(p);
  p = c;
}
GxSurfaceBox::~GxSurfaceBox() { reset(); }
void GxSurfaceBox::reset(LmSurface* s) {
  if (p && p != s) nfFreNbf(p);
  p = s;
}
