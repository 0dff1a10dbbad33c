// The reader's lexing and parsing: sections, header, anchors and the DATA section's statements.
#include "p21/reader.h"

#include <algorithm>
#include <cstring>

#include "p21/parser.h"

namespace stepkit {
namespace p21 __attribute__((visibility("hidden"))) {

void Reader::skipStatement() {
  // To the next ';' outside strings; used to step over a bad instance.
  while (p_ < end_) {
    char c = *p_++;
    if (c == ';') return;
    if (c == '\'') {
      while (p_ < end_) {
        char k = *p_++;
        if (k == '\'') {
          if (p_ < end_ && *p_ == '\'') {
            ++p_;
            continue;
          }
          break;
        }
      }
    } else if (c == '/' && p_ < end_ && *p_ == '*') {
      const char* q = p_ + 1;
      while (q + 1 < end_ && !(q[0] == '*' && q[1] == '/')) ++q;
      p_ = q + 1 < end_ ? q + 2 : end_;
    }
  }
}

void Reader::recover() {
  // Past the ';' that ends the bad statement: one followed by the next instance or ENDSEC.
  for (;;) {
    skipStatement();
    const char* q = p_;
    while (q < end_ && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
    if (q >= end_ || *q == '#' || (end_ - q >= 3 && std::memcmp(q, "END", 3) == 0) || *q == '/') return;
  }
}

// Parses "#id=...;" at p_, leaving its n values on stack_.
const EntityType* Reader::parseRecord(const char* start, uint64_t& id, size_t& n) {
  curId_ = 0;
  id = instanceNumber();
  curId_ = id;
  expect('=', "'=' after the instance number");
  skipWs();
  if (p_ >= end_) fail(p_, "unexpected end of file after '='");
  size_t base = stack_.size();
  const EntityType* type = nullptr;
  n = 0;
  if (*p_ == '(') {
    // Complex instance: (A(...) B(...) ...)
    ++p_;
    std::vector<std::string> names;
    std::vector<std::pair<size_t, size_t>> ranges;  // [begin, count) on stack_
    std::string cacheKey = "(";
    for (;;) {
      skipWs();
      if (p_ >= end_) fail(p_, "unexpected end of file inside a complex instance");
      if (*p_ == ')') {
        ++p_;
        break;
      }
      std::string_view kw = keyword();
      size_t b = stack_.size();
      size_t cnt = parseParams();
      names.push_back(toLower(kw));
      ranges.emplace_back(b, cnt);
      cacheKey.append(kw).push_back(' ');
    }
    if (names.empty()) fail(start, "empty complex instance");
    auto it = typeCache_.find(cacheKey);
    if (it != typeCache_.end()) {
      type = it->second;
    } else {
      auto sorted = names;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        fail(start, "the same partial type appears twice in a complex instance");
      type = EntityType::complexOf(names);
      typeCache_.emplace(cacheKey, type);
      if (!type->known) sawUnknown();
    }
    // Does each partial carry the attribute count the dictionary expects?
    bool fits = !type->raw;
    std::vector<size_t> order(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      size_t pos = partialIndex(*type, names[k]);
      order[k] = pos;
      if (fits && type->partialStart[pos + 1] - type->partialStart[pos] != ranges[k].second) fits = false;
    }
    std::vector<Value> vals;
    if (fits) {
      vals.resize(type->slotCount());
      for (size_t k = 0; k < names.size(); ++k)
        for (size_t j = 0; j < ranges[k].second; ++j) vals[type->partialStart[order[k]] + j] = stack_[ranges[k].first + j];
    } else {
      if (!type->raw) {
        report(Severity::Warning, start, id,
               "complex instance " + type->name + " has attribute lists of unexpected length; kept as read");
        type = EntityType::rawComplexOf(names);
      }
      vals.resize(type->slotCount());
      for (size_t k = 0; k < names.size(); ++k) {
        size_t pos = partialIndex(*type, names[k]);
        vals[pos] = Internal::agg(*arena_, stack_.data() + ranges[k].first, ranges[k].second);
      }
    }
    stack_.resize(base);
    stack_.append(vals.data(), vals.data() + vals.size());
    n = vals.size();
  } else {
    std::string_view kw = keyword();
    type = simpleType(kw);
    n = parseParams();
    if (type->known && n != type->slotCount())
      report(Severity::Warning, start, id,
             std::string(type->name) + " expects " + std::to_string(type->slotCount()) + " attributes, found " +
                 std::to_string(n) + "; kept as read");
  }
  expect(';', "';' ending the instance");
  if (type->anyDerived && n == type->slotCount()) {
    // A value in a slot that every schema derives carries nothing: it is '*' by definition.
    for (size_t k = 0; k < n; ++k)
      if (type->slots[k].derived) stack_[base + k] = Value::derived();
  }
  if (!type->enumeratedSlots.empty() && n == type->slotCount()) checkEnumerations(*type, start, id, base);
  return type;
}

// An enumeration value its attribute's type does not have (.X. for a BOOLEAN, .U. for one, a
// name its enumeration lacks) is no value of it: read as unset, with a word, rather than
// taken for whatever a reader makes of a value it does not know.
void Reader::checkEnumerations(const EntityType& type, const char* start, uint64_t id, size_t base) {
  for (uint32_t k : type.enumeratedSlots) {
    const EntityType::Slot& slot = type.slots[k];
    Value& v = stack_[base + k];
    std::string_view written;
    if (v.kind() == Value::Kind::Logical)
      written = v.asLogical() == Logical::True ? "t" : v.asLogical() == Logical::False ? "f" : "u";
    else if (v.kind() == Value::Kind::Enum)
      written = v.asEnum();
    else
      continue;
    if (EntityType::lowerEnumerationFits(slot, written)) continue;
    const std::string domain = slot.enumerated == 1   ? std::string("BOOLEAN")
                               : slot.enumerated == 2 ? std::string("LOGICAL")
                                                      : toUpper(slot.enumeration->name);
    report(Severity::Warning, start, id,
           (type.complex ? toUpper(type.name) : type.spelled) + "." + std::string(slot.name) + ": ." +
               toUpper(written) + ". is not a value of " +
               domain + std::string(kValueReadAsUnset));
    v = Value();
  }
}

// A number the full parser takes without a word: digits before any point, at most 18 of them
// (no integer overflow, no real out of range) and an exponent of at most three digits, below
// 200 when positive. Anything else is left to parseNumber and its messages. *stop is no digit,
// sign, point or exponent letter and lies at or after p.
bool Reader::scanNumber(const char*& p) const {
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  const char* ds = q;
  q = skipDigitRun(q, end_);
  if (q == ds || q - ds > 18) return false;
  if (*q == '.') q = skipDigitRun(q + 1, end_);
  if (*q == 'E' || *q == 'e') {
    ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    const char* xs = q;
    while (isDigit(*q)) ++q;
    if (q == xs || q - xs > 3) return false;
    int ex = 0;  // of three digits at most: a longer run would overflow it
    for (const char* d = xs; d < q; ++d) ex = ex * 10 + (*d - '0');
    if (!negative && ex >= 200) return false;
  }
  p = q;
  return true;
}

// The first pass with values on demand: a simple instance is scanned, not parsed. The scan
// follows the value grammar and finds the statement's end, its type, its attribute count and
// its references; anything whose reading could say something (comments, escapes, binaries,
// complex instances, numbers near the limits, any error) makes it give up, and the instance is
// parsed in full, so what is reported is the same either way.
// Outside strings every token ends before a ';', so the next ';' found from where the scan is
// stands guard at the end of every inner loop: they test no bound of their own.
// One attribute list from its '(' at p: its values are checked as the parser would read them,
// its references noted in scanRefs_ with their slot (slot onwards), and count set. False,
// with p anywhere, when the parser must read it.
bool Reader::scanList(const char*& pos, const char*& guard, uint32_t slot, size_t& count) {
  const char* const e = end_;
  const char* p = pos;
  // Levels of parentheses: 1 is the attribute list; a bit per level marks a typed value's,
  // which holds exactly one value.
  const size_t maxLevel = scanMaxLevel_;
  uint64_t typed = 0;
  size_t level = 1;
  uint32_t attribute = 0;
  ++p;  // the list's '('
  while (isBlank(*p)) ++p;
  const bool empty = *p == ')';
  if (empty) ++p;
  // Each round reads one value, then what closes or follows it. Strings, references and
  // numbers, most of a file's values, are told apart before the rest.
  while (!empty) {
    const char c = *p;
    if (c == '\'') {
      for (++p;; p += 2) {
        p = stringStop(p, e);
        if (p >= e || *p != '\'') return false;
        if (p + 1 >= e || p[1] != '\'') break;
      }
      ++p;
      if (p > guard) {
        guard = static_cast<const char*>(std::memchr(p, ';', size_t(e - p)));
        if (!guard) return false;
      }
    } else if (c == '#') {
      const char* ds = ++p;
      p = skipDigitRun(p, e);
      const size_t len = size_t(p - ds);
      uint64_t r = 0;
      if (len && len <= 8 && e - ds >= 8) {
        r = eightDigits(ds, len);
      } else {
        if (len > 19) return false;
        for (const char* d = ds; d < p; ++d) r = r * 10 + uint64_t(*d - '0');
      }
      if (r == 0) return false;
      scanRefs_.push_back({slot + attribute, r});
    } else if (isDigit(c) || c == '+' || c == '-') {
      if (!scanNumber(p)) return false;
    } else {
      switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
          ++p;
          continue;
        case '$':
        case '*':
          ++p;
          break;
        case '.': {
          const char* s = ++p;
          p = skipKeyChars(p, e);
          if (p == s || *p != '.') return false;
          if (level == 1) scanEnums_.push_back({slot + attribute, uint32_t(p - s), s});
          ++p;
          break;
        }
        case '(':
          if (level >= maxLevel) return false;
          ++p;
          while (isBlank(*p)) ++p;
          if (*p == ')') {  // an empty list
            ++p;
            break;
          }
          ++level;
          continue;  // the list's first value
        default:
          if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!') {
            if (level >= maxLevel) return false;
            p = skipKeyChars(p + 1, e);
            while (isBlank(*p)) ++p;
            if (*p != '(') return false;
            ++p;
            ++level;
            typed |= uint64_t(1) << level;
            continue;  // its one value
          }
          return false;
      }
    }
    // After a value: a ',' and the next value, or ')' closing lists.
    for (;;) {
      const char k = *p;
      if (k == ',') break;
      if (k == ')') {
        ++p;
        typed &= ~(uint64_t(1) << level);
        if (--level == 0) break;
      } else if (isBlank(k)) {
        ++p;
      } else {
        return false;
      }
    }
    if (level == 0) break;
    if (typed >> level & 1) return false;  // a typed value holds one value
    if (level == 1) ++attribute;
    ++p;
  }
  pos = p;
  count = empty ? 0 : attribute + 1;
  return true;
}

bool Reader::scanRecord(const char* start, uint64_t& id, const EntityType*& type, size_t& n) {
  curId_ = 0;
  id = instanceNumber();
  curId_ = id;
  expect('=', "'=' after the instance number");
  skipWs();
  const char* const e = end_;
  const char* p = p_;
  if (p >= e) return false;
  const char* guard = static_cast<const char*>(std::memchr(p, ';', size_t(e - p)));
  if (!guard) return false;
  scanRefs_.clear();
  scanEnums_.clear();
  if (*p == '(') {
    if (!scanComplex(p, guard, type, n)) return false;
  } else {
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '!')) return false;
    const char* const kw = p;
    p = skipKeyChars(p + 1, end_);
    type = simpleType({kw, size_t(p - kw)});
    while (isBlank(*p)) ++p;
    if (*p != '(' || !scanList(p, guard, 0, n)) return false;
    if (scanEnums_.size() && !type->enumeratedSlots.empty() && n == type->slotCount() &&
        !scannedEnumerationsFit(*type, 0))
      return false;
  }
  while (isBlank(*p)) ++p;
  if (*p != ';') return false;
  p_ = p + 1;
  if (type->known && !type->complex && n != type->slotCount())
    report(Severity::Warning, start, id,
           std::string(type->name) + " expects " + std::to_string(type->slotCount()) + " attributes, found " +
               std::to_string(n) + "; kept as read");
  return true;
}

