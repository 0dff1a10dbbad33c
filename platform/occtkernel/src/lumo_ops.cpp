// Operations of the geometry library that need a full geometry kernel, done with Open CASCADE
// behind our types.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "lumo_internal.h"
#include "occt_ops.h"

#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <GeomAbs_Shape.hxx>
#include <GeomConvert_ApproxSurface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>

using namespace lumo;

namespace {

void knotsToOcc(const std::vector<double>& k, Handle(TColStd_HArray1OfReal)& kv,
                Handle(TColStd_HArray1OfInteger)& mv) {
  std::vector<double> vals;
  std::vector<int> mults;
  for (double x : k) {
    if (!vals.empty() && x == vals.back())
      ++mults.back();
    else {
      vals.push_back(x);
      mults.push_back(1);
    }
  }
  kv = new TColStd_HArray1OfReal(1, static_cast<int>(vals.size()));
  mv = new TColStd_HArray1OfInteger(1, static_cast<int>(vals.size()));
  for (size_t i = 0; i < vals.size(); ++i) {
    kv->SetValue(static_cast<int>(i) + 1, vals[i]);
    mv->SetValue(static_cast<int>(i) + 1, mults[i]);
  }
}

std::vector<double> knotsFromOcc(const TColStd_Array1OfReal& kv, const TColStd_Array1OfInteger& mv) {
  std::vector<double> k;
  for (int i = kv.Lower(); i <= kv.Upper(); ++i)
    for (int m = 0; m < mv(i); ++m) k.push_back(kv(i));
  return k;
}

Handle(Geom_BSplineCurve) toOcc(const LmCurve& c) {
  TColgp_Array1OfPnt poles(1, c.n);
  TColStd_Array1OfReal w(1, c.n);
  for (int i = 0; i < c.n; ++i) {
    const double* p = &c.cp[4 * static_cast<size_t>(i)];
    poles.SetValue(i + 1, gp_Pnt(p[0] / p[3], p[1] / p[3], p[2] / p[3]));
    w.SetValue(i + 1, p[3]);
  }
  Handle(TColStd_HArray1OfReal) kv;
  Handle(TColStd_HArray1OfInteger) mv;
  knotsToOcc(c.knots, kv, mv);
  return new Geom_BSplineCurve(poles, w, kv->Array1(), mv->Array1(), c.order - 1);
}

std::unique_ptr<LmCurve> fromOcc(const Handle(Geom_BSplineCurve)& b) {
  const int n = b->NbPoles();
  std::vector<double> cp;
  for (int i = 1; i <= n; ++i) {
    const gp_Pnt p = b->Pole(i);
    const double w = b->Weight(i);
    cp.insert(cp.end(), {p.X() * w, p.Y() * w, p.Z() * w, w});
  }
  TColStd_Array1OfReal kv(1, b->NbKnots());
  TColStd_Array1OfInteger mv(1, b->NbKnots());
  b->Knots(kv);
  b->Multiplicities(mv);
  return makeCurve(b->Degree() + 1, n, std::move(cp), knotsFromOcc(kv, mv));
}

std::unique_ptr<LmSurface> fromOcc(const Handle(Geom_BSplineSurface)& b) {
  const int nu = b->NbUPoles(), nv = b->NbVPoles();
  std::vector<double> cp;
  for (int i = 1; i <= nu; ++i)
    for (int j = 1; j <= nv; ++j) {
      const gp_Pnt p = b->Pole(i, j);
      const double w = b->Weight(i, j);
      cp.insert(cp.end(), {p.X() * w, p.Y() * w, p.Z() * w, w});
    }
  TColStd_Array1OfReal ku(1, b->NbUKnots()), kv(1, b->NbVKnots());
  TColStd_Array1OfInteger mu(1, b->NbUKnots()), mv(1, b->NbVKnots());
  b->UKnots(ku);
  b->VKnots(kv);
  b->UMultiplicities(mu);
  b->VMultiplicities(mv);
  return makeSurface(b->UDegree() + 1, b->VDegree() + 1, nu, nv, std::move(cp),
                     knotsFromOcc(ku, mu), knotsFromOcc(kv, mv));
}

bool closedCurve(const LmCurve& c, double tol) {
  Vec3 a, b;
  evalCurve(c, startParam(c), 0, &a);
  evalCurve(c, endParam(c), 0, &b);
  return norm(sub(a, b)) <= tol;
}

bool clampedEnds(const std::vector<double>& k, int order) {
  return k[0] == k[order - 1] && k[k.size() - 1] == k[k.size() - order];
}

// Non-rational bicubic fit of f over a grid taken in the parameters of s, denser per knot
// span, checked at the cell centres.
template <class F>
std::unique_ptr<LmSurface> fitGrid(const LmSurface& s, double t, F f) {
  auto spans = [&](int d) {
    int k = 0;
    for (int i = s.order[d] - 1; i < s.n[d]; ++i)
      if (s.knots[d][i + 1] > s.knots[d][i]) ++k;
    return k;
  };
  const double u0 = surfStart(s, 0), u1 = surfEnd(s, 0), v0 = surfStart(s, 1), v1 = surfEnd(s, 1);
  for (int dens = 6; dens <= 24; dens *= 2) {
    const int nu = std::min(200, spans(0) * dens + 1), nv = std::min(200, spans(1) * dens + 1);
    TColgp_Array2OfPnt pts(1, nu, 1, nv);
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        const Vec3 p = f(u0 + (u1 - u0) * i / (nu - 1), v0 + (v1 - v0) * j / (nv - 1));
        pts.SetValue(i + 1, j + 1, gp_Pnt(p[0], p[1], p[2]));
      }
    GeomAPI_PointsToBSplineSurface fit;
    fit.Init(pts, Approx_IsoParametric, 3, 3, GeomAbs_C2, t);
    if (!fit.IsDone()) continue;
    Handle(Geom_BSplineSurface) r = fit.Surface();
    // The fit runs over [0, 1] with the grid's spacing.
    double worst = 0;
    for (int i = 0; i + 1 < nu; i += 2)
      for (int j = 0; j + 1 < nv; j += 2) {
        const double fu = (i + 0.5) / (nu - 1), fv = (j + 0.5) / (nv - 1);
        const Vec3 p = f(u0 + (u1 - u0) * fu, v0 + (v1 - v0) * fv);
        const gp_Pnt q = r->Value(r->UKnot(1) + fu * (r->UKnot(r->NbUKnots()) - r->UKnot(1)),
                                  r->VKnot(1) + fv * (r->VKnot(r->NbVKnots()) - r->VKnot(1)));
        worst = std::max(worst, q.Distance(gp_Pnt(p[0], p[1], p[2])));
      }
    if (worst > 10 * t && dens < 24) continue;
    auto out = fromOcc(r);
    if (!out) return nullptr;
    // Back onto the original parameter range.
    for (int d = 0; d < 2; ++d) {
      auto& K = out->knots[d];
      const double a0 = K.front(), a1 = K.back();
      const double b0 = d == 0 ? u0 : v0, b1 = d == 0 ? u1 : v1;
      for (auto& k : K) k = b0 + (k - a0) / (a1 - a0) * (b1 - b0);
      for (int i = 0; i < out->order[d]; ++i) {
        K[i] = b0;
        K[K.size() - 1 - i] = b1;
      }
    }
    out->rational[0] = out->rational[1] = 0;
    out->closed[0] = s.closed[0];
    out->closed[1] = s.closed[1];
    if (!validSurface(*out)) return nullptr;
    return out;
  }
  return nullptr;
}

}  // namespace

