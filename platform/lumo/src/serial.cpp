// Versioned byte images of curves and surfaces (little-endian, doubles as raw bits).
//
// Version 1 (plain):
// Curve:   "LMC" 1 | i32 order n rational closed type | f64 cp[4n] knots[n+order]
//          | u8 hasForm [form]
// Surface: "LMS" 1 | i32 orderU orderV nu nv ratU ratV clsU clsV type normalDir
//          rotParam | f64 cp[4 nu nv] knotsU knotsV | u8 hasForm [form]
// Form:    i32 isSurface kind | f64 o x y z (12) r1 r2 t u1 u2 v1 v2 | u8 hasProfile [curve]
//
// Version 2 (compact): the same fields in the same order, with
//   - every i32 as a zigzag LEB128 integer (svar);
//   - the control points preceded by a u8: 1 when every weight is exactly 1.0 and left out
//     (3 doubles a point), 0 when they are all written (4 doubles a point);
//   - each knot vector as runs: var runCount, then runCount x (f64 value, var multiplicity),
//     the multiplicities adding up to the knot count (runs join bit-identical values);
//   - the form's 19 doubles preceded by a u32 mask (bit i set: double i is written; a clear
//     bit stands for +0.0), the profile curve in version 2 as well.
#include <bit>
#include <cstring>

#include "lumo_internal.h"

using namespace lumo;

namespace {

constexpr std::uint64_t kOneBits = 0x3FF0000000000000ULL;  // 1.0

struct Writer {
  std::vector<std::uint8_t>& out;
  int version;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);  // no zero fill first, unlike resize
  }
  void u8(std::uint8_t v) { out.push_back(v); }
  void var(std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  void i32(std::int32_t v) {
    if (version >= 2) {
      var((static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) << 1) ^
          static_cast<std::uint64_t>(static_cast<std::int64_t>(v) >> 63));
      return;
    }
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  void f64(double v) {
    if constexpr (std::endian::native == std::endian::little) return bytes(&v, 8);
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  void f64s(const double* v, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      bytes(v, n * 8);
    } else {
      for (size_t i = 0; i < n; ++i) f64(v[i]);
    }
  }
  void f64s(const std::vector<double>& v) { f64s(v.data(), v.size()); }
  void points(const std::vector<double>& cp) {
    if (version < 2) return f64s(cp);
    bool unitWeights = true;
    for (size_t i = 3; i < cp.size() && unitWeights; i += 4)
      unitWeights = std::bit_cast<std::uint64_t>(cp[i]) == kOneBits;
    u8(unitWeights ? 1 : 0);
    if (!unitWeights) return f64s(cp);
    for (size_t i = 0; i + 3 < cp.size(); i += 4) f64s(&cp[i], 3);
  }
  void knots(const std::vector<double>& k) {
    if (version < 2) return f64s(k);
    size_t runs = 0;
    for (size_t i = 0; i < k.size(); ++i)
      runs += i == 0 || std::bit_cast<std::uint64_t>(k[i]) != std::bit_cast<std::uint64_t>(k[i - 1]);
    var(runs);
    for (size_t i = 0; i < k.size();) {
      size_t j = i + 1;
      while (j < k.size() && std::bit_cast<std::uint64_t>(k[j]) == std::bit_cast<std::uint64_t>(k[i])) ++j;
      f64(k[i]);
      var(j - i);
      i = j;
    }
  }
};

