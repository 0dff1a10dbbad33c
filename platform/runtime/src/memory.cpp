#include "runtime/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace runtime {
namespace {
constexpr std::uintptr_t kPage = 4096;

std::uintptr_t Break() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

void Advise(const void* p, std::size_t bytes, int advice) {
  if (bytes) madvise(const_cast<void*>(p), bytes, advice);
}
}  // namespace

void PrepareHeap(const HeapPlan& plan) {
  // A fault costs far more than the bytes it brings (on a virtual machine most of all), and the
  // C library's own settings give blocks of a few MB back to the system at every free and grow
  // the heap by a few pages at a time. One step of growth sized by the input covers the heap of
  // its run: what is not touched costs address space only, while freed memory at the top of the
  // heap stays up to a step, so the step is bounded by what the input lets the peak grow to.
  constexpr std::size_t kLeastStep = std::size_t(64) << 20, kMostStep = std::size_t(768) << 20;
  // Inputs from this size on fill whole huge pages of heap from the start.
  constexpr std::uint64_t kSmallInput = std::uint64_t(16) << 20;
  constexpr int kBlocksOwnMapping = 4 << 20;
  constexpr std::uintptr_t kSmallHeap = std::uintptr_t(8) << 20;
  const std::size_t step = std::clamp(std::size_t(plan.inputBytes / 2 * 5), kLeastStep, kMostStep);
  // One arena for the helpers of a thread that does the work: each arena of its own would keep
  // a step of its own, and the reader's and the release's threads would add their freed memory
  // to the peak (the 5,000-part import on 8 threads: 129 MB against 109 MB with one arena, at
  // the same wall time). Threads that convert side by side allocate all the time, and on one
  // arena they wait for its lock more than they work: one each.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, plan.arenas)));
  mallopt(M_MMAP_THRESHOLD, kBlocksOwnMapping);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * step));
  mallopt(M_TOP_PAD, static_cast<int>(step));
  const std::uintptr_t start = Break();
  // One allocation larger than what is left on top makes the heap take its step now.
  if (void* p = std::malloc(std::size_t(1) << 20)) std::free(p);
  const std::uintptr_t end = Break() & ~(kHugePage - 1);
  // For a small input the first MB stay in small pages, so that a small model does not bring in
  // whole huge pages; a large one fills them anyway, and a small page's first write costs
  // microseconds on a virtual machine.
  const std::uintptr_t small = plan.inputBytes < kSmallInput ? kSmallHeap : 0;
  const std::uintptr_t from = (start + small + kHugePage - 1) & ~(kHugePage - 1);
  if (end > from) AdviseHugePages(reinterpret_cast<void*>(from), end - from);
#if !defined(__SANITIZE_ADDRESS__)
  // Below its first whole huge page the heap can only have small pages, and those are the pages
  // a run writes first (the STEP dictionary's tables, the settings): hundreds of faults. A
  // block that spans them, never written nor freed, sends what follows onto huge pages; it
  // costs address space only.
  if (!small && end > from) {
    void* probe = std::malloc(64);
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    if (at < from && from - at >= kPage) {
      [[maybe_unused]] void* skipped = std::malloc(from - at - 64);
    }
  }
#endif
  // A small input's threads fill a few pages of their heaps: a huge page each would be most of
  // its peak.
  SetThreadHeapsOnHugePages(plan.threadHeapsOnHugePages && plan.inputBytes >= kSmallInput);
}

// A large model read from its file is mostly number lists, millions of small blocks from the
// heap, faulted in 4 kB at a time. Asking for huge pages on the heap as it grows makes each
// fault bring 2 MB and spares the processor most of its address translations: a 1,000-part
// mesh model exports in about two thirds of the time. Only the heap the C library grows by
// moving its break is advised; memory it maps on its own is left as it is.
void AdviseHeapGrowth() {
  constexpr std::uintptr_t kLargeModel = std::uintptr_t(8) << 20;
  constexpr int kGrowthStep = 32 << 20;
  static std::atomic<std::uintptr_t> startAt{0};   // the break at the first call
  static std::atomic<std::uintptr_t> advisedEnd{0};  // zero until the model is large
  const std::uintptr_t now = Break();
  std::uintptr_t start = startAt.load(std::memory_order_relaxed);
  if (start == 0) {
    // The heap grows in large steps from here on, so that most of each step can be advised
    // before anything is put in it; a step costs address space, not memory.
    if (startAt.compare_exchange_strong(start, now)) mallopt(M_TOP_PAD, kGrowthStep);
    return;
  }
  if (now < start || now - start < kLargeModel) return;
  // The first advice covers all the heap has grown by since the first call: the break moves by a
  // whole growth step at once, so most of it is still untouched when the model turns out large,
  // and left out it was the one stretch of the heap in small pages (a 1,500-part model's export
  // faulted in 32 MB of it 4 kB at a time, four times the faults of the whole 750-part one).
  // Pages written already stay small pages.
  std::uintptr_t advised = advisedEnd.load(std::memory_order_relaxed);
  const std::uintptr_t from = advised != 0 ? advised : WholeHugePages(start);
  const std::uintptr_t end = now & ~(kHugePage - 1);
  if (end <= from || !advisedEnd.compare_exchange_strong(advised, end)) return;
  AdviseHugePages(reinterpret_cast<void*>(from), end - from);
}

char* MapHugePages(std::size_t size) {
  // A huge page more, cut down to a start on a 2 MB boundary: only such a block is one.
  void* m = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  char* const at = static_cast<char*>(m);
  char* const block = reinterpret_cast<char*>(WholeHugePages(reinterpret_cast<std::uintptr_t>(at)));
  if (block > at) munmap(at, std::size_t(block - at));
  if (block + size < at + size + kHugePage)
    munmap(block + size, std::size_t(at + size + kHugePage - (block + size)));
  AdviseHugePages(block, size);
  return block;
}

void PreferHugePages(const void* p, std::size_t bytes) {
  const std::uintptr_t b = WholeHugePages(reinterpret_cast<std::uintptr_t>(p));
  const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (e > b) AdviseHugePages(reinterpret_cast<void*>(b), e - b);
}

void AdviseHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  Advise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

void DropPages(const void* p, std::size_t bytes) { Advise(p, bytes, MADV_DONTNEED); }

void DropFileCache(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

void AdviseSequential(const void* p, std::size_t bytes) { Advise(p, bytes, MADV_SEQUENTIAL); }

}  // namespace runtime
