// Part 21 reader: one pass over the bytes building values in the design's arena, then one pass
// resolving references. Errors inside an instance skip that instance only. With values on
// demand the first pass keeps only the references, and single instances are parsed again later.
#include "p21/reader.h"

#include <runtime/memory.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include <wincompat/crt.h>
#include <runtime/mapguard.h>

#include "core/internal.h"
#include "p21/strings.h"

namespace stepkit {

namespace {

struct ParseError {
  const char* at;
  std::string what;
};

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

constexpr size_t kMaxMessages = 200;

// Character classes by table: one load per character on the hot paths.
enum : uint8_t { kKey = 1, kDigit = 2, kBlank = 4 };
constexpr auto kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kKey;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kKey;
  for (int c = '0'; c <= '9'; ++c) t[c] = kKey | kDigit;
  t['_'] = t['-'] = kKey;
  t[' '] = t['\n'] = t['\r'] = t['\t'] = kBlank;
  return t;
}();
inline bool isKeyChar(char c) { return kClass[static_cast<unsigned char>(c)] & kKey; }
inline bool isDigit(char c) { return kClass[static_cast<unsigned char>(c)] & kDigit; }
inline bool isBlank(char c) { return kClass[static_cast<unsigned char>(c)] & kBlank; }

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

}  // namespace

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

namespace {

// Instances are taken from the read's budget this many at a time: the budget's memory look
// costs a system call.
constexpr size_t kBudgetStep = 4096;

// Values on demand: each reference read, by referrer and slot, to the number it names (then to
// the instance, 0 when none).
struct RecordedRef {
  Design::Impl::BackRef from;
  uint64_t target;
};

// A piece of the DATA section read by the first pass on a thread of its own. Its instances are
// made there, in storage the design adopts whole, with their references ready to be appended;
// what else a reader on one thread would have done with them (their place in the order and
// the pool, counts for the budget and the progress hook, messages) waits for the reader that
// takes the pieces over in file order.
struct Piece {
  const char* from = nullptr;
  const char* bound = nullptr;  // its statements begin before this
  Arena instances;
  // Filled on the thread that scans the piece, emptied when it is taken over.
  PodStack<Instance*, true> made;
  PodStack<uint32_t, true> starts;  // offsets where each instance begins
  struct End {
    uint32_t after;    // where its statement ends
    uint32_t refsEnd;  // its references end here in refs
  };
  PodStack<End, true> ends;
  PodStack<RecordedRef, true> refs;
  // The first instance of an unknown type, and the first whose number is not above the one
  // before it in the piece (none: SIZE_MAX).
  size_t firstUnknown = SIZE_MAX;
  size_t firstOutOfOrder = SIZE_MAX;
  struct Note {
    Severity severity;
    const char* at;
    uint64_t id;
    std::string text;
    size_t before;  // said before the instance of this index is added
  };
  std::vector<Note> notes;
  bool damaged = false;
  bool endsSection = false;    // met ENDSEC or the end of the file
  const char* stop = nullptr;  // where the reading of the piece ended
  std::exception_ptr failure;
  std::atomic<bool> done{false};
};

// Past a run of digits from q, up to stop at the latest; eight characters at a time are tested
// by word while they lie before stop.
inline const char* skipDigits(const char* q, const char* stop) {
  constexpr uint64_t kZeros = 0x3030303030303030ull, kSix = 0x0606060606060606ull, kHigh = 0xF0F0F0F0F0F0F0F0ull;
  while (stop - q >= 8) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    // A digit's byte is 0..9 after the xor, and stays below 16 with 6 added; any other byte
    // sets a high bit in one of the two. A carry out of a byte only spoils bytes after it.
    const uint64_t x = w ^ kZeros;
    const uint64_t other = (x | (x + kSix)) & kHigh;
    if (other) return q + (__builtin_ctzll(other) >> 3);
    q += 8;
  }
  while (q < stop && isDigit(*q)) ++q;
  return q;
}

// The value of the len (1 to 8, never 0) digits at s, eight bytes of which may be loaded: the digits are
// moved to the word's top, below them come zeros, and three multiplications add up pairs,
// then fours, then the eight.
inline uint64_t eightDigits(const char* s, size_t len) {
  uint64_t w;
  std::memcpy(&w, s, 8);
  w <<= 8 * (8 - len);
  w = (w & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
  w = (w & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
  return (w & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
}

// The first pass reads every byte of the file, most of them in type keywords, numbers and
// strings: those runs are measured sixteen bytes at a time where the processor allows and
// sixteen bytes remain before the end of the buffer, a byte at a time otherwise.
#if defined(__SSE2__)
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Bytes from lo to hi (both below 0x80) marked: moved so that lo becomes the least signed byte,
// one signed comparison tells the range.
inline __m128i between(__m128i x, char lo, char hi) {
  return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(char(-128 - lo))), _mm_set1_epi8(char(-128 + (hi - lo) + 1)));
}
#endif

// Past the keyword characters (letters, digits, '_', '-') from p, up to end at the latest.
__attribute__((always_inline)) inline const char* skipKeyChars(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i x = load16(p);
    const __m128i key = _mm_or_si128(
        _mm_or_si128(between(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'), between(x, '0', '9')),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('_')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))));
    const unsigned m = unsigned(_mm_movemask_epi8(key));
    if (m != 0xFFFF) return p + __builtin_ctz(~m);
    p += 16;
  }
#endif
  while (p < end && isKeyChar(*p)) ++p;
  return p;
}

// Past the run of digits from p, up to end at the latest.
__attribute__((always_inline)) inline const char* skipDigitRun(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned m = unsigned(_mm_movemask_epi8(between(load16(p), '0', '9')));
    if (m != 0xFFFF) return p + __builtin_ctz(~m);
    p += 16;
  }
  return skipDigits(p, end);
#else
  return skipDigits(p, end);
#endif
}

// The first byte from p, up to end at the latest, that a simple string's scan must look at: a
// quote, a backslash, a line break or a byte outside ASCII.
__attribute__((always_inline)) inline const char* stringStop(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i x = load16(p);
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(stop, x)));
    if (m) return p + __builtin_ctz(m);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const unsigned char k = static_cast<unsigned char>(*p);
    if (k == '\'' || k == '\\' || k == '\n' || k == '\r' || k >= 0x80) break;
  }
  return p;
}

class Reader {
 public:
  // For a whole file.
  Reader(std::string_view text, Design& d, const ReadOptions& o, Messages& m, bool mapped)
      : beg_(text.data()), p_(text.data()), end_(text.data() + text.size()), d_(d), im_(d.impl()),
        arena_(&im_.arena), names_(&im_.arena), opts_(o), msgs_(m) {
    releaseBehind_ = mapped && (reinterpret_cast<uintptr_t>(beg_) & 4095) == 0;
    released_ = beg_;
    // The text is read again from the file: only a whole file read as it is will do, and the
    // offsets kept take 32 bits.
    if (o.valuesOnDemand && mapped && text.size() < kNoOffset) {
      im_.pager.reset(new Pager);
      pager_ = im_.pager.get();
      pager_->fileSize = text.size();
      pager_->values.useFixedChunks(size_t(1) << 20);
      pager_->opts.maxNesting = o.maxNesting;
      arena_ = &pager_->values;
      names_ = &im_.keep;
      // More than any real file holds (a reference takes some 20 bytes of text): growing by
      // copies would move the whole list, each time into pages faulted in afresh.
      refs_.reserve(text.size() / 16 + 16);
      runtime::PreferHugePagesOf(refs_);
    }
    // Room for the likeliest count (an instance takes some 40 bytes and more): untouched
    // capacity costs address space only.
    size_t guess = text.size() / 32 + 16;
    im_.order.reserve(guess);
    starts_.reserve(guess);
    runtime::PreferHugePagesOf(im_.order);
    runtime::PreferHugePagesOf(starts_);
  }
  // For parsing single instances of a design read with values on demand again, into values
  // and names: the pager's and the design's own on the converting thread, a worker's own on
  // a worker. Only reads the design.
  Reader(Pager& pg, Design& d, Arena& values, Arena& names, Messages& quiet)
      : beg_(nullptr), p_(nullptr), end_(nullptr), d_(d), im_(d.impl()), arena_(&values), names_(&names),
        opts_(pg.opts), msgs_(quiet), pager_(&pg), reparsing_(true) {}
  // For scanning pieces of the whole file's DATA section on another thread: the design is
  // only read, and values go to an arena of its own, given back after each record and each
  // piece. The names it interns are kept apart, as long as the reader: its table of them
  // hands them out again for any record of any piece it scans.
  struct PieceTag {};
  Reader(const Reader& whole, PieceTag)
      : beg_(whole.beg_), p_(whole.beg_), end_(whole.end_), d_(whole.d_), im_(whole.im_), arena_(nullptr),
        names_(nullptr), opts_(whole.opts_), msgs_(whole.msgs_), pager_(whole.pager_) {
    own_.reset(new Arena);
    // One chunk from the start, kept: a value parsed and dropped must not map and unmap one.
    own_->useFixedChunks(size_t(1) << 20);
    own_->alloc(8);
    arena_ = own_.get();
    ownNames_.reset(new Arena);
    names_ = ownNames_.get();
    releaseBehind_ = whole.releaseBehind_;
  }

  bool run();
  // Inlined into its two callers: the converting thread's loads pay no call for it.
  __attribute__((always_inline)) inline Value* reparse(Instance* inst, std::string_view text);
  // The last reparse found the file changed under the design: its values read unset.
  bool foundChanged() const { return foundChanged_; }

 private:
  // ---- diagnostics
  size_t lineAt(const char* pos) {
    if (pos < lineMark_) {
      lineMark_ = beg_;
      lineNo_ = 1;
    }
    while (lineMark_ < pos) {
      const void* nl = std::memchr(lineMark_, '\n', size_t(pos - lineMark_));
      if (!nl) {
        lineMark_ = pos;
        break;
      }
      ++lineNo_;
      lineMark_ = static_cast<const char*>(nl) + 1;
    }
    return lineNo_;
  }
  std::string where(const char* pos, uint64_t id) {
    if (!pos && !id) return d_.name();
    std::string s = d_.name().empty() ? std::string() : d_.name() + ": ";
    if (pos) s += "line " + std::to_string(lineAt(pos));
    if (id) s += (pos ? ", #" : "#") + std::to_string(id);
    return s;
  }
  void report(Severity s, const char* pos, uint64_t id, const std::string& text) {
    if (piece_) {
      // Said when the piece is taken over; past what can be shown only the damage counts.
      if (s >= Severity::Error) piece_->damaged = true;
      if (piece_->notes.size() <= kMaxMessages) piece_->notes.push_back({s, pos, id, text, piece_->made.size()});
      return;
    }
    if (reparsing_) {
      // Said when the file was read; damage is the caller's to note, on its own thread.
      foundChanged_ = foundChanged_ || s >= Severity::Error;
      return;
    }
    if (s >= Severity::Error) d_.setDamaged();
    if (++messageCount_ > kMaxMessages) {
      if (messageCount_ == kMaxMessages + 1)
        msgs_.report(Severity::Warning, d_.name(), "too many messages; the rest are not shown");
      return;
    }
    msgs_.report(s, where(pos, id), text);
  }
  [[noreturn]] void fail(const char* at, std::string what) { throw ParseError{at, std::move(what)}; }

