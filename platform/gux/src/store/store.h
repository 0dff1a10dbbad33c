#pragma once
// Object store of the neutral model: one process-wide model, objects of table-defined kinds,
// handles, per-scope ids, deletion, and the helpers every accessor uses.
//
// HOW TO ADD A KIND
//   Pick a free code in your family's range (core 1-99, v2 100-299, v3 300-499,
//   annotations 500-999; codes are written into files, never renumber one) and add to your
//   family's .def file:
//       GUX_KIND(GxFace, 120, 10)            // struct name, kind code, first file version
//         GUX_FIELD(GxText, name, {})
//         GUX_FIELD(int32_t, layer, -1)
//       GUX_END
//   The struct, the kind dispatch, the file serialisation and the schema record all follow.
//   Annotation kinds have their own table, include/gux_ann_fields.def, whose lines also give
//   each field's public accessors, set flag and file checks (docs/annotations.md).
//
// HOW TO ADD A FIELD
//   One line inside the kind: GUX_FIELD(type, name, initial value...). Types: int32_t, int64_t,
//   double, GxText, GxVec3, GxDoubles<N>, GxInts<N>, GxBytes<N>, GxColour, GxIntList, GxInt64List,
//   GxDoubleList, GxTextList, GxBlob, GxObject* (any kind), GxRef<K> (kind-checked), GxRefs
//   (list, any kind), GxList<K> (kind-checked list), GxCurveBox, GxSurfaceBox (owned NURBS).
//   GUX_TRANSIENT(type, name, init) makes a runtime-only field that files do not carry.
//   Files are self-describing: old files without the field load with the initial value.
//
// HOW TO WRITE AN ACCESSOR
//       int ax_GetFaceLayer(GxHandle face, int* layer) {
//         auto* f = gux::cast<GxFace>(face);          // null on null, wrong kind or deleted
//         if (!f || !layer) return 1;
//         *layer = f->layer;
//         return 0;
//       }
//   Create with gux::create<K>(owner), delete with gux::destroy(obj) after unlinking it from
//   the lists that hold it, give ids with gux::registerId, hand out texts with gux::copyText,
//   arrays with gux::handOut, and walk lists with gux::nextIn.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gux_types.h"

// ---- header common to every object ---------------------------------------------------------
struct GxObject;
// Attributes attached to an object. Most objects have none, so the list lives out of line and
// costs one pointer until the first attribute comes.
class GxAttrList {
 public:
  using List = std::vector<GxObject*>;
  GxAttrList() = default;
  GxAttrList(const GxAttrList& o) : v_(o.v_ && !o.v_->empty() ? std::make_unique<List>(*o.v_) : nullptr) {}
  GxAttrList& operator=(const GxAttrList& o) {
    if (this != &o) *this = o.list();
    return *this;
  }
  GxAttrList& operator=(const List& l) {
    if (l.empty()) v_.reset();
    else mut() = l;
    return *this;
  }
  GxAttrList& operator=(std::initializer_list<GxObject*> l) { return *this = List(l); }
  const List& list() const { return v_ ? *v_ : none(); }
  operator const List&() const { return list(); }  // NOLINT(implicit)
  List& mut() {
    if (!v_) v_ = std::make_unique<List>();
    return *v_;
  }
  void push_back(GxObject* o) { mut().push_back(o); }
  // The list itself, the object left with none: for freeing it elsewhere. One emptied since it
  // was made is still held, and taken.
  bool holds() const { return v_ != nullptr; }
  std::unique_ptr<List> take() { return std::move(v_); }
  // The list held, still the object's: noted on another thread for a header that is zeroed
  // later, whose list then goes with what is freed elsewhere.
  List* held() const { return v_.get(); }
  bool empty() const { return !v_ || v_->empty(); }
  std::size_t size() const { return v_ ? v_->size() : 0; }
  GxObject* operator[](std::size_t i) const { return (*v_)[i]; }
  List::const_iterator begin() const { return list().begin(); }
  List::const_iterator end() const { return list().end(); }

 private:
  static const List& none() {
    static const List nothing;
    return nothing;
  }
  std::unique_ptr<List> v_;
};

