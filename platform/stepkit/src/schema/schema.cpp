// Builds the merged dictionary from the compiled tables of table.h (written by
// tools/schema_gen) and answers lookups. Names are views into those tables.
#include "stepkit/schema.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <runtime/memory.h>
#include "core/name_slots.h"
#include "schema/table.h"

namespace stepkit {

namespace {

constexpr size_t kMaxName = 160;

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Lower-cases into buf; empty view when the name cannot be a dictionary name.
std::string_view lowered(std::string_view in, char (&buf)[kMaxName]) {
  if (in.empty() || in.size() > kMaxName) return {};
  for (size_t i = 0; i < in.size(); ++i)
    buf[i] = lowerAscii(in[i]);
  return {buf, in.size()};
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

int highestSchema(uint8_t bits) {
  for (int s = kSchemaCount - 1; s >= 0; --s)
    if (bits & (1u << s)) return s;
  return kSchemaCount - 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Schema identification

std::string_view fileSchemaName(SchemaId s) {
  switch (s) {
    case SchemaId::AP203e1: return "CONFIG_CONTROL_DESIGN";
    case SchemaId::AP203e2:
      return "AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF"
             " { 1 0 10303 203 3 1 4 }";
    case SchemaId::AP214e3: return "AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }";
    case SchemaId::AP242e1: return "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }";
    case SchemaId::AP242e2: return "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }";
    case SchemaId::AP242e3: return "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 4 1 4 }";
    case SchemaId::AP242e4: return "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 7 1 4 }";
  }
  return {};
}

std::string_view schemaLabel(SchemaId s) {
  static constexpr std::string_view labels[kSchemaCount] = {"AP203e1", "AP203e2", "AP214e3", "AP242e1",
                                                            "AP242e2", "AP242e3", "AP242e4"};
  unsigned i = unsigned(s);
  return i < unsigned(kSchemaCount) ? labels[i] : std::string_view{};
}

// ---------------------------------------------------------------------------
// Small queries on the definitions

const TypeRef& TypeRef::resolved() const {
  const TypeRef* t = this;
  for (int guard = 0; t->kind == Kind::Defined && t->type && guard < 32; ++guard) t = &t->type->underlying;
  return *t;
}

bool TypeDef::hasValue(std::string_view v) const {
  for (auto x : values)
    if (iequals(x, v)) return true;
  return false;
}

namespace {
bool listedIn(const TypeDef* s, size_t member, uint8_t schemas) {
  return member >= s->memberSchemas.size() || (s->memberSchemas[member] & schemas);
}
bool selectAdmitsEntity(const TypeDef* s, const EntityDef* e, uint8_t schemas, int depth) {
  if (depth > 16) return false;
  for (size_t i = 0; i < s->members.size(); ++i) {
    const auto& m = s->members[i];
    if (!listedIn(s, i, schemas)) continue;
    if (m.entity && e->isa(m.entity)) return true;
    if (m.type && m.type->kind == TypeDef::Kind::Select && selectAdmitsEntity(m.type, e, schemas, depth + 1))
      return true;
  }
  return false;
}
const TypeDef* selectMemberType(const TypeDef* s, std::string_view n, uint8_t schemas, int depth) {
  if (depth > 16) return nullptr;
  for (size_t i = 0; i < s->members.size(); ++i) {
    const auto& m = s->members[i];
    if (!m.type || !listedIn(s, i, schemas)) continue;
    if (iequals(m.type->name, n)) return m.type;
    if (m.type->kind == TypeDef::Kind::Select)
      if (auto* t = selectMemberType(m.type, n, schemas, depth + 1)) return t;
  }
  return nullptr;
}
}  // namespace

bool TypeDef::admits(const EntityDef* e, uint8_t schemas) const {
  return e && kind == Kind::Select && selectAdmitsEntity(this, e, schemas, 0);
}

bool TypeDef::admits(const TypeDef* t, uint8_t schemas) const {
  return t && kind == Kind::Select && selectMemberType(this, t->name, schemas, 0) == t;
}

const TypeDef* TypeDef::memberType(std::string_view n, uint8_t schemas) const {
  return kind == Kind::Select ? selectMemberType(this, n, schemas, 0) : nullptr;
}

bool AttrDef::matches(std::string_view n) const {
  if (iequals(name, n)) return true;
  for (auto a : aliases)
    if (iequals(a, n)) return true;
  return false;
}

bool EntityDef::isa(std::string_view otherName) const { return isa(Schema::merged().entity(otherName)); }

namespace {
bool slotMatches(const AttrDef* a, std::string_view n) { return a->matches(n); }

// Shared by entities and complex types: find the slot for a plain or
// "super.attr" name. -1 when unknown or ambiguous.
int findSlot(const std::vector<const AttrDef*>& slots, std::string_view name,
             const std::function<bool(const EntityDef*)>& isa) {
  auto dot = name.find('.');
  if (dot != std::string_view::npos) {
    const EntityDef* q = Schema::merged().entity(name.substr(0, dot));
    if (!q || !isa(q)) return -1;
    const AttrDef* r = q->findAttr(name.substr(dot + 1));
    if (!r) return -1;
    r = r->root();
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] == r) return int(i);
    return -1;
  }
  int found = -1;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slotMatches(slots[i], name)) continue;
    if (found >= 0) return -1;
    found = int(i);
  }
  return found;
}
}  // namespace

