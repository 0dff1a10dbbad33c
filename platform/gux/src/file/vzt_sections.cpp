#include "file/vzt_sections.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include <runtime/memory.h>

#include "file/section_ahead.h"
#include "file/section_decode.h"
#include "file/section_image.h"
#include "file/section_pages.h"
#include "file/section_probe.h"
#include "log/log_internal.h"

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

// The sections of the bodies of a file just read, decoded when a body is first used. The
// file image is kept until every section is in; pages whose sections are all in are given
// back on the way, so a model read and then walked never holds its file twice.
class FileSections final : public LazySource {
 public:
  FileSections(LargeBuffer buffer, std::size_t bufferBytes, const std::uint8_t* area,
               std::size_t areaBytes, std::unordered_map<std::uint16_t, KindPlan> plans,
               std::vector<SectionEntry> secs)
      : buffer_(std::move(buffer)),
        area_(area),
        pages_(area, areaBytes, reinterpret_cast<std::uintptr_t>(buffer_.get()),
               reinterpret_cast<std::uintptr_t>(buffer_.get()) + bufferBytes),
        plans_(std::move(plans)),
        secs_(std::move(secs)) {
    for (std::uint32_t i = 0; i < secs_.size(); ++i) {
      of_.emplace(secs_[i].body, i);
      all_.emplace(secs_[i].body, i);
      fileBodyMembers_ += secs_[i].count;
    }
    inFile_ = secs_.size();
    std::vector<FileSection> table;
    table.reserve(secs_.size());
    for (const SectionEntry& sec : secs_) table.push_back({sec.at, sec.bytes, sec.count});
    for (const auto& [kind, plan] : plans_) filePlansOwn_ = filePlansOwn_ && plan.exact;
    fileKinds_ = contentKinds(plans_);
    ahead_ = std::make_unique<AheadDecoder>(area_, areaBytes, area_ && mapped(), plans_, fileKinds_, filePlansOwn_,
                                            std::move(table));
    if (pages_.counting())
      for (const SectionEntry& sec : secs_) pages_.add(area_ + sec.at, sec.bytes);
  }

  void load(GxObject* body) override {
    auto it = of_.find(body);
    if (it == of_.end()) return;
    const std::uint32_t index = it->second;
    SectionEntry& sec = secs_[index];
    of_.erase(it);
    std::unique_ptr<AheadDecoder::Job> job = ahead_->take(index, true);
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
    if (job) ahead_->retire(std::move(job));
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
      ahead_->finishOvertaken();  // their workers read the bytes
      buffer_.reset();  // the last section is in
      pages_.stop();
    } else if (pages_.counting() && firstRead) {
      // Given back on a worker when there is one (AheadDecoder::handPage), else here.
      pages_.remove(area_ + sec.at, sec.bytes, [this](void* page) {
        if (!ahead_->handPage(page)) runtime::DropPages(page, SectionPages::kPage);
      });
    }
    decodeAhead(index);
    ahead_->prefetchNext();
  }
  // Workers decoding the sections that follow section index in the file, as far as the window
  // goes; what was decoded for sections before it, which were passed over, dropped.
  void decodeAhead(std::uint32_t index) {
    if (releaseThreadCount() < 2 || decodersWithin(1) == 0 || !area_) return;
    ahead_->passOver(index);
    if (runtime::MappingCutShort(buffer_.get_deleter().guard)) return;
    ahead_->queueAfter(index, secs_, of_);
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
    ahead_->spend(std::move(secs_[section].image));
    auto& b = static_cast<GxBody&>(*body);
    Reset reset{reinterpret_cast<const char*>(&blank_), reinterpret_cast<char*>(&b)};
    gxVisitFields(b, reset);
    b.attrs = GxAttrList::List{};
    body->flags |= GX_LAZY;
    of_.emplace(body, section);
  }
  std::size_t fileBodyMembers() const override { return fileBodyMembers_; }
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
    if (!start) return failWhy(err, "the body given back does not inflate");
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
      return failWhy(err, why);
    };
    std::string why;
    if (!readContents(plans, in, objs, sec.count, static_cast<GxBody&>(*body), err, &why)) return undo(why);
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
  // The kinds a section may hold, by the layout plansOf reads it in (and once that made them).
  const KindSet& contentKindsOf(const SectionEntry& sec) const { return sec.inFile ? fileKinds_ : ownKinds_; }
  // The decoded contents become the body's, as decode would have made them; false when they
  // cannot (the section did not decode, an id is taken): then decode tells why.
  bool adopt(AheadDecoder::Job& job, SectionEntry& sec) {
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

  std::atomic<std::size_t> plainKept_{0};  // bytes given back and kept undeflated, ever
  LargeBuffer buffer_;
  const std::uint8_t* area_;
  SectionPages pages_;
  std::unordered_map<std::uint16_t, KindPlan> plans_;
  std::vector<SectionEntry> secs_;
  std::unordered_map<const GxObject*, std::uint32_t> of_;  // bodies still to load
  std::unordered_map<const GxObject*, std::uint32_t> all_;
  std::unordered_map<std::uint16_t, KindPlan> ownPlans_;
  std::once_flag ownPlansMade_;
  KindSet fileKinds_, ownKinds_;  // the kinds the sections may hold, by plans_ and ownPlans_
  std::size_t inFile_ = 0;  // sections whose bytes are the file's
  std::size_t fileBodyMembers_ = 0;
  bool filePlansOwn_ = true;  // the file lays out every kind as this library does
  GxBody blank_;
  // Last: its workers stop, and the jobs it holds go, before what they read.
  std::unique_ptr<AheadDecoder> ahead_;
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