  // ---- lexing
  __attribute__((always_inline)) void skipWs() {
    // Most tokens follow their predecessor directly or after a line break; comments are rare.
    const char* q = p_;
    while (q < end_ && isBlank(*q)) ++q;
    p_ = q;
    if (q < end_ && *q == '/') skipWsSlow();
  }
  __attribute__((noinline)) void skipWsSlow() {
    while (p_ < end_) {
      char c = *p_;
      if (isBlank(c)) {
        ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
        const char* q = p_ + 2;
        while (q + 1 < end_ && !(q[0] == '*' && q[1] == '/')) ++q;
        if (q + 1 >= end_) fail(p_, "unterminated comment");
        p_ = q + 2;
      } else {
        break;
      }
    }
  }
  __attribute__((always_inline)) void expect(char c, const char* what) {
    skipWs();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return;
    }
    expectFailed(c, what);
  }
  [[noreturn]] __attribute__((noinline)) void expectFailed(char c, const char* what) {
    if (p_ >= end_) fail(p_, std::string("unexpected end of file, expected ") + what);
    (void)c;
    fail(p_, std::string("expected ") + what + ", found " + describe(p_));
  }
  std::string describe(const char* at) {
    if (at >= end_) return "end of file";
    unsigned char c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    return buf;
  }
  std::string_view keyword() {
    const char* s = p_;
    if (p_ < end_ && *p_ == '!') ++p_;
    while (p_ < end_ && isKeyChar(*p_)) ++p_;
    if (p_ == s) fail(p_, "expected a keyword, found " + describe(p_));
    return {s, size_t(p_ - s)};
  }
  __attribute__((always_inline)) uint64_t instanceNumber() {
    // at '#'; the digits are read through a local pointer, which stays in a register
    const char* const s = p_ + 1;
    const char* const e = end_;
    const char* q = skipDigits(s, e);
    const size_t len = size_t(q - s);
    uint64_t v = 0;
    if (len && len <= 8 && e - s >= 8) {
      v = eightDigits(s, len);
    } else {
      for (const char* d = s; d < q && d - s < 19; ++d) v = v * 10 + uint64_t(*d - '0');
    }
    p_ = q;
    // Up to 19 digits cannot overflow; longer ones are checked the slow way.
    if (q - s > 19) {
      v = 0;
      for (const char* d = s; d < q; ++d) {
        if (v > (UINT64_MAX - 9) / 10) fail(s, "instance number too large");
        v = v * 10 + uint64_t(*d - '0');
      }
    }
    if (q == s) fail(s - 1, "expected digits after '#', found " + describe(q));
    if (v == 0) fail(s - 1, "instance number #0 is not allowed");
    return v;
  }
  std::string_view lowerIntern(std::string_view raw) {
    uint64_t h;
    if (std::string_view* hit = lowerCache_.find(raw, end_, h)) return *hit;
    std::string l = toLower(raw);
    std::string_view v(names_->copy(l), l.size());
    lowerCache_.add(raw, h, v);
    return v;
  }

  // ---- values
  Value parseString() {
    const char* s = ++p_;  // after the opening quote
    bool plain = true;
    const char* q = s;
    for (;;) {
      const void* hit = std::memchr(q, '\'', size_t(end_ - q));
      if (!hit) fail(s - 1, "unterminated string");
      const char* e = static_cast<const char*>(hit);
      if (e + 1 < end_ && e[1] == '\'') {
        plain = false;
        q = e + 2;
        continue;
      }
      q = e;
      break;
    }
    std::string_view raw(s, size_t(q - s));
    p_ = q + 1;
    if (plain) {
      for (char c : raw) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == '\\' || u == '\n' || u == '\r' || u >= 0x80) {
          plain = false;
          break;
        }
      }
    }
    if (plain) return Internal::rawStr(arena_->copy(raw), raw.size(), Value::Kind::String);
    scratch_.clear();
    std::string problem;
    decodeStringInto(raw, scratch_, &problem);
    if (!problem.empty()) report(Severity::Warning, s, curId_, problem);
    return Internal::str(*arena_, scratch_);
  }
  Value parseNumber() {
    const char* s = p_;
    const char* q = p_;
    bool neg = false;
    if (*q == '+' || *q == '-') neg = *q++ == '-';
    const char* ds = q;
    while (q < end_ && isDigit(*q)) ++q;
    const char* de = q;
    if (q == ds) fail(s, "expected a number, found " + describe(s));
    bool real = false;
    const char* fs = q;
    const char* fe = q;
    if (q < end_ && *q == '.') {
      real = true;
      fs = ++q;
      while (q < end_ && isDigit(*q)) ++q;
      fe = q;
    }
    int64_t scale = -int64_t(fe - fs);  // power of ten applied to the digits
    if (q < end_ && (*q == 'E' || *q == 'e')) {
      const char* es = q;
      ++q;
      bool eneg = false;
      if (q < end_ && (*q == '+' || *q == '-')) eneg = *q++ == '-';
      const char* xs = q;
      int64_t ex = 0;
      while (q < end_ && isDigit(*q)) {
        if (ex < 100000) ex = ex * 10 + (*q - '0');
        ++q;
      }
      if (q == xs) fail(es, "malformed exponent in a real");
      scale += eneg ? -ex : ex;
      real = true;
    }
    // Significant digits: leading zeros of the integer part, and of the fraction when the
    // integer part is zero, add nothing.
    const char* is = ds;
    while (is < de && *is == '0') ++is;
    const char* fz = fs;
    if (is == de)
      while (fz < fe && *fz == '0') ++fz;
    size_t sig = size_t(de - is) + size_t(fe - fz);
    uint64_t mant = 0;
    if (sig <= 19) {
      for (const char* c = is; c < de; ++c) mant = mant * 10 + uint64_t(*c - '0');
      for (const char* c = fz; c < fe; ++c) mant = mant * 10 + uint64_t(*c - '0');
    }
    p_ = q;
    if (real) {
      // Mantissa and power of ten both exact in a double: one IEEE operation rounds correctly.
      static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      if (sig <= 19 && mant <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
        double r = double(mant);
        r = scale < 0 ? r / kPow10[-scale] : r * kPow10[scale];
        return Value::real(neg ? -r : r);
      }
      const char* from = (*s == '+') ? s + 1 : s;
      double r = 0;
      auto res = std::from_chars(from, q, r);
      if (res.ec == std::errc::result_out_of_range) {
        // The significant digits times ten to the scale: past the largest double it cannot be
        // held, and any value put in its place would move the geometry without a word. A
        // magnitude below the smallest one is zero to every use.
        if (int64_t(sig) + scale > 0) fail(s, "real out of range: " + std::string(s, size_t(q - s)));
        r = 0;
      } else if (res.ec != std::errc() || res.ptr != q) {
        fail(s, "malformed real " + std::string(s, size_t(q - s)));
      }
      return Value::real(r);
    }
    if (sig <= 18) return Value::integer(neg ? -int64_t(mant) : int64_t(mant));
    const char* from = (*s == '+') ? s + 1 : s;
    int64_t v = 0;
    auto res = std::from_chars(from, q, v);
    if (res.ec != std::errc() || res.ptr != q) {
      // Too long for 64 bits: keep it as a real rather than lose it.
      double r = 0;
      if (std::from_chars(from, q, r).ec != std::errc())
        fail(s, "integer out of range: " + std::string(s, size_t(q - s)));
      else if (flatScan_)
        flatAbort_ = true;  // the ordinary road reads the list again and says it once
      else
        report(Severity::Warning, s, curId_, "integer too large, read as a real: " + std::string(s, size_t(q - s)));
      return Value::real(r);
    }
    return Value::integer(v);
  }
  Value parseEnum() {
    const char* s = p_++;
    const char* q = p_;
    while (q < end_ && isKeyChar(*q)) ++q;
    if (q >= end_ || *q != '.' || q == p_) fail(s, "malformed enumeration value");
    std::string_view name(p_, size_t(q - p_));
    p_ = q + 1;
    if (name.size() == 1) {
      char c = name[0];
      if (c == 'T' || c == 't') return Value::logical(Logical::True);
      if (c == 'F' || c == 'f') return Value::logical(Logical::False);
      if (c == 'U' || c == 'u') return Value::logical(Logical::Unknown);
    }
    std::string_view l = lowerIntern(name);
    return Value::enumeration(l);
  }
  Value parseBinary() {
    const char* s = p_++;
    const char* q = p_;
    while (q < end_ && *q != '"') {
      char c = *q;
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
        fail(q, "bad character in a binary value: " + describe(q));
      ++q;
    }
    if (q >= end_) fail(s, "unterminated binary value");
    std::string_view hex(p_, size_t(q - p_));
    p_ = q + 1;
    return Internal::rawStr(arena_->copy(hex), hex.size(), Value::Kind::Binary);
  }

  // Parses one parameter and pushes it on stack_.
  void parseValue(size_t depth) {
    skipWs();
    if (p_ >= end_) fail(p_, "unexpected end of file inside an instance");
    char c = *p_;
    switch (c) {
      case '$': ++p_; stack_.push_back(Value()); return;
      case '*': ++p_; stack_.push_back(Value::derived()); return;
      case '#': {
        uint64_t id = instanceNumber();
        stack_.push_back(Internal::unresolved(id));
        return;
      }
      case '\'': stack_.push_back(parseString()); return;
      case '"': stack_.push_back(parseBinary()); return;
      case '.': stack_.push_back(parseEnum()); return;
      case '(': {
        if (depth >= opts_.maxNesting) fail(p_, "aggregates nested too deeply");
        if (depth + 1 < opts_.maxNesting && parseFlatRows()) return;
        ++p_;
        size_t base = stack_.size();
        skipWs();
        if (p_ < end_ && *p_ == ')') {
          ++p_;
        } else {
          for (;;) {
            parseValue(depth + 1);
            skipWs();
            if (p_ >= end_) fail(p_, "unexpected end of file inside a list");
            if (*p_ == ',') {
              ++p_;
              continue;
            }
            if (*p_ == ')') {
              ++p_;
              break;
            }
            fail(p_, "expected ',' or ')' in a list, found " + describe(p_));
          }
        }
        Value agg = Internal::agg(*arena_, stack_.data() + base, stack_.size() - base);
        stack_.resize(base);
        stack_.push_back(agg);
        return;
      }
      default: break;
    }
    if (isDigit(c) || c == '+' || c == '-') {
      stack_.push_back(parseNumber());
      return;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!') {
      if (depth >= opts_.maxNesting) fail(p_, "typed values nested too deeply");
      std::string_view kw = keyword();
      expect('(', "'(' after a typed value name");
      parseValue(depth + 1);
      expect(')', "')' closing a typed value");
      Value inner = stack_.back();
      stack_.pop_back();
      stack_.push_back(Internal::typedInterned(*arena_, lowerIntern(kw), inner));
      return;
    }
    fail(p_, "unexpected " + describe(p_) + " where a value was expected");
  }

  // A list of lists of numbers, every row of one width and every number of one kind (all
  // integers or all reals), read straight into the flat form and pushed on stack_. Anything else
  // gives false with nothing consumed, and the ordinary road reads it; a malformed number fails
  // here as it would there.
  bool parseFlatRows() {
    const char* start = p_;
    ++p_;
    skipWs();
    if (p_ >= end_ || *p_ != '(') {
      p_ = start;
      return false;
    }
    flatReals_.clear();
    flatIntegers_.clear();
    flatScan_ = true;
    flatAbort_ = false;
    struct ScanEnd {  // also when a malformed number throws
      bool& scanning;
      ~ScanEnd() { scanning = false; }
    } scanEnd{flatScan_};
    Value::Kind kind = Value::Kind::Unset;
    size_t width = 0, rows = 0;
    auto giveUp = [&] {
      p_ = start;
      return false;
    };
    for (;;) {
      ++p_;  // the row's '('
      size_t count = 0;
      for (;;) {
        skipWs();
        if (p_ >= end_ || !(isDigit(*p_) || *p_ == '+' || *p_ == '-')) return giveUp();
        const Value v = parseNumber();
        if (flatAbort_ || (kind != Value::Kind::Unset && v.kind() != kind)) return giveUp();
        kind = v.kind();
        if (kind == Value::Kind::Real)
          flatReals_.push_back(*v.asReal());
        else
          flatIntegers_.push_back(v.asInteger());
        ++count;
        skipWs();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          continue;
        }
        if (p_ < end_ && *p_ == ')') {
          ++p_;
          break;
        }
        return giveUp();
      }
      if (rows++ == 0) width = count;
      if (count != width || width >= Aggregate::kFlatLimit || rows >= Aggregate::kFlatLimit) return giveUp();
      skipWs();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skipWs();
        if (p_ < end_ && *p_ == '(') continue;
        return giveUp();
      }
      if (p_ < end_ && *p_ == ')') {
        ++p_;
        break;
      }
      return giveUp();
    }
    if (kind == Value::Kind::Real)
      stack_.push_back(Internal::flatRows(*arena_, Aggregate::Rows::Real, width, flatReals_.data(), rows));
    else
      stack_.push_back(Internal::flatRows(*arena_, Aggregate::Rows::Integer, width, flatIntegers_.data(), rows));
    return true;
  }

  // Parameters of one record "( a, b, ... )" pushed on stack_; returns their count.
  size_t parseParams() {
    expect('(', "'(' opening the attribute list");
    size_t base = stack_.size();
    skipWs();
    if (p_ < end_ && *p_ == ')') {
      ++p_;
      return 0;
    }
    for (;;) {
      parseValue(1);
      skipWs();
      if (p_ >= end_) fail(p_, "unexpected end of file inside an attribute list (truncated file?)");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ')') {
        ++p_;
        break;
      }
      fail(p_, "expected ',' or ')' in an attribute list, found " + describe(p_));
    }
    return stack_.size() - base;
  }

  __attribute__((always_inline)) const EntityType* simpleType(std::string_view kw) {
    uint64_t h;
    if (const EntityType** hit = simpleCache_.find(kw, end_, h)) return *hit;
    const EntityType* t = EntityType::simple(kw);
    simpleCache_.add(kw, h, t);
    if (!t->known) sawUnknown();
    return t;
  }
  void sawUnknown() {
    // A piece's reader may have met the type before, in text that turned out to be no
    // instance: the pieces taken over are looked at record by record instead.
    if (!piece_) sawUnknownType_ = true;
  }

  const EntityType* parseRecord(const char* start, uint64_t& id, size_t& n);
  bool scanRecord(const char* start, uint64_t& id, const EntityType*& type, size_t& n);
  bool scanNumber(const char*& p) const;
  bool scanList(const char*& pos, const char*& guard, uint32_t slot, size_t& count);
  bool scanComplex(const char*& pos, const char*& guard, const EntityType*& type, size_t& n);
  Instance* parseInstanceValues(const char* start, size_t base, uint64_t& id);
  void parseInstance();
  void pieceInstance();
  void added(Instance* inst, const char* start, const char* after);
  void counted(uint64_t id, const char* after);
  void parseData();
  bool parseStatements(const char* bound);
  const char* nextCut(const char* from) const;
  bool parseInPieces();
  void scanPiece(Piece& pc, const std::atomic<bool>* cancel);
  void takePiece(Piece& pc);
  bool parseHeader();
  void skipSection(std::string_view name);
  void parseAnchors();
  void skipStatement();
  void recover();
  void resolve();
  void resolveValues();
  void resolveRecorded(bool outOfOrder);
  void dropValues();

  const char* beg_;
  const char* p_;
  const char* end_;
  Design& d_;
  Design::Impl& im_;
  Arena* arena_;  // values
  Arena* names_;  // interned names: they outlive any values given back
  const ReadOptions& opts_;
  // The deepest parenthesis the first pass follows: its levels are bits of a word.
  const size_t scanMaxLevel_ = std::min<size_t>(opts_.maxNesting, 63);
  Messages& msgs_;
  Pager* pager_ = nullptr;  // values on demand
  bool reparsing_ = false;
  bool foundChanged_ = false;
  PodStack<RecordedRef> refs_;
  // scanRecord's references: (attribute, number).
  struct ScanRef {
    uint32_t first;   // attribute
    uint64_t second;  // number
  };
  PodStack<ScanRef> scanRefs_;
  // scanRecord's enumeration values written straight in an attribute: (attribute, name as written).
  struct ScanEnum {
    uint32_t slot;
    uint32_t length;
    const char* text;
  };
  PodStack<ScanEnum> scanEnums_;
  // Whether the enumerations scanned from `from` on fit the type's slots: when one does not, the
  // parser reads the instance and says so.
  bool scannedEnumerationsFit(const EntityType& type, size_t from) const {
    for (size_t k = from; k < scanEnums_.size(); ++k) {
      const ScanEnum& e = scanEnums_[k];
      if (e.slot < type.slots.size() &&
          !EntityType::enumerationFits(type.slots[e.slot], std::string_view(e.text, e.length)))
        return false;
    }
    return true;
  }
  void checkEnumerations(const EntityType& type, const char* start, uint64_t id, size_t base);
  ValueStack stack_{4096};
  std::string scratch_;
  std::vector<double> flatReals_;  // parseFlatRows' numbers
  std::vector<int64_t> flatIntegers_;
  bool flatScan_ = false;
  bool flatAbort_ = false;
  std::unordered_map<std::string, const EntityType*, SvHash, std::equal_to<>> typeCache_;
  // The first pass's complex instances: by the key of typeCache_, where each partial as written
  // puts its values (first slot, count); none for a raw type.
  struct ComplexPlan {
    const EntityType* type;
    struct Partial {
      uint32_t slot, count;
    };
    std::vector<Partial> partials;
  };
  std::unordered_map<std::string, ComplexPlan, SvHash, std::equal_to<>> complexPlans_;
  std::string complexKey_;
  struct PartialRefs {
    uint32_t refsFrom, count;  // where its references begin in scanRefs_; its value count
    uint32_t enumsFrom;        // where its enumerations begin in scanEnums_
  };
  std::vector<PartialRefs> partialRefs_;
  NameTable<std::string_view> lowerCache_;
  NameTable<const EntityType*> simpleCache_;
  bool sawUnknownType_ = false;  // told once per type, with its count, when the file is read
  // Per pool index: offset where the instance began, for messages (kNoOffset past 4 GiB).
  std::vector<uint32_t> starts_;
  static constexpr uint32_t kNoOffset = UINT32_MAX;
  uint32_t offsetOf(const char* at) const {
    size_t off = size_t(at - beg_);
    return off < kNoOffset ? uint32_t(off) : kNoOffset;
  }
  const char* startOf(const Instance* i) const {
    uint32_t off = starts_[Internal::index(i)];
    return off == kNoOffset ? nullptr : beg_ + off;
  }
  // Mapped input: pages already parsed are handed back to the kernel (they are read again from
  // the file if a message needs them), so the text does not add its whole size to the peak.
  void releaseParsed() {
    constexpr size_t kStep = size_t(2) << 20;
    // A piece's reader starts before the first page it may give back.
    if (!releaseBehind_ || p_ <= released_ || size_t(p_ - released_) < 2 * kStep) return;
    releaseBefore(p_ - kStep);
  }
  // Gives back the whole pages before upto not given back yet.
  void releaseBefore(const char* upto) {
    if (!releaseBehind_ || upto <= released_) return;
    upto = beg_ + (size_t(upto - beg_) & ~size_t(4095));
    if (upto > released_) {
      runtime::DropPages(released_, size_t(upto - released_));
      released_ = upto;
    }
  }
  bool releaseBehind_ = false;
  const char* released_ = nullptr;
  std::vector<std::pair<std::string, uint64_t>> anchors_;
  std::vector<const char*> anchorPos_;
  uint64_t curId_ = 0;
  size_t messageCount_ = 0;
  size_t instanceCount_ = 0;
  bool stopped_ = false;
  const char* lineMark_ = nullptr;
  size_t lineNo_ = 1;
  // Scanning a piece on a thread of its own (see Piece).
  Piece* piece_ = nullptr;
  const std::atomic<bool>* cancel_ = nullptr;  // the pieces are no longer wanted
  std::unique_ptr<Arena> own_;
  std::unique_ptr<Arena> ownNames_;
  Arena spare_;  // what the pieces scanned so far left of their last chunk
};

