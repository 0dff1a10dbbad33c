#include "file/vzt_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include <runtime/exec.h>
#include <runtime/mapguard.h>
#include <runtime/outfile.h>

#include "file/vzt_codec.h"
#include "ann/ann_internal.h"
#include "log/log_internal.h"
#include "file/vzt_sections.h"

namespace gux {
using namespace vzt;
namespace {

const std::uint8_t kMagicVzt[8] = {0x89, 'V', 'Z', 'T', '\r', '\n', 0x1a, '\n'};
const std::uint8_t kMagicQelt[8] = {0x89, 'Q', 'L', 'T', '\r', '\n', 0x1a, '\n'};

int failWith(std::string* err, const std::string& msg) {
  if (err) *err = msg;
  clearModel();
  return 1;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------
std::uint32_t checksum(std::uint16_t version, const std::uint8_t* p, std::size_t n,
                       std::uint32_t crc) {
  if (version >= kVztCompactVersion) return crc32c(crc, p, n);
  return static_cast<std::uint32_t>(crc32_z(crc, p, static_cast<z_size_t>(n)));
}

namespace {

// Where a file being written goes a piece at a time, so that a large model never needs its
// whole image in memory; the payload checksum is summed on the way, by the encoding thread.
// With more than one thread to run on, a helper writes each piece while the next is encoded:
// the write (the copy into the page cache, the file system's blocks for it) costs about as
// much as the encoding and the sum together (when the helper summed too, the encoding thread
// waited for it most of the time). The pieces go out in order either way, so the file is the
// same.
class Sink {
 public:
  Sink(int fd, std::uint16_t version) : fd_(fd), version_(version) {}
  ~Sink() { finish(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  static constexpr std::size_t kChunk = 1 << 20;
  void flush(std::vector<std::uint8_t>& b) {
    const std::size_t skip = first_ ? kVztHeaderSize : 0;
    first_ = false;
    flushed_ += b.size();
    payload_ += b.size() - skip;
    crc_ = checksum(version_, b.data() + skip, b.size() - skip, crc_);
    if (!startHelper()) {
      put(b);
      b.clear();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return !busy_; });
    b.swap(piece_);
    b.clear();
    busy_ = true;
    lock.unlock();
    wake_.notify_one();
  }
  // Every piece handed on is written: the figures below are final.
  void finish() {
    if (!helper_.Started()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    helper_.Wait();
  }
  bool writeAll(const std::uint8_t* p, std::size_t left) {
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Kept here: errno is the writing thread's, and the helper may be the one.
        error_ = n < 0 && errno ? errno : EIO;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }
  std::uint64_t flushed() const { return flushed_; }  // every byte handed on, the header's place included
  std::uint64_t payload() const { return payload_; }
  std::uint32_t crc() const { return crc_; }
  bool good() const { return good_; }
  int error() const { return error_; }  // why the last write failed

 private:
  void put(const std::vector<std::uint8_t>& b) {
    good_ = good_ && writeAll(b.data(), b.size());
    // The file is made durable before it takes its name: its pages go to the disk as they are
    // written, so that the last sync waits for the last of them only, not for the whole file
    // (some 20 ms of a 30 MB file's write here, at its end). Only a start: an error comes
    // from the sync.
    if (good_) ::sync_file_range(fd_, off_t(written_), off_t(b.size()), SYNC_FILE_RANGE_WRITE);
    written_ += b.size();
  }
  bool startHelper() {
    if (helper_.Started()) return true;
    if (triedHelper_) return false;
    triedHelper_ = true;
    // No thread to be had: summed and written here.
    return releaseThreadCount() >= 2 && helper_.Start([this] { work(); });
  }
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return busy_ || stopping_; });
      if (!busy_) return;
      lock.unlock();
      put(piece_);
      piece_.clear();
      lock.lock();
      busy_ = false;
      idle_.notify_one();
    }
  }

  int fd_;
  std::uint16_t version_;
  std::uint32_t crc_ = 0;
  std::uint64_t payload_ = 0;
  std::uint64_t flushed_ = 0;
  std::uint64_t written_ = 0;  // where the next piece goes in the file
  bool good_ = true;
  int error_ = 0;
  bool first_ = true;  // the buffer still starts with the header's place
  bool triedHelper_ = false;
  // The piece the helper works on, and what it is told.
  std::vector<std::uint8_t> piece_;
  bool busy_ = false;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  runtime::Beside helper_;
};


// Sections kept deflated, inflated a window at a time on several threads, the window's
// sections then written in order on the caller's: holds no more than a window besides.
class Inflater {
 public:
  explicit Inflater(const std::vector<Section>& sections) : sections_(sections) {}
  // The plain bytes of deflated section i; null when they do not inflate.
  const std::vector<std::uint8_t>* plain(std::size_t i) {
    if (i < from_ || i >= to_) fill(i);
    else std::vector<std::uint8_t>().swap(plain_[last_]);  // written already
    last_ = i - from_;
    return good_[last_] ? &plain_[last_] : nullptr;
  }

