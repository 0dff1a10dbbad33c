#include "core/internal.h"
#include "stepkit/not_asked.h"

#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace stepkit {

const char* const kPreprocessorName = "stepkit 1.0";

std::string localTimeStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff / 60;
  std::snprintf(buf + n, sizeof buf - n, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
  return buf;
}

namespace {
// Huge pages cut into pieces for arenas on many threads. A slab's first bytes count its pieces
// still held, the cutting thread's hold on its current slab among them: the last one given back
// unmaps it, on whichever thread that is.
constexpr size_t kSlab = runtime::kHugePage;
struct SlabHead {
  std::atomic<size_t> held;
};
constexpr size_t kSlabHead = 64;

void dropSlab(char* slab) {
  if (reinterpret_cast<SlabHead*>(slab)->held.fetch_sub(1, std::memory_order_acq_rel) == 1) munmap(slab, kSlab);
}

char* mapSlab() {
  char* const slab = runtime::MapHugePages(kSlab);
  if (slab) new (slab) SlabHead{1};
  return slab;
}

// The slab this thread cuts pieces from.
struct SlabCutter {
  char* slab = nullptr;
  char* cur = nullptr;
  SlabCutter() = default;
  SlabCutter(const SlabCutter&) = delete;
  ~SlabCutter() {
    if (slab) dropSlab(slab);
  }
  // A piece of at least n bytes and up to want, cut where the last one ended: of what the slab
  // has left, rather than a new slab, when n fits.
  char* cut(size_t n, size_t& want) {
    n = (n + 63) & ~size_t(63);
    want = std::max(n, (want + 63) & ~size_t(63));
    if (n > kSlab - kSlabHead) return nullptr;
    if (!slab || size_t(slab + kSlab - cur) < n) {
      if (slab) dropSlab(slab);
      slab = mapSlab();
      if (!slab) return nullptr;
      cur = slab + kSlabHead;
    }
    want = std::min(want, size_t(slab + kSlab - cur));
    reinterpret_cast<SlabHead*>(slab)->held.fetch_add(1, std::memory_order_relaxed);
    char* p = cur;
    cur += want;
    return p;
  }
  // The end of the last piece cut, moved back to keep: the rest is cut again. False when the
  // piece was not the last one this thread cut.
  bool takeBack(const char* pieceEnd, char* keep) {
    if (!slab || cur != pieceEnd) return false;
    cur = keep;
    return true;
  }
};
thread_local SlabCutter slabCutter;

// Chunks of a megabyte that arenas of fixed chunks gave back, kept mapped for the next one that
// grows, the last given first: a stream hands its values' arenas to the formatting threads batch
// after batch, and a chunk mapped afresh each time was a page fault per 4 kB written. Bounded:
// what is kept beyond is unmapped, as what an idle arena keeps counts in the peak.
constexpr size_t kPooledChunk = size_t(1) << 20;
class ChunkPool {
 public:
  explicit ChunkPool(size_t kept) : free_(kept) {}
  char* take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!n_) return nullptr;
    return free_[--n_];
  }
  bool give(char* p) {
    std::lock_guard<std::mutex> lock(mu_);
    if (n_ == free_.size()) return false;
    free_[n_++] = p;
    return true;
  }

 private:
  std::mutex mu_;
  std::vector<char*> free_;
  size_t n_ = 0;
};
// Never destroyed: chunks may go back from threads ending after static destruction began.
ChunkPool& chunkPool() {
  static ChunkPool* pool = new ChunkPool(16);
  return *pool;
}
}  // namespace

Arena::~Arena() {
  for (auto& c : chunks_) release(c);
}

void Arena::release(const Chunk& c) {
  unpoison(c.p, c.size);
  if (c.piece) {
    dropSlab(reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(c.p) & ~(kSlab - 1)));
  } else if (c.pooled) {
    // Poisoned before the pool has it: from then on another thread may take it and hand out
    // its bytes, which a poisoning after would mark unreadable under that thread.
    poison(c.p, c.size);
    if (!chunkPool().give(c.p)) {
      unpoison(c.p, c.size);
      munmap(c.p, c.size);
    }
  } else if (c.mapped)
    munmap(c.p, c.size);
  else
    ::operator delete(c.p);
}

void Arena::recycle() {
  if (chunks_.empty()) return;
  const char* used = cur_;
  Chunk last = chunks_.back();
  chunks_.pop_back();
  for (auto& c : chunks_) release(c);
  chunks_.clear();
  total_ = 0;
  cur_ = end_ = nullptr;
  // An oversized last chunk goes too: only a chunk of the usual size is worth keeping.
  if (fixed_ && last.size > fixed_) {
    release(last);
    return;
  }
  chunks_.push_back(last);
  cur_ = last.p;
  end_ = last.p + last.size;
  total_ = last.size;
  poison(cur_, size_t(used - cur_));
}

void Arena::rewind(Mark m) {
  if (m.chunks == 0) {
    for (auto& c : chunks_) release(c);
    chunks_.clear();
    cur_ = end_ = nullptr;
    total_ = 0;
    return;
  }
  // What was handed out since the mark (the rest was never touched).
  if (chunks_.size() == m.chunks)
    poison(m.cur, size_t(cur_ - m.cur));
  else
    poison(m.cur, size_t(chunks_[m.chunks - 1].p + chunks_[m.chunks - 1].size - m.cur));
  while (chunks_.size() > m.chunks) {
    total_ -= chunks_.back().size;
    release(chunks_.back());
    chunks_.pop_back();
  }
  const Chunk& c = chunks_.back();
  cur_ = m.cur;
  end_ = c.p + c.size;
}