void Reader::skipStatement() {
  // To the next ';' outside strings; used to step over a bad instance.
  while (p_ < end_) {
    char c = *p_++;
    if (c == ';') return;
    if (c == '\'') {
      while (p_ < end_) {
        char k = *p_++;
        if (k == '\'') {
          if (p_ < end_ && *p_ == '\'') {
            ++p_;
            continue;
          }
          break;
        }
      }
    } else if (c == '/' && p_ < end_ && *p_ == '*') {
      const char* q = p_ + 1;
      while (q + 1 < end_ && !(q[0] == '*' && q[1] == '/')) ++q;
      p_ = q + 1 < end_ ? q + 2 : end_;
    }
  }
}

void Reader::recover() {
  // Past the ';' that ends the bad statement: one followed by the next instance or ENDSEC.
  for (;;) {
    skipStatement();
    const char* q = p_;
    while (q < end_ && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
    if (q >= end_ || *q == '#' || (end_ - q >= 3 && std::memcmp(q, "END", 3) == 0) || *q == '/') return;
  }
}

// Parses "#id=...;" at p_, leaving its n values on stack_.
const EntityType* Reader::parseRecord(const char* start, uint64_t& id, size_t& n) {
  curId_ = 0;
  id = instanceNumber();
  curId_ = id;
  expect('=', "'=' after the instance number");
  skipWs();
  if (p_ >= end_) fail(p_, "unexpected end of file after '='");
  size_t base = stack_.size();
  const EntityType* type = nullptr;
  n = 0;
  if (*p_ == '(') {
    // Complex instance: (A(...) B(...) ...)
    ++p_;
    std::vector<std::string> names;
    std::vector<std::pair<size_t, size_t>> ranges;  // [begin, count) on stack_
    std::string cacheKey = "(";
    for (;;) {
      skipWs();
      if (p_ >= end_) fail(p_, "unexpected end of file inside a complex instance");
      if (*p_ == ')') {
        ++p_;
        break;
      }
      std::string_view kw = keyword();
      size_t b = stack_.size();
      size_t cnt = parseParams();
      names.push_back(toLower(kw));
      ranges.emplace_back(b, cnt);
      cacheKey.append(kw).push_back(' ');
    }
    if (names.empty()) fail(start, "empty complex instance");
    auto it = typeCache_.find(cacheKey);
    if (it != typeCache_.end()) {
      type = it->second;
    } else {
      auto sorted = names;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        fail(start, "the same partial type appears twice in a complex instance");
      type = EntityType::complexOf(names);
      typeCache_.emplace(cacheKey, type);
      if (!type->known) sawUnknown();
    }
    // Does each partial carry the attribute count the dictionary expects?
    bool fits = !type->raw;
    std::vector<size_t> order(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      size_t pos = partialIndex(*type, names[k]);
      order[k] = pos;
      if (fits && type->partialStart[pos + 1] - type->partialStart[pos] != ranges[k].second) fits = false;
    }
    std::vector<Value> vals;
    if (fits) {
      vals.resize(type->slotCount());
      for (size_t k = 0; k < names.size(); ++k)
        for (size_t j = 0; j < ranges[k].second; ++j) vals[type->partialStart[order[k]] + j] = stack_[ranges[k].first + j];
    } else {
      if (!type->raw) {
        report(Severity::Warning, start, id,
               "complex instance " + type->name + " has attribute lists of unexpected length; kept as read");
        type = EntityType::rawComplexOf(names);
      }
      vals.resize(type->slotCount());
      for (size_t k = 0; k < names.size(); ++k) {
        size_t pos = partialIndex(*type, names[k]);
        vals[pos] = Internal::agg(*arena_, stack_.data() + ranges[k].first, ranges[k].second);
      }
    }
    stack_.resize(base);
    stack_.append(vals.data(), vals.data() + vals.size());
    n = vals.size();
  } else {
    std::string_view kw = keyword();
    type = simpleType(kw);
    n = parseParams();
    if (type->known && n != type->slotCount())
      report(Severity::Warning, start, id,
             std::string(type->name) + " expects " + std::to_string(type->slotCount()) + " attributes, found " +
                 std::to_string(n) + "; kept as read");
  }
  expect(';', "';' ending the instance");
  if (type->anyDerived && n == type->slotCount()) {
    // A value in a slot that every schema derives carries nothing: it is '*' by definition.
    for (size_t k = 0; k < n; ++k)
      if (type->slots[k].derived) stack_[base + k] = Value::derived();
  }
  if (!type->enumeratedSlots.empty() && n == type->slotCount()) checkEnumerations(*type, start, id, base);
  return type;
}

// An enumeration value its attribute's type does not have (.X. for a BOOLEAN, .U. for one, a
// name its enumeration lacks) is no value of it: read as unset, with a word, rather than
// taken for whatever a reader makes of a value it does not know.
void Reader::checkEnumerations(const EntityType& type, const char* start, uint64_t id, size_t base) {
  for (uint32_t k : type.enumeratedSlots) {
    const EntityType::Slot& slot = type.slots[k];
    Value& v = stack_[base + k];
    std::string_view written;
    if (v.kind() == Value::Kind::Logical)
      written = v.asLogical() == Logical::True ? "t" : v.asLogical() == Logical::False ? "f" : "u";
    else if (v.kind() == Value::Kind::Enum)
      written = v.asEnum();
    else
      continue;
    if (EntityType::lowerEnumerationFits(slot, written)) continue;
    const std::string domain = slot.enumerated == 1   ? std::string("BOOLEAN")
                               : slot.enumerated == 2 ? std::string("LOGICAL")
                                                      : toUpper(slot.enumeration->name);
    report(Severity::Warning, start, id,
           (type.complex ? toUpper(type.name) : type.spelled) + "." + std::string(slot.name) + ": ." +
               toUpper(written) + ". is not a value of " +
               domain + std::string(kValueReadAsUnset));
    v = Value();
  }
}

// A number the full parser takes without a word: digits before any point, at most 18 of them
// (no integer overflow, no real out of range) and an exponent of at most three digits, below
// 200 when positive. Anything else is left to parseNumber and its messages. *stop is no digit,
// sign, point or exponent letter and lies at or after p.
bool Reader::scanNumber(const char*& p) const {
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  const char* ds = q;
  q = skipDigitRun(q, end_);
  if (q == ds || q - ds > 18) return false;
  if (*q == '.') q = skipDigitRun(q + 1, end_);
  if (*q == 'E' || *q == 'e') {
    ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    const char* xs = q;
    while (isDigit(*q)) ++q;
    if (q == xs || q - xs > 3) return false;
    int ex = 0;  // of three digits at most: a longer run would overflow it
    for (const char* d = xs; d < q; ++d) ex = ex * 10 + (*d - '0');
    if (!negative && ex >= 200) return false;
  }
  p = q;
  return true;
}

// The first pass with values on demand: a simple instance is scanned, not parsed. The scan
// follows the value grammar and finds the statement's end, its type, its attribute count and
// its references; anything whose reading could say something (comments, escapes, binaries,
// complex instances, numbers near the limits, any error) makes it give up, and the instance is
// parsed in full, so what is reported is the same either way.
// Outside strings every token ends before a ';', so the next ';' found from where the scan is
// stands guard at the end of every inner loop: they test no bound of their own.
// One attribute list from its '(' at p: its values are checked as the parser would read them,
// its references noted in scanRefs_ with their slot (slot onwards), and count set. False,
// with p anywhere, when the parser must read it.
bool Reader::scanList(const char*& pos, const char*& guard, uint32_t slot, size_t& count) {
  const char* const e = end_;
  const char* p = pos;
  // Levels of parentheses: 1 is the attribute list; a bit per level marks a typed value's,
  // which holds exactly one value.
  const size_t maxLevel = scanMaxLevel_;
  uint64_t typed = 0;
  size_t level = 1;
  uint32_t attribute = 0;
  ++p;  // the list's '('
  while (isBlank(*p)) ++p;
  const bool empty = *p == ')';
  if (empty) ++p;
  // Each round reads one value, then what closes or follows it. Strings, references and
  // numbers, most of a file's values, are told apart before the rest.
  while (!empty) {
    const char c = *p;
    if (c == '\'') {
      for (++p;; p += 2) {
        p = stringStop(p, e);
        if (p >= e || *p != '\'') return false;
        if (p + 1 >= e || p[1] != '\'') break;
      }
      ++p;
      if (p > guard) {
        guard = static_cast<const char*>(std::memchr(p, ';', size_t(e - p)));
        if (!guard) return false;
      }
    } else if (c == '#') {
      const char* ds = ++p;
      p = skipDigitRun(p, e);
      const size_t len = size_t(p - ds);
      uint64_t r = 0;
      if (len && len <= 8 && e - ds >= 8) {
        r = eightDigits(ds, len);
      } else {
        if (len > 19) return false;
        for (const char* d = ds; d < p; ++d) r = r * 10 + uint64_t(*d - '0');
      }
      if (r == 0) return false;
      scanRefs_.push_back({slot + attribute, r});
    } else if (isDigit(c) || c == '+' || c == '-') {
      if (!scanNumber(p)) return false;
    } else {
      switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
          ++p;
          continue;
        case '$':
        case '*':
          ++p;
          break;
        case '.': {
          const char* s = ++p;
          p = skipKeyChars(p, e);
          if (p == s || *p != '.') return false;
          if (level == 1) scanEnums_.push_back({slot + attribute, uint32_t(p - s), s});
          ++p;
          break;
        }
        case '(':
          if (level >= maxLevel) return false;
          ++p;
          while (isBlank(*p)) ++p;
          if (*p == ')') {  // an empty list
            ++p;
            break;
          }
          ++level;
          continue;  // the list's first value
        default:
          if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!') {
            if (level >= maxLevel) return false;
            p = skipKeyChars(p + 1, e);
            while (isBlank(*p)) ++p;
            if (*p != '(') return false;
            ++p;
            ++level;
            typed |= uint64_t(1) << level;
            continue;  // its one value
          }
          return false;
      }
    }
    // After a value: a ',' and the next value, or ')' closing lists.
    for (;;) {
      const char k = *p;
      if (k == ',') break;
      if (k == ')') {
        ++p;
        typed &= ~(uint64_t(1) << level);
        if (--level == 0) break;
      } else if (isBlank(k)) {
        ++p;
      } else {
        return false;
      }
    }
    if (level == 0) break;
    if (typed >> level & 1) return false;  // a typed value holds one value
    if (level == 1) ++attribute;
    ++p;
  }
  pos = p;
  count = empty ? 0 : attribute + 1;
  return true;
}