 private:
  static constexpr std::size_t kWindowBytes = std::size_t(4) << 20;
  void fill(std::size_t from) {
    std::size_t to = from, bytes = 0, deflated = 0;
    for (; to < sections_.size() && (to == from || bytes < kWindowBytes); ++to)
      if (sections_[to].kept && sections_[to].keptInflated) {
        bytes += sections_[to].keptInflated;
        ++deflated;
      }
    from_ = from;
    to_ = to;
    plain_.assign(to - from, {});
    good_.assign(to - from, 0);
    std::atomic<std::size_t> next{from};
    auto work = [&] {
      for (std::size_t i; (i = next++) < to;) {
        const Section& s = sections_[i];
        if (!s.kept || !s.keptInflated) continue;
        try {
          std::vector<std::uint8_t>& p = plain_[i - from];
          p.resize(s.keptInflated);
          uLongf got = static_cast<uLongf>(p.size());
          good_[i - from] = uncompress(p.data(), &got, s.kept, static_cast<uLong>(s.keptBytes)) == Z_OK && got == p.size();
        } catch (...) {
          good_[i - from] = 0;  // out of memory: reported as a section that does not inflate
        }
      }
    };
    const std::size_t want = std::min<std::size_t>(releaseThreadCount(), deflated);
    runtime::RunEach(std::max<std::size_t>(want, 1), [&](std::size_t) { work(); });
  }
  const std::vector<Section>& sections_;
  std::size_t from_ = 0, to_ = 0, last_ = 0;
  std::vector<std::vector<std::uint8_t>> plain_;
  std::vector<std::uint8_t> good_;
};

template <class W>
int encodeRecords(Out& enc, std::vector<std::uint32_t>& index,
                  const std::vector<GxObject*>& order, const std::vector<Section>& sections,
                  bool sectioned, std::string* err, Sink* sink) {
  Encoder<W> e{enc, index, err, true, {}, {}};
  auto flush = [&] {
    if (sink && enc.buf().size() >= Sink::kChunk) sink->flush(enc.buf());
  };
  auto pos = [&] { return (sink ? sink->flushed() : 0) + enc.buf().size(); };
  std::vector<std::uint8_t> inSection(index.size(), 0);
  for (const Section& s : sections) inSection[s.body->serial] = 1;
  e.header(*model());
  gxVisitFields(*model(), e);
  for (GxObject* o : order) {
    if (inSection[o->serial]) {
      // The body's place in the main records holds only what finds it; the rest is in its
      // section.
      e.header(*o, false);
      GxBody blank;
      gxVisitFields(blank, e);
    } else {
      e.header(*o);
      withKind(*o, [&](auto& k) { gxVisitFields(k, e); });
    }
    if (!e.ok) return 1;
    flush();
  }
  if (sectioned) {
    // Sections, numbered within themselves: 0 none, 1 the model, 2 the body, 3... members.
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint32_t> bodyIndex;
    sizes.reserve(sections.size());
    for (const Section& s : sections) bodyIndex.push_back(index[s.body->serial]);
    Inflater inflater(sections);
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const Section& s = sections[i];
      const std::uint64_t start = pos();
      if (s.kept && s.keptInflated) {
        const std::vector<std::uint8_t>* plain = inflater.plain(i);
        if (!plain) {
          if (err) *err = "a body given back does not inflate";
          return 1;
        }
        enc.raw(plain->data(), plain->size());
        flush();
        sizes.push_back(pos() - start);
        continue;
      }
      if (s.kept) {
        enc.raw(s.kept, s.keptBytes);
        flush();
        sizes.push_back(pos() - start);
        continue;
      }
      index[s.body->serial] = 2;
      for (std::size_t k = 0; k < s.members.size(); ++k)
        index[s.members[k]->serial] = static_cast<std::uint32_t>(k + 3);
      for (GxObject* m : s.members) enc.u16(m->kind);
      e.refs(s.body->attrs.list());
      withKind(*s.body, [&](auto& k) { gxVisitFields(k, e); });
      for (GxObject* m : s.members) {
        e.header(*m);
        withKind(*m, [&](auto& k) { gxVisitFields(k, e); });
        if (!e.ok) return 1;
        flush();
      }
      sizes.push_back(pos() - start);
    }
    // Section table, then its own size, last in the file.
    const std::uint64_t start = pos();
    enc.var(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      enc.var(bodyIndex[i]);
      enc.var(sections[i].kept ? sections[i].keptCount : sections[i].members.size());
      enc.var(sizes[i]);
    }
    enc.u32(static_cast<std::uint32_t>(pos() - start));
  }
  return e.ok ? 0 : 1;
}

void fillHeader(std::uint8_t* h, const VztHeader& header, std::uint64_t payload,
                std::uint32_t crc) {
  std::memcpy(h, header.qelt ? kMagicQelt : kMagicVzt, 8);
  std::memcpy(h + 8, &header.version, 2);
  std::memcpy(h + 10, &header.revision, 2);
  std::uint32_t flags = 0;
  std::memcpy(h + 12, &flags, 4);
  std::memcpy(h + 16, &header.productId, 4);
  std::memcpy(h + 20, &header.orgCadId, 4);
  std::memcpy(h + 24, &header.executionType, 4);
  std::memcpy(h + 28, header.productVer, 16);
  std::memcpy(h + 44, &crc, 4);
  std::memcpy(h + 48, &payload, 8);
}

template <class W>
int decodeRecords(In& in, const std::vector<GxObject*>& objs,
                  const std::vector<const KindPlan*>& planOf, std::string* err) {
  Decoder<W> d{&in, objs, err, true, nullptr, nullptr, 0, {}, {}};
  const std::size_t count = objs.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    GxObject* o = objs[i + 1];
    if (!d.header(o)) {
      std::string m = d.ok ? "truncated object record " + std::to_string(i + 1)
                           : (err ? *err : std::string());
      return failWith(err, m);
    }
    const KindPlan& plan = *planOf[o->kind];
    bool good = withKind(*o, [&](auto& k) { decodeFields(k, in, plan, d); }) && d.ok;
    if (!good) {
      std::string m = err ? *err : std::string();
      return failWith(err, "object " + std::to_string(i + 1) + " (" + kindName(o->kind) + "): " + m);
    }
  }
  return 0;
}

}  // namespace

