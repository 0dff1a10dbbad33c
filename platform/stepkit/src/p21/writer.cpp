/*
 * Writes a design as Part 21 text: header, optional anchors, one statement per live instance, and
 * the closing lines. InstanceText builds a statement in its own line buffer and endLine moves it,
 * wrapped if asked, to the output text, which Writer passes to the sink in pieces of about a
 * megabyte. header() must run first, because it settles the target schema and creates the check
 * that instance writing and useThreads rely on. Instances are then formatted on the calling thread
 * through write(), or in batches through hand() by a pool whose findings deliver() reports in file
 * order; drain() must then come before trailer().
 */
#include "p21/writer.h"

#include "runtime/exec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <wincompat/crt.h>

#include "core/internal.h"
#include "p21/formatters.h"
#include "p21/strings.h"

namespace stepkit {

// Matching ignores case. The older schemas are known by how the name starts, the AP242 editions by
// the numbers of the object identifier found anywhere in it: "... { 1 0 10303 442 3 1 4 }" gives
// AP242e2. A name that matches nothing, an empty one included, counts as AP242e4.
SchemaId schemaForFileSchema(std::string_view fs) {
  std::string u = toUpper(fs);
  // rfind from position 0 can match only at the start, so this is a prefix test that does not scan
  // the name.
  auto starts = [&](const char* p) { return u.rfind(p, 0) == 0; };
  if (starts("CONFIG_CONTROL_DESIGN")) return SchemaId::AP203e1;
  if (starts("AP203") || starts("CONFIGURATION_CONTROL_3D_DESIGN")) return SchemaId::AP203e2;
  if (starts("AUTOMOTIVE_DESIGN")) return SchemaId::AP214e3;
  if (u.find("442 1 1") != std::string::npos) return SchemaId::AP242e1;
  if (u.find("442 3 1") != std::string::npos) return SchemaId::AP242e2;
  if (u.find("442 4 1") != std::string::npos) return SchemaId::AP242e3;
  return SchemaId::AP242e4;
}

// Doubling keeps the number of copies low on long lines; n_ + more wins when one append needs more
// than that, and 256 is the least. Pointers into the line are invalid afterwards.
void InstanceText::Line::grow(size_t more) {
  const size_t cap = std::max(cap_ * 2, std::max<size_t>(n_ + more, 256));
  std::unique_ptr<char[]> p(new char[cap]);
  if (n_) std::memcpy(p.get(), p_.get(), n_);
  p_ = std::move(p);
  cap_ = cap;
}

// text_ is scratch space kept between calls. It has to be cleared because encodeStringInto
// appends.
void InstanceText::str(std::string_view s) {
  line_ += '\'';
  text_.clear();
  encodeStringInto(s, text_);
  line_ += text_;
  line_ += '\'';
}

// An empty list comes out as "()", which is why header() passes a list of one empty string where
// it has nothing.
void InstanceText::strList(const std::vector<std::string>& l) {
  line_ += '(';
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) line_ += ',';
    str(l[i]);
  }
  line_ += ')';
}

void InstanceText::number(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  line_.append(buf, r.ptr);
}

