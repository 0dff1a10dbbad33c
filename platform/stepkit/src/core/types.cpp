#include "core/internal.h"
#include "core/name_slots.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace stepkit {

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

std::string toUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::vector<std::pair<std::string, size_t>> unknownTypeCounts(const std::vector<Instance*>& instances) {
  std::map<std::string_view, size_t> counts;
  for (const Instance* i : instances) {
    const EntityType* t = Internal::type(i);
    if (t->known) continue;
    for (size_t k = 0; k < t->partials.size(); ++k)
      if (!t->partials[k]) ++counts[t->partialNames[k]];
  }
  std::vector<std::pair<std::string, size_t>> out;
  for (auto& [name, n] : counts) out.emplace_back(toUpper(name), n);
  return out;
}

bool partialLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

size_t partialIndex(const EntityType& t, std::string_view lowerName) {
  // partialNames are sorted and unique: a search keeps instances of many partials linear.
  auto it = std::lower_bound(t.partialNames.begin(), t.partialNames.end(), lowerName,
                             [](const std::string& a, std::string_view b) { return partialLess(a, b); });
  return it != t.partialNames.end() && *it == lowerName ? size_t(it - t.partialNames.begin()) : t.partialNames.size();
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

int EntityType::find(std::string_view attr) const {
  if (raw) return -1;
  // The name as the schema spells it first: what writers and converters ask for with each value
  // they set. An attribute's name never holds a dot, so a qualified name is never taken here.
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].name == attr) return int(i);
  size_t dot = attr.find('.');
  if (dot != std::string_view::npos) {
    std::string_view ent = attr.substr(0, dot), a = attr.substr(dot + 1);
    if (ent.size() > 5 && iequals(ent.substr(0, 5), "self\\")) ent.remove_prefix(5);
    for (size_t i = 0; i < slots.size(); ++i)
      if (iequals(slots[i].name, a) && iequals(slots[i].owner, ent)) return int(i);
    // A supertype of the owner may be named: take the first slot of that name it inherits.
    const EntityDef* e = Schema::merged().entity(ent);
    for (size_t i = 0; i < slots.size(); ++i)
      if (iequals(slots[i].name, a) && e && slots[i].def && slots[i].def->owner && slots[i].def->owner->isa(e))
        return int(i);
    return -1;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (iequals(slots[i].name, attr)) return int(i);
    if (slots[i].def)
      for (std::string_view al : slots[i].def->aliases)
        if (iequals(al, attr)) return int(i);
  }
  return -1;
}

bool EntityType::isa(const EntityDef* e) const {
  if (!e) return false;
  for (const EntityDef* p : partials)
    if (p && p->isa(e)) return true;
  return false;
}

bool EntityType::isa(std::string_view n) const {
  if (const EntityDef* e = Schema::merged().entity(n)) {
    if (isa(e)) return true;
  }
  for (size_t i = 0; i < partialNames.size(); ++i)
    if (!partials[i] && iequals(partialNames[i], n)) return true;
  return false;
}

namespace {

struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, std::unique_ptr<EntityType>> byKey;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives to the end of the process
  return *r;
}

void fillSimple(EntityType& t, const EntityDef* e) {
  t.partials = {e};
  t.partialNames = {std::string(e->name)};
  t.name = std::string(e->name);
  t.known = true;
  for (size_t i = 0; i < e->part21Order.size(); ++i) {
    const AttrDef* a = e->part21Order[i];
    bool der = i < e->derivedInThis.size() && e->derivedInThis[i];
    uint8_t mask = 0;
    for (int k = 0; k < kSchemaCount; ++k)
      if (e->isDerived(i, SchemaId(k))) mask |= uint8_t(1u << k);
    const AttrDef* eff = e->effectiveAttr(i);
    t.slots.push_back({a, a->name, a->owner ? a->owner->name : std::string_view(e->name), der, mask, eff ? eff : a});
  }
}

bool sameAttr(const AttrDef* a, const AttrDef* b) {
  if (a == b) return true;
  return a && b && a->name == b->name && a->owner && b->owner && a->owner->name == b->owner->name;
}

void fillComplex(EntityType& t, bool forceRaw) {
  t.complex = true;
  t.known = true;
  for (const EntityDef* p : t.partials)
    if (!p) t.known = false;
  // Leaves: partials that are no supertype of another partial.
  // Only known partials can be supertypes; there are no more of them than the dictionary has
  // entities, however many unknown partials an instance lists.
  std::vector<const EntityDef*> known;
  for (const EntityDef* p : t.partials)
    if (p) known.push_back(p);
  std::vector<std::string_view> leaves;
  for (size_t i = 0; i < t.partials.size(); ++i) {
    bool leaf = true;
    if (t.partials[i])
      for (size_t j = 0; j < known.size() && leaf; ++j)
        if (known[j] != t.partials[i] && known[j]->isa(t.partials[i])) leaf = false;
    if (leaf) leaves.push_back(t.partialNames[i]);
  }
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (i) t.name += "_and_";
    t.name += leaves[i];
  }
  if (!t.known || forceRaw) {
    t.raw = true;
    for (size_t i = 0; i < t.partials.size(); ++i) {
      t.partialStart.push_back(uint32_t(i));
      t.slots.push_back({nullptr, {}, t.partialNames[i], false, 0, nullptr});
    }
    t.partialStart.push_back(uint32_t(t.partials.size()));
    return;
  }
  for (const EntityDef* p : t.partials) {
    t.partialStart.push_back(uint32_t(t.slots.size()));
    for (const AttrDef* a : p->newAttrs()) {
      bool der = false;
      uint8_t mask = 0;
      const AttrDef* eff = a;  // the redeclaration of the most specific partial that has one
      for (const EntityDef* q : t.partials)
        for (size_t j = 0; j < q->part21Order.size(); ++j) {
          if (!sameAttr(q->part21Order[j], a)) continue;
          if (j < q->derivedInThis.size() && q->derivedInThis[j]) der = true;
          for (int k = 0; k < kSchemaCount; ++k)
            if (q->isDerived(j, SchemaId(k))) mask |= uint8_t(1u << k);
          const AttrDef* r = q->effectiveAttr(j);
          if (r && r != eff && r->owner && (eff == a || (eff->owner && r->owner->isa(eff->owner)))) eff = r;
        }
      t.slots.push_back({a, a->name, p->name, der, mask, eff});
    }
  }
  t.partialStart.push_back(uint32_t(t.slots.size()));
}

