#include "io/pager.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace stepkit {

size_t FileBlocks::readAt(int fd, std::string& into, uint64_t offset, size_t n) {
  into.resize(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, into.data() + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  into.resize(got);
  return got;
}

void FileBlocks::fill(int fd, uint64_t at, size_t count) {
  std::array<iovec, kRun> into;
  for (size_t k = 0; k < count; ++k) {
    Block& b = slot(at + k * kBlock);
    b.at = UINT64_MAX;
    b.bytes.resize(kBlock);
    into[k] = {b.bytes.data(), kBlock};
  }
  ssize_t r;
  do r = ::preadv(fd, into.data(), int(count), off_t(at));
  while (r < 0 && errno == EINTR);
  const size_t got = r > 0 ? size_t(r) : 0;
  for (size_t k = 0; k < count; ++k) {
    Block& b = slot(at + k * kBlock);
    const size_t has = got > k * kBlock ? std::min(kBlock, got - k * kBlock) : 0;
    if (k > 0 && has < kBlock) {
      b.bytes.clear();
      continue;
    }
    b.bytes.resize(has);
    b.at = at + k * kBlock;
  }
  // A first page short of a whole one: the end of the file, or a read cut short, which readAt
  // goes on with.
  if (got < kBlock) readAt(fd, slot(at).bytes, at, kBlock);
}

const FileBlocks::Block& FileBlocks::page(int fd, uint64_t at) {
  if (blocks.empty()) blocks.resize(slots);
  Block& use = slot(at);
  if (use.at != at) {
    const size_t count = at == nextAt ? run : 1;
    fill(fd, at, count);
    nextAt = at + count * kBlock;
  }
  return use;
}

std::string_view FileBlocks::text(int fd, uint64_t offset, uint64_t end) {
  const size_t len = size_t(end - offset);
  const uint64_t at = offset & ~uint64_t(kBlock - 1);
  if (offset + len <= at + kBlock) {
    const Block& use = page(fd, at);
    const size_t from = size_t(offset - at);
    if (from >= use.bytes.size()) return {};
    return {use.bytes.data() + from, std::min(len, use.bytes.size() - from)};
  }
  // Across pages: from those held when they all are, else read on its own.
  const uint64_t last = (end - 1) & ~uint64_t(kBlock - 1);
  bool all = !blocks.empty() && (last - at) / kBlock < slots;
  for (uint64_t p = at; all && p <= last; p += kBlock) all = slot(p).at == p && slot(p).bytes.size() == kBlock;
  if (!all) {
    const size_t got = readAt(fd, wide, offset, len);
    return {wide.data(), got};
  }
  wide.clear();
  for (uint64_t p = at; p <= last; p += kBlock) {
    const size_t from = p == at ? size_t(offset - at) : 0;
    const size_t to = p == last ? size_t(end - last) : kBlock;
    wide.append(slot(p).bytes, from, to - from);
  }
  return wide;
}

void PagerDeleter::operator()(Pager* p) const { delete p; }

bool adoptFile(Design& d, int fd, const struct stat& opened) {
  Pager* pg = d.impl().pager.get();
  if (!pg || pg->fd >= 0) return false;
  pg->fd = fd;
  pg->opened = opened;
  return true;
}

// The time of change (ctime) moves at every write and every change of the times, and no call
// sets it back: an edit that keeps the size and the time stamp still moves it.
bool sameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool Design::fileChanged() const {
  const Pager* pg = impl_->pager.get();
  if (!pg || pg->fd < 0) return false;
  struct stat now {};
  return ::fstat(pg->fd, &now) != 0 || !sameFileState(now, pg->opened);
}

}  // namespace stepkit
