// Builds the merged dictionary from the hand-written texts of dictionary.h and
// answers lookups. Names are kept as views into those static texts.
#include "stepkit/schema.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "schema/dictionary.h"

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
bool selectAdmitsEntity(const TypeDef* s, const EntityDef* e, int depth) {
  if (depth > 16) return false;
  for (const auto& m : s->members) {
    if (m.entity && e->isa(m.entity)) return true;
    if (m.type && m.type->kind == TypeDef::Kind::Select && selectAdmitsEntity(m.type, e, depth + 1)) return true;
  }
  return false;
}
const TypeDef* selectMemberType(const TypeDef* s, std::string_view n, int depth) {
  if (depth > 16) return nullptr;
  for (const auto& m : s->members) {
    if (!m.type) continue;
    if (iequals(m.type->name, n)) return m.type;
    if (m.type->kind == TypeDef::Kind::Select)
      if (auto* t = selectMemberType(m.type, n, depth + 1)) return t;
  }
  return nullptr;
}
}  // namespace

bool TypeDef::admits(const EntityDef* e) const {
  return e && kind == Kind::Select && selectAdmitsEntity(this, e, 0);
}

bool TypeDef::admits(const TypeDef* t) const {
  return t && kind == Kind::Select && selectMemberType(this, t->name, 0) == t;
}

const TypeDef* TypeDef::memberType(std::string_view n) const {
  return kind == Kind::Select ? selectMemberType(this, n, 0) : nullptr;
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
// The dictionary notation

namespace {

// ASCII classes: the dictionary texts are plain ASCII, and these avoid the
// locale lookups of the C library on a path that runs at every start-up.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isWordChar(char c) { return isAlpha(c) || isDigit(c) || c == '_'; }

struct Tok {
  enum Kind { End, Word, Number, Punct, Members } kind = End;
  std::string_view text;
};

// Tokens of one logical line (a line plus its indented continuation lines).
class Lexer {
 public:
  Lexer(std::string_view text, std::string_view where) : s_(text), where_(where) {}
  Tok peek() {
    if (!has_) { cur_ = lex(); has_ = true; }
    return cur_;
  }
  Tok next() { Tok t = peek(); has_ = false; return t; }
  bool accept(char c) {
    Tok t = peek();
    if (t.kind == Tok::Punct && t.text[0] == c) { has_ = false; return true; }
    return false;
  }
  void expect(char c) {
    if (!accept(c)) fail(std::string("expected '") + c + "'");
  }
  std::string_view word() {
    Tok t = next();
    if (t.kind != Tok::Word) fail("expected a name");
    return t.text;
  }
  // The text up to the next c (or the end), for parsing later.
  std::string_view until(char c) {
    if (has_) {  // give the peeked token back
      if (cur_.kind != Tok::End) p_ = size_t(cur_.text.data() - s_.data());
      has_ = false;
    }
    while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
    size_t b = p_;
    while (p_ < s_.size() && s_[p_] != c) ++p_;
    size_t e = p_;
    while (e > b && isSpace(s_[e - 1])) --e;
    if (e == b) fail("expected a type");
    return s_.substr(b, e - b);
  }
  // The membership list right after '@': letters, digits, '+', '~', '/'.
  std::string_view members() {
    size_t b = p_;
    while (p_ < s_.size() && (isWordChar(s_[p_]) || s_[p_] == '+' ||
                              s_[p_] == '~' || s_[p_] == '/'))
      ++p_;
    return s_.substr(b, p_ - b);
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw std::logic_error("schema dictionary: " + why + " in: " + std::string(where_));
  }

 private:
  Tok lex() {
    for (;;) {
      while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
      if (p_ >= s_.size() || s_[p_] != '#') break;
      while (p_ < s_.size() && s_[p_] != '\n') ++p_;
    }
    if (p_ >= s_.size()) return {};
    size_t b = p_;
    char c = s_[p_];
    if (isAlpha(c) || c == '_') {
      while (p_ < s_.size() && (isWordChar(s_[p_]) || s_[p_] == '_')) ++p_;
      return {Tok::Word, s_.substr(b, p_ - b)};
    }
    if (isDigit(c)) {
      while (p_ < s_.size() && isDigit(s_[p_])) ++p_;
      return {Tok::Number, s_.substr(b, p_ - b)};
    }
    ++p_;
    return {Tok::Punct, s_.substr(b, 1)};
  }
  std::string_view s_;
  std::string_view where_;
  size_t p_ = 0;
  Tok cur_;
  bool has_ = false;
};

// Logical lines of a text: comments ('#') removed, indented lines joined to
// the line above.
std::vector<std::string_view> logicalLines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  size_t end = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos || line.front() == '#' ||
                 line.substr(line.find_first_not_of(" \t\r")).front() == '#';
    if (!blank) {
      bool continuation = line.front() == ' ' || line.front() == '\t';
      if (!continuation) {
        if (start != std::string_view::npos) out.push_back(text.substr(start, end - start));
        start = pos;
      } else if (start == std::string_view::npos) {
        start = pos;
      }
      size_t hash = line.find('#');
      end = pos + (hash == std::string_view::npos ? line.size() : hash);
    }
    pos = eol + 1;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start, end - start));
  return out;
}

