#include "store/store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lumo_handles.h"

// The geometry library may not be linked into every test program; resolve it lazily.
#pragma weak lmSerializeCurve
#pragma weak lmSerializeSurface
#pragma weak lmSerializeCurveCompact
#pragma weak lmSerializeSurfaceCompact
#pragma weak lmDeserializeCurve
#pragma weak lmDeserializeSurface
#pragma weak lmCurveEqual
#pragma weak lmSurfaceEqual
#pragma weak nwFreNbs
#pragma weak nfFreNbf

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

// Every scope's ids in one open-addressing table of objects, keyed by what the objects hold
// (scope, kind, id): no node per id, and a loaded file's index is built in one sized pass.
class IdTable {
 public:
  GxObject* find(const GxObject* scope, std::uint16_t kind, std::int64_t id) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash(scope, kind, id) & mask();; i = (i + 1) & mask()) {
      GxObject* o = slots_[i];
      if (!o) return nullptr;
      if (o->scope == scope && o->kind == kind && o->id == id) return o;
    }
  }
  // Adds o unless an object with its scope, kind and id is there already (then false).
  bool insert(GxObject* o) {
    if ((used_ + 1) * 4 > slots_.size() * 3) rehash(std::max<std::size_t>(64, slots_.size() * 2));
    std::size_t i = hash(o->scope, o->kind, o->id) & mask();
    for (; slots_[i]; i = (i + 1) & mask()) {
      const GxObject* h = slots_[i];
      if (h->scope == o->scope && h->kind == o->kind && h->id == o->id) return false;
    }
    slots_[i] = o;
    ++used_;
    return true;
  }
  // Removes o when it is the entry of its key; the run behind it moves up (no tombstones).
  void erase(const GxObject* o) {
    if (slots_.empty()) return;
    std::size_t i = hash(o->scope, o->kind, o->id) & mask();
    while (slots_[i] != o) {
      if (!slots_[i]) return;
      i = (i + 1) & mask();
    }
    slots_[i] = nullptr;
    --used_;
    for (std::size_t j = (i + 1) & mask(); slots_[j]; j = (j + 1) & mask()) {
      std::size_t home = hash(slots_[j]->scope, slots_[j]->kind, slots_[j]->id) & mask();
      // Move j into the hole when its home does not lie cyclically in (i, j].
      if (((j - home) & mask()) >= ((j - i) & mask())) {
        slots_[i] = slots_[j];
        slots_[j] = nullptr;
        i = j;
      }
    }
  }
  void reserve(std::size_t n) {
    std::size_t want = 64;
    while (want * 3 < n * 4) want *= 2;
    if (want > slots_.size()) rehash(want);
  }
  std::size_t size() const { return used_; }
  void clear() {
    std::vector<GxObject*>().swap(slots_);
    used_ = 0;
  }

 private:
  static std::size_t hash(const GxObject* scope, std::uint16_t kind, std::int64_t id) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(scope) * 0x9E3779B97F4A7C15ULL;
    h ^= (static_cast<std::uint64_t>(id) * 0xC2B2AE3D27D4EB4FULL) + kind;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  std::size_t mask() const { return slots_.size() - 1; }
  void rehash(std::size_t n) {
    std::vector<GxObject*> old(n, nullptr);
    old.swap(slots_);
    for (GxObject* o : old)
      if (o) {
        std::size_t i = hash(o->scope, o->kind, o->id) & mask();
        while (slots_[i]) i = (i + 1) & mask();
        slots_[i] = o;
      }
  }
  std::vector<GxObject*> slots_;  // power-of-two size, at most 3/4 full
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

struct Store {
  alignas(GxModel) unsigned char modelMem[sizeof(GxModel)];
  GxModel* model = nullptr;
  Arena arena;
  std::vector<GxObject*> objects;
  IdTable ids;
  std::unordered_map<const GxObject*, ScopeMax> maxIds;
  std::unordered_set<std::string_view, RecordHash> records;  // interned, bytes in the arena
  std::unique_ptr<LazySource> lazy;

  void destroyObjects() {
    lazy.reset();
    for (GxObject* o : objects)
      withKind(*o, [](auto& k) {
        using K = std::remove_reference_t<decltype(k)>;
        k.~K();
      });
    objects.clear();
    ids.clear();
    maxIds.clear();
    records.clear();
    arena.release();
  }
  ~Store() {
    destroyObjects();
    if (model) model->~GxModel();
  }
};

