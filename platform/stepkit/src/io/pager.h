// Values on demand: the file a design was read from kept open, and the pages of it read lately.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/internal.h"

namespace stepkit {

// Pages of a file read lately, each in the slot its page number picks: what one product uses
// mostly lies together, though files from some systems scatter it widely, and small pages keep
// a miss cheap. A miss on the page after the last one read is text read in order, as a part's
// job mostly reads it: the pages after it come in the same call. An instance across pages held
// is put together from them. A call a page, and one more for each instance across pages, were
// 11% of the workers' time on the 1,500-part assembly on eight threads. Each thread that parses
// values again has its own.
struct FileBlocks {
  static constexpr size_t kBlock = 4096, kBlocks = 256, kRun = 16;
  struct Block {
    uint64_t at = UINT64_MAX;
    std::string bytes;
  };
  std::vector<Block> blocks;
  std::string wide;  // an instance across a page boundary
  uint64_t nextAt = UINT64_MAX;  // the page after the last one read
  size_t run = kRun;              // pages read at once after the last one read
  size_t slots = kBlocks;         // pages kept, each in its slot
  // The text of fd from offset to end (the next instance's start), or what of it the file
  // still has.
  std::string_view text(int fd, uint64_t offset, uint64_t end);
  static size_t readAt(int fd, std::string& into, uint64_t offset, size_t n);

 private:
  Block& slot(uint64_t at) { return blocks[(at / kBlock) % slots]; }
  // The page at, read unless held; with the pages after it when it follows the last one read.
  const Block& page(int fd, uint64_t at);
  // count pages from at into their slots, one call: those the file does not fill are left
  // empty, but for the first, which holds what the file has of it.
  void fill(int fd, uint64_t at, size_t count);
};

// Values on demand: the file stays open, and each instance's values are parsed again from
// where it begins when used. The file is read, not mapped: its pages are no part of the
// process's footprint, and a file cut short under the design is an error, not a crash.
struct Pager {
  int fd = -1;
  struct stat opened {};  // the file's status as it was opened
  uint64_t fileSize = 0;
  std::vector<uint32_t> starts;  // per pool index: where the instance begins
  Arena values;
  std::vector<Instance*> loaded;  // instances whose values are held, in the order loaded
  // Set by the converting thread's first change; workers look at it (see workerValues), at
  // every value they read: on a line of its own, not one the converting thread writes as it
  // loads values (a quarter of the workers' time in workerValues was that line's misses).
  alignas(64) std::atomic<bool> pinned{false};
  char pinnedAlone[63];
  ReadOptions opts;
  NullMessages quiet;
  void* reader = nullptr;  // the Reader parsing again, made on first use
  FileBlocks blocks;
  // The values and names of those held for the design's life (Design::holdValues), an arena of
  // each a thread that parsed them: aggregates keep their arena.
  std::vector<std::unique_ptr<Arena>> held;
  // Which instances, by pool index: their pointers are set before any worker reads the design
  // and never cleared, so that a worker reads them too rather than parse them again.
  std::vector<uint64_t> heldBits;
  bool holds(uint32_t index) const {
    return index / 64 < heldBits.size() && (heldBits[index / 64] >> (index % 64) & 1);
  }
  std::string_view text(uint32_t index, FileBlocks& from) const {
    const uint64_t end = index + 1 < starts.size() ? starts[index + 1] : fileSize;
    return from.text(fd, starts[index], end);
  }
  ~Pager();
};

// A design read with values on demand takes over the open file it was read from (true), with the
// file's status as it was opened: a change of the file since is seen by Design::fileChanged.
bool adoptFile(Design& d, int fd, const struct stat& opened);
// Whether two statuses are of one file unchanged: same file, size and times of change.
bool sameFileState(const struct stat& a, const struct stat& b);

}  // namespace stepkit