struct GxObject {
  std::uint16_t kind = 0;
  std::uint16_t flags = 0;          // GX_DEAD and family-defined bits (bits 8-15 are stored)
  std::uint32_t serial = 0;         // position in the store, used by the file writer
  std::int64_t id = 0;              // element id within its scope (0 = none)
  GxObject* owner = nullptr;        // the object this one belongs to
  GxObject* scope = nullptr;        // id scope (a body); null when the object has no id
  GxAttrList attrs;                 // attributes attached to this object (incl. annotations)
};

enum : std::uint16_t {
  GX_DEAD = 0x0001,                 // deleted: unlinked, kept until the model is cleared
  GX_LAZY = 0x0002,                 // a body whose contents are still in the file it came from
  GX_LEAVING = 0x0004,              // a body being given back, while the store looks for what holds it
  GX_PENDING = 0x0008,              // a body given back, or what it holds, while other threads encode it
  GX_FILE_FLAGS = 0xff00,           // only these bits go into files
};

// ---- field value types ---------------------------------------------------------------------
using GxText = std::string;
using GxVec3 = std::array<double, 3>;
template <std::size_t N> using GxDoubles = std::array<double, N>;
template <std::size_t N> using GxInts = std::array<std::int32_t, N>;
template <std::size_t N> using GxBytes = std::array<std::uint8_t, N>;
using GxIntList = std::vector<std::int32_t>;
using GxInt64List = std::vector<std::int64_t>;
using GxDoubleList = std::vector<double>;
using GxTextList = std::vector<std::string>;
using GxBlob = std::vector<std::uint8_t>;
using GxRefs = std::vector<GxObject*>;

// Record of N bytes held once per distinct value by the store (colour records repeat and are
// mostly empty); the all-zero record takes no memory. Valid while the model is not cleared.
namespace gux {
const std::uint8_t* internRecord(const void* src, std::size_t n);  // null for all zeros
const std::uint8_t* zeroRecord();                                    // at least 256 zeros
}  // namespace gux
template <std::size_t N> class GxRecord {
  static_assert(N <= 256);

 public:
  const std::uint8_t* data() const { return p_ ? p_ : gux::zeroRecord(); }
  static constexpr std::size_t size() { return N; }
  void assign(const void* src) { p_ = src ? gux::internRecord(src, N) : nullptr; }  // null clears
  void fill(std::uint8_t) { p_ = nullptr; }  // only ever called with 0
  bool zero() const { return !p_; }
  bool operator==(const GxRecord& o) const { return std::memcmp(data(), o.data(), N) == 0; }

 private:
  const std::uint8_t* p_ = nullptr;
};
using GxColour = GxRecord<144>;

// Reference to an object of kind K; files that point it elsewhere are rejected.
template <class K> struct GxRef {
  K* p = nullptr;
  GxRef() = default;
  GxRef(K* q) : p(q) {}  // NOLINT(implicit)
  operator K*() const { return p; }
  K* operator->() const { return p; }
};
// List of objects of kind K.
template <class K> struct GxList : std::vector<K*> {};

// Owned NURBS curve / surface of the geometry library; freed with the model.
struct GxCurveBox {
  LmCurve* p = nullptr;
  GxCurveBox() = default;
  GxCurveBox(const GxCurveBox&) = delete;
  GxCurveBox& operator=(const GxCurveBox&) = delete;
  ~GxCurveBox();
  void reset(LmCurve* c = nullptr);   // frees the old one
  LmCurve* get() const { return p; }
};
struct GxSurfaceBox {
  LmSurface* p = nullptr;
  GxSurfaceBox() = default;
  GxSurfaceBox(const GxSurfaceBox&) = delete;
  GxSurfaceBox& operator=(const GxSurfaceBox&) = delete;
  ~GxSurfaceBox();
  void reset(LmSurface* s = nullptr);
  LmSurface* get() const { return p; }
};