// Recurses through typed values and aggregates. The owner is carried along only so that real() can
// tell which instance held a number that is not finite.
void InstanceText::value(const Value& v, const Instance* owner) {
  switch (v.kind()) {
    case Value::Kind::Unset: line_ += '$'; break;
    case Value::Kind::Derived: line_ += '*'; break;
    case Value::Kind::Integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.asInteger());
      line_.append(buf, r.ptr);
      break;
    }
    case Value::Kind::Real: real(*v.asReal(), owner); break;
    case Value::Kind::String: str(v.asString()); break;
    case Value::Kind::Binary:
      line_ += '"';
      line_ += v.asString();
      line_ += '"';
      break;
    case Value::Kind::Logical:
      line_ += v.asLogical() == Logical::True ? ".T." : v.asLogical() == Logical::False ? ".F." : ".U.";
      break;
    case Value::Kind::Enum:
      line_ += '.';
      upper(v.asEnum());
      line_ += '.';
      break;
    case Value::Kind::Ref: {
      Instance* t = v.asRef();
      // A removed instance, or one of another design, has no statement in this output, so its
      // number would refer to nothing or to the wrong instance.
      if (Internal::alive(t) && &t->design() == &d_) {
        line_ += '#';
        number(t->id());
      } else {
        line_ += '$';
      }
      break;
    }
    // The type name goes around the inner value, as in LENGTH_MEASURE(2.5).
    case Value::Kind::Typed:
      upper(v.typeName());
      line_ += '(';
      value(*v.inner(), owner);
      line_ += ')';
      break;
    case Value::Kind::Aggregate:
      line_ += '(';
      members(*v.asAggregate(), owner);
      line_ += ')';
      break;
  }
}

// The members, comma-separated; a flat list's rows without a Value per number, and never
// turned into the nested form (which would allocate in the design, from any thread).
void InstanceText::members(const Aggregate& a, const Instance* owner) {
  if (a.rows() != Aggregate::Rows::None) {
    flatRows(a, owner);
    return;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) line_ += ',';
    value(a[i], owner);
  }
}

void InstanceText::real(double r, const Instance* owner) {
  // Zero means none seen, so the first owner stays until takeNonFinite() fetches it; the text
  // itself gets "0.".
  if (!std::isfinite(r) && !nonFinite_) nonFinite_ = owner->id();
  char buf[64];
  line_.append(buf, formatRealInto(r, buf));
}

void InstanceText::flatRows(const Aggregate& a, const Instance* owner) {
  const size_t n = a.size(), w = a.width();
  const double* reals = a.realRows();
  const int64_t* integers = a.integerRows();
  // An estimate to avoid repeated growth, with 24 characters a real or 8 an integer and 3 more a
  // row: 100 rows of 3 reals reserve 100 * (72 + 3) + 2 = 7502. Longer text still fits, as the
  // line grows on demand.
  line_.reserve(line_.size() + n * (w * (reals ? 24 : 8) + 3) + 2);
  for (size_t i = 0; i < n; ++i) {
    // Rows lie end to end in one array, so number k of row i is at i * w + k. The outer
    // parentheses come from the caller.
    line_ += i ? ",(" : "(";
    for (size_t k = 0; k < w; ++k) {
      if (k) line_ += ',';
      if (reals) {
        real(reals[i * w + k], owner);
      } else {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, integers[i * w + k]);
        line_.append(buf, r.ptr);
      }
    }
    line_ += ')';
  }
}

// Appended whole, then raised in place: a type name goes out with every instance, and a
// character at a time costs a call and a capacity check each.
void InstanceText::upper(std::string_view s) {
  const size_t at = line_.size();
  line_ += s;
  for (char* c = line_.data() + at; c != line_.data() + line_.size(); ++c)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 32);
}

// Writes slots from up to but not including to; an empty range gives "()". Values beyond the
// type's known slots have no derived flag to consult and are written as they are.
void InstanceText::params(const Instance* inst, const Value* vals, size_t from, size_t to) {
  const EntityType& t = inst->type();
  line_ += '(';
  for (size_t i = from; i < to; ++i) {
    if (i > from) line_ += ',';
    // Always-derived slots are '*'. A slot derived only in the target schema keeps a value
    // the caller set: independent readers expect it, and nothing read is lost.
    const Value& v = vals[i];
    if (i < t.slots.size() &&
        (t.slots[i].derived || ((t.slots[i].derivedMask & schemaBit(schema_)) && v.isUnset())))
      line_ += '*';
    else
      value(v, inst);
  }
  line_ += ')';
}

