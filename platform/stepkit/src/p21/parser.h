// The reader of STEP text (ISO 10303-21): one pass over the bytes building values in the
// design's arena, then one pass resolving references. Errors inside an instance skip that
// instance only. With values on demand the first pass keeps only the references, and single
// instances are parsed again later. Its files: reader.cpp (lexing and parsing), pieces.cpp
// (the first pass in pieces on several threads), backrefs.cpp (references resolved, back
// references laid out), held_values.cpp (values parsed again on demand and held).
#pragma once

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/internal.h"
#include "io/pager.h"
#include "p21/lexer.h"
#include "p21/stacks.h"
#include "p21/strings.h"

namespace stepkit {
// The reader's own pieces: seen by its files alone, called without going through the library's
// symbol table.
namespace p21 __attribute__((visibility("hidden"))) {

struct ParseError {
  const char* at;
  std::string what;
};

constexpr size_t kMaxMessages = 200;

// Instances are taken from the read's budget this many at a time: the budget's memory look
// costs a system call.
constexpr size_t kBudgetStep = 4096;

// Values on demand: each reference read, by referrer and slot, to the number it names (then to
// the instance, 0 when none).
struct RecordedRef {
  Design::Impl::BackRef from;
  uint64_t target;
};

// A recorded reference to no instance: its place among the references, and the number it names.
struct MissingRef {
  size_t ref;
  uint64_t number;
};

// A piece of the DATA section read by the first pass on a thread of its own. Its instances are
// made there, in storage the design adopts whole, with their references ready to be appended;
// what else a reader on one thread would have done with them (their place in the order and
// the pool, counts for the budget and the progress hook, messages) waits for the reader that
// takes the pieces over in file order.
struct Piece {
  const char* from = nullptr;
  const char* bound = nullptr;  // its statements begin before this
  Arena instances;
  // Filled on the thread that scans the piece, emptied when it is taken over.
  PodStack<Instance*, true> made;
  PodStack<uint32_t, true> starts;  // offsets where each instance begins
  struct End {
    uint32_t after;    // where its statement ends
    uint32_t refsEnd;  // its references end here in refs
  };
  PodStack<End, true> ends;
  PodStack<RecordedRef, true> refs;
  // The first instance of an unknown type, and the first whose number is not above the one
  // before it in the piece (none: SIZE_MAX).
  size_t firstUnknown = SIZE_MAX;
  size_t firstOutOfOrder = SIZE_MAX;
  struct Note {
    Severity severity;
    const char* at;
    uint64_t id;
    std::string text;
    size_t before;  // said before the instance of this index is added
  };
  std::vector<Note> notes;
  bool damaged = false;
  bool endsSection = false;    // met ENDSEC or the end of the file
  const char* stop = nullptr;  // where the reading of the piece ended
  std::exception_ptr failure;
  std::atomic<bool> done{false};
};

struct PieceRun;

class Reader {
 public:
  // For a whole file.
  Reader(std::string_view text, Design& d, const ReadOptions& o, Messages& m, bool mapped)
      : beg_(text.data()), p_(text.data()), end_(text.data() + text.size()), d_(d), im_(d.impl()),
        arena_(&im_.arena), names_(&im_.arena), opts_(o), msgs_(m) {
    releaseBehind_ = mapped && (reinterpret_cast<uintptr_t>(beg_) & 4095) == 0;
    released_ = beg_;
    // The text is read again from the file: only a whole file read as it is will do, and the
    // offsets kept take 32 bits.
    if (o.valuesOnDemand && mapped && text.size() < kNoOffset) {
      im_.pager.reset(new Pager);
      pager_ = im_.pager.get();
      pager_->fileSize = text.size();
      pager_->values.useFixedChunks(size_t(1) << 20);
      pager_->opts.maxNesting = o.maxNesting;
      arena_ = &pager_->values;
      names_ = &im_.keep;
      // More than any real file holds (a reference takes some 20 bytes of text): growing by
      // copies would move the whole list, each time into pages faulted in afresh.
      refs_.reserve(text.size() / 16 + 16);
      runtime::PreferHugePagesOf(refs_);
    }
    // Room for the likeliest count (an instance takes some 40 bytes and more): untouched
    // capacity costs address space only.
    size_t guess = text.size() / 32 + 16;
    im_.order.reserve(guess);
    starts_.reserve(guess);
    runtime::PreferHugePagesOf(im_.order);
    runtime::PreferHugePagesOf(starts_);
  }
  // For parsing single instances of a design read with values on demand again, into values
  // and names: the pager's and the design's own on the converting thread, a worker's own on
  // a worker. Only reads the design.
  Reader(Pager& pg, Design& d, Arena& values, Arena& names, Messages& quiet)
      : beg_(nullptr), p_(nullptr), end_(nullptr), d_(d), im_(d.impl()), arena_(&values), names_(&names),
        opts_(pg.opts), msgs_(quiet), pager_(&pg), reparsing_(true) {}
  // For scanning pieces of the whole file's DATA section on another thread: the design is
  // only read, and values go to an arena of its own, given back after each record and each
  // piece. The names it interns are kept apart, as long as the reader: its table of them
  // hands them out again for any record of any piece it scans.
  struct PieceTag {};
  Reader(const Reader& whole, PieceTag)
      : beg_(whole.beg_), p_(whole.beg_), end_(whole.end_), d_(whole.d_), im_(whole.im_), arena_(nullptr),
        names_(nullptr), opts_(whole.opts_), msgs_(whole.msgs_), pager_(whole.pager_) {
    own_.reset(new Arena);
    // One chunk from the start, kept: a value parsed and dropped must not map and unmap one.
    own_->useFixedChunks(size_t(1) << 20);
    own_->alloc(8);
    arena_ = own_.get();
    ownNames_.reset(new Arena);
    names_ = ownNames_.get();
    releaseBehind_ = whole.releaseBehind_;
  }