#if defined(__SANITIZE_ADDRESS__)
}  // namespace stepkit
#include <sanitizer/asan_interface.h>
namespace stepkit {
void Arena::poison(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Arena::unpoisonSlow(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
void Arena::poison(const void*, size_t) {}
void Arena::unpoisonSlow(const void*, size_t) {}
#endif

void Arena::adopt(Arena& from) {
  // The current chunk stays last: marks and rewinds go by the chunks' count.
  const auto at = chunks_.empty() ? chunks_.end() : chunks_.end() - 1;
  chunks_.insert(at, from.chunks_.begin(), from.chunks_.end());
  total_ += from.total_;
  from.chunks_.clear();
  from.cur_ = from.end_ = nullptr;
  from.total_ = 0;
  from.borrowing_ = false;
}

void Arena::lendRest(Arena& to) {
  to.cur_ = cur_;
  to.end_ = end_;
  to.borrowing_ = cur_ != end_;
  lentEnd_ = end_;
  cur_ = end_;
}

void Arena::takeBack(Arena& to) {
  // Only from the arena it was lent to, and into the chunk it came from.
  if (lentEnd_ && to.borrowing_ && to.end_ == lentEnd_) {
    if (end_ == lentEnd_) cur_ = to.cur_;
    lentEnd_ = nullptr;
  }
  if (to.borrowing_) to.cur_ = to.end_ = nullptr;
  to.borrowing_ = false;
}

void Arena::splitRest(Arena& to) {
  if (chunks_.empty() || !chunks_.back().mapped) return;
  Chunk& c = chunks_.back();
  char* rest = c.p + ((size_t(cur_ - c.p) + 4095) & ~size_t(4095));
  if (rest >= c.p + c.size) return;
  const Chunk r{rest, size_t(c.p + c.size - rest), true};
  c.size = size_t(rest - c.p);
  total_ -= r.size;
  if (c.size == 0) chunks_.pop_back();
  cur_ = end_ = nullptr;
  to.chunks_.push_back(r);
  to.cur_ = r.p;
  to.end_ = r.p + r.size;
  to.total_ += r.size;
  to.mappedOnly_ = mappedOnly_;
  to.next_ = next_;
}

void Arena::grow(size_t n) {
  borrowing_ = false;  // what is left of a lent rest is not handed out any more
  size_t sz = std::max(n, next_);
  if (!fixed_ && !mappedOnly_ && next_ < (size_t(32) << 20)) next_ *= 2;
  Chunk c{nullptr, sz, false};
  if (pieces_) {
    size_t want = sz;
    if (char* p = slabCutter.cut(n, want)) c = {p, want, false, true};
  } else if (mappedOnly_) {
    // Chunks of a megabyte and more take whole huge pages: faulted in page by page, the
    // instances of a large file's pieces cost several times the time of the scan's own work.
    const bool huge = sz >= runtime::kHugePage / 2;
    sz = huge ? runtime::WholeHugePages(sz) : (sz + 4095) & ~size_t(4095);
    void* m = mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      if (huge) runtime::AdviseHugePages(m, sz);
      c = {static_cast<char*>(m), sz, true};
    }
  } else if (fixed_ && !heap_) {
    // Small pages: a chunk rewound at every spill must not fault in a huge page each time,
    // and a chunk of its own is what munmap can give back.
    sz = (sz + 4095) & ~size_t(4095);
    const bool pooled = sz == kPooledChunk;
    if (pooled) c.p = chunkPool().take();
    if (!c.p) {
      void* m = mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m != MAP_FAILED) c.p = static_cast<char*>(m);
    }
    if (c.p) c = {c.p, sz, true, false, pooled};
  } else if (sz >= runtime::kHugePage) {
    sz = runtime::WholeHugePages(sz);
    void* m = mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      runtime::AdviseHugePages(m, sz);
      c = {static_cast<char*>(m), sz, true};
    }
  }
  if (!c.p) c = {static_cast<char*>(::operator new(sz)), sz, false};
  chunks_.push_back(c);
  cur_ = c.p;
  end_ = c.p + c.size;
  total_ += c.size;
}

void Arena::returnRest() {
  if (!pieces_ || borrowing_ || chunks_.empty() || !chunks_.back().piece) return;
  Chunk& c = chunks_.back();
  // A piece keeps a line at least: the chunks' count stays, which marks go by.
  char* const keep = c.p + std::max<size_t>((size_t(cur_ - c.p) + 63) & ~size_t(63), 64);
  if (keep >= c.p + c.size || !slabCutter.takeBack(c.p + c.size, keep)) return;
  total_ -= size_t(c.p + c.size - keep);
  c.size = size_t(keep - c.p);
  end_ = keep;
}

Instance* Design::Impl::newInstanceIn(void* block, const EntityType* t, uint64_t id, Design* d, size_t n) {
  Instance* p = new (block) Instance();
  p->type_ = t;
  p->design_ = d;
  p->id_ = id;
  p->n_ = uint32_t(n);
  Internal::setIndex(p, poolSize++);
  ++alive;
  return p;
}

Instance* Design::Impl::newInstanceWithValues(const EntityType* t, uint64_t id, Design* d, size_t n) {
  static_assert(sizeof(Instance) % alignof(Value) == 0);
  return newInstanceIn(instances.alloc(sizeof(Instance) + n * sizeof(Value)), t, id, d, n);
}

Instance* Design::Impl::newInstanceUnloaded(const EntityType* t, uint64_t id, Design* d, size_t n) {
  Instance* p = newInstanceIn(instances.alloc(sizeof(Instance) + sizeof(Value*)), t, id, d, n);
  Internal::markExternal(p);
  *reinterpret_cast<Value**>(p + 1) = nullptr;
  return p;
}

Instance* Design::Impl::unloadedApart(Arena& where, const EntityType* t, uint64_t id, Design* d, size_t n) {
  Instance* p = new (where.alloc(sizeof(Instance) + sizeof(Value*))) Instance();
  p->type_ = t;
  p->design_ = d;
  p->id_ = id;
  p->n_ = uint32_t(n);
  Internal::markExternal(p);
  *reinterpret_cast<Value**>(p + 1) = nullptr;
  return p;
}

Instance* Design::Impl::newInstanceAway(const EntityType* t, uint64_t id, Design* d, size_t n, Arena& where) {
  static_assert(sizeof(Instance) % alignof(Value*) == 0);
  Instance* p = newInstanceIn(instances.alloc(sizeof(Instance) + sizeof(Value*)), t, id, d, n);
  Internal::markExternal(p);
  *reinterpret_cast<Value**>(p + 1) = where.values(n);
  return p;
}

void Design::Impl::uncompact() {
  if (!compact) return;
  compact = false;
  useDense = true;
  dense.assign(order.size() + 1, nullptr);
  for (Instance* i : order)
    if (Internal::alive(i)) dense[i->id()] = i;
}

