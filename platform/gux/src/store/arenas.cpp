#include "store/arenas.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

#include <runtime/memory.h>

namespace gux {

void RegionSpace::flush() {
  eachDrop([](unsigned char* lo, std::size_t bytes) { runtime::DropPages(lo, bytes); });
}

void RegionSpace::returnGrains(const std::vector<std::pair<unsigned char*, std::size_t>>& runs) {
  for (const auto& [lo, bytes] : runs) runtime::DropPages(lo, bytes);
}

void RegionSpace::release() {
  for (Chunk& c : chunks_) munmap(c.mapped, c.size + kGrain);
  chunks_.clear();
  drops_.clear();
  held_ = nullptr;
  large_ = false;
}

void RegionSpace::expectLarge() {
  if (large_) return;
  large_ = true;
  if (!chunks_.empty()) runtime::AdviseHugePages(chunks_.front().base, kGrain);
}

void RegionSpace::empty() {
  for (std::size_t i = 1; i < chunks_.size(); ++i) munmap(chunks_[i].mapped, chunks_[i].size + kGrain);
  if (chunks_.size() > 1) chunks_.resize(1);
  if (!chunks_.empty()) {
    chunks_.front().used = 0;
    chunks_.front().users.clear();
  }
  drops_.clear();
  held_ = nullptr;
}

bool RegionSpace::grow(std::size_t bytes) {
  const std::size_t need = (bytes + kGrain - 1) / kGrain * kGrain;
  // Reserved, not committed: only pages in use count. A smaller try for systems that
  // commit every mapping.
  for (std::size_t size : {std::max(kChunk, need), std::max(kSmallChunk, need)}) {
    void* p = mmap(nullptr, size + kGrain, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) continue;
    auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(p) + kGrain - 1) & ~(kGrain - 1));
    // Huge pages past the first grain only, unless the model is known to be large: a small
    // model's objects would otherwise make the whole first huge page resident.
    if (large_) runtime::AdviseHugePages(base, size);
    else if (size > kGrain) runtime::AdviseHugePages(base + kGrain, size - kGrain);
    chunks_.push_back({p, base, size, 0, {}});
    return true;
  }
  return false;
}

void* allocLarge(std::size_t n, std::size_t* capacity) {
  // Whole huge pages: a model read from a large file then costs a fault per 2 MB, not per 4 kB.
  constexpr std::size_t kHuge = 2 * 1024 * 1024;
  if (n < kHuge) {
    if (capacity) *capacity = n;
    return std::malloc(n ? n : 1);
  }
  if (n > SIZE_MAX - kHuge) return nullptr;
  std::size_t cap = (n + kHuge - 1) & ~(kHuge - 1);
  void* p = std::aligned_alloc(kHuge, cap);
  if (!p) return nullptr;
  runtime::AdviseHugePages(p, cap);
  if (capacity) *capacity = cap;
  return p;
}

void freeLarge(void* p) { std::free(p); }

}  // namespace gux