// A complex instance "(A(...) B(...))" from its '(' at p, when its partial types were met
// before (the parser made its type then) and each list has the length its partial takes:
// then the parser would say nothing of it either. Its references get the slots the parser
// gives them.
bool Reader::scanComplex(const char*& pos, const char*& guard, const EntityType*& type, size_t& n) {
  const char* p = pos + 1;
  complexKey_.assign("(");
  partialRefs_.clear();
  for (;;) {
    while (isBlank(*p)) ++p;
    if (*p == ')') {
      ++p;
      break;
    }
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '!')) return false;
    const char* const kw = p;
    p = skipKeyChars(p + 1, end_);
    complexKey_.append(kw, size_t(p - kw)).push_back(' ');
    while (isBlank(*p)) ++p;
    size_t count = 0;
    const size_t refsFrom = scanRefs_.size();
    const size_t enumsFrom = scanEnums_.size();
    if (*p != '(' || !scanList(p, guard, 0, count)) return false;
    partialRefs_.push_back({uint32_t(refsFrom), uint32_t(count), uint32_t(enumsFrom)});
  }
  if (partialRefs_.empty()) return false;
  auto it = complexPlans_.find(complexKey_);
  if (it == complexPlans_.end()) {
    // Planned from the type the parser made and kept under the same key.
    auto known = typeCache_.find(complexKey_);
    if (known == typeCache_.end()) return false;
    ComplexPlan plan{known->second, {}};
    const EntityType& t = *plan.type;
    if (!t.raw) {
      size_t k = 0;
      for (const char* q = complexKey_.data() + 1; k < partialRefs_.size(); ++k) {
        const char* sp = static_cast<const char*>(std::memchr(q, ' ', size_t(complexKey_.data() + complexKey_.size() - q)));
        const size_t pos2 = partialIndex(t, toLower(std::string_view(q, size_t(sp - q))));
        plan.partials.push_back({t.partialStart[pos2], t.partialStart[pos2 + 1] - t.partialStart[pos2]});
        q = sp + 1;
      }
    }
    it = complexPlans_.emplace(complexKey_, std::move(plan)).first;
  }
  const ComplexPlan& plan = it->second;
  // A raw type, or a list of another length, is kept as read with a word: the parser's.
  if (plan.partials.size() != partialRefs_.size()) return false;
  for (size_t k = 0; k < partialRefs_.size(); ++k) {
    if (plan.partials[k].count != partialRefs_[k].count) return false;
    const size_t refsEnd = k + 1 < partialRefs_.size() ? partialRefs_[k + 1].refsFrom : scanRefs_.size();
    for (size_t r = partialRefs_[k].refsFrom; r < refsEnd; ++r) scanRefs_[r].first += plan.partials[k].slot;
    const size_t enumsEnd = k + 1 < partialRefs_.size() ? partialRefs_[k + 1].enumsFrom : scanEnums_.size();
    for (size_t r = partialRefs_[k].enumsFrom; r < enumsEnd; ++r) scanEnums_[r].slot += plan.partials[k].slot;
  }
  if (scanEnums_.size() && !plan.type->enumeratedSlots.empty() && !scannedEnumerationsFit(*plan.type, 0))
    return false;
  // The parser gives an instance's references in the order of its slots.
  std::stable_sort(scanRefs_.begin(), scanRefs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  type = plan.type;
  n = type->slotCount();
  pos = p;
  return true;
}

