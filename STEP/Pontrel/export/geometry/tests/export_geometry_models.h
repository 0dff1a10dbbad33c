// Small neutral models for the geometry export tests, made with the neutral-model library's
// creation functions and exact analytic NURBS: a box, a cylinder with a through hole, a
// sphere, a cone frustum, a torus, a B-spline patch, a box with a void and an open box.
// Each comes with its closed-form volume and area.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gux.h"
#include "lumo.h"
#include "lumo_handles.h"

namespace gtest_models {

constexpr double kPi = 3.14159265358979323846;

// A part with one B-rep body built face by face.
class PartBuilder {
 public:
  explicit PartBuilder(const char* name) {
    ok_ = v3_CreateComponent(ax_GetModel(), 3, &component) == 0;
    if (ok_ && name) v3_SetComponentName(component, name);
    ok_ = ok_ && v3_CreateBrep(component, &brep) == 0 && v3_GetBrepVzt2Body(brep, &body) == 0 &&
          v3_CreateComponentOccTree(component, brep, &tree) == 0 && ax_SetCurrentBody(body) == 0;
  }
  bool ok() const { return ok_; }

  GxHandle Volume(const char* name) {
    GxHandle v = nullptr;
    ++volumeIndex_;
    ok_ = ok_ && ax_addvol3(body, volumeIndex_, -1, 1, 1, nullptr, -1.0, -1.0, name ? name : "", &v) == 0;
    return v;
  }
  // closed: 1 closed, 0 open; in the last volume made.
  GxHandle Shell(int closed) {
    GxHandle s = nullptr;
    ok_ = ok_ && ax_addshl(volumeIndex_, ++shellId_, closed, &s) == 0;
    return s;
  }
  GxHandle Vertex(double x, double y, double z) {
    const double p[3] = {x, y, z};
    GxHandle v = nullptr;
    ok_ = ok_ && ax_addvtx(++vertexId_, -1, 1, 1, 1, -1, p, &v) == 0;
    return v;
  }
  // Takes the curve.
  GxHandle Edge(LmCurve* curve, GxHandle start, GxHandle end) {
    GxHandle c = nullptr, e = nullptr;
    if (!curve) {
      ok_ = false;
      return nullptr;
    }
    ok_ = ok_ && ax_crecrv2(-1, 1, 1, nullptr, 1, 1, 0, curve, &c) == 0 && ax_creedg(++edgeId_, c, &e) == 0 &&
          ax_AttachVertexToEdge(e, start, end) == 0;
    nwFreNbs(curve);
    return e;
  }
  // Takes the surface. direction: the face use's direction in the shell.
  GxHandle Face(GxHandle shell, LmSurface* surface, int direction) {
    GxHandle s = nullptr, t = nullptr, f = nullptr;
    if (!surface) {
      ok_ = false;
      return nullptr;
    }
    ok_ = ok_ && ax_cresrf(-1, 1, 1, -1, 1, surface, &s) == 0 && ax_cretsr(++faceId_, s, &t) == 0 &&
          ax_addfac3(shell, t, faceId_, direction, -1, 1, 1, 1, nullptr, &f) == 0;
    nfFreNbf(surface);
    tsurs_.emplace_back(f, t);
    return f;
  }
  // Edge uses counter-clockwise about the surface's parametric normal; uv: optional
  // parameter-space curves along each edge's own direction (taken).
  void Loop(GxHandle face, const std::vector<std::pair<GxHandle, int>>& uses,
            const std::vector<LmCurve*>& uv = {}) {
    GxHandle tsur = nullptr;
    for (auto& ft : tsurs_)
      if (ft.first == face) tsur = ft.second;
    GxHandle loop = nullptr;
    ok_ = ok_ && tsur && ax_addlop2(face, -1, &loop) == 0;
    for (std::size_t k = 0; k < uses.size(); ++k) {
      GxHandle use = nullptr;
      LmCurve* pc = k < uv.size() ? uv[k] : nullptr;
      int order = 0, count = 0;
      std::vector<double> knots, hom;
      if (pc && ac_GetNbcOrder(pc, &order) == 0 && ac_GetNbcNumCpt(pc, &count) == 0) {
        knots.resize(static_cast<std::size_t>(order + count));
        hom.resize(static_cast<std::size_t>(4 * count));
        for (int i = 0; i < order + count; ++i) ac_GetNbcKnot(pc, i, &knots[static_cast<std::size_t>(i)]);
        for (int i = 0; i < count; ++i) ac_GetNbcCptHom(pc, i, &hom[static_cast<std::size_t>(4 * i)]);
      }
      const int kind = pc ? 4 : 0;
      ok_ = ok_ && ax_adduv2(tsur, uses[k].first, 0, uses[k].second, -1, kind, order, count,
                             pc ? knots.data() : nullptr, pc ? hom.data() : nullptr, &use) == 0 &&
            ax_atlpuv2(loop, use) == 0;
      if (pc) nwFreNbs(pc);
    }
  }

