#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace stepkit {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// n rounded up to whole huge pages.
constexpr std::size_t wholeHugePages(std::size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

// size bytes, a whole number of 2 MB huge pages, mapped on a 2 MB boundary and advised to be
// huge pages; null when no mapping could be had. munmap gives them back.
char* mapHugePages(std::size_t size);

// Large arrays filled from front to back: huge pages make their first touch a fault per two
// megabytes rather than per page, and on a virtual machine a page written first after it was
// faulted in, even on another thread, cost some microseconds more of its own. Only the whole
// huge pages inside the array's storage are marked, so nothing beside it is touched.
template <class V>
void preferHugePages(const V& v) {
  const std::uintptr_t b = wholeHugePages(reinterpret_cast<std::uintptr_t>(v.data()));
  const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(v.data() + v.capacity()) & ~(kHugePage - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

}  // namespace stepkit