  bool run();
  // Scans a piece of the DATA section; cancel: the pieces are no longer wanted.
  void scanPiece(Piece& pc, const std::atomic<bool>* cancel);
  // Inlined into its two callers: the converting thread's loads pay no call for it.
  __attribute__((always_inline)) inline Value* reparse(Instance* inst, std::string_view text);
  // The last reparse found the file changed under the design: its values read unset.
  bool foundChanged() const { return foundChanged_; }

 private:
  // ---- diagnostics
  size_t lineAt(const char* pos) {
    if (pos < lineMark_) {
      lineMark_ = beg_;
      lineNo_ = 1;
    }
    while (lineMark_ < pos) {
      const void* nl = std::memchr(lineMark_, '\n', size_t(pos - lineMark_));
      if (!nl) {
        lineMark_ = pos;
        break;
      }
      ++lineNo_;
      lineMark_ = static_cast<const char*>(nl) + 1;
    }
    return lineNo_;
  }
  std::string where(const char* pos, uint64_t id) {
    if (!pos && !id) return d_.name();
    std::string s = d_.name().empty() ? std::string() : d_.name() + ": ";
    if (pos) s += "line " + std::to_string(lineAt(pos));
    if (id) s += (pos ? ", #" : "#") + std::to_string(id);
    return s;
  }
  void report(Severity s, const char* pos, uint64_t id, const std::string& text) {
    if (piece_) {
      // Said when the piece is taken over; past what can be shown only the damage counts.
      if (s >= Severity::Error) piece_->damaged = true;
      if (piece_->notes.size() <= kMaxMessages) piece_->notes.push_back({s, pos, id, text, piece_->made.size()});
      return;
    }
    if (reparsing_) {
      // Said when the file was read; damage is the caller's to note, on its own thread.
      foundChanged_ = foundChanged_ || s >= Severity::Error;
      return;
    }
    if (s >= Severity::Error) d_.setDamaged();
    if (++messageCount_ > kMaxMessages) {
      if (messageCount_ == kMaxMessages + 1)
        msgs_.report(Severity::Warning, d_.name(), "too many messages; the rest are not shown");
      return;
    }
    msgs_.report(s, where(pos, id), text);
  }
  [[noreturn]] void fail(const char* at, std::string what) { throw ParseError{at, std::move(what)}; }

