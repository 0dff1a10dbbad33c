#include "core/internal.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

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
      if (Internal::isFlat(a) && Internal::isFlat(b) && a.rows() == b.rows() && a.width() == b.width()) {
        const size_t n = a.size() * a.width();
        if (a.rows() == Aggregate::Rows::Integer)
          return std::equal(a.integerRows(), a.integerRows() + n, b.integerRows());
        return std::equal(a.realRows(), a.realRows() + n, b.realRows(),
                          [](double x, double y) { return x == y || (x != x && y != y); });
      }
      for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
      return true;
    }
  }
  return false;
}

Aggregate& Aggregate::push(const Value& v) {
  if (cap_ == kFlat) unflatten();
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
  if (cap_ == kFlat) unflatten();
  push(Internal::agg(*arena_, nullptr, 0));
  return *items_[n_ - 1].asAggregate();
}

std::vector<double> Aggregate::reals() const {
  std::vector<double> r;
  if (cap_ == kFlat) return r;  // its members are lists
  r.reserve(n_);
  for (const Value& v : *this)
    if (auto x = v.untyped().asReal()) r.push_back(*x);
  return r;
}

std::vector<int64_t> Aggregate::integers() const {
  std::vector<int64_t> r;
  if (cap_ == kFlat) return r;
  r.reserve(n_);
  for (const Value& v : *this)
    if (v.untyped().kind() == Value::Kind::Integer) r.push_back(v.untyped().asInteger());
  return r;
}

std::vector<Instance*> Aggregate::refs() const {
  std::vector<Instance*> r;
  if (cap_ == kFlat) return r;
  r.reserve(n_);
  for (const Value& v : *this)
    if (Instance* i = v.untyped().asRef()) r.push_back(i);
  return r;
}

// ---- flat lists of lists of numbers

namespace {
// Bytes of n rows of width numbers; throws rather than wrap around.
size_t rowBytes(size_t n, size_t width) {
  if (width && n > (std::numeric_limits<size_t>::max() / 16) / width)
    throw std::length_error("stepkit: list of numbers too large");
  return n * width * 8;
}
}  // namespace

Value Internal::flatRows(Arena& a, Aggregate::Rows kind, size_t width, const void* numbers, size_t rows,
                         size_t reserveRows) {
  const size_t cap = std::max(rows, reserveRows);
  if (width == 0 || width >= Aggregate::kFlat || cap >= Aggregate::kFlat || kind == Aggregate::Rows::None)
    throw std::length_error("stepkit: bad shape of a flat list of numbers");
  // Header, row header and numbers in one block.
  auto* g = static_cast<Aggregate*>(
      a.alloc(sizeof(Aggregate) + sizeof(Aggregate::FlatRows) + rowBytes(cap, width)));
  new (g) Aggregate();
  g->arena_ = &a;
  auto* f = reinterpret_cast<Aggregate::FlatRows*>(g + 1);
  *f = {uint32_t(cap), uint32_t(width), kind};
  if (rows) std::memcpy(f->data(), numbers, rowBytes(rows, width));
  g->rows_ = f;
  g->n_ = uint32_t(rows);
  g->cap_ = Aggregate::kFlat;
  Value v;
  v.kind_ = Value::Kind::Aggregate;
  v.u_.agg = g;
  return v;
}

Aggregate::Rows Aggregate::rows() const { return cap_ == kFlat ? rows_->kind : Rows::None; }
size_t Aggregate::width() const { return cap_ == kFlat ? rows_->width : 0; }
const double* Aggregate::realRows() const {
  return cap_ == kFlat && rows_->kind == Rows::Real ? static_cast<const double*>(rows_->data()) : nullptr;
}
const int64_t* Aggregate::integerRows() const {
  return cap_ == kFlat && rows_->kind == Rows::Integer ? static_cast<const int64_t*>(rows_->data()) : nullptr;
}

const Value* Aggregate::unflatten() const {
  auto* self = const_cast<Aggregate*>(this);
  const FlatRows* f = rows_;
  const size_t w = f->width;
  Value* outer = arena_->values(n_);
  std::vector<Value> row(w);
  for (size_t i = 0; i < n_; ++i) {
    if (f->kind == Rows::Real) {
      const double* x = static_cast<const double*>(f->data()) + i * w;
      for (size_t k = 0; k < w; ++k) row[k] = Value::real(x[k]);
    } else {
      const int64_t* x = static_cast<const int64_t*>(f->data()) + i * w;
      for (size_t k = 0; k < w; ++k) row[k] = Value::integer(x[k]);
    }
    outer[i] = Internal::agg(*arena_, row.data(), w);
  }
  self->items_ = outer;
  self->cap_ = n_;
  return outer;
}

