// Internal pieces shared by the core, the readers and the writers.
#pragma once

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include <runtime/exec.h>
#include <runtime/memory.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace stepkit {

// Bump allocator: values, aggregates and strings of one design live here and die with it.
// Chunks grow geometrically and large ones ask for huge pages: page faults dominate otherwise.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  ~Arena();
  void* alloc(size_t n) {
    n = (n + 7) & ~size_t(7);
    if (size_t(end_ - cur_) < n) grow(n);
    void* p = cur_;
    cur_ += n;
    unpoison(p, n);
    return p;
  }
  const char* copy(std::string_view s) {
    if (s.empty()) return "";
    char* p = static_cast<char*>(alloc(s.size()));
    std::memcpy(p, s.data(), s.size());
    return p;
  }
  Value* values(size_t n) {
    Value* v = static_cast<Value*>(alloc(n * sizeof(Value) + (n == 0 ? 8 : 0)));
    for (size_t i = 0; i < n; ++i) new (v + i) Value();
    return v;
  }
  size_t bytes() const { return total_; }
  // What is handed out: the room left in the current chunk not counted.
  size_t used() const { return borrowing_ || !end_ ? total_ : total_ - size_t(end_ - cur_); }
  // Chunks of one size, mapped on their own, so that recycle() gives memory back.
  void useFixedChunks(size_t size) { fixed_ = size; next_ = size; }
  // Chunks of one size from the heap: an arena made and given back often (a worker's values,
  // a job at a time) takes memory the heap keeps warm, not pages mapped afresh each time.
  void useHeapChunks(size_t size) {
    useFixedChunks(size);
    heap_ = true;
  }
  // Chunks of about size, each mapped on its own, so that the pages of one not handed out can
  // be split off (see splitRest).
  void useMappedChunks(size_t size) {
    mappedOnly_ = true;
    next_ = std::max<size_t>(size, 4096);
  }
  // Chunks cut from huge pages this thread shares with other such arenas: many small arenas
  // made on worker threads and kept until the design ends (fragments' instances) then fault in
  // a page of 2 MB at a time, not one of 4 kB, and leave no heap of their own on every thread.
  void usePieces() { pieces_ = true; }
  // Of the last piece, what is not handed out goes back to this thread's slab, when no piece
  // was cut there since: for an arena whose making on this thread is done.
  void returnRest();
  // Takes every chunk of from, which is left empty, without moving what they hold. This arena
  // goes on handing out from its own current chunk.
  void adopt(Arena& from);
  // The rest of the current chunk handed out by to (empty) before any chunk of its own, without
  // being its; this arena hands out from a new chunk until it takes the rest back. Neither may
  // recycle or rewind meanwhile.
  void lendRest(Arena& to);
  // Whether this arena still hands out from a rest lent to it.
  bool borrowing() const { return borrowing_; }
  // What to has not handed out of the rest lent to it, handed out here again when this arena
  // has not grown since (so pieces made one after another fill one chunk, without a page or a
  // chunk's slack each); to keeps no part of it.
  void takeBack(Arena& to);
  // Of the current chunk, mapped, the whole pages not handed out become the one chunk of to
  // (empty), which goes on from there; nothing more is handed out here.
  void splitRest(Arena& to);
  void swap(Arena& o) noexcept {
    chunks_.swap(o.chunks_);
    std::swap(cur_, o.cur_);
    std::swap(end_, o.end_);
    std::swap(total_, o.total_);
    std::swap(next_, o.next_);
    std::swap(fixed_, o.fixed_);
    std::swap(mappedOnly_, o.mappedOnly_);
    std::swap(heap_, o.heap_);
    std::swap(pieces_, o.pieces_);
  }
  // Everything allocated so far is dead: the chunks go back, but the current one, rewound.
  void recycle();
  // Everything allocated since the mark is dead: chunks begun since go back.
  struct Mark {
    size_t chunks;
    char* cur;
  };
  Mark mark() const { return {chunks_.size(), cur_}; }
  void rewind(Mark m);

 private:
  void grow(size_t n);
  // Under AddressSanitizer rewound memory stays unreadable until handed out again, so that a
  // pointer kept past a rewind is caught.
  static void poison(const void* p, size_t n);
  static void unpoison(const void* p, size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    unpoisonSlow(p, n);
#else
    (void)p;
    (void)n;
#endif
  }
  static void unpoisonSlow(const void* p, size_t n);
  struct Chunk {
    char* p;
    size_t size;
    bool mapped;
    bool piece = false;  // a piece of a shared huge page (see usePieces)
    bool pooled = false; // a fixed chunk of the pool's size: kept mapped for reuse when released
  };
  static void release(const Chunk& c);
  std::vector<Chunk> chunks_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t total_ = 0;
  size_t next_ = size_t(16) << 10;  // small designs (one per fuzz input) stay small
  size_t fixed_ = 0;
  bool mappedOnly_ = false;
  bool heap_ = false;
  bool pieces_ = false;
  char* lentEnd_ = nullptr;  // the end of the rest lent, until taken back
  bool borrowing_ = false;   // cur_ and end_ lie in a rest lent by another arena
};

