// Values on demand: single instances parsed again from the file, on the converting thread,
// held for the design's life, or on workers in tables of their own.
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <optional>

#include <runtime/exec.h>

#include "p21/parser.h"

namespace stepkit {

using p21::Reader;

Pager::~Pager() {
  delete static_cast<Reader*>(reader);
  if (fd >= 0) ::close(fd);
}

Value* pagerLoad(Design& d, Instance* inst) {
  Pager& pg = *d.impl().pager;
  if (!pg.reader) pg.reader = new Reader(pg, d, pg.values, d.impl().keep, pg.quiet);
  Reader& r = *static_cast<Reader*>(pg.reader);
  Value* v = r.reparse(inst, pg.text(Internal::index(inst), pg.blocks));
  if (r.foundChanged()) d.setDamaged();
  // Workers read the pointer of a changed design, whose values stay (see workerValues).
  __atomic_store_n(reinterpret_cast<Value**>(inst + 1), v, __ATOMIC_RELEASE);
  pg.loaded.push_back(inst);
  return v;
}

namespace {

// An instance whose values are read on demand and not held now.
bool away(const Instance* inst) {
  return inst && Internal::alive(inst) && Internal::externalNow(inst) &&
         !__atomic_load_n(reinterpret_cast<Value* const*>(inst + 1), __ATOMIC_RELAXED);
}

struct HeldItem {
  Instance* inst;
  unsigned depth;  // references still to follow from it
};

// The instances of the types asked for whose values are away, in the file's order: the pages of
// the file are read once.
std::vector<HeldItem> heldRoots(Design::Impl& im, const std::vector<Design::HeldType>& asked) {
  // Not a query of the design's content: the types are not noted as asked for.
  const Schema& schema = Schema::merged();
  std::vector<std::pair<const EntityDef*, unsigned>> defs;
  for (const Design::HeldType& t : asked)
    if (const EntityDef* e = schema.entity(t.type)) defs.emplace_back(e, t.depth);
  std::vector<std::pair<uint32_t, unsigned>> at;
  for (const auto& b : im.typeIndex().buckets) {
    if (!b.alive) continue;
    int depth = -1;
    for (const auto& [e, d] : defs)
      if (b.type->isa(e)) depth = std::max(depth, int(d));
    if (depth >= 0)
      for (uint32_t k : b.at) at.emplace_back(k, unsigned(depth));
  }
  std::sort(at.begin(), at.end());
  std::vector<HeldItem> level;
  level.reserve(at.size());
  for (const auto& [k, depth] : at)
    if (away(im.order[k])) level.push_back({im.order[k], depth});
  return level;
}

// Values held a step of references at a time, on several threads: each parses the instances it
// takes into arenas of its own, within its share of the budget; at a step's end, on one thread,
// the others waiting, what the step's instances refer to makes the next step.
class HoldSteps {
 public:
  HoldSteps(Design& d, Pager& pg, std::vector<HeldItem> level, size_t want, size_t maxBytes)
      : d_(d), im_(d.impl()), pg_(pg), level_(std::move(level)), of_(want), maxBytes_(maxBytes), left_(maxBytes),
        steps_(std::ptrdiff_t(want), EndStep{this}) {}
  // runs of the places take part (set before any step begins); the others are dropped.
  void begin(size_t runs) {
    runs_ = runs;
    for (size_t r = runs; r < of_.size(); ++r) steps_.arrive_and_drop();
    plan();
  }
  void work(size_t r);
  // What was held goes to the pager for the design's life; true when the file changed.
  bool keep() {
    bool changed = false;
    for (Run& run : of_) {
      changed = changed || run.changed;
      pg_.held.push_back(std::move(run.values));
      pg_.held.push_back(std::move(run.names));
    }
    return changed;
  }

