// Versioned byte images of curves and surfaces (little-endian, doubles as raw bits).
//
// Curve:   "LMC" version(u8=1) | i32 order n rational closed type | f64 cp[4n] knots[n+order]
//          | u8 hasForm [form]
// Surface: "LMS" version(u8=1) | i32 orderU orderV nu nv ratU ratV clsU clsV type normalDir
//          rotParam | f64 cp[4 nu nv] knotsU knotsV | u8 hasForm [form]
// Form:    i32 isSurface kind | f64 o x y z (12) r1 r2 t u1 u2 v1 v2 | u8 hasProfile [curve]
#include <bit>
#include <cstring>

#include "lumo_internal.h"

using namespace lumo;

namespace {

constexpr std::uint8_t kVersion = 1;

struct Writer {
  std::vector<std::uint8_t>& out;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void u8(std::uint8_t v) { out.push_back(v); }
  void i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  void f64(double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  void f64s(const std::vector<double>& v) {
    for (double d : v) f64(d);
  }
};

struct Reader {
  const std::uint8_t* p;
  size_t left;
  bool ok = true;
  bool take(size_t n) {
    if (!ok || left < n) return ok = false;
    return true;
  }
  std::uint8_t u8() {
    if (!take(1)) return 0;
    --left;
    return *p++;
  }
  std::int32_t i32() {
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
  // Reads count doubles only when the image holds them, so a forged count cannot make
  // us allocate more than the input size.
  bool f64s(std::vector<double>& v, long count) {
    if (count < 0 || static_cast<unsigned long>(count) > left / 8) return ok = false;
    v.resize(static_cast<size_t>(count));
    for (auto& d : v) d = f64();
    return ok;
  }
  bool magic(const char* m) {
    if (!take(3) || std::memcmp(p, m, 3) != 0) return ok = false;
    p += 3;
    left -= 3;
    return u8() == kVersion && ok;
  }
};

void writeCurve(Writer& w, const LmCurve& c);

void writeGeom(Writer& w, const LmGeom& g) {
  w.i32(g.isSurface);
  w.i32(g.kind);
  for (const Vec3* v : {&g.o, &g.x, &g.y, &g.z})
    for (double d : *v) w.f64(d);
  for (double d : {g.r1, g.r2, g.t, g.u1, g.u2, g.v1, g.v2}) w.f64(d);
  w.u8(g.profile ? 1 : 0);
  if (g.profile) writeCurve(w, *g.profile);
}

void writeCurve(Writer& w, const LmCurve& c) {
  w.bytes("LMC", 3);
  w.u8(kVersion);
  for (int v : {c.order, c.n, c.rational, c.closed, c.type}) w.i32(v);
  w.f64s(c.cp);
  w.f64s(c.knots);
  w.u8(c.form ? 1 : 0);
  if (c.form) writeGeom(w, *c.form);
}

std::unique_ptr<LmCurve> readCurve(Reader& r, int depth);

std::unique_ptr<LmGeom> readGeom(Reader& r, int depth) {
  auto g = std::make_unique<LmGeom>();
  g->isSurface = r.i32();
  g->kind = r.i32();
  for (Vec3* v : {&g->o, &g->x, &g->y, &g->z})
    for (double& d : *v) d = r.f64();
  for (double* d : {&g->r1, &g->r2, &g->t, &g->u1, &g->u2, &g->v1, &g->v2}) *d = r.f64();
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
  if (!r.magic("LMC")) return nullptr;
  auto c = std::make_unique<LmCurve>();
  c->order = r.i32();
  c->n = r.i32();
  c->rational = r.i32();
  c->closed = r.i32();
  c->type = r.i32();
  if (!r.ok || c->order < 2 || c->order > kMaxOrder || c->n < c->order || c->n > kMaxPoints)
    return nullptr;
  if (c->rational < 0 || c->rational > 1 || c->closed < -1 || c->closed > 1) return nullptr;
  if (!r.f64s(c->cp, 4L * c->n) || !r.f64s(c->knots, c->n + c->order)) return nullptr;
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
  Writer w{out};
  writeCurve(w, *curve);
  return 0;
}

int lmSerializeSurface(const LmSurface* s, std::vector<std::uint8_t>& out) {
  if (!s) return 1;
  Writer w{out};
  w.bytes("LMS", 3);
  w.u8(kVersion);
  for (int v : {s->order[0], s->order[1], s->n[0], s->n[1], s->rational[0], s->rational[1],
                s->closed[0], s->closed[1], s->type, s->normalDir, s->rotParam})
    w.i32(v);
  w.f64s(s->cp);
  w.f64s(s->knots[0]);
  w.f64s(s->knots[1]);
  w.u8(s->form ? 1 : 0);
  if (s->form) writeGeom(w, *s->form);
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
  if (!r.f64s(s->cp, 4 * np) || !r.f64s(s->knots[0], s->n[0] + s->order[0]) ||
      !r.f64s(s->knots[1], s->n[1] + s->order[1]))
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