void Design::Impl::indexId(Instance* inst) {
  uint64_t id = inst->id();
  // Called after inst was appended to order: appending the next number keeps ids compact.
  if (compact) {
    if (!orderDirty && id == order.size()) return;
    uncompact();
  }
  if (useDense) {
    if (id < dense.size()) {
      dense[id] = inst;
      return;
    }
    if (id <= 8 * (alive + 1024)) {
      dense.resize(std::max<size_t>(size_t(id) + 1, dense.size() * 2), nullptr);
      dense[id] = inst;
      return;
    }
    useDense = false;
    for (size_t i = 0; i < dense.size(); ++i)
      if (dense[i]) sparse.emplace(i, dense[i]);
    dense.clear();
    dense.shrink_to_fit();
  }
  sparse[id] = inst;
}

void Design::Impl::rebuildIdIndex() {
  // Callers hand order sorted and free of repeats.
  dropTypeIndex();
  dense.clear();
  sparse.clear();
  useDense = true;
  compact = false;
  const uint64_t maxId = order.empty() ? 0 : order.back()->id();
  if (maxId == order.size()) {
    // Numbers 1..n without gaps (the usual file): order itself is the index.
    dense.shrink_to_fit();
    compact = true;
  } else if (maxId <= 8 * (order.size() + 1024)) {
    dense.assign(size_t(maxId) + 1, nullptr);
    for (Instance* i : order) dense[i->id()] = i;
  } else {
    useDense = false;
    sparse.reserve(order.size());
    for (Instance* i : order) sparse[i->id()] = i;
  }
}

void Design::Impl::purgeOrder() {
  if (!deadInOrder) return;
  // Removed instances keep their place in order while it is the id index.
  uncompact();
  order.erase(std::remove_if(order.begin(), order.end(), [](const Instance* i) { return !Internal::alive(i); }), order.end());
  deadInOrder = 0;
  dropTypeIndex();
}

void Design::Impl::sortOrder() {
  if (!orderDirty) return;
  std::sort(order.begin(), order.end(), [](const Instance* a, const Instance* b) { return a->id() < b->id(); });
  orderDirty = false;
  dropTypeIndex();
}

Design::Impl::TypeIndex::Bucket& Design::Impl::TypeIndex::bucket(const EntityType* t) {
  if (t->ordinal >= bucketOf.size()) bucketOf.resize(size_t(t->ordinal) + 1, kNone);
  uint32_t& b = bucketOf[t->ordinal];
  if (b == kNone) {
    b = uint32_t(buckets.size());
    buckets.push_back({t, {}, 0});
  }
  return buckets[b];
}

const Design::Impl::TypeIndex& Design::Impl::typeIndex() {
  if (types.built.load(std::memory_order_acquire)) return types;
  std::lock_guard<std::mutex> lock(types.building);
  if (types.built.load(std::memory_order_relaxed)) return types;
  sortOrder();
  // Two passes over runs of the design's order, the instances touched in the first only: each
  // type's list takes its exact room, as the index is a lasting part of a large design's
  // memory, and the first touch of an instance is what a walk over a large design costs.
  // Removed instances count under one more ordinal, past every type's. A large design read on
  // several threads shares both passes out over them, run by run; the lists are the same.
  const size_t n = order.size();
  Instance* const* ord = order.data();
  const uint32_t dead = uint32_t(EntityType::internedCount());
  const size_t runs = std::max<size_t>(1, std::min<size_t>(indexThreads, n / std::max<size_t>(indexRun, 1)));
  std::unique_ptr<uint32_t[]> ordinals(new uint32_t[n]);
  struct Run {
    std::vector<uint32_t> count;  // by ordinal; then where the run's instances of each go
    std::vector<const EntityType*> met;
  };
  std::vector<Run> of(runs);
  for (Run& r : of) {
    r.count.assign(size_t(dead) + 1, 0);
    r.met.reserve(dead);
  }
  std::vector<std::vector<uint32_t*>> fill(runs, std::vector<uint32_t*>(dead, nullptr));
  auto count = [&](size_t k) {
    uint32_t* c = of[k].count.data();
    for (size_t i = n * k / runs, e = n * (k + 1) / runs; i < e; ++i) {
      const uint32_t o = Internal::alive(ord[i]) ? ord[i]->type_->ordinal : dead;
      ordinals[i] = o;
      if (!c[o]++ && o != dead) of[k].met.push_back(ord[i]->type_);
    }
  };
  auto place = [&](size_t k) {
    uint32_t** f = fill[k].data();
    for (size_t i = n * k / runs, e = n * (k + 1) / runs; i < e; ++i)
      if (ordinals[i] != dead) *f[ordinals[i]]++ = uint32_t(i);
  };
  runtime::RunEach(runs, count);
  for (const Run& r : of)
    for (const EntityType* t : r.met) {
      const bool fresh = t->ordinal >= types.bucketOf.size() || types.bucketOf[t->ordinal] == TypeIndex::kNone;
      TypeIndex::Bucket& b = types.bucket(t);
      if (!fresh) continue;
      for (const Run& q : of) b.alive += q.count[t->ordinal];
      b.at.resize(b.alive);
      uint32_t* at = b.at.data();
      for (size_t k = 0; k < runs; ++k) {
        fill[k][t->ordinal] = at;
        at += of[k].count[t->ordinal];
      }
    }
  runtime::RunEach(runs, place);
  types.built.store(true, std::memory_order_release);
  return types;
}

void Design::Impl::dropTypeIndex() {
  if (!types.built.load(std::memory_order_relaxed)) return;
  types.built.store(false, std::memory_order_relaxed);
  types.buckets = {};
  types.bucketOf = {};
}

void Design::Impl::noteMade(Instance* inst) {
  if (!types.built.load(std::memory_order_relaxed)) return;
  if (orderDirty) {
    dropTypeIndex();
    return;
  }
  TypeIndex::Bucket& b = types.bucket(inst->type_);
  b.at.push_back(uint32_t(order.size() - 1));
  ++b.alive;
}

void Design::Impl::noteRemoved(const Instance* inst) {
  if (!types.built.load(std::memory_order_relaxed)) return;
  --types.buckets[types.bucketOf[inst->type_->ordinal]].alive;
}

void Design::Impl::noteFailedSet(const Instance* i, std::string_view attr) {
  if (failedSets.size() < kMaxFailedSets) failedSets.push_back({i->id(), Internal::type(i), std::string(attr)});
  ++failedSetCount;
}