int EntityDef::attrIndex(std::string_view n) const {
  return findSlot(part21Order, n, [this](const EntityDef* q) { return isa(q); });
}

const AttrDef* EntityDef::findAttr(std::string_view n) const {
  int i = attrIndex(n);
  return i < 0 ? nullptr : part21Order[size_t(i)];
}

const AttrDef* EntityDef::findDerived(std::string_view n) const {
  // Depth-first through the supertypes; their number is small and the graph acyclic.
  for (const auto& a : derivedAttrs)
    if (a.matches(n)) return &a;
  for (const EntityDef* s : supertypes)
    if (const AttrDef* a = s->findDerived(n)) return a;
  return nullptr;
}

bool ComplexType::isa(const EntityDef* e) const {
  for (auto* l : leaves)
    if (l->isa(e)) return true;
  return false;
}

bool ComplexType::isa(std::string_view n) const { return isa(Schema::merged().entity(n)); }

bool ComplexType::hasPartial(const EntityDef* e) const {
  return std::find(partials.begin(), partials.end(), e) != partials.end();
}

int ComplexType::slotIndex(std::string_view n) const {
  return findSlot(slots, n, [this](const EntityDef* q) { return isa(q); });
}

const AttrDef* ComplexType::findAttr(std::string_view n) const {
  int i = slotIndex(n);
  return i < 0 ? nullptr : slots[size_t(i)];
}

// ---------------------------------------------------------------------------
// Building from the compiled tables

namespace {

std::string_view nameOf(dict::Name n) { return {dict::kNames + n.offset, n.length}; }

// Names the translator uses in place of the schema's.
struct Alias {
  std::string_view entity, attr, alias;
};
constexpr Alias kAliases[] = {
    {"v5_uuid_attribute", "identifier", "id"},
    {"tessellated_curve_set", "line_strips", "curves"},
};

// Supertypes depth-first in SUBTYPE OF order, each once, then the entity.
void visitSupertypes(const EntityDef* x, std::vector<uint32_t>& stamp, uint32_t mark,
                     std::vector<const EntityDef*>& order) {
  if (stamp[x->index] == mark) return;
  stamp[x->index] = mark;
  for (auto* s : x->supertypes) visitSupertypes(s, stamp, mark, order);
  order.push_back(x);
}

// The dictionary's definitions, made once and never moved, in one mapping of huge pages: some
// 900 kB of them faulted in 4 kB at a time took two milliseconds of every program's start.
template <class T>
class Table {
 public:
  Table() = default;
  Table(const Table&) = delete;
  ~Table() {
    for (T& x : *this) x.~T();
  }
  // Room for n, from at; they are made here.
  void place(void* at, size_t n) {
    items_ = static_cast<T*>(at);
    for (size_t i = 0; i < n; ++i) new (items_ + i) T();
    n_ = n;
  }
  static size_t bytes(size_t n) { return (n * sizeof(T) + 63) & ~size_t(63); }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* begin() { return items_; }
  T* end() { return items_ + n_; }

