// Threads other than the main one are served by heaps of the C library's own (arenas, mapped
// apart from the break), one per few threads. The program advises huge pages on the main heap
// as it sets it up, but these come later; filled 4 kB at a time, each page costs a fault of some
// microseconds on a virtual machine, and the allocator's walks through their free lists miss the
// address cache at every other step. Only advised: what a heap holds already stays in small
// pages, so that a heap a thread barely uses does not take a whole huge page for a few blocks
// (put together at once, the first huge page of each gave the 5,000-box export 13 MB more peak).
#include "runtime/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace runtime {

namespace {
std::atomic<bool> g_on{false};

// The heaps advised so far, by their mappings: a process has a few dozen at most.
constexpr int kHeaps = 64;
struct Advised {
  std::uintptr_t lo, hi;
};
[[maybe_unused]] std::mutex g_advising;
[[maybe_unused]] Advised g_heaps[kHeaps];  // under g_advising

// The anonymous writable mapping holding address at, from the process's list of mappings; false
// for one that is the break's heap, a file's, or not found.
[[maybe_unused]] bool HeapMapping(std::uintptr_t at, std::uintptr_t& lo, std::uintptr_t& hi) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, maps)) {
    std::uintptr_t from = 0, to = 0;
    char perms[8] = {};
    unsigned long long offset = 0;
    char device[16] = {};
    unsigned long long inode = 0;
    int named = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s %llx %15s %llu %n", &from, &to, perms, &offset, device,
                    &inode, &named) < 6)
      continue;
    if (at < from || at >= to) continue;
    const char* name = line + named;
    // Anonymous: no name, or none but a newline.
    found = inode == 0 && (name[0] == '\0' || name[0] == '\n') && perms[0] == 'r' && perms[1] == 'w';
    lo = from;
    hi = to;
    break;
  }
  std::fclose(maps);
  return found;
}
}  // namespace

void SetThreadHeapsOnHugePages(bool on) { g_on.store(on, std::memory_order_relaxed); }

void ThreadHeapOnHugePages() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;  // the sanitizer's allocator, not the C library's, serves the thread
#elif defined(MADV_HUGEPAGE)
  if (!g_on.load(std::memory_order_relaxed)) return;
  // A block of its own shows which heap serves this thread.
  void* probe = std::malloc(1);
  if (!probe) return;
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  // Most threads share a heap advised already: known without reading the list of mappings.
  const std::lock_guard<std::mutex> hold(g_advising);
  int slot = 0;
  for (; slot < kHeaps && g_heaps[slot].hi != 0; ++slot)
    if (at >= g_heaps[slot].lo && at < g_heaps[slot].hi) return;
  if (slot == kHeaps) return;  // more heaps than a run makes: left as they are
  std::uintptr_t lo = 0, hi = 0;
  if (!HeapMapping(at, lo, hi)) return;
  for (int k = 0; k < slot; ++k)
    if (g_heaps[k].lo == lo) return;  // grown past the part seen when it was advised
  g_heaps[slot] = {lo, hi};
  madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
}

}  // namespace runtime