  GxHandle component = nullptr, brep = nullptr, body = nullptr, tree = nullptr;

 private:
  bool ok_ = false;
  long volumeIndex_ = 0, shellId_ = 0, vertexId_ = 0, edgeId_ = 100, faceId_ = 200;
  std::vector<std::pair<GxHandle, GxHandle>> tsurs_;
};

inline LmCurve* Line(const double a[3], const double b[3]) {
  LmCurve* c = nullptr;
  nwCvLnNb(nullptr, 0, a, b, &c);
  if (c) ac_SetNbcType(c, LM_LINE);
  return c;
}
inline LmCurve* FromGeom(LmGeom* g) {
  LmCurve* c = nullptr;
  if (g) lmCurveFromGeom(g, &c);
  nfFreGeo(g);
  return c;
}
inline LmSurface* FromGeomSurface(LmGeom* g, int sense = 1) {
  LmSurface* s = nullptr;
  if (g) lmSurfaceFromGeom(g, sense, &s);
  nfFreGeo(g);
  return s;
}
inline LmCurve* Circle(const double o[3], const double x[3], const double y[3], double r, double t1 = 0.0,
                       double t2 = 2 * kPi) {
  LmGeom* g = nullptr;
  ac_CreateCircle(o, x, y, r, t1, t2, &g);
  return FromGeom(g);
}
// Plane through o with the given axes over [u1,u2] x [v1,v2]; normal x cross y.
inline LmSurface* Plane(const double o[3], const double x[3], const double y[3], double u1, double u2, double v1,
                        double v2) {
  const double z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  LmGeom* g = nullptr;
  ac_CreatePlane(o, x, y, z, u1, u2, v1, v2, &g);
  return FromGeomSurface(g);
}

// Parameter-space curves: a segment and a circle in the (u, v) plane.
inline LmCurve* UvLine(double u0, double v0, double u1, double v1) {
  const double a[3] = {u0, v0, 0}, b[3] = {u1, v1, 0};
  LmCurve* c = nullptr;
  nwCvLnNb(nullptr, 0, a, b, &c);
  return c;
}
inline LmCurve* UvCircle(double cu, double cv, double r, bool clockwise) {
  const double o[3] = {cu, cv, 0}, x[3] = {1, 0, 0}, y[3] = {0, clockwise ? -1.0 : 1.0, 0};
  return Circle(o, x, y, r);
}

struct Expected {
  double volume = 0.0;  // 0: not a solid
  double area = 0.0;
};

// An axis-aligned box as one shell. outward false: the faces point inwards (a void).
inline void AddBoxShell(PartBuilder& b, GxHandle shell, const double lo[3], const double hi[3], bool outward) {
  GxHandle v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = b.Vertex(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
  auto P = [&](int i, double* p) {
    p[0] = i & 1 ? hi[0] : lo[0];
    p[1] = i & 2 ? hi[1] : lo[1];
    p[2] = i & 4 ? hi[2] : lo[2];
  };
  // Faces as corner cycles counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::pair<std::pair<int, int>, GxHandle>> edges;
  auto edgeOf = [&](int a, int c, int* dir) {
    const int lo_ = a < c ? a : c, hi_ = a < c ? c : a;
    *dir = a < c ? 1 : -1;
    for (auto& e : edges)
      if (e.first == std::make_pair(lo_, hi_)) return e.second;
    double pa[3], pc[3];
    P(lo_, pa);
    P(hi_, pc);
    GxHandle e = b.Edge(Line(pa, pc), v[lo_], v[hi_]);
    edges.push_back({{lo_, hi_}, e});
    return e;
  };
  for (const auto& f : faces) {
    double p0[3], p1[3], p3[3];
    P(f[0], p0);
    P(f[1], p1);
    P(f[3], p3);
    const double x[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double y[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
    const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    // The surface always has the outward normal; an inward shell turns the face use over.
    GxHandle face = b.Face(shell, Plane(p0, x, y, 0.0, lx, 0.0, ly), outward ? 1 : -1);
    std::vector<std::pair<GxHandle, int>> uses;
    for (int k = 0; k < 4; ++k) {
      int dir = 1;
      GxHandle e = edgeOf(f[k], f[(k + 1) % 4], &dir);
      uses.push_back({e, dir});
    }
    b.Loop(face, uses);
  }
}

inline Expected BuildBox(PartBuilder& b, const double lo[3], const double hi[3]) {
  b.Volume("Box");
  AddBoxShell(b, b.Shell(1), lo, hi, true);
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  return {dx * dy * dz, 2 * (dx * dy + dy * dz + dz * dx)};
}

inline Expected BuildBoxWithVoid(PartBuilder& b) {
  b.Volume("Hollow");
  const double lo[3] = {0, 0, 0}, hi[3] = {20, 20, 20}, ilo[3] = {5, 5, 5}, ihi[3] = {15, 15, 15};
  AddBoxShell(b, b.Shell(1), lo, hi, true);
  AddBoxShell(b, b.Shell(1), ilo, ihi, false);
  return {8000.0 - 1000.0, 2400.0 + 600.0};
}

// A box without its top face, as one open shell.
inline Expected BuildOpenBox(PartBuilder& b) {
  b.Volume("Tray");
  GxHandle shell = b.Shell(0);
  const double lo[3] = {0, 0, 0}, hi[3] = {10, 20, 30};
  AddBoxShell(b, shell, lo, hi, true);
  int count = 0;
  GxHandle* uses = nullptr;
  ax_GetShellAllTFace(shell, &count, &uses);
  GxHandle top = nullptr;
  if (count == 6) ax_GetTFaceFace(uses[1], &top);
  ax_free(&uses);
  // the lid goes with its surface: nothing of it stays behind as isolated geometry
  if (top) ax_delfac(1, top);
  return {0.0, 2 * (200.0 + 600.0 + 300.0) - 200.0};
}

// Cylinder of radius R and height H about z with a coaxial hole of radius r.
inline Expected BuildPipe(PartBuilder& b, double R = 10.0, double r = 4.0, double H = 20.0) {
  b.Volume("Pipe");
  GxHandle shell = b.Shell(1);
  const double O[3] = {0, 0, 0}, T[3] = {0, 0, H}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  GxHandle ob = b.Vertex(R, 0, 0), ot = b.Vertex(R, 0, H), ib = b.Vertex(r, 0, 0), it = b.Vertex(r, 0, H);
  GxHandle cOb = b.Edge(Circle(O, X, Y, R), ob, ob), cOt = b.Edge(Circle(T, X, Y, R), ot, ot);
  GxHandle cIb = b.Edge(Circle(O, X, Y, r), ib, ib), cIt = b.Edge(Circle(T, X, Y, r), it, it);
  const double pob[3] = {R, 0, 0}, pot[3] = {R, 0, H}, pib[3] = {r, 0, 0}, pit[3] = {r, 0, H};
  GxHandle sO = b.Edge(Line(pob, pot), ob, ot), sI = b.Edge(Line(pib, pit), ib, it);
  auto cylinder = [&](double radius) {
    LmGeom* g = nullptr;
    ac_CreateCylinder(O, X, Y, Z, radius, 0.0, 2 * kPi, 0.0, H, &g);
    return FromGeomSurface(g);
  };
  const double T2 = 2 * kPi;
  auto isoU = [&] { return std::vector<LmCurve*>{UvLine(0, 0, T2, 0), UvLine(T2, 0, T2, H), UvLine(0, H, T2, H),
                                                 UvLine(0, 0, 0, H)}; };
  GxHandle outer = b.Face(shell, cylinder(R), 1);
  b.Loop(outer, {{cOb, 1}, {sO, 1}, {cOt, -1}, {sO, -1}}, isoU());
  GxHandle inner = b.Face(shell, cylinder(r), -1);
  b.Loop(inner, {{cIb, 1}, {sI, 1}, {cIt, -1}, {sI, -1}}, isoU());
  const double big = 2 * R;
  const double corner[3] = {-R, -R, H}, cornerB[3] = {-R, -R, 0};
  GxHandle top = b.Face(shell, Plane(corner, X, Y, 0, big, 0, big), 1);
  b.Loop(top, {{cOt, 1}}, {UvCircle(R, R, R, false)});
  b.Loop(top, {{cIt, -1}}, {UvCircle(R, R, r, false)});
  GxHandle bottom = b.Face(shell, Plane(cornerB, X, Y, 0, big, 0, big), -1);
  b.Loop(bottom, {{cOb, 1}}, {UvCircle(R, R, R, false)});
  b.Loop(bottom, {{cIb, -1}}, {UvCircle(R, R, r, false)});
  return {kPi * (R * R - r * r) * H, 2 * kPi * (R + r) * H + 2 * kPi * (R * R - r * r)};
}

inline Expected BuildSphere(PartBuilder& b, double R = 10.0) {
  b.Volume("Ball");
  GxHandle shell = b.Shell(1);
  const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1}, mZ[3] = {0, 0, -1};
  GxHandle south = b.Vertex(0, 0, -R), north = b.Vertex(0, 0, R);
  GxHandle seam = b.Edge(Circle(O, mZ, X, R, 0.0, kPi), south, north);
  LmGeom* g = nullptr;
  ac_CreateSphere(O, X, Y, Z, R, 0.0, 2 * kPi, 0.0, kPi, &g);
  GxHandle face = b.Face(shell, FromGeomSurface(g), 1);
  b.Loop(face, {{seam, 1}, {seam, -1}});
  return {4.0 / 3.0 * kPi * R * R * R, 4 * kPi * R * R};
}

// Frustum about z: radius R at z = 0, r at z = H.
inline Expected BuildFrustum(PartBuilder& b, double R = 10.0, double r = 5.0, double H = 10.0) {
  b.Volume("Frustum");
  GxHandle shell = b.Shell(1);
  const double apexZ = H * R / (R - r);
  const double apex[3] = {0, 0, apexZ}, X[3] = {1, 0, 0}, Yc[3] = {0, -1, 0}, Zc[3] = {0, 0, -1};
  const double Y[3] = {0, 1, 0}, O[3] = {0, 0, 0}, T[3] = {0, 0, H};
  GxHandle vb = b.Vertex(R, 0, 0), vt = b.Vertex(r, 0, H);
  // Both circles follow the cone's u direction (clockwise about +z).
  GxHandle cb = b.Edge(Circle(O, X, Yc, R), vb, vb), ct = b.Edge(Circle(T, X, Yc, r), vt, vt);
  const double pt[3] = {r, 0, H}, pb[3] = {R, 0, 0};
  GxHandle seam = b.Edge(Line(pt, pb), vt, vb);
  LmGeom* g = nullptr;
  ac_CreateCone(apex, X, Yc, Zc, std::atan((R - r) / H), 0.0, 2 * kPi, apexZ - H, apexZ, &g);
  GxHandle side = b.Face(shell, FromGeomSurface(g), 1);
  const double v1 = apexZ - H, v2 = apexZ, T2 = 2 * kPi;
  b.Loop(side, {{ct, 1}, {seam, 1}, {cb, -1}, {seam, -1}},
         {UvLine(0, v1, T2, v1), UvLine(T2, v1, T2, v2), UvLine(0, v2, T2, v2), UvLine(0, v1, 0, v2)});
  const double ct0[3] = {-R, -R, H}, cb0[3] = {-R, -R, 0};
  GxHandle top = b.Face(shell, Plane(ct0, X, Y, 0, 2 * R, 0, 2 * R), 1);
  b.Loop(top, {{ct, -1}}, {UvCircle(R, R, r, true)});
  GxHandle bottom = b.Face(shell, Plane(cb0, X, Y, 0, 2 * R, 0, 2 * R), -1);
  b.Loop(bottom, {{cb, -1}}, {UvCircle(R, R, R, true)});
  const double slant = std::sqrt(H * H + (R - r) * (R - r));
  return {kPi * H / 3.0 * (R * R + R * r + r * r), kPi * (R + r) * slant + kPi * (R * R + r * r)};
}

inline Expected BuildTorus(PartBuilder& b, double R = 20.0, double r = 5.0) {
  b.Volume("Ring");
  GxHandle shell = b.Shell(1);
  const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1}, C[3] = {R, 0, 0};
  GxHandle v = b.Vertex(R + r, 0, 0);
  GxHandle equator = b.Edge(Circle(O, X, Y, R + r), v, v);
  GxHandle tube = b.Edge(Circle(C, X, Z, r), v, v);
  LmGeom* g = nullptr;
  ac_CreateTorus(O, X, Y, Z, R, r, 0.0, 2 * kPi, 0.0, 2 * kPi, &g);
  GxHandle face = b.Face(shell, FromGeomSurface(g), 1);
  b.Loop(face, {{equator, 1}, {tube, 1}, {equator, -1}, {tube, -1}});
  return {2 * kPi * kPi * R * r * r, 4 * kPi * kPi * R * r};
}

// A bilinear patch z = h x y / a^2 over [0, a]^2 as an open shell: a free-form surface.
inline Expected BuildSaddle(PartBuilder& b, double a = 10.0, double h = 4.0) {
  b.Volume("Saddle");
  GxHandle shell = b.Shell(0);
  const double p[4][3] = {{0, 0, 0}, {a, 0, 0}, {0, a, 0}, {a, a, h}};
  GxHandle v[4];
  for (int i = 0; i < 4; ++i) v[i] = b.Vertex(p[i][0], p[i][1], p[i][2]);
  GxHandle e01 = b.Edge(Line(p[0], p[1]), v[0], v[1]), e13 = b.Edge(Line(p[1], p[3]), v[1], v[3]);
  GxHandle e23 = b.Edge(Line(p[2], p[3]), v[2], v[3]), e02 = b.Edge(Line(p[0], p[2]), v[0], v[2]);
  // Net row by row (u along x rows): (0,0) (0,a) / (a,0) (a,a).
  const double net[16] = {0, 0, 0, 1, 0, a, 0, 1, a, 0, 0, 1, a, a, h, 1};
  const double knots[4] = {0, 0, 1, 1};
  LmSurface* s = nullptr;
  nfStNURB(2, 2, 2, 2, net, knots, knots, &s);
  GxHandle face = b.Face(shell, s, 1);
  b.Loop(face, {{e01, 1}, {e13, 1}, {e23, -1}, {e02, -1}});
  // Area by Gauss-Legendre quadrature of |N| = sqrt(1 + (h y / a^2)^2 + (h x / a^2)^2).
  const double gx[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
  const double gw[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                        0.2369268850561891};
  double area = 0.0;
  const int cells = 40;
  const double step = a / cells;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j)
      for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 5; ++l) {
          const double x = (i + 0.5 + 0.5 * gx[k]) * step, y = (j + 0.5 + 0.5 * gx[l]) * step;
          const double fx = h * y / (a * a), fy = h * x / (a * a);
          area += gw[k] * gw[l] * 0.25 * step * step * std::sqrt(1 + fx * fx + fy * fy);
        }
  return {0.0, area};
}

}  // namespace gtest_models