uint64_t Design::Impl::nextDesignSerial() {
  static std::atomic<uint64_t> made{0};
  return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Design::Impl::growOrder(size_t need) {
  constexpr size_t kLarge = size_t(1) << 16, kLargeStep = size_t(1) << 22;
  if (order.size() < kLarge) {
    order.reserve(std::max(need, order.capacity() * 2));
  } else {
    order.reserve(std::max({need, order.capacity() * 8, kLargeStep}));
    runtime::PreferHugePagesOf(order);
  }
}

Design::Design(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {}
Design::~Design() = default;

namespace {
Instance* makeInstance(Design& d, Design::Impl& im, const EntityType* t) {
  const size_t n = t->slotCount();
  Arena& where = im.valueArena();
  Instance* p = &where != &im.arena ? im.newInstanceAway(t, im.nextId++, &d, n, where)
                                       : im.newInstanceWithValues(t, im.nextId++, &d, n);
  Value* v = Internal::vals(p);
  for (size_t i = 0; i < n; ++i) new (v + i) Value(t->slots[i].derived ? Value::derived() : Value());
  if (!im.order.empty() && im.order.back()->id() > p->id()) im.orderDirty = true;
  im.reserveOrder(im.order.size() + 1);
  im.order.push_back(p);
  im.indexId(p);
  im.noteMade(p);
  im.brValid = false;
  return p;
}
}  // namespace

Instance* Design::create(std::string_view type) {
  const EntityType* t = EntityType::simple(type);
  if (!t->known) return nullptr;
  return makeInstance(*this, *impl_, t);
}

namespace {
// The type of an instance made of the given leaves and all their supertypes; null when a leaf
// is no entity or the combination is not a known type.
const EntityType* resolveComplex(const std::string_view* leaves, size_t count) {
  const Schema& s = Schema::merged();
  std::vector<const EntityDef*> todo;
  for (size_t i = 0; i < count; ++i) {
    const EntityDef* e = s.entity(leaves[i]);
    if (!e) return nullptr;
    todo.push_back(e);
  }
  std::vector<std::string> names;
  while (!todo.empty()) {
    const EntityDef* e = todo.back();
    todo.pop_back();
    std::string n(e->name);
    if (std::find(names.begin(), names.end(), n) != names.end()) continue;
    names.push_back(n);
    for (const EntityDef* sup : e->supertypes) todo.push_back(sup);
  }
  const EntityType* t = names.size() == 1 ? EntityType::simple(names[0]) : EntityType::complexOf(names);
  return t && t->known ? t : nullptr;
}

// The converters make complex instances from a few fixed lists of leaves (units, contexts,
// placements of instances), one call per instance: the walk up the supertypes and the
// interning cost more than the instance. A small table per thread answers a list seen before,
// its slot picked by the lengths and first letters of the leaves; types live as long as the
// process, so an answer never goes stale.
const EntityType* complexOfLeaves(const std::string_view* leaves, size_t count) {
  struct Seen {
    std::vector<std::string> leaves;
    const EntityType* type = nullptr;
  };
  thread_local Seen seen[32];
  size_t h = count;
  for (size_t i = 0; i < count; ++i) h = h * 31 + leaves[i].size() * 7 + (leaves[i].empty() ? 0 : uint8_t(leaves[i][0]));
  Seen& slot = seen[h & 31];
  if (slot.type && slot.leaves.size() == count &&
      std::equal(leaves, leaves + count, slot.leaves.begin(), [](std::string_view a, const std::string& b) { return a == b; }))
    return slot.type;
  const EntityType* t = resolveComplex(leaves, count);
  if (t) {
    slot.leaves.assign(leaves, leaves + count);
    slot.type = t;
  }
  return t;
}
}  // namespace

Instance* Design::createComplex(std::initializer_list<std::string_view> leaves) {
  const EntityType* t = complexOfLeaves(leaves.begin(), leaves.size());
  return t ? makeInstance(*this, *impl_, t) : nullptr;
}

Instance* Design::createComplex(const std::vector<std::string_view>& leaves) {
  const EntityType* t = complexOfLeaves(leaves.data(), leaves.size());
  return t ? makeInstance(*this, *impl_, t) : nullptr;
}

void Design::remove(Instance* inst) {
  if (!inst || &inst->design() != this || !Internal::alive(inst)) return;
  Impl& im = *impl_;
  pagerPin(im);
  if (Internal::spilled(inst)) {
    // Already in the file: the final write fails rather than leave it there unnoticed.
    im.noteSpilledChange(inst);
    return;
  }
  // Only known referrers are cleared now; without back references the others read the
  // reference as unset (see Value::kind), which spares a walk over the whole design.
  if (im.brValid) {
    for (uint32_t k = im.brOff[Internal::index(inst)]; k < im.brOff[Internal::index(inst) + 1]; ++k) {
      const auto& br = im.brEntries[k];
      Instance* from = br.from();
      if (!Internal::alive(from)) continue;
      const uint32_t first = br.slot() == Impl::BackRef::kAnySlot ? 0 : br.slot();
      const uint32_t last = br.slot() == Impl::BackRef::kAnySlot ? from->n_ : first + 1;
      for (uint32_t s = first; s < last; ++s)
        Internal::forEachRef(from->vals()[s], [&](Value& v) {
          if (v.u_.ref == inst) v = Value();
        });
    }
  }
  Internal::kill(inst);
  ++im.deadInOrder;
  im.noteRemoved(inst);
  // A compact index keeps the removed instance in order, where byId skips it: removing some
  // instances while creating many needs no id index of its own.
  if (!im.compact) {
    if (im.useDense && inst->id() < im.dense.size())
      im.dense[inst->id()] = nullptr;
    else
      im.sparse.erase(inst->id());
  }
  --im.alive;
  for (auto& a : anchors_)
    if (a.second == inst) a.second = nullptr;
}

// ---------------------------------------------------------------- fragments
namespace {
// A fragment's fresh value arena. Of a streamed design it is given back at every spill, as the
// design's own values are: chunks of one size, the last kept for the next fragment, rather than
// ever larger ones mapped and unmapped part after part.
std::unique_ptr<Arena> freshFragmentValues(bool streamed) {
  auto fresh = std::make_unique<Arena>();
  if (streamed) fresh->useFixedChunks(size_t(1) << 20);
  return fresh;
}
}  // namespace

std::unique_ptr<Arena> Design::Impl::valuesForFragment() {
  if (spareValues.empty()) return freshFragmentValues(stream != nullptr);
  std::unique_ptr<Arena> spare = std::move(spareValues.back());
  spareValues.pop_back();
  return spare;
}

void Design::Impl::useValues(std::unique_ptr<Arena> arena) {
  interned = &instances;
  fragmentValues = std::move(arena);
  values = fragmentValues.get();
}

Arena& Design::Impl::freshValues() {
  useValues(freshFragmentValues(valuesFixed));
  return *values;
}

void Design::Impl::takeRoomFrom(Impl& target) {
  target.instances.lendRest(instances);
  useValues(target.valuesForFragment());
}

struct DesignFragment::Start::Taken {
  Design* target;
  std::string name;
  std::unique_ptr<Arena> values;
  std::shared_ptr<const Design::Impl::MadeByKey> made;
};

DesignFragment::Start::Start(Design& target)
    : taken_(new Taken{&target, target.name(), target.impl().valuesForFragment(), target.impl().madeSharedNow()}) {}
DesignFragment::Start::Start(Start&& other) noexcept = default;
DesignFragment::Start& DesignFragment::Start::operator=(Start&& other) noexcept = default;
DesignFragment::Start::~Start() = default;

DesignFragment::DesignFragment(Design& target) : Design(target.name()) {
  Impl& im = impl();
  im.fragmentOf = &target;
  im.instances.usePieces();
  im.takeRoomFrom(target.impl());
  im.madeBefore = target.impl().madeSharedNow();
}

DesignFragment::DesignFragment(Start&& start) : Design(std::move(start.taken_->name)) {
  std::unique_ptr<Start::Taken> taken = std::move(start.taken_);
  Impl& im = impl();
  im.fragmentOf = taken->target;
  im.instances.usePieces();
  im.useValues(std::move(taken->values));
  im.madeBefore = std::move(taken->made);
}

DesignFragment::~DesignFragment() {
  // What it made is dropped: the target hands out its rest again. A fragment that holds no
  // rest of the target's (made without, or adopted) touches nothing of it here.
  Impl& im = impl();
  if (im.instances.borrowing()) im.fragmentOf->impl().instances.takeBack(im.instances);
}

const Design& DesignFragment::target() const { return *impl().fragmentOf; }

void DesignFragment::returnRoom() { impl().instances.returnRest(); }

bool DesignFragment::replace(Instance* made, Instance* by) { return replace({{made, by}}); }

bool DesignFragment::replace(const std::vector<std::pair<Instance*, Instance*>>& pairs) {
  Impl& fm = impl();
  std::vector<std::pair<Instance*, Instance*>> given;
  for (const auto& pair : pairs) {
    Instance* made = pair.first;
    Instance* by = pair.second;
    if (!made || std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == made; })) continue;
    if (&made->design() != this || !Internal::alive(made) || Internal::spilled(made)) return false;
    if (!by || &by->design() != fm.fragmentOf || !Internal::aliveAtomic(by)) return false;
    given.emplace_back(made, by);
  }
  if (given.empty()) return true;
  auto isGiven = [&](const Instance* o) {
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == o; });
  };
  auto rewrite = [&](Value& v) {
    Instance* r = v.asRef();
    if (!r || &r->design() != this) return;
    for (const auto& [made, by] : given)
      if (r == made) {
        v = Value::ref(by);
        break;
      }
  };
  if (fm.brValid) {
    // Built where the fragment was made (its own thread, at its end): only the values that
    // name what is given up are looked at. They stay right but for the given up themselves,
    // which go: nothing new names an instance of the fragment.
    for (const auto& [made, by] : given)
      for (uint32_t k = fm.brOff[Internal::index(made)]; k < fm.brOff[Internal::index(made) + 1]; ++k) {
        Instance* from = fm.brEntries[k].from();
        if (!Internal::alive(from) || isGiven(from)) continue;
        const uint32_t slot = fm.brEntries[k].slot();
        if (slot != Impl::BackRef::kAnySlot)
          Internal::forEachRef(Internal::vals(from)[slot], rewrite);
        else
          for (uint32_t at = 0; at < Internal::count(from); ++at) Internal::forEachRef(Internal::vals(from)[at], rewrite);
      }
  } else {
    for (Instance* o : fm.order) {
      if (!Internal::alive(o) || isGiven(o)) continue;
      for (uint32_t s = 0; s < Internal::count(o); ++s) Internal::forEachRef(Internal::vals(o)[s], rewrite);
    }
    dropBackRefs();
  }
  // One may have gone already with another it was made for.
  for (const auto& g : given)
    if (Internal::alive(g.first)) withdraw(g.first);
  return true;
}