// Three forms share the "#id=" start. A simple type gives #7=NAME(...); a complex one gives
// #7=(A(...)B(...)); with its parts in the order of partialNames. vals is separate from inst,
// which still supplies the id, type and number of values.
void InstanceText::statement(const Instance* inst, const Value* vals, std::string& out) {
  const EntityType& t = inst->type();
  line_ += '#';
  number(inst->id());
  line_ += '=';
  if (!t.complex) {
    line_ += t.spelled;
    params(inst, vals, 0, inst->size());
  } else if (t.raw) {
    line_ += '(';
    for (size_t k = 0; k < t.partialNames.size(); ++k) {
      upper(t.partialNames[k]);
      line_ += '(';
      // In a raw type value k is the list of all parameters of part k. A missing value or one that
      // is no aggregate leaves the part as "()".
      if (const Aggregate* a = k < inst->size() ? vals[k].asAggregate() : nullptr) members(*a, inst);
      line_ += ')';
    }
    line_ += ')';
  } else {
    line_ += '(';
    for (size_t k = 0; k < t.partialNames.size(); ++k) {
      upper(t.partialNames[k]);
      // Part k owns the slots from partialStart[k] to partialStart[k + 1], so with starts 0, 2, 5
      // the second part takes slots 2 to 4. Both ends are held to inst->size(), so an instance
      // with fewer values never reads beyond them.
      size_t to = std::min<size_t>(t.partialStart[k + 1], inst->size());
      params(inst, vals, std::min<size_t>(t.partialStart[k], to), to);
    }
    line_ += ')';
  }
  line_ += ';';
  endLine(out);
}

// Moves the finished line to out and empties it for the next statement. Width 0 means no wrapping.
void InstanceText::endLine(std::string& out) {
  const size_t w = width_;
  if (w == 0 || line_.size() <= w) {
    out.append(line_.data(), line_.size());
    out += '\n';
    line_.clear();
    return;
  }
  size_t lineStart = 0, lastBreak = 0;
  bool inStr = false;
  for (size_t i = 0; i < line_.size(); ++i) {
    char c = line_[i];
    if (c == '\'') inStr = !inStr;  // '' toggles twice: still right
    // A line may end only after a comma or an opening parenthesis outside a string, since a break
    // inside a string would land in its text. With w = 10, "#1=AB(1,222,3);" is cut after
    // "#1=AB(1,". A stretch without such a place stays longer than w.
    if (!inStr && (c == ',' || c == '(') && i + 1 < line_.size()) lastBreak = i + 1;
    if (i - lineStart >= w && lastBreak > lineStart) {
      out.append(line_.data() + lineStart, lastBreak - lineStart);
      out += '\n';
      lineStart = lastBreak;
    }
  }
  out.append(line_.data() + lineStart, line_.size() - lineStart);
  out += '\n';
  line_.clear();
}

// Holds everything one output needs: the pending text, the instance count, the check and the
// optional pool. Failures travel as false from the sink, the progress hook or the pool up to the
// caller, who must stop there.
class TextWriter::Writer {
 public:
  Writer(const Design& d, const WriteOptions& o, Messages& m, std::function<bool(std::string_view)> sink)
      : d_(d), opts_(&o), msgs_(&m), sink_(std::move(sink)), text_(d, o.lineWidth) {
    out_.reserve(size_t(64) << 10);  // grows to kFlush on large designs only
  }

