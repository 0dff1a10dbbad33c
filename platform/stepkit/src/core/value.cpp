#include "core/internal.h"

#include <sstream>

namespace stepkit {

void CollectMessages::report(Severity s, std::string_view c, std::string_view t) {
  entries_.push_back({s, std::string(c), std::string(t)});
}

size_t CollectMessages::count(Severity atLeast) const {
  size_t n = 0;
  for (auto& e : entries_)
    if (e.severity >= atLeast) ++n;
  return n;
}

bool CollectMessages::contains(std::string_view part) const {
  for (auto& e : entries_)
    if (e.text.find(part) != std::string::npos || e.context.find(part) != std::string::npos) return true;
  return false;
}

std::string CollectMessages::joined() const {
  static const char* names[] = {"info", "warning", "error", "fatal"};
  std::string s;
  for (auto& e : entries_) s += std::string(names[int(e.severity)]) + " [" + e.context + "] " + e.text + "\n";
  return s;
}

Value Value::enumeration(std::string_view lowerName) {
  return Internal::rawStr(lowerName.data(), lowerName.size(), Kind::Enum);
}

std::optional<double> Value::asReal() const {
  if (kind_ == Kind::Real) return u_.r;
  if (kind_ == Kind::Integer) return double(u_.i);
  return std::nullopt;
}

std::string_view Value::asString() const {
  if (kind_ == Kind::String || kind_ == Kind::Binary) return {u_.s, len_};
  return {};
}

std::string_view Value::asEnum() const {
  if (kind_ == Kind::Enum) return {u_.s, len_};
  return {};
}

std::string_view Value::typeName() const { return kind_ == Kind::Typed ? u_.typed->type : std::string_view(); }

const Value* Value::inner() const { return kind_ == Kind::Typed ? &u_.typed->inner : nullptr; }

const Value& Value::untyped() const {
  const Value* v = this;
  for (int guard = 0; v->kind_ == Kind::Typed && guard < 256; ++guard) v = &v->u_.typed->inner;
  return *v;
}

bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::Unset:
    case Kind::Derived: return true;
    case Kind::Integer: return u_.i == o.u_.i;
    case Kind::Real: return u_.r == o.u_.r || (u_.r != u_.r && o.u_.r != o.u_.r);
    case Kind::String:
    case Kind::Binary:
    case Kind::Enum: return asString() == o.asString() && (kind_ != Kind::Enum || asEnum() == o.asEnum());
    case Kind::Logical: return aux_ == o.aux_;
    case Kind::Ref: return u_.ref->id() == o.u_.ref->id();
    case Kind::Typed: return u_.typed->type == o.u_.typed->type && u_.typed->inner == o.u_.typed->inner;
    case Kind::Aggregate: {
      const Aggregate &a = *u_.agg, &b = *o.u_.agg;
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
      return true;
    }
  }
  return false;
}

Aggregate& Aggregate::push(const Value& v) {
  if (n_ == cap_) {
    uint32_t nc = cap_ < 4 ? 4 : cap_ * 2;
    Value* ni = static_cast<Value*>(arena_->alloc(size_t(nc) * sizeof(Value)));
    if (n_) std::memcpy(static_cast<void*>(ni), items_, n_ * sizeof(Value));
    items_ = ni;
    cap_ = nc;
  }
  items_[n_++] = v;
  return *this;
}

Aggregate& Aggregate::push(std::string_view text) { return push(Internal::str(*arena_, text)); }

Aggregate& Aggregate::pushTyped(std::string_view definedType, const Value& inner) {
  return push(Internal::typed(*arena_, toLower(definedType), inner));
}

Aggregate& Aggregate::newAgg() {
  push(Internal::agg(*arena_, nullptr, 0));
  return *items_[n_ - 1].asAggregate();
}

std::vector<double> Aggregate::reals() const {
  std::vector<double> r;
  r.reserve(n_);
  for (const Value& v : *this)
    if (auto x = v.untyped().asReal()) r.push_back(*x);
  return r;
}

std::vector<int64_t> Aggregate::integers() const {
  std::vector<int64_t> r;
  r.reserve(n_);
  for (const Value& v : *this)
    if (v.untyped().kind() == Value::Kind::Integer) r.push_back(v.untyped().asInteger());
  return r;
}

std::vector<Instance*> Aggregate::refs() const {
  std::vector<Instance*> r;
  r.reserve(n_);
  for (const Value& v : *this)
    if (Instance* i = v.untyped().asRef()) r.push_back(i);
  return r;
}

AttrKey::AttrKey(std::string_view entity, std::string_view attr) : attr_(toLower(attr)) {
  if (entity.empty()) {
    known_ = true;
    return;
  }
  if (const EntityDef* e = Schema::merged().entity(entity)) {
    const EntityType* t = EntityType::simple(entity);
    int s = t->find(attr_);
    if (s >= 0) {
      def_ = t->slots[size_t(s)].def;
      known_ = true;
      lastType_ = t;
      lastSlot_ = s;
    }
    (void)e;
  }
}

int AttrKey::slotIn(const EntityType* t) const {
  if (t == lastType_) return lastSlot_;
  int s = -1;
  if (def_) {
    for (size_t i = 0; i < t->slots.size(); ++i)
      if (t->slots[i].def == def_) {
        s = int(i);
        break;
      }
  }
  if (s < 0) s = t->find(attr_);
  lastType_ = t;
  lastSlot_ = s;
  return s;
}

}  // namespace stepkit