 private:
  struct Run {
    std::unique_ptr<Arena> values = std::make_unique<Arena>(), names = std::make_unique<Arena>();
    size_t bytesBefore = 0;  // what it held as the step began
    size_t bytes() const { return values->bytes() + names->bytes(); }
    bool changed = false;
  };
  struct EndStep {
    HoldSteps* steps;
    void operator()() noexcept {
      try {
        steps->takeStep();
      } catch (...) {
        steps->over_ = true;  // out of memory: what is held stays, the rest is read on demand
      }
    }
  };
  // Each step's shares of the budget, and at its end what the next step holds: on one thread,
  // the others waiting.
  void plan() {
    share_ = left_ / runs_;
    next_.store(0, std::memory_order_relaxed);
    for (Run& run : of_) run.bytesBefore = run.bytes();
  }
  void takeStep();

  // The instances of a step are taken a few at a time, by whichever thread is free: their costs
  // differ widely (an assembly's shape lists thousands of items).
  static constexpr size_t kTake = 32;
  Design& d_;
  Design::Impl& im_;
  Pager& pg_;
  std::vector<HeldItem> level_;
  std::vector<Run> of_;
  size_t runs_ = 0;  // taking part
  const size_t maxBytes_;
  size_t left_, share_ = 0;
  bool over_ = false;
  std::atomic<size_t> next_{0};
  // Every place's: helpers wait for the count of those taking part before they begin.
  std::barrier<EndStep> steps_;
};

void HoldSteps::takeStep() {
  if (pg_.heldBits.size() < (im_.poolSize + 63) / 64) pg_.heldBits.resize((im_.poolSize + 63) / 64, 0);
  std::vector<HeldItem> after;
  for (const HeldItem& item : level_) {
    if (away(item.inst)) continue;  // left on demand: over the budget
    const uint32_t index = Internal::index(item.inst);
    pg_.heldBits[index / 64] |= uint64_t(1) << (index % 64);
    if (!item.depth) continue;
    Value* v = *reinterpret_cast<Value**>(item.inst + 1);
    for (size_t i = 0; i < Internal::count(item.inst); ++i)
      Internal::forEachRef(v[i], [&](Value& ref) {
        if (!Internal::isUnresolved(ref) && away(ref.asRef())) after.push_back({ref.asRef(), item.depth - 1});
      });
  }
  size_t used = 0;
  for (size_t r = 0; r < runs_; ++r) used += of_[r].bytes();
  left_ = maxBytes_ - std::min(maxBytes_, used);
  // Once each, with the most references still to follow.
  std::sort(after.begin(), after.end(), [](const HeldItem& a, const HeldItem& b) {
    return Internal::index(a.inst) != Internal::index(b.inst) ? Internal::index(a.inst) < Internal::index(b.inst)
                                                              : a.depth > b.depth;
  });
  after.erase(
      std::unique(after.begin(), after.end(), [](const HeldItem& a, const HeldItem& b) { return a.inst == b.inst; }),
      after.end());
  level_.swap(after);
  over_ = level_.empty() || !left_;
  if (!over_) plan();
}

void HoldSteps::work(size_t r) {
  Run& run = of_[r];
  run.values->useHeapChunks(size_t(64) << 10);
  NullMessages quiet;
  FileBlocks blocks;
  // Read in the file's order, sparsely: a page read ahead is mostly not wanted, and one read
  // is not wanted again once the next is.
  blocks.run = 1;
  blocks.slots = 16;
  std::optional<Reader> rd;
  bool failed = false;
  for (;;) {
    try {
      if (!rd) rd.emplace(pg_, d_, *run.values, *run.names, quiet);
      for (size_t from;
           !failed && run.bytes() - run.bytesBefore < share_ && (from = next_.fetch_add(kTake)) < level_.size();)
        for (size_t k = from, to = std::min(level_.size(), from + kTake); k < to; ++k) {
          Instance* inst = level_[k].inst;
          Value* v = rd->reparse(inst, pg_.text(Internal::index(inst), blocks));
          run.changed = run.changed || rd->foundChanged();
          __atomic_store_n(reinterpret_cast<Value**>(inst + 1), v, __ATOMIC_RELEASE);
        }
    } catch (...) {
      failed = true;  // out of memory: this thread holds no more, but keeps in step with the others
    }
    steps_.arrive_and_wait();
    if (over_) return;
  }
}

}  // namespace

void Design::holdValues(const std::vector<HeldType>& asked, unsigned threads, size_t maxBytes,
                        const std::function<void()>& alongside) {
  Impl& im = *impl_;
  Pager* pg = im.pager.get();
  struct Alongside {  // run once, also when nothing is held or this thread throws
    const std::function<void()>& work;
    bool done = false;
    void operator()() {
      if (!done && work) work();
      done = true;
    }
    ~Alongside() { (*this)(); }
  } runAlongside{alongside};
  if (!pg || pg->fd < 0 || tWorkerReads || pg->pinned.load(std::memory_order_relaxed) || maxBytes == 0) return;
  std::vector<HeldItem> level = heldRoots(im, asked);
  if (level.empty()) return;

  // The threads are made once, for every step of references: a thread made while another holds
  // the loader's lock (a module being mapped) waits for it.
  constexpr size_t kLeastPerThread = 256;
  const size_t want = std::clamp<size_t>(level.size() / kLeastPerThread, 1, std::max(1u, threads));
  HoldSteps hold(*this, *pg, std::move(level), want, maxBytes);
  std::mutex start;
  // Made last: joined first, also when this thread throws.
  runtime::Crew helpers;
  {
    std::unique_lock<std::mutex> gate(start);
    // Fewer threads: the shares are cut for those made.
    const size_t made = helpers.Start(want - 1, [&](size_t k) {
      { std::lock_guard<std::mutex> wait(start); }
      hold.work(k + 1);
    });
    hold.begin(made + 1);
  }
  // The others wait for this thread at each step: what the caller's work throws is given back
  // once they are done.
  std::exception_ptr thrown;
  try {
    runAlongside();
  } catch (...) {
    thrown = std::current_exception();
  }
  hold.work(0);
  helpers.Join();
  // As the converting thread's own read of such an instance says it (pagerLoad).
  if (hold.keep()) setDamaged();
  if (thrown) std::rethrow_exception(thrown);
}

void pagerPin(Design::Impl& im) {
  if (im.pager && !im.pager->pinned.load(std::memory_order_relaxed))
    im.pager->pinned.store(true, std::memory_order_release);
}

// ---- values on demand on worker threads
//
// How a worker finds values: it never reads the pointer behind an instance, which the
// converting thread sets when it loads the values and clears when its scope gives them back,
// at any moment; reading what it points to would need a hold on the converting thread's scopes
// or a count on each value. A worker keeps a table of its own instead (the instance to the
// values it parsed), and parses again what the converting thread happens to hold: a part's
// values are used by that part alone, mostly, so little is parsed twice, and the table costs a
// hashed probe where the pointer costs a load. A changed design gives nothing back, and its
// changes live only behind the pointer: a worker reads that pointer then, and parses only what
// it finds empty. So it does for values held for the design's life (Design::holdValues): set
// before any worker reads the design, never cleared.

namespace {

// Instances to the values a worker parsed, by their places in the design's pool (which do not
// move while workers read it): pages of places made as first used. A part's instances lie
// together, so that its reads stay on a few pages; a table hashed on the instance's address
// missed the cache at most reads, a tenth of the workers' time in this lookup.
class HeldValues {
 public:
  Value* find(const Instance* inst) const {
    const uint32_t i = Internal::index(inst);
    const size_t p = i >> kPageBits;
    return p < pages_.size() && pages_[p] ? pages_[p][i & kPageMask] : nullptr;
  }
  void add(const Instance* inst, Value* vals) {
    const uint32_t i = Internal::index(inst);
    const size_t p = i >> kPageBits;
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) {
      if (spare_.empty()) {
        pages_[p] = std::make_unique<Value*[]>(kPage);
      } else {
        pages_[p] = std::move(spare_.back());
        spare_.pop_back();
      }
      made_.push_back(uint32_t(p));
    }
    pages_[p][i & kPageMask] = vals;
    ++count_;
  }
  void erase(const Instance* inst) {
    const uint32_t i = Internal::index(inst);
    pages_[i >> kPageBits][i & kPageMask] = nullptr;
    --count_;
  }
  size_t size() const { return count_; }
  // Nothing held, without a look at the instances (their design may be gone): a few pages
  // emptied and kept for the next reads, the rest freed.
  // The list of pages stays, as long as the design's pool, for the next reads.
  void clear() {
    for (uint32_t p : made_) {
      std::unique_ptr<Value*[]>& page = pages_[p];
      if (spare_.size() < kSparePages) {
        std::fill_n(page.get(), kPage, nullptr);
        spare_.push_back(std::move(page));
      }
      page.reset();
    }
    made_.clear();
    count_ = 0;
  }