struct Reader {
  const std::uint8_t* p;
  size_t left;
  bool ok = true;
  int version = 1;
  bool take(size_t n) {
    if (!ok || left < n) return ok = false;
    return true;
  }
  std::uint8_t u8() {
    if (!take(1)) return 0;
    --left;
    return *p++;
  }
  std::uint64_t var() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t b = u8();
      if (!ok || (shift == 63 && b > 1)) return ok = false, 0;
      v |= std::uint64_t(b & 0x7f) << shift;
      if (b < 0x80) return v;
    }
    return ok = false, 0;
  }
  std::int32_t i32() {
    if (version >= 2) {
      std::uint64_t u = var();
      std::int64_t v = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
      if (v < INT32_MIN || v > INT32_MAX) return ok = false, 0;
      return static_cast<std::int32_t>(v);
    }
    if (!take(4)) return 0;
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    p += 4;
    left -= 4;
    return static_cast<std::int32_t>(u);
  }
  double f64() {
    if (!take(8)) return 0;
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    p += 8;
    left -= 8;
    return std::bit_cast<double>(u);
  }
  void f64sInto(double* d, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(d, p, n * 8);
      p += n * 8;
      left -= n * 8;
    } else {
      for (size_t i = 0; i < n; ++i) d[i] = f64();
    }
  }
  // Reads count doubles only when the image holds them, so a forged count cannot make
  // us allocate more than the input size.
  bool f64s(std::vector<double>& v, long count) {
    if (!ok || count < 0 || static_cast<unsigned long>(count) > left / 8) return ok = false;
    v.resize(static_cast<size_t>(count));
    f64sInto(v.data(), v.size());
    return ok;
  }
  // count homogeneous points (4 doubles each).
  bool points(std::vector<double>& cp, long count) {
    if (version < 2) return f64s(cp, 4 * count);
    const std::uint8_t unitWeights = u8();
    if (!ok || unitWeights > 1) return ok = false;
    if (!unitWeights) return f64s(cp, 4 * count);
    if (count < 0 || static_cast<unsigned long>(count) > left / 24) return ok = false;
    cp.resize(static_cast<size_t>(count) * 4);
    for (size_t i = 0; i < cp.size(); i += 4) {
      f64sInto(&cp[i], 3);
      cp[i + 3] = 1.0;
    }
    return ok;
  }
  bool knots(std::vector<double>& k, long count) {
    if (version < 2) return f64s(k, count);
    const std::uint64_t runs = var();
    if (!ok || count < 0 || runs > static_cast<std::uint64_t>(count) || runs > left / 9) return ok = false;
    k.resize(static_cast<size_t>(count));
    size_t at = 0;
    for (std::uint64_t r = 0; r < runs; ++r) {
      const double v = f64();
      const std::uint64_t m = var();
      if (!ok || m == 0 || m > k.size() - at) return ok = false;
      for (std::uint64_t i = 0; i < m; ++i) k[at++] = v;
    }
    return ok = ok && at == k.size();
  }
  bool magic(const char* m) {
    if (!take(3) || std::memcmp(p, m, 3) != 0) return ok = false;
    p += 3;
    left -= 3;
    const std::uint8_t v = u8();
    if (!ok || v < 1 || v > 2) return ok = false;
    version = v;
    return true;
  }
};

void writeCurve(Writer& w, const LmCurve& c);

void writeGeom(Writer& w, const LmGeom& g) {
  w.i32(g.isSurface);
  w.i32(g.kind);
  const double d[19] = {g.o[0], g.o[1], g.o[2], g.x[0], g.x[1], g.x[2], g.y[0], g.y[1], g.y[2],
                        g.z[0], g.z[1], g.z[2], g.r1,   g.r2,   g.t,    g.u1,   g.u2,   g.v1, g.v2};
  if (w.version >= 2) {
    std::uint32_t mask = 0;
    for (int i = 0; i < 19; ++i)
      if (std::bit_cast<std::uint64_t>(d[i]) != 0) mask |= 1u << i;
    w.bytes(&mask, 4);
    for (int i = 0; i < 19; ++i)
      if (mask & (1u << i)) w.f64(d[i]);
  } else {
    for (double v : d) w.f64(v);
  }
  w.u8(g.profile ? 1 : 0);
  if (g.profile) writeCurve(w, *g.profile);
}

void writeCurve(Writer& w, const LmCurve& c) {
  w.bytes("LMC", 3);
  w.u8(static_cast<std::uint8_t>(w.version));
  for (int v : {c.order, c.n, c.rational, c.closed, c.type}) w.i32(v);
  w.points(c.cp);
  w.knots(c.knots);
  w.u8(c.form ? 1 : 0);
  if (c.form) writeGeom(w, *c.form);
}

void writeSurface(Writer& w, const LmSurface& s) {
  w.bytes("LMS", 3);
  w.u8(static_cast<std::uint8_t>(w.version));
  for (int v : {s.order[0], s.order[1], s.n[0], s.n[1], s.rational[0], s.rational[1],
                s.closed[0], s.closed[1], s.type, s.normalDir, s.rotParam})
    w.i32(v);
  w.points(s.cp);
  w.knots(s.knots[0]);
  w.knots(s.knots[1]);
  w.u8(s.form ? 1 : 0);
  if (s.form) writeGeom(w, *s.form);
}

std::unique_ptr<LmCurve> readCurve(Reader& r, int depth);

std::unique_ptr<LmGeom> readGeom(Reader& r, int depth) {
  auto g = std::make_unique<LmGeom>();
  g->isSurface = r.i32();
  g->kind = r.i32();
  double d[19] = {};
  if (r.version >= 2) {
    std::uint32_t mask = 0;
    for (int k = 0; k < 4; ++k) mask |= static_cast<std::uint32_t>(r.u8()) << (8 * k);
    if (!r.ok || mask >> 19) return nullptr;
    for (int i = 0; i < 19; ++i)
      if (mask & (1u << i)) d[i] = r.f64();
  } else {
    for (double& v : d) v = r.f64();
  }
  g->o = {d[0], d[1], d[2]};
  g->x = {d[3], d[4], d[5]};
  g->y = {d[6], d[7], d[8]};
  g->z = {d[9], d[10], d[11]};
  g->r1 = d[12];
  g->r2 = d[13];
  g->t = d[14];
  g->u1 = d[15];
  g->u2 = d[16];
  g->v1 = d[17];
  g->v2 = d[18];
  const std::uint8_t hasProfile = r.u8();
  if (!r.ok || hasProfile > 1) return nullptr;
  if (hasProfile) {
    // Only a surface form holds a profile, and a profile's own form never does.
    if (depth > 0 || !g->isSurface) return nullptr;
    g->profile = readCurve(r, depth + 1);
    if (!g->profile) return nullptr;
  }
  if (!r.ok || !validGeom(*g)) return nullptr;
  return g;
}

