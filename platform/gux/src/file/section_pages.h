#pragma once
// The pages of a file's sections, each counted with the bytes of the sections still to come on
// it: a page none of them is on any more is given back as the loads go, so that a model read and
// then walked never holds its file twice. Given back in huge-page pieces: smaller ones split the
// huge pages and cost more than they save.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gux::vzt {

class SectionPages {
 public:
  static constexpr std::size_t kPage = 2 << 20;
  // Below this the file's pages stay until it goes.
  static constexpr std::size_t kCountFrom = 4 << 20;

  // The sections lie in [area, area + areaBytes), inside the buffer [bufLo, bufHi); nothing is
  // counted for a smaller area.
  SectionPages(const std::uint8_t* area, std::size_t areaBytes, std::uintptr_t bufLo, std::uintptr_t bufHi)
      : bufLo_(bufLo), bufHi_(bufHi) {
    if (areaBytes < kCountFrom) return;
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    firstPage_ = start / kPage;
    left_.assign((start + areaBytes - 1) / kPage - firstPage_ + 1, 0);
  }
  bool counting() const { return !left_.empty(); }
  // Nothing more to count: the file goes whole.
  void stop() { left_.clear(); }
  // A section still to come, of bytes at at.
  void add(const std::uint8_t* at, std::size_t bytes) {
    each(at, bytes, [](std::uint32_t& n, std::uint32_t part) { n += part; return false; }, [](void*) {});
  }
  // A section in: drop(page) for each page no section still to come is on, wholly inside the
  // buffer (the allocator keeps its own bytes around it).
  template <class Drop>
  void remove(const std::uint8_t* at, std::size_t bytes, Drop drop) {
    each(at, bytes, [](std::uint32_t& n, std::uint32_t part) { return (n -= part) == 0; }, drop);
  }

 private:
  template <class Count, class Drop>
  void each(const std::uint8_t* at, std::size_t bytes, Count count, Drop drop) {
    const auto a = reinterpret_cast<std::uintptr_t>(at);
    const auto e = a + bytes;
    for (std::uintptr_t p = a / kPage; p * kPage < e; ++p) {
      const std::uintptr_t lo = std::max(a, p * kPage), hi = std::min(e, (p + 1) * kPage);
      if (!count(left_[p - firstPage_], static_cast<std::uint32_t>(hi - lo))) continue;
      if (p * kPage < bufLo_ || (p + 1) * kPage > bufHi_) continue;
      drop(reinterpret_cast<void*>(p * kPage));
    }
  }
  std::uintptr_t firstPage_ = 0, bufLo_ = 0, bufHi_ = 0;
  std::vector<std::uint32_t> left_;  // bytes of sections not yet in, per page
};

}  // namespace gux::vzt
