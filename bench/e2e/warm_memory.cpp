// Touches memory and gives it back, so that the timed run after it finds the machine's memory
// warm. A virtual machine whose host takes back guest memory that stayed free a few seconds
// makes the next first touch of it some 25 times dearer (4 ms per MB here), and which run pays
// that depends on what ran before it: warming before every timed run, ours and Open CASCADE's
// alike, lets their figures pair. The memory is advised huge pages, as the programs' heaps are,
// so that what is warmed is what they will be given.
// Usage: warm_memory [MB=1024] [threads=4]
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
void touch(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  madvise(p, bytes, MADV_HUGEPAGE);
  auto* bytesAt = static_cast<volatile unsigned char*>(p);
  for (std::size_t at = 0; at < bytes; at += 4096) bytesAt[at] = 1;
  munmap(p, bytes);
}
}  // namespace

int main(int argc, char** argv) {
  const long mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1024;
  const long threads = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 4;
  if (mb < 1 || mb > (1L << 20) || threads < 1 || threads > 256) {
    std::fprintf(stderr, "usage: warm_memory [MB from 1] [threads from 1 to 256]\n");
    return 2;
  }
  const std::size_t each = (std::size_t(mb) << 20) / std::size_t(threads);
  std::vector<std::thread> workers;
  for (long k = 0; k < threads; ++k) workers.emplace_back(touch, each);
  for (std::thread& t : workers) t.join();
  return 0;
}