bool Reader::scanRecord(const char* start, uint64_t& id, const EntityType*& type, size_t& n) {
  curId_ = 0;
  id = instanceNumber();
  curId_ = id;
  expect('=', "'=' after the instance number");
  skipWs();
  const char* const e = end_;
  const char* p = p_;
  if (p >= e) return false;
  const char* guard = static_cast<const char*>(std::memchr(p, ';', size_t(e - p)));
  if (!guard) return false;
  scanRefs_.clear();
  scanEnums_.clear();
  if (*p == '(') {
    if (!scanComplex(p, guard, type, n)) return false;
  } else {
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '!')) return false;
    const char* const kw = p;
    p = skipKeyChars(p + 1, end_);
    type = simpleType({kw, size_t(p - kw)});
    while (isBlank(*p)) ++p;
    if (*p != '(' || !scanList(p, guard, 0, n)) return false;
    if (scanEnums_.size() && !type->enumeratedSlots.empty() && n == type->slotCount() &&
        !scannedEnumerationsFit(*type, 0))
      return false;
  }
  while (isBlank(*p)) ++p;
  if (*p != ';') return false;
  p_ = p + 1;
  if (type->known && !type->complex && n != type->slotCount())
    report(Severity::Warning, start, id,
           std::string(type->name) + " expects " + std::to_string(type->slotCount()) + " attributes, found " +
               std::to_string(n) + "; kept as read");
  return true;
}

// A complex instance "(A(...) B(...))" from its '(' at p, when its partial types were met
// before (the parser made its type then) and each list has the length its partial takes:
// then the parser would say nothing of it either. Its references get the slots the parser
// gives them.
bool Reader::scanComplex(const char*& pos, const char*& guard, const EntityType*& type, size_t& n) {
  const char* p = pos + 1;
  complexKey_.assign("(");
  partialRefs_.clear();
  for (;;) {
    while (isBlank(*p)) ++p;
    if (*p == ')') {
      ++p;
      break;
    }
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '!')) return false;
    const char* const kw = p;
    p = skipKeyChars(p + 1, end_);
    complexKey_.append(kw, size_t(p - kw)).push_back(' ');
    while (isBlank(*p)) ++p;
    size_t count = 0;
    const size_t refsFrom = scanRefs_.size();
    const size_t enumsFrom = scanEnums_.size();
    if (*p != '(' || !scanList(p, guard, 0, count)) return false;
    partialRefs_.push_back({uint32_t(refsFrom), uint32_t(count), uint32_t(enumsFrom)});
  }
  if (partialRefs_.empty()) return false;
  auto it = complexPlans_.find(complexKey_);
  if (it == complexPlans_.end()) {
    // Planned from the type the parser made and kept under the same key.
    auto known = typeCache_.find(complexKey_);
    if (known == typeCache_.end()) return false;
    ComplexPlan plan{known->second, {}};
    const EntityType& t = *plan.type;
    if (!t.raw) {
      size_t k = 0;
      for (const char* q = complexKey_.data() + 1; k < partialRefs_.size(); ++k) {
        const char* sp = static_cast<const char*>(std::memchr(q, ' ', size_t(complexKey_.data() + complexKey_.size() - q)));
        const size_t pos2 = partialIndex(t, toLower(std::string_view(q, size_t(sp - q))));
        plan.partials.push_back({t.partialStart[pos2], t.partialStart[pos2 + 1] - t.partialStart[pos2]});
        q = sp + 1;
      }
    }
    it = complexPlans_.emplace(complexKey_, std::move(plan)).first;
  }
  const ComplexPlan& plan = it->second;
  // A raw type, or a list of another length, is kept as read with a word: the parser's.
  if (plan.partials.size() != partialRefs_.size()) return false;
  for (size_t k = 0; k < partialRefs_.size(); ++k) {
    if (plan.partials[k].count != partialRefs_[k].count) return false;
    const size_t refsEnd = k + 1 < partialRefs_.size() ? partialRefs_[k + 1].refsFrom : scanRefs_.size();
    for (size_t r = partialRefs_[k].refsFrom; r < refsEnd; ++r) scanRefs_[r].first += plan.partials[k].slot;
    const size_t enumsEnd = k + 1 < partialRefs_.size() ? partialRefs_[k + 1].enumsFrom : scanEnums_.size();
    for (size_t r = partialRefs_[k].enumsFrom; r < enumsEnd; ++r) scanEnums_[r].slot += plan.partials[k].slot;
  }
  if (scanEnums_.size() && !plan.type->enumeratedSlots.empty() && !scannedEnumerationsFit(*plan.type, 0))
    return false;
  // The parser gives an instance's references in the order of its slots.
  std::stable_sort(scanRefs_.begin(), scanRefs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  type = plan.type;
  n = type->slotCount();
  pos = p;
  return true;
}

inline Instance* Reader::parseInstanceValues(const char* start, size_t base, uint64_t& id) {
  size_t n = 0;
  const Arena::Mark before = arena_->mark();
  const EntityType* type = parseRecord(start, id, n);
  Instance* inst;
  if (pager_) {
    // Values on demand: of the values only the references are kept, for the back references.
    inst = im_.newInstanceUnloaded(type, id, &d_, n);
    for (size_t k = 0; k < n; ++k)
      Internal::forEachRef(stack_[base + k], [&](Value& r) {
        refs_.push_back({Design::Impl::BackRef::make(inst, uint32_t(k)), Internal::unresolvedId(r)});
      });
    arena_->rewind(before);
  } else {
    inst = im_.newInstanceWithValues(type, id, &d_, n);
    if (n) std::memcpy(static_cast<void*>(Internal::vals(inst)), stack_.data() + base, n * sizeof(Value));
  }
  stack_.resize(base);
  return inst;
}

void Reader::parseInstance() {
  const char* start = p_;
  const size_t base = stack_.size();
  uint64_t id = 0;
  size_t n = 0;
  const EntityType* type = nullptr;
  Instance* inst = nullptr;
  if (pager_ && !reparsing_) {
    if (scanRecord(start, id, type, n)) {
      inst = im_.newInstanceUnloaded(type, id, &d_, n);
      const bool dropDerived = type->anyDerived && n == type->slotCount();
      for (const auto& [attribute, target] : scanRefs_)
        if (!dropDerived || !type->slots[attribute].derived)
          refs_.push_back({Design::Impl::BackRef::make(inst, attribute), target});
    } else {
      p_ = start;
    }
  }
  if (!inst) inst = parseInstanceValues(start, base, id);
  added(inst, start, p_);
}

// An instance made: in the order, and counted for the budget and the progress hook.
void Reader::added(Instance* inst, const char* start, const char* after) {
  const uint64_t id = inst->id();
  if (!im_.order.empty() && im_.order.back()->id() >= id) im_.orderDirty = true;
  im_.order.push_back(inst);
  starts_.push_back(offsetOf(start));
  ++instanceCount_;
  counted(id, after);
}

// The budget's and the progress hook's steps, at the count of instances made so far; the last
// one made is #id, ending at after.
void Reader::counted(uint64_t id, const char* after) {
  if ((instanceCount_ & (kBudgetStep - 1)) == 0 && opts_.budget &&
      !opts_.budget->takeInstances(kBudgetStep, msgs_, d_.name())) {
    d_.setDamaged();
    stopped_ = true;
  }
  if (opts_.progress && opts_.progressStep && instanceCount_ % opts_.progressStep == 0) {
    if (int rc = opts_.progress(instanceCount_)) {
      report(Severity::Error, after, id, "read stopped by the progress hook (" + std::to_string(rc) + ")");
      stopped_ = true;
    }
  }
}

