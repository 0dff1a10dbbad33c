// CRC-32C of the neutral file's payload. The x86-64 instruction does 8 bytes a step; the
// table fallback covers other processors.
#include <array>
#include <cstring>

#include "file/vzt_file.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace gux {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables makeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  return t;
}

std::uint32_t crcTable(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  static const Tables t = makeTables();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
  }
  while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xff];
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t crcHardware(std::uint32_t c, const std::uint8_t* p,
                                                            std::size_t n) {
  std::uint64_t c64 = c;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    c64 = _mm_crc32_u64(c64, v);
  }
  c = static_cast<std::uint32_t>(c64);
  while (n--) c = _mm_crc32_u8(c, *p++);
  return c;
}
// Three runs of n bytes each (a multiple of 8), from p, p + n and p + 2n, summed side by side:
// the first from c, the others from a fresh start; their states are left in a, b and d.
__attribute__((target("sse4.2"))) void crcHardware3(std::uint32_t c, const std::uint8_t* p, std::size_t n,
                                                    std::uint32_t& a, std::uint32_t& b, std::uint32_t& d) {
  std::uint64_t x = c, y = 0xFFFFFFFFu, z = 0xFFFFFFFFu;
  for (std::size_t k = 0; k < n; k += 8) {
    std::uint64_t u, v, w;
    std::memcpy(&u, p + k, 8);
    std::memcpy(&v, p + n + k, 8);
    std::memcpy(&w, p + 2 * n + k, 8);
    x = _mm_crc32_u64(x, u);
    y = _mm_crc32_u64(y, v);
    z = _mm_crc32_u64(z, w);
  }
  a = static_cast<std::uint32_t>(x);
  b = static_cast<std::uint32_t>(y);
  d = static_cast<std::uint32_t>(z);
}
#endif

constexpr std::uint32_t kPoly = 0x82F63B78u;

// a times b modulo the polynomial, both reflected (the top bit is x^0).
std::uint32_t multiplyModulo(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b >> 1) ^ (kPoly & (0u - (b & 1u)));
  }
  return product;
}

}  // namespace

std::uint32_t crc32cCombine(std::uint32_t first, std::uint32_t second, std::size_t secondBytes) {
  // first moved past secondBytes zero bytes is first times x^(8 secondBytes): the powers x^(2^k)
  // squared one from the other, taken for each bit of the bit count.
  std::uint32_t shift = 1u << 31;  // x^0
  std::uint32_t power = 1u << 30;  // x^1
  for (std::uint64_t bits = std::uint64_t(secondBytes) * 8; bits != 0; bits >>= 1) {
    if (bits & 1) shift = multiplyModulo(power, shift);
    power = multiplyModulo(power, power);
  }
  return multiplyModulo(shift, first) ^ second;
}

std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = ~crc;
#if defined(__x86_64__)
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) {
    // The instruction waits three cycles for the one before it: three thirds of a long run
    // summed side by side, then combined, go about three times as fast (a neutral file's tens
    // of megabytes are summed on the thread that encodes them).
    constexpr std::size_t kSideBySide = std::size_t(64) << 10;
    if (n >= kSideBySide) {
      const std::size_t third = n / 3 & ~std::size_t(7), last = n - 2 * third;
      std::uint32_t a, b, d;
      crcHardware3(c, p, third, a, b, d);
      const std::uint32_t second = ~b, rest = ~crcHardware(d, p + 3 * third, last - third);
      return crc32cCombine(crc32cCombine(~a, second, third), rest, last);
    }
    return ~crcHardware(c, p, n);
  }
#endif
  return ~crcTable(c, p, n);
}

}  // namespace gux
