#include "file/vzt_sections.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <runtime/memory.h>

#include "log/log_internal.h"
#include "lumo_handles.h"

namespace gux::vzt {

// ---- writing -------------------------------------------------------------------------------
namespace {

GxObject* bodyAbove(const GxObject* o) {
  o = o->owner;
  for (int guard = 0; o && guard < 64; ++guard, o = o->owner)
    if (o->kind == GxBody::kKind) return const_cast<GxObject*>(o);
  return nullptr;
}

// "body "name" of part "name"", for a message about a body: a body lost must be found by whoever
// reads the message. Looked for only then: the parts' representations are walked.
std::string bodyAndPart(const GxObject* body) {
  std::string text = "body";
  if (body && body->kind == GxBody::kKind && !static_cast<const GxBody*>(body)->name.empty())
    text += " \"" + static_cast<const GxBody*>(body)->name + "\"";
  if (const auto* v3 = modelPart<GxV3Model>())
    for (const GxComponent* c : v3->components) {
      if (!c) continue;
      for (const GxCompRep* r : c->reps)
        if (r && r->body == body) return text + " of part \"" + c->name + "\"";
    }
  return text;
}

}  // namespace

std::vector<Section> planSections(const std::vector<GxObject*>& order, std::size_t serials,
                                  std::vector<std::int32_t>& sectionOf) {
  std::vector<Section> sections;
  std::vector<std::int32_t> bodySection(serials, -1);
  sectionOf.assign(serials, -1);
  const auto& all = allObjects();
  auto written = [&](const GxObject* o) {
    return o && o->serial < serials && all[o->serial] == o && exists(o);
  };
  for (GxObject* o : order)
    if (o->kind == GxBody::kKind) {
      bodySection[o->serial] = static_cast<std::int32_t>(sections.size());
      sections.push_back({o, {}});
    }
  if (sections.empty()) return sections;
  for (GxObject* o : order) {
    if (o->kind == GxBody::kKind) continue;
    GxObject* b = bodyAbove(o);
    if (b && written(b)) sectionOf[o->serial] = bodySection[b->serial];
  }
  // One pass settles it: a reference across a boundary spoils the sections on both sides, and
  // a spoilt section's members then refer only where they referred before.
  std::vector<std::uint8_t> spoilt(sections.size(), 0);
  auto checkAll = [&](GxObject* o, std::int32_t own, std::int32_t inner) {
    std::int32_t from = own;
    auto check = [&](GxObject* t) {
      if (!written(t)) return;
      const std::int32_t to = sectionOf[t->serial];
      if (from < 0) {
        if (to >= 0) spoilt[std::size_t(to)] = 1;
      } else if (to != from && t != sections[std::size_t(from)].body) {
        spoilt[std::size_t(from)] = 1;
        if (to >= 0) spoilt[std::size_t(to)] = 1;
      }
    };
    check(o->owner);
    check(o->scope);
    from = inner;
    for (GxObject* a : o->attrs) check(a);
    RefFields<decltype(check)> walk{check};
    if (o == model()) gxVisitFields(*model(), walk);
    else withKind(*o, [&](auto& k) { gxVisitFields(k, walk); });
  };
  checkAll(model(), -1, -1);
  for (GxObject* o : order) {
    const std::int32_t own = sectionOf[o->serial];
    checkAll(o, own, o->kind == GxBody::kKind ? bodySection[o->serial] : own);
  }
  for (GxObject* o : order) {
    std::int32_t& sec = sectionOf[o->serial];
    if (sec >= 0 && !spoilt[std::size_t(sec)]) sections[std::size_t(sec)].members.push_back(o);
    else sec = -1;
  }
  std::vector<Section> kept;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!spoilt[i]) kept.push_back(std::move(sections[i]));
  return kept;
}

bool encodeContents(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& bytes,
                    std::vector<const GxObject*>& outside, std::uint32_t* count, const std::uint8_t* among) {
  // Buffers go from body to body: grown afresh each time, they cost more than the encoding.
  // One set per thread, as bodies are encoded side by side.
  thread_local std::vector<std::uint8_t> scratch;
  thread_local std::vector<std::uint32_t> ix, number;
  number.assign(n, 0);
  std::uint32_t live = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!(members[i]->flags & GX_DEAD) && (!among || among[i])) number[i] = 3 + live++;
  // As the file writer lays a section out.
  bytes.clear();
  bytes.reserve(std::size_t(live) * 64 + 64);
  Out enc(bytes);
  for (std::size_t i = 0; i < n; ++i)
    if (number[i]) enc.u16(members[i]->kind);
  const std::vector<std::uint32_t> none;
  const LocalIndex local{body, members, n ? members[0]->serial : 0, n, number.data(), &outside};
  std::string err;
  Encoder<CompactPut> e{enc, none, &err, true, std::move(scratch), std::move(ix), &local};
  auto& b = static_cast<GxBody&>(*body);
  e.refs(b.attrs.list());
  gxVisitFields(b, e);
  for (std::size_t i = 0; i < n; ++i) {
    if (!number[i]) continue;
    e.header(*members[i]);
    withKind(*members[i], [&](auto& k) { gxVisitFields(k, e); });
  }
  scratch = std::move(e.scratch);
  ix = std::move(e.ix);
  *count = live;
  return e.ok;
}

