/*
 * Reads and writes an instance's attributes, found either by name or through an AttrKey. Both
 * forms resolve to a position in the type's slots, which must also lie below the instance's own
 * n_. Getters fetch the Value there, look through it with untyped(), and report a missing
 * attribute as null or an empty optional. Setters end in setAt, which either stores the value and
 * drops the design's back references or notes the refusal on the design.
 */
#include "core/internal.h"

namespace stepkit {

std::string_view Instance::typeName() const { return type_->name; }
bool Instance::isComplex() const { return type_->complex; }
bool Instance::isKnown() const { return type_->known; }
bool Instance::isa(std::string_view entity) const {
  if (const EntityDef* e = Schema::merged().entity(entity)) {
    // Only a name the merged schema resolves is noted as asked; the overload taking an EntityDef
    // notes nothing.
    design_->impl().noteAsked(e);
    return type_->isa(e);
  }
  return type_->isa(entity);  // the name of a partial the dictionary lacks
}
bool Instance::isa(const EntityDef* e) const { return type_->isa(e); }

// A complex instance is never exactly one entity, even when its type name matches.
bool Instance::isExactly(std::string_view entity) const { return !type_->complex && iequals(type_->name, entity); }

std::vector<std::string_view> Instance::partialNames() const {
  std::vector<std::string_view> r;
  for (auto& n : type_->partialNames) r.push_back(n);
  return r;
}

int Instance::slot(std::string_view attr) const {
  int s = type_->find(attr);
  // The type may find a slot this instance holds no value for: with n_ at 3, slot 3 becomes -1.
  // Callers need only test for a negative result.
  return s < int(n_) ? s : -1;
}

const Value* Instance::get(std::string_view attr) const {
  int s = slot(attr);
  return s < 0 ? nullptr : &vals()[s];
}

const Value* Instance::get(const AttrKey& key) const {
  int s = key.slotIn(type_);
  return (s < 0 || s >= int(n_)) ? nullptr : &vals()[s];
}

Instance* Instance::ref(std::string_view attr) const {
  const Value* v = get(attr);
  return v ? v->untyped().asRef() : nullptr;
}

Instance* Instance::ref(const AttrKey& key) const {
  const Value* v = get(key);
  return v ? v->untyped().asRef() : nullptr;
}

std::optional<std::string_view> Instance::str(std::string_view attr) const {
  const Value* v = get(attr);
  if (!v) return std::nullopt;
  const Value& u = v->untyped();
  if (u.kind() != Value::Kind::String) return std::nullopt;
  return u.asString();
}

std::optional<double> Instance::real(std::string_view attr) const {
  const Value* v = get(attr);
  return v ? v->untyped().asReal() : std::nullopt;
}

std::optional<double> Instance::real(const AttrKey& key) const {
  const Value* v = get(key);
  return v ? v->untyped().asReal() : std::nullopt;
}

std::optional<int64_t> Instance::integer(std::string_view attr) const {
  const Value* v = get(attr);
  // The kind is tested first, so a value of another kind gives nullopt and is not converted.
  if (!v || v->untyped().kind() != Value::Kind::Integer) return std::nullopt;
  return v->untyped().asInteger();
}

std::optional<Logical> Instance::logical(std::string_view attr) const {
  const Value* v = get(attr);
  if (!v || v->untyped().kind() != Value::Kind::Logical) return std::nullopt;
  return v->untyped().asLogical();
}

std::optional<bool> Instance::boolean(std::string_view attr) const {
  auto l = logical(attr);
  // Unknown gives the same nullopt as a missing attribute; call logical() to tell them apart.
  if (!l || *l == Logical::Unknown) return std::nullopt;
  return *l == Logical::True;
}

std::optional<std::string_view> Instance::enumName(std::string_view attr) const {
  const Value* v = get(attr);
  if (!v || v->untyped().kind() != Value::Kind::Enum) return std::nullopt;
  return v->untyped().asEnum();
}

const Aggregate* Instance::agg(std::string_view attr) const {
  const Value* v = get(attr);
  return v ? v->untyped().asAggregate() : nullptr;
}

const Aggregate* Instance::agg(const AttrKey& key) const {
  const Value* v = get(key);
  return v ? v->untyped().asAggregate() : nullptr;
}

// Bounded by the type's slots, not by n_, so it can name an attribute that get() reports as null.
std::string_view Instance::attrName(size_t i) const {
  return i < type_->slots.size() ? type_->slots[i].name : std::string_view();
}

bool Instance::failedSet(std::string_view attr) {
  design_->impl().noteFailedSet(this, attr);
  return false;
}

const Value* Instance::valsAway() const {
  // Tested before the worker and pager paths. The read is counted and answered with the design's
  // shared unset values, not null, so callers can still index the result. Relaxed order is enough
  // for a bare count.
  if (spilledNow()) {
    Design::Impl& im = design_->impl();
    im.spilledReads.fetch_add(1, std::memory_order_relaxed);
    return im.unsetValues;
  }
  // A worker never reads the pointer the converting thread sets and clears.
  if (WorkerReads* w = tWorkerReads) [[unlikely]] {
    return w->readLast(this, design_->impl()) ? w->lastVals : workerValues(*w, const_cast<Instance*>(this));
  }
  // The pointer to the values lies in memory directly behind the object, so an Instance reaching
  // this line must have been allocated with room for it.
  Value* v = *reinterpret_cast<Value* const*>(this + 1);
  // Only a design read with values on demand leaves the pointer empty.
  return v ? v : pagerLoad(*design_, const_cast<Instance*>(this));
}

bool Instance::setAt(size_t i, const Value& v) {
  if (i >= n_) {
    design_->impl().noteFailedSet(this, "position " + std::to_string(i));
    return false;
  }
  // Reads of a spilled instance get the shared unset values, so a write has to be refused before
  // vals() is reached.
  if (spilledNow()) {
    design_->impl().noteSpilledChange(this);
    return false;
  }
  pagerPin(design_->impl());
  vals()[i] = v;
  // Any store may add or remove a reference, so back references go after every successful write,
  // whatever the value's kind.
  design_->dropBackRefs();
  return true;
}

bool Instance::set(std::string_view attr, const Value& v) {
  int s = slot(attr);
  if (s < 0) return failedSet(attr);
  return setAt(size_t(s), v);
}

bool Instance::set(std::string_view attr, std::string_view text) {
  int s = slot(attr);
  if (s < 0) return failedSet(attr);
  // The text is made only once the slot is known, so an unknown attribute adds none to the design.
  return setAt(size_t(s), design_->text(text));
}

int Instance::slot(const AttrKey& key) const {
  const int s = key.slotIn(type_);
  return s < int(n_) ? s : -1;
}

bool Instance::set(const AttrKey& key, const Value& v) {
  const int s = slot(key);
  if (s < 0) return failedSet(key.name());
  return setAt(size_t(s), v);
}

bool Instance::set(const AttrKey& key, std::string_view text) {
  const int s = slot(key);
  if (s < 0) return failedSet(key.name());
  return setAt(size_t(s), design_->text(text));
}

bool Instance::setEnum(std::string_view attr, std::string_view name) {
  int s = slot(attr);
  if (s < 0) return failedSet(attr);
  // Interning gives a view that outlives the temporary from toLower. Setting "STEEL" stores
  // "steel".
  std::string_view n = design_->intern(toLower(name));
  return setAt(size_t(s), Value::enumeration(n));
}

bool Instance::setTyped(std::string_view attr, std::string_view definedType, const Value& inner) {
  int s = slot(attr);
  if (s < 0) return failedSet(attr);
  return setAt(size_t(s), design_->typed(definedType, inner));
}

bool Instance::setTyped(std::string_view attr, std::string_view definedType, std::string_view text) {
  int s = slot(attr);
  if (s < 0) return failedSet(attr);
  return setAt(size_t(s), design_->typed(definedType, design_->text(text)));
}

Aggregate& Instance::setAgg(std::string_view attr, Value a) { return setAggAt(slot(attr), attr, a); }

// The value must hold an aggregate, as the result is dereferenced unchecked. A refusal inside
// setAt, as for a spilled instance, also leaves the aggregate detached, and the caller sees no
// sign of it.
Aggregate& Instance::setAggAt(int s, std::string_view attr, Value a) {
  if (s >= 0)
    setAt(size_t(s), a);
  else
    failedSet(attr);
  // With no such attribute the aggregate is detached: pushing into it is harmless.
  return *a.asAggregate();
}

Aggregate& Instance::newAgg(std::string_view attr) { return setAgg(attr, design_->aggregate()); }

Aggregate& Instance::newAgg(const AttrKey& key) { return setAggAt(slot(key), key.name(), design_->aggregate()); }

Aggregate& Instance::newRows(std::string_view attr, Aggregate::Rows kind, size_t width, size_t reserveRows) {
  // Without a row kind or width there is no flat layout to build, so a plain aggregate is set and
  // reserveRows is ignored.
  if (kind == Aggregate::Rows::None || width == 0) return newAgg(attr);
  return setAgg(attr, Internal::flatRows(design_->impl().valueArena(), kind, width, nullptr, 0, reserveRows));
}

}  // namespace stepkit