inline Instance* Reader::parseInstanceValues(const char* start, size_t base, uint64_t& id) {
  size_t n = 0;
  const Arena::Mark before = arena_->mark();
  const EntityType* type = parseRecord(start, id, n);
  Instance* inst;
  if (pager_) {
    // Values on demand: of the values only the references are kept, for the back references.
    inst = im_.newInstanceUnloaded(type, id, &d_, n);
    for (size_t k = 0; k < n; ++k)
      Internal::forEachRef(stack_[base + k], [&](Value& r) {
        refs_.push_back({Design::Impl::BackRef::make(inst, uint32_t(k)), Internal::unresolvedId(r)});
      });
    arena_->rewind(before);
  } else {
    inst = im_.newInstanceWithValues(type, id, &d_, n);
    if (n) std::memcpy(static_cast<void*>(Internal::vals(inst)), stack_.data() + base, n * sizeof(Value));
  }
  stack_.resize(base);
  return inst;
}

void Reader::parseInstance() {
  const char* start = p_;
  const size_t base = stack_.size();
  uint64_t id = 0;
  size_t n = 0;
  const EntityType* type = nullptr;
  Instance* inst = nullptr;
  if (pager_ && !reparsing_) {
    if (scanRecord(start, id, type, n)) {
      inst = im_.newInstanceUnloaded(type, id, &d_, n);
      const bool dropDerived = type->anyDerived && n == type->slotCount();
      for (const auto& [attribute, target] : scanRefs_)
        if (!dropDerived || !type->slots[attribute].derived)
          refs_.push_back({Design::Impl::BackRef::make(inst, attribute), target});
    } else {
      p_ = start;
    }
  }
  if (!inst) inst = parseInstanceValues(start, base, id);
  added(inst, start, p_);
}