// An instance of a piece, found as the first pass finds it and made in the piece's storage.
void Reader::pieceInstance() {
  using BackRef = Design::Impl::BackRef;
  Piece& pc = *piece_;
  const char* start = p_;
  const size_t base = stack_.size();
  uint64_t id = 0;
  size_t n = 0;
  const EntityType* type = nullptr;
  Instance* inst = nullptr;
  if (scanRecord(start, id, type, n)) {
    inst = Design::Impl::unloadedApart(pc.instances, type, id, &d_, n);
    const bool dropDerived = type->anyDerived && n == type->slotCount();
    for (const auto& ref : scanRefs_)
      if (!dropDerived || !type->slots[ref.first].derived) pc.refs.push_back({BackRef::make(inst, ref.first), ref.second});
  } else {
    p_ = start;
    const Arena::Mark before = arena_->mark();
    type = parseRecord(start, id, n);
    inst = Design::Impl::unloadedApart(pc.instances, type, id, &d_, n);
    for (size_t k = 0; k < n; ++k)
      Internal::forEachRef(stack_[base + k], [&](Value& r) {
        pc.refs.push_back({BackRef::make(inst, uint32_t(k)), Internal::unresolvedId(r)});
      });
    arena_->rewind(before);
    stack_.resize(base);
  }
  const size_t k = pc.made.size();
  if (!type->known && pc.firstUnknown == SIZE_MAX) pc.firstUnknown = k;
  if (k && pc.made.back()->id() >= id && pc.firstOutOfOrder == SIZE_MAX) pc.firstOutOfOrder = k;
  pc.made.push_back(inst);
  pc.starts.push_back(offsetOf(start));
  pc.ends.push_back({offsetOf(p_), uint32_t(pc.refs.size())});
}

void Reader::parseData() {
  // After "DATA": optional parameter list (edition 3), then ';'.
  skipWs();
  if (p_ < end_ && *p_ == '(') {
    size_t base = stack_.size();
    parseParams();
    stack_.resize(base);
  }
  expect(';', "';' after DATA");
  if (!parseInPieces()) parseStatements(nullptr);
}

// The DATA section's statements from p_: false when the next one begins at or past bound (null:
// no bound), true when the section ended (ENDSEC or the end of the file) or the read stopped.
bool Reader::parseStatements(const char* bound) {
  for (;;) {
    if (stopped_) return true;
    // At the end of the file the section ends here, as one thread finds it, whatever the bound.
    if (bound && p_ >= bound && p_ < end_) return false;
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return true;
    try {
      skipWs();
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what);
      p_ = end_;
    }
    if (p_ >= end_) {
      report(Severity::Error, p_, 0, "unexpected end of file in the DATA section (truncated file?)");
      return true;
    }
    if (*p_ == '#') {
      const char* start = p_;
      releaseParsed();
      try {
        if (piece_)
          pieceInstance();
        else
          parseInstance();
      } catch (ParseError& e) {
        report(Severity::Error, e.at, curId_, e.what + "; instance skipped");
        stack_.clear();
        p_ = std::max(p_, start + 1);
        if (e.at >= p_) p_ = e.at;
        recover();
      }
      continue;
    }
    const char* s = p_;
    if (isKeyChar(*p_)) {
      std::string_view kw = keyword();
      if (kw == "ENDSEC") {
        try {
          expect(';', "';' after ENDSEC");
        } catch (ParseError& e) {
          report(Severity::Error, e.at, 0, e.what);
        }
        return true;
      }
    }
    report(Severity::Error, s, 0, "unexpected " + describe(s) + " in the DATA section; skipped to the next ';'");
    p_ = s + 1;
    recover();
  }
}

// Where a piece may begin, at or after from: just past a ';' that ends a line whose next line
// opens an instance ("#12="). A string may hold that too, so a cut is only a guess, and a
// piece is taken only where the reading before it ended (see parseInPieces).
const char* Reader::nextCut(const char* from) const {
  for (const char* q = from; q < end_;) {
    const char* nl = static_cast<const char*>(std::memchr(q, '\n', size_t(end_ - q)));
    if (!nl) break;
    const char* cut = nl > from && nl[-1] == '\r' ? nl - 1 : nl;
    q = nl + 1;
    if (cut <= from || cut[-1] != ';' || q >= end_ || *q != '#') continue;
    const char* r = q + 1;
    const char* digits = r;
    while (r < end_ && isDigit(*r)) ++r;
    if (r == digits) continue;
    while (r < end_ && (*r == ' ' || *r == '\t')) ++r;
    if (r < end_ && *r == '=') return cut;
  }
  return end_;
}

void Reader::scanPiece(Piece& pc, const std::atomic<bool>* cancel) {
  piece_ = &pc;
  cancel_ = cancel;
  p_ = pc.from;
  stack_.clear();
  // The piece's pages of the file mapped in one call, on the thread that scans it.
  const char* const pieceEnd = std::min(pc.bound, end_);
  if (releaseBehind_ && pieceEnd > pc.from) runtime::PopulateMapping(pc.from, size_t(pieceEnd - pc.from));
  // Pages before the piece's first whole one are another piece's to give back.
  released_ = beg_ + ((size_t(pc.from - beg_) + 4095) & ~size_t(4095));
  // The instances begin where this reader's last piece's ended, in the same chunk: a piece's
  // own chunks would each leave a part of a page, huge mostly, unused, or cost the unmapping of
  // it, which stops every thread of the process. An instance takes some 40 bytes and its
  // statement as many or more: chunks of the piece's size, within bounds.
  pc.instances.swap(spare_);
  pc.instances.useMappedChunks(std::clamp(size_t(pieceEnd - pc.from), size_t(64) << 10, size_t(4) << 20));
  // Room for as many statements and references as the piece's text can hold ("#1=A();" and
  // "#1,"), so that its lists do not grow while it is scanned; a statement that runs past the
  // piece's bound may still grow them.
  const size_t text = size_t(pieceEnd - pc.from);
  pc.made.reserveRoom(text / 7 + 1);
  pc.starts.reserveRoom(text / 7 + 1);
  pc.ends.reserveRoom(text / 7 + 1);
  pc.refs.reserveRoom(text / 3 + 1);
  try {
    pc.endsSection = parseStatements(pc.bound < end_ ? pc.bound : nullptr);
  } catch (...) {
    pc.failure = std::current_exception();
  }
  pc.stop = p_;
  pc.instances.splitRest(spare_);
  // A piece is shorter than the stretch a reading keeps behind it: without this, every piece's
  // pages stayed mapped until the whole file was read, adding the file's size to the peak.
  releaseBefore(std::min(p_, end_));
  own_->recycle();
  piece_ = nullptr;
}

// A piece scanned on another thread becomes the design's as if it were read here: instances,
// references, messages and the budget's and progress hook's steps, in the order one thread
// meets them. Its instances go over in runs up to the next message or step, each run added
// in one block; their storage goes over whole.
void Reader::takePiece(Piece& pc) {
  if (pc.damaged) d_.setDamaged();
  const size_t m = pc.made.size();
  size_t note = 0;
  size_t k = 0;
  for (;;) {
    for (; note < pc.notes.size() && pc.notes[note].before <= k; ++note) {
      const Piece::Note& msg = pc.notes[note];
      report(msg.severity, msg.at, msg.id, msg.text);
    }
    if (k == m) break;
    size_t e = std::min(m, k + (kBudgetStep - (instanceCount_ & (kBudgetStep - 1))));
    if (note < pc.notes.size()) e = std::min(e, pc.notes[note].before);
    if (opts_.progress && opts_.progressStep)
      e = std::min(e, k + (opts_.progressStep - instanceCount_ % opts_.progressStep));
    if (pc.firstUnknown < e) sawUnknownType_ = true;
    if (pc.firstOutOfOrder < e || (k == 0 && !im_.order.empty() && im_.order.back()->id() >= pc.made[0]->id()))
      im_.orderDirty = true;
    im_.order.insert(im_.order.end(), pc.made.begin() + ptrdiff_t(k), pc.made.begin() + ptrdiff_t(e));
    starts_.insert(starts_.end(), pc.starts.begin() + ptrdiff_t(k), pc.starts.begin() + ptrdiff_t(e));
    const size_t refsFrom = k ? pc.ends[k - 1].refsEnd : 0;
    refs_.append(pc.refs.data() + refsFrom, pc.refs.data() + pc.ends[e - 1].refsEnd);
    // Their places in the pool are given when the pass ends (see parseInPieces).
    im_.poolSize += e - k;
    im_.alive += e - k;
    instanceCount_ += e - k;
    k = e;
    counted(pc.made[e - 1]->id(), beg_ + pc.ends[e - 1].after);
    if (stopped_) break;
  }
  if (k) im_.instances.adopt(pc.instances);
  if (!stopped_) p_ = pc.stop;
}

// The first pass on several threads: the DATA section from p_ is cut into pieces, each scanned
// on its own; this thread takes them over in file order. A piece counts only if the reading
// before it ended exactly where it begins; then it was read from the same place as one thread
// reads it, and what it found is what one thread finds. Otherwise (a cut inside a string, a
// statement across a cut) the text up to its bound is read here, as one thread reads it.
// False when the section is not worth cutting; it is then read on this thread.
bool Reader::parseInPieces() {
  if (!pager_ || reparsing_ || p_ >= end_) return false;
  unsigned threads = opts_.threads ? opts_.threads : GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (threads < 2) return false;
  const size_t left = size_t(end_ - p_);
  size_t size = opts_.pieceBytes;
  if (!size) {
    // Several pieces per thread even out their costs; pieces of a few megabytes keep the
    // records waiting to be taken over small.
    constexpr size_t kMin = size_t(1) << 20, kMax = size_t(16) << 20;
    size = std::clamp(left / (size_t(threads) * 8), kMin, kMax);
  }
  if (left <= size) return false;
  std::vector<const char*> cuts{p_};
  for (const char* at = p_; size_t(end_ - at) > size;) {
    at = nextCut(at + size);
    if (at >= end_) break;
    cuts.push_back(at);
  }
  const size_t count = cuts.size();
  if (count < 2) return false;
  // Looking for the cuts touched a page at each, and where the page cache holds the file in
  // large folios a touch maps the whole folio: the text ahead would be mapped all at once.
  if (releaseBehind_) {
    const char* from = beg_ + ((size_t(p_ - beg_) + 4095) & ~size_t(4095));
    const char* upto = beg_ + (size_t(end_ - beg_) & ~size_t(4095));
    if (upto > from) runtime::DropPages(from, size_t(upto - from));
  }
  std::unique_ptr<Piece[]> pieces(new Piece[count]);
  for (size_t k = 0; k < count; ++k) {
    pieces[k].from = cuts[k];
    pieces[k].bound = k + 1 < count ? cuts[k + 1] : end_;
  }
  // Pieces are claimed in file order; a thread waits while the one it claimed lies too far
  // ahead of those taken over, so that the records held at once stay few.
  std::atomic<size_t> next{0}, taken{0};
  std::atomic<bool> cancel{false};
  const size_t window = size_t(threads) + 2;
  // A piece's lists take the room of the piece a window before it, taken over and emptied by
  // then: lists made afresh for each piece were faulted in page by page and copied as they grew
  // on every thread, 2.6 times the first pass's CPU of one thread.
  auto reuseStorage = [&](size_t i) {
    if (i < window) return;
    Piece& old = pieces[i - window];
    pieces[i].made.swap(old.made);
    pieces[i].starts.swap(old.starts);
    pieces[i].ends.swap(old.ends);
    pieces[i].refs.swap(old.refs);
  };
  // When the pieces are over, the instances taken over get their places in the pool, on every
  // thread: the runs of the order added since the pass began, numbered as they were made.
  const size_t orderFrom = im_.order.size(), poolFrom = im_.poolSize;
  size_t numberTo = orderFrom;
  std::atomic<int> phase{0};  // 1: numbering, 2: no numbering (this thread threw)
  std::atomic<size_t> nextRun{0};
  auto number = [&] {
    for (int ph = phase.load(); ph == 0; ph = phase.load()) phase.wait(ph);
    if (phase.load() != 1) return;
    constexpr size_t kRun = size_t(1) << 16;
    Instance* const* order = im_.order.data();
    for (size_t from; (from = orderFrom + nextRun.fetch_add(kRun)) < numberTo;)
      for (size_t k = from, e = std::min(numberTo, from + kRun); k < e; ++k)
        Internal::setIndex(order[k], poolFrom + (k - orderFrom));
  };
  auto work = [&](Reader& rd) {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) break;
      for (size_t t = taken.load(); i >= t + window && !cancel.load(); t = taken.load()) taken.wait(t);
      if (!cancel.load()) {
        reuseStorage(i);
        rd.scanPiece(pieces[i], &cancel);
      }
      pieces[i].done.store(true);
      pieces[i].done.notify_all();
    }
    number();
  };
  std::vector<std::unique_ptr<Reader>> readers;
  std::vector<std::thread> helpers;
  struct Join {  // also when this thread throws
    std::atomic<bool>& cancel;
    std::atomic<size_t>& taken;
    std::atomic<int>& phase;
    std::vector<std::thread>& helpers;
    void stopScans() {
      cancel.store(true);
      taken.fetch_add(1);
      taken.notify_all();
    }
    ~Join() {
      stopScans();
      int none = 0;
      if (phase.compare_exchange_strong(none, 2)) phase.notify_all();
      for (std::thread& t : helpers) t.join();
    }
  } join{cancel, taken, phase, helpers};
  const size_t helperCount = std::min<size_t>(threads - 1, count - 1);
  for (size_t k = 0; k < helperCount; ++k) {
    readers.emplace_back(new Reader(*this, PieceTag{}));
    try {
      helpers.emplace_back(work, std::ref(*readers.back()));
    } catch (const std::system_error&) {
      break;  // fewer threads: this one scans what no other claims
    }
  }
  std::unique_ptr<Reader> mine;
  const char* at = p_;
  for (size_t k = 0; k < count; ++k) {
    Piece& pc = pieces[k];
    size_t unclaimed = k;
    if (next.compare_exchange_strong(unclaimed, k + 1)) {
      if (!mine) mine.reset(new Reader(*this, PieceTag{}));
      reuseStorage(k);
      mine->scanPiece(pc, nullptr);
    } else {
      // While another thread scans the piece in turn, this one scans the next unclaimed piece
      // the window allows rather than wait: one more thread scanning, the taking over barely
      // later.
      while (!pc.done.load()) {
        size_t i = next.load();
        if (i >= count || i >= k + window || !next.compare_exchange_strong(i, i + 1)) {
          pc.done.wait(false);
          break;
        }
        if (!mine) mine.reset(new Reader(*this, PieceTag{}));
        reuseStorage(i);
        mine->scanPiece(pieces[i], nullptr);
        pieces[i].done.store(true);
        pieces[i].done.notify_all();
      }
    }
    bool ended = false;
    if (pc.from == at) {
      if (pc.failure) std::rethrow_exception(pc.failure);
      takePiece(pc);
      ended = pc.endsSection || stopped_;
    } else if (at < pc.bound) {
      p_ = at;
      ended = parseStatements(pc.bound < end_ ? pc.bound : nullptr);
    }
    at = p_;
    pc.made.clear();
    pc.starts.clear();
    pc.ends.clear();
    pc.refs.clear();
    std::vector<Piece::Note>().swap(pc.notes);
    // A piece that did not count leaves nothing behind.
    pc.instances.rewind({0, nullptr});
    taken.store(k + 1);
    taken.notify_all();
    if (ended) break;
  }
  p_ = at;
  join.stopScans();
  numberTo = im_.order.size();
  phase.store(1);
  phase.notify_all();
  number();
  return true;
}

