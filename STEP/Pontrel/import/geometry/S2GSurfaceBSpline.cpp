// B-spline surfaces, surfaces of linear extrusion and surfaces of revolution.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "S2GCurve.h"
#include "S2GImportState.h"
#include "S2GPoint.h"
#include "S2GSurface.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

enum { kWithKnots, kBezier, kQuasiUniform, kUniform };
constexpr double kTwoPi = 6.283185307179586476925;

void ReportId(const char* context, int code, uint64_t id) {
  char detail[32];
  std::snprintf(detail, sizeof detail, "%lu", static_cast<unsigned long>(id));
  ReportMessage(context, code, detail);
}

void Replace(LmSurface** s, LmSurface* next) {
  if (next == nullptr || next == *s) return;
  nfFreNbf(*s);
  *s = next;
}

// Knots of one direction; false when the kind cannot make a vector of n + d + 1 values.
bool BuildKnots(int kind, int d, int n, std::vector<double>& knots) {
  knots.clear();
  switch (kind) {
    case kBezier: {
      if (d < 1 || (n - 1) % d != 0) return false;
      const int s = (n - 1) / d;
      for (int i = 0; i <= d; ++i) knots.push_back(0.0);
      for (int i = 1; i < s; ++i)
        for (int j = 0; j < d; ++j) knots.push_back(i);
      for (int i = 0; i <= d; ++i) knots.push_back(s);
      return true;
    }
    case kQuasiUniform:
      for (int i = 0; i <= d; ++i) knots.push_back(0.0);
      for (int i = 1; i <= n - d - 1; ++i) knots.push_back(i);
      for (int i = 0; i <= d; ++i) knots.push_back(n - d);
      return true;
    case kUniform:
      for (int i = 0; i <= n + d; ++i) knots.push_back(i - d);
      return true;
    default:
      return false;
  }
}

bool ExpandKnots(const stepkit::Aggregate* mult, const stepkit::Aggregate* values, size_t limit,
                 std::vector<double>& knots) {
  knots.clear();
  for (size_t i = 0; i < std::min(mult->size(), values->size()); ++i) {
    std::optional<double> v = values->at(i).untyped().asReal();
    if (!v || !std::isfinite(*v)) return false;
    for (int64_t j = 0; j < mult->at(i).untyped().asInteger() && knots.size() <= limit; ++j) knots.push_back(*v);
  }
  for (size_t i = 0; i + 1 < knots.size(); ++i)
    if (knots[i] > knots[i + 1]) return false;
  return knots.size() == limit;
}

}  // namespace

LmSurface* S2GSurface::LoadBSplineSurface(const stepkit::Instance* e, bool sense) {
  if (e->isa(stepkit::entity::b_spline_surface_with_knots)) return LoadBSplineSurfaceWithKnots(e, sense);
  if (e->isa(stepkit::entity::bezier_surface)) return LoadBezierSurface(e, sense);
  if (e->isa(stepkit::entity::quasi_uniform_surface)) return LoadQuasiUniformSurface(e, sense);
  if (e->isa(stepkit::entity::uniform_surface)) return LoadUniformSurface(e, sense);
  ReportMessage("S2GSurface", 3002, "Unknown");
  return nullptr;
}

LmSurface* S2GSurface::LoadBSplineSurfaceWithKnots(const stepkit::Instance* e, bool sense) {
  return LoadBSplineKind(e, kWithKnots, sense);
}
LmSurface* S2GSurface::LoadBezierSurface(const stepkit::Instance* e, bool sense) {
  return LoadBSplineKind(e, kBezier, sense);
}
LmSurface* S2GSurface::LoadQuasiUniformSurface(const stepkit::Instance* e, bool sense) {
  return LoadBSplineKind(e, kQuasiUniform, sense);
}
LmSurface* S2GSurface::LoadUniformSurface(const stepkit::Instance* e, bool sense) {
  return LoadBSplineKind(e, kUniform, sense);
}