bool isLower(std::string_view n) {
  for (char c : n)
    if ((c >= 'A' && c <= 'Z')) return false;
  return true;
}

uint8_t parseMembers(std::string_view m, const Lexer& lx) {
  if (m.empty()) lx.fail("empty schema list");
  uint8_t bits = m.front() == '~' ? kAllSchemas : 0;
  size_t p = 0;
  while (p <= m.size()) {
    size_t q = m.find('/', p);
    if (q == std::string_view::npos) q = m.size();
    std::string_view t = m.substr(p, q - p);
    bool neg = !t.empty() && t.front() == '~';
    if (neg) t.remove_prefix(1);
    bool from = !t.empty() && t.back() == '+';
    if (from) t.remove_suffix(1);
    uint8_t v = 0;
    if (t == "203") v = schemaBit(SchemaId::AP203e1) | schemaBit(SchemaId::AP203e2);
    else if (t == "242") v = 0x78;
    else {
      static constexpr std::string_view ids[kSchemaCount] = {"203e1", "203e2", "214", "242e1",
                                                             "242e2", "242e3", "242e4"};
      int k = -1;
      for (int i = 0; i < kSchemaCount; ++i)
        if (t == ids[i]) k = i;
      if (k < 0) lx.fail("unknown schema '" + std::string(t) + "'");
      v = from ? uint8_t(kAllSchemas & ~((1u << k) - 1)) : uint8_t(1u << k);
    }
    bits = neg ? uint8_t(bits & ~v) : uint8_t(bits | v);
    p = q + 1;
  }
  return bits;
}

struct RawAttr {
  std::string_view qualifier;  // for redeclarations
  std::string_view name;
  std::vector<std::string_view> aliases;
  bool derived = false;
  uint8_t derivedIn = kAllSchemas;
  bool optional = false;
  std::string_view type;  // type text; empty for a derived redeclaration
};

struct RawEntity {
  std::string_view name;
  bool isAbstract = false;
  uint8_t schemas = kAllSchemas;
  std::vector<std::string_view> supers;
  std::vector<RawAttr> attrs;
  std::string_view line;
};

struct RawTypeDef {
  std::string_view name;
  TypeDef::Kind kind = TypeDef::Kind::Defined;
  std::string_view underlying;  // type text of a defined type
  std::vector<std::string_view> list;  // values or members
  std::string_view line;
};

}  // namespace

// ---------------------------------------------------------------------------
// Building

struct Schema::Impl {
  std::deque<EntityDef> entities;
  std::deque<TypeDef> types;
  std::deque<TypeRef> elements;  // aggregate element nodes
  std::unordered_map<std::string_view, EntityDef*> entityByName;
  std::unordered_map<std::string_view, TypeDef*> typeByName;
  std::vector<RawEntity> rawEntities;
  std::vector<RawTypeDef> rawTypes;