// An instance made: in the order, and counted for the budget and the progress hook.
void Reader::added(Instance* inst, const char* start, const char* after) {
  const uint64_t id = inst->id();
  if (!im_.order.empty() && im_.order.back()->id() >= id) im_.orderDirty = true;
  im_.order.push_back(inst);
  starts_.push_back(offsetOf(start));
  ++instanceCount_;
  counted(id, after);
}

// The budget's and the progress hook's steps, at the count of instances made so far; the last
// one made is #id, ending at after.
void Reader::counted(uint64_t id, const char* after) {
  if ((instanceCount_ & (kBudgetStep - 1)) == 0 && opts_.budget &&
      !opts_.budget->takeInstances(kBudgetStep, msgs_, d_.name())) {
    d_.setDamaged();
    stopped_ = true;
  }
  if (opts_.progress && opts_.progressStep && instanceCount_ % opts_.progressStep == 0) {
    if (int rc = opts_.progress(instanceCount_)) {
      report(Severity::Error, after, id, "read stopped by the progress hook (" + std::to_string(rc) + ")");
      stopped_ = true;
    }
  }
}

// An instance of a piece, found as the first pass finds it and made in the piece's storage.
void Reader::pieceInstance() {
  using BackRef = Design::Impl::BackRef;
  Piece& pc = *piece_;
  const char* start = p_;
  const size_t base = stack_.size();
  uint64_t id = 0;
  size_t n = 0;
  const EntityType* type = nullptr;
  Instance* inst = nullptr;
  if (scanRecord(start, id, type, n)) {
    inst = Design::Impl::unloadedApart(pc.instances, type, id, &d_, n);
    const bool dropDerived = type->anyDerived && n == type->slotCount();
    for (const auto& ref : scanRefs_)
      if (!dropDerived || !type->slots[ref.first].derived) pc.refs.push_back({BackRef::make(inst, ref.first), ref.second});
  } else {
    p_ = start;
    const Arena::Mark before = arena_->mark();
    type = parseRecord(start, id, n);
    inst = Design::Impl::unloadedApart(pc.instances, type, id, &d_, n);
    for (size_t k = 0; k < n; ++k)
      Internal::forEachRef(stack_[base + k], [&](Value& r) {
        pc.refs.push_back({BackRef::make(inst, uint32_t(k)), Internal::unresolvedId(r)});
      });
    arena_->rewind(before);
    stack_.resize(base);
  }
  const size_t k = pc.made.size();
  if (!type->known && pc.firstUnknown == SIZE_MAX) pc.firstUnknown = k;
  if (k && pc.made.back()->id() >= id && pc.firstOutOfOrder == SIZE_MAX) pc.firstOutOfOrder = k;
  pc.made.push_back(inst);
  pc.starts.push_back(offsetOf(start));
  pc.ends.push_back({offsetOf(p_), uint32_t(pc.refs.size())});
}

