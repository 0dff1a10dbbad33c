/*
 * Keeps the process running when a read of a mapped file raises SIGBUS, as it does past the end of
 * a file cut short. GuardMapping claims one of 16 slots for the address range; the handler lays
 * zero pages over the rest of a range that faults and sets the slot's flag. Readers go on over
 * zeros, so MappingCutShort has to be asked before ReleaseMapGuard gives the slot up.
 */
#include "runtime/mapguard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace runtime {

struct MapGuard {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> hit{false};
};

namespace {

// A fixed table: the handler may not allocate, and few files are mapped at once.
MapGuard slots[16];
struct sigaction previous;
std::once_flag installed;
std::uintptr_t pageSize = 4096;

void onBus(int, siginfo_t* info, void*) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = pageSize;
  for (MapGuard& s : slots) {
    const std::uintptr_t b = s.begin.load(), e = s.end.load();
    if (!b || at < b || at >= e) continue;
    // With 4096-byte pages, a fault 5000 bytes in replaces everything from byte 4096 on; returning
    // then repeats the read.
    const std::uintptr_t from = at & ~(page - 1);
    if (::mmap(reinterpret_cast<void*>(from), e - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      s.hit = true;
      return;
    }
  }
  // Not ours: the fault comes again under the handler there was before.
  ::sigaction(SIGBUS, &previous, nullptr);
}

}  // namespace

MapGuard* GuardMapping(void* map, std::size_t size) {
  std::call_once(installed, [] {
    pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction sa{};
    sa.sa_sigaction = onBus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &previous);
  });
  const std::uintptr_t page = pageSize;
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(map);
  for (MapGuard& s : slots) {
    std::uintptr_t expected = 0;
    if (!s.begin.compare_exchange_strong(expected, b)) continue;
    s.hit = false;
    // Stored last: while end is 0 the handler passes over the slot. A size of 5000 rounds up to
    // 8192.
    s.end = b + ((size + page - 1) & ~(page - 1));
    return &s;
  }
  return nullptr;
}

bool MappingCutShort(const MapGuard* guard) { return guard && guard->hit.load(); }

void ReleaseMapGuard(MapGuard* guard) {
  if (!guard) return;
  // Cleared before begin, whose zero lets another mapping claim the slot.
  guard->end = 0;
  guard->begin = 0;
}

void PopulateMapping(const void* p, std::size_t n) {
#ifndef MADV_POPULATE_READ
  constexpr int MADV_POPULATE_READ = 22;
#endif
  if (n == 0) return;
  const auto lo = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(4095);
  const auto hi = reinterpret_cast<std::uintptr_t>(p) + n;
  madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_READ);
}

}  // namespace runtime
