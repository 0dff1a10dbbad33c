#include "S2GCurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <utility>

#include "S2GImportState.h"
#include "S2GInputLimits.h"
#include "S2GPoint.h"
#include "S2GSurface.h"
#include "STEPErrorReporter.h"
#include "STEPTolFixer.h"
#include "STEPUtil.h"
#include "gux.h"
#include "ov_TzStepToVztOpt.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Sub(const double* a, const double* b, double* r) {
  for (int i = 0; i < 3; ++i) r[i] = a[i] - b[i];
}

struct Frame {
  double O[3] = {0, 0, 0};
  double X[3] = {0, 0, 0};
  double Y[3] = {0, 0, 0};
  double Z[3] = {0, 0, 0};
  double Ystep[3] = {0, 0, 0};  // Y before the sense adjustment
};

// Placement of a conic; false when it is missing. With sense false the conic runs the other
// way.
bool ReadConicFrame(const stepkit::Instance* conic, bool sense, Frame& f) {
  stepkit::Instance* position = conic->ref(stepkit::attr::position);
  if (position == nullptr) return false;
  STEPUtil::GetPlacement(position, f.O, f.X, f.Y, f.Z);
  for (int i = 0; i < 3; ++i) f.Ystep[i] = f.Y[i];
  if (!sense) {
    // Y = (-Z) x X with the original Z: a right-handed frame turned over
    for (double& z : f.Z) z = -z;
    qoxVecCrs(f.Z, f.X, f.Y);
  }
  return true;
}

bool Finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Converts an analytic record with its NURBS conversion and frees the record.
LmCurve* Convert(LmGeom* g, int (*cnv)(int, const LmGeom*, LmCurve**)) {
  if (g == nullptr) return nullptr;
  LmCurve* c = nullptr;
  if (cnv(0, g, &c) != 0) c = nullptr;
  nfFreGeo(g);
  return c;
}

void ApplyMask(LmCurve* c, int mask, int bit) {
  if (c != nullptr && (mask & bit) == 0) ac_SetNbcType(c, 0);
}

// Angle of a point on a circle of the frame.
double CircleAngle(const Frame& f, const double* p) {
  double d[3], v[3];
  Sub(p, f.O, d);
  qoxVecNrm(1e-12, d, v);
  double c = Dot(v, f.X);
  if (std::fabs(c) > 1.0) {
    double lx = std::sqrt(Dot(f.X, f.X));
    if (lx > 1e-12) c /= lx;
    c = std::clamp(c, -1.0, 1.0);
  }
  double t = std::acos(c);
  if (Dot(v, f.Y) < 0.0) t = kTwoPi - t;
  return t;
}

}  // namespace

S2GCurve::S2GCurve(S2GRunContext& run, const stepkit::Instance* e, bool sense, const double* start, const double* end,
                   const ov_TzStepToVztOpt* options)
    : entity(e), run_(run) {
  if (options != nullptr) {
    shortArcAsFull = options->ShortArcAsFull;
    analyticCurveMask = options->AnalyticCurveMask;
  }
  curve = LoadCurve(e, sense, start, end);
}

S2GCurve::~S2GCurve() {
  if (curve != nullptr) nwFreNbs(curve);
  if (pieces != nullptr) {
    for (int32_t i = 0; i < pieceCount; ++i)
      if (pieces[i] != nullptr) nwFreNbs(pieces[i]);
    delete[] pieces;
  }
}

