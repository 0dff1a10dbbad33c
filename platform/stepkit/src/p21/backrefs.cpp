// References resolved once the instances are read: the values' own, or with values on demand
// the recorded ones laid out as back references, in chunks on several threads.
#include <algorithm>

#include <runtime/exec.h>
#include <runtime/memory.h>
#include <wincompat/crt.h>

#include "p21/parser.h"

namespace stepkit {
namespace p21 __attribute__((visibility("hidden"))) {

void Reader::resolve() {
  // Id index; a number used twice keeps its first instance.
  // Stable: of two equal numbers the one read first stays first.
  // Numbers read in rising order (the usual file) are sorted and none is used twice: nothing
  // to look at.
  const bool readOutOfOrder = im_.orderDirty;
  if (im_.orderDirty) {
    std::stable_sort(im_.order.begin(), im_.order.end(),
                     [](const Instance* a, const Instance* b) { return a->id() < b->id(); });
    im_.orderDirty = false;
    size_t kept = 0;
    for (size_t k = 0; k < im_.order.size(); ++k) {
      Instance* i = im_.order[k];
      if (kept && im_.order[kept - 1]->id() == i->id()) {
        report(Severity::Error, startOf(i), i->id(),
               "duplicate instance number #" + std::to_string(i->id()) + "; this one is dropped");
        Internal::kill(i);
        --im_.alive;
        continue;
      }
      im_.order[kept++] = i;
    }
    im_.order.resize(kept);
  }
  im_.rebuildIdIndex();
  if (!im_.order.empty()) im_.nextId = im_.order.back()->id() + 1;
  if (pager_) {
    resolveRecorded(readOutOfOrder);
  } else {
    resolveValues();
  }
  for (size_t k = 0; k < anchors_.size(); ++k) {
    Instance* t = d_.byId(anchors_[k].second);
    if (!t)
      report(Severity::Error, anchorPos_[k], 0,
             "anchor <" + anchors_[k].first + "> names missing instance #" + std::to_string(anchors_[k].second));
    else
      d_.addAnchor(anchors_[k].first, t);
  }
}

void Reader::resolveValues() {
  for (Instance* i : im_.order) {
    Value* v = Internal::vals(i);
    uint32_t n = Internal::count(i);
    for (uint32_t k = 0; k < n; ++k)
      Internal::forEachRef(v[k], [&](Value& r) {
        if (!Internal::isUnresolved(r)) return;
        uint64_t target = Internal::unresolvedId(r);
        Instance* t = d_.byId(target);
        if (!t)
          report(Severity::Error, startOf(i), i->id(),
                 "reference to missing instance #" + std::to_string(target) + " (read as unset)");
        Internal::resolve(r, t);
      });
  }
}

namespace {
// The instance a recorded reference names, none when its referrer or its target is dead or
// missing (a missing one noted, by its place k among the references).
struct RefTargets {
  Design& d;
  const bool compact;  // numbers 1 to n without gaps: the order is the index
  const std::vector<Instance*>& order;
  Instance* find(RecordedRef& r, std::vector<MissingRef>& missing, size_t k) const {
    if (!Internal::alive(r.from.from())) {
      r.target = 0;
      return nullptr;
    }
    Instance* t = !compact ? d.byId(r.target) : r.target - 1 < order.size() ? order[size_t(r.target - 1)] : nullptr;
    if (!t || !Internal::alive(t)) {
      missing.push_back({k, r.target});
      r.target = 0;
      return nullptr;
    }
    return t;
  }
};
}  // namespace

// The references recorded while reading become the back references, in the order a walk over
// the values by id would give them.
void Reader::resolveRecorded(bool outOfOrder) {
  if (outOfOrder)
    std::stable_sort(refs_.begin(), refs_.end(), [](const RecordedRef& a, const RecordedRef& b) {
      return a.from.from()->id() < b.from.from()->id();
    });
  im_.brOff.reserve(im_.poolSize + 1);
  runtime::PreferHugePagesOf(im_.brOff);
  im_.brOff.assign(im_.poolSize + 1, 0);
  const size_t n = refs_.size();
  unsigned threads = runtime::ThreadsOrCores(opts_.threads);
  im_.indexThreads = std::max(threads, 1u);
  if (opts_.indexRun) im_.indexRun = opts_.indexRun;
  // Looking the targets up touches an instance at random per reference, and so does the
  // scatter of the references into their targets' lists: large files share both out over the
  // threads of the read, in chunks taken by whichever thread is free (a chunk's cost depends on
  // how far its targets lie: the styles at the end of a file point all over it, and equal
  // shares kept one thread at work long after the others).
  const size_t runs = std::max<size_t>(1, std::min<size_t>(threads, n / (2 * kChunkRefs)));
  if (runs == 1)
    resolveRecordedHere();
  else
    resolveRecordedInChunks(runs);
  refs_.release();
  im_.brValid = true;
}

// Each reference becomes its target's place in the pool plus one (0: none), counted for the
// target. A reference to no instance is noted with its chunk and said here after, in the order
// of the references.
void Reader::reportMissing(const std::vector<MissingRef>& missing) {
  for (const MissingRef& m : missing) {
    Instance* from = refs_[m.ref].from.from();
    report(Severity::Error, startOf(from), from->id(),
           "reference to missing instance #" + std::to_string(m.number) + " (read as unset)");
  }
}

// Each target's list begins where the one before it ends; what is returned is where each list's
// next entry goes.
std::vector<uint32_t> Reader::layOutBackRefs() {
  for (size_t i = 1; i < im_.brOff.size(); ++i) im_.brOff[i] += im_.brOff[i - 1];
  im_.brEntries.reserve(im_.brOff.back());
  runtime::PreferHugePagesOf(im_.brEntries);
  im_.brEntries.assign(im_.brOff.back(), Design::Impl::BackRef{0});
  return std::vector<uint32_t>(im_.brOff.begin(), im_.brOff.end() - 1);
}

void Reader::resolveRecordedHere() {
  const RefTargets targets{d_, im_.compact, im_.order};
  uint32_t* const counts = im_.brOff.data() + 1;
  std::vector<MissingRef> missing;
  for (size_t k = 0, n = refs_.size(); k < n; ++k) {
    RecordedRef& r = refs_[k];
    if (Instance* t = targets.find(r, missing, k)) {
      const uint32_t i = Internal::index(t);
      r.target = uint64_t(i) + 1;
      ++counts[i];
    }
  }
  reportMissing(missing);
  std::vector<uint32_t> fill = layOutBackRefs();
  for (const RecordedRef& r : refs_)
    if (r.target) im_.brEntries[fill[r.target - 1]++] = r.from;
}

// A target referred to from one chunk only has its list filled by that chunk's thread, in the
// chunk's order; one referred to from several (a context, a unit, a face with a style) has all
// its references put in place after, in the order of the chunks. Which is which is marked as
// the targets are looked up: the first chunk to refer to a target owns it, and a second one
// makes it shared.
void Reader::resolveRecordedInChunks(size_t runs) {
  const RefTargets targets{d_, im_.compact, im_.order};
  uint32_t* const counts = im_.brOff.data() + 1;
  const size_t n = refs_.size();
  const size_t chunkRefs = std::max(kChunkRefs, n / (size_t(UINT32_MAX) - 2) + 1);
  const size_t chunks = (n + chunkRefs - 1) / chunkRefs;
  constexpr uint32_t kNone = UINT32_MAX, kShared = UINT32_MAX - 1;
  std::vector<uint32_t> owner(im_.poolSize, kNone);
  std::vector<std::vector<MissingRef>> missing(chunks);
  std::vector<std::vector<uint32_t>> later(chunks);  // a chunk's references to shared targets
  // A thread that throws stops the others at their next chunk; the first exception is thrown
  // again once all are done.
  auto inChunks = [&](auto&& each) {
    std::atomic<size_t> next{0};
    runtime::RunEach(runs, [&](size_t) {
      try {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
          each(c, c * chunkRefs, std::min(n, (c + 1) * chunkRefs));
      } catch (...) {
        next.store(chunks);
        throw;
      }
    });
  };
  inChunks([&](size_t c, size_t from, size_t to) {
    const uint32_t me = uint32_t(c);
    for (size_t k = from; k < to; ++k) {
      RecordedRef& r = refs_[k];
      Instance* t = targets.find(r, missing[c], k);
      if (!t) continue;
      const uint32_t i = Internal::index(t);
      r.target = uint64_t(i) + 1;
      std::atomic_ref<uint32_t>(counts[i]).fetch_add(1, std::memory_order_relaxed);
      std::atomic_ref<uint32_t> own(owner[i]);
      uint32_t was = own.load(std::memory_order_relaxed);
      if (was == kNone && own.compare_exchange_strong(was, me, std::memory_order_relaxed)) continue;
      if (was != me && was != kShared) own.store(kShared, std::memory_order_relaxed);
    }
  });
  for (const std::vector<MissingRef>& m : missing) reportMissing(m);
  std::vector<uint32_t> fill = layOutBackRefs();
  Design::Impl::BackRef* const entries = im_.brEntries.data();
  inChunks([&](size_t c, size_t from, size_t to) {
    const uint32_t me = uint32_t(c);
    for (size_t k = from; k < to; ++k) {
      const RecordedRef& r = refs_[k];
      if (!r.target) continue;
      const size_t i = size_t(r.target - 1);
      if (owner[i] == me)
        entries[fill[i]++] = r.from;
      else
        later[c].push_back(uint32_t(k - from));
    }
  });
  for (size_t c = 0; c < chunks; ++c)
    for (uint32_t at : later[c]) {
      const RecordedRef& r = refs_[c * chunkRefs + at];
      entries[fill[size_t(r.target - 1)]++] = r.from;
    }
}

}  // namespace p21
}  // namespace stepkit