// The type of an instance: one entity, a complex combination, or a name the dictionary lacks.
// Interned process-wide; never freed.
class EntityType {
 public:
  struct Slot {
    const AttrDef* def;     // nullptr for unknown types
    std::string_view name;  // attribute name
    std::string_view owner; // declaring entity name
    bool derived;           // written '*' (merged view: what new instances get)
    uint8_t derivedMask;    // schemas (schemaBit) in which the slot is written '*'
    const AttrDef* effective = nullptr;  // the most specific redeclaration: type and optionality
    // What an enumeration written straight in the slot may be: 1 BOOLEAN (.T. .F.), 2 LOGICAL
    // (.T. .F. .U.), 3 the values of `enumeration`; 0 not looked at (no enumeration, or one
    // that only a select or an aggregate of the slot holds).
    uint8_t enumerated = 0;
    const TypeDef* enumeration = nullptr;
  };
  std::string name;                       // typeName(): complex = leaves joined by "_and_"
  std::string spelled;                    // name in upper case, as files spell a simple type
  std::vector<std::string> partialNames;  // lower case; complex: alphabetical
  std::vector<const EntityDef*> partials; // aligned with partialNames; nullptr when unknown
  std::vector<uint32_t> partialStart;     // complex: first slot of each partial, plus the end
  std::vector<Slot> slots;
  bool complex = false;
  bool known = false;
  // Complex with an unknown partial: one Aggregate slot per partial holding its parameters.
  bool raw = false;
  bool anyDerived = false;  // some slot is derived in every schema
  std::vector<uint32_t> enumeratedSlots;  // the slots whose `enumerated` is set
  // Whether an enumeration value written straight in the slot (its name without the dots, as
  // written in any case, or in lower case as the parser keeps it) is one its type has; always
  // for a slot that is not looked at.
  static bool enumerationFits(const Slot& slot, std::string_view written);
  static bool lowerEnumerationFits(const Slot& slot, std::string_view lower);
  // Its place among the types interned so far: designs index their instances by it.
  uint32_t ordinal = 0;

  int find(std::string_view attr) const;
  bool isa(const EntityDef* e) const;
  bool isa(std::string_view name) const;
  size_t slotCount() const { return slots.size(); }

  // Lookup/creation (thread-safe). Names in any case.
  static const EntityType* simple(std::string_view name);
  // Partials as listed; sorted and de-duplicated here. Empty result on nonsense input.
  static const EntityType* complexOf(std::vector<std::string> partials);
  // Same partials kept as read: one Aggregate slot per partial (for lists of unexpected length).
  static const EntityType* rawComplexOf(std::vector<std::string> partials);
  // Types interned so far: every ordinal given is below it.
  static size_t internedCount();

 private:
  static const EntityType* simpleLocked(std::string_view name);  // simple's shared registry
};

std::string toLower(std::string_view s);
// The types the dictionary lacks among these instances (simple types and the unknown partials
// of complex ones), upper case, in name order, with their counts.
std::vector<std::pair<std::string, size_t>> unknownTypeCounts(const std::vector<Instance*>& instances);
// Stores the counts in the design and gives one line per type for the reader's messages:
// "unknown entity type NAME kept as is (N instances)".
std::vector<std::string> noteUnknownTypes(Design& d);
// Order of partials in a complex instance: alphabetical by the upper-case names as written.
bool partialLess(std::string_view a, std::string_view b);
// Position of a partial name in a type's partialNames (size() when absent).
size_t partialIndex(const EntityType& t, std::string_view lowerName);
std::string toUpper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