LmSurface* S2GSurface::LoadBSplineKind(const stepkit::Instance* e, int kind, bool sense) {
  std::optional<int64_t> pu = e->integer(stepkit::attr::u_degree);
  std::optional<int64_t> pv = e->integer(stepkit::attr::v_degree);
  // Degree 0 has no segments (and would divide by zero below).
  if (!pu || !pv || *pu < 1 || *pv < 1 || *pu > 64 || *pv > 64) return nullptr;
  const int p = static_cast<int>(*pu), q = static_cast<int>(*pv);
  const stepkit::Aggregate* rows = e->agg(stepkit::attr::control_points_list);
  if (rows == nullptr || rows->empty()) return nullptr;
  const bool rational = e->isa(stepkit::entity::rational_b_spline_surface);
  const stepkit::Aggregate* wrows = rational ? e->agg(stepkit::attr::weights_data) : nullptr;
  if (rational && (wrows == nullptr || wrows->size() < rows->size())) return nullptr;
  const stepkit::Aggregate* first = rows->at(0).asAggregate();
  if (first == nullptr || first->empty()) return nullptr;
  const int nu = static_cast<int>(rows->size());
  const int nv = static_cast<int>(first->size());
  std::vector<double> net;
  net.reserve(static_cast<size_t>(nu) * nv * 4);
  for (int i = 0; i < nu; ++i) {
    const stepkit::Aggregate* row = rows->at(i).asAggregate();
    const stepkit::Aggregate* wrow = rational ? wrows->at(i).asAggregate() : nullptr;
    // A short row would be read past its end: the net must be rectangular.
    if (row == nullptr || static_cast<int>(row->size()) < nv) return nullptr;
    if (rational && (wrow == nullptr || static_cast<int>(wrow->size()) < nv)) return nullptr;
    for (int j = 0; j < nv; ++j) {
      stepkit::Instance* pt = row->at(j).asRef();
      if (pt == nullptr || !pt->isa(stepkit::entity::cartesian_point)) return nullptr;
      double xyz[3] = {0, 0, 0};
      GetCartesianPointCoordinates(pt, xyz, -1.0);
      double w = 1.0;
      if (rational) {
        std::optional<double> r = wrow->at(j).untyped().asReal();
        if (!r) return nullptr;
        w = *r;
      }
      if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) || !std::isfinite(w) ||
          !(w > 0.0))
        return nullptr;
      net.insert(net.end(), {w * xyz[0], w * xyz[1], w * xyz[2], w});
    }
  }
  if (nu < p + 1 || nv < q + 1) return nullptr;
  std::vector<double> ku, kv;
  if (kind == kWithKnots) {
    const stepkit::Aggregate* um = e->agg(stepkit::attr::u_multiplicities);
    const stepkit::Aggregate* vm = e->agg(stepkit::attr::v_multiplicities);
    const stepkit::Aggregate* uk = e->agg(stepkit::attr::u_knots);
    const stepkit::Aggregate* vk = e->agg(stepkit::attr::v_knots);
    if (um == nullptr || vm == nullptr || uk == nullptr || vk == nullptr) return nullptr;
    // Vectors of the wrong length or order would be read past their end: refused.
    if (!ExpandKnots(um, uk, static_cast<size_t>(nu + p + 1), ku)) {
      ReportId("LoadBSplineCurveWithKnots", 3004, e->id());
      return nullptr;
    }
    if (!ExpandKnots(vm, vk, static_cast<size_t>(nv + q + 1), kv)) {
      ReportId("LoadBSplineCurveWithKnots", 3005, e->id());
      return nullptr;
    }
  } else if (!BuildKnots(kind, p, nu, ku) || !BuildKnots(kind, q, nv, kv)) {
    return nullptr;
  }
  LmSurface* s = nullptr;
  if (nfStNURB(p + 1, q + 1, nu, nv, net.data(), ku.data(), kv.data(), &s) != 0 || s == nullptr) return nullptr;
  SetBSplineFlags(e, &s, rational ? 1 : 0);
  if (!sense) {
    LmSurface* t = nullptr;
    if (nfTrpNbf(s, &t) == 0 && t != nullptr) Replace(&s, t);
  }
  return s;
}

void S2GSurface::SetBSplineFlags(const stepkit::Instance* e, LmSurface** surface, int rational) {
  if (e == nullptr || surface == nullptr || *surface == nullptr) return;
  const int mask = PromotionMask;
  std::optional<std::string_view> form = e->enumName(stepkit::attr::surface_form);
  // A B-spline not declared analytic stays the B-spline it is: recognising it later
  // within the point tolerance would write a slightly different surface.
  int type = LM_FREEFORM;
  if (form) {
    if (*form == "plane_surf") type = 1;
    else if (*form == "cylindrical_surf" && (mask & 4)) type = 2;
    else if (*form == "conical_surf" && (mask & 8)) type = 3;
    else if (*form == "spherical_surf" && (mask & 2)) type = 4;
    else if (*form == "toroidal_surf" && (mask & 16)) type = 5;
    else if (*form == "surf_of_revolution" && (mask & 32)) type = 6;
    else if (*form == "surf_of_linear_extrusion" && (mask & 64)) type = 7;
    else if (*form != "unspecified" && *form != "ruled_surf" && *form != "quadric_surf") type = -1;  // switched off
  }
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  ac_SetNbfType(*surface, type, rational);
  // A kind the geometry does not bear out would be written as that kind: the form must be
  // found, and be the declared one (a narrow conical band also fits a sphere within the
  // tolerance), else the surface stays free form.
  if (type > 0) {
    int found = -1;
    if (gm_AttachAnalyticSurface(tol, *surface) != 0 || ac_GetNbfType(*surface, &found) != 0 || found != type)
      ac_SetNbfType(*surface, LM_FREEFORM, rational);
  }
  int changed = 0;
  LmSurface* next = nullptr;
  if (nfMltTermKnt(tol, *surface, &changed, &next) == 0 && changed && next != nullptr) Replace(surface, next);
  gm_CheckNbfFlagAll(tol, *surface);
  int uc = 0, vc = 0;
  gm_CheckNbfOpnCls(*surface, &uc, &vc);
  std::optional<stepkit::Logical> ucl = e->logical(stepkit::attr::u_closed);
  std::optional<stepkit::Logical> vcl = e->logical(stepkit::attr::v_closed);
  if (ucl && ((*ucl == stepkit::Logical::True && uc == 0) || (*ucl == stepkit::Logical::False && uc == 1)))
    ReportId("SetBSplineFlags", 3006, e->id());
  if (vcl && ((*vcl == stepkit::Logical::True && vc == 0) || (*vcl == stepkit::Logical::False && vc == 1)))
    ReportId("SetBSplineFlags", 3007, e->id());
}

