// The memory room: every piece of advice the program gives the system about its heap and its
// mappings (arenas, growth steps, huge pages, pages faulted in ahead or given back) is asked for
// here, so that what the process asks of the kernel can be read in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// What a run's heap is set up for.
struct HeapPlan {
  std::uint64_t inputBytes = 0;  // the size of the run's input
  unsigned arenas = 1;           // threads that allocate much side by side
  // Threads that call ThreadHeapOnHugePages put their heaps in huge pages (for a large input).
  bool threadHeapsOnHugePages = false;
};

// Called once by a program, before anything large is allocated: the heap grows ahead in one step
// sized by the input and keeps what is freed for reuse, so that memory is reused rather than given
// back and faulted in again, and its part past the first few MB is in huge pages.
void PrepareHeap(const HeapPlan& plan);

// Called by a thread as it begins its work, when the plan turned it on: the heap the C library
// serves this thread from, unless it is the program's main heap (the break's, which PrepareHeap
// advises), takes huge pages where it grows from here on; what it holds already stays as it is.
// Several threads that share a heap advise it once. Nothing when turned off, under a sanitizer's
// own allocator, or on a system without huge pages.
void ThreadHeapOnHugePages();
// Turns the above on or off by itself (tests; PrepareHeap sets it from the plan).
void SetThreadHeapsOnHugePages(bool on);

// Once the heap has grown well past where it stood at the first call (a large model being read),
// asks for huge pages on all it has grown by since that first call, and from then on on what it
// has grown by since the last call. A small model never gets there, so its few touched pages do
// not each bring in a whole huge page.
void AdviseHeapGrowth();

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// n rounded up to whole huge pages.
constexpr std::size_t WholeHugePages(std::size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

// size bytes, a whole number of 2 MB huge pages, mapped on a 2 MB boundary and advised to be
// huge pages; null when no mapping could be had. munmap gives them back.
char* MapHugePages(std::size_t size);

// The whole huge pages inside [p, p + bytes) advised to be huge pages; nothing beside is touched.
void PreferHugePages(const void* p, std::size_t bytes);
// Large arrays filled from front to back: huge pages make their first touch a fault per two
// megabytes rather than per page, and on a virtual machine a page written first after it was
// faulted in, even on another thread, cost some microseconds more of its own.
template <class V>
void PreferHugePagesOf(const V& v) {
  PreferHugePages(v.data(), v.capacity() * sizeof(*v.data()));
}
// [p, p + bytes) advised to be huge pages as it stands (a mapping of the caller's own, whose
// start the caller aligned).
void AdviseHugePages(void* p, std::size_t bytes);

// The pages of [p, p + bytes) given back: an anonymous mapping's read as zeros after, a file's
// read from the file again.
void DropPages(const void* p, std::size_t bytes);
// The page cache of the regular file open as fd let go: it will not be read again soon.
void DropFileCache(int fd);
// A file's mapping to be read from front to back once.
void AdviseSequential(const void* p, std::size_t bytes);

}  // namespace runtime
