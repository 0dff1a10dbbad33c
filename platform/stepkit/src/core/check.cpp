// The write-time check: what a writer is about to put in a file, held against the dictionary.
//
// One pass over the instances with the per-type slot tables the instances already carry (the
// effective declaration of each slot: its type and optionality after redeclarations), so the
// cost is a few comparisons per value; nothing is allocated unless something is wrong.
#include <string>

#include "core/internal.h"

namespace stepkit {

namespace {

// Nesting of typed values inside selects, and of aggregates, follows the declared types, which
// are finite; the bound only guards against a dictionary that refers to itself.
constexpr int kMaxDepth = 32;

std::string upperName(std::string_view s) { return toUpper(s); }

std::string describeType(const TypeRef& t, int depth = 0) {
  switch (t.kind) {
    case TypeRef::Kind::Base:
      switch (t.base) {
        case BaseKind::Integer: return "INTEGER";
        case BaseKind::Real: return "REAL";
        case BaseKind::Number: return "NUMBER";
        case BaseKind::String: return "STRING";
        case BaseKind::Binary: return "BINARY";
        case BaseKind::Boolean: return "BOOLEAN";
        case BaseKind::Logical: return "LOGICAL";
      }
      return "?";
    case TypeRef::Kind::Entity: return t.entity ? upperName(t.entity->name) : "?";
    case TypeRef::Kind::Defined:
    case TypeRef::Kind::Select:
    case TypeRef::Kind::Enumeration: return t.type ? upperName(t.type->name) : "?";
    case TypeRef::Kind::Aggregate: {
      static constexpr const char* kAgg[] = {"LIST", "SET", "BAG", "ARRAY"};
      std::string r = kAgg[unsigned(t.agg) & 3];
      r += "[" + std::to_string(t.lower) + ":" + (t.upper < 0 ? std::string("?") : std::to_string(t.upper)) + "] OF ";
      r += t.element && depth < kMaxDepth ? describeType(*t.element, depth + 1) : "?";
      return r;
    }
  }
  return "?";
}

std::string describeValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Unset: return "unset ($)";
    case Value::Kind::Derived: return "derived (*)";
    case Value::Kind::Integer: return "the integer " + std::to_string(v.asInteger());
    case Value::Kind::Real: return "the real " + formatReal(*v.asReal());
    case Value::Kind::String: return "a string";
    case Value::Kind::Binary: return "a binary";
    case Value::Kind::Logical: return "a logical";
    case Value::Kind::Enum: return "the enumeration value ." + upperName(v.asEnum()) + ".";
    case Value::Kind::Ref: {
      const Instance* i = v.asRef();
      return "a reference to #" + std::to_string(i->id()) + " " + upperName(i->typeName());
    }
    case Value::Kind::Typed: return "the typed value " + upperName(v.typeName()) + "(...)";
    case Value::Kind::Aggregate: return "an aggregate";
  }
  return "a value";
}

// Files of AP203's second edition may hold the first edition's types: the product category
// relationships, which the second edition's long form we have lacks, are written to both.
// The first edition takes its own types only.
uint8_t ap203Bits(SchemaId s) {
  if (s == SchemaId::AP203e2) return schemaBit(SchemaId::AP203e1) | schemaBit(SchemaId::AP203e2);
  return schemaBit(s);
}

class Fit {
 public:
  Fit(const Design& d, SchemaId s) : d_(d), schema_(s), bit_(schemaBit(s)) {}

  // The schemas whose values of type t are taken: the target's, and for a type the target
  // lacks, under AP203's second edition, both editions' (content of the first edition's types,
  // see ap203Bits).
  uint8_t valueBits(const TypeDef* t) const {
    if (t && !(t->schemas & bit_)) return ap203Bits(schema_);
    return bit_;
  }

  // True when v may stand where type t is expected, told without building any text: almost
  // every value is one of these. False when check has to say (it may still find v fits).
  bool fits(const Value& v, const TypeRef& declared, int depth) const {
    if (depth > kMaxDepth) return true;
    const TypeRef& t = declared.resolved();
    switch (t.kind) {
      case TypeRef::Kind::Base: return base(v, t.base);
      case TypeRef::Kind::Entity:
        return v.kind() == Value::Kind::Ref && referenceFits(v, [&](const EntityDef* e) { return e->isa(t.entity); });
      case TypeRef::Kind::Select: {
        const TypeDef* sel = t.type;
        if (!sel) return v.kind() != Value::Kind::Derived;
        return v.kind() == Value::Kind::Ref &&
               referenceFits(v, [&](const EntityDef* e) { return sel->admits(e, memberBits(sel)); });
      }
      case TypeRef::Kind::Aggregate: {
        const Aggregate* a = v.asAggregate();
        if (!a || a->rows() != Aggregate::Rows::None) return false;
        const size_t n = a->size();
        if (n < size_t(t.lower) || (t.upper >= 0 && n > size_t(t.upper))) return false;
        if (!t.element) return true;
        for (size_t i = 0; i < n; ++i)
          if ((*a)[i].isUnset() || !fits((*a)[i], *t.element, depth + 1)) return false;
        return true;
      }
      case TypeRef::Kind::Defined: return v.kind() != Value::Kind::Derived && v.kind() != Value::Kind::Typed;
      case TypeRef::Kind::Enumeration: return false;
    }
    return false;
  }