struct OutputStream;
struct OutputStreamDeleter {
  void operator()(OutputStream* s) const;
};
class Formatters;
struct FormattersDeleter {
  void operator()(Formatters* f) const;
};

// Values on demand: the file a design was read from, kept mapped, and the values parsed from
// it again when used (see ReadOptions::valuesOnDemand).
struct Pager;
struct PagerDeleter {
  void operator()(Pager* p) const;
};
// The values of an instance whose values are not held: parsed again, resolved and recorded.
Value* pagerLoad(Design& d, Instance* inst);
// A changed design keeps every value from then on: a change must not be parsed away.
void pagerPin(Design::Impl& im);

// What of a WorkerValues the access to values looks at first (the rest: reader.cpp).
struct WorkerReads {
  // The instance read last, its design's serial and its values: loops over one instance's
  // attributes ask again and again. Forgotten when a scope gives values back. The serial tells
  // an instance from one of a design made later where a destroyed one lay.
  const Instance* lastInst = nullptr;
  uint64_t lastDesign = 0;
  const Value* lastVals = nullptr;
  bool readLast(const Instance* i, const Design::Impl& im) const;
};
// The WorkerValues open on this thread, innermost; null on the converting thread, which pays
// one load of it per access to values kept apart (initial-exec: the layer is linked, never
// loaded later, so the variable lies in the static block at a fixed offset).
extern thread_local WorkerReads* tWorkerReads __attribute__((tls_model("initial-exec")));
// The values of inst as this worker reads them: its own, or the ones a changed design keeps.
const Value* workerValues(WorkerReads& w, Instance* inst);
// A worker may not build a design's back references: false, reported to the worker's
// messages, when they are not built.
bool workerFindsBackRefs(WorkerReads& w, const Design& d);

struct Design::Impl {
  // Tells this design from one made later at the same address once this one is destroyed: a
  // worker's table of the designs it read outlives them.
  const uint64_t serial = nextDesignSerial();
  static uint64_t nextDesignSerial();
  std::vector<std::pair<std::string, size_t>> unknownTypes;  // as read
  // Entity types asked about by name (Instance::isa, instancesOf, referrers, usedIn), one bit
  // per dictionary entity: what the caller looked for, so what it left alone can be told.
  std::unique_ptr<std::atomic<uint64_t>[]> asked =
      std::make_unique<std::atomic<uint64_t>[]>((Schema::merged().entityCount() + 63) / 64);
  void noteAsked(const EntityDef* e) const {
    if (!e) return;
    std::atomic<uint64_t>& w = asked[e->index >> 6];
    const uint64_t bit = uint64_t(1) << (e->index & 63);
    if (!(w.load(std::memory_order_relaxed) & bit)) w.fetch_or(bit, std::memory_order_relaxed);
  }
  bool wasAsked(const EntityDef* e) const {
    return (asked[e->index >> 6].load(std::memory_order_relaxed) >> (e->index & 63)) & 1u;
  }
  Arena arena;
  Arena keep;             // interned names: they outlive any spill
  Arena streamed;         // values of instances made while streaming: freed at each spill
  Arena* values = &arena; // where instance data goes; not arena: behind a pointer, apart
  // A fragment adopted has none until it makes values again (most are dropped once adopted):
  // then a fresh arena, of chunks of one size when its target streams.
  bool valuesFixed = false;
  Arena& valueArena() { return values ? *values : freshValues(); }
  Arena& freshValues();
  // Where interned names go. A fragment's go with its instances, which live as long: its own
  // arena for them would leave a partly used chunk behind in the design per fragment.
  Arena* interned = &keep;
  // A fragment: the design that adopts it, and the arena of its values. Aggregates keep a
  // pointer to the arena they grow in, so the arena goes over to the design whole.
  const Design* fragmentOf = nullptr;
  std::unique_ptr<Arena> fragmentValues;
  // A fragment's numbers of the instances it gave up for its target's (DesignFragment::replace):
  // none is used at the adoption.
  std::vector<uint64_t> withdrawn;
  // The value arenas of adopted fragments: given back at the next spill of a streamed design,
  // kept with the design otherwise.
  std::vector<std::unique_ptr<Arena>> adoptedValues;
  // Value arenas a spill gave back, each rewound to its last chunk, which the next fragments
  // take over: fragments made one after another go on in memory already faulted in.
  static constexpr size_t kSpareRoom = 16;
  std::vector<std::unique_ptr<Arena>> spareValues;
  // A fragment's room: its instances first in the rest of the target's current chunk of
  // instances (lent, and taken back at the adoption), its values in a spare arena of the
  // target's when there is one, else fresh.
  void takeRoomFrom(Impl& target);
  // Of a target: the value arena a fragment of it begins with, a spare one when there is one.
  // Of a fragment: the arena its values go into.
  std::unique_ptr<Arena> valuesForFragment();
  void useValues(std::unique_ptr<Arena> arena);
  Arena instances;        // Instance objects: stable addresses, no per-object allocation
  size_t poolSize = 0;    // instances ever made (dead ones included): the index range
  std::vector<Instance*> order;  // instances by ascending id; removed ones until purgeOrder()
  // Room for need instances in order: doubled while it is small, then a room of 4M places (32 MB
  // of address space, in huge pages) at least, each step eight times the last. Made on the thread
  // that fills it: a room made and faulted in ahead on threads of its own (one started per
  // megabyte of order) saved the streaming export no time for the processor time they took.
  void growOrder(size_t need);
  // Called for every instance made: only a full order goes further.
  void reserveOrder(size_t need) {
    if (need > order.capacity()) growOrder(need);
  }
  bool orderDirty = false;
  size_t deadInOrder = 0;        // removed instances still listed in order
  std::vector<Instance*> dense;  // id -> instance when ids are compact
  std::unordered_map<uint64_t, Instance*> sparse;
  bool useDense = true;
  // Ids are exactly 1..n and order is sorted, removed instances still in place: byId indexes
  // order. A new design starts so (no id index to grow while creating); the readers set it
  // once their instances are in place.
  bool compact = true;
  void uncompact();
  uint64_t nextId = 1;
  size_t alive = 0;