 private:
  T* items_ = nullptr;
  size_t n_ = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// One block for the three tables: huge pages when it can have them, the heap when not.
class TableBlock {
 public:
  TableBlock() = default;
  TableBlock(const TableBlock&) = delete;
  ~TableBlock() {
    if (mapped_) munmap(mapped_, mappedSize_);
    else ::operator delete(heap_);
  }
  char* take(size_t n) {
    const size_t size = runtime::WholeHugePages(n);
    // The leak checker looks for pointers in the heap, not in mappings of our own: there the
    // definitions' own lists would read as lost.
    if (char* block = kLeakChecked ? nullptr : runtime::MapHugePages(size)) {
      mapped_ = block;
      mappedSize_ = size;
      return block;
    }
    heap_ = static_cast<char*>(::operator new(n));
    return heap_;
  }

 private:
  char* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  char* heap_ = nullptr;
};

}  // namespace

struct Schema::Impl {
  TableBlock block;  // first made, last gone: the tables lie in it
  Table<EntityDef> entities;  // sized once: pointers stay valid
  Table<TypeDef> types;
  Table<TypeRef> nodes;
  std::unordered_map<std::string_view, EntityDef*> entityByName;
  std::unordered_map<std::string_view, TypeDef*> typeByName;

  mutable std::mutex complexMutex;
  mutable std::map<std::vector<uint32_t>, std::unique_ptr<ComplexType>> complexCache;

  void build(Schema& self);
  void place();
  void readEntities();
  void readTypeNames();
  void readNodes();
  void readTypeBodies();
  std::vector<EntityDef*> ancestorSets();
  void readAttributes(EntityDef& e);
  void giveAliases();
  void layout(EntityDef& e);
  std::vector<const EntityDef*> scratchOrder;
  std::vector<uint32_t> scratchStamp;
  uint32_t scratchMark = 0;
};

void Schema::Impl::layout(EntityDef& e) {
  std::vector<const EntityDef*>& order = scratchOrder;
  order.clear();
  if (scratchStamp.size() != entities.size()) scratchStamp.assign(entities.size(), 0);
  visitSupertypes(&e, scratchStamp, ++scratchMark, order);
  std::vector<const AttrDef*> slots;
  for (auto* x : order)
    for (auto* a : x->newAttrs_) slots.push_back(a);
  std::vector<const AttrDef*> effective = slots;
  std::vector<uint8_t> mask(slots.size(), 0);
  for (auto* x : order)
    for (const auto& a : x->localAttrs) {
      if (!a.redeclares) continue;
      const AttrDef* r = a.root();
      for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == r) {
          if (a.owner->isa(effective[i]->owner)) effective[i] = &a;
          mask[i] |= a.derivedIn;
        }
    }
  e.part21Order = std::move(slots);
  e.effective_ = std::move(effective);
  e.derivedMask_ = std::move(mask);
  uint8_t newest = uint8_t(1u << highestSchema(e.schemas));
  e.derivedInThis.assign(e.part21Order.size(), false);
  for (size_t i = 0; i < e.part21Order.size(); ++i) e.derivedInThis[i] = (e.derivedMask_[i] & newest) != 0;
}