// With a sink the image goes out through it in pieces and out ends empty; the header is left
// to the caller, which knows the payload size and checksum only at the end.
static int encode(const VztHeader& header, std::vector<std::uint8_t>& out, std::string* err,
                  Sink* sink) {
  if (header.version < kVztOldestVersion || header.version > kVztVersion) {
    if (err) *err = "cannot write file version " + std::to_string(header.version);
    return 1;
  }
  // Bodies not loaded are written from what they gave back, in this version's layout: the model
  // is never wholly in memory. Older layouts need every body.
  const bool keptAsIs = header.version == kVztVersion;
  if (keptAsIs) settleUnloaded();
  else loadAll();
  const auto& all = allObjects();
  std::vector<std::uint32_t> index(all.size(), 0);
  std::vector<GxObject*> order;
  order.reserve(all.size());
  std::vector<std::uint16_t> leftOut;  // kinds newer than the version, each named once
  for (GxObject* o : all) {
    if (!exists(o)) continue;
    if (kindSince(o->kind) <= header.version) order.push_back(o);
    else if (std::find(leftOut.begin(), leftOut.end(), o->kind) == leftOut.end()) leftOut.push_back(o->kind);
  }
  for (std::uint16_t k : leftOut)
    reportProblem(std::string(kindName(k)) + " not converted: file version " + std::to_string(header.version) +
                  " has no place for it");
  std::vector<Section> sections;
  const bool sectioned = header.version >= kVztSectionVersion;
  if (sectioned) {
    std::vector<std::int32_t> sectionOf;
    sections = planSections(order, all.size(), sectionOf);
    if (!sections.empty())
      std::erase_if(order, [&](const GxObject* o) { return sectionOf[o->serial] >= 0; });
    for (Section& s : sections)
      if (keptAsIs && (s.body->flags & GX_LAZY) && !keptSection(s.body, &s.kept, &s.keptBytes, &s.keptCount, &s.keptInflated)) {
        // settleUnloaded leaves none such.
        if (err) *err = "a body could not be written without loading it";
        return 1;
      }
  }

  for (std::size_t i = 0; i < order.size(); ++i)
    index[order[i]->serial] = static_cast<std::uint32_t>(i + 2);

  out.clear();
  out.reserve(sink ? 2 * Sink::kChunk : kVztHeaderSize + 64 * order.size() + 4096);
  out.assign(kVztHeaderSize, 0);
  Out enc(out);
  // Schema: every kind the version knows, with its stored fields.
  std::uint32_t nKinds = 0;
  forEachKind([&](auto* tag) {
    if (std::remove_pointer_t<decltype(tag)>::kSince <= header.version) ++nKinds;
  });
  enc.u32(nKinds);
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    if (K::kSince <= header.version) writeSchemaKind<K>(enc);
  });
  // Object table: the model first, then every written object.
  enc.u32(static_cast<std::uint32_t>(order.size() + 1));
  enc.u16(GxModel::kKind);
  for (GxObject* o : order) enc.u16(o->kind);
  // Records.
  int rc = header.version >= kVztCompactVersion
               ? encodeRecords<CompactPut>(enc, index, order, sections, sectioned, err, sink)
               : encodeRecords<FixedPut>(enc, index, order, sections, false, err, sink);
  if (rc) return 1;
  if (sink) {
    sink->flush(out);
    return 0;
  }
  std::uint64_t payload = out.size() - kVztHeaderSize;
  fillHeader(out.data(), header, payload,
             checksum(header.version, out.data() + kVztHeaderSize, payload));
  return 0;
}