// Stored types of the annotation field shapes (gux_ann_fields.def).
struct GxAnnotation;
#define GUX_ANN_T_INT std::int32_t
#define GUX_ANN_T_REAL double
#define GUX_ANN_T_XYZ GxVec3
#define GUX_ANN_T_TEXT GxText
#define GUX_ANN_T_POINTS GxDoubleList
#define GUX_ANN_T_PAIRS GxDoubleList
#define GUX_ANN_T_STARTS GxInt64List
#define GUX_ANN_T_REF GxRef<GxAnnotation>
#define GUX_ANN_T_LIST GxList<GxAnnotation>
#define GUX_ANN_T_OBJS GxRefs
#define GUX_ANN_T_POLYSET GxRef<GxPolySet>
#define GUX_ANN_I_INT(x) x
#define GUX_ANN_I_REAL(x) x
#define GUX_ANN_I_XYZ(x) x
#define GUX_ANN_I_TEXT(x) x
#define GUX_ANN_I_POINTS(x) x
#define GUX_ANN_I_PAIRS(x) x
#define GUX_ANN_I_STARTS(x) x
#define GUX_ANN_I_REF(x) {}
#define GUX_ANN_I_LIST(x) {}
#define GUX_ANN_I_OBJS(x) x
#define GUX_ANN_I_POLYSET(x) {}

// ---- generated kinds -----------------------------------------------------------------------
// Pass 1: forward declarations.
#define GUX_KIND(K, code, since) struct K;
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END

