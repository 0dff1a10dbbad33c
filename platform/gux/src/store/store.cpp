#include "store/store.h"

#include <cstdlib>
#include <new>
#include <type_traits>
#include <unordered_map>

#include "lumo_handles.h"

// The geometry library may not be linked into every test program; resolve it lazily.
#pragma weak lmSerializeCurve
#pragma weak lmSerializeSurface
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
      std::size_t cap = size > kBlock ? size : kBlock;
      blocks_.push_back(static_cast<unsigned char*>(::operator new(cap, std::align_val_t(16))));
      cap_ = cap;
      at = 0;
    }
    used_ = at + size;
    return blocks_.back() + at;
  }
  void release() {
    for (auto* b : blocks_) ::operator delete(b, std::align_val_t(16));
    blocks_.clear();
    used_ = cap_ = 0;
  }
  ~Arena() { release(); }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  std::vector<unsigned char*> blocks_;
  std::size_t used_ = 0, cap_ = 0;
};

struct IdKey {
  std::uint16_t kind;
  std::int64_t id;
  bool operator==(const IdKey&) const = default;
};
struct IdKeyHash {
  std::size_t operator()(const IdKey& k) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.id) * 1099511628211ULL + k.kind);
  }
};
struct ScopeIndex {
  std::unordered_map<IdKey, GxObject*, IdKeyHash> byId;
  std::unordered_map<std::uint16_t, std::int64_t> maxByKind;
  std::int64_t maxAll = 0;
};

struct Store {
  alignas(GxModel) unsigned char modelMem[sizeof(GxModel)];
  GxModel* model = nullptr;
  Arena arena;
  std::vector<GxObject*> objects;
  std::unordered_map<const GxObject*, ScopeIndex> ids;

  void destroyObjects() {
    for (GxObject* o : objects)
      withKind(*o, [](auto& k) {
        using K = std::remove_reference_t<decltype(k)>;
        k.~K();
      });
    objects.clear();
    ids.clear();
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
  Store& s = store();
  ScopeIndex& ix = s.ids[scope];
  if (id <= 0) {
    if (ix.maxAll == INT64_MAX) return 3;  // no next id left
    id = ix.maxAll + 1;
  }
  auto it = ix.byId.find({o->kind, id});
  if (it != ix.byId.end()) {
    if (it->second == o) return 0;
    if (alive(it->second)) return 2;
  }
  if (o->scope) unregisterId(o);
  ix.byId[{o->kind, id}] = o;
  std::int64_t& mk = ix.maxByKind[o->kind];
  if (id > mk) mk = id;
  if (id > ix.maxAll) ix.maxAll = id;
  o->scope = scope;
  o->id = id;
  return 0;
}

void unregisterId(GxObject* o) {
  if (!o || !o->scope) return;
  Store& s = store();
  auto sit = s.ids.find(o->scope);
  if (sit != s.ids.end()) {
    auto it = sit->second.byId.find({o->kind, o->id});
    if (it != sit->second.byId.end() && it->second == o) sit->second.byId.erase(it);
  }
  o->scope = nullptr;
}

GxObject* findById(GxObject* scope, std::uint16_t kind, std::int64_t id) {
  Store& s = store();
  auto sit = s.ids.find(scope);
  if (sit == s.ids.end()) return nullptr;
  auto it = sit->second.byId.find({kind, id});
  return (it != sit->second.byId.end() && alive(it->second)) ? it->second : nullptr;
}

std::int64_t maxId(GxObject* scope, std::uint16_t kind) {
  Store& s = store();
  auto sit = s.ids.find(scope);
  if (sit == s.ids.end()) return 0;
  if (kind == 0) return sit->second.maxAll;
  auto it = sit->second.maxByKind.find(kind);
  return it == sit->second.maxByKind.end() ? 0 : it->second;
}

int rebuildIdIndex() {
  Store& s = store();
  s.ids.clear();
  for (GxObject* o : s.objects) {
    if (!alive(o) || !o->scope) continue;
    ScopeIndex& ix = s.ids[o->scope];
    if (!ix.byId.emplace(IdKey{o->kind, o->id}, o).second) return 1;
    std::int64_t& mk = ix.maxByKind[o->kind];
    if (o->id > mk) mk = o->id;
    if (o->id > ix.maxAll) ix.maxAll = o->id;
  }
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
int curveToBytes(const LmCurve* c, std::vector<std::uint8_t>& out) {
  if (!lmSerializeCurve) return 90;
  return lmSerializeCurve(c, out);
}
int surfaceToBytes(const LmSurface* s, std::vector<std::uint8_t>& out) {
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