// ---- loading -------------------------------------------------------------------------------
namespace {

std::atomic<std::size_t> keptPlainBytes{0};
std::atomic<std::size_t> decodedAhead{0};
// The state of a loaded body as it lies in memory: every stored field of the body and of each
// member (header included), objects by address, NURBS by address and version (lmCurveVersion),
// lists and texts with their lengths. The model's setters write fields in many places, and
// curves change through the geometry library: comparing what they all write to is the one
// check that sees every change, and costs a copy of a fraction of what an encoding costs. No
// catch-all overload: a field of a new type does not compile until it is imaged here.
struct Image {
  std::vector<std::uint8_t>& out;
  std::size_t used = 0;  // out is grown ahead in large steps and cut to this at the end
  // Inline, every one: an object's fields are a few words each, and a call apiece cost more
  // than the copying.
  __attribute__((always_inline)) std::uint8_t* room(std::size_t n) {
    if (out.size() - used < n) grow(n);
    std::uint8_t* at = out.data() + used;
    used += n;
    return at;
  }
  __attribute__((noinline)) void grow(std::size_t n) { out.resize(std::max(2 * out.size(), used + n + 4096)); }
  __attribute__((always_inline)) void raw(const void* p, std::size_t n) {
    std::uint8_t* at = room(n);
    if (n) std::memcpy(at, p, n);
  }
  template <class T> __attribute__((always_inline)) void pod(const T& v) { std::memcpy(room(sizeof v), &v, sizeof v); }
  template <class T> __attribute__((always_inline)) void list(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    pod(v.size());
    raw(v.data(), v.size() * sizeof(T));
  }
  __attribute__((always_inline)) void operator()(const char*, std::int32_t& v) { pod(v); }
  __attribute__((always_inline)) void operator()(const char*, std::int64_t& v) { pod(v); }
  __attribute__((always_inline)) void operator()(const char*, double& v) { pod(v); }
  __attribute__((always_inline)) void operator()(const char*, std::string& v) {
    pod(v.size());
    raw(v.data(), v.size());
  }
  __attribute__((always_inline)) void operator()(const char*, GxObject*& v) { pod(v); }
  template <class K> __attribute__((always_inline)) void operator()(const char*, GxRef<K>& v) { pod(v.p); }
  template <class T> __attribute__((always_inline)) void operator()(const char*, std::vector<T>& v) { list(v); }
  void operator()(const char*, GxTextList& v) {
    pod(v.size());
    for (std::string& s : v) (*this)(nullptr, s);
  }
  template <class T, std::size_t N> __attribute__((always_inline)) void operator()(const char*, std::array<T, N>& v) {
    pod(v);
  }
  // Records are interned: one address per value.
  template <std::size_t N> __attribute__((always_inline)) void operator()(const char*, GxRecord<N>& v) {
    pod(v.data());
  }
  void operator()(const char*, GxCurveBox& v) {
    pod(v.get());
    pod(lmCurveVersion(v.get()));
  }
  void operator()(const char*, GxSurfaceBox& v) {
    pod(v.get());
    pod(lmSurfaceVersion(v.get()));
  }
  // The header field by field (not every compiler takes GxObject for standard layout), but not
  // its place in the object list, which moves as other bodies leave, nor the mark of a batch
  // being given back, which the body did not have when it was loaded; the attribute list by
  // address, then its entries.
  void header(const GxObject& o) {
    struct Words {
      std::uint16_t kind, flags;
      std::uint32_t zero;
      std::int64_t id;
      const GxObject *owner, *scope;
      const void* attrs;
    } w{o.kind, static_cast<std::uint16_t>(o.flags & ~GX_PENDING), 0, o.id, o.owner, o.scope, &o.attrs.list()};
    static_assert(sizeof(Words) == 2 + 2 + 4 + 8 + 3 * sizeof(void*), "no padding in the image");
    pod(w);
    if (!o.attrs.empty()) list(o.attrs.list());
  }
};

// The image goes into the first bytes of out, which is grown as needed and never shrunk (a
// buffer kept from body to body then grows a few times a run); its length is returned.
std::size_t imageOf(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& out) {
  Image image{out};
  auto& b = static_cast<GxBody&>(*body);
  image.pod(n);
  image.list(b.attrs.list());
  gxVisitFields(b, image);
  for (std::size_t i = 0; i < n; ++i) {
    image.header(*members[i]);
    withKind(*members[i], [&](auto& k) { gxVisitFields(k, image); });
  }
  return image.used;
}

// The sections of the bodies of a file just read, decoded when a body is first used. The
// file image is kept until every section is in; pages whose sections are all in are given
// back on the way, so a model read and then walked never holds its file twice.
class FileSections final : public LazySource {
 public:
  FileSections(LargeBuffer buffer, std::size_t bufferBytes, const std::uint8_t* area,
               std::size_t areaBytes, std::unordered_map<std::uint16_t, KindPlan> plans,
               std::vector<SectionEntry> secs)
      : buffer_(std::move(buffer)), area_(area), plans_(std::move(plans)), secs_(std::move(secs)) {
    bufLo_ = reinterpret_cast<std::uintptr_t>(buffer_.get());
    bufHi_ = bufLo_ + bufferBytes;
    for (std::uint32_t i = 0; i < secs_.size(); ++i) {
      of_.emplace(secs_[i].body, i);
      all_.emplace(secs_[i].body, i);
    }
    inFile_ = secs_.size();
    fileTable_.reserve(secs_.size());
    for (const SectionEntry& sec : secs_) fileTable_.push_back({sec.at, sec.bytes, sec.count});
    rooms_ = std::make_unique<std::atomic<std::size_t>[]>(fileTable_.size());
    areaBytes_ = areaBytes;
    mappedArea_ = area_ && mapped();
    for (const auto& [kind, plan] : plans_) filePlansOwn_ = filePlansOwn_ && plan.exact;
    fileKinds_ = contentKinds(plans_);
    const auto start = reinterpret_cast<std::uintptr_t>(area_);
    if (areaBytes >= kReleaseFrom) {
      firstPage_ = start / kPage;
      pageLeft_.assign((start + areaBytes - 1) / kPage - firstPage_ + 1, 0);
      for (const SectionEntry& sec : secs_) tally(sec, +1);
    }
  }
  ~FileSections() override {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    for (auto& [index, job] : jobs_) drop(*job);
    for (auto& job : overtaken_) drop(*job);
  }