  // ---- lexing
  __attribute__((always_inline)) void skipWs() {
    // Most tokens follow their predecessor directly or after a line break; comments are rare.
    const char* q = p_;
    while (q < end_ && isBlank(*q)) ++q;
    p_ = q;
    if (q < end_ && *q == '/') skipWsSlow();
  }
  __attribute__((noinline)) void skipWsSlow() {
    while (p_ < end_) {
      char c = *p_;
      if (isBlank(c)) {
        ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
        const char* q = p_ + 2;
        while (q + 1 < end_ && !(q[0] == '*' && q[1] == '/')) ++q;
        if (q + 1 >= end_) fail(p_, "unterminated comment");
        p_ = q + 2;
      } else {
        break;
      }
    }
  }
  __attribute__((always_inline)) void expect(char c, const char* what) {
    skipWs();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return;
    }
    expectFailed(c, what);
  }
  [[noreturn]] __attribute__((noinline)) void expectFailed(char c, const char* what) {
    if (p_ >= end_) fail(p_, std::string("unexpected end of file, expected ") + what);
    (void)c;
    fail(p_, std::string("expected ") + what + ", found " + describe(p_));
  }
  std::string describe(const char* at) {
    if (at >= end_) return "end of file";
    unsigned char c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    return buf;
  }
  std::string_view keyword() {
    const char* s = p_;
    if (p_ < end_ && *p_ == '!') ++p_;
    while (p_ < end_ && isKeyChar(*p_)) ++p_;
    if (p_ == s) fail(p_, "expected a keyword, found " + describe(p_));
    return {s, size_t(p_ - s)};
  }
  __attribute__((always_inline)) uint64_t instanceNumber() {
    // at '#'; the digits are read through a local pointer, which stays in a register
    const char* const s = p_ + 1;
    const char* const e = end_;
    const char* q = skipDigits(s, e);
    const size_t len = size_t(q - s);
    uint64_t v = 0;
    if (len && len <= 8 && e - s >= 8) {
      v = eightDigits(s, len);
    } else {
      for (const char* d = s; d < q && d - s < 19; ++d) v = v * 10 + uint64_t(*d - '0');
    }
    p_ = q;
    // Up to 19 digits cannot overflow; longer ones are checked the slow way.
    if (q - s > 19) {
      v = 0;
      for (const char* d = s; d < q; ++d) {
        if (v > (UINT64_MAX - 9) / 10) fail(s, "instance number too large");
        v = v * 10 + uint64_t(*d - '0');
      }
    }
    if (q == s) fail(s - 1, "expected digits after '#', found " + describe(q));
    if (v == 0) fail(s - 1, "instance number #0 is not allowed");
    return v;
  }
  std::string_view lowerIntern(std::string_view raw) {
    uint64_t h;
    if (std::string_view* hit = lowerCache_.find(raw, end_, h)) return *hit;
    std::string l = toLower(raw);
    std::string_view v(names_->copy(l), l.size());
    lowerCache_.add(raw, h, v);
    return v;
  }