LmCurve* S2GCurve::LoadCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  STEPTolFixer tolerances(run_.units);
  if (e == nullptr) {
    if (start == nullptr || end == nullptr) return nullptr;
    const double* a = sense ? start : end;
    const double* b = sense ? end : start;
    double d[3], u[3];
    Sub(b, a, d);
    double len = qoxVecNrm(1e-12, d, u);
    if (!(len > 1e-12) || !std::isfinite(len)) return nullptr;
    LmGeom* g = nullptr;
    if (ac_CreateLine(a, u, 0.0, len, &g) != 0) return nullptr;
    return Convert(g, gm_CnvLineToNURB);
  }

  S2G::GeometryNesting nesting(run_.input, e);
  if (nesting.TooDeep()) return nullptr;
  using Loader = LmCurve* (S2GCurve::*)(const stepkit::Instance*, bool, const double*, const double*);
  static const std::pair<const char*, Loader> kLoaders[] = {
      {"pcurve", &S2GCurve::LoadPcurve},       {"line", &S2GCurve::LoadLine},
      {"circle", &S2GCurve::LoadCircle},       {"ellipse", &S2GCurve::LoadEllipse},
      {"parabola", &S2GCurve::LoadParabola},   {"hyperbola", &S2GCurve::LoadHyperbola},
  };
  LmCurve* result = nullptr;
  const std::pair<const char*, Loader>* loader = nullptr;
  for (const auto& candidate : kLoaders)
    if (e->isa(candidate.first)) {
      loader = &candidate;
      break;
    }
  if (loader != nullptr) {
    typeName = loader->first;
    entityId = static_cast<int32_t>(e->id());
    result = (this->*loader->second)(e, sense, start, end);
  } else if (e->isa(stepkit::entity::surface_curve)) {
    typeName = "surface_curve";
    entityId = static_cast<int32_t>(e->id());
    result = LoadCurve(e->ref(stepkit::attr::curve_3d), sense, start, end);
  } else if (e->isa(stepkit::entity::offset_curve_2d)) {
    typeName = "offset_curve_2d";
    ReportMessage("LoadOffsetCurve2D", 2001, "offset_curve_2d");
  } else if (e->isa(stepkit::entity::offset_curve_3d)) {
    typeName = "offset_curve_3d";
    ReportMessage("LoadOffsetCurve3D", 2001, "offset_curve_3d");
  } else if (e->isa(stepkit::entity::curve_replica)) {
    typeName = "curve_replica";
    entityId = static_cast<int32_t>(e->id());
    result = LoadCurveReplica(e, sense, start, end);
  } else if (e->isa(stepkit::entity::bounded_curve)) {
    typeName = "bounded_curve";
    entityId = static_cast<int32_t>(e->id());
    result = LoadBoundedCurve(e, sense, start, end);
  }
  entityId = static_cast<int32_t>(e->id());
  if (result == nullptr) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%lu, type \"%s\"", static_cast<unsigned long>(e->id()), typeName.c_str());
    ReportMessage("LoadCurve", 2006, detail);
  }
  return result;
}

LmCurve* S2GCurve::LoadLine(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  stepkit::Instance* pnt = e->ref(stepkit::attr::pnt);
  stepkit::Instance* dir = e->ref(stepkit::attr::dir);
  if (pnt == nullptr || dir == nullptr) return nullptr;
  double O[3] = {0, 0, 0}, V[3] = {0, 0, 0}, D[3];
  if (LoadPointCoordinates(run_, pnt, O) != 0) return nullptr;
  STEPUtil::GetVector(dir, V);
  if (!sense)
    for (double& v : V) v = -v;
  double m = qoxVecNrm(1e-12, V, D);
  if (!(m > 1e-12) || !Finite3(O) || !std::isfinite(m)) return nullptr;
  double s1 = 0.0, s2 = m;
  if (start != nullptr && end == nullptr) {
    // D already follows the sense: the STEP point O + t V lies at s = +-m t along D.
    s1 = sense ? m * start[0] : -m * start[0];
    s2 = sense ? m * start[1] : -m * start[1];
  } else if (start != nullptr && end != nullptr) {
    double c1[3], c2[3];
    for (int k = 0; k < 3; ++k) {
      double lo = std::min(start[k], end[k]);
      double hi = std::max(start[k], end[k]);
      c1[k] = D[k] >= 0.0 ? lo : hi;
      c2[k] = D[k] >= 0.0 ? hi : lo;
    }
    double f1[3], f2[3], w[3];
    qoxVecPtL(1e-12, c1, O, D, f1);
    qoxVecPtL(1e-12, c2, O, D, f2);
    Sub(f1, O, w);
    s1 = Dot(w, D);
    Sub(f2, O, w);
    s2 = Dot(w, D);
  }
  LmGeom* g = nullptr;
  if (ac_CreateLine(O, D, s1, s2, &g) != 0) return nullptr;
  LmCurve* c = Convert(g, gm_CnvLineToNURB);
  ApplyMask(c, analyticCurveMask, 1);
  return c;
}

namespace {
// Angle range of a circle or ellipse trimmed by two parameter values (file angle units): in the
// conic's own direction, or mirrored when the curve runs against its sense.
void TrimByParameters(const S2GRunContext& run, const double* parameters, bool sense, double* t1, double* t2) {
  const double k = run.units.angleFactor;
  *t1 = k * parameters[0];
  *t2 = k * parameters[1];
  if (sense) {
    if (*t2 < *t1) *t1 -= kTwoPi;
  } else {
    *t1 = kTwoPi - *t1;
    *t2 = kTwoPi - *t2;
    if (*t1 > *t2) *t1 -= kTwoPi;
  }
}
}  // namespace