Store& store() {
  static Store s;
  return s;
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
  const auto* b = static_cast<const std::uint8_t*>(src);
  std::size_t i = 0;
  while (i < n && b[i] == 0) ++i;
  if (i == n) return nullptr;
  Store& s = store();
  std::string_view key(static_cast<const char*>(src), n);
  auto it = s.records.find(key);
  if (it != s.records.end()) return reinterpret_cast<const std::uint8_t*>(it->data());
  auto* copy = static_cast<char*>(s.arena.alloc(n, 8));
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
#ifdef MADV_HUGEPAGE
  madvise(p, cap, MADV_HUGEPAGE);
#endif
  if (capacity) *capacity = cap;
  return p;
}

void freeLarge(void* p) { std::free(p); }

GxModel* model() {
  Store& s = store();
  if (!s.model) {
    s.model = new (s.modelMem) GxModel();
    s.model->kind = GxModel::kKind;
  }
  return s.model;
}

void clearModel() {
  Store& s = store();
  s.destroyObjects();
  if (s.model) s.model->~GxModel();
  s.model = nullptr;
  model();
}

const std::vector<GxObject*>& allObjects() { return store().objects; }

void setLazySource(std::unique_ptr<LazySource> source) { store().lazy = std::move(source); }

bool loadLazy(const GxObject* o) {
  if (o->flags & GX_DEAD) return false;
  auto* body = const_cast<GxObject*>(o);
  body->flags &= static_cast<std::uint16_t>(~GX_LAZY);  // first, so that loading never recurses
  if (LazySource* src = store().lazy.get()) src->load(body);
  return true;
}

void loadAll() {
  if (LazySource* src = store().lazy.get()) src->loadAll();
}

GxObject* createKind(std::uint16_t kind, GxObject* owner) {
  Store& s = store();
  GxObject* o = nullptr;
  if (kind == GxModel::kKind) return nullptr;  // the one model is never created
  switch (kind) {
#define GUX_KIND(K, code, since)                               \
  case code:                                                   \
    o = new (s.arena.alloc(sizeof(K), alignof(K))) K();        \
    break;
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END
    default:
      return nullptr;
  }
  o->kind = kind;
  o->owner = owner;
  o->serial = static_cast<std::uint32_t>(s.objects.size());
  s.objects.push_back(o);
  return o;
}

void destroy(GxObject* o) {
  if (!o || o == model() || (o->flags & GX_DEAD)) return;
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
  Store& s = store();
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
  Store& s = store();
  s.ids.reserve(s.ids.size() + more);
}

int indexLoaded(GxObject* const* objs, std::size_t n) {
  Store& s = store();
  for (std::size_t i = 0; i < n; ++i) {
    GxObject* o = objs[i];
    if ((o->flags & GX_DEAD) || !o->scope) continue;
    if (!s.ids.insert(o)) {
      while (i-- > 0)
        if (!(objs[i]->flags & GX_DEAD) && objs[i]->scope) s.ids.erase(objs[i]);
      return 1;
    }
  }
  // Highest ids only once all are in, so that a refused section leaves no trace.
  for (std::size_t i = 0; i < n; ++i)
    if (!(objs[i]->flags & GX_DEAD) && objs[i]->scope) s.maxIds[objs[i]->scope].note(objs[i]->kind, objs[i]->id);
  return 0;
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
  if (compact && lmSerializeCurveCompact) return lmSerializeCurveCompact(c, out);
  if (!lmSerializeCurve) return 90;
  return lmSerializeCurve(c, out);
}
int surfaceToBytes(const LmSurface* s, std::vector<std::uint8_t>& out, bool compact) {
  if (compact && lmSerializeSurfaceCompact) return lmSerializeSurfaceCompact(s, out);
  if (!lmSerializeSurface) return 90;
  return lmSerializeSurface(s, out);
}
int curveFromBytes(const std::uint8_t* d, std::size_t n, LmCurve** out) {
  if (!lmDeserializeCurve) return 90;
  return lmDeserializeCurve(d, n, out);
}
int surfaceFromBytes(const std::uint8_t* d, std::size_t n, LmSurface** out) {
  if (!lmDeserializeSurface) return 90;
  return lmDeserializeSurface(d, n, out);
}
bool curveEqual(const LmCurve* a, const LmCurve* b) {
  if (!a || !b) return a == b;
  return lmCurveEqual ? lmCurveEqual(a, b) : a == b;
}
bool surfaceEqual(const LmSurface* a, const LmSurface* b) {
  if (!a || !b) return a == b;
  return lmSurfaceEqual ? lmSurfaceEqual(a, b) : a == b;
}

}  // namespace gux

GxCurveBox::~GxCurveBox() { reset(); }
void GxCurveBox::reset(LmCurve* c) {
  if (p && p != c && nwFreNbs) nwFreNbs(p);
  p = c;
}
GxSurfaceBox::~GxSurfaceBox() { reset(); }
void GxSurfaceBox::reset(LmSurface* s) {
  if (p && p != s && nfFreNbf) nfFreNbf(p);
  p = s;
}