void Schema::Impl::place() {
  const size_t entityBytes = Table<EntityDef>::bytes(dict::kEntityCount);
  const size_t typeBytes = Table<TypeDef>::bytes(dict::kTypeCount);
  char* const at = block.take(entityBytes + typeBytes + Table<TypeRef>::bytes(dict::kNodeCount));
  entities.place(at, dict::kEntityCount);
  types.place(at + entityBytes, dict::kTypeCount);
  nodes.place(at + entityBytes + typeBytes, dict::kNodeCount);
}

void Schema::Impl::readEntities() {
  entityByName.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    const dict::EntityRow& r = dict::kEntities[i];
    EntityDef& e = entities[i];
    e.name = nameOf(r.name);
    e.index = uint32_t(i);
    e.isAbstract = r.isAbstract != 0;
    e.schemas = r.schemas;
    e.layoutDiffers = r.layoutDiffers;
    e.supertypes.reserve(r.superCount);
    for (uint32_t k = 0; k < r.superCount; ++k) e.supertypes.push_back(&entities[dict::kSupers[r.superBegin + k]]);
    const uint32_t* w = dict::kOneOf + r.oneOfBegin;
    e.oneOf.resize(r.oneOfCount);
    for (auto& group : e.oneOf) {
      group.resize(*w++);
      for (auto& op : group) {
        op.all = (*w & dict::kAllBit) != 0;
        const uint32_t names = *w++ & ~dict::kAllBit;
        for (uint32_t k = 0; k < names; ++k) op.names.push_back(&entities[*w++]);
      }
    }
    entityByName.emplace(e.name, &e);
  }
}

void Schema::Impl::readTypeNames() {
  typeByName.reserve(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    TypeDef& t = types[i];
    t.name = nameOf(dict::kTypes[i].name);
    t.index = uint32_t(i);
    t.schemas = dict::kTypes[i].schemas;
    typeByName.emplace(t.name, &t);
  }
}

// Type nodes: an aggregate's element always comes before it.
void Schema::Impl::readNodes() {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const dict::TypeNode& n = dict::kNodes[i];
    TypeRef& r = nodes[i];
    switch (n.kind) {
      case 0:
        r.kind = TypeRef::Kind::Base;
        r.base = BaseKind(n.sub);
        break;
      case 1:
        r.kind = TypeRef::Kind::Entity;
        r.entity = &entities[n.ref];
        break;
      case 2: {
        const TypeDef& t = types[n.ref];
        r.type = &t;
        r.kind = dict::kTypes[n.ref].kind == 1   ? TypeRef::Kind::Select
                 : dict::kTypes[n.ref].kind == 2 ? TypeRef::Kind::Enumeration
                                                 : TypeRef::Kind::Defined;
        break;
      }
      default:
        r.kind = TypeRef::Kind::Aggregate;
        r.agg = AggKind(n.sub);
        r.lower = n.lower;
        r.upper = n.upper;
        r.element = &nodes[n.ref];
        break;
    }
  }
}

void Schema::Impl::readTypeBodies() {
  for (size_t i = 0; i < types.size(); ++i) {
    const dict::TypeRow& r = dict::kTypes[i];
    TypeDef& t = types[i];
    if (r.kind == 0) {
      t.kind = TypeDef::Kind::Defined;
      t.underlying = nodes[r.underlying];
    } else if (r.kind == 1) {
      t.kind = TypeDef::Kind::Select;
      t.members.reserve(r.listCount);
      t.memberSchemas.assign(dict::kMemberSchemas + r.listBegin, dict::kMemberSchemas + r.listBegin + r.listCount);
      for (uint32_t k = 0; k < r.listCount; ++k) {
        uint32_t m = dict::kMembers[r.listBegin + k];
        if (m & dict::kTypeBit) t.members.push_back({nullptr, &types[m & ~dict::kTypeBit]});
        else t.members.push_back({&entities[m], nullptr});
      }
    } else {
      t.kind = TypeDef::Kind::Enumeration;
      t.values.reserve(r.listCount);
      t.valueSchemas.assign(dict::kValueSchemas + r.listBegin, dict::kValueSchemas + r.listBegin + r.listCount);
      for (uint32_t k = 0; k < r.listCount; ++k) t.values.push_back(nameOf(dict::kValues[r.listBegin + k]));
    }
  }
}