bool S2GCurve::ShortArcAsFullCurve() {
  switch (shortArcAsFull) {
    case 1: {
      int32_t cad = run_.sourceCadId;
      if (cad == 101 || cad == 142) {
        shortArcKept = true;
        return false;
      }
      return true;
    }
    case 2:
      return true;
    default:
      shortArcKept = true;
      return false;
  }
}

LmCurve* S2GCurve::LoadCircle(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  Frame f;
  if (!ReadConicFrame(e, sense, f)) return nullptr;
  std::optional<double> radius = e->real(stepkit::attr::radius);
  if (!radius || !(*radius > 0.0) || !std::isfinite(*radius)) return nullptr;
  const double R = *radius;
  double t1 = 0.0, t2 = kTwoPi;
  if (start != nullptr && end == nullptr) {
    TrimByParameters(run_, start, sense, &t1, &t2);
  } else if (start != nullptr && end != nullptr) {
    t1 = CircleAngle(f, start);
    t2 = CircleAngle(f, end);
    if (t2 <= t1) t1 -= kTwoPi;
    if (t2 - t1 <= 1e-12) {
      t2 = t1 + kTwoPi;
    } else {
      double unit = 1.0;
      ax_GetModelUnit(ax_GetModel(), &unit);
      double a = ax_GetTolByIndex(0) / (unit * R);
      if (!(t2 - t1 > a) && ShortArcAsFullCurve()) t2 = t1 + kTwoPi;
    }
  }
  LmGeom* g = nullptr;
  if (ac_CreateCircle(f.O, f.X, f.Y, R, t1, t2, &g) != 0) return nullptr;
  LmCurve* c = Convert(g, gm_CnvCircleToNURB);
  ApplyMask(c, analyticCurveMask, 2);
  return c;
}

LmCurve* S2GCurve::LoadEllipse(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  Frame f;
  if (!ReadConicFrame(e, sense, f)) return nullptr;
  std::optional<double> sa = e->real(stepkit::attr::semi_axis_1);
  std::optional<double> sb = e->real(stepkit::attr::semi_axis_2);
  if (!sa || !sb || !std::isfinite(*sa) || !std::isfinite(*sb)) return nullptr;
  const double a = *sa, b = *sb;
  if (a < 1e-12 || b < 1e-12) return nullptr;
  double t1 = 0.0, t2 = kTwoPi;
  if (start != nullptr && end == nullptr) {
    TrimByParameters(run_, start, sense, &t1, &t2);
  } else if (start != nullptr && end != nullptr) {
    auto angle = [&](const double* p, double* t) {
      double d[3];
      Sub(p, f.O, d);
      double cx = Dot(d, f.X) / a, sy = Dot(d, f.Y) / b;
      double r = std::sqrt(cx * cx + sy * sy);
      if (r < 1e-12) return false;
      *t = std::acos(std::clamp(cx / r, -1.0, 1.0));
      if (sy < 0.0) *t = kTwoPi - *t;
      return true;
    };
    if (!angle(start, &t1) || !angle(end, &t2)) return nullptr;
    if (t1 >= t2) t1 -= kTwoPi;
    double lf = run_.units.lengthFactor;
    if (!(lf > 0.0)) lf = 1.0;
    double tolAngle = ax_GetTolByIndex(0) / lf / a;
    if (!(t2 - t1 > tolAngle) && ShortArcAsFullCurve()) t2 = t1 + kTwoPi;
  }
  LmGeom* g = nullptr;
  if (ac_CreateEllipse(f.O, f.X, f.Y, a, b, t1, t2, &g) != 0) return nullptr;
  LmCurve* c = Convert(g, gm_CnvEllipseToNURB);
  ApplyMask(c, analyticCurveMask, 4);
  return c;
}