void Reader::skipSection(std::string_view name) {
  report(Severity::Warning, p_, 0, std::string(name) + " section skipped");
  while (p_ < end_) {
    const char* s = p_;
    try {
      skipWs();
    } catch (ParseError&) {
      p_ = end_;
      break;
    }
    if (end_ - p_ >= 6 && std::memcmp(p_, "ENDSEC", 6) == 0) {
      p_ += 6;
      try {
        expect(';', "';' after ENDSEC");
      } catch (ParseError& e) {
        report(Severity::Error, e.at, 0, e.what);
      }
      return;
    }
    if (p_ == s && p_ < end_) {
      // Not at ENDSEC: step over one statement (or a token of a signature block).
      if (name == "SIGNATURE") {
        while (p_ < end_ && *p_ != ' ' && *p_ != '\n' && *p_ != '\r' && *p_ != '\t') ++p_;
      } else {
        skipStatement();
      }
    }
  }
  report(Severity::Error, p_, 0, "unexpected end of file in the " + std::string(name) + " section");
}

void Reader::parseAnchors() {
  expect(';', "';' after ANCHOR");
  for (;;) {
    skipWs();
    if (p_ >= end_) fail(p_, "unexpected end of file in the ANCHOR section");
    if (end_ - p_ >= 6 && std::memcmp(p_, "ENDSEC", 6) == 0) {
      p_ += 6;
      expect(';', "';' after ENDSEC");
      return;
    }
    const char* s = p_;
    try {
      if (*p_ != '<') fail(p_, "expected '<' opening an anchor name");
      const char* q = p_ + 1;
      while (q < end_ && *q != '>' && *q != ';') ++q;
      if (q >= end_ || *q != '>') fail(s, "unterminated anchor name");
      std::string name(p_ + 1, q);
      p_ = q + 1;
      expect('=', "'=' after the anchor name");
      skipWs();
      size_t base = stack_.size();
      parseValue(1);
      Value v = stack_.back();
      stack_.resize(base);
      // Anchor values may carry a reference list ({...}) in newer files; only plain references are kept.
      skipWs();
      if (p_ < end_ && *p_ == '{') {
        while (p_ < end_ && *p_ != '}') ++p_;
        if (p_ < end_) ++p_;
      }
      expect(';', "';' ending the anchor");
      if (Internal::isUnresolved(v)) {
        anchors_.emplace_back(std::move(name), Internal::unresolvedId(v));
        anchorPos_.push_back(s);
      } else {
        report(Severity::Warning, s, 0, "anchor <" + name + "> does not name an instance; ignored");
      }
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what + "; anchor skipped");
      stack_.clear();
      p_ = std::max(p_, s + 1);
      skipStatement();
    }
  }
}

namespace {
std::vector<std::string> strings(const Value& v) {
  std::vector<std::string> r;
  if (const Aggregate* a = v.asAggregate())
    for (const Value& m : *a) r.emplace_back(m.asString());
  else if (v.kind() == Value::Kind::String)
    r.emplace_back(v.asString());
  return r;
}
}  // namespace

bool Reader::parseHeader() {
  Header& h = d_.header();
  // A header met again after data (a damaged file) is no instance's: what its values say names
  // none, as in a read in pieces, which starts each piece knowing of no instance.
  curId_ = 0;
  for (;;) {
    skipWs();
    if (p_ >= end_) fail(p_, "unexpected end of file in the HEADER section");
    const char* s = p_;
    std::string_view kw = keyword();
    if (kw == "ENDSEC") {
      expect(';', "';' after ENDSEC");
      return true;
    }
    size_t base = stack_.size();
    size_t n = 0;
    try {
      n = parseParams();
      expect(';', "';' ending a header entry");
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what + " in header entry " + std::string(kw));
      stack_.resize(base);
      p_ = std::max(p_, s + 1);
      skipStatement();
      continue;
    }
    const Value* v = stack_.data() + base;
    auto arg = [&](size_t i) -> const Value& {
      static const Value none;
      return i < n ? v[i] : none;
    };
    auto text = [&](size_t i) { return std::string(arg(i).asString()); };
    if (kw == "FILE_DESCRIPTION") {
      h.description = strings(arg(0));
      h.implementationLevel = text(1);
      h.hasDescription = true;
    } else if (kw == "FILE_NAME") {
      h.name = text(0);
      h.timeStamp = text(1);
      h.author = strings(arg(2));
      h.organization = strings(arg(3));
      h.preprocessorVersion = text(4);
      h.originatingSystem = text(5);
      h.authorization = text(6);
      h.hasName = true;
    } else if (kw == "FILE_SCHEMA") {
      h.schemas = strings(arg(0));
    } else {
      report(Severity::Info, s, 0, "header entry " + std::string(kw) + " ignored");
    }
    stack_.resize(base);
  }
}

void Reader::resolve() {
  // Id index; a number used twice keeps its first instance.
  // Stable: of two equal numbers the one read first stays first.
  // Numbers read in rising order (the usual file) are sorted and none is used twice: nothing
  // to look at.
  const bool readOutOfOrder = im_.orderDirty;
  if (im_.orderDirty) {
    std::stable_sort(im_.order.begin(), im_.order.end(),
                     [](const Instance* a, const Instance* b) { return a->id() < b->id(); });
    im_.orderDirty = false;
    size_t kept = 0;
    for (size_t k = 0; k < im_.order.size(); ++k) {
      Instance* i = im_.order[k];
      if (kept && im_.order[kept - 1]->id() == i->id()) {
        report(Severity::Error, startOf(i), i->id(),
               "duplicate instance number #" + std::to_string(i->id()) + "; this one is dropped");
        Internal::kill(i);
        --im_.alive;
        continue;
      }
      im_.order[kept++] = i;
    }
    im_.order.resize(kept);
  }
  im_.rebuildIdIndex();
  if (!im_.order.empty()) im_.nextId = im_.order.back()->id() + 1;
  if (pager_) {
    resolveRecorded(readOutOfOrder);
  } else {
    resolveValues();
  }
  for (size_t k = 0; k < anchors_.size(); ++k) {
    Instance* t = d_.byId(anchors_[k].second);
    if (!t)
      report(Severity::Error, anchorPos_[k], 0,
             "anchor <" + anchors_[k].first + "> names missing instance #" + std::to_string(anchors_[k].second));
    else
      d_.addAnchor(anchors_[k].first, t);
  }
}

void Reader::resolveValues() {
  for (Instance* i : im_.order) {
    Value* v = Internal::vals(i);
    uint32_t n = Internal::count(i);
    for (uint32_t k = 0; k < n; ++k)
      Internal::forEachRef(v[k], [&](Value& r) {
        if (!Internal::isUnresolved(r)) return;
        uint64_t target = Internal::unresolvedId(r);
        Instance* t = d_.byId(target);
        if (!t)
          report(Severity::Error, startOf(i), i->id(),
                 "reference to missing instance #" + std::to_string(target) + " (read as unset)");
        Internal::resolve(r, t);
      });
  }
}

