#include "runtime/memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The flags the system keeps for the mapping that holds p ("hg": huge pages advised), and
// whether that mapping is the break's heap; empty when not found.
struct Mapping {
  std::string flags;
  bool breakHeap = false;
};

Mapping MappingOf(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  Mapping m;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      inside = at >= lo && at < hi;
      if (inside) m.breakHeap = line.find("[heap]") != std::string::npos;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) {
      m.flags = line.substr(8) + " ";
      return m;
    }
  }
  return m;
}

bool AdvisedHuge(const Mapping& m) { return m.flags.find(" hg ") != std::string::npos; }

// What a new thread sees of the heap that serves it, once it asked for huge pages.
Mapping NewThreadHeap() {
  Mapping seen;
  std::thread([&] {
    runtime::ThreadHeapOnHugePages();
    void* block = std::malloc(64);
    seen = MappingOf(block);
    std::free(block);
  }).join();
  return seen;
}

TEST(ThreadHeapTest, AdvisedOnlyOnceTurnedOnAndNeverTheBreaksHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator serves the threads";
#endif
  // Off, as every program but the one that turns it on runs: the thread's heap is as the C
  // library made it.
  const Mapping before = NewThreadHeap();
  ASSERT_FALSE(before.flags.empty()) << "no mapping found for a thread's block";
  ASSERT_FALSE(before.breakHeap) << "a new thread is served from a heap of its own";
  EXPECT_FALSE(AdvisedHuge(before));

  runtime::SetThreadHeapsOnHugePages(true);
  const Mapping after = NewThreadHeap();
  EXPECT_TRUE(AdvisedHuge(after)) << after.flags;

  // The main thread's heap is the program's to advise, and is left alone.
  runtime::ThreadHeapOnHugePages();
  void* block = std::malloc(64);
  const Mapping main = MappingOf(block);
  std::free(block);
  if (main.breakHeap) {
    EXPECT_FALSE(AdvisedHuge(main)) << main.flags;
  }
  runtime::SetThreadHeapsOnHugePages(false);
}

// A large model's heap grows past the first call in steps of the break; each stretch it grew by
// takes huge pages, the first one included (left out, its 32 MB were faulted in 4 kB at a time by
// a 1,500-part export).
TEST(HeapGrowthTest, EveryStretchPastTheFirstCallIsAdvisedOnceTheHeapIsLarge) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
  constexpr std::size_t kBlock = 64 << 10, kStretch = std::size_t(48) << 20;
  const auto breakAt = [] { return reinterpret_cast<std::uintptr_t>(sbrk(0)); };
  std::vector<void*> blocks;
  blocks.reserve(2 * kStretch / kBlock);
  const auto grow = [&] {
    for (std::size_t n = 0; n < kStretch; n += kBlock) blocks.push_back(std::malloc(kBlock));
  };
  // The first advised block of [from, to): whole huge pages, on the break's heap.
  const auto advisedBlockIn = [&](std::uintptr_t from, std::uintptr_t to, std::string* flags) {
    from = runtime::WholeHugePages(from);
    to &= ~(runtime::kHugePage - 1);
    bool met = false;
    for (void* b : blocks) {
      const auto at = reinterpret_cast<std::uintptr_t>(b);
      if (!b || at < from || at + kBlock > to) continue;
      const Mapping m = MappingOf(b);
      if (!m.breakHeap) continue;
      met = true;
      *flags = m.flags;
      if (AdvisedHuge(m)) return true;
    }
    if (!met) *flags = "no block of the break's heap in the stretch";
    return false;
  };

  const std::uintptr_t start = breakAt();
  runtime::AdviseHeapGrowth();  // where the heap stands
  grow();
  const std::uintptr_t first = breakAt();
  if (first < start + (std::uintptr_t(16) << 20)) GTEST_SKIP() << "the heap did not grow by its break";
  runtime::AdviseHeapGrowth();
  std::string flags;
  EXPECT_TRUE(advisedBlockIn(start, first, &flags)) << "the first stretch: " << flags;

  grow();
  const std::uintptr_t second = breakAt();
  runtime::AdviseHeapGrowth();
  EXPECT_TRUE(advisedBlockIn(first, second, &flags)) << "the next stretch: " << flags;
  for (void* b : blocks) std::free(b);
}

}  // namespace
