#include "store/crew.h"

#include <algorithm>
#include <new>

#include <runtime/memory.h>

#include "store/store_internal.h"

namespace gux {

void Crew::start(CrewTask* r, Store& s, std::size_t n) {
  // Within the helpers the model's owner left it: its own helpers are busy meanwhile.
  n = crewHelpersWithin(n);
  const std::uint32_t round = round_.load();
  // Fewer threads, or none, to be had: what is left is taken by the model's thread (a batch's
  // encoding when it is settled).
  if (threads_.Size() < n) {
    try {
      threads_.Start(n - threads_.Size(), [this, &s, round](std::size_t) { serve(s, round); });
    } catch (...) {
      // No memory for the work's record: no more threads.
    }
  }
  const std::size_t seats = std::min(n, threads_.Size());
  seats_.store(static_cast<std::ptrdiff_t>(seats));
  task_.store(r);
  round_.fetch_add(1);
  // All at once, though each wake costs this thread several microseconds: woken one by the
  // other, they came too late for a batch settled soon after: this thread then encoded ten times
  // as much of it itself and walked half as much again of the model, more than the wakes cost.
  // Those still looking need none. Only as many as there are seats: the threads started for a
  // file's checksum outnumber those the model's owner leaves its batches, and each one woken for
  // no seat looked on awake before it slept again.
  const std::size_t asleep = asleep_.load();
  if (asleep == 0 || seats == 0) return;
  if (seats >= threads_.Size()) {
    round_.notify_all();
    return;
  }
  for (std::size_t k = 0; k < std::min(seats, asleep); ++k) round_.notify_one();
}

void Crew::serve(Store& s, std::uint32_t seen) noexcept {
  runtime::ThreadHeapOnHugePages();
  encodingBatch = true;
  threadStore = &s;  // the encoder asks which model it is
  for (;;) {
    std::uint32_t now = round_.load();
    const auto until = std::chrono::steady_clock::now() + kLookAhead;
    for (unsigned spins = 0; now == seen; now = round_.load()) {
      if (++spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
        asleep_.fetch_add(1);
        round_.wait(seen);
        asleep_.fetch_sub(1);
        now = round_.load();
        break;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (now == seen) continue;
    seen = now;
    if (stop_.load()) return;
    // Counted busy before the task is read: a finish that took it away first is seen here, or
    // waits for this thread.
    busy_.fetch_add(1);
    if (CrewTask* r = task_.load(); r && seats_.fetch_sub(1) > 0) r->work(s);
    if (busy_.fetch_sub(1) == 1) busy_.notify_all();
  }
}

namespace {
struct SharedTask final : CrewTask {
  explicit SharedTask(SharedPieces& p) : pieces(p) {}
  void work(Store&) override { pieces.takeAll(); }
  SharedPieces& pieces;
};
}  // namespace

bool startShared(SharedPieces& p, std::size_t helpers) {
  if (threadStore || helpers == 0) return false;
  auto* task = new (std::nothrow) SharedTask(p);
  if (!task) return false;
  p.task = task;
  sharedStore().crew.start(task, sharedStore(), helpers);
  return true;
}

void finishShared(SharedPieces& p) {
  auto* task = static_cast<SharedTask*>(p.task);
  if (!task) return;
  p.takeAll();
  sharedStore().crew.finish(task);
  p.task = nullptr;
  delete task;
}

}  // namespace gux