void DesignFragment::withdraw(Instance* made) {
  Impl& fm = impl();
  // What made led to goes when all that refers to it goes: looked at again from each of its
  // referrers that goes.
  std::vector<Instance*> going{made};
  for (size_t k = 0; k < going.size(); ++k) {
    Instance* from = going[k];
    for (uint32_t s = 0; s < Internal::count(from); ++s)
      Internal::forEachRef(Internal::vals(from)[s], [&](Value& v) {
        Instance* t = v.asRef();
        if (!t || &t->design() != this || std::find(going.begin(), going.end(), t) != going.end()) return;
        const std::vector<Instance*> users = referrers(t);
        if (std::all_of(users.begin(), users.end(), [&](Instance* u) {
              return std::find(going.begin(), going.end(), u) != going.end();
            }))
          going.push_back(t);
      });
  }
  for (Instance* g : going) {
    fm.withdrawn.push_back(g->id());
    remove(g);
  }
}

namespace {
// Asks for the cache line of p, to be written soon: an instance made on another thread lies in
// that thread's core, and a line read first and written after is fetched twice.
inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" ::"m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}
// Instances asked for ahead of their renumbering.
constexpr size_t kAdoptAhead = 16;
}  // namespace

bool Design::adopt(DesignFragment& fragment) {
  Impl& im = *impl_;
  Impl& fm = fragment.impl();
  if (fm.fragmentOf != this || !fragment.anchors().empty()) return false;
  // The first ones asked for now, while what comes before their renumbering goes on.
  for (size_t k = 0; k < std::min(kAdoptAhead, fm.order.size()); ++k) prefetchForWrite(fm.order[k]);
  pagerPin(im);
  // The fragment's numbers run from 1 in the order it made its instances, the removed ones
  // included; order holds them in that order unless purged.
  const uint64_t base = im.nextId - 1;
  im.reserveOrder(im.order.size() + fm.order.size());
  // A unit the fragment made that this design came to make meanwhile: this design's is used, as
  // if the fragment had been begun after it. What others are made of goes first.
  std::vector<std::pair<Instance*, Instance*>> twins;
  for (auto& [key, inst] : fm.madeByKey)
    if (&inst->design() == &fragment && Internal::alive(inst))
      if (Instance* theirs = im.madeFor(key); theirs && Internal::alive(theirs)) twins.emplace_back(inst, theirs);
  std::sort(twins.begin(), twins.end(), [](const auto& a, const auto& b) { return a.first->id() < b.first->id(); });
  for (auto [made, theirs] : twins) fragment.replace(made, theirs);
  for (auto& [key, inst] : fm.madeByKey)
    if (&inst->design() == &fragment && Internal::alive(inst)) im.remember(key, inst);
  // The instances given up leave order and their numbers: each later one moves down by the
  // count of those before it.
  std::sort(fm.withdrawn.begin(), fm.withdrawn.end());
  auto withdrawnBefore = [&fm](uint64_t id) {
    return uint64_t(std::lower_bound(fm.withdrawn.begin(), fm.withdrawn.end(), id) - fm.withdrawn.begin());
  };
  // One look at each instance, as a fragment's instances are many and far apart in memory: a
  // given-up one leaves order, the others take their numbers here. order runs by number, as
  // instances are made; should it not, the count of those given up before one is looked up.
  const size_t before = fm.order.size();
  const std::vector<uint64_t>& withdrawn = fm.withdrawn;
  size_t kept = 0, passed = 0;
  uint64_t last = 0;
  bool ascending = true;
  const size_t count = fm.order.size();
  for (size_t k = 0; k < count; ++k) {
    if (k + kAdoptAhead < count) prefetchForWrite(fm.order[k + kAdoptAhead]);
    Instance* p = fm.order[k];
    const uint64_t id = p->id_;
    size_t earlier = 0;
    if (!withdrawn.empty()) {
      ascending = ascending && id >= last;
      last = id;
      if (ascending) {
        while (passed < withdrawn.size() && withdrawn[passed] < id) ++passed;
        earlier = passed;
      } else {
        earlier = size_t(withdrawnBefore(id));
      }
      if (earlier < withdrawn.size() && withdrawn[earlier] == id) continue;
    }
    p->id_ += base - earlier;
    p->design_ = this;
    Internal::setIndex(p, im.poolSize++);
    fm.order[kept++] = p;
  }
  fm.order.resize(kept);
  fm.deadInOrder -= before - kept;
  fm.nextId -= withdrawn.size();
  // Numbers 1..n here and 1..m there, none purged: order stays the id index, with no look at
  // each instance. Otherwise the index is made apart from order while order still matches it.
  const bool compact = im.compact && !im.orderDirty && im.order.size() == base && kept + 1 == fm.nextId;
  if (!compact) im.uncompact();
  const size_t first = im.order.size();
  if (!compact && first && !fm.order.empty() && im.order.back()->id() > fm.order.front()->id()) im.orderDirty = true;
  im.order.insert(im.order.end(), fm.order.begin(), fm.order.end());
  // The instances came in whole, not one by one: the index by type is made again when asked.
  im.dropTypeIndex();
  fm.dropTypeIndex();
  if (!compact)
    for (size_t k = first; k < im.order.size(); ++k) im.indexId(im.order[k]);
  im.nextId = base + fm.nextId;
  im.alive += fm.alive;
  im.deadInOrder += fm.deadInOrder;
  for (const Impl::FailedSet& f : fm.failedSets)
    if (im.failedSets.size() < Impl::kMaxFailedSets && !std::binary_search(fm.withdrawn.begin(), fm.withdrawn.end(), f.id))
      im.failedSets.push_back({f.id + base - withdrawnBefore(f.id), f.type, f.attr});
  im.failedSetCount += fm.failedSetCount;
  const size_t words = (Schema::merged().entityCount() + 63) / 64;
  for (size_t w = 0; w < words; ++w)
    if (uint64_t bits = fm.asked[w].load(std::memory_order_relaxed)) im.asked[w].fetch_or(bits, std::memory_order_relaxed);
  im.instances.takeBack(fm.instances);
  im.instances.adopt(fm.instances);
  if (fm.fragmentValues) im.adoptedValues.push_back(std::move(fm.fragmentValues));
  dropBackRefs();

  // Left as new, to be used again. Its back references are out of date, their memory kept for
  // the next build or freed with the fragment, wherever that goes (not on this thread, maybe).
  fm.brValid = false;
  fm.order.clear();
  fm.dense.clear();
  fm.sparse.clear();
  fm.useDense = true;
  fm.compact = true;
  fm.orderDirty = false;
  fm.deadInOrder = 0;
  fm.poolSize = 0;
  fm.alive = 0;
  fm.nextId = 1;
  fm.failedSets.clear();
  fm.failedSetCount = 0;
  fm.withdrawn.clear();
  for (size_t w = 0; w < words; ++w) fm.asked[w].store(0, std::memory_order_relaxed);
  fm.madeByKey.clear();
  fm.madeBefore = im.madeSharedNow();
  // Room of its own, fresh, once it makes values again: the rest of the chunk and the spares are
  // for the next fragment made, which a fragment dropped once adopted would only take away.
  fm.values = nullptr;
  fm.valuesFixed = im.stream != nullptr;
  return true;
}