LmCurve* S2GCurve::LoadHyperbola(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  Frame f;
  if (!ReadConicFrame(e, sense, f)) return nullptr;
  std::optional<double> sa = e->real(stepkit::attr::semi_axis);
  std::optional<double> sb = e->real(stepkit::attr::semi_imag_axis);
  if (!sa || !sb || !(*sa > 0.0) || !(*sb > 0.0) || !std::isfinite(*sa) || !std::isfinite(*sb)) return nullptr;
  const double a = *sa, b = *sb;
  auto phi = [&](const double* p) {
    double q[3];
    Sub(p, f.O, q);
    double d = Dot(q, f.X);
    double w;
    if (std::fabs(d) > 1e-12) {
      w = a / d;
    } else {
      w = (d * a < 0.0) ? -1.0 : 1.0;
    }
    double yb = Dot(q, f.Y);
    double h = std::fabs(b) > 1e-12 ? yb / b : (yb * b < 0.0 ? -1e12 : 1e12);
    h *= w;
    if (std::fabs(w) > 1.0) return std::asin(std::clamp(h, -1.0, 1.0));
    double r = std::acos(std::clamp(w, -1.0, 1.0));
    if (w >= 0.0 && h < 0.0) r = -r;
    return r;
  };
  double p1 = -kPi / 2, p2 = kPi / 2;
  if (start != nullptr && end != nullptr) {
    // Both angles are taken in the frame that already follows the sense.
    p1 = phi(start);
    p2 = phi(end);
  } else if (start != nullptr) {
    // The hyperbola's parameter is no angle: it is used as written. The points are those of
    // the STEP curve, measured in the frame that follows the sense.
    double q1[3], q2[3];
    for (int i = 0; i < 3; ++i) {
      q1[i] = f.O[i] + a * std::cosh(start[0]) * f.X[i] + b * std::sinh(start[0]) * f.Ystep[i];
      q2[i] = f.O[i] + a * std::cosh(start[1]) * f.X[i] + b * std::sinh(start[1]) * f.Ystep[i];
    }
    p1 = phi(q1);
    p2 = phi(q2);
  }
  LmGeom* g = nullptr;
  if (ac_CreateHyperbola(f.O, f.X, f.Y, a, b, p1, p2, &g) != 0) return nullptr;
  LmCurve* c = Convert(g, gm_CnvHyperbolaToNURB);
  ApplyMask(c, analyticCurveMask, 8);
  return c;
}

LmCurve* S2GCurve::LoadParabola(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  Frame f;
  if (!ReadConicFrame(e, true, f)) return nullptr;
  std::optional<double> fd = e->real(stepkit::attr::focal_dist);
  if (!fd || !std::isfinite(*fd) || std::fabs(*fd) < 1e-12) return nullptr;
  double A[3], B[3];
  for (int i = 0; i < 3; ++i) {
    A[i] = sense ? f.Y[i] : -f.Y[i];
    B[i] = f.X[i];
  }
  const double k = 0.25 / *fd;
  double s1 = 0.0, s2 = 1.0;
  if (start != nullptr && end != nullptr) {
    double d[3];
    Sub(start, f.O, d);
    s1 = Dot(d, A);
    Sub(end, f.O, d);
    s2 = Dot(d, A);
  } else if (start != nullptr) {
    // STEP: C + f (t^2 x + 2 t y), so s = 2 f t along y (and -s along A when reversed).
    s1 = 2.0 * *fd * start[0];
    s2 = 2.0 * *fd * start[1];
    if (!sense) {
      s1 = -s1;
      s2 = -s2;
    }
  }
  LmGeom* g = nullptr;
  if (ac_CreateParabola(f.O, A, B, k, s1, s2, &g) != 0) return nullptr;
  LmCurve* c = Convert(g, gm_CnvParabolaToNURB);
  ApplyMask(c, analyticCurveMask, 16);
  return c;
}

LmCurve* S2GCurve::LoadPcurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  stepkit::Instance* basis = e->ref(stepkit::attr::basis_surface);
  stepkit::Instance* rep = e->ref(stepkit::attr::reference_to_curve);
  if (basis == nullptr || rep == nullptr) return nullptr;
  const stepkit::Aggregate* items = rep->agg(stepkit::attr::items);
  if (items == nullptr) return nullptr;
  stepkit::Instance* item = nullptr;
  for (const stepkit::Value& v : *items) {
    stepkit::Instance* i = v.asRef();
    if (i != nullptr && i->isa(stepkit::entity::curve)) {
      item = i;
      break;
    }
  }
  if (item == nullptr) return nullptr;
  S2GCurve uv(run_, item, true, nullptr, nullptr, nullptr);
  if (uv.curve == nullptr) return nullptr;
  // The basis surface keeps its own extents: the 2D curve is in its parameters, not in a box.
  S2GSurface surface(run_, basis, true, nullptr, nullptr, 127, false, nullptr);
  if (surface.surface == nullptr) return nullptr;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  LmCurve* out = nullptr;
  int a = -1, b = -1;
  if (ax_CalculateCurveFromUV2(tol, -1, 1, surface.surface, uv.curve, &out, &a, &b) != 0) return nullptr;
  if (!sense && out != nullptr) {
    LmCurve* r = nullptr;
    if (nwRevNbs(out, &r) == 0 && r != nullptr) {
      nwFreNbs(out);
      out = r;
    }
  }
  if (out != nullptr && start != nullptr && end != nullptr) TrimToPoints(&out, start, end, false);
  return out;
}