// The references recorded while reading become the back references, in the order a walk over
// the values by id would give them.
void Reader::resolveRecorded(bool outOfOrder) {
  using BackRef = Design::Impl::BackRef;
  if (outOfOrder)
    std::stable_sort(refs_.begin(), refs_.end(), [](const RecordedRef& a, const RecordedRef& b) {
      return a.from.from()->id() < b.from.from()->id();
    });
  im_.brOff.reserve(im_.poolSize + 1);
  runtime::PreferHugePagesOf(im_.brOff);
  im_.brOff.assign(im_.poolSize + 1, 0);
  // Each reference becomes its target's place in the pool plus one (0: none), counted for the
  // target. A reference to no instance is noted with its chunk and said here after, in the
  // order of the references.
  struct Missing {
    size_t ref;
    uint64_t number;
  };
  const bool compact = im_.compact;  // numbers 1 to n without gaps: the order is the index
  const std::vector<Instance*>& order = im_.order;
  uint32_t* const counts = im_.brOff.data() + 1;
  auto resolveOne = [&](RecordedRef& r, std::vector<Missing>& missing, size_t k) -> Instance* {
    if (!Internal::alive(r.from.from())) {
      r.target = 0;
      return nullptr;
    }
    Instance* t = !compact ? d_.byId(r.target) : r.target - 1 < order.size() ? order[size_t(r.target - 1)] : nullptr;
    if (!t || !Internal::alive(t)) {
      missing.push_back({k, r.target});
      r.target = 0;
      return nullptr;
    }
    return t;
  };
  auto reportMissing = [&](const std::vector<Missing>& missing) {
    for (const Missing& m : missing) {
      Instance* from = refs_[m.ref].from.from();
      report(Severity::Error, startOf(from), from->id(),
             "reference to missing instance #" + std::to_string(m.number) + " (read as unset)");
    }
  };
  // Each target's list begins where the one before it ends; what is returned is where each
  // list's next entry goes.
  auto layOut = [&] {
    for (size_t i = 1; i < im_.brOff.size(); ++i) im_.brOff[i] += im_.brOff[i - 1];
    im_.brEntries.reserve(im_.brOff.back());
    runtime::PreferHugePagesOf(im_.brEntries);
    im_.brEntries.assign(im_.brOff.back(), BackRef{0});
    return std::vector<uint32_t>(im_.brOff.begin(), im_.brOff.end() - 1);
  };
  const size_t n = refs_.size();
  unsigned threads = opts_.threads ? opts_.threads : GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  im_.indexThreads = std::max(threads, 1u);
  if (opts_.indexRun) im_.indexRun = opts_.indexRun;
  // Looking the targets up touches an instance at random per reference, and so does the
  // scatter of the references into their targets' lists: large files share both out over the
  // threads of the read, in chunks taken by whichever thread is free (a chunk's cost depends on
  // how far its targets lie: the styles at the end of a file point all over it, and equal
  // shares kept one thread at work long after the others).
  constexpr size_t kChunkRefs = size_t(1) << 15;
  const size_t runs = std::max<size_t>(1, std::min<size_t>(threads, n / (2 * kChunkRefs)));
  if (runs == 1) {
    std::vector<Missing> missing;
    for (size_t k = 0; k < n; ++k) {
      RecordedRef& r = refs_[k];
      if (Instance* t = resolveOne(r, missing, k)) {
        const uint32_t i = Internal::index(t);
        r.target = uint64_t(i) + 1;
        ++counts[i];
      }
    }
    reportMissing(missing);
    std::vector<uint32_t> fill = layOut();
    for (const RecordedRef& r : refs_)
      if (r.target) im_.brEntries[fill[r.target - 1]++] = r.from;
    refs_.release();
    im_.brValid = true;
    return;
  }
  // A target referred to from one chunk only has its list filled by that chunk's thread, in
  // the chunk's order; one referred to from several (a context, a unit, a face with a style)
  // has all its references put in place after, in the order of the chunks. Which is which is
  // marked as the targets are looked up: the first chunk to refer to a target owns it, and a
  // second one makes it shared.
  const size_t chunkRefs = std::max(kChunkRefs, n / (size_t(UINT32_MAX) - 2) + 1);
  const size_t chunks = (n + chunkRefs - 1) / chunkRefs;
  constexpr uint32_t kNone = UINT32_MAX, kShared = UINT32_MAX - 1;
  std::vector<uint32_t> owner(im_.poolSize, kNone);
  std::vector<std::vector<Missing>> missing(chunks);
  std::vector<std::vector<uint32_t>> later(chunks);  // a chunk's references to shared targets
  std::vector<std::exception_ptr> failures(runs);
  auto inChunks = [&](auto&& each) {
    std::atomic<size_t> next{0};
    auto run = [&](size_t k) {
      try {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
          each(c, c * chunkRefs, std::min(n, (c + 1) * chunkRefs));
      } catch (...) {
        failures[k] = std::current_exception();
        next.store(chunks);
      }
    };
    Design::Impl::onRuns(runs, run);
    for (const std::exception_ptr& e : failures)
      if (e) std::rethrow_exception(e);
  };
  inChunks([&](size_t c, size_t from, size_t to) {
    const uint32_t me = uint32_t(c);
    for (size_t k = from; k < to; ++k) {
      RecordedRef& r = refs_[k];
      Instance* t = resolveOne(r, missing[c], k);
      if (!t) continue;
      const uint32_t i = Internal::index(t);
      r.target = uint64_t(i) + 1;
      std::atomic_ref<uint32_t>(counts[i]).fetch_add(1, std::memory_order_relaxed);
      std::atomic_ref<uint32_t> own(owner[i]);
      uint32_t was = own.load(std::memory_order_relaxed);
      if (was == kNone && own.compare_exchange_strong(was, me, std::memory_order_relaxed)) continue;
      if (was != me && was != kShared) own.store(kShared, std::memory_order_relaxed);
    }
  });
  for (const std::vector<Missing>& m : missing) reportMissing(m);
  std::vector<uint32_t> fill = layOut();
  BackRef* const entries = im_.brEntries.data();
  inChunks([&](size_t c, size_t from, size_t to) {
    const uint32_t me = uint32_t(c);
    for (size_t k = from; k < to; ++k) {
      const RecordedRef& r = refs_[k];
      if (!r.target) continue;
      const size_t i = size_t(r.target - 1);
      if (owner[i] == me)
        entries[fill[i]++] = r.from;
      else
        later[c].push_back(uint32_t(k - from));
    }
  });
  for (size_t c = 0; c < chunks; ++c)
    for (uint32_t at : later[c]) {
      const RecordedRef& r = refs_[c * chunkRefs + at];
      entries[fill[size_t(r.target - 1)]++] = r.from;
    }
  refs_.release();
  im_.brValid = true;
}

bool Reader::run() {
  lineMark_ = beg_;
  // Byte order mark and leading blanks are tolerated.
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  try {
    skipWs();
  } catch (ParseError& e) {
    report(Severity::Fatal, e.at, 0, e.what);
    return false;
  }
  if (end_ - p_ < 12 || std::memcmp(p_, "ISO-10303-21", 12) != 0) {
    report(Severity::Fatal, p_, 0, "not a STEP file: it does not start with ISO-10303-21;");
    return false;
  }
  p_ += 12;
  try {
    expect(';', "';' after ISO-10303-21");
  } catch (ParseError& e) {
    report(Severity::Error, e.at, 0, e.what);
  }
  bool sawHeader = false, sawData = false, sawEnd = false;
  while (!stopped_) {
    try {
      skipWs();
      if (p_ >= end_) break;
      const char* s = p_;
      if (*p_ == '#') {
        report(Severity::Error, s, 0, "instance outside a DATA section; skipped");
        skipStatement();
        continue;
      }
      std::string_view kw = keyword();
      if (kw == "HEADER") {
        expect(';', "';' after HEADER");
        sawHeader = true;
        parseHeader();
        if (d_.header().schemas.empty()) report(Severity::Warning, s, 0, "the header has no FILE_SCHEMA");
      } else if (kw == "DATA") {
        if (!sawHeader) report(Severity::Error, s, 0, "missing HEADER section");
        if (!sawData && opts_.schemaHook) {
          if (int rc = opts_.schemaHook(d_, d_.header().schemas)) {
            report(Severity::Fatal, s, 0, "read stopped by the schema hook (" + std::to_string(rc) + ")");
            return false;
          }
        }
        sawHeader = true;
        sawData = true;
        parseData();
      } else if (kw == "ANCHOR") {
        parseAnchors();
      } else if (kw == "REFERENCE" || kw == "SIGNATURE") {
        expect(';', "';' after the section name");
        skipSection(kw);
      } else if (kw == "END-ISO-10303-21") {
        expect(';', "';' after END-ISO-10303-21");
        sawEnd = true;
        break;
      } else {
        report(Severity::Error, s, 0, "unexpected keyword " + std::string(kw) + " between sections");
        skipStatement();
      }
    } catch (ParseError& e) {
      report(Severity::Error, e.at, 0, e.what);
      if (p_ < end_) ++p_;
      skipStatement();
    }
  }
  // the instances since the last step of the budget
  if (!stopped_ && opts_.budget && !opts_.budget->takeInstances(instanceCount_ & (kBudgetStep - 1), msgs_, d_.name())) {
    d_.setDamaged();
    stopped_ = true;
  }
  if (stopped_) return false;
  if (!sawHeader) {
    report(Severity::Fatal, p_, 0, "missing HEADER section");
    return false;
  }
  if (!sawData) report(Severity::Error, p_, 0, "no DATA section");
  if (!sawEnd) report(Severity::Error, p_, 0, "missing END-ISO-10303-21 (truncated file?)");
  resolve();
  if (sawUnknownType_)
    for (const std::string& line : noteUnknownTypes(d_)) report(Severity::Warning, nullptr, 0, line);
  if (pager_) dropValues();
  return true;
}

void Reader::dropValues() {
  pager_->values.recycle();
  pager_->starts = std::move(starts_);
}

inline Value* Reader::reparse(Instance* inst, std::string_view text) {
  const size_t n = Internal::count(inst);
  foundChanged_ = false;
  stack_.clear();
  beg_ = p_ = text.data();
  end_ = text.data() + text.size();
  const char* start = p_;
  try {
    if (text.empty() || text[0] != '#') throw ParseError{start, "changed"};
    uint64_t id = 0;
    size_t got = 0;
    const EntityType* type = parseRecord(start, id, got);
    if (id != inst->id() || type != Internal::type(inst) || got != n) throw ParseError{start, "changed"};
  } catch (ParseError&) {
    // The file changed under the design: what it holds now is not what was read.
    stack_.clear();
    foundChanged_ = true;
    return arena_->values(n);
  }
  Value* v = static_cast<Value*>(arena_->alloc(n * sizeof(Value) + (n == 0 ? 8 : 0)));
  if (n) std::memcpy(static_cast<void*>(v), stack_.data(), n * sizeof(Value));
  stack_.clear();
  for (size_t k = 0; k < n; ++k)
    Internal::forEachRef(v[k], [&](Value& r) {
      if (Internal::isUnresolved(r)) Internal::resolve(r, d_.byId(Internal::unresolvedId(r)));
    });
  return v;
}

}  // namespace

bool readPart21(std::string_view text, Design& d, const ReadOptions& opts, Messages& msgs, bool mapped) {
  Reader r(text, d, opts, msgs, mapped);
  return r.run();
}

Pager::~Pager() {
  delete static_cast<Reader*>(reader);
  if (fd >= 0) ::close(fd);
}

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

Value* pagerLoad(Design& d, Instance* inst) {
  Pager& pg = *d.impl().pager;
  if (!pg.reader) pg.reader = new Reader(pg, d, pg.values, d.impl().keep, pg.quiet);
  Reader& r = *static_cast<Reader*>(pg.reader);
  Value* v = r.reparse(inst, pg.text(Internal::index(inst), pg.blocks));
  if (r.foundChanged()) d.setDamaged();
  // Workers read the pointer of a changed design, whose values stay (see workerValues).
  __atomic_store_n(reinterpret_cast<Value**>(inst + 1), v, __ATOMIC_RELEASE);
  pg.loaded.push_back(inst);
  return v;
}