  // ---- values
  __attribute__((always_inline)) Value parseString() {
    const char* s = ++p_;  // after the opening quote
    bool plain = true;
    const char* q = s;
    for (;;) {
      const void* hit = std::memchr(q, '\'', size_t(end_ - q));
      if (!hit) fail(s - 1, "unterminated string");
      const char* e = static_cast<const char*>(hit);
      if (e + 1 < end_ && e[1] == '\'') {
        plain = false;
        q = e + 2;
        continue;
      }
      q = e;
      break;
    }
    std::string_view raw(s, size_t(q - s));
    p_ = q + 1;
    if (plain) {
      for (char c : raw) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == '\\' || u == '\n' || u == '\r' || u >= 0x80) {
          plain = false;
          break;
        }
      }
    }
    if (plain) return Internal::rawStr(arena_->copy(raw), raw.size(), Value::Kind::String);
    scratch_.clear();
    std::string problem;
    decodeStringInto(raw, scratch_, &problem);
    if (!problem.empty()) report(Severity::Warning, s, curId_, problem);
    return Internal::str(*arena_, scratch_);
  }
  Value parseNumber() {
    const char* s = p_;
    const char* q = p_;
    bool neg = false;
    if (*q == '+' || *q == '-') neg = *q++ == '-';
    const char* ds = q;
    while (q < end_ && isDigit(*q)) ++q;
    const char* de = q;
    if (q == ds) fail(s, "expected a number, found " + describe(s));
    bool real = false;
    const char* fs = q;
    const char* fe = q;
    if (q < end_ && *q == '.') {
      real = true;
      fs = ++q;
      while (q < end_ && isDigit(*q)) ++q;
      fe = q;
    }
    int64_t scale = -int64_t(fe - fs);  // power of ten applied to the digits
    if (q < end_ && (*q == 'E' || *q == 'e')) {
      const char* es = q;
      ++q;
      bool eneg = false;
      if (q < end_ && (*q == '+' || *q == '-')) eneg = *q++ == '-';
      const char* xs = q;
      int64_t ex = 0;
      while (q < end_ && isDigit(*q)) {
        if (ex < 100000) ex = ex * 10 + (*q - '0');
        ++q;
      }
      if (q == xs) fail(es, "malformed exponent in a real");
      scale += eneg ? -ex : ex;
      real = true;
    }
    // Significant digits: leading zeros of the integer part, and of the fraction when the
    // integer part is zero, add nothing.
    const char* is = ds;
    while (is < de && *is == '0') ++is;
    const char* fz = fs;
    if (is == de)
      while (fz < fe && *fz == '0') ++fz;
    size_t sig = size_t(de - is) + size_t(fe - fz);
    uint64_t mant = 0;
    if (sig <= 19) {
      for (const char* c = is; c < de; ++c) mant = mant * 10 + uint64_t(*c - '0');
      for (const char* c = fz; c < fe; ++c) mant = mant * 10 + uint64_t(*c - '0');
    }
    p_ = q;
    if (real) {
      // Mantissa and power of ten both exact in a double: one IEEE operation rounds correctly.
      static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      if (sig <= 19 && mant <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
        double r = double(mant);
        r = scale < 0 ? r / kPow10[-scale] : r * kPow10[scale];
        return Value::real(neg ? -r : r);
      }
      const char* from = (*s == '+') ? s + 1 : s;
      double r = 0;
      auto res = std::from_chars(from, q, r);
      if (res.ec == std::errc::result_out_of_range) {
        // The significant digits times ten to the scale: past the largest double it cannot be
        // held, and any value put in its place would move the geometry without a word. A
        // magnitude below the smallest one is zero to every use.
        if (int64_t(sig) + scale > 0) fail(s, "real out of range: " + std::string(s, size_t(q - s)));
        r = 0;
      } else if (res.ec != std::errc() || res.ptr != q) {
        fail(s, "malformed real " + std::string(s, size_t(q - s)));
      }
      return Value::real(r);
    }
    if (sig <= 18) return Value::integer(neg ? -int64_t(mant) : int64_t(mant));
    const char* from = (*s == '+') ? s + 1 : s;
    int64_t v = 0;
    auto res = std::from_chars(from, q, v);
    if (res.ec != std::errc() || res.ptr != q) {
      // Too long for 64 bits: keep it as a real rather than lose it.
      double r = 0;
      if (std::from_chars(from, q, r).ec != std::errc())
        fail(s, "integer out of range: " + std::string(s, size_t(q - s)));
      else if (flatScan_)
        flatAbort_ = true;  // the ordinary road reads the list again and says it once
      else
        report(Severity::Warning, s, curId_, "integer too large, read as a real: " + std::string(s, size_t(q - s)));
      return Value::real(r);
    }
    return Value::integer(v);
  }
  __attribute__((always_inline)) Value parseEnum() {
    const char* s = p_++;
    const char* q = p_;
    while (q < end_ && isKeyChar(*q)) ++q;
    if (q >= end_ || *q != '.' || q == p_) fail(s, "malformed enumeration value");
    std::string_view name(p_, size_t(q - p_));
    p_ = q + 1;
    if (name.size() == 1) {
      char c = name[0];
      if (c == 'T' || c == 't') return Value::logical(Logical::True);
      if (c == 'F' || c == 'f') return Value::logical(Logical::False);
      if (c == 'U' || c == 'u') return Value::logical(Logical::Unknown);
    }
    std::string_view l = lowerIntern(name);
    return Value::enumeration(l);
  }
  __attribute__((always_inline)) Value parseBinary() {
    const char* s = p_++;
    const char* q = p_;
    while (q < end_ && *q != '"') {
      char c = *q;
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
        fail(q, "bad character in a binary value: " + describe(q));
      ++q;
    }
    if (q >= end_) fail(s, "unterminated binary value");
    std::string_view hex(p_, size_t(q - p_));
    p_ = q + 1;
    return Internal::rawStr(arena_->copy(hex), hex.size(), Value::Kind::Binary);
  }

  // Parses one parameter and pushes it on stack_.
  void parseValue(size_t depth) {
    skipWs();
    if (p_ >= end_) fail(p_, "unexpected end of file inside an instance");
    char c = *p_;
    switch (c) {
      case '$': ++p_; stack_.push_back(Value()); return;
      case '*': ++p_; stack_.push_back(Value::derived()); return;
      case '#': {
        uint64_t id = instanceNumber();
        stack_.push_back(Internal::unresolved(id));
        return;
      }
      case '\'': stack_.push_back(parseString()); return;
      case '"': stack_.push_back(parseBinary()); return;
      case '.': stack_.push_back(parseEnum()); return;
      case '(': {
        if (depth >= opts_.maxNesting) fail(p_, "aggregates nested too deeply");
        if (depth + 1 < opts_.maxNesting && parseFlatRows()) return;
        ++p_;
        size_t base = stack_.size();
        skipWs();
        if (p_ < end_ && *p_ == ')') {
          ++p_;
        } else {
          parseItems(depth + 1, "unexpected end of file inside a list", "expected ',' or ')' in a list, found ");
        }
        Value agg = Internal::agg(*arena_, stack_.data() + base, stack_.size() - base);
        stack_.resize(base);
        stack_.push_back(agg);
        return;
      }
      default: break;
    }
    if (isDigit(c) || c == '+' || c == '-') {
      stack_.push_back(parseNumber());
      return;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!') {
      if (depth >= opts_.maxNesting) fail(p_, "typed values nested too deeply");
      std::string_view kw = keyword();
      expect('(', "'(' after a typed value name");
      parseValue(depth + 1);
      expect(')', "')' closing a typed value");
      Value inner = stack_.back();
      stack_.pop_back();
      stack_.push_back(Internal::typedInterned(*arena_, lowerIntern(kw), inner));
      return;
    }
    fail(p_, "unexpected " + describe(p_) + " where a value was expected");
  }

  // A list of lists of numbers, every row of one width and every number of one kind (all
  // integers or all reals), read straight into the flat form and pushed on stack_. Anything else
  // gives false with nothing consumed, and the ordinary road reads it; a malformed number fails
  // here as it would there.
  __attribute__((always_inline)) bool parseFlatRows() {
    const char* start = p_;
    ++p_;
    skipWs();
    if (p_ >= end_ || *p_ != '(') {
      p_ = start;
      return false;
    }
    flatReals_.clear();
    flatIntegers_.clear();
    flatScan_ = true;
    flatAbort_ = false;
    struct ScanEnd {  // also when a malformed number throws
      bool& scanning;
      ~ScanEnd() { scanning = false; }
    } scanEnd{flatScan_};
    Value::Kind kind = Value::Kind::Unset;
    size_t width = 0, rows = 0;
    auto giveUp = [&] {
      p_ = start;
      return false;
    };
    for (;;) {
      ++p_;  // the row's '('
      size_t count = 0;
      for (;;) {
        skipWs();
        if (p_ >= end_ || !(isDigit(*p_) || *p_ == '+' || *p_ == '-')) return giveUp();
        const Value v = parseNumber();
        if (flatAbort_ || (kind != Value::Kind::Unset && v.kind() != kind)) return giveUp();
        kind = v.kind();
        if (kind == Value::Kind::Real)
          flatReals_.push_back(*v.asReal());
        else
          flatIntegers_.push_back(v.asInteger());
        ++count;
        skipWs();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          continue;
        }
        if (p_ < end_ && *p_ == ')') {
          ++p_;
          break;
        }
        return giveUp();
      }
      if (rows++ == 0) width = count;
      if (count != width || width >= Aggregate::kFlatLimit || rows >= Aggregate::kFlatLimit) return giveUp();
      skipWs();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skipWs();
        if (p_ < end_ && *p_ == '(') continue;
        return giveUp();
      }
      if (p_ < end_ && *p_ == ')') {
        ++p_;
        break;
      }
      return giveUp();
    }
    if (kind == Value::Kind::Real)
      stack_.push_back(Internal::flatRows(*arena_, Aggregate::Rows::Real, width, flatReals_.data(), rows));
    else
      stack_.push_back(Internal::flatRows(*arena_, Aggregate::Rows::Integer, width, flatIntegers_.data(), rows));
    return true;
  }

  // Parameters of one record "( a, b, ... )" pushed on stack_; returns their count.
  size_t parseParams() {
    expect('(', "'(' opening the attribute list");
    size_t base = stack_.size();
    skipWs();
    if (p_ < end_ && *p_ == ')') {
      ++p_;
      return 0;
    }
    parseItems(1, "unexpected end of file inside an attribute list (truncated file?)",
               "expected ',' or ')' in an attribute list, found ");
    return stack_.size() - base;
  }

  // The values of a list up to and past its closing ')', pushed on stack_; the list's '(' and a
  // first value are known to be there.
  __attribute__((always_inline)) void parseItems(size_t depth, const char* endOfFile, const char* expected) {
    for (;;) {
      parseValue(depth);
      skipWs();
      if (p_ >= end_) fail(p_, endOfFile);
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ')') {
        ++p_;
        return;
      }
      fail(p_, expected + describe(p_));
    }
  }

  __attribute__((always_inline)) const EntityType* simpleType(std::string_view kw) {
    uint64_t h;
    if (const EntityType** hit = simpleCache_.find(kw, end_, h)) return *hit;
    const EntityType* t = EntityType::simple(kw);
    simpleCache_.add(kw, h, t);
    if (!t->known) sawUnknown();
    return t;
  }
  void sawUnknown() {
    // A piece's reader may have met the type before, in text that turned out to be no
    // instance: the pieces taken over are looked at record by record instead.
    if (!piece_) sawUnknownType_ = true;
  }

  // Those marked inline are defined in the file of their one caller; those of the first pass
  // are inlined there, as they were in a reader of one file: it pays no call for them.
  const EntityType* parseRecord(const char* start, uint64_t& id, size_t& n);
  bool scanRecord(const char* start, uint64_t& id, const EntityType*& type, size_t& n);
  __attribute__((always_inline)) inline bool scanNumber(const char*& p) const;
  bool scanList(const char*& pos, const char*& guard, uint32_t slot, size_t& count);
  __attribute__((always_inline)) inline bool scanComplex(const char*& pos, const char*& guard, const EntityType*& type, size_t& n);
  __attribute__((always_inline)) inline Instance* parseInstanceValues(const char* start, size_t base, uint64_t& id);
  __attribute__((always_inline)) inline void parseInstance();
  __attribute__((always_inline)) inline void pieceInstance();
  __attribute__((always_inline)) inline void added(Instance* inst, const char* start, const char* after);
  void counted(uint64_t id, const char* after);
  __attribute__((always_inline)) inline void parseData();
  bool parseStatements(const char* bound);
  inline const char* nextCut(const char* from) const;
  bool parseInPieces();
  std::vector<const char*> cutPieces(unsigned threads) const;
  void takePiecesOver(PieceRun& run);
  inline bool takeOver(PieceRun& run, size_t k, const char*& at, std::unique_ptr<Reader>& mine);
  inline void takePiece(Piece& pc);
  bool parseHeader();
  void skipSection(std::string_view name);
  void parseAnchors();
  void skipStatement();
  void recover();
  void resolve();
  void resolveValues();
  void resolveRecorded(bool outOfOrder);
  void resolveRecordedHere();
  void resolveRecordedInChunks(size_t runs);
  void reportMissing(const std::vector<MissingRef>& missing);
  std::vector<uint32_t> layOutBackRefs();
  // References looked up and scattered a chunk at a time when they are many.
  static constexpr size_t kChunkRefs = size_t(1) << 15;
  void dropValues();

  const char* beg_;
  const char* p_;
  const char* end_;
  Design& d_;
  Design::Impl& im_;
  Arena* arena_;  // values
  Arena* names_;  // interned names: they outlive any values given back
  const ReadOptions& opts_;
  // The deepest parenthesis the first pass follows: its levels are bits of a word.
  const size_t scanMaxLevel_ = std::min<size_t>(opts_.maxNesting, 63);
  Messages& msgs_;
  Pager* pager_ = nullptr;  // values on demand
  bool reparsing_ = false;
  bool foundChanged_ = false;
  PodStack<RecordedRef> refs_;
  // scanRecord's references: (attribute, number).
  struct ScanRef {
    uint32_t first;   // attribute
    uint64_t second;  // number
  };
  PodStack<ScanRef> scanRefs_;
  // scanRecord's enumeration values written straight in an attribute: (attribute, name as written).
  struct ScanEnum {
    uint32_t slot;
    uint32_t length;
    const char* text;
  };
  PodStack<ScanEnum> scanEnums_;
  // Whether the enumerations scanned from `from` on fit the type's slots: when one does not, the
  // parser reads the instance and says so.
  bool scannedEnumerationsFit(const EntityType& type, size_t from) const {
    for (size_t k = from; k < scanEnums_.size(); ++k) {
      const ScanEnum& e = scanEnums_[k];
      if (e.slot < type.slots.size() &&
          !EntityType::enumerationFits(type.slots[e.slot], std::string_view(e.text, e.length)))
        return false;
    }
    return true;
  }
  __attribute__((always_inline)) inline void checkEnumerations(const EntityType& type, const char* start, uint64_t id, size_t base);
  ValueStack stack_{4096};
  std::string scratch_;
  std::vector<double> flatReals_;  // parseFlatRows' numbers
  std::vector<int64_t> flatIntegers_;
  bool flatScan_ = false;
  bool flatAbort_ = false;
  std::unordered_map<std::string, const EntityType*, SvHash, std::equal_to<>> typeCache_;
  // The first pass's complex instances: by the key of typeCache_, where each partial as written
  // puts its values (first slot, count); none for a raw type.
  struct ComplexPlan {
    const EntityType* type;
    struct Partial {
      uint32_t slot, count;
    };
    std::vector<Partial> partials;
  };
  std::unordered_map<std::string, ComplexPlan, SvHash, std::equal_to<>> complexPlans_;
  std::string complexKey_;
  struct PartialRefs {
    uint32_t refsFrom, count;  // where its references begin in scanRefs_; its value count
    uint32_t enumsFrom;        // where its enumerations begin in scanEnums_
  };
  std::vector<PartialRefs> partialRefs_;
  NameTable<std::string_view> lowerCache_;
  NameTable<const EntityType*> simpleCache_;
  bool sawUnknownType_ = false;  // told once per type, with its count, when the file is read
  // Per pool index: offset where the instance began, for messages (kNoOffset past 4 GiB).
  std::vector<uint32_t> starts_;
  static constexpr uint32_t kNoOffset = UINT32_MAX;
  uint32_t offsetOf(const char* at) const {
    size_t off = size_t(at - beg_);
    return off < kNoOffset ? uint32_t(off) : kNoOffset;
  }
  const char* startOf(const Instance* i) const {
    uint32_t off = starts_[Internal::index(i)];
    return off == kNoOffset ? nullptr : beg_ + off;
  }
  // Mapped input: pages already parsed are handed back to the kernel (they are read again from
  // the file if a message needs them), so the text does not add its whole size to the peak.
  void releaseParsed() {
    constexpr size_t kStep = size_t(2) << 20;
    // A piece's reader starts before the first page it may give back.
    if (!releaseBehind_ || p_ <= released_ || size_t(p_ - released_) < 2 * kStep) return;
    releaseBefore(p_ - kStep);
  }
  // Gives back the whole pages before upto not given back yet.
  void releaseBefore(const char* upto) {
    if (!releaseBehind_ || upto <= released_) return;
    upto = beg_ + (size_t(upto - beg_) & ~size_t(4095));
    if (upto > released_) {
      runtime::DropPages(released_, size_t(upto - released_));
      released_ = upto;
    }
  }
  bool releaseBehind_ = false;
  const char* released_ = nullptr;
  std::vector<std::pair<std::string, uint64_t>> anchors_;
  std::vector<const char*> anchorPos_;
  uint64_t curId_ = 0;
  size_t messageCount_ = 0;
  size_t instanceCount_ = 0;
  bool stopped_ = false;
  const char* lineMark_ = nullptr;
  size_t lineNo_ = 1;
  // Scanning a piece on a thread of its own (see Piece).
  Piece* piece_ = nullptr;
  const std::atomic<bool>* cancel_ = nullptr;  // the pieces are no longer wanted
  std::unique_ptr<Arena> own_;
  std::unique_ptr<Arena> ownNames_;
  Arena spare_;  // what the pieces scanned so far left of their last chunk
};