  mutable std::mutex complexMutex;
  mutable std::map<std::vector<uint32_t>, std::unique_ptr<ComplexType>> complexCache;

  void parse(std::string_view text);
  void parseEntity(Lexer& lx, std::string_view name, std::string_view line);
  void parseTypeDef(Lexer& lx, std::string_view name, std::string_view line);
  TypeRef resolve(std::string_view text, std::string_view line);
  TypeRef resolve(Lexer& lx);
  void build(Schema& self);
  void layout(EntityDef& e);
  std::vector<const EntityDef*> scratchOrder;
  std::vector<uint32_t> scratchStamp;
  uint32_t scratchMark = 0;
};

void Schema::Impl::parse(std::string_view text) {
  if (rawEntities.empty()) {
    rawEntities.reserve(512);
    rawTypes.reserve(256);
  }
  for (std::string_view line : logicalLines(text)) {
    Lexer lx(line, line);
    std::string_view name = lx.word();
    if (!isLower(name)) lx.fail("names are lower case");
    if (lx.accept('=')) parseTypeDef(lx, name, line);
    else parseEntity(lx, name, line);
    if (lx.peek().kind != Tok::End) lx.fail("unexpected '" + std::string(lx.peek().text) + "'");
  }
}

void Schema::Impl::parseEntity(Lexer& lx, std::string_view name, std::string_view line) {
  RawEntity e;
  e.name = name;
  e.line = line;
  for (;;) {
    if (lx.peek().kind == Tok::Word && lx.peek().text == "ABSTRACT") {
      lx.next();
      e.isAbstract = true;
    } else if (lx.accept('@')) {
      e.schemas = parseMembers(lx.members(), lx);
    } else {
      break;
    }
  }
  if (lx.accept('<')) {
    do e.supers.push_back(lx.word());
    while (lx.accept(','));
  }
  if (lx.accept(':')) {
    do {
      RawAttr a;
      a.derived = lx.accept('*');
      a.name = lx.word();
      if (lx.accept('.')) {
        a.qualifier = a.name;
        a.name = lx.word();
      }
      while (lx.accept('|')) a.aliases.push_back(lx.word());
      if (lx.accept('@')) {
        if (!a.derived) lx.fail("a schema list is only for derived redeclarations");
        a.derivedIn = parseMembers(lx.members(), lx);
      }
      if (a.derived) {
        if (a.qualifier.empty()) lx.fail("a derived redeclaration names its supertype");
      } else {
        a.optional = lx.accept('?');
        a.type = lx.until(';');
      }
      e.attrs.push_back(std::move(a));
    } while (lx.accept(';'));
  }
  rawEntities.push_back(std::move(e));
}

void Schema::Impl::parseTypeDef(Lexer& lx, std::string_view name, std::string_view line) {
  RawTypeDef t;
  t.name = name;
  t.line = line;
  Tok w = lx.peek();
  if (w.kind == Tok::Word && (w.text == "ENUM" || w.text == "SELECT")) {
    lx.next();
    t.kind = w.text == "ENUM" ? TypeDef::Kind::Enumeration : TypeDef::Kind::Select;
    lx.expect('(');
    if (!lx.accept(')')) {
      do {
        std::string_view v = lx.word();
        if (!isLower(v)) lx.fail("names are lower case");
        t.list.push_back(v);
      } while (lx.accept(','));
      lx.expect(')');
    }
  } else {
    t.underlying = lx.until('\n');
  }
  rawTypes.push_back(std::move(t));
}

TypeRef Schema::Impl::resolve(std::string_view text, std::string_view line) {
  Lexer lx(text, line);
  TypeRef r = resolve(lx);
  if (lx.peek().kind != Tok::End) lx.fail("unexpected '" + std::string(lx.peek().text) + "' in a type");
  return r;
}

