// The model store: the one shared model and a thread's private one, objects made, loaded and
// taken over from other threads, read phases. Its memory (arenas.h), ids (id_table.h, ids.cpp),
// bodies given back (release.cpp), crew (crew.h) and freeing thread (reclaimer.h) are files of
// their own.
#include "store/store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>

#include <runtime/exec.h>
#include <wincompat/crt.h>

#include "lumo_handles.h"
#include "store/store_internal.h"

namespace gux {

void Store::destroyObjects(bool keepMemory) {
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

Store::~Store() {
  destroyObjects();
  if (model) model->~GxModel();
}

constinit thread_local Store* threadStore __attribute__((tls_model("initial-exec"))) = nullptr;
constinit thread_local bool encodingBatch = false;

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
  if (threadStore) return false;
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
  threadStore = own;
  return true;
}

void leavePrivateModel() {
  Store* own = threadStore;
  threadStore = nullptr;
  if (!own) return;
  own->destroyObjects(true);
  if (own->model) own->model->~GxModel();
  own->model = nullptr;
  own->counts = {};
  spare.reset(own);
}

bool inPrivateModel() { return threadStore != nullptr; }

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
bool writesHeld() { return !threadStore && readPhases.load(std::memory_order_relaxed) != 0; }

bool beginReadPhase() {
  if (threadStore) return false;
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
  const std::size_t want = std::min<std::size_t>(std::min(releaseThreadCount(), kCreateThreads), pieces);
  runtime::RunEach(std::max<std::size_t>(want, 1), [&](std::size_t) { work(); });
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
std::atomic<int> crewBound{-1}, decoderBound{-1};
}  // namespace

void setModelHelpers(int crew, int decoders) {
  crewBound.store(crew, std::memory_order_relaxed);
  decoderBound.store(decoders, std::memory_order_relaxed);
}

std::size_t crewHelpersWithin(std::size_t wanted) {
  const int bound = crewBound.load(std::memory_order_relaxed);
  return bound < 0 ? wanted : std::min(wanted, std::size_t(bound));
}

unsigned decodersWithin(unsigned wanted) {
  const int bound = decoderBound.load(std::memory_order_relaxed);
  return bound < 0 ? wanted : std::min(wanted, unsigned(bound));
}

void setReleaseThreads(unsigned threads) { releaseThreads.store(threads, std::memory_order_relaxed); }

unsigned releaseThreadCount() {
  const unsigned asked = releaseThreads.load(std::memory_order_relaxed);
  return runtime::ThreadsOrCores(asked);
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