inline Value* Reader::reparse(Instance* inst, std::string_view text) {
  const size_t n = Internal::count(inst);
  foundChanged_ = false;
  stack_.clear();
  beg_ = p_ = text.data();
  end_ = text.data() + text.size();
  const char* start = p_;
  try {
    if (text.empty() || text[0] != '#') throw ParseError{start, "changed"};
    uint64_t id = 0;
    size_t got = 0;
    const EntityType* type = parseRecord(start, id, got);
    if (id != inst->id() || type != Internal::type(inst) || got != n) throw ParseError{start, "changed"};
  } catch (ParseError&) {
    // The file changed under the design: what it holds now is not what was read.
    stack_.clear();
    foundChanged_ = true;
    return arena_->values(n);
  }
  Value* v = static_cast<Value*>(arena_->alloc(n * sizeof(Value) + (n == 0 ? 8 : 0)));
  if (n) std::memcpy(static_cast<void*>(v), stack_.data(), n * sizeof(Value));
  stack_.clear();
  for (size_t k = 0; k < n; ++k)
    Internal::forEachRef(v[k], [&](Value& r) {
      if (Internal::isUnresolved(r)) Internal::resolve(r, d_.byId(Internal::unresolvedId(r)));
    });
  return v;
}

}  // namespace p21
}  // namespace stepkit