TypeRef Schema::Impl::resolve(Lexer& lx) {
  TypeRef r;
  std::string_view w = lx.word();
  static const std::pair<std::string_view, AggKind> aggs[] = {
      {"LIST", AggKind::List}, {"SET", AggKind::Set}, {"BAG", AggKind::Bag}, {"ARRAY", AggKind::Array}};
  for (auto& [n, k] : aggs)
    if (w == n) {
      r.kind = TypeRef::Kind::Aggregate;
      r.agg = k;
      if (lx.accept('[')) {
        Tok lo = lx.next();
        if (lo.kind != Tok::Number) lx.fail("expected a lower bound");
        r.lower = std::stoi(std::string(lo.text));
        lx.expect(':');
        if (!lx.accept('?')) {
          Tok hi = lx.next();
          if (hi.kind != Tok::Number) lx.fail("expected an upper bound");
          r.upper = std::stoi(std::string(hi.text));
        }
        lx.expect(']');
      }
      if (lx.word() != "OF") lx.fail("expected OF");
      while (lx.peek().kind == Tok::Word && (lx.peek().text == "UNIQUE" || lx.peek().text == "OPTIONAL")) lx.next();
      TypeRef element = resolve(lx);
      elements.push_back(element);
      r.element = &elements.back();
      return r;
    }
  static const std::pair<std::string_view, BaseKind> bases[] = {
      {"INTEGER", BaseKind::Integer}, {"REAL", BaseKind::Real},       {"NUMBER", BaseKind::Number},
      {"STRING", BaseKind::String},   {"BINARY", BaseKind::Binary},   {"BOOLEAN", BaseKind::Boolean},
      {"LOGICAL", BaseKind::Logical}};
  for (auto& [n, k] : bases)
    if (w == n) {
      r.kind = TypeRef::Kind::Base;
      r.base = k;
      return r;
    }
  if (auto it = entityByName.find(w); it != entityByName.end()) {
    r.kind = TypeRef::Kind::Entity;
    r.entity = it->second;
    return r;
  }
  if (auto it = typeByName.find(w); it != typeByName.end()) {
    r.type = it->second;
    r.kind = it->second->kind == TypeDef::Kind::Select        ? TypeRef::Kind::Select
             : it->second->kind == TypeDef::Kind::Enumeration ? TypeRef::Kind::Enumeration
                                                              : TypeRef::Kind::Defined;
    return r;
  }
  lx.fail("unknown type '" + std::string(w) + "'");
}

namespace {
// Supertypes depth-first in SUBTYPE OF order, each once, then the entity.
void visitSupertypes(const EntityDef* x, std::vector<uint32_t>& stamp, uint32_t mark,
                     std::vector<const EntityDef*>& order) {
  if (stamp[x->index] == mark) return;
  stamp[x->index] = mark;
  for (auto* s : x->supertypes) visitSupertypes(s, stamp, mark, order);
  order.push_back(x);
}
}  // namespace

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

