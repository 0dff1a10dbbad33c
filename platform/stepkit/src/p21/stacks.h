// The reader's stack and hash types: a growing array of plain values, and tables of names and
// keys hashed a word at a time.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/internal.h"

namespace stepkit {
// The reader's own pieces: seen by its files alone, called without going through the library's
// symbol table.
namespace p21 __attribute__((visibility("hidden"))) {

// Keys of complex instances run to a hundred characters and more, and one is hashed for every
// complex instance of a file: eight bytes a step.
struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t h = 1469598103934665603ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    for (; n; ++p, --n) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return h ^ (h >> 32);
  }
};

// A growing array of plain values whose push stays inline (the vector's own grows out of line
// on every call site) and whose shrinking never touches the values: the parameter stack and the
// first pass's references, pushed once or more for every instance of the file.
// Mapped: from 64 kB on its storage is a mapping of its own, given back whole when freed. For
// lists filled on threads that only help for a while: what they free stays in their heaps,
// which a heap of a thread never gives back while its top is below the trim threshold the
// programs set high for the main heap (the 5,000-part import on 8 threads held some 19 MB of
// freed lists to its end). Such a list is best given room for the most it can hold at once
// (reserveRoom): its pages cost only once written, while each move of a mapping waits for
// every other thread's page faults (some 3 ms each on 8 threads).
template <class T, bool Mapped = false>
class PodStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit PodStack(size_t initial = 0) {
    if (initial) reserve(initial);
  }
  PodStack(const PodStack&) = delete;
  PodStack& operator=(const PodStack&) = delete;
  ~PodStack() { drop(); }
  void swap(PodStack& o) noexcept {
    std::swap(v_, o.v_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
    std::swap(mapped_, o.mapped_);
  }
  __attribute__((always_inline)) void push_back(const T& x) {
    if (n_ == cap_) reserve(cap_ ? cap_ * 2 : 64);
    v_[n_++] = x;
  }
  void pop_back() { --n_; }
  T& back() { return v_[n_ - 1]; }
  T& operator[](size_t i) { return v_[i]; }
  const T& operator[](size_t i) const { return v_[i]; }
  T* data() { return v_; }
  const T* data() const { return v_; }
  T* begin() { return v_; }
  T* end() { return v_ + n_; }
  const T* begin() const { return v_; }
  const T* end() const { return v_ + n_; }
  size_t size() const { return n_; }
  size_t capacity() const { return cap_; }
  void clear() { n_ = 0; }
  // Only ever shrinks: values above the new top are dropped.
  void resize(size_t n) { n_ = std::min(n, n_); }
  void append(const T* b, const T* e) {
    const size_t n = size_t(e - b);
    if (n_ + n > cap_) reserve(std::max(n_ + n, cap_ ? cap_ * 2 : 64));
    if (n) std::memcpy(static_cast<void*>(v_ + n_), b, n * sizeof(T));
    n_ += n;
  }
  // Gives the storage back.
  void release() {
    drop();
    v_ = nullptr;
    n_ = cap_ = 0;
  }
  // Room for c values without a commitment of memory, when the system grants it; false, with
  // nothing changed, when not.
  bool reserveRoom(size_t c) noexcept {
    static_assert(Mapped);
    if (c <= cap_) return true;
    if (c * sizeof(T) < kMapFrom) return false;
    try {
      reserveMapped(c, MAP_NORESERVE);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  __attribute__((noinline)) void reserve(size_t c) {
    if (c <= cap_) return;
    if (Mapped && c * sizeof(T) >= kMapFrom) {
      reserveMapped(c, 0);
      return;
    }
    auto* nv = static_cast<T*>(std::malloc(c * sizeof(T)));
    if (!nv) throw std::bad_alloc();
    if (n_) std::memcpy(static_cast<void*>(nv), v_, n_ * sizeof(T));
    std::free(v_);
    v_ = nv;
    cap_ = c;
  }

 private:
  static constexpr size_t kMapFrom = size_t(64) << 10;
  void reserveMapped(size_t c, int flags) {
    const size_t bytes = (c * sizeof(T) + 4095) & ~size_t(4095);
    void* m = mapped_ ? mremap(v_, mappedBytes(), bytes, MREMAP_MAYMOVE)
                      : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    if (!mapped_) {
      if (n_) std::memcpy(m, v_, n_ * sizeof(T));
      std::free(v_);
      mapped_ = true;
    }
    v_ = static_cast<T*>(m);
    cap_ = bytes / sizeof(T);
  }
  // The whole pages mapped: the capacity leaves less than a value of them over.
  size_t mappedBytes() const { return (cap_ * sizeof(T) + 4095) & ~size_t(4095); }
  void drop() {
    if (mapped_)
      munmap(v_, mappedBytes());
    else
      std::free(v_);
    mapped_ = false;
  }
  T* v_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
  bool mapped_ = false;
};
using ValueStack = PodStack<Value>;

// Names as written (entity types, enumerations) to what they stand for: open addressing on a
// hash of a few word loads, so a lookup costs about the same for long names as for short ones.
template <class V>
class NameTable {
 public:
  NameTable() : slots_(256) {}
  // name lies inside a buffer ending at limit: whole words may be loaded up to there.
  V* find(std::string_view name, const char* limit, uint64_t& h) {
    h = hash(name, limit);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& sl = slots_[i];
      if (!sl.key) return nullptr;
      if (sl.hash == h && sl.len == name.size() && std::memcmp(sl.key, name.data(), name.size()) == 0)
        return &sl.val;
    }
  }
  void add(std::string_view name, uint64_t h, V v) {
    if ((count_ + 1) * 2 > slots_.size()) rehash();
    keys_.emplace_back(name);
    place(Slot{keys_.back().data(), uint32_t(name.size()), h, v});
    ++count_;
  }

 private:
  struct Slot {
    const char* key = nullptr;
    uint32_t len = 0;
    uint64_t hash = 0;
    V val{};
  };
  static uint64_t load(const char* s) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    return w;
  }
  static uint64_t hash(std::string_view name, const char* limit) {
    const char* s = name.data();
    size_t n = name.size();
    uint64_t a = 0, b = 0, c = 0;
    if (limit - s >= 8) {
      a = load(s);
      if (n < 8) a &= (uint64_t(1) << (8 * n)) - 1;
    } else {
      for (size_t i = 0; i < n && i < 8; ++i) a |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
    }
    if (n > 8) b = load(s + n - 8);
    if (n > 16) c = load(s + n / 2 - 4);
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full ^ c * 0x165667B19E3779F9ull ^ n;
    return h ^ (h >> 31);
  }
  void place(const Slot& x) {
    size_t mask = slots_.size() - 1;
    size_t i = x.hash & mask;
    while (slots_[i].key) i = (i + 1) & mask;
    slots_[i] = x;
  }
  void rehash() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& x : old)
      if (x.key) place(x);
  }
  std::vector<Slot> slots_;
  std::deque<std::string> keys_;  // stable addresses
  size_t count_ = 0;
};

}  // namespace p21
}  // namespace stepkit