 private:
  static constexpr unsigned kPageBits = 10;
  static constexpr size_t kPage = size_t(1) << kPageBits, kPageMask = kPage - 1, kSparePages = 64;
  std::vector<std::unique_ptr<Value*[]>> pages_;
  std::vector<uint32_t> made_;  // the pages of pages_ made, in the order made
  std::vector<std::unique_ptr<Value*[]>> spare_;
  size_t count_ = 0;
};

// One design's values on one worker: its own arena, names, file pages, parser and table.
struct ThreadPager {
  ThreadPager(Design& d, Pager& pg) : design(d), shared(pg), serial(d.impl().serial) {
    values.useHeapChunks(size_t(64) << 10);
  }
  // Made for this design, not for one destroyed before at the same address (whose pager this
  // one must never touch again).
  bool serves(const Design& d) const { return &design == &d && serial == d.impl().serial; }
  Value* load(Instance* inst, Messages& found) {
    if (!reader) reader = std::make_unique<Reader>(shared, design, values, names, quiet);
    Value* v = reader->reparse(inst, shared.text(Internal::index(inst), blocks));
    if (reader->foundChanged())
      found.report(Severity::Error, design.name(),
                   "#" + std::to_string(inst->id()) +
                       ": the file no longer holds this instance as it was read (changed since?); its values read unset");
    held.add(inst, v);
    loaded.push_back(inst);
    return v;
  }
  // Gives back what was loaded since the mark.
  void rewind(size_t mark, Arena::Mark m) {
    for (size_t k = mark; k < loaded.size(); ++k) held.erase(loaded[k]);
    loaded.resize(mark);
    values.rewind(m);
  }
  // Gives back every value, keeping the parser and the pages of the file read.
  void empty() {
    held.clear();
    loaded.clear();
    values.recycle();
  }
  Design& design;
  Pager& shared;
  const uint64_t serial;
  Arena values;
  Arena names;  // enumerations and names of typed values: as long as the parser's table of them
  NullMessages quiet;
  FileBlocks blocks;
  std::unique_ptr<Reader> reader;
  HeldValues held;
  std::vector<const Instance*> loaded;  // in the order loaded
};

}  // namespace