int encodeModel(const VztHeader& header, std::vector<std::uint8_t>& out, std::string* err) {
  return encode(header, out, err, nullptr);
}

static int parseHeader(const std::uint8_t* data, std::size_t size, VztHeader& h,
                       std::uint64_t& payload, std::uint32_t& crc, std::string* err) {
  auto fail = [&](const std::string& m) {
    if (err) *err = m;
    return 1;
  };
  if (size < 8 || (std::memcmp(data, kMagicVzt, 8) != 0 && std::memcmp(data, kMagicQelt, 8) != 0))
    return fail("not a neutral file (unknown signature)");
  if (size < kVztHeaderSize) return fail("truncated file header");
  h.qelt = std::memcmp(data, kMagicQelt, 8) == 0;
  std::memcpy(&h.version, data + 8, 2);
  std::memcpy(&h.revision, data + 10, 2);
  std::uint32_t flags;
  std::memcpy(&flags, data + 12, 4);
  std::memcpy(&h.productId, data + 16, 4);
  std::memcpy(&h.orgCadId, data + 20, 4);
  std::memcpy(&h.executionType, data + 24, 4);
  std::memcpy(h.productVer, data + 28, 16);
  std::memcpy(&crc, data + 44, 4);
  std::memcpy(&payload, data + 48, 8);
  if (h.version < kVztOldestVersion || h.version > kVztVersion)
    return fail("unsupported file version " + std::to_string(h.version) + " (this library reads " +
                std::to_string(kVztOldestVersion) + " to " + std::to_string(kVztVersion) + ")");
  if (flags != 0) return fail("unsupported file flags");
  return 0;
}


namespace {

// What the records left for the model's sections.
struct DecodedSections {
  std::unordered_map<std::uint16_t, KindPlan> plans;
  std::vector<SectionEntry> secs;
  const std::uint8_t* area = nullptr;
  std::size_t areaBytes = 0;
};

// The payload's checksum. It reads the whole file, tens of megabytes, page by page: with more
// than one thread to run on, helpers work it out while the records are decoded. A CRC-32C is
// summed in runs, one a helper, combined in order: the file's pages are then read on as many
// threads (one helper summed the 1,500-part model's 32 MB in some 25 ms while the decode had long
// ended). The older checksum goes on one helper.
class PayloadChecksum {
 public:
  PayloadChecksum(bool verify, std::uint16_t version, const std::uint8_t* p, std::size_t n) : verify_(verify) {
    if (!verify_) return;
    const unsigned threads = releaseThreadCount();
    if (n < kAsideFrom || threads < 2) {
      sum_ = sumRun(version, p, n);
      return;
    }
    const std::size_t runs =
        version >= kVztCompactVersion ? std::clamp<std::size_t>(n / kRunBytes, 1, threads - 1) : 1;
    runs_ = std::make_unique<Runs>(runs, version, p, n);
    // On the threads that stay with the model to encode its bodies given back: started now,
    // they are up when the first batch is.
    if ((shared_ = startShared(*runs_, runs))) return;
    // Fewer threads, or none, to be had: what is left is summed here.
    helpers_.Start(runs, [this](std::size_t) { runs_->takeAll(); });
  }
  ~PayloadChecksum() { wait(); }
  PayloadChecksum(const PayloadChecksum&) = delete;
  PayloadChecksum& operator=(const PayloadChecksum&) = delete;
  bool aside() const { return runs_ != nullptr; }
  bool matches(std::uint32_t expected) {
    wait();
    return !verify_ || sum_ == expected;
  }