LmSurface* S2GSurface::LoadSweptSurface(const stepkit::Instance* e, bool sense, const double* lower,
                                        const double* upper) {
  LmSurface* s = nullptr;
  if (e->isa(stepkit::entity::surface_of_linear_extrusion)) {
    s = LoadSurfaceOfLinearExtrusion(e, sense, lower, upper);
  } else if (e->isa(stepkit::entity::surface_of_revolution)) {
    s = LoadSurfaceOfRevolution(e, sense, lower, upper);
  }
  return WithFlagsChecked(s);
}

LmSurface* S2GSurface::LoadSurfaceOfLinearExtrusion(const stepkit::Instance* e, bool sense, const double* lower,
                                                    const double* upper) {
  stepkit::Instance* swept = e->ref(stepkit::attr::swept_curve);
  stepkit::Instance* axis = e->ref(stepkit::attr::extrusion_axis);
  if (swept == nullptr || axis == nullptr) return nullptr;
  const bool box = lower != nullptr && upper != nullptr;
  const bool line = swept->isa(stepkit::entity::line) && box;
  S2GCurve profile(run_, swept, true, line ? lower : nullptr, line ? upper : nullptr, nullptr);
  if (profile.curve == nullptr) {
    ReportMessage("S2GSurface", 3001, "");
    return nullptr;
  }
  double V[3] = {0, 0, 0}, D[3];
  STEPUtil::GetVector(axis, V);
  const double m = qoxVecNrm(1e-12, V, D);
  if (!(m > 1e-12) || !std::isfinite(m)) return nullptr;
  const double g = std::max(1.0, m);
  double lo = 0.0, hi = 1.0;
  double vk[4] = {0.0, 0.0, 1.0, 1.0};
  if (box) {
    double c = profile.GetStartParameter(-1), d = profile.GetEndParameter(-1);
    bool first = true;
    auto take = [&](const double* p) {
      double mn = 0, mx = 0;
      STEPUtil::GetBoxExtentAlongDirection(lower, upper, p, D, &mn, &mx);
      if (first || mn < lo) lo = mn;
      if (first || mx > hi) hi = mx;
      first = false;
    };
    double tol[3];
    STEPUtil::GetDefaultTolerances(run_.units, tol);
    for (int i = 0; i <= 9; ++i) {
      double p[3];
      if (nwGtPtVc(tol, profile.curve, c + i * (d - c) / 9.0, p, nullptr, nullptr) == 0) take(p);
    }
    double b6[6] = {lower[0], lower[1], lower[2], upper[0], upper[1], upper[2]}, corners[24];
    STEPUtil::GetBoxCorners(b6, corners);
    for (int i = 0; i < 8; ++i) take(corners + 3 * i);
    // the extents are lengths; v runs g units per unit
    lo /= g;
    hi /= g;
  } else if (lower != nullptr) {
    lo = lower[1];
    hi = lower[3];
    vk[0] = vk[1] = lo;
    vk[2] = vk[3] = hi;
    const double pair[2] = {lower[0], lower[2]};
    profile.TrimToPoints(pair, nullptr);
  }
  if (!(hi > lo)) return nullptr;
  // The extrusion keeps its form, so that it is written back as the same kind.
  double gd[3] = {g * D[0], g * D[1], g * D[2]};
  LmSurface* s = nullptr;
  LmGeom* tab = nullptr;
  double ts = profile.GetStartParameter(-1), te = profile.GetEndParameter(-1);
  if (vk[0] == 0.0 && vk[3] == 1.0 && ac_CreateTabCyl(gd, profile.curve, lo, hi, ts, te, &tab) == 0) {
    if (lmSurfaceFromGeom(tab, 1, &s) != 0) s = nullptr;
    nfFreGeo(tab);
  }
  if (s == nullptr) {
    int order = 0, n = 0;
    ac_GetNbcOrder(profile.curve, &order);
    ac_GetNbcNumCpt(profile.curve, &n);
    std::vector<double> net(static_cast<size_t>(n) * 8), uk(static_cast<size_t>(n + order));
    for (int i = 0; i < n; ++i) {
      double h[4];
      ac_GetNbcCptHom(profile.curve, i, h);
      for (int k = 0; k < 3; ++k) {
        net[i * 8 + k] = h[k] + lo * g * D[k] * h[3];
        net[i * 8 + 4 + k] = h[k] + hi * g * D[k] * h[3];
      }
      net[i * 8 + 3] = net[i * 8 + 7] = h[3];
    }
    for (int i = 0; i < n + order; ++i) ac_GetNbcKnot(profile.curve, i, &uk[i]);
    if (nfStNURB(order, 2, n, 2, net.data(), uk.data(), vk, &s) != 0) return nullptr;
  }
  if (!sense) {
    LmSurface* t = nullptr;
    if (nfTrpNbf(s, &t) == 0 && t != nullptr) Replace(&s, t);
  }
  return s;
}