Instance* Design::byId(uint64_t id) const {
  const Impl& im = *impl_;
  if (im.compact) {
    Instance* i = id >= 1 && id <= im.order.size() ? im.order[size_t(id - 1)] : nullptr;
    return i && Internal::alive(i) ? i : nullptr;
  }
  if (im.useDense) return id < im.dense.size() ? im.dense[id] : nullptr;
  auto it = im.sparse.find(id);
  return it == im.sparse.end() ? nullptr : it->second;
}

Instance* Design::byId(uint64_t id, std::string_view type) const {
  Instance* i = byId(id);
  return (i && i->isa(type)) ? i : nullptr;
}

const std::vector<Instance*>& Design::all() const {
  impl_->purgeOrder();
  impl_->sortOrder();
  return impl_->order;
}

size_t Design::size() const { return impl_->alive; }

namespace {
// The index's buckets whose types are kinds of the named one (an entity of the dictionary, or
// the name of a partial it lacks).
std::vector<const Design::Impl::TypeIndex::Bucket*> bucketsOf(const Design::Impl::TypeIndex& x, const EntityDef* e,
                                                               std::string_view type) {
  std::vector<const Design::Impl::TypeIndex::Bucket*> r;
  for (const auto& b : x.buckets)
    if (b.alive && (e ? b.type->isa(e) : b.type->isa(type))) r.push_back(&b);
  return r;
}
}  // namespace