 private:
  // Below this a thread costs more than the sum.
  static constexpr std::size_t kAsideFrom = std::size_t(1) << 20;
  // The least a run's helper sums.
  static constexpr std::size_t kRunBytes = std::size_t(1) << 20;
  // The run's pages of a mapped file mapped in one call first: read a fault at a time, a few
  // pages each, they cost more than the sum. Memory the file was read into is there already.
  static std::uint32_t sumRun(std::uint16_t version, const std::uint8_t* p, std::size_t n) {
    runtime::PopulateMapping(p, n);
    return checksum(version, p, n);
  }
  // Equal runs, the last one shorter, each summed by whichever thread takes it.
  struct Runs final : SharedPieces {
    Runs(std::size_t count, std::uint16_t version, const std::uint8_t* p, std::size_t n)
        : SharedPieces(count), version(version), p(p), each((n + count - 1) / count), sums(count) {
      for (std::size_t r = 0; r < count; ++r) sums[r].second = std::min(each, n - r * each);
    }
    void piece(std::size_t r) override { sums[r].first = sumRun(version, p + r * each, sums[r].second); }
    std::uint16_t version;
    const std::uint8_t* p;
    std::size_t each;
    std::vector<std::pair<std::uint32_t, std::size_t>> sums;  // each run's sum and bytes
  };
  void wait() {
    if (joined_ || !runs_) return;
    if (shared_) {
      finishShared(*runs_);
    } else {
      runs_->takeAll();
      helpers_.Join();
    }
    joined_ = true;
    const auto& sums = runs_->sums;
    sum_ = sums[0].first;
    for (std::size_t r = 1; r < sums.size(); ++r) sum_ = crc32cCombine(sum_, sums[r].first, sums[r].second);
  }
  bool verify_;
  bool joined_ = false, shared_ = false;
  std::uint32_t sum_ = 0;
  std::unique_ptr<Runs> runs_;
  runtime::Crew helpers_;
};

}  // namespace

// The file's schema: each kind it describes, with its fields, into plans.
static int readSchema(In& in, std::unordered_map<std::uint16_t, KindPlan>& plans, std::string* err) {
  std::uint32_t nKinds;
  if (!in.get(nKinds) || !in.need(std::size_t(nKinds) * 8)) return failWith(err, "truncated schema");
  for (std::uint32_t k = 0; k < nKinds; ++k) {
    std::uint16_t code, nFields;
    std::string name;
    if (!in.get(code) || !in.str(name) || !in.get(nFields) || !in.need(std::size_t(nFields) * 9))
      return failWith(err, "truncated schema");
    KindPlan plan;
    plan.fileFields.resize(nFields);
    for (auto& f : plan.fileFields) {
      if (!in.str(f.name) || !in.get(f.code) || !in.get(f.len)) return failWith(err, "truncated schema");
      if (f.code == 0 || f.code > wire::LAST)
        return failWith(err, "unknown value type in the schema of " + name);
    }
    if (!knownKind(code))
      return failWith(err, "object kind " + std::to_string(code) + " (" + name +
                               ") is unknown to this library");
    if (!plans.emplace(code, std::move(plan)).second)
      return failWith(err, "kind " + std::to_string(code) + " described twice");
  }
  return 0;
}