// What one WorkerValues holds: its designs' pagers, made as each design is first read.
struct WorkerState final : WorkerReads {
  explicit WorkerState(Messages& m) : found(&m) {}
  ThreadPager& pagerOf(Design& d, Pager& pg) {
    if (current && current->serves(d)) return *current;
    return pagerAmong(d, pg);
  }
  ThreadPager& pagerAmong(Design& d, Pager& pg) {
    if (ThreadPager* p = existing(d)) return *(current = p);
    pagers.push_back(std::make_unique<ThreadPager>(d, pg));
    return *(current = pagers.back().get());
  }
  ThreadPager* existing(const Design& d) const {
    for (auto& p : pagers)
      if (p->serves(d)) return p.get();
    return nullptr;
  }
  // Ready for the next outermost WorkerValues on this thread: the values given back, the pager
  // of the design read last kept with its parser, its pages of the file and of its table. A
  // part's job at a time, each made afresh read again the pages the jobs share (units,
  // contexts) and built its table and its parser anew.
  void park() {
    for (auto& p : pagers)
      if (p.get() == current) p->empty();
    std::erase_if(pagers, [&](const std::unique_ptr<ThreadPager>& p) { return p.get() != current; });
    lastInst = nullptr;
    lastVals = nullptr;
    lastDesign = 0;
  }
  Messages* found;
  std::vector<std::unique_ptr<ThreadPager>> pagers;
  ThreadPager* current = nullptr;  // the design read last's
  WorkerReads* outer = nullptr;
};

namespace {
// The state the last outermost WorkerValues of this thread left, freed with the thread.
thread_local std::unique_ptr<WorkerState> tParked;
}  // namespace