void Reader::parseData() {
  // After "DATA": optional parameter list (edition 3), then ';'.
  skipWs();
  if (p_ < end_ && *p_ == '(') {
    size_t base = stack_.size();
    parseParams();
    stack_.resize(base);
  }
  expect(';', "';' after DATA");
  if (!parseInPieces()) parseStatements(nullptr);
}

// The DATA section's statements from p_: false when the next one begins at or past bound (null:
// no bound), true when the section ended (ENDSEC or the end of the file) or the read stopped.
bool Reader::parseStatements(const char* bound) {
  for (;;) {
    if (stopped_) return true;
    // At the end of the file the section ends here, as one thread finds it, whatever the bound.
    if (bound && p_ >= bound && p_ < end_) return false;
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return true;
    try {
      skipWs();
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what);
      p_ = end_;
    }
    if (p_ >= end_) {
      report(Severity::Error, p_, 0, "unexpected end of file in the DATA section (truncated file?)");
      return true;
    }
    if (*p_ == '#') {
      const char* start = p_;
      releaseParsed();
      try {
        if (piece_)
          pieceInstance();
        else
          parseInstance();
      } catch (ParseError& e) {
        report(Severity::Error, e.at, curId_, e.what + "; instance skipped");
        stack_.clear();
        p_ = std::max(p_, start + 1);
        if (e.at >= p_) p_ = e.at;
        recover();
      }
      continue;
    }
    const char* s = p_;
    if (isKeyChar(*p_)) {
      std::string_view kw = keyword();
      if (kw == "ENDSEC") {
        try {
          expect(';', "';' after ENDSEC");
        } catch (ParseError& e) {
          report(Severity::Error, e.at, 0, e.what);
        }
        return true;
      }
    }
    report(Severity::Error, s, 0, "unexpected " + describe(s) + " in the DATA section; skipped to the next ';'");
    p_ = s + 1;
    recover();
  }
}