// Pass 2: the structs.
#define GUX_KIND(K, code, since)                                            \
  struct K : GxObject {                                                     \
    static constexpr std::uint16_t kKind = code;                            \
    static constexpr std::uint16_t kSince = since;                          \
    static constexpr const char* kName = #K;
#define GUX_FIELD(T, name, ...) T name = __VA_ARGS__;
#define GUX_TRANSIENT(T, name, ...) T name = __VA_ARGS__;
#define GUX_END };
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END

// Pass 3: field visitors (stored fields only), v(name, field) in table order.
#define GUX_KIND(K, code, since) \
  template <class V> inline void gxVisitFields(K& o, V& v) {
#define GUX_FIELD(T, name, ...) v(#name, o.name);
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END }
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END

// Pass 4: destroys every field of the kind, runtime ones included, but not the header: what is
// freed on another thread while the model's own thread may still read the header of a stale
// handle (gux::releaseBody).
#define GUX_KIND(K, code, since) \
  inline void gxDestroyOwnFields(K& o) {
#define GUX_FIELD(T, name, ...) std::destroy_at(&o.name);
#define GUX_TRANSIENT(T, name, ...) std::destroy_at(&o.name);
#define GUX_END }
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END

namespace gux {

// Calls f(static_cast<K*>(nullptr)) with the kind of the code; false for an unknown code.
template <class F> bool forKindCode(std::uint16_t kind, F&& f) {
  switch (kind) {
#define GUX_KIND(K, code, since)    \
  case code:                        \
    f(static_cast<K*>(nullptr));    \
    return true;
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END
    default:
      return false;
  }
}

// Calls f(K&) with the object's real kind; false for an unknown kind.
template <class F> bool withKind(GxObject& o, F&& f) {
  return forKindCode(o.kind, [&](auto* tag) { f(static_cast<std::remove_pointer_t<decltype(tag)>&>(o)); });
}

// Calls f(target) for every object a stored field of the visited object refers to.
// Used as gxVisitFields(obj, RefFields<F>{f}).
template <class F> struct RefFields {
  F& f;
  void operator()(const char*, GxObject*& v) { f(v); }
  template <class K> void operator()(const char*, GxRef<K>& v) { f(v.p); }
  void operator()(const char*, GxRefs& v) {
    for (GxObject* o : v) f(o);
  }
  template <class K> void operator()(const char*, GxList<K>& v) {
    for (K* o : v) f(o);
  }
  template <class T> void operator()(const char*, T&) {}
};

// Empties every stored reference field of the visited object: gxVisitFields(obj, ClearRefs{}).
struct ClearRefs {
  void operator()(const char*, GxObject*& v) { v = nullptr; }
  template <class K> void operator()(const char*, GxRef<K>& v) { v.p = nullptr; }
  void operator()(const char*, GxRefs& v) { v.clear(); }
  template <class K> void operator()(const char*, GxList<K>& v) { v.clear(); }
  template <class T> void operator()(const char*, T&) {}
};

// Calls f(K* nullptr-typed tag) for every kind, in table order.
template <class F> void forEachKind(F&& f) {
#define GUX_KIND(K, code, since) f(static_cast<K*>(nullptr));
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
#include "store/kinds_all.inc"
#undef GUX_KIND
#undef GUX_FIELD
#undef GUX_TRANSIENT
#undef GUX_END
}

const char* kindName(std::uint16_t kind);  // "?" when unknown
bool knownKind(std::uint16_t kind);
std::uint16_t kindSince(std::uint16_t kind);

// ---- phases in which the shared model is only read ----------------------------------------
// While a read phase lasts, threads read the shared model side by side and nothing changes it:
// every place a change of the shared store or model funnels through asks noteWrite first, and
// one made then stops the process with a message naming it, since a reader may be looking at
// what it would change. A thread on a private model is not held by it.
extern std::atomic<int> readPhases;
[[noreturn]] void writeInReadPhase(const char* what);
void checkWriteInReadPhase(const char* what);
inline void noteWrite(const char* what) {
  // One relaxed load where writes funnel: no phase, no cost beyond it.
  if (readPhases.load(std::memory_order_relaxed) != 0) [[unlikely]]
    checkWriteInReadPhase(what);
}
// Makes the shared model ready to be read from several threads (what readers would otherwise
// settle, make or load on first use is done now) and starts a phase; phases nest. False, with
// nothing started, on a thread that is on a private model.
bool beginReadPhase();
void endReadPhase();
bool inReadPhase();
// Whether a change made now would stop the process: a phase lasts and the calling thread is on
// the shared model.
bool writesHeld();

// ---- the model -----------------------------------------------------------------------------
// The model of the calling thread's store: the shared one, or the thread's private one while it
// has one (enterPrivateModel); the same address while that store lives.
GxModel* model();
// The model every thread shares, whichever store the calling thread is on.
GxModel* sharedModel();
// From now on every call of this thread works on a store and model of its own, apart from every
// other thread's: the model starts with the shared model's stored values (units, tolerances,
// identity), or with values (another model's, kept before), no object and no part list. False
// when the thread is on a private store already.
bool enterPrivateModel(const GxModel* values = nullptr);
// Frees the thread's private store and everything in it; the thread is back on the shared store.
void leavePrivateModel();
bool inPrivateModel();
void clearModel();                // frees every object, resets the model to its initial state
// Objects made so far in creation order (dead ones included, check GX_DEAD). The contents of
// bodies not yet loaded from their file are not among them: call loadAll() first to walk the
// whole model.
const std::vector<GxObject*>& allObjects();
// False, with the reason, when a part representation, assembly or instance holds a stored
// volume, area, density or centroid that its setter would refuse (the file reader's check).
bool checkStoredValues(std::string* err);

// ---- bodies loaded on first use ------------------------------------------------------------
// A file reader may leave a body's contents in the file image until something looks at the
// body: alive() and cast() load it, so accessors see a whole body. The source belongs to the
// store from then on and goes with the model.
// A member of a body's contents looked for without loading the body: one of the given kind
// whose int32 field of that name holds value, or any one of the kind when field is null.
struct MemberProbe {
  std::uint16_t kind;
  const char* field;
  std::int32_t value;
};

class LazySource {
 public:
  virtual ~LazySource() = default;
  // Brings in the contents of body (already stripped of GX_LAZY); on failure the body is
  // left empty and the problem reported. The contents come through createContents.
  virtual void load(GxObject* body) = 0;
  virtual void loadAll() = 0;
  // Entries of the stored list field of a body not yet loaded, told without loading it; -1
  // when it cannot tell.
  virtual long listSize(const GxObject* body, const char* field) = 0;
  // Whether a member of a body not yet loaded matches one of the probes, told without loading
  // it: 1 some does, 0 none does, -1 when it cannot tell.
  virtual int holdsMember(const GxObject* body, const MemberProbe* probes, std::size_t n) = 0;
  // Encodes the current state of a loaded body whose contents are the n members, as its
  // section; every object outside the body a member refers to goes to outside, live or not
  // (the section holds no reference to it): the section serves only when none of them lives.
  // False when the body cannot be encoded. out left empty: the contents are as they were
  // loaded, and what they were loaded from can be kept again. Reads only the body, the members
  // and the source's record of the body, and is called for several bodies at once from
  // several threads while the model's own thread goes on with the rest of the model.
  virtual bool encodeBack(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& out,
                          std::vector<const GxObject*>& outside) = 0;
  // True when nothing of a loaded body whose contents are the n members changed since its
  // load, told without encoding it: what it was loaded from can be kept again (takeBack with
  // no bytes). False when it cannot tell. Only reads the model, on several threads at once.
  virtual bool unchanged(const GxObject* body, GxObject* const* members, std::size_t n) = 0;
  // Keeps count members encoded as encodeBack lays a section out, before it packs it, as the
  // contents of a body built elsewhere and given back: packed as encodeBack would, then kept as
  // takeBack keeps them.
  virtual void keepBuilt(GxObject* body, std::vector<std::uint8_t> section, std::uint32_t count) = 0;
  // Keeps what encodeBack made as the body's contents, to load again when next used; clears
  // the body's fields and marks it GX_LAZY. The members are the caller's to drop.
  virtual void takeBack(GxObject* body, std::vector<std::uint8_t> bytes) = 0;
  // What takeBack kept of a body not loaded since (its member count in count); false for any
  // other body. Kept deflated when *inflated is not 0: the section's size once inflated.
  virtual bool kept(const GxObject* body, const std::uint8_t** bytes, std::size_t* n, std::uint32_t* count,
                    std::size_t* inflated) = 0;
  // The members of all the bodies of the file the model was read from, told without loading
  // any; 0 without a file.
  virtual std::size_t fileBodyMembers() const { return 0; }
};
void setLazySource(std::unique_ptr<LazySource> source);
// A source with no file behind it, for bodies built in memory and then given back (the file
// code makes it).
std::unique_ptr<LazySource> newSectionSource();
// Loads o when it is a body not yet loaded, after settling the batch it is given back in;
// false when o is deleted or given back.
bool loadLazy(const GxObject* o);
void loadAll();
// listSize of the lazy source for a live body not yet loaded; -1 otherwise.
long lazyListSize(const GxObject* body, const char* field);
// holdsMember of the lazy source for a live body not yet loaded; -1 otherwise.
int lazyHoldsMember(const GxObject* body, const MemberProbe* probes, std::size_t n);

// Makes a body's count contents, of the given kinds, in a region of their own, after the
// rest in allObjects(); out gets them in order. Only a lazy source loading body calls it.
void createContents(GxObject* body, std::size_t count, const std::uint16_t* kinds, GxObject** out);

// A body's contents decoded on another thread, into objects the store does not know yet, and
// taken over by the model's thread when the body is asked for: the same objects, list order,
// serials and region as createContents gives.
// Room a content object of the kind takes (0: none can be made).
std::size_t contentBytes(std::uint16_t kind);
// Room the count content objects of those kinds take together: a body's at one call.
std::size_t contentBytes(const std::uint16_t* kinds, std::size_t count);
// Room for contents of that many bytes; null when there is none. The model's thread only.
unsigned char* reserveContents(std::size_t bytes);
// The bodies to come take many huge pages of room: the first is advised as the rest. Until
// the model is cleared; the model's thread only.
void expectLargeContents();
// An object of the kind made at at, outside the store; null for an unknown kind. Any thread.
GxObject* makeDetached(std::uint16_t kind, void* at);
// The count members made at lo (bytes long) become the body's contents, after the rest in
// allObjects(), their ids in the index; the model's thread, with nothing else reading the
// members any more. False, and nothing done, when the body has contents in a region already
// (createContents would make these elsewhere) or an id is taken, as indexLoaded would refuse
// them. ids: worked out for the members by workOutIds.
struct ContentIds {
  std::vector<std::uint32_t> at;      // the members with an id, by place
  std::vector<std::uint64_t> hashes;  // theirs (idHash)
  struct Highest {
    const GxObject* scope;
    std::uint16_t kind;
    std::int64_t id;
  };
  std::vector<Highest> highest;       // of each scope and kind among them
  std::size_t firstSerial = 0;        // the members are numbered from it
};
bool adoptContents(GxObject* body, unsigned char* lo, std::size_t bytes, GxObject* const* members, std::size_t count,
                   const ContentIds& ids);
// Asks for what adoptContents of these members will read (the index's slots, the lists their
// thread made), so that it comes in while the model's thread goes on; nothing changes. The
// model's thread, outside a read phase or in it.
void prefetchAdoption(GxObject* const* members, std::size_t count, const ContentIds& ids);
// What the model's thread needs to adopt n members made apart without reading them, worked out
// on the thread that made them: it numbers them from firstSerial on (where the object list is
// expected to end when they are adopted; the adoption numbers them again if it ends elsewhere).
// Reads and writes only the members: any thread.
void workOutIds(GxObject* const* members, std::size_t n, std::size_t firstSerial, ContentIds& out);
// Undoes makeDetached for the members and gives back their room, on the freeing thread when
// there is one (bytesAwaitingFreeing).
void dropDetached(unsigned char* lo, std::size_t bytes, GxObject* const* members, std::size_t count);

// Objects made whole elsewhere (a part image) and entered at once: made apart in the store's
// memory but not in its object list until appendApart puts them after the rest, in order (their
// ids go into the index with indexLoaded first); dropApart undoes makeApart.
GxObject* makeApart(std::uint16_t kind);
void appendApart(GxObject* const* objs, std::size_t count);
void dropApart(GxObject* const* objs, std::size_t count);
// A body made apart, still with no contents, becomes a body given back whose section is bytes
// (as encodeBack lays one out, without what packs it) holding count members: kept plain or
// deflated by the allowance of setKeptPlainBytes, as a body given back is.
void keepGivenBack(GxObject* body, std::vector<std::uint8_t> section, std::uint32_t count);

// Gives back the memory of a loaded body's contents; the body loads again, as it was, when
// next used. Only bodies whose contents lie in a region of their own (loaded from a section, or
// built in memory without anything else made in between), with nothing outside referring into
// them, are given back: others stay. Given back together with other bodies once enough
// wait, since each time costs a walk over the model; false when the body cannot be.
// Addresses of contents given back are never used again while the model lives, and read as
// deleted objects.
bool releaseBody(GxObject* body);
// Gives back every body waiting now; the number given back.
std::size_t releaseWaiting();
// A batch of bodies given back on their own (releaseBody) is encoded on other threads while
// this one goes on; the batch is settled (its encoding waited for, its contents dropped or kept)
// before the next batch, and as soon as anything looks at one of its bodies or members through
// the store (alive, exists, a load), or at the bodies given back. Settled, everything reads as
// if the batch had been given back at once. The number given back.
std::size_t settleReleases();
// What bodies given back, and contents decoded ahead and passed over, leave behind is freed on a
// thread that stays with the shared store when the release has threads to spare (on one, and in
// a private store, in place); the model's thread only takes it out of the model (ids, headers)
// and goes on. Bytes of the regions waiting for it; at most a bound of them wait, unless one
// batch alone is larger.
std::size_t bytesAwaitingFreeing();
// Returns once nothing waits to be freed.
void awaitFreeing();
// Tests: that thread frees nothing while held; the bound of what waits (0: the standing one).
void holdFreeing(bool on);
void setFreeingBound(std::size_t bytes);
// What only its destructor still needs (buffers made on a decoding thread), given to that
// thread to destroy; destroyed at once when there is none.
struct Disposable {
  virtual ~Disposable() = default;
};
void disposeElsewhere(std::unique_ptr<Disposable> d);
// Threads a release encodes on, and the file writer inflates on; 0: one per core.
void setReleaseThreads(unsigned threads);
// Bytes of bodies given back that a model's source keeps undeflated before it deflates the
// rest (0, the default: every one deflated); returns the allowance it replaces.
std::size_t setKeptPlainBytes(std::size_t bytes);
// The number in force: at least 1.
unsigned releaseThreadCount();
// The helpers the store's crew and the section decoders may keep busy (-1: as the threads allow).
void setModelHelpers(int crew, int decoders);
// Helpers of each kind within the bound set, out of those wanted.
std::size_t crewHelpersWithin(std::size_t wanted);
unsigned decodersWithin(unsigned wanted);
// Work in pieces the shared model's thread hands to the threads that stay with its store (those
// that encode its bodies given back): a run then starts them once, not once for the file read
// and again for the first batch. Each piece is taken by one thread.
class SharedPieces {
 public:
  explicit SharedPieces(std::size_t count) : count_(count) {}
  SharedPieces(const SharedPieces&) = delete;
  SharedPieces& operator=(const SharedPieces&) = delete;
  // Takes pieces until none is left.
  void takeAll() {
    for (std::size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) piece(k);
  }
  void* task = nullptr;  // the store's, from startShared until finishShared

 protected:
  ~SharedPieces() = default;
  virtual void piece(std::size_t k) = 0;

 private:
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
};
// Sets up to helpers of the store's threads taking p's pieces, starting those not up yet; false,
// nothing set, off the shared model's thread or out of memory: the caller takes them all.
bool startShared(SharedPieces& p, std::size_t helpers);
// Takes the pieces no thread took; returns once every piece is done. After a true startShared.
void finishShared(SharedPieces& p);
// The section a body not loaded would be written as, when it is at hand without loading the
// body: given back, and nothing waiting for its next load.
bool keptSection(const GxObject* body, const std::uint8_t** bytes, std::size_t* n, std::uint32_t* count,
                 std::size_t* inflated);
// Makes keptSection answer for every body not loaded that can be given back, by loading each
// and giving it back in turn: a whole-model writer then never holds every body at once.
void settleUnloaded();
// Bodies given back, and loaded again after that, since the process began; asLoaded: those
// given back as they were loaded, keeping what they were loaded from; unchanged: those of
// them known to be so without being encoded again.
struct ReleaseCounts {
  std::size_t released = 0, reloaded = 0, asLoaded = 0, unchanged = 0;
};
ReleaseCounts releaseCounts();
// Runs op on each of the bodies not loaded now right after it is next loaded, before anyone
// sees it; the caller sees to the loaded ones. keepsLists: op leaves the body's list fields as
// they are and makes no member a probe would find that was not there (removing some is fine),
// so that lazyListSize and lazyHoldsMember may answer before it has run.
void deferUntilLoaded(void (*op)(GxObject* body), const std::vector<GxObject*>& bodies, bool keepsLists);
// Where an object at position pos of allObjects() is now; epoch holds what was seen (0 at first)
// and is moved on. Positions shift when bodies are given back.
std::size_t shiftedPosition(std::size_t pos, std::size_t& epoch);

// Room for count more objects of the given kinds (a file's object table), so that creating
// them neither moves the object list nor scatters them.
void reserveObjects(std::size_t count, const std::uint16_t* kinds);
// Large buffers on huge-page boundaries (the object blocks, a whole file being read); the
// capacity given may exceed n. Null when memory runs out.
void* allocLarge(std::size_t n, std::size_t* capacity = nullptr);
void freeLarge(void* p);

// The single object of kind K hanging from the model (family-level data such as body or
// component lists); created on first use.
GxObject* modelPart(std::uint16_t kind);
template <class K> K* modelPart() { return static_cast<K*>(modelPart(K::kKind)); }

// ---- creation, deletion, casts -------------------------------------------------------------
// Null for an unknown kind. What is made in a body built in memory goes into the body's
// region while nothing else is made in between (see releaseBody).
GxObject* createKind(std::uint16_t kind, GxObject* owner);
template <class K> K* create(GxObject* owner = nullptr) {
  return static_cast<K*>(createKind(K::kKind, owner));
}
// The count objects of the given kinds, every kind known and none the model (a file's object
// table, checked), made at once into out in the order given, as createKind would make them
// without an owner, on several threads when they are many.
void createObjects(std::size_t count, const std::uint16_t* kinds, GxObject** out);
// Marks dead, drops it from the id index and from its owner's attribute list. The caller
// unlinks it from every other list first. Memory stays until the model is cleared.
void destroy(GxObject* o);
// Kind 0 is what the memory of contents given back reads as.
inline bool alive(const GxObject* o) {
  if (!o) return false;
  if (!(o->flags & (GX_DEAD | GX_LAZY | GX_PENDING))) return o->kind != 0;
  return loadLazy(o);
}

// alive() without loading: true also for a body not loaded yet.
inline bool exists(const GxObject* o) {
  if (o && (o->flags & GX_PENDING)) settleReleases();
  return o && o->kind != 0 && !(o->flags & GX_DEAD);
}

template <class K> K* cast(GxHandle h) {
  return (h && h->kind == K::kKind && alive(h)) ? static_cast<K*>(h) : nullptr;
}
inline GxObject* live(GxHandle h) { return alive(h) ? h : nullptr; }
inline GxHandle handle(GxObject* o) { return o; }

// ---- ids -----------------------------------------------------------------------------------
// Gives o the id within scope (-1 or 0: the next free id of the scope). Fails (non-zero)
// when the id is taken by another live object of the same kind, or o or scope is null.
int registerId(GxObject* scope, GxObject* o, std::int64_t id);
void unregisterId(GxObject* o);
GxObject* findById(GxObject* scope, std::uint16_t kind, std::int64_t id);
// Highest id given in the scope for kind (kind 0: over all kinds); 0 when none.
std::int64_t maxId(GxObject* scope, std::uint16_t kind = 0);
int rebuildIdIndex();             // after loading a file; non-zero on duplicate ids
// The hash the id index files an object of that scope, kind and id under. Pure: a thread that
// decodes contents ahead works out their hashes, and the index's thread only files them.
inline std::uint64_t idHash(const GxObject* scope, std::uint16_t kind, std::int64_t id) {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(scope) * 0x9E3779B97F4A7C15ULL;
  h ^= (static_cast<std::uint64_t>(id) * 0xC2B2AE3D27D4EB4FULL) + kind;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}
// Adds objects just loaded to the index; non-zero, and none of them added, on a duplicate id.
int indexLoaded(GxObject* const* objs, std::size_t n);
// Room in the index for more ids, before many objects are loaded at once.
void reserveIds(std::size_t more);

// ---- helpers for accessors -----------------------------------------------------------------
// Copies text into a caller buffer of n characters (terminator included), truncating.
// Fails for a null buffer or n < 1.
int copyText(const std::string& text, char* buf, int n);
// Hand out copies allocated like ax_calloc (caller frees with ax_free). An empty array
// gives null and count 0; a text is always allocated (null only when memory runs out).
char* handOutText(const std::string& text);
template <class T> int handOut(const std::vector<T>& v, int* count, T** out);
void* allocZeroed(std::size_t count, std::size_t size);  // overflow-checked calloc

// First/next walk over a list: the element after cur (first when cur is null), skipping dead
// ones; null at the end or when cur is not in the list.
template <class T> T* nextIn(const std::vector<T*>& list, const GxObject* cur) {
  std::size_t i = 0;
  if (cur) {
    while (i < list.size() && list[i] != cur) ++i;
    if (i == list.size()) return nullptr;
    ++i;
  }
  for (; i < list.size(); ++i)
    if (alive(list[i])) return list[i];
  return nullptr;
}
// Removes every occurrence of o; true when it was there.
template <class T> bool unlink(std::vector<T*>& list, const GxObject* o) {
  std::size_t n = list.size();
  std::erase_if(list, [o](T* x) { return static_cast<const GxObject*>(x) == o; });
  return list.size() != n;
}

template <class T> int handOut(const std::vector<T>& v, int* count, T** out) {
  if (!count || !out) return 1;
  *count = 0;
  *out = nullptr;
  if (v.empty()) return 0;
  T* a = static_cast<T*>(allocZeroed(v.size(), sizeof(T)));
  if (!a) return 2;
  std::memcpy(static_cast<void*>(a), v.data(), v.size() * sizeof(T));
  *out = a;
  *count = static_cast<int>(v.size());
  return 0;
}

inline bool unlink(GxAttrList& list, const GxObject* o) {
  if (list.empty()) return false;
  return unlink(list.mut(), o);
}

// Live entries of an object list, in order.
template <class K> std::vector<K*> liveOf(const std::vector<K*>& v) {
  std::vector<K*> out;
  for (K* x : v)
    if (alive(x)) out.push_back(x);
  return out;
}

// Hands out an object list as an array of handles (caller frees with ax_free).
template <class K> int handOutList(const std::vector<K*>& v, int* count, GxHandle** out) {
  std::vector<GxHandle> h(v.begin(), v.end());
  return handOut(h, count, out);
}

// NURBS serialisation through the geometry library; non-zero when it is not linked in or
// the image is refused.
// compact: the geometry library's compact image, which only newer files carry.
int curveToBytes(const LmCurve* c, std::vector<std::uint8_t>& out, bool compact = false);
int surfaceToBytes(const LmSurface* s, std::vector<std::uint8_t>& out, bool compact = false);
int curveFromBytes(const std::uint8_t* d, std::size_t n, LmCurve** out);
int surfaceFromBytes(const std::uint8_t* d, std::size_t n, LmSurface** out);
bool curveEqual(const LmCurve* a, const LmCurve* b);
bool surfaceEqual(const LmSurface* a, const LmSurface* b);

}  // namespace gux
