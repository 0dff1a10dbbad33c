#pragma once
// Record encoding and decoding of the neutral file, shared by the whole-file reader and writer
// and by the loader of body sections: the fixed (versions 10, 11) and compact (12 on) layouts
// of values, and the visitors that write and read an object's fields in schema order.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "file/vzt_wire.h"
#include <runtime/memory.h>
#include "store/store.h"

namespace gux::vzt {

// ---- encoding ------------------------------------------------------------------------------
class Out {
 public:
  explicit Out(std::vector<std::uint8_t>& b) : b_(b) {}
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    b_.insert(b_.end(), b, b + n);  // no zero fill first, unlike resize
  }
  // The file is little-endian; so is every platform we build for, so values go as they are.
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void i32(std::int32_t v) { raw(&v, 4); }
  void i64(std::int64_t v) { raw(&v, 8); }
  void f64(double v) { raw(&v, 8); }
  void var(std::uint64_t v) {
    if (v < 0x80) return b_.push_back(static_cast<std::uint8_t>(v));
    std::uint8_t t[10];
    std::size_t n = 0;
    while (v >= 0x80) {
      t[n++] = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    t[n++] = static_cast<std::uint8_t>(v);
    raw(t, n);
  }
  void str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  std::vector<std::uint8_t>& buf() { return b_; }

 private:
  std::vector<std::uint8_t>& b_;
};

inline std::uint64_t zig(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzig(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// How integers, counts and references go into the records. Versions 10 and 11 write them at
// fixed width; version 12 writes them as variable-length integers and trims fixed byte
// arrays of their trailing zeros (colour records are mostly empty).
struct FixedPut {
  static constexpr bool kCompact = false;
  static void count(Out& o, std::size_t n) { o.u32(static_cast<std::uint32_t>(n)); }
  static void ref(Out& o, std::uint32_t i) { o.u32(i); }
  static void s32(Out& o, std::int32_t v) { o.i32(v); }
  static void s64(Out& o, std::int64_t v) { o.i64(v); }
  static void flags(Out& o, std::uint16_t v) { o.u16(v); }
};
struct CompactPut {
  static constexpr bool kCompact = true;
  static void count(Out& o, std::size_t n) { o.var(n); }
  static void ref(Out& o, std::uint32_t i) { o.var(i); }
  static void s32(Out& o, std::int32_t v) { o.var(zig(v)); }
  static void s64(Out& o, std::int64_t v) { o.var(zig(v)); }
  static void flags(Out& o, std::uint16_t v) { o.var(v); }
};

// Numbers of a section written on its own: 1 the model, 2 the body, the members' numbers by
// their place from first in the object list (0: a deleted member, or an object between them
// that the section leaves out). Anything else refers outside.
struct LocalIndex {
  const GxObject* body;
  GxObject* const* members;  // the count members, as they lay in the object list from first
  std::size_t first, count;
  const std::uint32_t* number;
  std::vector<const GxObject*>* outside;  // gets what is referred to outside, live or not
};

template <class W> struct Encoder {
  Out& out;
  const std::vector<std::uint32_t>& index;  // by serial; 0 = not written
  std::string* err;
  bool ok = true;
  std::vector<std::uint8_t> scratch;
  std::vector<std::uint32_t> ix;
  const LocalIndex* local = nullptr;

  std::uint32_t localRef(const GxObject* o) {
    if (o == model()) return 1;
    if (o == local->body) return 2;
    // Neither the object list nor what lies outside is looked at: the model goes on changing
    // while a body given back is encoded on another thread. Whether an object outside still
    // lives is for the caller to tell.
    // Numbered 0 among them: a deleted member, written as none, or an object the section leaves
    // out, which lies outside it.
    const std::size_t i = o->serial - local->first;
    if (o->serial >= local->first && i < local->count && local->members[i] == o &&
        (local->number[i] || (o->flags & GX_DEAD)))
      return local->number[i];
    local->outside->push_back(o);
    return 0;
  }
  std::uint32_t ref(const GxObject* o) {
    if (!o) return 0;
    if (local) return localRef(o);
    if (!exists(o)) return 0;  // without loading: a body not loaded is written from what it kept
    if (o == model()) return 1;
    const auto& all = allObjects();
    if (o->serial < all.size() && all[o->serial] == o) return index[o->serial];
    return 0;
  }
  template <class T> void refs(const std::vector<T*>& v) {
    ix.clear();
    for (T* o : v)
      if (std::uint32_t i = ref(o)) ix.push_back(i);  // deleted or left-out objects dropped
    W::count(out, ix.size());
    if constexpr (W::kCompact) {
      for (std::uint32_t i : ix) out.var(i);
    } else {
      out.raw(ix.data(), ix.size() * 4);
    }
  }
  void text(const std::string& s) {
    W::count(out, s.size());
    out.raw(s.data(), s.size());
  }

  void operator()(const char*, std::int32_t& v) { W::s32(out, v); }
  void operator()(const char*, std::int64_t& v) { W::s64(out, v); }
  void operator()(const char*, double& v) { out.f64(v); }
  void operator()(const char*, std::string& v) { text(v); }
  void operator()(const char*, GxObject*& v) { W::ref(out, ref(v)); }
  template <class K> void operator()(const char*, GxRef<K>& v) { W::ref(out, ref(v.p)); }
  void operator()(const char*, GxRefs& v) { refs(v); }
  template <class K> void operator()(const char*, GxList<K>& v) { refs(v); }
  template <std::size_t N> void operator()(const char*, std::array<double, N>& v) {
    out.raw(v.data(), N * 8);
  }
  template <std::size_t N> void operator()(const char*, std::array<std::int32_t, N>& v) {
    for (std::int32_t x : v) W::s32(out, x);
  }
  template <std::size_t N> void operator()(const char*, std::array<std::uint8_t, N>& v) {
    bytes(v.data(), N);
  }
  template <std::size_t N> void operator()(const char*, GxRecord<N>& v) {
    if (W::kCompact && v.zero()) return out.var(0);  // most records are empty
    bytes(v.data(), N);
  }
  void bytes(const std::uint8_t* p, std::size_t n) {
    if constexpr (W::kCompact) {
      while (n > 0 && p[n - 1] == 0) --n;
      out.var(n);
    }
    out.raw(p, n);
  }
  void operator()(const char*, GxIntList& v) {
    W::count(out, v.size());
    for (std::int32_t x : v) W::s32(out, x);
  }
  void operator()(const char*, GxInt64List& v) {
    W::count(out, v.size());
    for (std::int64_t x : v) W::s64(out, x);
  }
  void operator()(const char*, GxDoubleList& v) {
    W::count(out, v.size());
    out.raw(v.data(), v.size() * 8);
  }
  void operator()(const char*, GxBlob& v) {
    W::count(out, v.size());
    out.raw(v.data(), v.size());
  }
  void operator()(const char*, GxTextList& v) {
    W::count(out, v.size());
    for (auto& s : v) text(s);
  }
  void operator()(const char* name, GxCurveBox& v) {
    scratch.clear();
    if (v.get() && curveToBytes(v.get(), scratch, W::kCompact) != 0) fail(name, "curve");
    blob();
  }
  void operator()(const char* name, GxSurfaceBox& v) {
    scratch.clear();
    if (v.get() && surfaceToBytes(v.get(), scratch, W::kCompact) != 0) fail(name, "surface");
    blob();
  }
  void blob() {
    W::count(out, scratch.size());
    out.raw(scratch.data(), scratch.size());
  }
  void fail(const char* name, const char* what) {
    if (ok && err) *err = std::string("cannot serialise the NURBS ") + what + " of field " + name;
    ok = false;
  }
  void header(const GxObject& o, bool withAttrs = true) {
    W::flags(out, o.flags & GX_FILE_FLAGS);
    W::s64(out, o.id);
    W::ref(out, ref(o.owner));
    W::ref(out, ref(o.scope));
    if (withAttrs) refs(o.attrs.list());
    else W::count(out, 0);
  }
};

template <class K> void writeSchemaKind(Out& out) {
  auto fields = wire::fieldsOf<K>();
  out.u16(K::kKind);
  out.str(K::kName);
  out.u16(static_cast<std::uint16_t>(fields.size()));
  for (auto& f : fields) {
    out.str(f.name);
    out.u8(f.code);
    out.u32(f.len);
  }
}

// ---- decoding ------------------------------------------------------------------------------
struct In {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::size_t left() const { return static_cast<std::size_t>(end - p); }
  bool need(std::size_t n) const { return n <= left(); }
  template <class T> bool get(T& v) {
    if (!need(sizeof(T))) return false;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n;
    if (!get(n) || !need(n)) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (!need(n)) return false;
    p += n;
    return true;
  }
  // Unsigned LEB128 of at most 64 bits.
  bool var(std::uint64_t& v) {
    if (p < end && *p < 0x80) {
      v = *p++;
      return true;
    }
    // Two bytes: the indices of a mesh's lists, most of a large model's numbers.
    if (end - p >= 2 && p[1] < 0x80) {
      v = std::uint64_t(p[0] & 0x7f) | std::uint64_t(p[1]) << 7;
      p += 2;
      return true;
    }
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p == end) return false;
      std::uint8_t b = *p++;
      if (shift == 63 && b > 1) return false;
      v |= std::uint64_t(b & 0x7f) << shift;
      if (b < 0x80) return true;
    }
    return false;
  }
};

struct FixedGet {
  static constexpr bool kCompact = false;
  static constexpr std::size_t kMinRef = 4, kMinRecord = 22;
  static bool count(In& in, std::uint32_t& n) { return in.get(n); }
  static bool ref(In& in, std::uint32_t& i) { return in.get(i); }
  static bool s32(In& in, std::int32_t& v) { return in.get(v); }
  static bool s64(In& in, std::int64_t& v) { return in.get(v); }
  static bool flags(In& in, std::uint16_t& v) { return in.get(v); }
};
struct CompactGet {
  static constexpr bool kCompact = true;
  static constexpr std::size_t kMinRef = 1, kMinRecord = 5;
  static bool u32(In& in, std::uint32_t& n) {
    std::uint64_t v;
    if (!in.var(v) || v > 0xffffffffu) return false;
    n = static_cast<std::uint32_t>(v);
    return true;
  }
  static bool count(In& in, std::uint32_t& n) { return u32(in, n); }
  static bool ref(In& in, std::uint32_t& i) { return u32(in, i); }
  static bool s32(In& in, std::int32_t& v) {
    std::uint64_t u;
    if (!in.var(u)) return false;
    std::int64_t w = unzig(u);
    if (w < INT32_MIN || w > INT32_MAX) return false;
    v = static_cast<std::int32_t>(w);
    return true;
  }
  static bool s64(In& in, std::int64_t& v) {
    std::uint64_t u;
    if (!in.var(u)) return false;
    v = unzig(u);
    return true;
  }
  static bool flags(In& in, std::uint16_t& v) {
    std::uint64_t u;
    if (!in.var(u) || u > 0xffff) return false;
    v = static_cast<std::uint16_t>(u);
    return true;
  }
};

template <class W> bool skipValue(In& in, std::uint8_t code, std::uint32_t len) {
  std::uint32_t n = 0;
  std::int32_t i32;
  std::int64_t i64;
  switch (code) {
    case wire::I32: return W::s32(in, i32);
    case wire::REF: return W::ref(in, n);
    case wire::I64: return W::s64(in, i64);
    case wire::F64: return in.skip(8);
    case wire::F64ARR: return in.skip(std::size_t(len) * 8);
    case wire::I32ARR:
      if constexpr (!W::kCompact) return in.skip(std::size_t(len) * 4);
      for (std::uint32_t k = 0; k < len; ++k)
        if (!W::s32(in, i32)) return false;
      return true;
    case wire::BYTEARR:
      if constexpr (!W::kCompact) return in.skip(len);
      return W::count(in, n) && n <= len && in.skip(n);
    case wire::TEXT: case wire::BLOB: case wire::CURVE: case wire::SURFACE:
      return W::count(in, n) && in.skip(n);
    case wire::REFS:
      if (!W::count(in, n)) return false;
      if constexpr (!W::kCompact) return in.skip(std::size_t(n) * 4);
      for (std::uint32_t k = 0; k < n; ++k)
        if (!W::ref(in, len)) return false;
      return true;
    case wire::I32VEC:
      if (!W::count(in, n)) return false;
      if constexpr (!W::kCompact) return in.skip(std::size_t(n) * 4);
      for (std::uint32_t k = 0; k < n; ++k)
        if (!W::s32(in, i32)) return false;
      return true;
    case wire::I64VEC:
      if (!W::count(in, n)) return false;
      if constexpr (!W::kCompact) return in.skip(std::size_t(n) * 8);
      for (std::uint32_t k = 0; k < n; ++k)
        if (!W::s64(in, i64)) return false;
      return true;
    case wire::F64VEC: return W::count(in, n) && in.skip(std::size_t(n) * 8);
    case wire::TEXTVEC:
      if (!W::count(in, n) || !in.need(std::size_t(n) * W::kMinRef)) return false;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t k;
        if (!W::count(in, k) || !in.skip(k)) return false;
      }
      return true;
    default: return false;
  }
}