  // Back references in CSR form: entries of target index i are [off[i], off[i+1]).
  // One referring instance and the slot holding the reference, in one word: user-space
  // addresses fit in 48 bits on the 64-bit systems we run on. Slots beyond the 16 bits left
  // (raw complex instances of absurd width) are stored as kAnySlot and looked for.
  struct BackRef {
    static constexpr uint32_t kAnySlot = 0xFFFF;
    uint64_t bits;
    static BackRef make(Instance* from, uint32_t slot) {
      return {uint64_t(reinterpret_cast<uintptr_t>(from)) | (uint64_t(slot < kAnySlot ? slot : kAnySlot) << 48)};
    }
    Instance* from() const { return reinterpret_cast<Instance*>(uintptr_t(bits & ((uint64_t(1) << 48) - 1))); }
    uint32_t slot() const { return uint32_t(bits >> 48); }
  };
  static_assert(sizeof(void*) == 8 && sizeof(BackRef) == 8);
  mutable bool brValid = false;
  mutable std::vector<uint32_t> brOff;
  mutable std::vector<BackRef> brEntries;

  // Assignments to attributes an instance's type lacks (Instance::set returning false): the
  // first kMaxFailedSets kept for the write-time check, all of them counted.
  struct FailedSet {
    uint64_t id;
    const EntityType* type;
    std::string attr;
  };
  static constexpr size_t kMaxFailedSets = 64;
  std::vector<FailedSet> failedSets;
  size_t failedSetCount = 0;
  void noteFailedSet(const Instance* i, std::string_view attr);

  // Units and shared records made by the unit helpers, by key; checked alive on every use. A
  // fragment holds here only what it made itself, and sees what its target had made when it
  // began (or was last adopted) through madeBefore, which the target shares with its other
  // fragments as it stood and never changes: a fragment a part begins no copy of its own.
  using MadeByKey = std::unordered_map<std::string, Instance*>;
  MadeByKey madeByKey;
  std::shared_ptr<const MadeByKey> madeBefore;
  Instance* madeFor(const std::string& key) const {
    auto it = madeByKey.find(key);
    if (it != madeByKey.end()) return it->second;
    if (!madeBefore) return nullptr;
    auto before = madeBefore->find(key);
    return before == madeBefore->end() ? nullptr : before->second;
  }
  void remember(const std::string& key, Instance* inst) {
    madeByKey[key] = inst;
    madeShared.reset();
  }
  // What this design made (and saw made before), as its fragments share it; made again only
  // once something was added since.
  std::shared_ptr<const MadeByKey> madeSharedNow() {
    if (!madeShared) {
      auto all = std::make_shared<MadeByKey>(madeBefore ? *madeBefore : MadeByKey{});
      for (const auto& [key, inst] : madeByKey) (*all)[key] = inst;
      madeShared = std::move(all);
    }
    return madeShared;
  }
  std::shared_ptr<const MadeByKey> madeShared;