LmSurface* S2GSurface::LoadSurfaceOfRevolution(const stepkit::Instance* e, bool sense, const double* lower,
                                               const double* upper) {
  stepkit::Instance* swept = e->ref(stepkit::attr::swept_curve);
  stepkit::Instance* axis = e->ref(stepkit::attr::axis_position);
  if (swept == nullptr || axis == nullptr) return nullptr;
  double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
  STEPUtil::GetAxis1Placement(axis, O, Z);
  if (!sense)
    for (double& z : Z) z = -z;
  const bool box = lower != nullptr && upper != nullptr;
  const bool line = swept->isa(stepkit::entity::line) && box;
  S2GCurve profile(run_, swept, true, line ? lower : nullptr, line ? upper : nullptr, nullptr);
  if (profile.curve == nullptr) {
    ReportMessage("S2GSurface", 3003, "");
    return nullptr;
  }
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  if (box) {
    double diag[3] = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    const double size = std::sqrt(diag[0] * diag[0] + diag[1] * diag[1] + diag[2] * diag[2]);
    if (profile.GetLength() > 10.0 * size && !profile.TrimToBox(lower, upper) && profile.GetCurveType() == 1) {
      double a[3], b[3], chord[3], u[3];
      profile.GetStartPoint(a, -1);
      profile.GetEndPoint(b, -1);
      for (int i = 0; i < 3; ++i) chord[i] = b[i] - a[i];
      if (qoxVecUnt(1e-12, chord, u) == 0 && qoxVecDot(u, Z) <= 1e-12) {
        double ta = 0, tb = 0, foot[3], dist = 0;
        profile.ProjectPoint(lower, &ta, foot, &dist);
        profile.ProjectPoint(upper, &tb, foot, &dist);
        if (ta > tb) std::swap(ta, tb);
        const double pair[2] = {ta - 0.1 * (tb - ta), tb + 0.1 * (tb - ta)};
        profile.TrimToPoints(pair, nullptr);
      }
    }
  }
  const double ts = profile.GetStartParameter(-1), te = profile.GetEndParameter(-1);
  double X[3] = {0, 0, 0};
  bool found = false;
  auto tryAt = [&](double t) {
    double p[3], foot[3], r[3];
    if (nwGtPtVc(tol, profile.curve, t, p, nullptr, nullptr) != 0) return false;
    STEPUtil::ProjectPointOnLine(p, Z, O, foot);
    for (int i = 0; i < 3; ++i) r[i] = p[i] - foot[i];
    double len = qoxVecNrm(1e-12, r, r);
    if (len > 1e-6) {
      for (int i = 0; i < 3; ++i) X[i] = r[i];
      return true;
    }
    return false;
  };
  found = tryAt((ts + te) / 2.0);
  for (int i = 0; !found && i <= 17; ++i) found = tryAt(ts + i * (te - ts) / 17.0);
  if (!found) STEPUtil::GetDefaultRefDirection(O, Z, X);
  double Y[3];
  qoxVecCrs(Z, X, Y);
  LmGeom* rev = nullptr;
  if (ac_CreateRevolution(O, X, Y, Z, 0.0, kTwoPi, ts, te, profile.curve, &rev) != 0) return nullptr;
  LmSurface* out = nullptr;
  if (gm_CnvRevolutionToNURB(0, rev, &out) != 0) out = nullptr;
  if (out != nullptr) ac_SetNbfNormalDirection(out, sense ? 1 : 0);
  nfFreGeo(rev);
  return out;
}