// Ancestor sets. Only entities that have subtypes get a bit, so the sets stay small; the
// tables list supertypes before nothing in particular, hence the explicit order. Gives the
// entities supertypes first.
std::vector<EntityDef*> Schema::Impl::ancestorSets() {
  uint32_t supers = 0;
  for (auto& e : entities)
    for (auto* s : e.supertypes) {
      EntityDef& se = entities[s->index];
      if (se.superBit_ == EntityDef::kNoBit) se.superBit_ = supers++;
    }
  const size_t words = (supers + 63) / 64;
  std::vector<EntityDef*> topo;
  topo.reserve(entities.size());
  std::vector<uint8_t> state(entities.size(), 0);
  // Iterative depth-first order, supertypes before subtypes (the generator
  // has refused cycles).
  std::vector<std::pair<EntityDef*, size_t>> stack;
  for (auto& root : entities) {
    if (state[root.index]) continue;
    stack.push_back({&root, 0});
    state[root.index] = 1;
    while (!stack.empty()) {
      auto& [e, k] = stack.back();
      if (k < e->supertypes.size()) {
        EntityDef* s = &entities[e->supertypes[k++]->index];
        if (!state[s->index]) {
          state[s->index] = 1;
          stack.push_back({s, 0});
        }
        continue;
      }
      e->closure_.assign(words, 0);
      if (e->superBit_ != EntityDef::kNoBit) e->closure_[e->superBit_ >> 6] |= uint64_t(1) << (e->superBit_ & 63);
      for (auto* s : e->supertypes)
        for (size_t w = 0; w < words; ++w) e->closure_[w] |= s->closure_[w];
      topo.push_back(e);
      stack.pop_back();
    }
  }
  return topo;
}

// Its supertypes' attributes already read, so a redeclaration finds what it narrows.
void Schema::Impl::readAttributes(EntityDef& e) {
  const dict::EntityRow& r = dict::kEntities[e.index];
  e.localAttrs.reserve(r.attrCount);
  for (uint32_t k = 0; k < r.attrCount; ++k) {
    const dict::AttrRow& ra = dict::kAttrs[r.attrBegin + k];
    AttrDef& a = e.localAttrs.emplace_back();
    a.name = nameOf(ra.name);
    a.owner = &e;
    a.optional = ra.optional != 0;
    if (ra.qualifier >= 0) {
      a.redeclares = entities[size_t(ra.qualifier)].findAttr(a.name);
      if (!a.redeclares)
        throw std::logic_error("schema dictionary: " + std::string(e.name) + " redeclares unknown " +
                               std::string(entities[size_t(ra.qualifier)].name) + "." + std::string(a.name));
    }
    if (ra.derivedIn) {
      a.derivedIn = ra.derivedIn;
      a.type = a.redeclares->type;
      a.optional = a.redeclares->optional;
    } else {
      a.type = nodes[ra.type];
    }
  }
  e.derivedAttrs.reserve(r.derivedCount);
  for (uint32_t k = 0; k < r.derivedCount; ++k) {
    const dict::AttrRow& ra = dict::kAttrs[r.attrBegin + r.attrCount + k];
    AttrDef& a = e.derivedAttrs.emplace_back();
    a.name = nameOf(ra.name);
    a.owner = &e;
    a.type = nodes[ra.type];
    a.derivedIn = ra.derivedIn;
  }
  for (const auto& a : e.localAttrs)
    if (!a.redeclares) e.newAttrs_.push_back(&a);
}

// An alias is given to the original declaration, which every subtype's layout shares.
void Schema::Impl::giveAliases() {
  for (const Alias& al : kAliases) {
    const AttrDef* root = entityByName.at(al.entity)->findAttr(al.attr);
    if (!root) throw std::logic_error("schema dictionary: no attribute for alias " + std::string(al.alias));
    for (auto& a : entities[root->owner->index].localAttrs)
      if (&a == root) a.aliases.push_back(al.alias);
  }
}