  // Empty when v may stand where type t is expected; else what is wrong.
  std::string check(const Value& v, const TypeRef& declared, int depth) const {
    if (depth > kMaxDepth) return {};
    const TypeRef& t = declared.resolved();
    const Value::Kind k = v.kind();
    if (k == Value::Kind::Derived) return "derived (*), but the attribute is not derived";
    if (k == Value::Kind::Typed && t.kind != TypeRef::Kind::Select)
      return describeValue(v) + " where " + describeType(declared) + " is expected (typed values belong in a select)";
    switch (t.kind) {
      case TypeRef::Kind::Base:
        if (base(v, t.base)) return {};
        break;
      case TypeRef::Kind::Entity:
        if (k != Value::Kind::Ref) break;
        return reference(v, [&](const EntityDef* e) { return e->isa(t.entity); }, declared);
      case TypeRef::Kind::Select: return select(v, t.type, depth);
      case TypeRef::Kind::Enumeration:
        if (k != Value::Kind::Enum) break;
        if (t.type) {
          const auto& values = t.type->values;
          for (size_t i = 0; i < values.size(); ++i)
            if (iequals(values[i], v.asEnum())) {
              if (i < t.type->valueSchemas.size() && !(t.type->valueSchemas[i] & valueBits(t.type)))
                return describeValue(v) + ", which " + describeType(declared) + " does not list in " +
                       std::string(schemaLabel(schema_));
              return {};
            }
          return describeValue(v) + ", which " + describeType(declared) + " does not list";
        }
        return {};
      case TypeRef::Kind::Aggregate: return aggregate(v, t, depth);
      case TypeRef::Kind::Defined: return {};  // a defined type the dictionary cannot follow
    }
    return describeValue(v) + " where " + describeType(declared) + " is expected";
  }

 private:
  static bool base(const Value& v, BaseKind b) {
    switch (v.kind()) {
      case Value::Kind::Integer: return b == BaseKind::Integer || b == BaseKind::Number || b == BaseKind::Real;
      case Value::Kind::Real: return b == BaseKind::Real || b == BaseKind::Number;
      case Value::Kind::String: return b == BaseKind::String;
      case Value::Kind::Binary: return b == BaseKind::Binary;
      case Value::Kind::Logical:
        return b == BaseKind::Logical || (b == BaseKind::Boolean && v.asLogical() != Logical::Unknown);
      default: return false;
    }
  }

  // A reference in this design, of a type the attribute accepts (any partial of a complex
  // instance will do); instances of types the dictionary lacks cannot be judged.
  template <class Accepts> bool referenceFits(const Value& v, Accepts&& accepts) const {
    const Instance* target = v.asRef();
    if (&target->design() != &d_) return false;
    const EntityType& tt = target->type();
    if (!tt.known) return true;
    for (const EntityDef* p : tt.partials)
      if (p && accepts(p)) return true;
    return false;
  }

  // Empty when the reference fits (above); else what is wrong with it.
  template <class Accepts>
  std::string reference(const Value& v, Accepts&& accepts, const TypeRef& declared) const {
    return reference(v, accepts, declared, [] { return std::string(); });
  }
  template <class Accepts, class Where>
  std::string reference(const Value& v, Accepts&& accepts, const TypeRef& declared, Where&& where) const {
    if (referenceFits(v, accepts)) return {};
    if (&v.asRef()->design() != &d_) return "a reference to an instance of another design";
    return describeValue(v) + ", which is no " + describeType(declared) + where();
  }

  // The select members taken: those the target schema's select lists (see ap203Bits). A
  // select the target lacks stands where that schema declares the attribute otherwise (the
  // merged declaration is the newest): every edition's members are taken then.
  uint8_t memberBits(const TypeDef* sel) const {
    const uint8_t bits = ap203Bits(schema_);
    return (sel->schemas & bits) ? bits : kAllSchemas;
  }
  // " in AP214e3" when another edition's select would take what this one does not.
  std::string notListedHere(const TypeDef* sel) const {
    for (uint8_t b : sel->memberSchemas)
      if (!(b & memberBits(sel))) return " in " + std::string(schemaLabel(schema_));
    return {};
  }