void Reader::skipSection(std::string_view name) {
  report(Severity::Warning, p_, 0, std::string(name) + " section skipped");
  while (p_ < end_) {
    const char* s = p_;
    try {
      skipWs();
    } catch (ParseError&) {
      p_ = end_;
      break;
    }
    if (end_ - p_ >= 6 && std::memcmp(p_, "ENDSEC", 6) == 0) {
      p_ += 6;
      try {
        expect(';', "';' after ENDSEC");
      } catch (ParseError& e) {
        report(Severity::Error, e.at, 0, e.what);
      }
      return;
    }
    if (p_ == s && p_ < end_) {
      // Not at ENDSEC: step over one statement (or a token of a signature block).
      if (name == "SIGNATURE") {
        while (p_ < end_ && *p_ != ' ' && *p_ != '\n' && *p_ != '\r' && *p_ != '\t') ++p_;
      } else {
        skipStatement();
      }
    }
  }
  report(Severity::Error, p_, 0, "unexpected end of file in the " + std::string(name) + " section");
}

void Reader::parseAnchors() {
  expect(';', "';' after ANCHOR");
  for (;;) {
    skipWs();
    if (p_ >= end_) fail(p_, "unexpected end of file in the ANCHOR section");
    if (end_ - p_ >= 6 && std::memcmp(p_, "ENDSEC", 6) == 0) {
      p_ += 6;
      expect(';', "';' after ENDSEC");
      return;
    }
    const char* s = p_;
    try {
      if (*p_ != '<') fail(p_, "expected '<' opening an anchor name");
      const char* q = p_ + 1;
      while (q < end_ && *q != '>' && *q != ';') ++q;
      if (q >= end_ || *q != '>') fail(s, "unterminated anchor name");
      std::string name(p_ + 1, q);
      p_ = q + 1;
      expect('=', "'=' after the anchor name");
      skipWs();
      size_t base = stack_.size();
      parseValue(1);
      Value v = stack_.back();
      stack_.resize(base);
      // Anchor values may carry a reference list ({...}) in newer files; only plain references are kept.
      skipWs();
      if (p_ < end_ && *p_ == '{') {
        while (p_ < end_ && *p_ != '}') ++p_;
        if (p_ < end_) ++p_;
      }
      expect(';', "';' ending the anchor");
      if (Internal::isUnresolved(v)) {
        anchors_.emplace_back(std::move(name), Internal::unresolvedId(v));
        anchorPos_.push_back(s);
      } else {
        report(Severity::Warning, s, 0, "anchor <" + name + "> does not name an instance; ignored");
      }
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what + "; anchor skipped");
      stack_.clear();
      p_ = std::max(p_, s + 1);
      skipStatement();
    }
  }
}

namespace {
std::vector<std::string> strings(const Value& v) {
  std::vector<std::string> r;
  if (const Aggregate* a = v.asAggregate())
    for (const Value& m : *a) r.emplace_back(m.asString());
  else if (v.kind() == Value::Kind::String)
    r.emplace_back(v.asString());
  return r;
}
}  // namespace

bool Reader::parseHeader() {
  Header& h = d_.header();
  // A header met again after data (a damaged file) is no instance's: what its values say names
  // none, as in a read in pieces, which starts each piece knowing of no instance.
  curId_ = 0;
  for (;;) {
    skipWs();
    if (p_ >= end_) fail(p_, "unexpected end of file in the HEADER section");
    const char* s = p_;
    std::string_view kw = keyword();
    if (kw == "ENDSEC") {
      expect(';', "';' after ENDSEC");
      return true;
    }
    size_t base = stack_.size();
    size_t n = 0;
    try {
      n = parseParams();
      expect(';', "';' ending a header entry");
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what + " in header entry " + std::string(kw));
      stack_.resize(base);
      p_ = std::max(p_, s + 1);
      skipStatement();
      continue;
    }
    const Value* v = stack_.data() + base;
    auto arg = [&](size_t i) -> const Value& {
      static const Value none;
      return i < n ? v[i] : none;
    };
    auto text = [&](size_t i) { return std::string(arg(i).asString()); };
    if (kw == "FILE_DESCRIPTION") {
      h.description = strings(arg(0));
      h.implementationLevel = text(1);
      h.hasDescription = true;
    } else if (kw == "FILE_NAME") {
      h.name = text(0);
      h.timeStamp = text(1);
      h.author = strings(arg(2));
      h.organization = strings(arg(3));
      h.preprocessorVersion = text(4);
      h.originatingSystem = text(5);
      h.authorization = text(6);
      h.hasName = true;
    } else if (kw == "FILE_SCHEMA") {
      h.schemas = strings(arg(0));
    } else {
      report(Severity::Info, s, 0, "header entry " + std::string(kw) + " ignored");
    }
    stack_.resize(base);
  }
}