template <class T>
Aggregate& Aggregate::addRowsOf(const T* numbers, size_t width, size_t rowCount, Rows kind) {
  if (rowCount == 0 || width == 0) return *this;
  if (n_ == 0 && (cap_ != kFlat || rows_->kind != kind || rows_->width != width)) {
    // An empty list takes the flat form of what comes.
    *this = *Internal::flatRows(*arena_, kind, width, nullptr, 0, rowCount).asAggregate();
  }
  if (cap_ == kFlat && rows_->kind == kind && rows_->width == width) {
    if (size_t(n_) + rowCount > rows_->cap) {
      const size_t want = std::max({size_t(rows_->cap) * 2, size_t(n_) + rowCount, size_t(4)});
      Value grown = Internal::flatRows(*arena_, kind, width, rows_->data(), n_, want);
      rows_ = grown.asAggregate()->rows_;
    }
    std::memcpy(static_cast<char*>(rows_->data()) + rowBytes(n_, width), numbers, rowBytes(rowCount, width));
    n_ += uint32_t(rowCount);
    return *this;
  }
  // Another shape already held: ordinary rows, which write the same.
  for (size_t i = 0; i < rowCount; ++i) {
    Aggregate& row = newAgg();
    for (size_t k = 0; k < width; ++k) row.push(numbers[i * width + k]);
  }
  return *this;
}

Aggregate& Aggregate::addRows(const double* numbers, size_t width, size_t rowCount) {
  return addRowsOf(numbers, width, rowCount, Rows::Real);
}
Aggregate& Aggregate::addRows(const int64_t* numbers, size_t width, size_t rowCount) {
  return addRowsOf(numbers, width, rowCount, Rows::Integer);
}

template <class T>
bool Aggregate::numberRowsOf(size_t width, std::vector<T>& out) const {
  out.clear();
  if (width == 0) return false;
  if (cap_ == kFlat) {
    if (rows_->width != width) return false;
    const size_t n = size_t(n_) * width;
    if (rows_->kind == Rows::Integer) {
      const int64_t* x = static_cast<const int64_t*>(rows_->data());
      out.assign(x, x + n);
      return true;
    }
    if constexpr (std::is_same_v<T, double>) {
      const double* x = static_cast<const double*>(rows_->data());
      out.assign(x, x + n);
      return true;
    }
    return false;
  }
  out.reserve(size_t(n_) * width);
  for (const Value& m : *this) {
    const Aggregate* row = m.untyped().asAggregate();
    if (!row || row->size() != width || row->cap_ == kFlat) {
      out.clear();
      return false;
    }
    for (const Value& x : *row) {
      const Value& u = x.untyped();
      if constexpr (std::is_same_v<T, double>) {
        std::optional<double> r = u.asReal();
        if (!r) {
          out.clear();
          return false;
        }
        out.push_back(*r);
      } else {
        if (u.kind() != Value::Kind::Integer) {
          out.clear();
          return false;
        }
        out.push_back(u.asInteger());
      }
    }
  }
  return true;
}

bool Aggregate::numberRows(size_t width, std::vector<double>& out) const { return numberRowsOf(width, out); }
bool Aggregate::numberRows(size_t width, std::vector<int64_t>& out) const { return numberRowsOf(width, out); }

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
      last_.store(remembered(t, s), std::memory_order_relaxed);
    }
    (void)e;
  }
}

// The type's address in the low 48 bits (user-space addresses fit, see Design::Impl::BackRef),
// the slot plus one above it; 0 when a slot that wide cannot be kept, so the key looks again.
uint64_t AttrKey::remembered(const EntityType* t, int slot) {
  const uint64_t above = uint64_t(int64_t(slot) + 1);
  if (above > 0xFFFF) return 0;
  return uint64_t(reinterpret_cast<uintptr_t>(t)) | (above << 48);
}

int AttrKey::slotIn(const EntityType* t) const {
  const uint64_t last = last_.load(std::memory_order_relaxed);
  if (last && (last & ((uint64_t(1) << 48) - 1)) == uint64_t(reinterpret_cast<uintptr_t>(t)))
    return int(last >> 48) - 1;
  int s = -1;
  if (def_) {
    for (size_t i = 0; i < t->slots.size(); ++i)
      if (t->slots[i].def == def_) {
        s = int(i);
        break;
      }
  }
  if (s < 0) s = t->find(attr_);
  last_.store(remembered(t, s), std::memory_order_relaxed);
  return s;
}

}  // namespace stepkit