  bool run();
  void header();
  // One instance; report: the progress hook sees it as in a whole write.
  bool write(const Instance* inst, bool report) {
    // Failed assignments are reported before this instance, so that findings keep the order in
    // which the caller worked.
    if (check_) {
      check_->failedSets();
      check_->instance(inst);
    }
    // at(0) is asked for only when there is a value to point at.
    text_.statement(inst, inst->size() ? &inst->at(0) : nullptr, out_);
    if (uint64_t id = text_.takeNonFinite()) nonFinite("#" + std::to_string(id));
    ++n_;
    if (report && !progressAt(n_)) return false;
    return out_.size() < kFlush || flush();
  }
  // Calls the hook at multiples of progressStep only. A nonzero answer stops the write and is
  // quoted in the error.
  bool progressAt(size_t n) {
    if (opts_->progress && opts_->progressStep && n % opts_->progressStep == 0) {
      if (int rc = opts_->progress(n)) {
        msgs_->report(Severity::Error, d_.name(), "write stopped by the progress hook (" + std::to_string(rc) + ")");
        return false;
      }
    }
    return true;
  }
  // Calls the hook for the steps already passed, for instances that were written with report off:
  // with a step of 100 and 250 written, it hears 100 and 200.
  bool replayProgress() {
    if (!opts_->progress || !opts_->progressStep) return true;
    for (size_t k = opts_->progressStep; k <= n_; k += opts_->progressStep)
      if (!progressAt(k)) return false;
    return true;
  }
  bool trailer() {
    out_ += "ENDSEC;\nEND-ISO-10303-21;\n";
    return flush();
  }
  // Only the pointers change, so both objects must outlive their use here. The sink, the line
  // width and the check's own message target stay as they were.
  void retarget(const WriteOptions& o, Messages& m) {
    opts_ = &o;
    msgs_ = &m;
  }
  // False when the check found a violation in what was written so far (reported once).
  bool checked() { return !check_ || check_->finish(); }

  // Call after header(): the schema and whether there is a check are handed to the pool here. With
  // one thread no pool is made and threaded() stays false, so the caller goes on with write().
  void useThreads(const WriteOptions& o) {
    unsigned threads = runtime::ThreadsOrCores(o.threads);
    if (threads <= 1) return;
    pool_ = std::make_unique<Formatters>(d_, schema_, o.lineWidth, check_ != nullptr, threads - 1,
                                         o.streamBytesHeld ? o.streamBytesHeld : kHeld, kFlush, sink_);
  }
  bool threaded() const { return pool_ != nullptr; }
  // Gives a batch to the pool, then reports what is ready both before and after waitWithin().
  // False means that a delivery or the pool failed. Needs a pool, which is not tested for.
  bool hand(std::vector<SpillItem>& items, Arena* values, bool report, std::vector<std::unique_ptr<Arena>>* adopted) {
    // The threads' text follows what this writer holds, and reaches the sink at the points
    // this writer's would.
    if (!out_.empty()) pool_->carry(out_);
    // Assignments that failed since the last batch come before its first instance, as in a
    // write on this thread; the threads never read the design's record of them.
    std::vector<Finding> first;
    if (check_) check_->failedSets(first);
    pool_->hand(items, values, std::move(first), report, adopted);
    if (!deliver(false)) return false;
    pool_->waitWithin();
    return deliver(false);
  }
  // The result is kept until after carry(), so the unwritten text returns to out_ even when
  // delivery failed.
  bool drain() {
    const bool ok = deliver(true);
    // What the threads left unwritten comes back, for the trailer to follow.
    pool_->carry(out_);
    return ok;
  }
  // Ownership goes to the caller. From then on threaded() is false, and hand() and drain(), which
  // use the pool untested, must not be called.
  std::unique_ptr<Formatters, FormattersDeleter> takeThreads() {
    return std::unique_ptr<Formatters, FormattersDeleter>(pool_.release());
  }
  void takeArenas(std::vector<std::unique_ptr<Arena>>& into, size_t upTo) {
    if (pool_) pool_->takeArenas(into, upTo);
  }
  bool failedInSpill() const { return pool_ && pool_->failedInSpill(); }
  size_t batchesHeld() const { return pool_ ? pool_->batchesHeld() : 0; }

 private:
  static constexpr size_t kFlush = 1 << 20;
  static constexpr size_t kHeld = size_t(32) << 20;

