#include "file/vzt_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "file/vzt_wire.h"
#include "log/log_internal.h"

namespace gux {
namespace {

const std::uint8_t kMagicVzt[8] = {0x89, 'V', 'Z', 'T', '\r', '\n', 0x1a, '\n'};
const std::uint8_t kMagicQelt[8] = {0x89, 'Q', 'L', 'T', '\r', '\n', 0x1a, '\n'};

// ---- encoding ------------------------------------------------------------------------------
class Out {
 public:
  explicit Out(std::vector<std::uint8_t>& b) : b_(b) {}
  void raw(const void* p, std::size_t n) {
    if (n == 0) return;
    std::size_t at = b_.size();
    b_.resize(at + n);
    std::memcpy(b_.data() + at, p, n);
  }
  // The file is little-endian; so is every platform we build for, so values go as they are.
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void i32(std::int32_t v) { raw(&v, 4); }
  void i64(std::int64_t v) { raw(&v, 8); }
  void f64(double v) { raw(&v, 8); }
  void var(std::uint64_t v) {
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

template <class W> struct Encoder {
  Out& out;
  const std::vector<std::uint32_t>& index;  // by serial; 0 = not written
  std::string* err;
  bool ok = true;
  std::vector<std::uint8_t> scratch;
  std::vector<std::uint32_t> ix;

  std::uint32_t ref(const GxObject* o) const {
    if (!o || !alive(o)) return 0;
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
  template <std::size_t N> void operator()(const char*, GxRecord<N>& v) { bytes(v.data(), N); }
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
    v.resize(n);
    if constexpr (W::kCompact && std::is_same_v<T, std::int32_t>) {
      for (auto& x : v)
        if (!W::s32(*in, x)) return fail("truncated list");
    } else if constexpr (W::kCompact && std::is_same_v<T, std::int64_t>) {
      for (auto& x : v)
        if (!W::s64(*in, x)) return fail("truncated list");
    } else {
      if (n) std::memcpy(v.data(), in->p, std::size_t(n) * sizeof(T));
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

int failWith(std::string* err, const std::string& msg) {
  if (err) *err = msg;
  clearModel();
  return 1;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------
std::uint32_t checksum(std::uint16_t version, const std::uint8_t* p, std::size_t n,
                       std::uint32_t crc) {
  if (version >= kVztCompactVersion) return crc32c(crc, p, n);
  return static_cast<std::uint32_t>(crc32_z(crc, p, static_cast<z_size_t>(n)));
}

namespace {

// Where a file being written goes a piece at a time, so that a large model never needs its
// whole image in memory; the payload checksum is summed on the way.
struct Sink {
  int fd;
  std::uint16_t version;
  std::uint32_t crc = 0;
  std::uint64_t payload = 0;
  bool good = true;
  bool first = true;  // the buffer still starts with the header's place
  std::uint64_t flushed = 0;  // every byte handed on, the header's place included
  static constexpr std::size_t kChunk = 1 << 20;
  void flush(std::vector<std::uint8_t>& b) {
    std::size_t skip = first ? kVztHeaderSize : 0;
    first = false;
    flushed += b.size();
    crc = checksum(version, b.data() + skip, b.size() - skip, crc);
    payload += b.size() - skip;
    good = good && writeAll(b.data(), b.size());
    b.clear();
  }
  bool writeAll(const std::uint8_t* p, std::size_t left) {
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

// A body whose contents go into a section of their own: everything whose owner chain leads
// to it, in store order.
struct Section {
  GxObject* body;
  std::vector<GxObject*> members;
};

GxObject* bodyAbove(const GxObject* o) {
  o = o->owner;
  for (int guard = 0; o && guard < 64; ++guard, o = o->owner)
    if (o->kind == GxBody::kKind) return const_cast<GxObject*>(o);
  return nullptr;
}

// Calls f(target) for every object o refers to; bodyPart: only the body's attributes and
// fields, which travel in its section, not its owner and scope.
template <class F> struct RefWalk {
  F& f;
  void operator()(const char*, GxObject*& v) { f(v); }
  template <class K> void operator()(const char*, GxRef<K>& v) { f(v.p); }
  void operator()(const char*, GxRefs& v) {
    for (GxObject* o : v) f(o);
  }
  template <class K> void operator()(const char*, GxList<K>& v) {
    for (K* o : v) f(o);
  }
  template <class T> void operator()(const char*, T&) {}
};

// Sections of the bodies whose contents refer only among themselves and to their body, and
// that nothing else refers to: those can be loaded apart. sectionOf (by serial) gives each
// member its section, -1 for the rest.
std::vector<Section> planSections(const std::vector<GxObject*>& order, std::size_t serials,
                                  std::vector<std::int32_t>& sectionOf) {
  std::vector<Section> sections;
  std::vector<std::int32_t> bodySection(serials, -1);
  sectionOf.assign(serials, -1);
  const auto& all = allObjects();
  auto written = [&](const GxObject* o) {
    return o && o->serial < serials && all[o->serial] == o && alive(o);
  };
  for (GxObject* o : order)
    if (o->kind == GxBody::kKind) {
      bodySection[o->serial] = static_cast<std::int32_t>(sections.size());
      sections.push_back({o, {}});
    }
  if (sections.empty()) return sections;
  for (GxObject* o : order) {
    if (o->kind == GxBody::kKind) continue;
    GxObject* b = bodyAbove(o);
    if (b && written(b)) sectionOf[o->serial] = bodySection[b->serial];
  }
  // One pass settles it: a reference across a boundary spoils the sections on both sides, and
  // a spoilt section's members then refer only where they referred before.
  std::vector<std::uint8_t> spoilt(sections.size(), 0);
  auto checkAll = [&](GxObject* o, std::int32_t own, std::int32_t inner) {
    std::int32_t from = own;
    auto check = [&](GxObject* t) {
      if (!written(t)) return;
      const std::int32_t to = sectionOf[t->serial];
      if (from < 0) {
        if (to >= 0) spoilt[std::size_t(to)] = 1;
      } else if (to != from && t != sections[std::size_t(from)].body) {
        spoilt[std::size_t(from)] = 1;
        if (to >= 0) spoilt[std::size_t(to)] = 1;
      }
    };
    check(o->owner);
    check(o->scope);
    from = inner;
    for (GxObject* a : o->attrs) check(a);
    RefWalk<decltype(check)> walk{check};
    if (o == model()) gxVisitFields(*model(), walk);
    else withKind(*o, [&](auto& k) { gxVisitFields(k, walk); });
  };
  checkAll(model(), -1, -1);
  for (GxObject* o : order) {
    const std::int32_t own = sectionOf[o->serial];
    checkAll(o, own, o->kind == GxBody::kKind ? bodySection[o->serial] : own);
  }
  for (GxObject* o : order) {
    std::int32_t& sec = sectionOf[o->serial];
    if (sec >= 0 && !spoilt[std::size_t(sec)]) sections[std::size_t(sec)].members.push_back(o);
    else sec = -1;
  }
  std::vector<Section> kept;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!spoilt[i]) kept.push_back(std::move(sections[i]));
  return kept;
}

template <class W>
int encodeRecords(Out& enc, std::vector<std::uint32_t>& index,
                  const std::vector<GxObject*>& order, const std::vector<Section>& sections,
                  bool sectioned, std::string* err, Sink* sink) {
  Encoder<W> e{enc, index, err, true, {}, {}};
  auto flush = [&] {
    if (sink && enc.buf().size() >= Sink::kChunk) sink->flush(enc.buf());
  };
  auto pos = [&] { return (sink ? sink->flushed : 0) + enc.buf().size(); };
  std::vector<std::uint8_t> inSection(index.size(), 0);
  for (const Section& s : sections) inSection[s.body->serial] = 1;
  e.header(*model());
  gxVisitFields(*model(), e);
  for (GxObject* o : order) {
    if (inSection[o->serial]) {
      // The body's place in the main records holds only what finds it; the rest is in its
      // section.
      e.header(*o, false);
      GxBody blank;
      gxVisitFields(blank, e);
    } else {
      e.header(*o);
      withKind(*o, [&](auto& k) { gxVisitFields(k, e); });
    }
    if (!e.ok) return 1;
    flush();
  }
  if (sectioned) {
    // Sections, numbered within themselves: 0 none, 1 the model, 2 the body, 3... members.
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint32_t> bodyIndex;
    sizes.reserve(sections.size());
    for (const Section& s : sections) bodyIndex.push_back(index[s.body->serial]);
    for (const Section& s : sections) {
      const std::uint64_t start = pos();
      index[s.body->serial] = 2;
      for (std::size_t k = 0; k < s.members.size(); ++k)
        index[s.members[k]->serial] = static_cast<std::uint32_t>(k + 3);
      for (GxObject* m : s.members) enc.u16(m->kind);
      e.refs(s.body->attrs.list());
      withKind(*s.body, [&](auto& k) { gxVisitFields(k, e); });
      for (GxObject* m : s.members) {
        e.header(*m);
        withKind(*m, [&](auto& k) { gxVisitFields(k, e); });
        if (!e.ok) return 1;
        flush();
      }
      sizes.push_back(pos() - start);
    }
    // Section table, then its own size, last in the file.
    const std::uint64_t start = pos();
    enc.var(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      enc.var(bodyIndex[i]);
      enc.var(sections[i].members.size());
      enc.var(sizes[i]);
    }
    enc.u32(static_cast<std::uint32_t>(pos() - start));
  }
  return e.ok ? 0 : 1;
}

void fillHeader(std::uint8_t* h, const VztHeader& header, std::uint64_t payload,
                std::uint32_t crc) {
  std::memcpy(h, header.qelt ? kMagicQelt : kMagicVzt, 8);
  std::memcpy(h + 8, &header.version, 2);
  std::memcpy(h + 10, &header.revision, 2);
  std::uint32_t flags = 0;
  std::memcpy(h + 12, &flags, 4);
  std::memcpy(h + 16, &header.productId, 4);
  std::memcpy(h + 20, &header.orgCadId, 4);
  std::memcpy(h + 24, &header.executionType, 4);
  std::memcpy(h + 28, header.productVer, 16);
  std::memcpy(h + 44, &crc, 4);
  std::memcpy(h + 48, &payload, 8);
}

template <class W>
int decodeRecords(In& in, const std::vector<GxObject*>& objs,
                  const std::vector<const KindPlan*>& planOf, std::string* err) {
  Decoder<W> d{&in, objs, err, true, nullptr, nullptr, 0, {}, {}};
  const std::size_t count = objs.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    GxObject* o = objs[i + 1];
    if (!d.header(o)) {
      std::string m = d.ok ? "truncated object record " + std::to_string(i + 1)
                           : (err ? *err : std::string());
      return failWith(err, m);
    }
    const KindPlan& plan = *planOf[o->kind];
    bool good = withKind(*o, [&](auto& k) { decodeFields(k, in, plan, d); }) && d.ok;
    if (!good) {
      std::string m = err ? *err : std::string();
      return failWith(err, "object " + std::to_string(i + 1) + " (" + kindName(o->kind) + "): " + m);
    }
  }
  return 0;
}

}  // namespace

// With a sink the image goes out through it in pieces and out ends empty; the header is left
// to the caller, which knows the payload size and checksum only at the end.
static int encode(const VztHeader& header, std::vector<std::uint8_t>& out, std::string* err,
                  Sink* sink) {
  if (header.version < kVztOldestVersion || header.version > kVztVersion) {
    if (err) *err = "cannot write file version " + std::to_string(header.version);
    return 1;
  }
  loadAll();
  const auto& all = allObjects();
  std::vector<std::uint32_t> index(all.size(), 0);
  std::vector<GxObject*> order;
  order.reserve(all.size());
  for (GxObject* o : all)
    if (alive(o) && kindSince(o->kind) <= header.version) order.push_back(o);
  std::vector<Section> sections;
  const bool sectioned = header.version >= kVztSectionVersion;
  if (sectioned) {
    std::vector<std::int32_t> sectionOf;
    sections = planSections(order, all.size(), sectionOf);
    if (!sections.empty())
      std::erase_if(order, [&](const GxObject* o) { return sectionOf[o->serial] >= 0; });
  }
  for (std::size_t i = 0; i < order.size(); ++i)
    index[order[i]->serial] = static_cast<std::uint32_t>(i + 2);

  out.clear();
  out.reserve(sink ? 2 * Sink::kChunk : kVztHeaderSize + 64 * order.size() + 4096);
  out.assign(kVztHeaderSize, 0);
  Out enc(out);
  // Schema: every kind the version knows, with its stored fields.
  std::uint32_t nKinds = 0;
  forEachKind([&](auto* tag) {
    if (std::remove_pointer_t<decltype(tag)>::kSince <= header.version) ++nKinds;
  });
  enc.u32(nKinds);
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    if (K::kSince <= header.version) writeSchemaKind<K>(enc);
  });
  // Object table: the model first, then every written object.
  enc.u32(static_cast<std::uint32_t>(order.size() + 1));
  enc.u16(GxModel::kKind);
  for (GxObject* o : order) enc.u16(o->kind);
  // Records.
  int rc = header.version >= kVztCompactVersion
               ? encodeRecords<CompactPut>(enc, index, order, sections, sectioned, err, sink)
               : encodeRecords<FixedPut>(enc, index, order, sections, false, err, sink);
  if (rc) return 1;
  if (sink) {
    sink->flush(out);
    return 0;
  }
  std::uint64_t payload = out.size() - kVztHeaderSize;
  fillHeader(out.data(), header, payload,
             checksum(header.version, out.data() + kVztHeaderSize, payload));
  return 0;
}

int encodeModel(const VztHeader& header, std::vector<std::uint8_t>& out, std::string* err) {
  return encode(header, out, err, nullptr);
}

static int parseHeader(const std::uint8_t* data, std::size_t size, VztHeader& h,
                       std::uint64_t& payload, std::uint32_t& crc, std::string* err) {
  auto fail = [&](const std::string& m) {
    if (err) *err = m;
    return 1;
  };
  if (size < 8 || (std::memcmp(data, kMagicVzt, 8) != 0 && std::memcmp(data, kMagicQelt, 8) != 0))
    return fail("not a neutral file (unknown signature)");
  if (size < kVztHeaderSize) return fail("truncated file header");
  h.qelt = std::memcmp(data, kMagicQelt, 8) == 0;
  std::memcpy(&h.version, data + 8, 2);
  std::memcpy(&h.revision, data + 10, 2);
  std::uint32_t flags;
  std::memcpy(&flags, data + 12, 4);
  std::memcpy(&h.productId, data + 16, 4);
  std::memcpy(&h.orgCadId, data + 20, 4);
  std::memcpy(&h.executionType, data + 24, 4);
  std::memcpy(h.productVer, data + 28, 16);
  std::memcpy(&crc, data + 44, 4);
  std::memcpy(&payload, data + 48, 8);
  if (h.version < kVztOldestVersion || h.version > kVztVersion)
    return fail("unsupported file version " + std::to_string(h.version) + " (this library reads " +
                std::to_string(kVztOldestVersion) + " to " + std::to_string(kVztVersion) + ")");
  if (flags != 0) return fail("unsupported file flags");
  return 0;
}

namespace {
struct LargeFree {
  void operator()(std::uint8_t* p) const { freeLarge(p); }
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeFree>;

// The sections of the bodies of a file just read, decoded when a body is first used. The
// file image is kept until every section is in; pages whose sections are all in are given
// back on the way, so a model read and then walked never holds its file twice.
class FileSections final : public LazySource {
 public:
  struct Sec {
    GxObject* body;
    std::size_t at, bytes;  // within the section area
    std::uint32_t count;
  };
  FileSections(LargeBuffer buffer, std::size_t bufferBytes, const std::uint8_t* area,
               std::size_t areaBytes, std::unordered_map<std::uint16_t, KindPlan> plans,
               std::vector<Sec> secs)
      : buffer_(std::move(buffer)), area_(area), plans_(std::move(plans)), secs_(std::move(secs)),
        left_(secs_.size()) {
    bufLo_ = reinterpret_cast<std::uintptr_t>(buffer_.get());
    bufHi_ = bufLo_ + bufferBytes;
    for (std::uint32_t i = 0; i < secs_.size(); ++i) of_.emplace(secs_[i].body, i);
    for (auto& [code, plan] : plans_) planOf_.emplace(code, &plan);
    const auto start = reinterpret_cast<std::uintptr_t>(area_);
    if (areaBytes >= kReleaseFrom) {
      firstPage_ = start / kPage;
      pageLeft_.assign((start + areaBytes - 1) / kPage - firstPage_ + 1, 0);
      for (const Sec& sec : secs_) count(sec, +1);
    }
  }

  void load(GxObject* body) override {
    auto it = of_.find(body);
    if (it == of_.end()) return;
    const Sec& sec = secs_[it->second];
    of_.erase(it);
    std::string err;
    if (decode(sec, &err) != 0)
      reportProblem("The neutral file's record of a body is damaged; the body is left empty: " + err);
    if (--left_ == 0) {
      buffer_.reset();  // the last section is in
      pageLeft_.clear();
    } else if (!pageLeft_.empty()) {
      count(sec, -1);
    }
  }
  void loadAll() override {
    // Loading erases from of_: take the bodies first.
    std::vector<GxObject*> bodies;
    std::size_t members = 0;
    for (const Sec& sec : secs_)
      if (sec.body->flags & GX_LAZY) {
        bodies.push_back(sec.body);
        members += sec.count;
      }
    reserveIds(members);
    for (GxObject* b : bodies) alive(b);
  }

 private:
  // Given back in huge-page pieces: smaller ones split the huge pages and cost more than
  // they save.
  static constexpr std::size_t kPage = 2 << 20, kReleaseFrom = 4 << 20;

  int decode(const Sec& sec, std::string* err) {
    In in{area_ + sec.at, area_ + sec.at + sec.bytes};
    std::vector<std::uint16_t> kinds(sec.count);
    if (!in.need(std::size_t(sec.count) * 2)) return fail(err, "truncated object table");
    if (sec.count) std::memcpy(kinds.data(), in.p, std::size_t(sec.count) * 2);
    in.p += std::size_t(sec.count) * 2;
    for (std::uint16_t k : kinds)
      if (k == GxModel::kKind || k == GxBody::kKind || !planOf_.count(k))
        return fail(err, "object of kind " + std::to_string(k) + " where none can be");
    GxObject* body = sec.body;
    std::vector<GxObject*> objs(std::size_t(sec.count) + 3, nullptr);
    objs[1] = model();
    objs[2] = body;
    reserveObjects(sec.count, kinds.data());
    for (std::uint32_t i = 0; i < sec.count; ++i) objs[i + 3] = createKind(kinds[i], nullptr);
    GxObject* const* members = objs.data() + 3;
    Decoder<CompactGet> d{&in, objs, err, true, nullptr, nullptr, 0, {}, {}};
    auto undo = [&](const std::string& why) {
      for (std::uint32_t i = 0; i < sec.count; ++i) members[i]->flags |= GX_DEAD;
      auto& b = static_cast<GxBody&>(*body);
      Reset reset{reinterpret_cast<const char*>(&blank_), reinterpret_cast<char*>(&b)};
      gxVisitFields(b, reset);
      b.attrs = GxAttrList::List{};
      return fail(err, why);
    };
    if (!d.readRefs(d.attrs, 0, "attributes")) return undo(*err);
    if (!decodeFields(static_cast<GxBody&>(*body), in, *planOf_.at(GxBody::kKind), d))
      return undo("body: " + *err);
    body->attrs = d.attrs;
    for (std::uint32_t i = 0; i < sec.count; ++i) {
      GxObject* o = members[i];
      if (!d.header(o)) return undo(d.ok ? "truncated object record" : *err);
      const KindPlan& plan = *planOf_.at(o->kind);
      if (!withKind(*o, [&](auto& k) { decodeFields(k, in, plan, d); }) || !d.ok)
        return undo(std::string(kindName(o->kind)) + ": " + *err);
    }
    if (in.left() != 0) return undo("unexpected bytes after the last object");
    // Owner chains must end; they leave the section only for the body or the model.
    const std::uint32_t first = sec.count ? members[0]->serial : 0;
    auto local = [&](const GxObject* o) -> std::size_t {
      return o && o->serial >= first && o->serial - first < sec.count && members[o->serial - first] == o
                 ? o->serial - first + 1 : 0;
    };
    std::vector<std::uint8_t> state(std::size_t(sec.count) + 1, 0);
    std::vector<std::size_t> path;
    for (std::uint32_t i = 0; i < sec.count; ++i) {
      path.clear();
      std::size_t at = i + 1;
      const GxObject* o = members[i];
      while (at && state[at] == 0) {
        state[at] = 1;
        path.push_back(at);
        o = o->owner;
        at = local(o);
      }
      if (at && state[at] == 1) return undo("objects own each other in a cycle");
      for (std::size_t p : path) state[p] = 2;
    }
    if (indexLoaded(members, sec.count) != 0) return undo("two objects of one kind share an id");
    return 0;
  }
  static int fail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return 1;
  }
  // Puts each field back to its value in a fresh object.
  struct Reset {
    const char* from;
    char* base;
    template <class T> void operator()(const char*, T& f) {
      f = *reinterpret_cast<const T*>(from + (reinterpret_cast<char*>(&f) - base));
    }
  };
  // Gives back the pages that only sections already in were using.
  void count(const Sec& sec, int step) {
    const auto a = reinterpret_cast<std::uintptr_t>(area_ + sec.at);
    const auto e = a + sec.bytes;
    for (std::uintptr_t p = a / kPage; p * kPage < e; ++p) {
      const std::uintptr_t lo = std::max(a, p * kPage), hi = std::min(e, (p + 1) * kPage);
      std::uint32_t& n = pageLeft_[p - firstPage_];
      if (step > 0) {
        n += static_cast<std::uint32_t>(hi - lo);
      } else if ((n -= static_cast<std::uint32_t>(hi - lo)) == 0) {
        auto* page = reinterpret_cast<void*>(p * kPage);
        // Only pages wholly inside the buffer: the allocator keeps its own bytes around it.
        if (p * kPage >= bufLo_ && (p + 1) * kPage <= bufHi_) madvise(page, kPage, MADV_DONTNEED);
      }
    }
  }

  LargeBuffer buffer_;
  const std::uint8_t* area_;
  std::unordered_map<std::uint16_t, KindPlan> plans_;
  std::unordered_map<std::uint16_t, const KindPlan*> planOf_;
  std::vector<Sec> secs_;
  std::unordered_map<const GxObject*, std::uint32_t> of_;
  std::size_t left_;
  std::uintptr_t firstPage_ = 0, bufLo_ = 0, bufHi_ = 0;
  std::vector<std::uint32_t> pageLeft_;  // bytes of sections not yet in, per page
  GxBody blank_;
};
}  // namespace

// owned: the buffer data lies in, which the model may keep for its sections; without it the
// section bytes are copied.
static int decodeImpl(const std::uint8_t* data, std::size_t size, std::string* err,
                      bool verifyChecksum, VztHeader* headerOut, LargeBuffer* owned) {
  clearModel();
  VztHeader h;
  std::uint64_t payload;
  std::uint32_t crc;
  if (!data) return failWith(err, "no data");
  if (parseHeader(data, size, h, payload, crc, err)) {
    clearModel();
    return 1;
  }
  if (payload != size - kVztHeaderSize)
    return failWith(err, payload > size - kVztHeaderSize ? "truncated file"
                                                         : "trailing bytes after the model");
  const std::uint8_t* body = data + kVztHeaderSize;
  if (verifyChecksum && checksum(h.version, body, payload) != crc)
    return failWith(err, "checksum mismatch: the file is damaged");
  const bool compact = h.version >= kVztCompactVersion;

  In in{body, body + payload};
  // Schema.
  std::uint32_t nKinds;
  if (!in.get(nKinds) || !in.need(std::size_t(nKinds) * 8)) return failWith(err, "truncated schema");
  std::unordered_map<std::uint16_t, KindPlan> plans;
  for (std::uint32_t k = 0; k < nKinds; ++k) {
    std::uint16_t code, nFields;
    std::string name;
    if (!in.get(code) || !in.str(name) || !in.get(nFields) || !in.need(std::size_t(nFields) * 9))
      return failWith(err, "truncated schema");
    KindPlan plan;
    plan.fileFields.resize(nFields);
    for (auto& f : plan.fileFields) {
      if (!in.str(f.name) || !in.get(f.code) || !in.get(f.len)) return failWith(err, "truncated schema");
      if (f.code == 0 || f.code > wire::LAST)
        return failWith(err, "unknown value type in the schema of " + name);
    }
    if (!knownKind(code))
      return failWith(err, "object kind " + std::to_string(code) + " (" + name +
                               ") is unknown to this library");
    if (!plans.emplace(code, std::move(plan)).second)
      return failWith(err, "kind " + std::to_string(code) + " described twice");
  }
  // Match the file's fields with ours by name and type.
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    auto it = plans.find(K::kKind);
    if (it == plans.end()) return;
    KindPlan& plan = it->second;
    auto mine = wire::fieldsOf<K>();
    plan.map.assign(mine.size(), -1);
    plan.exact = mine.size() == plan.fileFields.size();
    for (std::size_t i = 0; i < mine.size(); ++i) {
      for (std::size_t j = 0; j < plan.fileFields.size(); ++j) {
        const auto& f = plan.fileFields[j];
        if (f.name == mine[i].name && f.code == mine[i].code && f.len == mine[i].len) {
          plan.map[i] = static_cast<int>(j);
          break;
        }
      }
      if (plan.map[i] != static_cast<int>(i)) plan.exact = false;
    }
  });

  // Object table.
  std::uint32_t count;
  if (!in.get(count) || count == 0) return failWith(err, "missing object table");
  // Each object takes at least 2 bytes of table and the smallest record there is.
  const std::size_t minRecord = compact ? CompactGet::kMinRecord : FixedGet::kMinRecord;
  if (!in.need(std::size_t(count) * (2 + minRecord)))
    return failWith(err, "object count larger than the file");
  std::vector<std::uint16_t> kinds(count);
  std::memcpy(kinds.data(), in.p, std::size_t(count) * 2);
  in.p += std::size_t(count) * 2;
  if (kinds[0] != GxModel::kKind) return failWith(err, "the first object is not the model");
  std::vector<GxObject*> objs(std::size_t(count) + 1, nullptr);
  objs[1] = model();
  reserveObjects(count - 1, kinds.data() + 1);
  for (std::uint32_t i = 1; i < count; ++i) {
    std::uint16_t k = kinds[i];
    if (k == GxModel::kKind) return failWith(err, "a second model in the object table");
    if (!plans.count(k))
      return failWith(err, "object " + std::to_string(i + 1) + " has kind " + std::to_string(k) +
                               " that the schema does not describe");
    objs[i + 1] = createKind(k, nullptr);
    if (!objs[i + 1]) return failWith(err, "cannot create object of kind " + std::to_string(k));
  }

  std::vector<const KindPlan*> planOf(65536, nullptr);
  for (auto& [code, plan] : plans) planOf[code] = &plan;

  // Sections: their table is last, followed by its own size; the sections come before it.
  std::vector<FileSections::Sec> secs;
  const std::uint8_t* area = nullptr;
  std::size_t areaBytes = 0;
  if (h.version >= kVztSectionVersion) {
    std::uint32_t tableBytes;
    if (in.left() < 4) return failWith(err, "missing section table");
    std::memcpy(&tableBytes, in.end - 4, 4);
    if (tableBytes > in.left() - 4) return failWith(err, "section table larger than the file");
    In table{in.end - 4 - tableBytes, in.end - 4};
    std::uint32_t n;
    if (!CompactGet::count(table, n) || !table.need(std::size_t(n) * 3))
      return failWith(err, "truncated section table");
    secs.resize(n);
    std::vector<std::uint8_t> taken(std::size_t(count) + 1, 0);
    for (auto& sec : secs) {
      std::uint32_t body;
      std::uint64_t bytes;
      if (!CompactGet::ref(table, body) || !CompactGet::count(table, sec.count) || !table.var(bytes))
        return failWith(err, "truncated section table");
      if (body < 2 || body > count || kinds[body - 1] != GxBody::kKind || taken[body])
        return failWith(err, "section of object " + std::to_string(body) + ", which is no body or has one already");
      taken[body] = 1;
      if (bytes > std::uint64_t(table.p - in.p) || std::size_t(sec.count) * (2 + CompactGet::kMinRecord) > bytes)
        return failWith(err, "section sizes do not fit the file");
      sec.body = objs[body];
      sec.at = areaBytes;
      sec.bytes = static_cast<std::size_t>(bytes);
      areaBytes += sec.bytes;
      if (areaBytes > std::size_t(in.end - in.p)) return failWith(err, "section sizes do not fit the file");
    }
    if (table.left() != 0) return failWith(err, "unexpected bytes in the section table");
    const std::uint8_t* tableStart = in.end - 4 - tableBytes;
    if (areaBytes > std::size_t(tableStart - in.p)) return failWith(err, "section sizes do not fit the file");
    area = tableStart - areaBytes;
    in.end = area;
  }

  // Records.
  int rc = compact ? decodeRecords<CompactGet>(in, objs, planOf, err)
                   : decodeRecords<FixedGet>(in, objs, planOf, err);
  if (rc) return rc;
  if (in.left() != 0) return failWith(err, "unexpected bytes after the last object");
  model()->owner = nullptr;
  model()->scope = nullptr;

  // Owner chains must end: accessors climb them.
  std::vector<std::uint8_t> state(std::size_t(count) + 2, 0);  // 0 new, 1 on path, 2 done
  auto fileIx = [&](const GxObject* o) -> std::size_t {
    return o == model() ? 1 : o->serial + 2;
  };
  std::vector<GxObject*> path;
  for (std::uint32_t i = 1; i <= count; ++i) {
    path.clear();
    GxObject* o = objs[i];
    while (o && state[fileIx(o)] == 0) {
      state[fileIx(o)] = 1;
      path.push_back(o);
      o = o->owner;
    }
    if (o && state[fileIx(o)] == 1) return failWith(err, "objects own each other in a cycle");
    for (GxObject* p : path) state[fileIx(p)] = 2;
  }
  if (rebuildIdIndex() != 0) return failWith(err, "two objects of one kind share an id in one scope");
  if (!secs.empty()) {
    LargeBuffer keep;
    std::size_t keepBytes = 0;
    if (owned) {
      keep = std::move(*owned);
      keepBytes = size;
    } else {
      keep.reset(static_cast<std::uint8_t*>(allocLarge(areaBytes)));
      if (!keep) return failWith(err, "no memory for the file's sections");
      std::memcpy(keep.get(), area, areaBytes);
      area = keep.get();
      keepBytes = areaBytes;
    }
    for (auto& sec : secs) sec.body->flags |= GX_LAZY;
    setLazySource(std::make_unique<FileSections>(std::move(keep), keepBytes, area, areaBytes,
                                                 std::move(plans), std::move(secs)));
  }
  if (headerOut) *headerOut = h;
  return 0;
}

int decodeModel(const std::uint8_t* data, std::size_t size, std::string* err,
                bool verifyChecksum, VztHeader* headerOut) {
  return decodeImpl(data, size, err, verifyChecksum, headerOut, nullptr);
}

int writeModelFile(const std::string& path, const VztHeader& header, std::string* err) {
  if (header.version < kVztOldestVersion || header.version > kVztVersion) {
    std::vector<std::uint8_t> none;
    return encode(header, none, err, nullptr);
  }
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    if (err) *err = "cannot create a file next to " + path + ": " + std::strerror(errno);
    return 2;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  Sink sink{fd, header.version};
  std::vector<std::uint8_t> buf;
  if (encode(header, buf, err, &sink) != 0) {
    ::close(fd);
    std::remove(tmp.c_str());
    return 1;
  }
  // The header goes last, into the place left for it, once the payload is summed.
  std::uint8_t h[kVztHeaderSize];
  fillHeader(h, header, sink.payload, sink.crc);
  bool good = sink.good && ::lseek(fd, 0, SEEK_SET) == 0 && sink.writeAll(h, sizeof h);
  if (good && fsync(fd) != 0) good = false;
  if (::close(fd) != 0) good = false;
  if (good && std::rename(tmp.c_str(), path.c_str()) != 0) good = false;
  if (!good) {
    int e = errno;
    std::remove(tmp.c_str());
    if (err) *err = "cannot write " + path + ": " + std::strerror(e ? e : EIO);
    return 3;
  }
  return 0;
}

// The buffer is left uninitialised: zero-filling a large file's worth of memory before
// reading over it cost as much as the read itself.

static int readAll(const std::string& path, LargeBuffer& data, std::size_t& got,
                   std::size_t limit, std::string* err) {
  got = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = "cannot open " + path + ": " + std::strerror(errno);
    return 1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err) *err = path + " is not a regular file";
    return 1;
  }
  std::size_t want = static_cast<std::size_t>(st.st_size);
  if (limit && want > limit) want = limit;
  data.reset(static_cast<std::uint8_t*>(allocLarge(want)));
  if (!data) {
    ::close(fd);
    if (err) *err = path + " is too large to read into memory";
    return 1;
  }
  while (got < want) {
    ssize_t n = ::read(fd, data.get() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return 0;
}

int readModelFile(const std::string& path, std::string* err, VztHeader* header) {
  LargeBuffer data;
  std::size_t size = 0;
  if (readAll(path, data, size, 0, err)) {
    clearModel();
    return 1;
  }
  const std::uint8_t* p = data.get();
  return decodeImpl(p, size, err, true, header, &data);
}

int peekModelFile(const std::string& path, VztHeader* header, std::string* err) {
  LargeBuffer data;
  std::size_t size = 0;
  if (!header || readAll(path, data, size, kVztHeaderSize, err)) return 1;
  std::uint64_t payload;
  std::uint32_t crc;
  return parseHeader(data.get(), size, *header, payload, crc, err);
}

}  // namespace gux