  // Output stream: instances with ids up to spilledUpTo are written and their values freed.
  std::unique_ptr<OutputStream, OutputStreamDeleter> stream;
  std::unique_ptr<Pager, PagerDeleter> pager;
  bool released = false;  // some values are freed: the design can no longer be written whole
  uint64_t spilledUpTo = 0;
  // Where the instances after spilledUpTo began in order at the last spill: a search by id
  // through order reads instances long written, one cache miss a step.
  size_t spilledUpToAt = 0;
  // The place in order of the first instance after spilledUpTo (order sorted).
  std::vector<Instance*>::iterator firstUnspilled();
  std::atomic<size_t> spilledReads{0};  // workers read written instances too
  size_t spilledChanges = 0;
  uint64_t firstChanged = 0;       // id of the first written instance changed or removed
  const Value* unsetValues = nullptr;  // what a written instance reads: Unset, at least unsetCount
  size_t unsetCount = 0;
  std::vector<std::unique_ptr<Value[]>> unsetBlocks;  // never shrunk: readers may hold pointers
  void noteSpilledChange(const Instance* i) {
    if (!spilledChanges++) firstChanged = i->id();
  }
  // The written instances that are alive, by type ordinal, and their types in the order first
  // written: counted as they are written, whose headers the writing reads anyway, so that the
  // counts of a streamed design need no walk over every instance it wrote (cold by then).
  // Written instances stay alive and of their type: a removal or change of one fails the write.
  std::vector<size_t> spilledByType;
  std::vector<const EntityType*> spilledTypes;
  __attribute__((always_inline)) void countSpilled(const Instance* i) {
    const uint32_t k = i->type().ordinal;
    if (k < spilledByType.size() && spilledByType[k]) ++spilledByType[k];
    else countFirstSpilled(&i->type());
  }
  // A type not written before: noted, the room for its count made.
  __attribute__((noinline)) void countFirstSpilled(const EntityType* t) {
    if (t->ordinal >= spilledByType.size()) spilledByType.resize(size_t(t->ordinal) + 1, 0);
    if (!spilledByType[t->ordinal]++) spilledTypes.push_back(t);
  }

  // A fresh instance in block, with its values still to be placed.
  Instance* newInstanceIn(void* block, const EntityType* t, uint64_t id, Design* d, size_t n);
  // An instance with room for n values right behind it (uninitialised: the caller fills them).
  Instance* newInstanceWithValues(const EntityType* t, uint64_t id, Design* d, size_t n);
  // An instance whose n values are not held (values on demand): they are parsed when used.
  Instance* newInstanceUnloaded(const EntityType* t, uint64_t id, Design* d, size_t n);
  // The same, made apart from the pool (on another thread, in an arena the design adopts):
  // its place in the pool and the pool's counts are set by whoever adds it.
  static Instance* unloadedApart(Arena& where, const EntityType* t, uint64_t id, Design* d, size_t n);
  // An instance whose n values (Unset) live in another arena, reached through a pointer.
  Instance* newInstanceAway(const EntityType* t, uint64_t id, Design* d, size_t n, Arena& where);
  void indexId(Instance* inst);
  void rebuildIdIndex();
  void sortOrder();
  void purgeOrder();

  // Instances by type, so that queries by type (instancesOf, typeCounts, holds) need no walk
  // over the whole design: per type met, the places in order of its instances, ascending.
  // Built on the first query (by whichever thread asks first: readers of an unchanged design
  // may query side by side), then kept true as instances are made and removed; anything that
  // moves instances within order (a purge, a sort, the readers) drops it.
  struct TypeIndex {
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Bucket {
      const EntityType* type;
      std::vector<uint32_t> at;  // places in order; removed instances stay until it is dropped
      size_t alive = 0;
    };
    std::atomic<bool> built{false};
    std::mutex building;
    std::vector<uint32_t> bucketOf;  // by EntityType::ordinal; kNone: no instance of it here
    std::vector<Bucket> buckets;     // in the order their types were first met
    Bucket& bucket(const EntityType* t);
  };
  TypeIndex types;
  // Threads the index is built on: a large design read on several threads is indexed on as
  // many.
  unsigned indexThreads = 1;
  size_t indexRun = size_t(1) << 18;  // instances per thread's run, at least
  const TypeIndex& typeIndex();
  void dropTypeIndex();
  // An instance just appended to order, or one just removed.
  void noteMade(Instance* inst);
  void noteRemoved(const Instance* inst);