  // The sink is never called with empty text. The buffer is emptied even when the sink refuses it,
  // so that text is not offered again.
  bool flush() {
    if (out_.empty()) return true;
    bool ok = sink_(out_);
    out_.clear();
    return ok;
  }
  // One warning for the whole output, naming the first instance concerned; later ones stay silent.
  void nonFinite(std::string context) {
    if (warnedReal_) return;
    warnedReal_ = true;
    msgs_->report(Severity::Warning, context, "a real that is not a finite number cannot be written; written as 0.");
  }
  // Says what the threads found, in order, as a write on this thread would have as it went.
  bool deliver(bool all) {
    const bool ok = pool_->deliver(all, [this](const Formatters::Slice& s) {
      size_t f = 0;
      // With count 3 and a finding at 1, instance 0 is counted, the finding is reported, then
      // instances 1 and 2 are counted: the order write() has, where findings precede the progress
      // call. The loop runs on past count while findings remain, so one placed after the last
      // instance is still reported, without being counted.
      for (size_t i = 0; i < s.count || f < s.findings.size(); ++i) {
        for (; f < s.findings.size() && s.findings[f].at <= i; ++f) {
          const Finding& x = s.findings[f];
          if (x.kind == Finding::Kind::NonFinite)
            nonFinite(x.context);
          else if (check_)
            check_->deliver(x);
        }
        if (i >= s.count) break;
        ++n_;
        if (s.report && !progressAt(n_)) return false;
      }
      return true;
    });
    return ok && !pool_->failed();
  }

  const Design& d_;
  // Pointers rather than references, because retarget() exchanges them. Neither object is owned.
  const WriteOptions* opts_;
  Messages* msgs_;
  std::function<bool(std::string_view)> sink_;
  size_t n_ = 0;  // instances written
  std::string out_;
  InstanceText text_;
  // Holds until header() has read the file's schema names.
  SchemaId schema_ = SchemaId::AP242e4;
  bool warnedReal_ = false;
  std::unique_ptr<WriteCheck> check_;  // with WriteOptions::check, made once the schema is known
  std::unique_ptr<Formatters> pool_;
};

// Empty header fields get defaults in the text only; the design's own header is not changed.
void TextWriter::Writer::header() {
  const Header& h = d_.header();
  out_ += "ISO-10303-21;\nHEADER;\n";
  text_.raw("FILE_DESCRIPTION(");
  // The description list must hold at least one string.
  text_.strList(h.description.empty() ? std::vector<std::string>{""} : h.description);
  text_.raw(",");
  std::string level = h.implementationLevel.empty() ? "2;1" : h.implementationLevel;
  if (!d_.anchors().empty() && level[0] < '3') level = "3;1";  // the ANCHOR section is edition 3 syntax
  text_.str(level);
  text_.raw(");");
  text_.endLine(out_);
  text_.raw("FILE_NAME(");
  text_.str(h.name.empty() ? d_.name() : h.name);
  text_.raw(",");
  text_.str(h.timeStamp.empty() ? localTimeStamp() : h.timeStamp);
  text_.raw(",");
  text_.strList(h.author.empty() ? std::vector<std::string>{""} : h.author);
  text_.raw(",");
  text_.strList(h.organization.empty() ? std::vector<std::string>{""} : h.organization);
  text_.raw(",");
  text_.str(h.preprocessorVersion.empty() ? kPreprocessorName : h.preprocessorVersion);
  text_.raw(",");
  text_.str(h.originatingSystem);
  text_.raw(",");
  text_.str(h.authorization);
  text_.raw(");");
  text_.endLine(out_);
  std::vector<std::string> schemas;
  // At least one round, so the hook is asked for a name even when the header lists none. Without a
  // hook and without names the list stays empty and the default schema remains.
  size_t count = std::max<size_t>(1, h.schemas.size());
  for (size_t i = 0; i < count; ++i) {
    if (opts_->fileSchemaHook)
      schemas.push_back(opts_->fileSchemaHook(d_, i));
    else if (i < h.schemas.size())
      schemas.push_back(h.schemas[i]);
  }
  // The first name alone decides the schema. It must reach text_ before the first instance,
  // because params() uses it to choose between '*' and a value.
  if (!schemas.empty()) schema_ = schemaForFileSchema(schemas[0]);
  text_.setSchema(schema_);
  // Messages go where the header's were sent: a stream keeps its first sink for the check.
  if (opts_->check) check_ = std::make_unique<WriteCheck>(d_, schema_, *msgs_);
  text_.raw("FILE_SCHEMA(");
  text_.strList(schemas.empty() ? std::vector<std::string>{""} : schemas);
  text_.raw(");");
  text_.endLine(out_);
  out_ += "ENDSEC;\n";
  if (!d_.anchors().empty()) {
    out_ += "ANCHOR;\n";
    for (auto& [name, inst] : d_.anchors()) {
      // An anchor to a removed instance would name an id that has no statement in the data
      // section.
      if (!inst || !Internal::alive(inst)) continue;
      out_ += '<';
      out_ += name;
      out_ += ">=#";
      out_ += std::to_string(inst->id());
      out_ += ";\n";
    }
    out_ += "ENDSEC;\n";
  }
  out_ += "DATA;\n";
}