  void load(GxObject* body) override {
    auto it = of_.find(body);
    if (it == of_.end()) return;
    const std::uint32_t index = it->second;
    SectionEntry& sec = secs_[index];
    of_.erase(it);
    std::unique_ptr<Job> job = take(index, true);
    std::string err;
    std::vector<std::uint8_t> space;
    const runtime::MapGuard* guard = buffer_.get_deleter().guard;
    if (sec.inFile && runtime::MappingCutShort(guard)) {
      reportLoss("The neutral file was cut short while its model was in use; the " + bodyAndPart(body) +
                 " is left empty");
    } else if (!(job && adopt(*job, sec)) && decode(sec, &err, space, sec.image) != 0) {
      reportLoss("The neutral file's record of the " + bodyAndPart(body) + " is damaged; the body is left empty: " +
                 err);
    } else if (sec.inFile && runtime::MappingCutShort(guard)) {
      reportProblem("The neutral file was cut short while a body was read from it; the body may hold zeros "
                    "in place of its data");
    } else if (!sec.inFile) {
      sec.loadedFromFile = false;
      // Kept deflated, it stays so for a release that finds nothing changed; kept inflated, the
      // same bytes serve.
      if (sec.inflated) sec.asLoaded = std::move(space);
      else sec.asLoaded = std::move(sec.kept);
    } else {
      // A mapped file's pages given back come in again from the file; those of a file read
      // into memory are gone: copied now.
      if (!mapped()) sec.asLoaded.assign(area_ + sec.at, area_ + sec.at + sec.bytes);
      sec.loadedFromFile = true;
    }
    if (job) retire(std::move(job));
    if (!sec.inFile) {
      if (sec.asLoaded.empty()) std::vector<std::uint8_t>().swap(sec.kept);
      return;
    }
    sec.inFile = false;
    const bool firstRead = !sec.readBefore;
    sec.readBefore = true;
    // A mapped file stays while sections may go back to it; one read into memory goes with
    // its last section.
    if (--inFile_ == 0 && !mapped()) {
      finishOvertaken();  // their workers read the bytes
      buffer_.reset();  // the last section is in
      pageLeft_.clear();
    } else if (!pageLeft_.empty() && firstRead) {
      tally(sec, -1);
    }
    decodeAhead(index);
    prefetchNext();
  }
  // The next bodies' adoptions read what their workers wrote and the index's slots they file
  // into, each a miss of the cache that the adoption waited for in turn, most of its time: asked
  // for as this load ends, they come in while the conversion goes on. Bodies are mostly loaded in
  // the file's order, a window's one after another: the next are the window's first jobs, and
  // the second gets a load's lead as well.
  void prefetchNext() {
    const Job* done[kPrefetchJobs] = {};
    {
      const std::lock_guard<std::mutex> hold(lock_);
      for (std::size_t k = 0; k < kPrefetchJobs && k < jobs_.size(); ++k) {
        Job& job = *jobs_[k].second;
        if (job.state == kDone && job.ok && !job.asked) {
          job.asked = true;
          done[k] = &job;
        }
      }
    }
    // Done: their workers no longer touch them. With each, the section's last byte, which the
    // adoption reads to see the file whole, and the body's fields it takes.
    for (const Job* next : done) {
      if (!next) continue;
      prefetchAdoption(next->members.data(), next->count, next->ids);
      __builtin_prefetch(area_ + next->at + next->bytes - 1);
      const auto* fields = reinterpret_cast<const char*>(next->fields.get());
      for (std::size_t k = 0; k < sizeof(GxBody); k += 64) __builtin_prefetch(fields + k);
    }
  }
  bool mapped() const { return buffer_ && buffer_.get_deleter().mapped != 0; }
  // What a loaded body was loaded from (n bytes), inflated; null when it is not at hand.
  const std::uint8_t* loadedBytes(const SectionEntry& sec, std::size_t* n) const {
    if (!sec.asLoaded.empty()) {
      *n = sec.asLoaded.size();
      return sec.asLoaded.data();
    }
    if (!sec.loadedFromFile || !mapped() || runtime::MappingCutShort(buffer_.get_deleter().guard)) return nullptr;
    *n = sec.bytes;
    return area_ + sec.at;
  }
  // The section of a body not loaded yet, to read as the file has it in in (inflated into space
  // when kept deflated); null when there is none.
  const SectionEntry* pendingSection(const GxObject* body, std::vector<std::uint8_t>& space, In& in) {
    auto it = of_.find(body);
    if (it == of_.end()) return nullptr;
    const SectionEntry& sec = secs_[it->second];
    const std::uint8_t* p = plainOf(sec, space);
    if (!p) return nullptr;
    in = In{p, p + sec.bytes};
    return &sec;
  }
  long listSize(const GxObject* body, const char* field) override {
    std::vector<std::uint8_t> space;
    In in{nullptr, nullptr};
    const SectionEntry* pending = pendingSection(body, space, in);
    if (!pending) return -1;
    const SectionEntry& sec = *pending;
    if (!in.skip(std::size_t(sec.count) * 2) || !skipValue<CompactGet>(in, wire::REFS, 0)) return -1;
    const auto& plans = plansOf(sec);
    auto plan = plans.find(GxBody::kKind);
    if (plan == plans.end()) return -1;
    for (const wire::FieldDesc& f : plan->second.fileFields) {
      std::uint32_t n;
      if (f.code == wire::REFS && f.name == field) return CompactGet::count(in, n) ? long(n) : -1;
      if (!skipValue<CompactGet>(in, f.code, f.len)) return -1;
    }
    return -1;
  }
  // Walks the section's records without making any object: only a body with members of a
  // probed kind costs more than a look at its table of kinds. Each kind's fields are looked up
  // once a walk, not once a record, and values of one or two bytes (most of a section's) are
  // stepped over in place: the walk of every body of a large assembly was the one thing the
  // export's plan did before any part converted.
  int holdsMember(const GxObject* body, const MemberProbe* probes, std::size_t n) override {
    std::vector<std::uint8_t> space;
    In in{nullptr, nullptr};
    const SectionEntry* pending = pendingSection(body, space, in);
    if (!pending) return -1;
    const SectionEntry& sec = *pending;
    if (!in.need(std::size_t(sec.count) * 2)) return -1;
    const std::uint8_t* kinds = in.p;
    auto kindAt = [&](std::uint32_t i) {
      std::uint16_t k;
      std::memcpy(&k, kinds + std::size_t(i) * 2, 2);
      return k;
    };
    bool fieldsToRead = false;
    for (std::uint32_t i = 0; i < sec.count; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (kindAt(i) == probes[j].kind) {
          if (!probes[j].field) return 1;
          fieldsToRead = true;
        }
    if (!fieldsToRead) return 0;
    in.p += std::size_t(sec.count) * 2;
    ProbeWalks walks(plansOf(sec), probes, n);
    if (!skipValue<CompactGet>(in, wire::REFS, 0) || walks.record(in, GxBody::kKind) != 0) return -1;
    for (std::uint32_t i = 0; i < sec.count; ++i) {
      if (!stepOverHeader(in)) return -1;
      if (const int found = walks.record(in, kindAt(i)); found != 0) return found;
    }
    return 0;
  }
  // A record's fields as the probe walks them, for each kind met: runs of doubles stepped over
  // as one, and where a probed field stands with the value sought.
  class ProbeWalks {
   public:
    ProbeWalks(const std::unordered_map<std::uint16_t, KindPlan>& plans, const MemberProbe* probes, std::size_t n)
        : plans_(plans), probes_(probes), n_(n), steps_(threadSteps()), walks_(threadWalks()) {
      near_.fill(kUnseen);
      steps_.clear();
      walks_.clear();
    }
    // The fields of one record of the kind: 1 when a probed field holds its value, -1 when the
    // record does not read.
    int record(In& in, std::uint16_t kind) {
      const Walk* walk = walkOf(kind);
      if (!walk) return -1;
      for (const Step *step = steps_.data() + walk->first, *end = steps_.data() + walk->last; step < end; ++step) {
        if (step->code != kProbed) {
          if (!stepOver(in, step->code, step->len)) return -1;
          continue;
        }
        std::int32_t v;
        if (!CompactGet::s32(in, v)) return -1;
        if (v == step->value) return 1;
      }
      return 0;
    }

   private:
    static constexpr std::uint8_t kFixed = 0xfe, kProbed = 0xff;  // outside the wire's codes
    static constexpr std::uint64_t kFixedRun = 1u << 20;  // bytes of doubles stepped as one
    struct Step {
      std::uint8_t code;
      std::uint32_t len;  // kFixed: bytes
      std::int32_t value;  // kProbed: the value sought
    };
    struct Walk {
      std::uint16_t kind;
      std::uint32_t first, last;  // its steps in steps_
    };
    static constexpr std::uint16_t kUnseen = 0xffff, kNoPlan = 0xfffe;
    // Kinds below this are found in one look; the others, none of which a body holds, by a search.
    static constexpr std::size_t kNear = 512;

    const Walk* walkOf(std::uint16_t kind) {
      std::uint16_t at = kUnseen;
      if (kind < kNear) {
        at = near_[kind];
      } else {
        for (std::size_t i = 0; i < walks_.size() && at == kUnseen; ++i)
          if (walks_[i].kind == kind) at = static_cast<std::uint16_t>(i);
      }
      if (at == kUnseen) at = make(kind);
      return at == kNoPlan ? nullptr : &walks_[at];
    }
    std::uint16_t make(std::uint16_t kind) {
      auto plan = plans_.find(kind);
      std::uint16_t at = kNoPlan;
      if (plan != plans_.end()) {
        Walk walk{kind, std::uint32_t(steps_.size()), 0};
        for (const wire::FieldDesc& f : plan->second.fileFields) {
          const MemberProbe* probe = nullptr;
          for (std::size_t j = 0; j < n_ && !probe && f.code == wire::I32; ++j)
            if (probes_[j].kind == kind && probes_[j].field && f.name == probes_[j].field) probe = probes_ + j;
          const std::uint64_t fixed = f.code == wire::F64 ? 8 : f.code == wire::F64ARR ? std::uint64_t(f.len) * 8 : 0;
          const bool joins = steps_.size() > walk.first && steps_.back().code == kFixed;
          // A file's schema may give an array any length: one past a run's bound is left to
          // skipValue, which refuses it where the bytes run out.
          if (probe) steps_.push_back({kProbed, 0, probe->value});
          else if (fixed && (joins ? steps_.back().len : 0) + fixed <= kFixedRun) {
            if (joins) steps_.back().len += std::uint32_t(fixed);
            else steps_.push_back({kFixed, std::uint32_t(fixed), 0});
          } else {
            steps_.push_back({f.code, f.len, 0});
          }
        }
        walk.last = std::uint32_t(steps_.size());
        at = static_cast<std::uint16_t>(walks_.size());
        walks_.push_back(walk);
      }
      if (kind < kNear) near_[kind] = at;
      return at;
    }

    const std::unordered_map<std::uint16_t, KindPlan>& plans_;
    const MemberProbe* probes_;
    std::size_t n_;
    std::array<std::uint16_t, kNear> near_;
    // Kept from walk to walk on each thread: a walk's few kinds and steps cost an allocation
    // apiece otherwise, on every thread that asks. Found once a walk: a thread's own variable
    // costs a call into the loader at each use.
    static std::vector<Step>& threadSteps() {
      thread_local std::vector<Step> steps;
      return steps;
    }
    static std::vector<Walk>& threadWalks() {
      thread_local std::vector<Walk> walks;
      return walks;
    }
    std::vector<Step>& steps_;
    std::vector<Walk>& walks_;

   public:
    // The variable-length integer at p when it takes at most four bytes (below 2^28, which
    // every integer, reference and count holds): its bytes, and its value in v; 0 when it is
    // longer or cut short.
    __attribute__((always_inline)) static std::size_t shortVar(const std::uint8_t* p, std::size_t left,
                                                               std::uint32_t& v) {
      v = 0;
      for (std::size_t i = 0; i < 4 && i < left; ++i) {
        v |= std::uint32_t(p[i] & 0x7f) << (7 * i);
        if (p[i] < 0x80) return i + 1;
      }
      return 0;
    }
    // One value stepped over as skipValue<CompactGet> steps over it (false where it fails); a
    // value whose counts and integers are short, without a call.
    __attribute__((always_inline)) static bool stepOver(In& in, std::uint8_t code, std::uint32_t len) {
      const std::uint8_t* p = in.p;
      const std::size_t left = in.left();
      std::uint32_t v;
      switch (code) {
        case kFixed: return in.skip(len);
        case wire::I32: case wire::REF: case wire::I64:
          if (const std::size_t at = shortVar(p, left, v)) return in.p = p + at, true;
          break;
        case wire::TEXT: case wire::BLOB: case wire::CURVE: case wire::SURFACE: case wire::BYTEARR: case wire::F64VEC: {
          const std::size_t at = shortVar(p, left, v);
          if (!at) break;
          std::size_t count = v;
          if (code == wire::BYTEARR && count > len) return false;
          if (code == wire::F64VEC) count *= 8;
          if (count > left - at) return false;
          in.p = p + at + count;
          return true;
        }
        case wire::REFS: {
          std::size_t at = shortVar(p, left, v);
          if (!at) break;
          for (std::uint32_t k = 0, refs = v; k < refs; ++k) {
            const std::size_t one = shortVar(p + at, left - at, v);
            if (!one) {
              at = 0;
              break;
            }
            at += one;
          }
          if (!at) break;
          in.p = p + at;
          return true;
        }
        case wire::I32VEC: case wire::TEXTVEC: case wire::I64VEC:
          if (left && p[0] == 0) return in.p = p + 1, true;
          break;
        default: break;
      }
      return skipValue<CompactGet>(in, code, len);
    }
  };
  // A record's flags, id, owner, scope and attributes stepped over, as the load reads them.
  static bool stepOverHeader(In& in) {
    std::uint32_t v;
    std::size_t flags = ProbeWalks::shortVar(in.p, in.left(), v);
    if (flags > 2) flags = 0;  // below 2^14 is a flags value; above, the load's check decides
    const std::size_t id = flags ? ProbeWalks::shortVar(in.p + flags, in.left() - flags, v) : 0;
    const std::size_t owner = id ? ProbeWalks::shortVar(in.p + flags + id, in.left() - flags - id, v) : 0;
    const std::size_t scope =
        owner ? ProbeWalks::shortVar(in.p + flags + id + owner, in.left() - flags - id - owner, v) : 0;
    if (scope) {
      in.p += flags + id + owner + scope;
      return ProbeWalks::stepOver(in, wire::REFS, 0);
    }
    std::uint16_t flagBits;
    std::int64_t idValue;
    std::uint32_t ref;
    return CompactGet::flags(in, flagBits) && CompactGet::s64(in, idValue) && CompactGet::ref(in, ref) &&
           CompactGet::ref(in, ref) && skipValue<CompactGet>(in, wire::REFS, 0);
  }
  bool encodeBack(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& bytes,
                  std::vector<const GxObject*>& outside) override {
    // Runs on several threads at once, beside the thread that goes on changing the rest of the
    // model: reads only the body, its members and what the source holds of it. A body built in
    // memory, with no file bytes, is entered by takeBack.
    auto at = all_.find(body);
    const bool built = at == all_.end() && body->kind == GxBody::kKind;
    if ((!built && at == all_.end()) || n == 0 || (!built && secs_[at->second].inFile)) return false;
    std::uint32_t live = 0;
    if (!encodeContents(body, members, n, bytes, outside, &live)) return false;
    if (!built) {
      // Contents that encode as they were loaded are given back as they came, neither encoded
      // into a new section nor deflated again: said by leaving bytes empty.
      const SectionEntry& sec = secs_[at->second];
      std::size_t wasBytes = 0;
      const std::uint8_t* was = loadedBytes(sec, &wasBytes);
      if (live == sec.count && was && bytes.size() == wasBytes && std::memcmp(bytes.data(), was, wasBytes) == 0) {
        bytes.clear();
        return true;
      }
    }
    packBack(bytes, live);
    return true;
  }
  bool unchanged(const GxObject* body, GxObject* const* members, std::size_t n) override {
    auto at = all_.find(body);
    if (at == all_.end()) return false;
    const SectionEntry& sec = secs_[at->second];
    // Without the bytes it was loaded from, an unchanged body has nothing to keep.
    std::size_t wasBytes = 0;
    if (sec.image.empty() || sec.inFile || !loadedBytes(sec, &wasBytes)) return false;
    thread_local std::vector<std::uint8_t> now;
    const std::size_t bytes = imageOf(const_cast<GxObject*>(body), members, n, now);
    return bytes == sec.image.size() && std::memcmp(now.data(), sec.image.data(), bytes) == 0;
  }
  // What encodeBack hands takeBack: the section, deflated when that saves a quarter or more,
  // then its size inflated (0: as it is) and its member count. A box's body then keeps about a
  // third of its bytes; level 1, as releasing must stay cheap. Within the allowance the run set,
  // bodies stay as they are: deflating them and inflating them again for the file cost a sixth
  // of an import, and the run sizes the allowance by what its peak can take.
  void packBack(std::vector<std::uint8_t>& bytes, std::uint32_t count) {
    const std::uint32_t inflated = pack(bytes);
    Out enc(bytes);
    enc.u32(inflated);
    enc.u32(count);
  }
  // Deflates the section as packBack does; its size inflated, or 0 when it stays as it is.
  std::uint32_t pack(std::vector<std::uint8_t>& bytes) {
    const std::size_t plain = bytes.size();
    if (plain >= 256 && plain < UINT32_MAX && !keepPlain(plain)) {
      thread_local std::vector<std::uint8_t> packed;
      uLongf n = compressBound(static_cast<uLong>(plain));
      packed.resize(n);
      if (compress2(packed.data(), &n, bytes.data(), static_cast<uLong>(plain), 1) == Z_OK && n <= plain - plain / 4) {
        bytes.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<std::uint32_t>(plain);
      }
    }
    return 0;
  }
  // Kept without the trailer packBack writes: appending it to a section sized to its bytes
  // copied the whole section again, twice (to grow, then to shrink back), at every part a
  // worker converted.
  void keepBuilt(GxObject* body, std::vector<std::uint8_t> section, std::uint32_t count) override {
    const std::uint32_t inflated = pack(section);
    keepSection(body, std::move(section), inflated, count);
  }
  // Takes the bytes from the allowance when they fit. Bytes that do not fit are handed back to
  // the count, so that a smaller body after a large one may still fit, and bodies given back on
  // several threads at once never take more than the allowance together.
  bool keepPlain(std::size_t plain) {
    const std::size_t allowance = keptPlainBytes.load(std::memory_order_relaxed);
    if (plain > allowance) return false;
    if (plainKept_.fetch_add(plain, std::memory_order_relaxed) <= allowance - plain) return true;
    plainKept_.fetch_sub(plain, std::memory_order_relaxed);
    return false;
  }
  void takeBack(GxObject* body, std::vector<std::uint8_t> bytes) override {
    auto at = all_.find(body);
    if (bytes.empty() && at != all_.end() &&
        (!secs_[at->second].asLoaded.empty() || (secs_[at->second].loadedFromFile && mapped()))) {
      SectionEntry& sec = secs_[at->second];
      if (sec.loadedFromFile && mapped()) {
        // Unchanged since the mapped file gave it: the file's bytes serve again, and its pages
        // given back come in again from the file only if the body is used again.
        sec.inFile = true;
        sec.fileBytesKept = true;
        ++inFile_;
      } else if (sec.kept.empty()) {
        sec.kept = std::move(sec.asLoaded);
        sec.inflated = 0;
        sec.bytes = sec.kept.size();
      }
      std::vector<std::uint8_t>().swap(sec.asLoaded);
      lazyAgain(body, at->second);
      return;
    }
    if (bytes.size() < 8) return;
    std::uint32_t inflated = 0, count = 0;
    std::memcpy(&count, bytes.data() + bytes.size() - 4, 4);
    std::memcpy(&inflated, bytes.data() + bytes.size() - 8, 4);
    bytes.resize(bytes.size() - 8);
    keepSection(body, std::move(bytes), inflated, count);
  }
  // The section kept as the body's contents (deflated when inflated is not 0).
  void keepSection(GxObject* body, std::vector<std::uint8_t> bytes, std::uint32_t inflated, std::uint32_t count) {
    auto at = all_.find(body);
    if (at == all_.end()) {
      if (body->kind != GxBody::kKind) return;
      // A body built in memory: no file bytes, only what it gives back.
      at = all_.emplace(body, static_cast<std::uint32_t>(secs_.size())).first;
      secs_.push_back({body, 0, 0, 0, {}, false});
    }
    SectionEntry& sec = secs_[at->second];
    sec.count = count;
    sec.inflated = inflated;
    bytes.shrink_to_fit();
    sec.kept = std::move(bytes);
    sec.bytes = sec.inflated ? sec.inflated : sec.kept.size();
    std::vector<std::uint8_t>().swap(sec.asLoaded);
    lazyAgain(body, at->second);
  }
  // The body's fields go back to a fresh body's until its section is next loaded.
  void lazyAgain(GxObject* body, std::uint32_t section) {
    spend(std::move(secs_[section].image));
    auto& b = static_cast<GxBody&>(*body);
    Reset reset{reinterpret_cast<const char*>(&blank_), reinterpret_cast<char*>(&b)};
    gxVisitFields(b, reset);
    b.attrs = GxAttrList::List{};
    body->flags |= GX_LAZY;
    of_.emplace(body, section);
  }
  bool kept(const GxObject* body, const std::uint8_t** bytes, std::size_t* n, std::uint32_t* count,
            std::size_t* inflated) override {
    auto it = of_.find(body);
    if (it == of_.end()) return false;
    const SectionEntry& sec = secs_[it->second];
    if (sec.inFile) {
      if (!sec.fileBytesKept || runtime::MappingCutShort(buffer_.get_deleter().guard)) return false;
      *bytes = area_ + sec.at;
      *n = sec.bytes;
      *inflated = 0;
    } else {
      *bytes = sec.kept.data();
      *n = sec.kept.size();
      *inflated = sec.inflated;
    }
    *count = sec.count;
    return true;
  }
  void loadAll() override {
    // Loading erases from of_: take the bodies first.
    std::vector<GxObject*> bodies;
    std::size_t members = 0;
    for (const SectionEntry& sec : secs_)
      if (sec.body->flags & GX_LAZY) {
        bodies.push_back(sec.body);
        members += sec.count;
      }
    reserveIds(members);
    for (GxObject* b : bodies) alive(b);
  }

  // Given back in huge-page pieces: smaller ones split the huge pages and cost more than
  // they save.
  static constexpr std::size_t kPage = 2 << 20, kReleaseFrom = 4 << 20;

  const std::uint8_t* bytesOf(const SectionEntry& sec) const { return sec.inFile ? area_ + sec.at : sec.kept.data(); }
  // The section's bytes as the file has them: inflated into space when kept deflated; null
  // when they do not inflate.
  const std::uint8_t* plainOf(const SectionEntry& sec, std::vector<std::uint8_t>& space) const {
    if (sec.inFile || !sec.inflated) return bytesOf(sec);
    space.resize(sec.inflated);
    uLongf got = sec.inflated;
    if (uncompress(space.data(), &got, sec.kept.data(), static_cast<uLong>(sec.kept.size())) != Z_OK ||
        got != sec.inflated)
      return nullptr;
    return space.data();
  }
  // Contents given back are in this library's own layout.
  const std::unordered_map<std::uint16_t, KindPlan>& plansOf(const SectionEntry& sec) {
    if (sec.inFile) return plans_;
    // Made once, on whichever thread first asks: readers of a model no thread changes ask what a
    // body given back holds side by side.
    std::call_once(ownPlansMade_, [&] {
      forEachKind([&](auto* tag) {
        using K = std::remove_pointer_t<decltype(tag)>;
        KindPlan plan;
        plan.fileFields = wire::fieldsOf<K>();
        plan.exact = true;
        for (std::size_t i = 0; i < plan.fileFields.size(); ++i) plan.map.push_back(static_cast<int>(i));
        ownPlans_.emplace(K::kKind, std::move(plan));
      });
      ownKinds_ = contentKinds(ownPlans_);
    });
    return ownPlans_;
  }

  // space gets the section inflated when it is kept deflated.
  // image gets the contents' state as decoded when the section is in this library's layout,
  // so that what they were decoded from can serve again for that state (unchanged).
  int decode(const SectionEntry& sec, std::string* err, std::vector<std::uint8_t>& space,
             std::vector<std::uint8_t>& image) {
    image.clear();
    const auto& plans = plansOf(sec);
    const std::uint8_t* start = plainOf(sec, space);
    if (!start) return fail(err, "the body given back does not inflate");
    In in{start, start + sec.bytes};
    std::vector<std::uint16_t> kinds;
    if (!readKinds(contentKindsOf(sec), in, sec.count, kinds, err)) return 1;
    GxObject* body = sec.body;
    std::vector<GxObject*> objs(std::size_t(sec.count) + 3, nullptr);
    objs[1] = model();
    objs[2] = body;
    createContents(body, sec.count, kinds.data(), objs.data() + 3);
    GxObject* const* members = objs.data() + 3;
    auto undo = [&](const std::string& why) {
      for (std::uint32_t i = 0; i < sec.count; ++i) members[i]->flags |= GX_DEAD;
      auto& b = static_cast<GxBody&>(*body);
      Reset reset{reinterpret_cast<const char*>(&blank_), reinterpret_cast<char*>(&b)};
      gxVisitFields(b, reset);
      b.attrs = GxAttrList::List{};
      return fail(err, why);
    };
    std::string why;
    if (!fill(plans, in, objs, sec.count, static_cast<GxBody&>(*body), err, &why)) return undo(why);
    // Owner chains must end; they leave the section only for the body or the model.
    const std::uint32_t first = sec.count ? members[0]->serial : 0;
    auto local = [&](const GxObject* o) -> std::size_t {
      return o && o->serial >= first && o->serial - first < sec.count && members[o->serial - first] == o
                 ? o->serial - first + 1 : 0;
    };
    if (!ownerChainsEnd(members, sec.count, local)) return undo("objects own each other in a cycle");
    if (indexLoaded(members, sec.count) != 0) return undo("two objects of one kind share an id");
    if (sec.count && (!sec.inFile || filePlansOwn_)) {
      thread_local std::vector<std::uint8_t> scratch;
      const std::size_t n = imageOf(body, members, sec.count, scratch);
      image.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return 0;
  }
  // The object table at the start of a section: the kinds of its count members, each one a
  // body's contents may hold.
  // Kinds by code, as readKinds asks of each object: a look-up in the plans cost more than the
  // rest of the table's reading.
  using KindSet = std::bitset<65536>;
  static KindSet contentKinds(const std::unordered_map<std::uint16_t, KindPlan>& plans) {
    KindSet kinds;
    for (const auto& [k, plan] : plans)
      // Annotations belong to representations and trees, never to a body's contents.
      if (k != GxModel::kKind && k != GxBody::kKind && k < GxAnnotation::kKind) kinds.set(k);
    return kinds;
  }
  // The kinds a section may hold, by the layout plansOf reads it in (and once that made them).
  const KindSet& contentKindsOf(const SectionEntry& sec) const { return sec.inFile ? fileKinds_ : ownKinds_; }
  static bool readKinds(const KindSet& known, In& in, std::uint32_t count, std::vector<std::uint16_t>& kinds,
                        std::string* err) {
    kinds.resize(count);
    if (!in.need(std::size_t(count) * 2)) return fail(err, "truncated object table"), false;
    if (count) std::memcpy(kinds.data(), in.p, std::size_t(count) * 2);
    in.p += std::size_t(count) * 2;
    for (std::uint16_t k : kinds)
      if (!known[k]) return fail(err, "object of kind " + std::to_string(k) + " where none can be"), false;
    return true;
  }
  // Reads the body's stored fields into fields, and the members (objs from 3 on, made for the
  // object table) from in, which stands past the table; false with the reason in why. Touches
  // nothing of the store but what it is given: runs on other threads too.
  static bool fill(const std::unordered_map<std::uint16_t, KindPlan>& plans, In& in, const std::vector<GxObject*>& objs,
                   std::uint32_t count, GxBody& fields, std::string* err, std::string* why) {
    GxObject* const* members = objs.data() + 3;
    Decoder<CompactGet> d{&in, objs, err, true, nullptr, nullptr, 0, {}, {}};
    if (!d.readRefs(d.attrs, 0, "attributes")) return *why = *err, false;
    if (!decodeFields(fields, in, plans.at(GxBody::kKind), d)) return *why = "body: " + *err, false;
    fields.attrs = d.attrs;
    for (std::uint32_t i = 0; i < count; ++i) {
      GxObject* o = members[i];
      if (!d.header(o)) return *why = d.ok ? "truncated object record" : *err, false;
      const KindPlan& plan = plans.at(o->kind);
      if (!withKind(*o, [&](auto& k) { decodeFields(k, in, plan, d); }) || !d.ok)
        return *why = std::string(kindName(o->kind)) + ": " + *err, false;
    }
    if (in.left() != 0) return *why = "unexpected bytes after the last object", false;
    return true;
  }

  // ---- bodies decoded ahead ----------------------------------------------------------------
  // While the converting thread works on one body, workers decode the next few sections of the
  // file into objects the store does not know yet, in room the store set aside; the load of a
  // body takes them over as they are (adopt), or, whenever anything is amiss, drops them and
  // decodes the section itself, so that what it reports comes where and as it always did.
  enum : int { kQueued, kRunning, kDone };
  struct Job {
    std::uint32_t index;  // its section's
    std::uint32_t count;
    std::size_t at, bytes;
    GxObject* body;
    GxObject* model;
    std::vector<std::uint16_t> kinds;
    unsigned char* room;
    std::size_t roomBytes;
    std::vector<GxObject*> members;  // made by the worker; empty until then
    std::unique_ptr<GxBody> fields;  // the body's stored fields, moved into the body on adoption
    std::size_t firstSerial;  // where the object list is expected to end when it is adopted
    ContentIds ids;           // what its adoption files without reading the members
    std::vector<std::uint8_t> image;
    bool ok = false;
    int state = kQueued;  // under lock_
    bool asked = false;   // what its adoption reads asked for (prefetchNext); the converting thread's
  };
  // Two windows of the export's parts ahead, and at most 2 MB of sections: what is decoded and
  // not yet taken stays within a few megabytes. A window's bodies are loaded together; with one
  // window ahead, the next one's were queued only then, and had one window's conversion to be
  // decoded in, which two workers on a machine busy with the conversion's own workers did not
  // always get (one body in fifteen of a 1,500-part export decoded on the converting thread).
  // Two workers keep ahead of one converting thread.
  static constexpr std::size_t kAheadBodies = 32, kAheadBytes = 2 << 20, kLookFurther = 64;
  static constexpr unsigned kWorkers = 2;
  // Jobs waiting before a worker asleep is woken for them, unless one is within so many sections
  // of the load.
  static constexpr std::size_t kWakeAtJobs = 4, kWantedSoon = 8;
  static constexpr std::size_t kPrefetchJobs = 2;
  // The longest a load waits for the worker on its body's job (a worker decodes a body in about a
  // tenth of a millisecond) before it decodes the body itself.
  static constexpr std::chrono::microseconds kWorkerWait{150};
  // About the sections of two windows of the export's parts, and each fault's pages.
  static constexpr std::size_t kTouchAhead = 1 << 20, kTouchStep = 16 << 10;
  // Sections past a worker's job whose room it works out: past those the loads will queue by
  // the time its job is taken.
  static constexpr std::size_t kRoomsAhead = kLookFurther;

  // Sets workers decoding the sections that follow section index in the file, as far as the
  // window goes; drops what was decoded for sections before it, which were passed over.
  void decodeAhead(std::uint32_t index) {
    const unsigned threads = releaseThreadCount();
    if (threads < 2 || !area_) return;
    while (!jobs_.empty() && jobs_.front().first < index)
      if (std::unique_ptr<Job> passed = take(jobs_.front().first)) retire(std::move(passed));
    if (!overtaken_.empty()) dropOvertaken();
    if (runtime::MappingCutShort(buffer_.get_deleter().guard)) return;
    const std::size_t end = std::min<std::size_t>(secs_.size(), std::size_t(index) + 1 + kLookFurther);
    std::size_t queuedNow = 0;
    std::size_t expectedEnd = allObjects().size() + aheadMembers_;
    bool wake = false;
    for (std::size_t k = std::size_t(index) + 1; k < end && jobs_.size() < kAheadBodies && aheadBytes_ < kAheadBytes;
         ++k) {
      const SectionEntry& sec = secs_[k];
      if (!sec.inFile || sec.count == 0 || jobOf(std::uint32_t(k)) != jobs_.end() || (sec.body->flags & GX_DEAD) ||
          !of_.count(sec.body))
        continue;
      const std::size_t room = roomOf(k);
      if (!room) continue;  // its table of kinds does not read: reported when loaded
      auto job = std::make_unique<Job>();
      job->room = reserveContents(room);
      if (!job->room) break;
      job->roomBytes = room;
      job->index = std::uint32_t(k);
      job->count = sec.count;
      // The bodies are mostly asked for in the file's order, and nothing else is made between:
      // this one's members then follow those of the bodies queued before it.
      job->firstSerial = expectedEnd;
      expectedEnd += sec.count;
      job->at = sec.at;
      job->bytes = sec.bytes;
      job->body = sec.body;
      job->model = model();
      aheadBytes_ += sec.bytes;
      aheadMembers_ += sec.count;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(job.get());
        // A worker asleep is woken for it unless one is on its way, which wakes the next if
        // more wait (a wake costs its waker several microseconds); one awake takes it after
        // what it has. Nor while the jobs waiting are few and none is wanted soon: a load
        // queues one job, for a body a window or two on, and a wake for each cost this thread
        // more than what it waited for.
        if (idle_ > woken_ && woken_ == 0 &&
            (queue_.size() >= kWakeAtJobs || queue_.front()->index <= index + kWantedSoon)) {
          ++woken_;
          wake = true;
        }
      }
      if (wake) work_.notify_one();
      wake = false;
      jobs_.emplace(std::upper_bound(jobs_.begin(), jobs_.end(), std::uint32_t(k),
                                     [](std::uint32_t i, const auto& e) { return i < e.first; }),
                    std::uint32_t(k), std::move(job));
      ++queuedNow;
    }
    if (!queuedNow) return;
    for (unsigned want = std::min(threads - 1, kWorkers); workers_.size() < want;) {
      try {
        workers_.emplace_back([this] { serve(); });
      } catch (...) {
        break;  // no thread to be had: the converting thread decodes what is left
      }
    }
  }
  void serve() {
    runtime::ThreadHeapOnHugePages();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (!stop_ && queue_.empty() && pageDrops_.empty()) {
        ++idle_;
        // Every return counts a wake as arrived, even one that finds its job taken back and
        // sleeps again: a wake counted as on its way and never arriving would keep the next
        // job's wake from being made.
        while (!stop_ && queue_.empty() && pageDrops_.empty()) {
          work_.wait(hold);
          if (woken_) --woken_;
        }
        --idle_;
      }
      if (stop_) return;
      if (!pageDrops_.empty()) {
        dropPages(hold);
        continue;
      }
      Job* job = queue_.front();
      queue_.pop_front();
      job->state = kRunning;
      const bool wake = !queue_.empty() && idle_ > woken_;
      if (wake) ++woken_;
      hold.unlock();
      if (wake) work_.notify_one();
      try {
        decodeApart(*job);
      } catch (...) {
        job->ok = false;  // out of memory: the converting thread decodes it
      }
      // Done is said first: the converting thread may be about to take it back. The job may be
      // gone once it is, so where to touch ahead is read before.
      const std::size_t past = job->ok ? job->at + job->bytes : 0;
      const std::size_t after = std::size_t(job->index) + 1;
      const std::size_t roomsTo = std::min(fileTable_.size(), after + kRoomsAhead);
      hold.lock();
      job->state = kDone;
      if (waiting_) done_.notify_one();
      // The rooms of the sections the loads will queue next, each worked out by one worker.
      const std::size_t roomsFrom = std::max(roomsNext_, after);
      const bool rooms = roomsFrom < roomsTo;
      if (rooms) {
        roomsNext_ = roomsTo;
        ++reading_;
      }
      if (past || rooms) {
        hold.unlock();
        if (past) touchAhead(past);
        for (std::size_t k = roomsFrom; rooms && k < roomsTo; ++k)
          rooms_[k].store(tableRoom(fileTable_[k]) + 1, std::memory_order_relaxed);
        hold.lock();
        if (rooms && --reading_ == 0 && waiting_) done_.notify_one();
      }
    }
  }
  // On a worker: reads only the job, the file's bytes and the kind plans, which stay as they are.
  void decodeApart(Job& job) {
    // The kinds as the room was reserved for them: bytes that read otherwise now (a file cut
    // short) leave the section to the converting thread, which reports them.
    In table{area_ + job.at, area_ + job.at + job.bytes};
    if (!readKinds(fileKinds_, table, job.count, job.kinds, nullptr) ||
        contentBytes(job.kinds.data(), job.kinds.size()) != job.roomBytes)
      return;
    unsigned char* at = job.room;
    job.members.resize(job.count);
    for (std::uint32_t i = 0; i < job.count; ++i) {
      job.members[i] = makeDetached(job.kinds[i], at);
      job.members[i]->serial = i;  // its place among the members until it is adopted
      at += contentBytes(job.kinds[i]);
    }
    std::vector<GxObject*> objs(std::size_t(job.count) + 3, nullptr);
    objs[1] = job.model;
    objs[2] = job.body;
    std::copy(job.members.begin(), job.members.end(), objs.begin() + 3);
    In in{area_ + job.at + std::size_t(job.count) * 2, area_ + job.at + job.bytes};
    job.fields = std::make_unique<GxBody>();
    std::string err, why;
    if (!fill(plans_, in, objs, job.count, *job.fields, &err, &why)) return;
    // By address first: nothing outside the room is read, the body least of all.
    auto local = [&](const GxObject* o) -> std::size_t {
      const auto* a = reinterpret_cast<const unsigned char*>(o);
      return a >= job.room && a < job.room + job.roomBytes ? o->serial + 1 : 0;
    };
    if (!ownerChainsEnd(job.members.data(), job.count, local)) return;
    if (filePlansOwn_) {
      thread_local std::vector<std::uint8_t> scratch;
      const std::size_t n = imageOf(job.fields.get(), job.members.data(), job.count, scratch);
      job.image.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Last: it numbers the members as the store will, where the checks above numbered them
    // among themselves.
    workOutIds(job.members.data(), job.count, job.firstSerial, job.ids);
    job.ok = true;
  }
  // The mapped file's pages past a section, as far as the converting thread will soon read
  // sections' tables of kinds to queue them: the first touch of a page costs a fault (the
  // system maps a few pages around it), which the converting thread took in its loads, about one
  // for every three sections. A worker takes them now, one touch every few pages. Reads only.
  void touchAhead(std::size_t from) const {
    if (!mappedArea_) return;
    const std::size_t end = std::min(areaBytes_, from + kTouchAhead);
    for (std::size_t at = from; at < end; at += kTouchStep) {
      [[maybe_unused]] const volatile std::uint8_t byte = area_[at];
    }
  }
  // The room the members of a file section take, by its table of kinds; 0 when the table does
  // not read (the load reports it). Reads only the file's bytes: any thread.
  struct FileSection {
    std::size_t at, bytes;
    std::uint32_t count;
  };
  std::size_t tableRoom(const FileSection& sec) const {
    if (sec.bytes / 2 < sec.count) return 0;
    const std::uint8_t* p = area_ + sec.at;
    std::size_t room = 0;
    for (std::uint32_t i = 0; i < sec.count; ++i, p += 2) {
      std::uint16_t k;
      std::memcpy(&k, p, 2);
      if (!fileKinds_[k]) return 0;
      room += contentBytes(k);
    }
    return room;
  }
  // The room of file section k's members, as a worker worked it out ahead when it did: the
  // reading of the tables of kinds, the pages' faults with it, was a sixth of a load.
  std::size_t roomOf(std::size_t k) const {
    if (const std::size_t known = rooms_[k].load(std::memory_order_relaxed)) return known - 1;
    return tableRoom(fileTable_[k]);
  }
  // The job of section index, out of the window; null when there is none, or when a worker is
  // still on it: a worker put off by a busy machine may not be back for milliseconds, while
  // this thread decodes a body in a fraction of one. The job is then dropped once done. A job
  // wanted now is waited for a while first: its worker is mostly part of the way through it.
  std::unique_ptr<Job> take(std::uint32_t index, bool wanted = false) {
    auto it = jobOf(index);
    if (it == jobs_.end()) return nullptr;
    std::unique_ptr<Job> job = std::move(it->second);
    jobs_.erase(it);
    aheadBytes_ -= job->bytes;
    aheadMembers_ -= job->count;
    std::unique_lock<std::mutex> hold(lock_);
    if (job->state == kQueued) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), job.get()));
      job->state = kDone;
    }
    if (job->state == kRunning && wanted) {
      waiting_ = true;
      done_.wait_for(hold, kWorkerWait, [&] { return job->state == kDone; });
      waiting_ = false;
    }
    if (job->state == kDone) return job;
    overtaken_.push_back(std::move(job));
    return nullptr;
  }
  // The file's pages no section still to come is on, given back on a worker: each give-back
  // stops every processor the process runs on to drop its translations, a cost the converting
  // thread paid in its loads. Called with lock_ held, which it lets go of meanwhile.
  void dropPages(std::unique_lock<std::mutex>& hold) {
    std::vector<void*> pages;
    pages.swap(pageDrops_);
    ++dropping_;
    hold.unlock();
    for (void* page : pages) runtime::DropPages(page, kPage);
    hold.lock();
    --dropping_;
    if (waiting_) done_.notify_one();
  }
  // Waits for the workers still on overtaken jobs, on the file's pages and on its tables of
  // kinds, then drops those
  // jobs; the pages not yet given back go with the buffer.
  void finishOvertaken() {
    {
      std::unique_lock<std::mutex> hold(lock_);
      pageDrops_.clear();
      roomsNext_ = fileTable_.size();  // the bytes go: no room is worked out from them any more
      auto finished = [this] {
        return dropping_ == 0 && reading_ == 0 &&
               std::all_of(overtaken_.begin(), overtaken_.end(), [](const auto& job) { return job->state == kDone; });
      };
      waiting_ = true;
      done_.wait(hold, finished);
      waiting_ = false;
    }
    dropOvertaken();
  }
  // Drops the overtaken jobs their workers have finished.
  void dropOvertaken() {
    std::vector<std::unique_ptr<Job>> finished;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      for (auto& job : overtaken_)
        if (job->state == kDone) finished.push_back(std::move(job));
      std::erase(overtaken_, nullptr);
    }
    for (auto& job : finished) retire(std::move(job));
  }
  // The decoded contents become the body's, as decode would have made them; false when they
  // cannot (the section did not decode, an id is taken): then decode tells why.
  bool adopt(Job& job, SectionEntry& sec) {
    if (!job.ok) return false;
    if (sec.inFile && mapped()) {
      // Decoded perhaps before the file was cut short: its last byte, read now, tells whether
      // the section is still in the file. If not, decode reads what is left, as it always did.
      [[maybe_unused]] const volatile std::uint8_t last = area_[sec.at + sec.bytes - 1];
      if (runtime::MappingCutShort(buffer_.get_deleter().guard)) return false;
    }
    if (!adoptContents(sec.body, job.room, job.roomBytes, job.members.data(), job.count, job.ids)) return false;
    auto& b = static_cast<GxBody&>(*sec.body);
    Take moved{reinterpret_cast<char*>(job.fields.get()), reinterpret_cast<char*>(&b)};
    gxVisitFields(b, moved);
    b.attrs = job.fields->attrs.list();
    sec.image = std::move(job.image);
    job.members.clear();
    job.room = nullptr;
    decodedAhead.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  void drop(Job& job) {
    dropDetached(job.room, job.roomBytes, job.members.data(), job.members.size());
    job.members.clear();
    job.room = nullptr;
  }
  // Drops a job done with; what is left of it, mostly made on a worker, goes to be freed
  // elsewhere a few jobs at a time: freed here, it waited on that worker's heap lock. So does the
  // image of a body given back, made with its job.
  struct Spent final : Disposable {
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::vector<std::uint8_t>> images;
  };
  static constexpr std::size_t kSpentAtOnce = 16;
  void retire(std::unique_ptr<Job> job) {
    drop(*job);
    keepSpent(&Spent::jobs, std::move(job));
  }
  void spend(std::vector<std::uint8_t> image) {
    if (image.empty() || releaseThreadCount() < 2) return;  // on one thread: freed here, at once
    keepSpent(&Spent::images, std::move(image));
  }
  template <class T>
  void keepSpent(std::vector<T> Spent::*list, T item) {
    try {
      if (!spent_) spent_ = std::make_unique<Spent>();
      ((*spent_).*list).push_back(std::move(item));
    } catch (...) {
      return;  // out of memory: freed here
    }
    if (spent_->jobs.size() + spent_->images.size() >= kSpentAtOnce) disposeElsewhere(std::move(spent_));
  }
  // Moves each field of the object at from into the same field of the object at base.
  struct Take {
    char* from;
    char* base;
    template <class T> T& source(T& f) { return *reinterpret_cast<T*>(from + (reinterpret_cast<char*>(&f) - base)); }
    template <class T> void operator()(const char*, T& f) { f = std::move(source(f)); }
    void operator()(const char*, GxCurveBox& f) {
      f.reset(source(f).p);
      source(f).p = nullptr;
    }
    void operator()(const char*, GxSurfaceBox& f) {
      f.reset(source(f).p);
      source(f).p = nullptr;
    }
  };

  static int fail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return 1;
  }
  // Puts each field back to its value in a fresh object.
  struct Reset {
    const char* from;
    char* base;
    template <class T> void operator()(const char*, T& f) {
      f = *reinterpret_cast<const T*>(from + (reinterpret_cast<char*>(&f) - base));
    }
  };
  // Counts a section's bytes onto its pages (step +1), or off them once it is in (-1), giving
  // back the pages that no section still to come is using.
  void tally(const SectionEntry& sec, int step) {
    const auto a = reinterpret_cast<std::uintptr_t>(area_ + sec.at);
    const auto e = a + sec.bytes;
    for (std::uintptr_t p = a / kPage; p * kPage < e; ++p) {
      const std::uintptr_t lo = std::max(a, p * kPage), hi = std::min(e, (p + 1) * kPage);
      std::uint32_t& n = pageLeft_[p - firstPage_];
      if (step > 0) {
        n += static_cast<std::uint32_t>(hi - lo);
      } else if ((n -= static_cast<std::uint32_t>(hi - lo)) == 0) {
        auto* page = reinterpret_cast<void*>(p * kPage);
        // Only pages wholly inside the buffer: the allocator keeps its own bytes around it.
        if (p * kPage < bufLo_ || (p + 1) * kPage > bufHi_) continue;
        // A worker gives it back when it next wakes for a section (the loads that count pages
        // off mostly queue sections, whose wake then serves both): a wake of its own costs
        // this thread as much as the give-back. One is made only when every worker sleeps and
        // none is on its way, as when nothing is left to queue, so that a page never stays
        // for the rest of the file. Without workers, here.
        bool handed = false, wake = false;
        if (!workers_.empty()) {
          try {
            const std::lock_guard<std::mutex> hold(lock_);
            pageDrops_.push_back(page);
            handed = true;
            if (idle_ == workers_.size() && woken_ == 0) {
              ++woken_;
              wake = true;
            }
          } catch (...) {
            // Out of memory: given back here.
          }
        }
        if (wake) work_.notify_one();
        if (!handed) runtime::DropPages(page, kPage);
      }
    }
  }

  std::atomic<std::size_t> plainKept_{0};  // bytes given back and kept undeflated, ever
  LargeBuffer buffer_;
  const std::uint8_t* area_;
  std::unordered_map<std::uint16_t, KindPlan> plans_;
  std::vector<SectionEntry> secs_;
  std::unordered_map<const GxObject*, std::uint32_t> of_;  // bodies still to load
  std::unordered_map<const GxObject*, std::uint32_t> all_;
  std::unordered_map<std::uint16_t, KindPlan> ownPlans_;
  std::once_flag ownPlansMade_;
  KindSet fileKinds_, ownKinds_;  // the kinds the sections may hold, by plans_ and ownPlans_
  std::size_t inFile_ = 0;  // sections whose bytes are the file's
  std::size_t areaBytes_ = 0;
  bool mappedArea_ = false;  // the sections' bytes are a mapped file's, which stays mapped
  bool filePlansOwn_ = true;  // the file lays out every kind as this library does
  std::uintptr_t firstPage_ = 0, bufLo_ = 0, bufHi_ = 0;
  std::vector<std::uint32_t> pageLeft_;  // bytes of sections not yet in, per page
  GxBody blank_;
  // By section, in order: the window. A few dozen at most, looked up at every load: in a tree
  // each look was a walk of nodes the cache had lost.
  using Jobs = std::vector<std::pair<std::uint32_t, std::unique_ptr<Job>>>;
  Jobs jobs_;
  Jobs::iterator jobOf(std::uint32_t index) {
    auto it = std::lower_bound(jobs_.begin(), jobs_.end(), index,
                               [](const auto& e, std::uint32_t i) { return e.first < i; });
    return it != jobs_.end() && it->first == index ? it : jobs_.end();
  }
  std::size_t aheadBytes_ = 0;                           // the window's section bytes
  std::size_t aheadMembers_ = 0;                         // and their members
  // The file's sections as the file has them, which workers read while secs_ changes.
  std::vector<FileSection> fileTable_;
  // Each file section's room worked out by a worker (0: not yet, else the room + 1).
  std::unique_ptr<std::atomic<std::size_t>[]> rooms_;
  std::size_t roomsNext_ = 0;  // under lock_: the first section no worker took for its room
  unsigned reading_ = 0;       // under lock_: workers reading tables of kinds for their rooms
  // guards queue_, overtaken_, states, stop_, pageDrops_, dropping_, idle_, woken_, roomsNext_, reading_
  std::mutex lock_;
  std::condition_variable work_, done_;
  bool waiting_ = false;                                 // the converting thread waits on done_
  std::vector<void*> pageDrops_;                         // the file's pages a worker is to give back
  unsigned dropping_ = 0;                                // workers giving pages back
  std::deque<Job*> queue_;                               // jobs no worker has begun, in order
  std::vector<std::unique_ptr<Job>> overtaken_;          // taken while a worker was on them
  std::unique_ptr<Spent> spent_;                         // jobs done with, to be freed elsewhere
  unsigned idle_ = 0, woken_ = 0;                        // workers asleep, and woken but not yet up
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

}  // namespace gux::vzt