  std::string select(const Value& v, const TypeDef* sel, int depth) const {
    if (!sel) return {};
    TypeRef asRef;
    asRef.kind = TypeRef::Kind::Select;
    asRef.type = sel;
    switch (v.kind()) {
      case Value::Kind::Ref:
        return reference(v, [&](const EntityDef* e) { return sel->admits(e, memberBits(sel)); }, asRef,
                         [&] { return notListedHere(sel); });
      case Value::Kind::Typed: {
        const TypeDef* member = sel->memberType(v.typeName(), memberBits(sel));
        if (!member)
          return describeValue(v) + ", which select " + upperName(sel->name) + " does not list" + notListedHere(sel);
        if (!(member->schemas & valueBits(sel)))
          return describeValue(v) + ": type " + upperName(member->name) + " is not in " +
                 std::string(schemaLabel(schema_));
        TypeRef inner;
        inner.kind = member->kind == TypeDef::Kind::Select        ? TypeRef::Kind::Select
                     : member->kind == TypeDef::Kind::Enumeration ? TypeRef::Kind::Enumeration
                                                                  : TypeRef::Kind::Defined;
        inner.type = member;
        std::string why = check(*v.inner(), inner, depth + 1);
        return why.empty() ? why : "in " + upperName(v.typeName()) + "(...): " + why;
      }
      default:
        return describeValue(v) + " where select " + upperName(sel->name) +
               " is expected (an entity reference or a typed value)";
    }
  }

  std::string aggregate(const Value& v, const TypeRef& t, int depth) const {
    const Aggregate* a = v.asAggregate();
    if (!a) return describeValue(v) + " where " + describeType(t) + " is expected";
    const size_t n = a->size();
    if (n < size_t(t.lower) || (t.upper >= 0 && n > size_t(t.upper)))
      return "an aggregate of " + std::to_string(n) + " members where " + describeType(t) + " is expected";
    if (!t.element) return {};
    if (a->rows() != Aggregate::Rows::None) return flatRows(*a, *t.element, depth);
    for (size_t i = 0; i < n; ++i) {
      const Value& m = (*a)[i];
      std::string why = m.isUnset() ? std::string("unset ($)") : check(m, *t.element, depth + 1);
      if (!why.empty()) return "member " + std::to_string(i + 1) + ": " + why;
    }
    return {};
  }

  // A flat list of lists of numbers: every row has the same width and every number the same
  // kind, so the first row stands for all, as the ordinary form's first bad member would.
  std::string flatRows(const Aggregate& a, const TypeRef& element, int depth) const {
    if (a.empty()) return {};
    const TypeRef& row = element.resolved();
    const size_t w = a.width();
    if (row.kind != TypeRef::Kind::Aggregate)
      return "member 1: an aggregate where " + describeType(element) + " is expected";
    if (w < size_t(row.lower) || (row.upper >= 0 && w > size_t(row.upper)))
      return "member 1: an aggregate of " + std::to_string(w) + " members where " + describeType(element) +
             " is expected";
    if (!row.element) return {};
    const Value first = a.realRows() ? Value::real(a.realRows()[0]) : Value::integer(a.integerRows()[0]);
    std::string why = check(first, *row.element, depth + 2);
    return why.empty() ? why : "member 1: member 1: " + why;
  }

  const Design& d_;
  SchemaId schema_;
  uint8_t bit_;
};

}  // namespace

WriteCheck::WriteCheck(const Design& d, SchemaId s, Messages& msgs, size_t maxReported)
    : d_(d), schema_(s), msgs_(&msgs), max_(maxReported) {}

WriteCheck::WriteCheck(const Design& d, SchemaId s, std::vector<Finding>& record)
    : d_(d), schema_(s), record_(&record), max_(SIZE_MAX) {}

void WriteCheck::say(std::string context, std::string text) {
  if (record_)
    record_->push_back({Finding::Kind::Violation, at_, 0, std::move(context), std::move(text)});
  else
    msgs_->report(Severity::Error, context, text);
}

void WriteCheck::deliver(const Finding& f) {
  if (f.kind == Finding::Kind::Counted)
    violations_ += f.count;
  else if (f.kind == Finding::Kind::Violation && met())
    say(f.context, f.text);
}

