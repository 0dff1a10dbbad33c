// Bodies given back: a batch taken, the model walked for what holds its bodies, their contents
// encoded on the store's crew, then settled: kept as sections, their objects taken out of the
// model and freed (on the freeing thread when there is one).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "store/store_internal.h"

namespace gux {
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

}  // namespace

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

namespace {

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

}  // namespace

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
  // Where the rest is as large as a good part of the bodies (annotations, and the bodies they
  // refer into, which stay), no batch grew so large before the end, and every body read from a
  // file was held until then: the export of a 3,000-part model with PMI held 360 MB against
  // 115 MB without, and the memory it faulted in grew faster than the model. A batch is due at
  // an eighth of the file's bodies at most: a few walks more, as many whatever the model's size.
  const std::size_t most = s.lazy->fileBodyMembers() / kFileBatches;
  auto due = [&s, most] {
    const std::size_t held = std::min(s.objects.size(), s.waitingObjects + s.pendingObjects + s.goneObjects);
    const std::size_t rest = s.objects.size() - held;
    std::size_t batch = rest + rest / 2;
    if (most != 0) batch = std::min(batch, most);
    return s.waitingObjects >= std::max<std::size_t>(kMinBatch, batch);
  };
  if (!due()) return true;
  settleReleases();
  if (due()) startRelease(s);
  return true;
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

}  // namespace gux