namespace occtkernel {

int elevateCurve(const LmCurve* c, int order, LmCurve** out) {
  if (!c || !out || order < c->order || order > 25) return 1;
  if (!clampedEnds(c->knots, c->order)) {
    int changed = 0;
    LmCurve* cl = nullptr;
    if (nwMltTermKnt(nullptr, c, &changed, &cl) != 0) return 1;
    std::unique_ptr<LmCurve> hold(cl);
    return changed ? elevateCurve(cl, order, out) : 1;
  }
  try {
    Handle(Geom_BSplineCurve) b = toOcc(*c);
    b->IncreaseDegree(order - 1);
    auto r = fromOcc(b);
    if (!r) return 1;
    r->closed = c->closed;
    r->type = c->type;
    if (c->form) r->form = cloneGeom(*c->form);
    *out = r.release();
    return 0;
  } catch (const Standard_Failure&) {
    return 1;
  }
}

int approximateSurface(const double* tol, double angTol, int, const LmSurface* s, LmSurface** out) {
  if (!s || !out) return 1;
  const double t = tol ? tolOf(tol).approx : (angTol > 0 ? angTol : tolOf(nullptr).approx);
  if (!clampedEnds(s->knots[0], s->order[0]) || !clampedEnds(s->knots[1], s->order[1])) {
    int changed = 0;
    LmSurface* cl = nullptr;
    if (nfMltTermKnt(nullptr, s, &changed, &cl) != 0 || !changed) return 1;
    std::unique_ptr<LmSurface> hold(cl);
    return approximateSurface(tol, angTol, 0, cl, out);
  }
  try {
    auto r = fitGrid(*s, t, [&](double u, double v) {
      Vec3 p;
      evalSurface(*s, u, v, 0, &p);
      return p;
    });
    if (!r) return 1;
    *out = r.release();
    return 0;
  } catch (const Standard_Failure&) {
    return 1;
  }
}

int offsetSurface(const LmSurface* s, int side, double distance, LmSurface** out) {
  if (!s || !out || !std::isfinite(distance) || (side != 1 && side != -1)) return 1;
  const double du = (surfEnd(*s, 0) - surfStart(*s, 0)) * 1e-6;
  const double dv = (surfEnd(*s, 1) - surfStart(*s, 1)) * 1e-6;
  bool bad = false;
  auto f = [&](double u, double v) {
    Vec3 e[3], n;
    evalSurface(*s, u, v, 1, e);
    if (!unit(cross(e[1], e[2]), n)) {
      // At a pole: the normal of a point just inside.
      Vec3 e2[3];
      const double uu = u + (u < surfEnd(*s, 0) ? du : -du), vv = v + (v < surfEnd(*s, 1) ? dv : -dv);
      evalSurface(*s, uu, vv, 1, e2);
      if (!unit(cross(e2[1], e2[2]), n)) {
        bad = true;
        n = {0, 0, 0};
      }
    }
    return add(e[0], mul(n, side * distance));
  };
  try {
    auto r = fitGrid(*s, tolOf(nullptr).approx, f);
    if (!r || bad) return 1;
    *out = r.release();
    return 0;
  } catch (const Standard_Failure&) {
    return 1;
  }
}

int curveOnSurface(const double* tol, const LmSurface* s, const LmCurve* uv, int formParams,
                     LmCurve** out) {
  if (!s || !uv || !out) return 1;
  const Tol T = tolOf(tol);
  const LmGeom* f = formParams && s->form ? s->form.get() : nullptr;
  auto S = [&](double u, double v, Vec3& p) {
    if (f) {
      // The form's own parameters as a STEP reader gives them.
      if (f->kind == LM_SPHERE) v += std::numbers::pi / 2;
      if (f->kind == LM_CONE) v += f->t;
      double q[3];
      if (ac_EvalGeom(f, u, v, q) != 0) return false;
      p = v3(q);
      return true;
    }
    evalSurface(*s, u, v, 0, &p);
    return true;
  };
  std::vector<double> br;
  for (int i = uv->order - 1; i <= uv->n; ++i)
    if (br.empty() || uv->knots[i] > br.back()) br.push_back(uv->knots[i]);
  const int per = std::max(4, 64 / static_cast<int>(br.size()));
  std::vector<double> ts;
  for (size_t k = 0; k + 1 < br.size(); ++k)
    for (int i = 0; i < per; ++i) ts.push_back(br[k] + (br[k + 1] - br[k]) * i / per);
  ts.push_back(br.back());
  if (ts.size() > 2000) return 1;
  TColgp_Array1OfPnt pts(1, static_cast<int>(ts.size()));
  TColStd_Array1OfReal prm(1, static_cast<int>(ts.size()));
  for (size_t i = 0; i < ts.size(); ++i) {
    Vec3 q, p;
    evalCurve(*uv, ts[i], 0, &q);
    if (!S(q[0], q[1], p)) return 1;
    pts.SetValue(static_cast<int>(i) + 1, gp_Pnt(p[0], p[1], p[2]));
    prm.SetValue(static_cast<int>(i) + 1, ts[i]);
  }
  try {
    GeomAPI_PointsToBSpline fit(pts, prm, 3, 8, GeomAbs_C2, T.approx);
    if (!fit.IsDone()) return 1;
    auto r = fromOcc(fit.Curve());
    if (!r) return 1;
    r->closed = closedCurve(*r, T.point) ? 1 : 0;
    *out = r.release();
    return 0;
  } catch (const Standard_Failure&) {
    return 1;
  }
}

}  // namespace occtkernel