// The file's fields matched with ours by name and type.
static void matchFields(std::unordered_map<std::uint16_t, KindPlan>& plans) {
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    auto it = plans.find(K::kKind);
    if (it == plans.end()) return;
    KindPlan& plan = it->second;
    auto mine = wire::fieldsOf<K>();
    plan.map.assign(mine.size(), -1);
    plan.exact = mine.size() == plan.fileFields.size();
    for (std::size_t i = 0; i < mine.size(); ++i) {
      for (std::size_t j = 0; j < plan.fileFields.size(); ++j) {
        const auto& f = plan.fileFields[j];
        if (f.name == mine[i].name && f.code == mine[i].code && f.len == mine[i].len) {
          plan.map[i] = static_cast<int>(j);
          break;
        }
      }
      if (plan.map[i] != static_cast<int>(i)) plan.exact = false;
    }
  });
}

// The object table: its kinds, and the objects made for them (objs[1] the model, then the rest).
static int readObjectTable(In& in, bool compact, const std::unordered_map<std::uint16_t, KindPlan>& plans,
                           std::vector<std::uint16_t>& kinds, std::vector<GxObject*>& objs, std::string* err) {
  std::uint32_t count;
  if (!in.get(count) || count == 0) return failWith(err, "missing object table");
  // Each object takes at least 2 bytes of table and the smallest record there is.
  const std::size_t minRecord = compact ? CompactGet::kMinRecord : FixedGet::kMinRecord;
  if (!in.need(std::size_t(count) * (2 + minRecord)))
    return failWith(err, "object count larger than the file");
  kinds.resize(count);
  std::memcpy(kinds.data(), in.p, std::size_t(count) * 2);
  in.p += std::size_t(count) * 2;
  if (kinds[0] != GxModel::kKind) return failWith(err, "the first object is not the model");
  objs.assign(std::size_t(count) + 1, nullptr);
  objs[1] = model();
  // Every kind checked before any object is made, in the table's order: the first at fault is
  // the one reported. The model's record is read by its kind's description like any other.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t k = kinds[i];
    if (i > 0 && k == GxModel::kKind) return failWith(err, "a second model in the object table");
    if (!plans.count(k))
      return failWith(err, "object " + std::to_string(i + 1) + " has kind " + std::to_string(k) +
                               " that the schema does not describe");
    if (i > 0 && !contentBytes(k)) return failWith(err, "cannot create object of kind " + std::to_string(k));
  }
  createObjects(count - 1, kinds.data() + 1, objs.data() + 2);
  return 0;
}

// The sections' table, last in the payload and followed by its own size, into kept; the
// sections come before it, and in ends where they begin.
static int readSectionTable(In& in, const std::vector<std::uint16_t>& kinds, const std::vector<GxObject*>& objs,
                            DecodedSections& kept, std::string* err) {
  const std::size_t count = kinds.size();
  std::uint32_t tableBytes;
  if (in.left() < 4) return failWith(err, "missing section table");
  std::memcpy(&tableBytes, in.end - 4, 4);
  if (tableBytes > in.left() - 4) return failWith(err, "section table larger than the file");
  In table{in.end - 4 - tableBytes, in.end - 4};
  std::uint32_t n;
  if (!CompactGet::count(table, n) || !table.need(std::size_t(n) * 3))
    return failWith(err, "truncated section table");
  std::vector<SectionEntry>& secs = kept.secs;
  std::size_t& areaBytes = kept.areaBytes;
  secs.resize(n);
  std::vector<std::uint8_t> taken(count + 1, 0);
  for (auto& sec : secs) {
    std::uint32_t body;
    std::uint64_t bytes;
    if (!CompactGet::ref(table, body) || !CompactGet::count(table, sec.count) || !table.var(bytes))
      return failWith(err, "truncated section table");
    if (body < 2 || body > count || kinds[body - 1] != GxBody::kKind || taken[body])
      return failWith(err, "section of object " + std::to_string(body) + ", which is no body or has one already");
    taken[body] = 1;
    if (bytes > std::uint64_t(table.p - in.p) || std::size_t(sec.count) * (2 + CompactGet::kMinRecord) > bytes)
      return failWith(err, "section sizes do not fit the file");
    sec.body = objs[body];
    sec.at = areaBytes;
    sec.bytes = static_cast<std::size_t>(bytes);
    areaBytes += sec.bytes;
    if (areaBytes > std::size_t(in.end - in.p)) return failWith(err, "section sizes do not fit the file");
  }
  if (table.left() != 0) return failWith(err, "unexpected bytes in the section table");
  const std::uint8_t* tableStart = in.end - 4 - tableBytes;
  if (areaBytes > std::size_t(tableStart - in.p)) return failWith(err, "section sizes do not fit the file");
  kept.area = tableStart - areaBytes;
  in.end = kept.area;
  return 0;
}