void WriteCheck::report(const Instance* inst, std::string_view attr, const std::string& what) {
  if (!met()) return;
  std::string text = upperName(inst ? inst->typeName() : std::string_view("?"));
  text += ": attribute ";
  text += attr;
  text += ": ";
  text += what;
  say("#" + std::to_string(inst ? inst->id() : 0), std::move(text));
}

void WriteCheck::failedSets() {
  const Design::Impl& im = d_.impl();
  if (im.failedSetCount == failedSeen_) return;
  for (size_t i = failedSeen_; i < im.failedSetCount; ++i) {
    if (i >= im.failedSets.size()) {
      // beyond those kept: counted only
      if (record_)
        record_->push_back({Finding::Kind::Counted, at_, im.failedSetCount - i, {}, {}});
      else
        violations_ += im.failedSetCount - i;
      break;
    }
    const Design::Impl::FailedSet& f = im.failedSets[i];
    if (!met()) continue;
    std::string text = upperName(f.type ? std::string_view(f.type->name) : std::string_view("?"));
    text += ": no attribute ";
    text += f.attr;
    text += ": the value assigned to it was dropped";
    say("#" + std::to_string(f.id), std::move(text));
  }
  failedSeen_ = im.failedSetCount;
}

void WriteCheck::failedSets(std::vector<Finding>& found) {
  std::vector<Finding>* was = record_;
  record_ = &found;
  at_ = 0;
  failedSets();
  record_ = was;
}

void WriteCheck::instance(const Instance* inst) {
  if (Internal::spilled(inst) || !inst->type().known || inst->type().raw) return;
  // Where the values lie is asked once: for an instance kept apart it is a call.
  instance(inst, inst->size() ? &inst->at(0) : nullptr);
}

void WriteCheck::instance(const Instance* inst, const Value* values, size_t at) {
  const EntityType& t = inst->type();
  if (!t.known || t.raw) return;
  at_ = at;
  const uint8_t bit = schemaBit(schema_);
  // A type the target schema lacks makes a file its readers refuse, whatever the values (the
  // first AP203 edition's types under the second excepted: see ap203Bits).
  const uint8_t entityBits = ap203Bits(schema_);
  for (const EntityDef* p : t.partials)
    if (p && !(p->schemas & entityBits)) {
      if (met())
        say("#" + std::to_string(inst->id()), upperName(inst->typeName()) + ": entity type " + upperName(p->name) +
                                                   " is not in " + std::string(schemaLabel(schema_)));
      return;
    }
  if (t.complex) {
    auto [it, fresh] = oneOf_.emplace(&t, nullptr);
    if (fresh)
      if (const ComplexType* ct = Schema::merged().complexType(std::span<const EntityDef* const>(t.partials)))
        if (!ct->oneOfConflict.empty()) it->second = &ct->oneOfConflict;
    if (it->second && met()) say("#" + std::to_string(inst->id()), upperName(inst->typeName()) + ": " + *it->second);
  }
  const size_t n = std::min<size_t>(inst->size(), t.slots.size());
  if (inst->size() != t.slots.size())
    report(inst, "(all)", std::to_string(inst->size()) + " values where the type has " +
                              std::to_string(t.slots.size()) + " attributes");
  Fit fit(d_, schema_);
  for (size_t i = 0; i < n; ++i) {
    const EntityType::Slot& s = t.slots[i];
    if (s.derived) continue;  // written '*' whatever it holds
    const Value& v = values[i];
    // '*' where the target schema derives the attribute (as read from such a file).
    if (v.isDerived() && (s.derivedMask & bit)) continue;
    if (v.isUnset()) {
      if ((s.derivedMask & bit) || !s.effective || s.effective->optional) continue;
      report(inst, s.name, "unset ($), but the attribute is not optional");
      continue;
    }
    if (!s.effective || fit.fits(v, s.effective->type, 0)) continue;
    std::string why = fit.check(v, s.effective->type, 0);
    if (!why.empty()) report(inst, s.name, why);
  }
}

bool WriteCheck::finish() {
  failedSets();
  if (violations_ == 0) return true;
  if (!finished_ && violations_ > max_)
    msgs_->report(Severity::Error, d_.name(),
                  std::to_string(violations_ - max_) + " more violation(s) of the schema not shown");
  finished_ = true;
  return false;
}

size_t check(const Design& d, SchemaId s, Messages& msgs, size_t maxReported) {
  WriteCheck c(d, s, msgs, maxReported);
  c.failedSets();
  for (const Instance* inst : d.all())
    if (Internal::alive(inst)) c.instance(inst);
  c.finish();
  return c.violations();
}

}  // namespace stepkit