// The slots' enumerations, from the most specific declaration of each.
void noteEnumerations(EntityType& t) {
  for (EntityType::Slot& slot : t.slots) {
    const AttrDef* a = slot.effective ? slot.effective : slot.def;
    if (!a) continue;
    const TypeRef& type = a->type.resolved();
    if (type.kind == TypeRef::Kind::Base && type.base == BaseKind::Boolean) {
      slot.enumerated = 1;
    } else if (type.kind == TypeRef::Kind::Base && type.base == BaseKind::Logical) {
      slot.enumerated = 2;
    } else if (type.kind == TypeRef::Kind::Enumeration && type.type) {
      slot.enumerated = 3;
      slot.enumeration = type.type;
    }
    if (slot.enumerated) t.enumeratedSlots.push_back(uint32_t(&slot - t.slots.data()));
  }
}

}  // namespace

bool EntityType::enumerationFits(const Slot& slot, std::string_view written) {
  if (slot.enumerated == 0) return true;
  if (slot.enumerated == 3) return slot.enumeration->hasValue(written);
  if (written.size() != 1) return false;
  const char c = char(written[0] | 0x20);
  return c == 't' || c == 'f' || (c == 'u' && slot.enumerated == 2);
}

bool EntityType::lowerEnumerationFits(const Slot& slot, std::string_view lower) {
  if (slot.enumerated != 3) return enumerationFits(slot, lower);
  for (std::string_view value : slot.enumeration->values)
    if (value == lower) return true;
  return false;
}

const EntityType* EntityType::simple(std::string_view name) {
  // One call per instance written: answered from the thread's slots (see NameSlots) whenever
  // the text still reads as the name of the type found there. Types live as long as the
  // process. With single slots two names taking turns missed at one instance made in twelve.
  struct Seen {
    const EntityType* type = nullptr;
  };
  thread_local NameSlots<Seen> seen;
  const Seen* found = seen.find(name, [&](const Seen& s) {
    return s.type && s.type->name.size() == name.size() &&
           (std::memcmp(s.type->name.data(), name.data(), name.size()) == 0 || iequals(s.type->name, name));
  });
  if (found) return found->type;
  const EntityType* t = simpleLocked(name);
  seen.put(name, {t});
  return t;
}

const EntityType* EntityType::simpleLocked(std::string_view name) {
  std::string key = toLower(name);
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.byKey.find(key);
  if (it != r.byKey.end()) return it->second.get();
  auto t = std::make_unique<EntityType>();
  if (const EntityDef* e = Schema::merged().entity(key)) {
    fillSimple(*t, e);
  } else {
    t->name = key;
    t->partialNames = {key};
    t->partials = {nullptr};
  }
  for (auto& sl : t->slots) t->anyDerived |= sl.derived;
  noteEnumerations(*t);
  t->spelled = toUpper(t->name);
  t->ordinal = uint32_t(r.byKey.size());
  const EntityType* res = t.get();
  r.byKey.emplace(std::move(key), std::move(t));
  return res;
}

namespace {
const EntityType* complexType(std::vector<std::string> parts, bool raw) {
  for (auto& p : parts) p = toLower(p);
  std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) { return partialLess(a, b); });
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  if (parts.empty()) return nullptr;
  std::string key = raw ? "raw(" : "(";
  for (auto& p : parts) key += p + " ";
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.byKey.find(key);
  if (it != r.byKey.end()) return it->second.get();
  auto t = std::make_unique<EntityType>();
  t->partialNames = parts;
  for (auto& p : parts) t->partials.push_back(Schema::merged().entity(p));
  fillComplex(*t, raw);
  for (auto& sl : t->slots) t->anyDerived |= sl.derived;
  noteEnumerations(*t);
  t->spelled = toUpper(t->name);
  t->ordinal = uint32_t(r.byKey.size());
  const EntityType* res = t.get();
  r.byKey.emplace(std::move(key), std::move(t));
  return res;
}
}  // namespace

size_t EntityType::internedCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.byKey.size();
}

const EntityType* EntityType::complexOf(std::vector<std::string> parts) { return complexType(std::move(parts), false); }
const EntityType* EntityType::rawComplexOf(std::vector<std::string> parts) { return complexType(std::move(parts), true); }

}  // namespace stepkit