void Schema::Impl::build(Schema& self) {
  place();
  readEntities();
  readTypeNames();
  readNodes();
  readTypeBodies();
  for (EntityDef* e : ancestorSets()) {
    readAttributes(*e);
    layout(*e);
  }
  giveAliases();
  self.entities_.reserve(entities.size());
  self.types_.reserve(types.size());
  for (auto& e : entities) self.entities_.push_back(&e);
  for (auto& t : types) self.types_.push_back(&t);
}

Schema::Schema() : impl_(std::make_unique<Impl>()) { impl_->build(*this); }
Schema::~Schema() = default;

const Schema& Schema::merged() {
  // Never destroyed: a run ends with its thousands of definitions still in use, and taking them
  // apart one by one at exit cost a small file's run a fifth of its instructions; the system
  // takes the memory back whole.
  static const Schema& instance = *new Schema;
  return instance;
}

const EntityDef* Schema::entity(std::string_view name) const {
  // Asked for the same few names over and over: answered from the thread's slots (see
  // NameSlots) whenever the text still reads as the name found there.
  struct Seen {
    const Schema* schema = nullptr;
    std::string_view key;  // the dictionary's own lower-case name
    const EntityDef* def = nullptr;
  };
  thread_local NameSlots<Seen> seen;
  const Seen* found = seen.find(name, [&](const Seen& s) {
    return s.schema == this && s.key.size() == name.size() &&
           (std::memcmp(s.key.data(), name.data(), name.size()) == 0 || iequals(s.key, name));
  });
  if (found) return found->def;
  char buf[kMaxName];
  auto it = impl_->entityByName.find(lowered(name, buf));
  if (it == impl_->entityByName.end()) return nullptr;
  seen.put(name, {this, it->first, it->second});
  return it->second;
}

const TypeDef* Schema::type(std::string_view name) const {
  char buf[kMaxName];
  auto it = impl_->typeByName.find(lowered(name, buf));
  return it == impl_->typeByName.end() ? nullptr : it->second;
}

namespace {

// The first ONEOF of a partial that the leaves fall under twice. A name is hit when a leaf is a
// kind of it, and counts only when no other hit name of the ONEOF is a kind of it (so that one
// leaf under two nested names is one choice). An operand is chosen by the hit names it holds
// (all of them for an AND-only operand); an operand whose hit names another chosen one also
// holds is part of that one.
std::string oneOfConflict(const ComplexType& ct) {
  if (ct.leaves.size() < 2) return {};
  auto hit = [&](const EntityDef* n) {
    for (auto* l : ct.leaves)
      if (l->isa(n)) return true;
    return false;
  };
  for (const EntityDef* p : ct.partials)
    for (const auto& group : p->oneOf) {
      std::vector<const EntityDef*> hits;
      for (const auto& op : group)
        for (auto* n : op.names)
          if (hit(n) && std::find(hits.begin(), hits.end(), n) == hits.end()) hits.push_back(n);
      if (hits.size() < 2) continue;
      auto counts = [&](const EntityDef* n) {
        if (std::find(hits.begin(), hits.end(), n) == hits.end()) return false;
        for (auto* m : hits)
          if (m != n && m->isa(n)) return false;
        return true;
      };
      std::vector<std::vector<const EntityDef*>> chosen;
      for (const auto& op : group) {
        std::vector<const EntityDef*> cover;
        for (auto* n : op.names)
          if (counts(n)) cover.push_back(n);
        if (cover.empty() || (op.all && cover.size() != op.names.size())) continue;
        chosen.push_back(std::move(cover));
      }
      auto within = [](const std::vector<const EntityDef*>& a, const std::vector<const EntityDef*>& b) {
        for (auto* x : a)
          if (std::find(b.begin(), b.end(), x) == b.end()) return false;
        return true;
      };
      std::vector<const std::vector<const EntityDef*>*> kept;
      for (size_t i = 0; i < chosen.size(); ++i) {
        bool inner = false;
        for (size_t j = 0; j < chosen.size() && !inner; ++j)
          inner = j != i && within(chosen[i], chosen[j]) && (!within(chosen[j], chosen[i]) || j < i);
        if (!inner) kept.push_back(&chosen[i]);
      }
      if (kept.size() < 2) continue;
      // Each of the two holds a name the other lacks: name those.
      auto only = [](const std::vector<const EntityDef*>& a, const std::vector<const EntityDef*>& b) {
        for (auto* x : a)
          if (std::find(b.begin(), b.end(), x) == b.end()) return x;
        return a[0];
      };
      return "the instance is both " + std::string(only(*kept[0], *kept[1])->name) + " and " +
             std::string(only(*kept[1], *kept[0])->name) + ", which a ONEOF of " + std::string(p->name) +
             " keeps apart";
    }
  return {};
}

}  // namespace