struct KindPlan {
  std::vector<wire::FieldDesc> fileFields;
  bool exact = false;
  std::vector<int> map;  // current field -> file field, -1 when the file lacks it
};

// Values of type T stored one after another at any alignment, read as a random-access range
// (what vector::assign copies in one pass).
template <class T> struct Unaligned {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;
  const std::uint8_t* p;
  T operator*() const {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
  }
  T operator[](difference_type i) const { return *(*this + i); }
  Unaligned& operator++() { return p += sizeof(T), *this; }
  Unaligned operator++(int) { Unaligned old = *this; ++*this; return old; }
  Unaligned& operator--() { return p -= sizeof(T), *this; }
  Unaligned operator--(int) { Unaligned old = *this; --*this; return old; }
  Unaligned& operator+=(difference_type n) { return p += n * difference_type(sizeof(T)), *this; }
  Unaligned& operator-=(difference_type n) { return p -= n * difference_type(sizeof(T)), *this; }
  friend Unaligned operator+(Unaligned a, difference_type n) { return a += n; }
  friend Unaligned operator+(difference_type n, Unaligned a) { return a += n; }
  friend Unaligned operator-(Unaligned a, difference_type n) { return a -= n; }
  friend difference_type operator-(Unaligned a, Unaligned b) { return (a.p - b.p) / difference_type(sizeof(T)); }
  friend bool operator==(Unaligned a, Unaligned b) { return a.p == b.p; }
  friend auto operator<=>(Unaligned a, Unaligned b) { return a.p <=> b.p; }
};