LmCurve* S2GCurve::LoadCurveReplica(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  auto& guard = run_.curveReplicaGuard;
  guard.push_back(const_cast<stepkit::Instance*>(e));
  struct Pop {
    std::vector<stepkit::Instance*>& g;
    ~Pop() {
      if (!g.empty()) g.pop_back();
    }
  } pop{guard};
  stepkit::Instance* parent = e->ref(stepkit::attr::parent_curve);
  if (parent == nullptr || std::find(guard.begin(), guard.end(), parent) != guard.end()) return nullptr;
  double m[16];
  STEPUtil::GetCartesianTransformation(e->ref(stepkit::attr::transformation), m);
  double inv[16];
  // A singular transformation collapses the curve: refused.
  if (qoxMtxInv(1e-12, 4, m, inv) != 0) return nullptr;
  double ms[4], me[4];
  const double* ps = start;
  const double* pe = end;
  if (start != nullptr && end != nullptr) {
    double in[4] = {start[0], start[1], start[2], 1.0};
    vmM44x41(inv, in, ms);
    double in2[4] = {end[0], end[1], end[2], 1.0};
    vmM44x41(inv, in2, me);
    ps = ms;
    pe = me;
  }
  LmCurve* c = LoadCurve(parent, sense, ps, pe);
  if (c == nullptr) return nullptr;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  if (nwMtxNbs(tol, c, m) != 0) {
    nwFreNbs(c);
    return nullptr;
  }
  return c;
}

// ---- accessors ---------------------------------------------------------------------------------

static const LmCurve* PieceOr(const S2GCurve& c, int i, bool lastWhenOut) {
  if (c.pieces != nullptr && c.pieceCount > 0) {
    if (i >= 0 && i < c.pieceCount) return c.pieces[i];
    return lastWhenOut ? c.pieces[c.pieceCount - 1] : c.pieces[0];
  }
  return c.curve;
}

double S2GCurve::GetStartParameter(int i) const {
  const LmCurve* c = (pieces != nullptr && i >= 0 && i < pieceCount) ? pieces[i] : curve;
  double t = 0.0;
  if (c != nullptr) ac_GetNbcStartParam(c, &t);
  return t;
}

double S2GCurve::GetEndParameter(int i) const {
  const LmCurve* c = (pieces != nullptr && i >= 0 && i < pieceCount) ? pieces[i] : curve;
  double t = 0.0;
  if (c != nullptr) ac_GetNbcEndParam(c, &t);
  return t;
}

int S2GCurve::GetStartPoint(double* xyz, int i) const {
  const LmCurve* c = PieceOr(*this, i, false);
  if (c == nullptr || xyz == nullptr) return 1;
  double t = 0.0, tol[3];
  ac_GetNbcStartParam(c, &t);
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  return ax_gtptvc(tol, c, t, xyz, nullptr);
}

int S2GCurve::GetEndPoint(double* xyz, int i) const {
  const LmCurve* c = PieceOr(*this, i, true);
  if (c == nullptr || xyz == nullptr) return 1;
  double t = 0.0, tol[3];
  ac_GetNbcEndParam(c, &t);
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  return ax_gtptvc(tol, c, t, xyz, nullptr);
}

int S2GCurve::GetPointAt(double t, double* xyz) const {
  if (curve == nullptr || xyz == nullptr) return 1;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  return ax_gtptvc(tol, curve, t, xyz, nullptr);
}

LmCurve* S2GCurve::GetPiece(int i) const {
  return (pieces != nullptr && i >= 0 && i < pieceCount) ? pieces[i] : nullptr;
}

int S2GCurve::GetCurveType() const {
  if (curve == nullptr) return -1;
  int type = -1;
  ac_GetNbcType(curve, &type);
  return type;
}

double S2GCurve::GetLength() const {
  if (curve == nullptr) return 0.0;
  double tol[3], ts = 0.0, te = 0.0, len = 0.0;
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  ac_GetNbcStartParam(curve, &ts);
  ac_GetNbcEndParam(curve, &te);
  if (nwLenNbs(tol, curve, ts, te, &len) != 0) return 0.0;
  return len;
}

int S2GCurve::ProjectPoint(const double* point, double* t, double* foot, double* distance) const {
  if (curve == nullptr) return 1;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  return ax_cvprp0(curve, point, tol, t, foot, distance);
}

void S2GCurve::StandardizeKnots() {
  if (curve == nullptr) return;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  nwStdKnt(tol, curve);
}

void S2GCurve::TrimToPoints(const double* start, const double* end) { TrimToPoints(&curve, start, end, false); }

bool S2GCurve::TrimToBox(const double* min, const double* max) { return ::TrimToBox(run_, &curve, min, max); }