thread_local WorkerReads* tWorkerReads __attribute__((tls_model("initial-exec"))) = nullptr;

WorkerValues::WorkerValues(Messages& found) {
  WorkerState* w = nullptr;
  if (!tWorkerReads && tParked) {
    w = tParked.release();
    w->found = &found;
  } else {
    w = new WorkerState(found);
  }
  w->outer = tWorkerReads;
  tWorkerReads = w;
  reads_ = w;
}

WorkerValues::~WorkerValues() {
  auto* w = static_cast<WorkerState*>(reads_);
  tWorkerReads = w->outer;
  if (w->outer) {
    delete w;
    return;
  }
  w->park();
  tParked.reset(w);
}

const Value* workerValues(WorkerReads& reads, Instance* inst) {
  WorkerState& w = static_cast<WorkerState&>(reads);
  Design& d = inst->design();
  Pager* pg = d.impl().pager.get();
  Value* const* slot = reinterpret_cast<Value* const*>(inst + 1);
  // Values kept apart with no pager (a streamed design's) are set once and stay.
  if (!pg) return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  // The worker's own first: an instance held for the design's life is never among them, and
  // the bits of those held, one per instance of the pool, missed the cache at most reads.
  const bool pinned = pg->pinned.load(std::memory_order_acquire);
  Value* v = pinned ? __atomic_load_n(slot, __ATOMIC_ACQUIRE) : nullptr;
  if (!v) {
    ThreadPager& tp = w.pagerOf(d, *pg);
    v = tp.held.find(inst);
    if (!v && !pinned && pg->holds(Internal::index(inst))) v = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!v) v = tp.load(inst, *w.found);
  }
  w.lastInst = inst;
  w.lastDesign = d.impl().serial;
  w.lastVals = v;
  return v;
}

bool workerFindsBackRefs(WorkerReads& w, const Design& d) {
  if (d.hasBackRefs()) return true;
  static_cast<WorkerState&>(w).found->report(Severity::Error, d.name(),
                 "back references asked for on a worker thread before they were built: none found");
  return false;
}

Design::ValueScope::ValueScope(const Design* d) : design_(d) {
  Pager* pg = d ? d->impl().pager.get() : nullptr;
  if (pg) {
    if (WorkerReads* w = tWorkerReads) [[unlikely]] {
      // A worker's scope marks the worker's own values, also on a changed design.
      ThreadPager& tp = static_cast<WorkerState*>(w)->pagerOf(const_cast<Design&>(*d), *pg);
      worker_ = &tp;
      loaded_ = tp.loaded.size();
      Arena::Mark m = tp.values.mark();
      chunks_ = m.chunks;
      cur_ = m.cur;
      return;
    }
  }
  if (!pg || pg->pinned.load(std::memory_order_relaxed)) {
    design_ = nullptr;
    return;
  }
  loaded_ = pg->loaded.size();
  Arena::Mark m = pg->values.mark();
  chunks_ = m.chunks;
  cur_ = m.cur;
}

Design::ValueScope::~ValueScope() {
  if (!design_) return;
  if (worker_) {
    // Still the innermost WorkerValues of the thread: one nested inside this scope ended first.
    tWorkerReads->lastInst = nullptr;
    static_cast<ThreadPager*>(worker_)->rewind(loaded_, {chunks_, static_cast<char*>(cur_)});
    return;
  }
  Pager& pg = *design_->impl().pager;
  if (pg.pinned.load(std::memory_order_relaxed)) return;
  for (size_t k = loaded_; k < pg.loaded.size(); ++k) *reinterpret_cast<Value**>(pg.loaded[k] + 1) = nullptr;
  pg.loaded.resize(loaded_);
  pg.values.rewind({chunks_, static_cast<char*>(cur_)});
}

bool Design::valuesOnDemand() const { return impl_->pager != nullptr; }

size_t Design::valuesHeld() const {
  if (!impl_->pager) return size();
  if (WorkerReads* w = tWorkerReads) {
    const ThreadPager* tp = static_cast<WorkerState*>(w)->existing(*this);
    return tp ? tp->held.size() : 0;
  }
  return impl_->pager->loaded.size();
}

}  // namespace stepkit