namespace gux {
std::size_t setKeptPlainBytes(std::size_t bytes) { return vzt::keptPlainBytes.exchange(bytes); }

std::unique_ptr<LazySource> newSectionSource() {
  return std::make_unique<vzt::FileSections>(vzt::LargeBuffer{}, 0, nullptr, 0,
                                             std::unordered_map<std::uint16_t, vzt::KindPlan>{},
                                             std::vector<vzt::SectionEntry>{});
}
}  // namespace gux

namespace gux::vzt {

std::size_t sectionsDecodedAhead() { return decodedAhead.load(std::memory_order_relaxed); }

void keepSections(LargeBuffer buffer, std::size_t bufferBytes, const std::uint8_t* area,
                  std::size_t areaBytes, std::unordered_map<std::uint16_t, KindPlan> plans,
                  std::vector<SectionEntry> sections) {
  for (auto& sec : sections) sec.body->flags |= GX_LAZY;
  // Sections of several huge pages decode into more: their room is taken in huge pages from
  // the first. A small file's bodies stay in small pages.
  constexpr std::size_t kLargeArea = std::size_t(8) << 20;
  if (areaBytes >= kLargeArea) expectLargeContents();
  setLazySource(std::make_unique<FileSections>(std::move(buffer), bufferBytes, area, areaBytes,
                                               std::move(plans), std::move(sections)));
}

}  // namespace gux::vzt
