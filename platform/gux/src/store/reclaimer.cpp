#include "store/reclaimer.h"

#include <cstring>
#include <type_traits>

#include <runtime/memory.h>

#include "store/store_internal.h"

namespace gux {

bool Reclaimer::post(Discard& d) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!thread_.Started()) {
    try {
      if (!thread_.Start([this] {
            runtime::ThreadHeapOnHugePages();
            serve();
          }))
        return false;
    } catch (...) {
      return false;  // no memory for the work's record
    }
  }
  // Whole batches go at once: one larger than the bound waits only for an empty queue.
  room_.wait(hold, [&] { return queued_ == 0 || queued_ + d.bytes <= bound_; });
  try {
    queue_.push_back(std::move(d));
  } catch (...) {
    return false;
  }
  queued_ += queue_.back().bytes;
  // Regions wake the thread at once: what they hold counts against the bound. What holds none
  // (what decoding jobs and images leave, a few kilobytes each) waits for a few more: each wake
  // cost the posting thread, the converting one, several microseconds, twice a window.
  if (queue_.back().bytes || !queue_.back().away.empty() || queue_.size() >= kWakeAt) work_.notify_one();
  return true;
}

void Reclaimer::serve() noexcept {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [&] { return stop_ || (!queue_.empty() && !held_); });
    if (queue_.empty()) return;  // stopped, and nothing left
    Discard d = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    hold.unlock();
    discardNow(d);
    if (!d.away.empty()) {
      // Freed: room for the model's thread, which the return, waiting for every processor,
      // would hold up.
      hold.lock();
      queued_ -= d.bytes;
      d.bytes = 0;
      room_.notify_all();
      hold.unlock();
      RegionSpace::returnGrains(d.away);
    }
    hold.lock();
    busy_ = false;
    queued_ -= d.bytes;
    room_.notify_all();
  }
}

void discardNow(Discard& d) {
  constexpr std::size_t header = sizeof(GxObject);
  for (std::size_t i = 0; i < d.objs.size(); ++i) {
    GxObject* o = d.objs[i];
    auto* at = reinterpret_cast<unsigned char*>(o);
    if (d.kinds.empty()) {
      const std::size_t bytes = kindSize(o->kind);
      withKind(*o, [](auto& k) {
        using K = std::remove_reference_t<decltype(k)>;
        k.~K();
      });
      std::memset(at, 0, bytes);
      continue;
    }
    forKindCode(d.kinds[i], [&](auto* tag) { gxDestroyOwnFields(*static_cast<std::remove_pointer_t<decltype(tag)>*>(o)); });
    const std::size_t bytes = kindSize(d.kinds[i]);
    if (bytes > header) std::memset(at + header, 0, bytes - header);
  }
  d.attrs.clear();
  d.extra.reset();
}

// The shared store frees what leaves it on a thread of its own when the run has threads to
// spare; a thread's private store, and a run on one thread, free it in place.
Reclaimer* reclaimerOf(Store& s) {
  if (&s != &sharedStore() || releaseThreadCount() < 2) return nullptr;
  if (!s.reclaimer) {
    try {
      s.reclaimer = std::make_unique<Reclaimer>();
    } catch (...) {
      return nullptr;  // out of memory: freed in place
    }
  }
  return s.reclaimer.get();
}

// Hands d to the freeing thread, its regions given back to the address space now (no object
// is made in them again; that thread zeroes them), and with it the grains left unused, to
// return once it has freed d and what was handed to it before. Freed here when no thread takes
// it, after what that thread holds, which may lie on the same grains.
void freeElsewhere(Store& s, Reclaimer& r, Discard& d) {
  try {
    // Out of memory in the middle: what is not given back stays until the model is cleared.
    for (const auto& [lo, bytes] : d.regions) s.space.giveBack(lo, bytes, true);
    s.space.takeDrops(d.away);
    if (r.post(d)) return;
  } catch (...) {
    // Out of memory: freed here.
  }
  r.drain();
  discardNow(d);
  RegionSpace::returnGrains(d.away);
  s.space.flush();
}

// Returns the grains no region uses any more to the system, once nothing the freeing thread
// still holds lies on them: freed in place, their objects read as zeros only once returned.
void flushInPlace(Store& s) {
  if (s.reclaimer) s.reclaimer->drain();
  s.space.flush();
}

std::size_t bytesAwaitingFreeing() {
  Store& s = sharedStore();
  return s.reclaimer ? s.reclaimer->queued() : 0;
}

void holdFreeing(bool on) {
  if (Reclaimer* r = reclaimerOf(sharedStore())) r->hold(on);
}

void setFreeingBound(std::size_t bytes) {
  if (Reclaimer* r = reclaimerOf(sharedStore())) r->bound(bytes);
}

void disposeElsewhere(std::unique_ptr<Disposable> d) {
  Reclaimer* r = reclaimerOf(store());
  if (!r || !d) return;
  try {
    Discard x;
    x.extra = std::move(d);
    if (!r->post(x)) d = std::move(x.extra);
  } catch (...) {
    // Out of memory: destroyed here.
  }
}

void awaitFreeing() {
  Store& s = sharedStore();
  if (s.reclaimer) s.reclaimer->drain();
}

}  // namespace gux