// What the model read must hold to before anyone walks it.
static int checkDecoded(const std::vector<GxObject*>& objs, const VztHeader& h, std::string* err) {
  // Owner chains must end: accessors climb them.
  auto fileIx = [&](const GxObject* o) -> std::size_t {
    return !o ? 0 : o == model() ? 1 : o->serial + 2;
  };
  if (!ownerChainsEnd(objs.data() + 1, objs.size() - 1, fileIx))
    return failWith(err, "objects own each other in a cycle");
  if (rebuildIdIndex() != 0) return failWith(err, "two objects of one kind share an id in one scope");
  if (h.version >= kVztAnnotationVersion) {
    std::string why;
    if (!ann::checkLoaded(&why)) return failWith(err, why);
  }
  if (std::string why; !checkStoredValues(&why)) return failWith(err, why);
  return 0;
}

// The model's schema, objects and records from the payload; the sections' table, plans and
// bytes left in kept for the model to keep.
static int decodePayload(const std::uint8_t* body, std::uint64_t payload, const VztHeader& h, std::string* err,
                         DecodedSections& kept) {
  const bool compact = h.version >= kVztCompactVersion;
  In in{body, body + payload};
  std::unordered_map<std::uint16_t, KindPlan>& plans = kept.plans;
  if (int rc = readSchema(in, plans, err)) return rc;
  matchFields(plans);
  std::vector<std::uint16_t> kinds;
  std::vector<GxObject*> objs;
  if (int rc = readObjectTable(in, compact, plans, kinds, objs, err)) return rc;
  // As far as the highest kind the table holds, not every code: fresh pages of a table of
  // every code were faults each.
  std::size_t kindsTo = std::size_t(GxModel::kKind) + 1;
  for (auto& [code, plan] : plans) kindsTo = std::max<std::size_t>(kindsTo, std::size_t(code) + 1);
  std::vector<const KindPlan*> planOf(kindsTo, nullptr);
  for (auto& [code, plan] : plans) planOf[code] = &plan;
  if (h.version >= kVztSectionVersion)
    if (int rc = readSectionTable(in, kinds, objs, kept, err)) return rc;
  int rc = compact ? decodeRecords<CompactGet>(in, objs, planOf, err)
                   : decodeRecords<FixedGet>(in, objs, planOf, err);
  if (rc) return rc;
  if (in.left() != 0) return failWith(err, "unexpected bytes after the last object");
  model()->owner = nullptr;
  model()->scope = nullptr;
  return checkDecoded(objs, h, err);
}

// owned: the buffer data lies in, which the model may keep for its sections; without it the
// section bytes are copied.
static int decodeImpl(const std::uint8_t* data, std::size_t size, std::string* err,
                      bool verifyChecksum, VztHeader* headerOut, LargeBuffer* owned) {
  clearModel();
  VztHeader h;
  std::uint64_t payload;
  std::uint32_t crc;
  if (!data) return failWith(err, "no data");
  if (parseHeader(data, size, h, payload, crc, err)) {
    clearModel();
    return 1;
  }
  if (payload != size - kVztHeaderSize)
    return failWith(err, payload > size - kVztHeaderSize ? "truncated file"
                                                         : "trailing bytes after the model");
  const std::uint8_t* body = data + kVztHeaderSize;
  PayloadChecksum sum(verifyChecksum, h.version, body, payload);
  if (!sum.aside() && !sum.matches(crc)) return failWith(err, "checksum mismatch: the file is damaged");
  DecodedSections kept;
  const int rc = decodePayload(body, payload, h, err, kept);
  // Worked out aside, the checksum still decides first: a damaged file reads as damaged,
  // whatever its records made of it.
  if (sum.aside() && !sum.matches(crc)) return failWith(err, "checksum mismatch: the file is damaged");
  if (rc) return rc;
  auto& [plans, secs, area, areaBytes] = kept;
  if (!secs.empty()) {
    LargeBuffer keep;
    std::size_t keepBytes = 0;
    if (owned) {
      keep = std::move(*owned);
      keepBytes = size;
    } else {
      keep.reset(static_cast<std::uint8_t*>(allocLarge(areaBytes)));
      if (!keep) return failWith(err, "no memory for the file's sections");
      std::memcpy(keep.get(), area, areaBytes);
      area = keep.get();
      keepBytes = areaBytes;
    }
    keepSections(std::move(keep), keepBytes, area, areaBytes, std::move(plans), std::move(secs));
  }
  if (headerOut) *headerOut = h;
  return 0;
}

