// The reader's scanning of characters: classes by table, and runs of digits, keyword
// characters and string bytes measured by word or sixteen bytes at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>

namespace stepkit {
// The reader's own pieces: seen by its files alone, called without going through the library's
// symbol table.
namespace p21 __attribute__((visibility("hidden"))) {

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

}  // namespace p21
}  // namespace stepkit