std::unique_ptr<LmCurve> readCurve(Reader& r, int depth) {
  const int outer = r.version;
  if (!r.magic("LMC")) return nullptr;
  // A profile is written in the image version of the surface that holds it.
  if (depth > 0 && r.version != outer) return nullptr;
  auto c = std::make_unique<LmCurve>();
  c->order = r.i32();
  c->n = r.i32();
  c->rational = r.i32();
  c->closed = r.i32();
  c->type = r.i32();
  if (!r.ok || c->order < 2 || c->order > kMaxOrder || c->n < c->order || c->n > kMaxPoints)
    return nullptr;
  if (c->rational < 0 || c->rational > 1 || c->closed < -1 || c->closed > 1) return nullptr;
  if (!r.points(c->cp, c->n) || !r.knots(c->knots, c->n + c->order)) return nullptr;
  const std::uint8_t hasForm = r.u8();
  if (!r.ok || hasForm > 1) return nullptr;
  if (hasForm) {
    c->form = readGeom(r, depth);
    if (!c->form) return nullptr;
  }
  if (!validCurve(*c)) return nullptr;
  return c;
}

}  // namespace

int lmSerializeCurve(const LmCurve* curve, std::vector<std::uint8_t>& out) {
  if (!curve) return 1;
  Writer w{out, 1};
  writeCurve(w, *curve);
  return 0;
}

int lmSerializeSurface(const LmSurface* s, std::vector<std::uint8_t>& out) {
  if (!s) return 1;
  Writer w{out, 1};
  writeSurface(w, *s);
  return 0;
}

int lmSerializeCurveCompact(const LmCurve* curve, std::vector<std::uint8_t>& out) {
  if (!curve) return 1;
  Writer w{out, 2};
  writeCurve(w, *curve);
  return 0;
}

int lmSerializeSurfaceCompact(const LmSurface* s, std::vector<std::uint8_t>& out) {
  if (!s) return 1;
  Writer w{out, 2};
  writeSurface(w, *s);
  return 0;
}

int lmDeserializeCurve(const std::uint8_t* data, std::size_t size, LmCurve** out) {
  if (!out) return 1;
  *out = nullptr;
  if (!data) return 1;
  Reader r{data, size};
  auto c = readCurve(r, 0);
  if (!c || !r.ok || r.left != 0) return 1;
  *out = c.release();
  return 0;
}

int lmDeserializeSurface(const std::uint8_t* data, std::size_t size, LmSurface** out) {
  if (!out) return 1;
  *out = nullptr;
  if (!data) return 1;
  Reader r{data, size};
  if (!r.magic("LMS")) return 1;
  auto s = std::make_unique<LmSurface>();
  s->order[0] = r.i32();
  s->order[1] = r.i32();
  s->n[0] = r.i32();
  s->n[1] = r.i32();
  s->rational[0] = r.i32();
  s->rational[1] = r.i32();
  s->closed[0] = r.i32();
  s->closed[1] = r.i32();
  s->type = r.i32();
  s->normalDir = r.i32();
  s->rotParam = r.i32();
  if (!r.ok) return 1;
  for (int d = 0; d < 2; ++d) {
    if (s->order[d] < 2 || s->order[d] > kMaxOrder || s->n[d] < s->order[d] ||
        s->n[d] > kMaxPoints)
      return 1;
    if (s->rational[d] < 0 || s->rational[d] > 1 || s->closed[d] < -1 || s->closed[d] > 1)
      return 1;
  }
  if (s->normalDir < -1 || s->normalDir > 1 || s->rotParam < -1 || s->rotParam > 1) return 1;
  const long np = static_cast<long>(s->n[0]) * s->n[1];
  if (np > kMaxPoints) return 1;
  if (!r.points(s->cp, np) || !r.knots(s->knots[0], s->n[0] + s->order[0]) ||
      !r.knots(s->knots[1], s->n[1] + s->order[1]))
    return 1;
  const std::uint8_t hasForm = r.u8();
  if (!r.ok || hasForm > 1) return 1;
  if (hasForm) {
    s->form = readGeom(r, 0);
    if (!s->form) return 1;
  }
  if (!r.ok || r.left != 0 || !validSurface(*s)) return 1;
  *out = s.release();
  return 0;
}
