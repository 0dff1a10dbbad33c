#pragma once
// Wire types of the neutral file: one code per C++ field type of the kind tables.
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "store/store.h"

namespace gux::wire {

enum Code : std::uint8_t {
  I32 = 1, I64 = 2, F64 = 3, TEXT = 4, REF = 5, REFS = 6, F64ARR = 7, I32ARR = 8, BYTEARR = 9,
  I32VEC = 10, I64VEC = 11, F64VEC = 12, TEXTVEC = 13, BLOB = 14, CURVE = 15, SURFACE = 16,
  LAST = SURFACE
};

template <class T> struct Of;  // an unsupported field type fails to compile here
template <> struct Of<std::int32_t> { static constexpr std::uint8_t code = I32; static constexpr std::uint32_t len = 0; };
template <> struct Of<std::int64_t> { static constexpr std::uint8_t code = I64; static constexpr std::uint32_t len = 0; };
template <> struct Of<double> { static constexpr std::uint8_t code = F64; static constexpr std::uint32_t len = 0; };
template <> struct Of<std::string> { static constexpr std::uint8_t code = TEXT; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxObject*> { static constexpr std::uint8_t code = REF; static constexpr std::uint32_t len = 0; };
template <class K> struct Of<GxRef<K>> { static constexpr std::uint8_t code = REF; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxRefs> { static constexpr std::uint8_t code = REFS; static constexpr std::uint32_t len = 0; };
template <class K> struct Of<GxList<K>> { static constexpr std::uint8_t code = REFS; static constexpr std::uint32_t len = 0; };
template <std::size_t N> struct Of<std::array<double, N>> { static constexpr std::uint8_t code = F64ARR; static constexpr std::uint32_t len = N; };
template <std::size_t N> struct Of<std::array<std::int32_t, N>> { static constexpr std::uint8_t code = I32ARR; static constexpr std::uint32_t len = N; };
template <std::size_t N> struct Of<std::array<std::uint8_t, N>> { static constexpr std::uint8_t code = BYTEARR; static constexpr std::uint32_t len = N; };
template <std::size_t N> struct Of<GxRecord<N>> { static constexpr std::uint8_t code = BYTEARR; static constexpr std::uint32_t len = N; };
template <> struct Of<GxIntList> { static constexpr std::uint8_t code = I32VEC; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxInt64List> { static constexpr std::uint8_t code = I64VEC; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxDoubleList> { static constexpr std::uint8_t code = F64VEC; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxTextList> { static constexpr std::uint8_t code = TEXTVEC; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxBlob> { static constexpr std::uint8_t code = BLOB; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxCurveBox> { static constexpr std::uint8_t code = CURVE; static constexpr std::uint32_t len = 0; };
template <> struct Of<GxSurfaceBox> { static constexpr std::uint8_t code = SURFACE; static constexpr std::uint32_t len = 0; };

struct FieldDesc {
  std::string name;
  std::uint8_t code;
  std::uint32_t len;
};

struct FieldCollector {
  std::vector<FieldDesc> out;
  template <class T> void operator()(const char* name, T&) {
    out.push_back({name, Of<T>::code, Of<T>::len});
  }
};

// Stored fields of kind K in table order.
template <class K> std::vector<FieldDesc> fieldsOf() {
  FieldCollector c;
  K probe;
  gxVisitFields(probe, c);
  return std::move(c.out);
}

}  // namespace gux::wire
