// A large model read from its file is mostly number lists, millions of small blocks from the
// heap, faulted in 4 kB at a time. Asking for huge pages on the heap as it grows makes each
// fault bring 2 MB and spares the processor most of its address translations: a 1,000-part
// mesh model exports in about two thirds of the time. Only the heap the C library grows by
// moving its break is advised; memory it maps on its own is left as it is.
#include "store/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace gux {
namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
constexpr std::uintptr_t kLargeModel = std::uintptr_t(8) << 20;
constexpr int kGrowthStep = 32 << 20;

std::uintptr_t Break() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

std::atomic<std::uintptr_t> g_start{0};        // the break at the first call
std::atomic<std::uintptr_t> g_advisedEnd{0};   // zero until the model is large
}  // namespace

void adviseHeapGrowth() {
  const std::uintptr_t now = Break();
  std::uintptr_t start = g_start.load(std::memory_order_relaxed);
  if (start == 0) {
    // The heap grows in large steps from here on, so that most of each step can be advised
    // before anything is put in it; a step costs address space, not memory.
    if (g_start.compare_exchange_strong(start, now)) mallopt(M_TOP_PAD, kGrowthStep);
    return;
  }
  if (now < start || now - start < kLargeModel) return;
  std::uintptr_t advised = g_advisedEnd.load(std::memory_order_relaxed);
  if (advised == 0) {
    // What the heap holds so far stays in small pages; advice starts at the next huge page.
    g_advisedEnd.compare_exchange_strong(advised, (now + kHugePage - 1) & ~(kHugePage - 1));
    return;
  }
  const std::uintptr_t end = now & ~(kHugePage - 1);
  if (end <= advised || !g_advisedEnd.compare_exchange_strong(advised, end)) return;
  madvise(reinterpret_cast<void*>(advised), end - advised, MADV_HUGEPAGE);
}
}  // namespace gux