void Design::holdValues(const std::vector<HeldType>& asked, unsigned threads, size_t maxBytes,
                        const std::function<void()>& alongside) {
  Impl& im = *impl_;
  Pager* pg = im.pager.get();
  struct Alongside {  // run once, also when nothing is held or this thread throws
    const std::function<void()>& work;
    bool done = false;
    void operator()() {
      if (!done && work) work();
      done = true;
    }
    ~Alongside() { (*this)(); }
  } runAlongside{alongside};
  if (!pg || pg->fd < 0 || tWorkerReads || pg->pinned.load(std::memory_order_relaxed) || maxBytes == 0) return;
  // Not a query of the design's content: the types are not noted as asked for.
  const Schema& schema = Schema::merged();
  std::vector<std::pair<const EntityDef*, unsigned>> defs;
  for (const HeldType& t : asked)
    if (const EntityDef* e = schema.entity(t.type)) defs.emplace_back(e, t.depth);
  struct Item {
    Instance* inst;
    unsigned depth;  // references still to follow from it
  };
  std::vector<std::pair<uint32_t, unsigned>> at;
  for (const auto& b : im.typeIndex().buckets) {
    if (!b.alive) continue;
    int depth = -1;
    for (const auto& [e, d] : defs)
      if (b.type->isa(e)) depth = std::max(depth, int(d));
    if (depth >= 0)
      for (uint32_t k : b.at) at.emplace_back(k, unsigned(depth));
  }
  // In the file's order: the pages of the file are read once.
  std::sort(at.begin(), at.end());
  auto away = [](const Instance* inst) {
    return inst && Internal::alive(inst) && (inst->bits_ & Instance::kExternal) && !inst->spilledNow() &&
           !__atomic_load_n(reinterpret_cast<Value* const*>(inst + 1), __ATOMIC_RELAXED);
  };
  std::vector<Item> level;
  level.reserve(at.size());
  for (const auto& [k, depth] : at)
    if (away(im.order[k])) level.push_back({im.order[k], depth});
  if (level.empty()) return;

  // The threads are made once, for every step of references: a thread made while another holds
  // the loader's lock (a module being mapped) waits for it.
  constexpr size_t kLeastPerThread = 256;
  const size_t want = std::clamp<size_t>(level.size() / kLeastPerThread, 1, std::max(1u, threads));
  struct Run {
    std::unique_ptr<Arena> values = std::make_unique<Arena>(), names = std::make_unique<Arena>();
    size_t bytesBefore = 0;  // what it held as the step began
    size_t bytes() const { return values->bytes() + names->bytes(); }
    bool changed = false;
  };
  std::vector<Run> of(want);
  size_t runs = 0;  // taking part: set before any step begins
  size_t left = maxBytes, share = 0;
  bool over = false;
  // The instances of a step are taken a few at a time, by whichever thread is free: their costs
  // differ widely (an assembly's shape lists thousands of items).
  constexpr size_t kTake = 32;
  std::atomic<size_t> next{0};
  // Each step's shares of the budget, and at its end what the next step holds: on one thread,
  // the others waiting.
  auto plan = [&] {
    share = left / runs;
    next.store(0, std::memory_order_relaxed);
    for (Run& run : of) run.bytesBefore = run.bytes();
  };
  auto takeStep = [&] {
    if (pg->heldBits.size() < (im.poolSize + 63) / 64) pg->heldBits.resize((im.poolSize + 63) / 64, 0);
    std::vector<Item> after;
    for (const Item& item : level) {
      if (away(item.inst)) continue;  // left on demand: over the budget
      const uint32_t index = Internal::index(item.inst);
      pg->heldBits[index / 64] |= uint64_t(1) << (index % 64);
      if (!item.depth) continue;
      Value* v = *reinterpret_cast<Value**>(item.inst + 1);
      for (size_t i = 0; i < Internal::count(item.inst); ++i)
        Internal::forEachRef(v[i], [&](Value& ref) {
          if (!Internal::isUnresolved(ref) && away(ref.asRef())) after.push_back({ref.asRef(), item.depth - 1});
        });
    }
    size_t used = 0;
    for (size_t r = 0; r < runs; ++r) used += of[r].bytes();
    left = maxBytes - std::min(maxBytes, used);
    // Once each, with the most references still to follow.
    std::sort(after.begin(), after.end(), [](const Item& a, const Item& b) {
      return Internal::index(a.inst) != Internal::index(b.inst) ? Internal::index(a.inst) < Internal::index(b.inst)
                                                                : a.depth > b.depth;
    });
    after.erase(std::unique(after.begin(), after.end(), [](const Item& a, const Item& b) { return a.inst == b.inst; }),
                after.end());
    level.swap(after);
    over = level.empty() || !left;
    if (!over) plan();
  };
  auto endStep = [&]() noexcept {
    try {
      takeStep();
    } catch (...) {
      over = true;  // out of memory: what is held stays, the rest is read on demand
    }
  };
  std::optional<std::barrier<decltype(endStep)>> steps;
  auto work = [&](size_t r) {
    Run& run = of[r];
    run.values->useHeapChunks(size_t(64) << 10);
    NullMessages quiet;
    FileBlocks blocks;
    // Read in the file's order, sparsely: a page read ahead is mostly not wanted, and one read
    // is not wanted again once the next is.
    blocks.run = 1;
    blocks.slots = 16;
    std::optional<Reader> rd;
    bool failed = false;
    for (;;) {
      try {
        if (!rd) rd.emplace(*pg, *this, *run.values, *run.names, quiet);
        for (size_t from;
             !failed && run.bytes() - run.bytesBefore < share && (from = next.fetch_add(kTake)) < level.size();)
          for (size_t k = from, to = std::min(level.size(), from + kTake); k < to; ++k) {
            Instance* inst = level[k].inst;
            Value* v = rd->reparse(inst, pg->text(Internal::index(inst), blocks));
            run.changed = run.changed || rd->foundChanged();
            __atomic_store_n(reinterpret_cast<Value**>(inst + 1), v, __ATOMIC_RELEASE);
          }
      } catch (...) {
        failed = true;  // out of memory: this thread holds no more, but keeps in step with the others
      }
      steps->arrive_and_wait();
      if (over) return;
    }
  };
  // Helpers wait for the count of those taking part before they begin.
  steps.emplace(std::ptrdiff_t(want), endStep);
  std::vector<std::thread> helpers;
  helpers.reserve(want);
  std::mutex start;
  {
    std::unique_lock<std::mutex> hold(start);
    for (size_t r = 1; r < want; ++r) {
      try {
        helpers.emplace_back([&, r] {
          { std::lock_guard<std::mutex> wait(start); }
          work(r);
        });
      } catch (...) {
        break;  // fewer threads: the shares are cut for those made
      }
    }
    runs = helpers.size() + 1;
    for (size_t r = runs; r < want; ++r) steps->arrive_and_drop();
    plan();
  }
  struct Join {
    std::vector<std::thread>& helpers;
    ~Join() {
      for (std::thread& t : helpers) t.join();
    }
  } join{helpers};
  // The others wait for this thread at each step: what the caller's work throws is given back
  // once they are done.
  std::exception_ptr thrown;
  try {
    runAlongside();
  } catch (...) {
    thrown = std::current_exception();
  }
  work(0);
  for (std::thread& t : helpers) t.join();
  helpers.clear();
  bool changed = false;
  for (Run& run : of) {
    changed = changed || run.changed;
    pg->held.push_back(std::move(run.values));
    pg->held.push_back(std::move(run.names));
  }
  // As the converting thread's own read of such an instance says it (pagerLoad).
  if (changed) setDamaged();
  if (thrown) std::rethrow_exception(thrown);
}

void pagerPin(Design::Impl& im) {
  if (im.pager && !im.pager->pinned.load(std::memory_order_relaxed))
    im.pager->pinned.store(true, std::memory_order_release);
}

// ---- values on demand on worker threads
//
// How a worker finds values: it never reads the pointer behind an instance, which the
// converting thread sets when it loads the values and clears when its scope gives them back,
// at any moment; reading what it points to would need a hold on the converting thread's scopes
// or a count on each value. A worker keeps a table of its own instead (the instance to the
// values it parsed), and parses again what the converting thread happens to hold: a part's
// values are used by that part alone, mostly, so little is parsed twice, and the table costs a
// hashed probe where the pointer costs a load. A changed design gives nothing back, and its
// changes live only behind the pointer: a worker reads that pointer then, and parses only what
// it finds empty. So it does for values held for the design's life (Design::holdValues): set
// before any worker reads the design, never cleared.

namespace {

// Instances to the values a worker parsed: open addressing on the instance's address,
// removal by shifting back, so that a scope's end leaves no trace behind.
class HeldValues {
 public:
  Value* find(const Instance* inst) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(inst);; i = (i + 1) & mask_) {
      const Slot& sl = slots_[i];
      if (sl.inst == inst) return sl.vals;
      if (!sl.inst) return nullptr;
    }
  }
  void add(const Instance* inst, Value* vals) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(inst);
    while (slots_[i].inst) i = (i + 1) & mask_;
    slots_[i] = {inst, vals};
    ++count_;
  }
  void erase(const Instance* inst) {
    size_t i = home(inst);
    while (slots_[i].inst != inst) i = (i + 1) & mask_;
    // Later members of the run move up into the hole when their home does not lie after it.
    for (size_t j = (i + 1) & mask_; slots_[j].inst; j = (j + 1) & mask_) {
      const size_t h = home(slots_[j].inst);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --count_;
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    const Instance* inst = nullptr;
    Value* vals = nullptr;
  };
  size_t home(const Instance* inst) const {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(inst)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow() {
    // A part's job reads hundreds of instances and more: no steps through the small sizes.
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    shift_ = 64 - unsigned(__builtin_ctzll(slots_.size()));
    count_ = 0;
    for (const Slot& sl : old)
      if (sl.inst) add(sl.inst, sl.vals);
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

// One design's values on one worker: its own arena, names, file pages, parser and table.
struct ThreadPager {
  ThreadPager(Design& d, Pager& pg) : design(d), shared(pg), serial(d.impl().serial) {
    values.useHeapChunks(size_t(64) << 10);
  }
  // Made for this design, not for one destroyed before at the same address (whose pager this
  // one must never touch again).
  bool serves(const Design& d) const { return &design == &d && serial == d.impl().serial; }
  Value* load(Instance* inst, Messages& found) {
    if (!reader) reader = std::make_unique<Reader>(shared, design, values, names, quiet);
    Value* v = reader->reparse(inst, shared.text(Internal::index(inst), blocks));
    if (reader->foundChanged())
      found.report(Severity::Error, design.name(),
                   "#" + std::to_string(inst->id()) +
                       ": the file no longer holds this instance as it was read (changed since?); its values read unset");
    held.add(inst, v);
    loaded.push_back(inst);
    return v;
  }
  // Gives back what was loaded since the mark.
  void rewind(size_t mark, Arena::Mark m) {
    for (size_t k = mark; k < loaded.size(); ++k) held.erase(loaded[k]);
    loaded.resize(mark);
    values.rewind(m);
  }
  Design& design;
  Pager& shared;
  const uint64_t serial;
  Arena values;
  Arena names;  // enumerations and names of typed values: as long as the parser's table of them
  NullMessages quiet;
  FileBlocks blocks;
  std::unique_ptr<Reader> reader;
  HeldValues held;
  std::vector<const Instance*> loaded;  // in the order loaded
};

}  // namespace

// What one WorkerValues holds: its designs' pagers, made as each design is first read.
struct WorkerState final : WorkerReads {
  explicit WorkerState(Messages& m) : found(m) {}
  ThreadPager& pagerOf(Design& d, Pager& pg) {
    if (current && current->serves(d)) return *current;
    return pagerAmong(d, pg);
  }
  ThreadPager& pagerAmong(Design& d, Pager& pg) {
    if (ThreadPager* p = existing(d)) return *(current = p);
    pagers.push_back(std::make_unique<ThreadPager>(d, pg));
    return *(current = pagers.back().get());
  }
  ThreadPager* existing(const Design& d) const {
    for (auto& p : pagers)
      if (p->serves(d)) return p.get();
    return nullptr;
  }
  Messages& found;
  std::vector<std::unique_ptr<ThreadPager>> pagers;
  ThreadPager* current = nullptr;  // the design read last's
  WorkerReads* outer = nullptr;
};

thread_local WorkerReads* tWorkerReads __attribute__((tls_model("initial-exec"))) = nullptr;

WorkerValues::WorkerValues(Messages& found) {
  auto* w = new WorkerState(found);
  w->outer = tWorkerReads;
  tWorkerReads = w;
  reads_ = w;
}

WorkerValues::~WorkerValues() {
  auto* w = static_cast<WorkerState*>(reads_);
  tWorkerReads = w->outer;
  delete w;
}

const Value* workerValues(WorkerReads& reads, Instance* inst) {
  WorkerState& w = static_cast<WorkerState&>(reads);
  Design& d = inst->design();
  Pager* pg = d.impl().pager.get();
  Value* const* slot = reinterpret_cast<Value* const*>(inst + 1);
  // Values kept apart with no pager (a streamed design's) are set once and stay.
  if (!pg) return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  Value* v = nullptr;
  if (pg->pinned.load(std::memory_order_acquire) || pg->holds(Internal::index(inst)))
    v = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!v) {
    ThreadPager& tp = w.pagerOf(d, *pg);
    v = tp.held.find(inst);
    if (!v) v = tp.load(inst, w.found);
  }
  w.lastInst = inst;
  w.lastDesign = d.impl().serial;
  w.lastVals = v;
  return v;
}

bool workerFindsBackRefs(WorkerReads& w, const Design& d) {
  if (d.hasBackRefs()) return true;
  static_cast<WorkerState&>(w).found.report(Severity::Error, d.name(),
                 "back references asked for on a worker thread before they were built: none found");
  return false;
}

Design::ValueScope::ValueScope(const Design* d) : design_(d) {
  Pager* pg = d ? d->impl().pager.get() : nullptr;
  if (pg) {
    if (WorkerReads* w = tWorkerReads) [[unlikely]] {
      // A worker's scope marks the worker's own values, also on a changed design.
      ThreadPager& tp = static_cast<WorkerState*>(w)->pagerOf(const_cast<Design&>(*d), *pg);
      worker_ = &tp;
      loaded_ = tp.loaded.size();
      Arena::Mark m = tp.values.mark();
      chunks_ = m.chunks;
      cur_ = m.cur;
      return;
    }
  }
  if (!pg || pg->pinned.load(std::memory_order_relaxed)) {
    design_ = nullptr;
    return;
  }
  loaded_ = pg->loaded.size();
  Arena::Mark m = pg->values.mark();
  chunks_ = m.chunks;
  cur_ = m.cur;
}

Design::ValueScope::~ValueScope() {
  if (!design_) return;
  if (worker_) {
    // Still the innermost WorkerValues of the thread: one nested inside this scope ended first.
    tWorkerReads->lastInst = nullptr;
    static_cast<ThreadPager*>(worker_)->rewind(loaded_, {chunks_, static_cast<char*>(cur_)});
    return;
  }
  Pager& pg = *design_->impl().pager;
  if (pg.pinned.load(std::memory_order_relaxed)) return;
  for (size_t k = loaded_; k < pg.loaded.size(); ++k) *reinterpret_cast<Value**>(pg.loaded[k] + 1) = nullptr;
  pg.loaded.resize(loaded_);
  pg.values.rewind({chunks_, static_cast<char*>(cur_)});
}

bool Design::valuesOnDemand() const { return impl_->pager != nullptr; }

size_t Design::valuesHeld() const {
  if (!impl_->pager) return size();
  if (WorkerReads* w = tWorkerReads) {
    const ThreadPager* tp = static_cast<WorkerState*>(w)->existing(*this);
    return tp ? tp->held.size() : 0;
  }
  return impl_->pager->loaded.size();
}

}  // namespace stepkit