std::vector<Instance*> Design::instancesOf(std::string_view type) const {
  std::vector<Instance*> r;
  const EntityDef* e = Schema::merged().entity(type);
  impl_->noteAsked(e);
  const Impl::TypeIndex& x = impl_->typeIndex();
  const std::vector<Instance*>& order = impl_->order;
  const auto hits = bucketsOf(x, e, type);
  size_t n = 0;
  for (const auto* b : hits) n += b->alive;
  r.reserve(n);
  if (hits.size() == 1) {
    for (uint32_t k : hits[0]->at)
      if (Internal::alive(order[k])) r.push_back(order[k]);
    return r;
  }
  // Several types: their places merged give the id order a walk over the design gives.
  std::vector<uint32_t> at;
  for (const auto* b : hits) at.insert(at.end(), b->at.begin(), b->at.end());
  std::sort(at.begin(), at.end());
  for (uint32_t k : at)
    if (Internal::alive(order[k])) r.push_back(order[k]);
  return r;
}

bool Design::holds(std::string_view type) const {
  return !bucketsOf(impl_->typeIndex(), Schema::merged().entity(type), type).empty();
}

std::vector<std::string> noteUnknownTypes(Design& d) {
  Design::Impl& im = d.impl();
  im.unknownTypes = unknownTypeCounts(im.order);
  std::vector<std::string> lines;
  for (auto& [name, n] : im.unknownTypes)
    lines.push_back("unknown entity type " + name + " kept as is (" + std::to_string(n) +
                    (n == 1 ? " instance)" : " instances)"));
  return lines;
}

const std::vector<std::pair<std::string, size_t>>& Design::unknownTypes() const { return impl_->unknownTypes; }

std::vector<std::pair<std::string, size_t>> rootsNotAskedFor(const Design& d) {
  d.buildBackRefs();
  Design::Impl& im = d.impl();
  const Schema& schema = Schema::merged();
  std::vector<const EntityDef*> asked;
  for (size_t k = 0; k < schema.entityCount(); ++k)
    if (im.wasAsked(schema.entityAt(k))) asked.push_back(schema.entityAt(k));
  // Type by type: only the instances of types no query named need their referrers looked at.
  std::vector<const Design::Impl::TypeIndex::Bucket*> unasked;
  size_t n = 0;
  for (const auto& b : im.typeIndex().buckets) {
    if (!b.alive || !b.type->known) continue;
    if (std::any_of(asked.begin(), asked.end(), [&](const EntityDef* e) { return b.type->isa(e); })) continue;
    unasked.push_back(&b);
    n += b.at.size();
  }
  // Each instance's referrers lie anywhere in memory: a large design read on several threads
  // shares the look out over as many, in stretches of a type's instances taken by whichever
  // thread is free (equal shares of every type kept one thread at work some 9 ms after the
  // others on a 1,500-part assembly: how far the referrers lie differs along the file). An
  // instance looked at costs a miss or two, some 16 times a step of the index's build:
  // stretches as short.
  const size_t least = std::max<size_t>(1, std::min<size_t>(im.indexRun, size_t(1) << 14));
  const size_t runs = std::max<size_t>(1, std::min<size_t>(im.indexThreads, n / least));
  struct Stretch {
    size_t type, from, to, roots;
  };
  std::vector<Stretch> stretches;
  for (size_t u = 0; u < unasked.size(); ++u)
    for (size_t from = 0, size = unasked[u]->at.size(); from < size; from += least)
      stretches.push_back({u, from, std::min(size, from + least), 0});
  std::atomic<size_t> next{0};
  runtime::RunEach(runs, [&](size_t) {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < stretches.size();) {
      Stretch& s = stretches[k];
      const std::vector<uint32_t>& at = unasked[s.type]->at;
      size_t count = 0;
      for (size_t p = s.from; p < s.to; ++p) {
        const Instance* i = im.order[at[p]];
        if (!Internal::alive(i)) continue;
        bool referred = false;
        const uint32_t x = Internal::index(i);
        for (uint32_t r = im.brOff[x]; r < im.brOff[x + 1] && !referred; ++r)
          referred = Internal::alive(im.brEntries[r].from());
        if (!referred) ++count;
      }
      s.roots = count;
    }
  });
  std::vector<size_t> roots(unasked.size(), 0);
  for (const Stretch& s : stretches) roots[s.type] += s.roots;
  std::map<std::string_view, size_t> counts;
  for (size_t u = 0; u < unasked.size(); ++u)
    if (roots[u]) counts[unasked[u]->type->name] += roots[u];
  return {counts.begin(), counts.end()};
}

std::vector<std::pair<std::string, size_t>> Design::typeCounts() const {
  std::vector<std::pair<std::string, size_t>> r;
  const Impl& im = *impl_;
  if (im.types.built.load(std::memory_order_acquire)) {
    for (const auto& b : im.types.buckets)
      if (b.alive) r.emplace_back(b.type->name, b.alive);
  } else {
    // Counted without building the index: a design asked only this (the export's, at its end)
    // would keep the index for nothing. What a stream wrote was counted as it was written, and
    // lies first in the order (later instances take later ids): only what follows it is walked.
    std::vector<size_t> byOrdinal = im.spilledByType;
    std::vector<const EntityType*> met = im.spilledTypes;
    for (auto it = im.order.rbegin(); it != im.order.rend() && !Internal::spilled(*it); ++it) {
      const Instance* i = *it;
      if (!Internal::alive(i)) continue;
      const EntityType* t = i->type_;
      if (t->ordinal >= byOrdinal.size()) byOrdinal.resize(size_t(t->ordinal) + 1, 0);
      if (!byOrdinal[t->ordinal]++) met.push_back(t);
    }
    for (const EntityType* t : met) r.emplace_back(t->name, byOrdinal[t->ordinal]);
  }
  std::sort(r.begin(), r.end());
  return r;
}