  // A finished stream's formatter threads, idle, with their spare room: ended with the design
  // (a large one is freed on a thread of its own), not at the end of the write that drained
  // them. Last, so that they end before anything else of the design goes.
  std::unique_ptr<Formatters, FormattersDeleter> idleFormatters;
};

inline bool WorkerReads::readLast(const Instance* i, const Design::Impl& im) const {
  return lastInst == i && lastDesign == im.serial;
}

// The numbers of a flat list of lists, behind a small header, in the design's arena.
struct alignas(8) Aggregate::FlatRows {
  uint32_t cap;    // rows there is room for
  uint32_t width;  // numbers per row
  Aggregate::Rows kind;
  // 8-byte numbers follow: double for Real, int64_t for Integer.
  void* data() { return this + 1; }
  const void* data() const { return this + 1; }
};

struct Internal {
  static Value str(Arena& a, std::string_view s) {
    Value v;
    v.kind_ = Value::Kind::String;
    v.len_ = uint32_t(s.size());
    v.u_.s = a.copy(s);
    return v;
  }
  static Value rawStr(const char* p, size_t n, Value::Kind k) {
    Value v;
    v.kind_ = k;
    v.len_ = uint32_t(n);
    v.u_.s = p;
    return v;
  }
  static Value enumRaw(const char* p, size_t n) { return rawStr(p, n, Value::Kind::Enum); }
  static Value unresolved(uint64_t id) {
    Value v;
    v.kind_ = Value::Kind::Ref;
    v.aux_ = 1;  // not yet resolved: u_.id holds the instance number
    v.u_.id = id;
    return v;
  }
  static bool isUnresolved(const Value& v) { return v.kind_ == Value::Kind::Ref && v.aux_ == 1; }
  static uint64_t unresolvedId(const Value& v) { return v.u_.id; }
  static void resolve(Value& v, Instance* i) {
    if (i) {
      v.aux_ = 0;
      v.u_.ref = i;
    } else {
      v = Value();
    }
  }
  static Value typed(Arena& a, std::string_view type, const Value& inner) {
    auto* t = static_cast<TypedValue*>(a.alloc(sizeof(TypedValue)));
    new (t) TypedValue{std::string_view(a.copy(type), type.size()), inner};
    Value v;
    v.kind_ = Value::Kind::Typed;
    v.u_.typed = t;
    return v;
  }
  static Value typedInterned(Arena& a, std::string_view type, const Value& inner) {
    auto* t = static_cast<TypedValue*>(a.alloc(sizeof(TypedValue)));
    new (t) TypedValue{type, inner};
    Value v;
    v.kind_ = Value::Kind::Typed;
    v.u_.typed = t;
    return v;
  }
  static void kill(Instance* i) {
    std::atomic_ref<uint32_t>(i->bits_).fetch_and(~Instance::kAlive, std::memory_order_relaxed);
  }
  static TypedValue* typedOf(Value& v) { return v.kind_ == Value::Kind::Typed ? v.u_.typed : nullptr; }
  static Value agg(Arena& a, const Value* items, size_t n) {
    // Header and members in one block: one allocation, no slack, members next to their header.
    auto* g = static_cast<Aggregate*>(a.alloc(sizeof(Aggregate) + n * sizeof(Value)));
    new (g) Aggregate();
    g->arena_ = &a;
    g->n_ = g->cap_ = uint32_t(n);
    g->items_ = reinterpret_cast<Value*>(g + 1);
    if (n) std::memcpy(static_cast<void*>(g->items_), items, n * sizeof(Value));
    Value v;
    v.kind_ = Value::Kind::Aggregate;
    v.u_.agg = g;
    return v;
  }
  static Value* items(Aggregate* g) { return g->begin(); }
  // A flat list of lists of numbers (see Aggregate) of rows rows, copied from numbers, with room
  // for at least reserveRows rows. kind must be Real or Integer, width at least 1.
  static Value flatRows(Arena& a, Aggregate::Rows kind, size_t width, const void* numbers, size_t rows,
                        size_t reserveRows = 0);
  static bool isFlat(const Aggregate& g) { return g.cap_ == Aggregate::kFlat; }
  static Value* vals(Instance* i) { return i->vals(); }
  static uint32_t& count(Instance* i) { return i->n_; }
  static uint32_t index(const Instance* i) { return i->index(); }
  static void setIndex(Instance* i, size_t index) {
    i->bits_ = (i->bits_ & ~Instance::kIndexMask) | (uint32_t(index) & Instance::kIndexMask);
  }
  static bool alive(const Instance* i) { return i->bits_ & Instance::kAlive; }
  // From a thread that is not the instance's design's.
  static bool aliveAtomic(const Instance* i) { return i->aliveNow(); }
  static bool spilled(const Instance* i) { return i->spilledNow(); }
  // Only the design's thread writes an instance's bits; formatting threads read them
  // atomically. A locked read-modify-write per instance was most of a spill's walk.
  static void markSpilled(Instance* i) {
    std::atomic_ref<uint32_t> bits(i->bits_);
    bits.store(bits.load(std::memory_order_relaxed) | Instance::kSpilled, std::memory_order_relaxed);
  }
  static void markExternal(Instance* i) { i->bits_ |= Instance::kExternal; }
  // Values reached through the pointer behind the instance, none of them written out by a stream.
  static bool externalNow(const Instance* i) {
    return (i->bits_ & (Instance::kExternal | Instance::kSpilled)) == Instance::kExternal;
  }
  static const EntityType* type(const Instance* i) { return i->type_; }
  // Calls f(Value&) for every reference inside v (aggregates, typed values).
  template <class F>
  static void forEachRef(Value& v, F&& f) {
    switch (v.kind_) {
      case Value::Kind::Ref: f(v); break;
      case Value::Kind::Typed: forEachRef(v.u_.typed->inner, f); break;
      case Value::Kind::Aggregate:
        // A flat list holds numbers only: no reference, and nothing to unflatten.
        if (!isFlat(*v.u_.agg))
          for (Value& m : *v.u_.agg) forEachRef(m, f);
        break;
      default: break;
    }
  }
};