const ComplexType* Schema::complexType(std::span<const std::string_view> names) const {
  std::vector<const EntityDef*> es;
  es.reserve(names.size());
  for (auto n : names) {
    const EntityDef* e = entity(n);
    if (!e) return nullptr;
    es.push_back(e);
  }
  return complexType(std::span<const EntityDef* const>(es));
}

const ComplexType* Schema::complexType(std::span<const EntityDef* const> given) const {
  if (given.empty()) return nullptr;
  // Leaves: the given types that are not a supertype of another given type.
  for (auto* e : given)
    if (!e) return nullptr;
  std::vector<const EntityDef*> leaves;
  for (auto* e : given) {
    bool isSuper = false;
    for (auto* o : given)
      if (o != e && o->isa(e)) isSuper = true;
    if (!isSuper && std::find(leaves.begin(), leaves.end(), e) == leaves.end()) leaves.push_back(e);
  }
  std::sort(leaves.begin(), leaves.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::vector<uint32_t> key;
  for (auto* l : leaves) key.push_back(l->index);

  std::lock_guard<std::mutex> lock(impl_->complexMutex);
  auto& slot = impl_->complexCache[key];
  if (slot) return slot.get();

  auto ct = std::make_unique<ComplexType>();
  ct->leaves = leaves;
  for (auto* e : entities_) {
    for (auto* l : leaves)
      if (l->isa(e)) {
        ct->partials.push_back(e);
        break;
      }
  }
  std::sort(ct->partials.begin(), ct->partials.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (auto* p : ct->partials) {
    ct->partialBegin.push_back(uint32_t(ct->slots.size()));
    for (auto* a : p->newAttrs()) ct->slots.push_back(a);
  }
  ct->partialBegin.push_back(uint32_t(ct->slots.size()));
  ct->effective = ct->slots;
  ct->derivedMask.assign(ct->slots.size(), 0);
  // Redeclarations: the most specific one wins whatever the visiting order.
  for (auto* p : ct->partials)
    for (const auto& a : p->localAttrs) {
      if (!a.redeclares) continue;
      const AttrDef* r = a.root();
      for (size_t i = 0; i < ct->slots.size(); ++i)
        if (ct->slots[i] == r) {
          if (a.owner->isa(ct->effective[i]->owner)) ct->effective[i] = &a;
          ct->derivedMask[i] |= a.derivedIn;
        }
    }
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (i) ct->name += "_and_";
    ct->name += leaves[i]->name;
  }
  ct->oneOfConflict = oneOfConflict(*ct);
  if (leaves.size() == 1) {
    for (auto* a : leaves[0]->part21Order) {
      for (size_t i = 0; i < ct->slots.size(); ++i)
        if (ct->slots[i] == a) {
          ct->simpleOrder.push_back(uint32_t(i));
          break;
        }
    }
  }
  slot = std::move(ct);
  return slot.get();
}

}  // namespace stepkit