bool Reader::run() {
  lineMark_ = beg_;
  // Byte order mark and leading blanks are tolerated.
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  try {
    skipWs();
  } catch (ParseError& e) {
    report(Severity::Fatal, e.at, 0, e.what);
    return false;
  }
  if (end_ - p_ < 12 || std::memcmp(p_, "ISO-10303-21", 12) != 0) {
    report(Severity::Fatal, p_, 0, "not a STEP file: it does not start with ISO-10303-21;");
    return false;
  }
  p_ += 12;
  try {
    expect(';', "';' after ISO-10303-21");
  } catch (ParseError& e) {
    report(Severity::Error, e.at, 0, e.what);
  }
  bool sawHeader = false, sawData = false, sawEnd = false;
  while (!stopped_) {
    try {
      skipWs();
      if (p_ >= end_) break;
      const char* s = p_;
      if (*p_ == '#') {
        report(Severity::Error, s, 0, "instance outside a DATA section; skipped");
        skipStatement();
        continue;
      }
      std::string_view kw = keyword();
      if (kw == "HEADER") {
        expect(';', "';' after HEADER");
        sawHeader = true;
        parseHeader();
        if (d_.header().schemas.empty()) report(Severity::Warning, s, 0, "the header has no FILE_SCHEMA");
      } else if (kw == "DATA") {
        if (!sawHeader) report(Severity::Error, s, 0, "missing HEADER section");
        if (!sawData && opts_.schemaHook) {
          if (int rc = opts_.schemaHook(d_, d_.header().schemas)) {
            report(Severity::Fatal, s, 0, "read stopped by the schema hook (" + std::to_string(rc) + ")");
            return false;
          }
        }
        sawHeader = true;
        sawData = true;
        parseData();
      } else if (kw == "ANCHOR") {
        parseAnchors();
      } else if (kw == "REFERENCE" || kw == "SIGNATURE") {
        expect(';', "';' after the section name");
        skipSection(kw);
      } else if (kw == "END-ISO-10303-21") {
        expect(';', "';' after END-ISO-10303-21");
        sawEnd = true;
        break;
      } else {
        report(Severity::Error, s, 0, "unexpected keyword " + std::string(kw) + " between sections");
        skipStatement();
      }
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what);
      if (p_ < end_) ++p_;
      skipStatement();
    }
  }
  // the instances since the last step of the budget
  if (!stopped_ && opts_.budget && !opts_.budget->takeInstances(instanceCount_ & (kBudgetStep - 1), msgs_, d_.name())) {
    d_.setDamaged();
    stopped_ = true;
  }
  if (stopped_) return false;
  if (!sawHeader) {
    report(Severity::Fatal, p_, 0, "missing HEADER section");
    return false;
  }
  if (!sawData) report(Severity::Error, p_, 0, "no DATA section");
  if (!sawEnd) report(Severity::Error, p_, 0, "missing END-ISO-10303-21 (truncated file?)");
  resolve();
  if (sawUnknownType_)
    for (const std::string& line : noteUnknownTypes(d_)) report(Severity::Warning, nullptr, 0, line);
  if (pager_) dropValues();
  return true;
}

void Reader::dropValues() {
  pager_->values.recycle();
  pager_->starts = std::move(starts_);
}
}  // namespace p21
}  // namespace stepkit

namespace stepkit {

bool readPart21(std::string_view text, Design& d, const ReadOptions& opts, Messages& msgs, bool mapped) {
  p21::Reader r(text, d, opts, msgs, mapped);
  return r.run();
}

}  // namespace stepkit