template <class W> struct Decoder {
  In* in;
  const std::vector<GxObject*>& objs;   // by file index; [0] null
  std::string* err;
  bool ok = true;
  // Slow path: each current field is read at the offset of its file field.
  const std::vector<int>* map = nullptr;
  const std::vector<const std::uint8_t*>* offsets = nullptr;
  std::size_t fieldNo = 0;
  std::vector<const std::uint8_t*> offs;
  std::vector<GxObject*> attrs;

  void fail(const std::string& what) {
    if (ok && err) *err = what;
    ok = false;
  }
  // Positions the input for the next field; false when the file does not carry it.
  bool next() {
    if (!map) return true;
    int j = (*map)[fieldNo++];
    if (j < 0) return false;
    in->p = (*offsets)[j];
    return true;
  }
  bool refAt(std::uint32_t i, GxObject*& o) {
    if (i >= objs.size()) {
      fail("reference to object " + std::to_string(i) + " outside the object table");
      return false;
    }
    o = objs[i];
    return true;
  }
  bool text(std::string& s) {
    std::uint32_t n;
    if (!W::count(*in, n) || !in->need(n)) return false;
    s.assign(reinterpret_cast<const char*>(in->p), n);
    in->p += n;
    return true;
  }
  void operator()(const char*, std::int32_t& v) {
    if (ok && next() && !W::s32(*in, v)) fail("truncated field");
  }
  void operator()(const char*, std::int64_t& v) {
    if (ok && next() && !W::s64(*in, v)) fail("truncated field");
  }
  void operator()(const char*, double& v) {
    if (ok && next() && !in->get(v)) fail("truncated field");
  }
  void operator()(const char*, std::string& v) {
    if (ok && next() && !text(v)) fail("truncated text");
  }
  void operator()(const char*, GxObject*& v) {
    std::uint32_t i;
    if (!ok || !next()) return;
    if (!W::ref(*in, i)) return fail("truncated reference");
    refAt(i, v);
  }
  template <class K> void operator()(const char* name, GxRef<K>& v) {
    GxObject* o = nullptr;
    (*this)(name, o);
    if (!ok) return;
    if (o && o->kind != K::kKind)
      return fail(std::string("field ") + name + " refers to a " + kindName(o->kind) +
                  " where a " + K::kName + " is required");
    v.p = static_cast<K*>(o);
  }
  // want: the kind every entry must have, 0 any.
  template <class T> bool readRefs(std::vector<T*>& v, std::uint16_t want, const char* name) {
    std::uint32_t n;
    if (!W::count(*in, n) || !in->need(std::size_t(n) * W::kMinRef)) {
      fail("truncated reference list");
      return false;
    }
    v.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint32_t i = 0;
      if (!W::ref(*in, i)) return fail("truncated reference list"), false;
      GxObject* o = nullptr;
      if (!refAt(i, o)) return false;
      if (!o) return fail("null entry in a reference list"), false;
      if (want && o->kind != want)
        return fail(std::string("list ") + name + " holds a " + kindName(o->kind) + " where " +
                    kindName(want) + " objects are required"),
               false;
      v[k] = static_cast<T*>(o);
    }
    return true;
  }
  void operator()(const char* name, GxRefs& v) {
    if (ok && next()) readRefs(v, 0, name);
  }
  template <class K> void operator()(const char* name, GxList<K>& v) {
    if (ok && next()) readRefs(v, K::kKind, name);
  }
  template <std::size_t N> void operator()(const char*, std::array<double, N>& v) {
    if (!ok || !next()) return;
    if (!in->need(N * 8)) return fail("truncated array");
    std::memcpy(v.data(), in->p, N * 8);
    in->p += N * 8;
  }
  template <std::size_t N> void operator()(const char*, std::array<std::int32_t, N>& v) {
    if (!ok || !next()) return;
    for (auto& x : v)
      if (!W::s32(*in, x)) return fail("truncated array");
  }
  template <std::size_t N> void operator()(const char*, std::array<std::uint8_t, N>& v) {
    if (!ok || !next()) return;
    if (!bytes(v.data(), N)) fail("truncated array");
  }
  template <std::size_t N> void operator()(const char*, GxRecord<N>& v) {
    if (!ok || !next()) return;
    std::uint8_t b[N];
    if (!bytes(b, N)) return fail("truncated array");
    v.assign(b);
  }
  // A fixed byte array; the compact form leaves out trailing zeros.
  bool bytes(std::uint8_t* d, std::size_t n) {
    std::uint32_t m = static_cast<std::uint32_t>(n);
    if constexpr (W::kCompact)
      if (!W::count(*in, m) || m > n) return false;
    if (!in->need(m)) return false;
    std::memcpy(d, in->p, m);
    std::memset(d + m, 0, n - m);
    in->p += m;
    return true;
  }
  template <class T> void list(std::vector<T>& v) {
    std::uint32_t n;
    if (!ok || !next()) return;
    constexpr std::size_t kMin = W::kCompact && std::is_integral_v<T> && sizeof(T) > 1 ? 1 : sizeof(T);
    if (!W::count(*in, n) || !in->need(std::size_t(n) * kMin)) return fail("truncated list");
    // Filled as it is read, never zeroed first: a large model's lists are most of its memory,
    // and writing each page twice costs as much as the decoding.
    v.clear();
    // Here, at every list: a large model's lists arrive by several roads (sections, bodies given
    // back, whole files), and the check is one read of the heap's end.
    runtime::AdviseHeapGrowth();
    if constexpr (W::kCompact && (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>)) {
      v.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        T x;
        if constexpr (std::is_same_v<T, std::int32_t>) {
          if (!W::s32(*in, x)) return fail("truncated list");
        } else {
          if (!W::s64(*in, x)) return fail("truncated list");
        }
        v.push_back(x);
      }
    } else {
      v.assign(Unaligned<T>{in->p}, Unaligned<T>{in->p + std::size_t(n) * sizeof(T)});
      in->p += std::size_t(n) * sizeof(T);
    }
  }
  void operator()(const char*, GxIntList& v) { list(v); }
  void operator()(const char*, GxInt64List& v) { list(v); }
  void operator()(const char*, GxDoubleList& v) { list(v); }
  void operator()(const char*, GxBlob& v) { list(v); }
  void operator()(const char*, GxTextList& v) {
    std::uint32_t n;
    if (!ok || !next()) return;
    if (!W::count(*in, n) || !in->need(std::size_t(n) * W::kMinRef)) return fail("truncated text list");
    v.resize(n);
    for (auto& s : v)
      if (!text(s)) return fail("truncated text list");
  }
  bool image(const std::uint8_t*& d, std::uint32_t& n) {
    if (!W::count(*in, n) || !in->need(n)) return fail("truncated NURBS image"), false;
    d = in->p;
    in->p += n;
    return true;
  }
  void operator()(const char* name, GxCurveBox& v) {
    const std::uint8_t* d;
    std::uint32_t n;
    if (!ok || !next() || !image(d, n) || n == 0) return;
    LmCurve* c = nullptr;
    if (curveFromBytes(d, n, &c) != 0 || !c)
      return fail(std::string("unreadable NURBS curve in field ") + name);
    v.reset(c);
  }
  void operator()(const char* name, GxSurfaceBox& v) {
    const std::uint8_t* d;
    std::uint32_t n;
    if (!ok || !next() || !image(d, n) || n == 0) return;
    LmSurface* s = nullptr;
    if (surfaceFromBytes(d, n, &s) != 0 || !s)
      return fail(std::string("unreadable NURBS surface in field ") + name);
    v.reset(s);
  }
  // Object header: flags, id, owner, scope, attributes.
  bool header(GxObject* o) {
    std::uint16_t flags;
    std::uint32_t owner, scope;
    if (!W::flags(*in, flags) || !W::s64(*in, o->id) || !W::ref(*in, owner) || !W::ref(*in, scope))
      return false;
    o->flags = flags & GX_FILE_FLAGS;
    if (!refAt(owner, o->owner) || !refAt(scope, o->scope) || !readRefs(attrs, 0, "attributes"))
      return false;
    if (!attrs.empty()) o->attrs = attrs;
    return true;
  }
};