void Schema::Impl::build(Schema& self) {
  for (auto text : {dict::kTypes, dict::kProduct, dict::kRepresentation, dict::kGeometry, dict::kTopology,
                    dict::kPresentation, dict::kPmi, dict::kProperties})
    parse(text);

  // Declare every name first so that definitions may refer forward.
  entityByName.reserve(rawEntities.size() * 2);
  typeByName.reserve(rawTypes.size() * 2);
  for (auto& r : rawEntities) {
    EntityDef& e = entities.emplace_back();
    e.name = r.name;
    e.index = uint32_t(entities.size() - 1);
    e.isAbstract = r.isAbstract;
    e.schemas = r.schemas;
    if (!entityByName.emplace(e.name, &e).second)
      throw std::logic_error("schema dictionary: entity defined twice: " + std::string(e.name));
  }
  for (auto& r : rawTypes) {
    TypeDef& t = types.emplace_back();
    t.name = r.name;
    t.kind = r.kind;
    t.index = uint32_t(types.size() - 1);
    if (entityByName.count(t.name) || !typeByName.emplace(t.name, &t).second)
      throw std::logic_error("schema dictionary: type defined twice: " + std::string(t.name));
  }
  for (size_t i = 0; i < rawTypes.size(); ++i) {
    auto& r = rawTypes[i];
    TypeDef& t = types[i];
    if (r.kind == TypeDef::Kind::Defined) {
      t.underlying = resolve(r.underlying, r.line);
    } else if (r.kind == TypeDef::Kind::Enumeration) {
      t.values = r.list;
    } else {
      // Members the dictionary does not describe are left out: nothing can
      // create or read them anyway.
      for (auto m : r.list) {
        if (auto it = entityByName.find(m); it != entityByName.end()) t.members.push_back({it->second, nullptr});
        else if (auto jt = typeByName.find(m); jt != typeByName.end()) t.members.push_back({nullptr, jt->second});
      }
    }
  }
  for (size_t i = 0; i < rawEntities.size(); ++i)
    for (auto s : rawEntities[i].supers) {
      auto it = entityByName.find(s);
      if (it == entityByName.end())
        throw std::logic_error("schema dictionary: unknown supertype '" + std::string(s) + "' of " +
                               std::string(rawEntities[i].name));
      entities[i].supertypes.push_back(it->second);
    }

  // Closure bitsets, supertypes before subtypes.
  const size_t words = (entities.size() + 63) / 64;
  std::vector<int> state(entities.size(), 0);
  std::vector<EntityDef*> topo;
  std::function<void(EntityDef&)> close = [&](EntityDef& e) {
    if (state[e.index] == 2) return;
    if (state[e.index] == 1) throw std::logic_error("schema dictionary: supertype cycle at " + std::string(e.name));
    state[e.index] = 1;
    e.closure_.assign(words, 0);
    e.closure_[e.index >> 6] |= uint64_t(1) << (e.index & 63);
    for (auto* s : e.supertypes) {
      EntityDef& se = entities[s->index];
      close(se);
      for (size_t w = 0; w < words; ++w) e.closure_[w] |= se.closure_[w];
    }
    state[e.index] = 2;
    topo.push_back(&e);
  };
  for (auto& e : entities) close(e);

  // Attributes and layouts, supertypes first so redeclarations can find what they narrow.
  for (EntityDef* e : topo) {
    RawEntity& r = rawEntities[e->index];
    e->localAttrs.reserve(r.attrs.size());
    for (auto& ra : r.attrs) {
      AttrDef& a = e->localAttrs.emplace_back();
      a.name = ra.name;
      a.owner = e;
      a.aliases = ra.aliases;
      a.optional = ra.optional;
      if (!ra.qualifier.empty()) {
        auto it = entityByName.find(ra.qualifier);
        if (it == entityByName.end() || it->second == e || !e->isa(it->second))
          throw std::logic_error("schema dictionary: " + std::string(e->name) + " redeclares through '" +
                                 std::string(ra.qualifier) + "', which is not a supertype");
        a.redeclares = it->second->findAttr(ra.name);
        if (!a.redeclares)
          throw std::logic_error("schema dictionary: " + std::string(e->name) + " redeclares unknown " +
                                 std::string(ra.qualifier) + "." + std::string(ra.name));
      }
      if (ra.derived) {
        a.derivedIn = ra.derivedIn;
        a.type = a.redeclares->type;
        a.optional = a.redeclares->optional;
      } else {
        a.type = resolve(ra.type, r.line);
      }
    }
    for (const auto& a : e->localAttrs)
      if (!a.redeclares) e->newAttrs_.push_back(&a);
    layout(*e);
  }

  for (auto& e : entities) self.entities_.push_back(&e);
  for (auto& t : types) self.types_.push_back(&t);
  rawEntities.clear();
  rawTypes.clear();
}

Schema::Schema() : impl_(std::make_unique<Impl>()) { impl_->build(*this); }
Schema::~Schema() = default;

const Schema& Schema::merged() {
  static const Schema instance;
  return instance;
}

const EntityDef* Schema::entity(std::string_view name) const {
  char buf[kMaxName];
  auto it = impl_->entityByName.find(lowered(name, buf));
  return it == impl_->entityByName.end() ? nullptr : it->second;
}

const TypeDef* Schema::type(std::string_view name) const {
  char buf[kMaxName];
  auto it = impl_->typeByName.find(lowered(name, buf));
  return it == impl_->typeByName.end() ? nullptr : it->second;
}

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
