#include "file/section_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <type_traits>

#include "lumo_handles.h"

namespace gux::vzt {
namespace {

// The state of a loaded body as it lies in memory: every stored field of the body and of each
// member (header included), objects by address, NURBS by address and version (lmCurveVersion),
// lists and texts with their lengths. The model's setters write fields in many places, and
// curves change through the geometry library: comparing what they all write to is the one
// check that sees every change, and costs a copy of a fraction of what an encoding costs. No
// catch-all overload: a field of a new type does not compile until it is imaged here.
struct Image {
  std::vector<std::uint8_t>& out;
  std::size_t used = 0;  // out is grown ahead in large steps and cut to this at the end
  // Inline, every one: an object's fields are a few words each, and a call apiece cost more
  // than the copying.
  __attribute__((always_inline)) std::uint8_t* room(std::size_t n) {
    if (out.size() - used < n) grow(n);
    std::uint8_t* at = out.data() + used;
    used += n;
    return at;
  }
  __attribute__((noinline)) void grow(std::size_t n) { out.resize(std::max(2 * out.size(), used + n + 4096)); }
  __attribute__((always_inline)) void raw(const void* p, std::size_t n) {
    std::uint8_t* at = room(n);
    if (n) std::memcpy(at, p, n);
  }
  template <class T> __attribute__((always_inline)) void pod(const T& v) { std::memcpy(room(sizeof v), &v, sizeof v); }
  template <class T> __attribute__((always_inline)) void list(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    pod(v.size());
    raw(v.data(), v.size() * sizeof(T));
  }
  __attribute__((always_inline)) void operator()(const char*, std::int32_t& v) { pod(v); }
  __attribute__((always_inline)) void operator()(const char*, std::int64_t& v) { pod(v); }
  __attribute__((always_inline)) void operator()(const char*, double& v) { pod(v); }
  __attribute__((always_inline)) void operator()(const char*, std::string& v) {
    pod(v.size());
    raw(v.data(), v.size());
  }
  __attribute__((always_inline)) void operator()(const char*, GxObject*& v) { pod(v); }
  template <class K> __attribute__((always_inline)) void operator()(const char*, GxRef<K>& v) { pod(v.p); }
  template <class T> __attribute__((always_inline)) void operator()(const char*, std::vector<T>& v) { list(v); }
  void operator()(const char*, GxTextList& v) {
    pod(v.size());
    for (std::string& s : v) (*this)(nullptr, s);
  }
  template <class T, std::size_t N> __attribute__((always_inline)) void operator()(const char*, std::array<T, N>& v) {
    pod(v);
  }
  // Records are interned: one address per value.
  template <std::size_t N> __attribute__((always_inline)) void operator()(const char*, GxRecord<N>& v) {
    pod(v.data());
  }
  void operator()(const char*, GxCurveBox& v) {
    pod(v.get());
    pod(lmCurveVersion(v.get()));
  }
  void operator()(const char*, GxSurfaceBox& v) {
    pod(v.get());
    pod(lmSurfaceVersion(v.get()));
  }
  // The header field by field (not every compiler takes GxObject for standard layout), but not
  // its place in the object list, which moves as other bodies leave, nor the mark of a batch
  // being given back, which the body did not have when it was loaded; the attribute list by
  // address, then its entries.
  void header(const GxObject& o) {
    struct Words {
      std::uint16_t kind, flags;
      std::uint32_t zero;
      std::int64_t id;
      const GxObject *owner, *scope;
      const void* attrs;
    } w{o.kind, static_cast<std::uint16_t>(o.flags & ~GX_PENDING), 0, o.id, o.owner, o.scope, &o.attrs.list()};
    static_assert(sizeof(Words) == 2 + 2 + 4 + 8 + 3 * sizeof(void*), "no padding in the image");
    pod(w);
    if (!o.attrs.empty()) list(o.attrs.list());
  }
};

}  // namespace

std::size_t imageOf(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& out) {
  Image image{out};
  auto& b = static_cast<GxBody&>(*body);
  image.pod(n);
  image.list(b.attrs.list());
  gxVisitFields(b, image);
  for (std::size_t i = 0; i < n; ++i) {
    image.header(*members[i]);
    withKind(*members[i], [&](auto& k) { gxVisitFields(k, image); });
  }
  return image.used;
}

}  // namespace gux::vzt