template <class K, class W> bool decodeFields(K& o, In& in, const KindPlan& plan, Decoder<W>& d) {
  if (plan.exact) {
    d.map = nullptr;
    gxVisitFields(o, d);
    return d.ok;
  }
  auto& offs = d.offs;
  offs.resize(plan.fileFields.size());
  for (std::size_t j = 0; j < plan.fileFields.size(); ++j) {
    offs[j] = in.p;
    if (!skipValue<W>(in, plan.fileFields[j].code, plan.fileFields[j].len)) {
      d.fail(std::string("truncated record of a ") + K::kName);
      return false;
    }
  }
  const std::uint8_t* end = in.p;
  d.map = &plan.map;
  d.offsets = &offs;
  d.fieldNo = 0;
  gxVisitFields(o, d);
  d.map = nullptr;
  in.p = end;
  return d.ok;
}

// True when every owner chain from the n objects ends without a loop. at(o) gives an object's
// place 1..n among them, 0 for null or an object outside them (whose chain is known to end).
template <class At> bool ownerChainsEnd(GxObject* const* objs, std::size_t n, At at) {
  std::vector<std::uint8_t> state(n + 1, 0);  // 0 new, 1 on the path, 2 done
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < n; ++i) {
    path.clear();
    const GxObject* o = objs[i];
    std::size_t k = at(o);
    while (k && state[k] == 0) {
      state[k] = 1;
      path.push_back(k);
      o = o->owner;
      k = at(o);
    }
    if (k && state[k] == 1) return false;
    for (std::size_t p : path) state[p] = 2;
  }
  return true;
}

}  // namespace gux::vzt