// What a write found about one instance, kept to be said later, in order: a stream formatting
// its spilled instances on other threads says it on the converting thread, which alone counts
// the violations against the limit and talks to the caller's messages.
struct Finding {
  enum class Kind : uint8_t {
    Violation,  // an Error of the check
    Counted,    // violations beyond those the design kept: counted, not said
    NonFinite,  // the instance holds a real that is not a finite number
  };
  Kind kind;
  size_t at = 0;  // the instance's place among those its write was handed
  size_t count = 0;
  std::string context;
  std::string text;
};

// The write-time check (check.cpp): one instance at a time, each violation reported as an
// Error up to a limit, the rest counted; or, made with a list to record into, every violation
// recorded there for a checker that counts (deliver) to say.
class WriteCheck {
 public:
  WriteCheck(const Design& d, SchemaId s, Messages& msgs, size_t maxReported = 20);
  WriteCheck(const Design& d, SchemaId s, std::vector<Finding>& record);
  void instance(const Instance* inst);
  // The same with the instance's values given: a spilled instance reads as Unset through itself.
  void instance(const Instance* inst, const Value* values, size_t at = 0);
  // Failed assignments recorded in the design since the last call.
  void failedSets();
  // The same, recorded into found for deliver to count and say later.
  void failedSets(std::vector<Finding>& found);
  // Counts (and says, up to the limit) what a recording check found.
  void deliver(const Finding& f);
  size_t violations() const { return violations_; }
  // Reports how many violations went unreported; false when there was any.
  bool finish();

 private:
  // A violation met: true when it is to be said.
  bool met() { return record_ || ++violations_ <= max_; }
  void say(std::string context, std::string text);
  void report(const Instance* inst, std::string_view attr, const std::string& what);
  const Design& d_;
  SchemaId schema_;
  Messages* msgs_ = nullptr;
  std::vector<Finding>* record_ = nullptr;
  size_t at_ = 0;  // the place of the instance being checked, for what is recorded
  size_t max_;
  size_t violations_ = 0;
  size_t failedSeen_ = 0;
  bool finished_ = false;
  // Per complex type met: why one instance may not be all its leaves, or nullptr.
  std::unordered_map<const EntityType*, const std::string*> oneOf_;
};

std::string localTimeStamp();
extern const char* const kPreprocessorName;

}  // namespace stepkit