void Design::buildBackRefs() const {
  Impl& im = *impl_;
  if (im.brValid) return;
  const auto& ord = all();
  im.brOff.assign(im.poolSize + 1, 0);
  for (Instance* o : ord)
    for (uint32_t s = 0; s < Internal::count(o); ++s)
      Internal::forEachRef(o->vals()[s], [&](Value& v) {
        // A fragment's references to its target design's instances have no place here.
        if (Instance* t = v.asRef(); t && t->design_ == this) ++im.brOff[Internal::index(t) + 1];
      });
  for (size_t i = 1; i < im.brOff.size(); ++i) im.brOff[i] += im.brOff[i - 1];
  im.brEntries.assign(im.brOff.back(), {0});
  std::vector<uint32_t> fill(im.brOff.begin(), im.brOff.end() - 1);
  for (Instance* o : ord)
    for (uint32_t s = 0; s < Internal::count(o); ++s)
      Internal::forEachRef(o->vals()[s], [&](Value& v) {
        if (Instance* t = v.asRef(); t && t->design_ == this)
          im.brEntries[fill[Internal::index(t)]++] = Impl::BackRef::make(o, s);
      });
  im.brValid = true;
}

void Design::dropBackRefs() const {
  Impl& im = *impl_;
  if (!im.brValid) return;
  im.brValid = false;
  im.brOff.clear();
  im.brOff.shrink_to_fit();
  im.brEntries.clear();
  im.brEntries.shrink_to_fit();
}

bool Design::hasBackRefs() const { return impl_->brValid; }

std::vector<Instance*> Design::referrers(const Instance* target) const {
  std::vector<Instance*> r;
  if (!target || &target->design() != this || !Internal::alive(target)) return r;
  if (WorkerReads* w = tWorkerReads; w && !workerFindsBackRefs(*w, *this)) return r;
  buildBackRefs();
  const Impl& im = *impl_;
  // Entries of instances removed since the build are skipped, not erased.
  for (uint32_t k = im.brOff[Internal::index(target)]; k < im.brOff[Internal::index(target) + 1]; ++k) {
    Instance* from = im.brEntries[k].from();
    if (Internal::alive(from) && (r.empty() || r.back() != from)) r.push_back(from);
  }
  return r;
}

std::vector<Instance*> Design::referrers(const Instance* target, std::string_view type) const {
  std::vector<Instance*> r;
  const EntityDef* e = Schema::merged().entity(type);
  impl_->noteAsked(e);
  for (Instance* i : referrers(target))
    if (e ? i->isa(e) : i->isa(type)) r.push_back(i);
  return r;
}

std::vector<Instance*> Design::usedIn(const Instance* target, std::string_view type, std::string_view attr,
                                      bool* known) const {
  std::vector<Instance*> r;
  AttrKey key(type, attr);
  if (known) *known = key.known();
  if (!key.known() || !target || &target->design() != this || !Internal::alive(target)) return r;
  const EntityDef* e = Schema::merged().entity(type);
  impl_->noteAsked(e);
  if (WorkerReads* w = tWorkerReads; w && !workerFindsBackRefs(*w, *this)) return r;
  buildBackRefs();
  const Impl& im = *impl_;
  for (uint32_t k = im.brOff[Internal::index(target)]; k < im.brOff[Internal::index(target) + 1]; ++k) {
    const auto& br = im.brEntries[k];
    Instance* from = br.from();
    if (!Internal::alive(from) || (!r.empty() && r.back() == from)) continue;
    if (!from->isa(e)) continue;
    const int s = key.slotIn(&from->type());
    if (s < 0) continue;
    bool holds = false;
    if (br.slot() != Impl::BackRef::kAnySlot)
      holds = s == int(br.slot());
    else if (uint32_t(s) >= Impl::BackRef::kAnySlot)
      Internal::forEachRef(from->vals()[s], [&](Value& v) { holds = holds || v.u_.ref == target; });
    if (holds) r.push_back(from);
  }
  return r;
}

Instance* Design::firstReferrer(const Instance* target, std::string_view type, std::string_view attr) const {
  if (attr.empty()) {
    auto r = referrers(target, type);
    return r.empty() ? nullptr : r.front();
  }
  auto r = usedIn(target, type, attr);
  return r.empty() ? nullptr : r.front();
}

void Design::addAnchor(std::string name, Instance* inst) { anchors_.emplace_back(std::move(name), inst); }

Value Design::text(std::string_view utf8) { return Internal::str(impl_->valueArena(), utf8); }

Value Design::binary(std::string_view hex) {
  return Internal::rawStr(impl_->valueArena().copy(hex), hex.size(), Value::Kind::Binary);
}

Value Design::typed(std::string_view definedType, const Value& inner) {
  return Internal::typed(impl_->valueArena(), toLower(definedType), inner);
}

Value Design::aggregate() { return Internal::agg(impl_->valueArena(), nullptr, 0); }

std::string_view Design::intern(std::string_view s) { return {impl_->interned->copy(s), s.size()}; }

// ---------------------------------------------------------------- registry
DesignRegistry& DesignRegistry::instance() {
  static DesignRegistry r;
  return r;
}

Design* DesignRegistry::find(const std::filesystem::path& path) const {
  std::error_code ec;
  auto want = std::filesystem::weakly_canonical(path, ec);
  for (auto& d : designs_) {
    if (d->path.empty()) continue;
    auto have = std::filesystem::weakly_canonical(d->path, ec);
    if (have == want) return d.get();
  }
  return nullptr;
}

Design* DesignRegistry::findOrRead(const std::filesystem::path& path, const ReadOptions& opts, Messages& msgs) {
  if (Design* d = find(path)) return d;
  auto d = read(path, opts, msgs);
  if (!d) return nullptr;
  return add(std::move(d));
}

Design* DesignRegistry::add(std::unique_ptr<Design> d) {
  designs_.push_back(std::move(d));
  current_ = designs_.back().get();
  return current_;
}

Design* DesignRegistry::create(std::string name) {
  std::filesystem::path p(name);
  return add(std::make_unique<Design>(p.stem().string()));
}

void DesignRegistry::erase(Design* d) {
  if (current_ == d) current_ = nullptr;
  designs_.erase(std::remove_if(designs_.begin(), designs_.end(), [&](auto& p) { return p.get() == d; }),
                 designs_.end());
}

void DesignRegistry::shutdown() {
  current_ = nullptr;
  designs_.clear();
}

}  // namespace stepkit