int decodeModel(const std::uint8_t* data, std::size_t size, std::string* err,
                bool verifyChecksum, VztHeader* headerOut) {
  return decodeImpl(data, size, err, verifyChecksum, headerOut, nullptr);
}

int writeModelFile(const std::string& path, const VztHeader& header, std::string* err) {
  if (header.version < kVztOldestVersion || header.version > kVztVersion) {
    std::vector<std::uint8_t> none;
    return encode(header, none, err, nullptr);
  }
  runtime::OutputFile out;
  std::string why;
  if (!out.Create(path, &why)) {
    if (err) *err = "cannot write " + path + ": " + why;
    return 2;
  }
  const int fd = out.Descriptor();
  Sink sink(fd, header.version);
  std::vector<std::uint8_t> buf;
  if (encode(header, buf, err, &sink) != 0) return 1;  // out removes the temporary
  sink.finish();
  // The header goes last, into the place left for it, once the payload is summed.
  std::uint8_t h[kVztHeaderSize];
  fillHeader(h, header, sink.payload(), sink.crc());
  int error = 0;
  if (!sink.good())
    error = sink.error();
  else if (::lseek(fd, 0, SEEK_SET) != 0)
    error = errno ? errno : EIO;
  else if (!sink.writeAll(h, sizeof h))
    error = sink.error();
  else if (fsync(fd) != 0)
    error = errno ? errno : EIO;
  if (error) {
    if (err) *err = "cannot write " + path + ": " + std::strerror(error);
    return 3;
  }
  if (!out.Commit(&why)) {
    if (err) *err = why;
    return 3;
  }
  return 0;
}

void LargeFree::operator()(std::uint8_t* p) const {
  if (!mapped) {
    freeLarge(p);
    return;
  }
  runtime::ReleaseMapGuard(guard);
  munmap(p, mapped);
}

// A whole file is mapped, read-only: its bytes are decoded where they lie, and the sections of
// its bodies stay there until used. Only when it cannot be mapped (or only its start is
// wanted) is it read into memory, left uninitialised: zero-filling a large file's worth of
// memory before reading over it cost as much as the read itself.
static int readAll(const std::string& path, LargeBuffer& data, std::size_t& got,
                   std::size_t limit, std::string* err) {
  got = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = "cannot open " + path + ": " + std::strerror(errno);
    return 1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err) *err = path + " is not a regular file";
    return 1;
  }
  std::size_t want = static_cast<std::size_t>(st.st_size);
  if (!limit && want > 0) {
    void* map = mmap(nullptr, want, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      if (runtime::MapGuard* guard = runtime::GuardMapping(map, want)) {
        ::close(fd);  // the mapping keeps the file
        data = LargeBuffer(static_cast<std::uint8_t*>(map), LargeFree{want, guard});
        got = want;
        return 0;
      }
      munmap(map, want);
    }
  }
  if (limit && want > limit) want = limit;
  data.reset(static_cast<std::uint8_t*>(allocLarge(want)));
  if (!data) {
    ::close(fd);
    if (err) *err = path + " is too large to read into memory";
    return 1;
  }
  while (got < want) {
    ssize_t n = ::read(fd, data.get() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return 0;
}

int readModelFile(const std::string& path, std::string* err, VztHeader* header) {
  LargeBuffer data;
  std::size_t size = 0;
  if (readAll(path, data, size, 0, err)) {
    clearModel();
    return 1;
  }
  const std::uint8_t* p = data.get();
  // Cut short while mapped, the file reads as zeros from there: whatever the decoding made of
  // them, the model is not the file's.
  const runtime::MapGuard* guard = data.get_deleter().guard;
  const int rc = decodeImpl(p, size, err, true, header, &data);
  if (rc == 0 && runtime::MappingCutShort(guard)) {
    clearModel();
    return failWith(err, "the file was cut short while it was read");
  }
  return rc;
}

int peekModelFile(const std::string& path, VztHeader* header, std::string* err) {
  LargeBuffer data;
  std::size_t size = 0;
  if (!header || readAll(path, data, size, kVztHeaderSize, err)) return 1;
  std::uint64_t payload;
  std::uint32_t crc;
  return parseHeader(data.get(), size, *header, payload, crc, err);
}

}  // namespace gux