// A whole write on the calling thread. A violation found by the check withholds the trailer, so
// the sink is left with an unfinished file and the result is false.
bool TextWriter::Writer::run() {
  header();
  // Removed instances are skipped, not purged: purging would cost a built design the id index
  // it gets for free.
  Design::Impl& im = d_.impl();
  // The loop follows im.order as it stands, so the sorting has to come first.
  im.sortOrder();
  for (const Instance* inst : im.order)
    if (Internal::alive(inst) && !write(inst, true)) return false;
  return checked() && trailer();
}

// The members below only forward to Writer. The options and messages are kept by address and must
// live until the last call or until retarget() replaces them.
TextWriter::TextWriter(const Design& d, const WriteOptions& opts, Messages& msgs,
                       std::function<bool(std::string_view)> sink)
    : w_(std::make_unique<Writer>(d, opts, msgs, std::move(sink))) {}
// Defined here, where Writer is complete, as the unique_ptr needs its full type to delete it.
TextWriter::~TextWriter() = default;
void TextWriter::header() { w_->header(); }
bool TextWriter::write(const Instance* inst, bool report) { return w_->write(inst, report); }
void TextWriter::useThreads(const WriteOptions& opts) { w_->useThreads(opts); }
bool TextWriter::threaded() const { return w_->threaded(); }
bool TextWriter::hand(std::vector<SpillItem>& items, Arena* values, bool report,
                      std::vector<std::unique_ptr<Arena>>* adopted) {
  return w_->hand(items, values, report, adopted);
}
void TextWriter::takeArenas(std::vector<std::unique_ptr<Arena>>& into, size_t upTo) {
  w_->takeArenas(into, upTo);
}
bool TextWriter::drain() { return w_->drain(); }
std::unique_ptr<Formatters, FormattersDeleter> TextWriter::takeThreads() { return w_->takeThreads(); }
bool TextWriter::failedInSpill() const { return w_->failedInSpill(); }
size_t TextWriter::batchesHeld() const { return w_->batchesHeld(); }
bool TextWriter::replayProgress() { return w_->replayProgress(); }
bool TextWriter::trailer() { return w_->trailer(); }
bool TextWriter::checked() { return w_->checked(); }
void TextWriter::retarget(const WriteOptions& opts, Messages& msgs) { w_->retarget(opts, msgs); }

// Uses Writer directly and never asks for threads. The sink is copied into it, and what the copy
// refers to must last for the call only.
bool writePart21(const Design& d, const WriteOptions& opts, Messages& msgs,
                 const std::function<bool(std::string_view)>& sink) {
  TextWriter::Writer w(d, opts, msgs, sink);
  return w.run();
}

}  // namespace stepkit
