#include "S2GSurface.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "S2GCurve.h"
#include "S2GImportState.h"
#include "S2GInputLimits.h"
#include "S2GPoint.h"
#include "STEPErrorReporter.h"
#include "STEPTolFixer.h"
#include "STEPUtil.h"
#include "gux.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Replace(LmSurface** s, LmSurface* next) {
  if (next == nullptr || next == *s) return;
  nfFreNbf(*s);
  *s = next;
}

LmSurface* Transposed(LmSurface* s) {
  LmSurface* t = nullptr;
  if (s != nullptr && nfTrpNbf(s, &t) == 0 && t != nullptr) Replace(&s, t);
  return s;
}

bool Positive(std::optional<double> v) { return v && std::isfinite(*v) && *v > 0.0; }

// One link of a chain of offset surfaces and replicas: the surface is on the chain while its
// base is read, and a base already on it (a cycle) is refused.
class ChainLink {
 public:
  ChainLink(std::vector<stepkit::Instance*>& chain, const stepkit::Instance* e) : chain_(chain) {
    chain_.push_back(const_cast<stepkit::Instance*>(e));
  }
  ~ChainLink() {
    if (!chain_.empty()) chain_.pop_back();
  }
  ChainLink(const ChainLink&) = delete;
  ChainLink& operator=(const ChainLink&) = delete;
  bool Takes(const stepkit::Instance* base) const {
    return base != nullptr && std::find(chain_.begin(), chain_.end(), base) == chain_.end();
  }

 private:
  std::vector<stepkit::Instance*>& chain_;
};

// The exact NURBS of an analytic surface: `make` builds the kind's record, `convert` turns it
// into its NURBS; the record goes once converted.
template <class Make, class Convert>
LmSurface* ExactNurbs(Make make, Convert convert) {
  LmGeom* g = nullptr;
  if (make(&g) != 0) return nullptr;
  LmSurface* out = nullptr;
  if (convert(g, &out) != 0) out = nullptr;
  nfFreGeo(g);
  return out;
}

// The points of a loop's vertices, as the file gives them.
std::vector<stepkit::Instance*> LoopPoints(const stepkit::Instance* loop) {
  std::vector<stepkit::Instance*> points;
  if (loop->isa(stepkit::entity::edge_loop)) {
    const stepkit::Aggregate* edges = loop->agg(stepkit::attr::edge_list);
    if (edges != nullptr)
      for (const stepkit::Value& ev : *edges) {
        stepkit::Instance* oe = ev.asRef();
        stepkit::Instance* ec = oe ? oe->ref(stepkit::attr::edge_element) : nullptr;
        if (ec == nullptr || !ec->isa(stepkit::entity::edge_curve)) continue;
        for (const char* end : {"edge_start", "edge_end"}) {
          stepkit::Instance* vp = ec->ref(end);
          if (vp != nullptr && vp->isa(stepkit::entity::vertex_point))
            points.push_back(vp->ref(stepkit::attr::vertex_geometry));
        }
      }
  } else if (loop->isa(stepkit::entity::poly_loop)) {
    const stepkit::Aggregate* pl = loop->agg(stepkit::attr::polygon);
    if (pl != nullptr)
      for (const stepkit::Value& pv : *pl) points.push_back(pv.asRef());
  } else if (loop->isa(stepkit::entity::vertex_loop)) {
    stepkit::Instance* vp = loop->ref(stepkit::attr::loop_vertex);
    if (vp != nullptr && vp->isa(stepkit::entity::vertex_point))
      points.push_back(vp->ref(stepkit::attr::vertex_geometry));
  }
  return points;
}

}  // namespace

S2GSurface::S2GSurface(S2GRunContext& run, const stepkit::Instance* e, bool sense, const double* lower,
                       const double* upper, int32_t promotionMask, bool useBox, const stepkit::Instance* f)
    : entity(e), face(f), run_(run) {
  PromotionMask = promotionMask;
  surface = useBox ? LoadSurface(e, sense, lower, upper) : LoadSurface(e, sense, nullptr, nullptr);
}

S2GSurface::~S2GSurface() {
  if (surface != nullptr) nfFreNbf(surface);
  if (boundaries != nullptr) {
    for (int32_t i = 0; i < boundaryCount; ++i) delete boundaries[i];
    delete[] boundaries;
  }
}

int S2GSurface::GetPointAt(double u, double v, double* xyz) const {
  if (surface == nullptr || xyz == nullptr) return 1;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  return nfGtPtVc(tol, surface, u, v, xyz, nullptr, nullptr);
}

S2GCurve* S2GSurface::GetBoundary(int i) const {
  return (boundaries != nullptr && i >= 0 && i < boundaryCount) ? boundaries[i] : nullptr;
}

void S2GSurface::AddBoundary(S2GCurve* c) {
  S2GCurve** grown = new S2GCurve*[boundaryCount + 1];
  for (int32_t i = 0; i < boundaryCount; ++i) grown[i] = boundaries[i];
  grown[boundaryCount] = c;
  delete[] boundaries;
  boundaries = grown;
  ++boundaryCount;
}

LmSurface* S2GSurface::LoadSurface(const stepkit::Instance* e, bool sense, const double* lower, const double* upper) {
  STEPTolFixer tolerances(run_.units);
  if (e == nullptr) return nullptr;
  S2G::GeometryNesting nesting(run_.input, e);
  if (nesting.TooDeep()) return nullptr;
  if (e->isa(stepkit::entity::elementary_surface)) return LoadElementary(e, sense, lower, upper);
  if (e->isa(stepkit::entity::bounded_surface)) return LoadBounded(e, sense, lower, upper);
  if (e->isa(stepkit::entity::swept_surface)) return LoadSweptSurface(e, sense, lower, upper);
  if (e->isa(stepkit::entity::offset_surface)) return LoadOffset(e, sense, lower, upper);
  if (e->isa(stepkit::entity::surface_replica)) return LoadReplica(e, sense, lower, upper);
  ReportMessage("S2GSurface::LoadSurface", 3002, "Unknown");
  return nullptr;
}

LmSurface* S2GSurface::LoadElementary(const stepkit::Instance* e, bool sense, const double* lower,
                                      const double* upper) {
  ElementaryFrame f;
  stepkit::Instance* position = e->ref(stepkit::attr::position);
  if (position == nullptr) return nullptr;
  STEPUtil::GetAxis2Placement3D(position, f.O, f.X, f.Y, f.Z);
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  f.tau = tol[0];
  f.box = lower != nullptr && upper != nullptr;
  f.rect = lower != nullptr && upper == nullptr;
  f.k = run_.units.angleFactor > 0.0 ? run_.units.angleFactor : 1.0;

  if (e->isa(stepkit::entity::plane)) return LoadPlane(e, sense, lower, upper, f);
  if (e->isa(stepkit::entity::cylindrical_surface)) return LoadCylinder(e, sense, lower, upper, f);
  if (e->isa(stepkit::entity::conical_surface)) return LoadCone(e, sense, lower, upper, f);
  if (e->isa(stepkit::entity::spherical_surface)) return LoadSphere(e, sense, lower, upper, f);
  if (e->isa(stepkit::entity::toroidal_surface)) return LoadTorus(e, sense, lower, upper, f);
  ReportMessage("S2GSurface::LoadSurface", 3002, "Unknown");
  return nullptr;
}

LmSurface* S2GSurface::LoadPlane(const stepkit::Instance* e, bool sense, const double* lower,
                                 const double* upper, ElementaryFrame& f) {
  auto& [O, X, Y, Z, tau, box, rect, k] = f;
  if (!sense) {
    for (double& z : Z) z = -z;
    qoxVecCrs(Z, X, Y);
  }
  double u1 = 0, u2 = 1, v1 = 0, v2 = 1;
  if (box) {
    STEPUtil::GetBoxExtentAlongDirection(lower, upper, O, X, &u1, &u2);
    STEPUtil::GetBoxExtentAlongDirection(lower, upper, O, Y, &v1, &v2);
  } else if (rect) {
    u1 = lower[0];
    v1 = lower[1];
    u2 = lower[2];
    v2 = lower[3];
    if (!sense) {
      v1 = -v1;
      v2 = -v2;
      std::swap(v1, v2);
    }
  }
  // A face whose loops lie in a line still needs an area to hang on.
  if (u2 - u1 <= tau) {
    u1 -= tau;
    u2 += tau;
  }
  if (v2 - v1 <= tau) {
    v1 -= tau;
    v2 += tau;
  }
  return ExactNurbs([&](LmGeom** g) { return ac_CreatePlane(O, X, Y, Z, u1, u2, v1, v2, g); },
                    [](LmGeom* g, LmSurface** out) { return gm_CnvPlaneToNURB(0, g, out); });
}

LmSurface* S2GSurface::LoadCylinder(const stepkit::Instance* e, bool sense, const double* lower,
                                    const double* upper, ElementaryFrame& f) {
  auto& [O, X, Y, Z, tau, box, rect, k] = f;
  std::optional<double> r = e->real(stepkit::attr::radius);
  if (!Positive(r) || *r < 1e-12) return nullptr;
  const double R = *r;
  double u1 = 0, u2 = kTwoPi, v1 = 0, v2 = 1;
  if (box) {
    STEPUtil::GetBoxExtentAlongDirection(lower, upper, O, Z, &v1, &v2);
  } else if (rect) {
    // the angle in the file's angle unit
    u1 = lower[0] * k;
    v1 = lower[1];
    u2 = lower[2] * k;
    v2 = lower[3];
    if (tau / R >= u2 - u1) u2 += tau / R;
  }
  if (std::fabs(v2 - v1) <= tau) {
    v1 -= tau;
    v2 += tau;
  }
  return ExactNurbs([&](LmGeom** g) { return ac_CreateCylinder(O, X, Y, Z, R, u1, u2, v1, v2, g); },
                    [&](LmGeom* g, LmSurface** out) { return gm_CnvCylinderToNURB(0, sense ? 1 : 0, g, out); });
}

LmSurface* S2GSurface::LoadCone(const stepkit::Instance* e, bool sense, const double* lower,
                                const double* upper, ElementaryFrame& f) {
  auto& [O, X, Y, Z, tau, box, rect, k] = f;
  std::optional<double> r = e->real(stepkit::attr::radius);
  std::optional<double> sa = e->real(stepkit::attr::semi_angle);
  if (!r || !sa || !std::isfinite(*r) || !std::isfinite(*sa) || *r < 0.0) return nullptr;
  const double alpha = *sa * k;
  if (std::fabs(alpha) < 1e-12 || alpha > kPi / 2 - 1e-12 || alpha < 0.0) return nullptr;
  const double h = *r / std::tan(alpha);
  double A[3];
  for (int i = 0; i < 3; ++i) A[i] = O[i] - h * Z[i];
  double u1 = 0, u2 = kTwoPi, v1 = 0, v2 = 1;
  double bl[3], bu[3];
  if (box) {
    for (int i = 0; i < 3; ++i) {
      bl[i] = lower[i];
      bu[i] = upper[i];
      if (alpha > 0.0017453292519943296) {
        bl[i] = std::min(bl[i], A[i]);
        bu[i] = std::max(bu[i], A[i]);
      }
    }
    STEPUtil::GetBoxExtentAlongDirection(bl, bu, A, Z, &v1, &v2);
  } else if (rect) {
    u1 = lower[0] * k;
    u2 = lower[2] * k;
    v1 = h + lower[1];
    v2 = h + lower[3];
  }
  if (v1 * v2 < 0.0) {
    bool decided = false;
    auto decide = [&](const double* p) {
      double d[3] = {p[0] - A[0], p[1] - A[1], p[2] - A[2]};
      if (std::sqrt(Dot(d, d)) < tau) return false;
      double foot[3], w[3];
      qoxVecPtL(1e-12, p, A, Z, foot);
      for (int i = 0; i < 3; ++i) w[i] = foot[i] - A[i];
      if (std::sqrt(Dot(w, w)) <= 1e-12) return false;
      if (Dot(w, Z) > 0.0) v1 = 0.0;
      else v2 = 0.0;
      return true;
    };
    const stepkit::Aggregate* bounds = face ? face->agg(stepkit::attr::bounds) : nullptr;
    if (bounds != nullptr) {
      for (const stepkit::Value& bv : *bounds) {
        if (decided) break;
        stepkit::Instance* b = bv.asRef();
        stepkit::Instance* loop = b ? b->ref(stepkit::attr::bound) : nullptr;
        if (loop == nullptr) continue;
        std::vector<stepkit::Instance*> points = LoopPoints(loop);
        for (stepkit::Instance* p : points) {
          double xyz[3];
          if (p != nullptr && LoadPointCoordinates(run_, p, xyz) == 0 && decide(xyz)) {
            decided = true;
            break;
          }
        }
      }
    }
    if (!decided) {
      if (box) {
        double c[3] = {(lower[0] + upper[0]) / 2, (lower[1] + upper[1]) / 2, (lower[2] + upper[2]) / 2};
        decide(c);
      } else if (rect) {
        v1 = 0.0;
      }
    }
  }
  return ExactNurbs([&](LmGeom** g) { return ac_CreateCone(A, X, Y, Z, alpha, u1, u2, v1, v2, g); },
                    [&](LmGeom* g, LmSurface** out) {
                      // the placement written back is the file's own
                      ac_SetConeRefDistance(g, h);
                      return gm_CnvConeToNURB(0, sense ? 1 : 0, g, out);
                    });
}

LmSurface* S2GSurface::LoadSphere(const stepkit::Instance* e, bool sense, const double* lower,
                                  const double* upper, ElementaryFrame& f) {
  auto& [O, X, Y, Z, tau, box, rect, k] = f;
  std::optional<double> r = e->real(stepkit::attr::radius);
  if (!Positive(r) || *r < 1e-12 || std::sqrt(Dot(Z, Z)) < 1e-12) return nullptr;
  return ExactNurbs([&](LmGeom** g) { return ac_CreateSphere(O, X, Y, Z, *r, 0.0, kTwoPi, 0.0, kPi, g); },
                    [&](LmGeom* g, LmSurface** out) { return gm_CnvSphereToNURB(0, sense ? 1 : 0, g, out); });
}

LmSurface* S2GSurface::LoadTorus(const stepkit::Instance* e, bool sense, const double* lower,
                                 const double* upper, ElementaryFrame& f) {
  auto& [O, X, Y, Z, tau, box, rect, k] = f;
  std::optional<double> rr = e->real(stepkit::attr::major_radius);
  std::optional<double> r = e->real(stepkit::attr::minor_radius);
  if (!rr || !r || !std::isfinite(*rr) || !std::isfinite(*r)) return nullptr;
  const double R = *rr, rm = *r;
  bool outer = true;
  if (e->isa(stepkit::entity::degenerate_toroidal_surface)) {
    std::optional<bool> so = e->boolean(stepkit::attr::select_outer);
    outer = so.value_or(false);
  }
  double c = 1.0;
  if (R < rm && std::fabs(rm) > 1e-12) c = std::clamp(-R / rm, -1.0, 1.0);
  double v1 = 0.0, v2 = kTwoPi;
  int s = sense ? 1 : 0;
  if (outer) {
    if (R < rm) {
      v1 = -std::acos(c);
      v2 = std::acos(c);
    }
  } else {
    if (R < rm) {
      v1 = std::acos(c);
      v2 = kTwoPi - std::acos(c);
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "Found a lemon torus (Entity ID = %d, same_sense flag for face_surface = %d).",
                  static_cast<int>(e->id()), s);
    ShowMessageLine(STEP_MSG_INFO, 5, line);
    const std::string env = EnvironmentValue("ORV_STEP2_IGNORE_FACE_SURFACE_SENSE_FOR_LEMON_TORUS");
    if (!env.empty() && std::atof(env.c_str()) != 0.0) {
      s = 1;
      ShowMessageLine(STEP_MSG_INFO, 3, "Ignored same_sense flag for face_surface for lemon torus.");
    } else {
      s = s ? 0 : 1;
    }
  }
  return ExactNurbs([&](LmGeom** g) { return ac_CreateTorus(O, X, Y, Z, R, rm, 0.0, kTwoPi, v1, v2, g); },
                    [&](LmGeom* g, LmSurface** out) { return gm_CnvTorusToNURB(0, s, g, out); });
}

LmSurface* S2GSurface::LoadBounded(const stepkit::Instance* e, bool sense, const double* lower, const double* upper) {
  LmSurface* s = nullptr;
  if (e->isa(stepkit::entity::b_spline_surface)) {
    s = LoadBSplineSurface(e, sense);
  } else if (e->isa(stepkit::entity::rectangular_trimmed_surface)) {
    s = LoadRectangularTrimmed(e, sense, lower, upper);
  } else if (e->isa(stepkit::entity::curve_bounded_surface)) {
    s = LoadCurveBounded(e, sense, lower, upper);
  } else if (e->isa(stepkit::entity::rectangular_composite_surface)) {
    ReportMessage("S2GSurface", 3002, "rectangular_composite_surface");
  } else {
    ReportMessage("S2GSurface", 3002, "Unknown");
  }
  return WithFlagsChecked(s);
}

LmSurface* S2GSurface::WithFlagsChecked(LmSurface* s) const {
  if (s != nullptr) {
    double tol[3];
    STEPUtil::GetDefaultTolerances(run_.units, tol);
    gm_CheckNbfFlagAll(tol, s);
  }
  return s;
}

LmSurface* S2GSurface::LoadRectangularTrimmed(const stepkit::Instance* e, bool sense, const double* lower,
                                              const double* upper) {
  std::optional<double> u1 = e->real(stepkit::attr::u1), u2 = e->real(stepkit::attr::u2),
                        v1 = e->real(stepkit::attr::v1), v2 = e->real(stepkit::attr::v2);
  if (!u1 || !u2 || !v1 || !v2) return nullptr;
  LmSurface* s = nullptr;
  stepkit::Instance* basis = e->ref(stepkit::attr::basis_surface);
  if (lower != nullptr) {
    s = LoadSurface(basis, true, lower, upper);
  } else if (upper == nullptr) {
    const double r[4] = {*u1, *v1, *u2, *v2};
    s = LoadSurface(basis, true, r, nullptr);
  }
  if (s == nullptr) return nullptr;
  double us = 0, ue = 0, vs = 0, ve = 0;
  ac_GetNbfStartParam(s, 0, &us);
  ac_GetNbfEndParam(s, 0, &ue);
  ac_GetNbfStartParam(s, 1, &vs);
  ac_GetNbfEndParam(s, 1, &ve);
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  const double eps = 1e-12;
  auto cut = [&](int dir, double t, bool keepUpper, double lo, double hi) {
    if (!(lo < t - eps && hi > t + eps)) return;
    LmSurface *a = nullptr, *b = nullptr;
    if (nfBrkNb2(tol, s, dir, t, &a, &b) == 0 && a != nullptr && b != nullptr) {
      if (keepUpper) {
        nfFreNbf(a);
        Replace(&s, b);
      } else {
        nfFreNbf(b);
        Replace(&s, a);
      }
    } else {
      if (a) nfFreNbf(a);
      if (b) nfFreNbf(b);
    }
  };
  cut(0, *u1, true, us, ue);
  cut(0, *u2, false, us, ue);
  cut(1, *v1, true, vs, ve);
  cut(1, *v2, false, vs, ve);
  if (!sense) s = Transposed(s);
  return s;
}

LmSurface* S2GSurface::LoadCurveBounded(const stepkit::Instance* e, bool sense, const double* lower,
                                        const double* upper) {
  stepkit::Instance* basis = e->ref(stepkit::attr::basis_surface);
  const stepkit::Aggregate* bounds = e->agg(stepkit::attr::boundaries);
  if (basis == nullptr || bounds == nullptr) return nullptr;
  double B[6] = {3.4028234663852886E+38, 3.4028234663852886E+38, 3.4028234663852886E+38,
                 -3.4028234663852886E+38, -3.4028234663852886E+38, -3.4028234663852886E+38};
  bool any = false;
  for (const stepkit::Value& v : *bounds) {
    stepkit::Instance* b = v.asRef();
    if (b == nullptr) continue;
    stepkit::Instance* bc = b;
    const bool isLine = bc->isa(stepkit::entity::line);
    auto* c = new S2GCurve(run_, bc, true, isLine ? lower : nullptr, isLine ? upper : nullptr, nullptr);
    AddBoundary(c);
    if (c->curve != nullptr) {
      double cb[6];
      if (nwBoxNbs(nullptr, c->curve, cb) == 0) {
        qoxBoxAdd(B, cb, B);
        any = true;
      }
      if (bc->isa(stepkit::entity::outer_boundary_curve)) std::swap(boundaries[0], boundaries[boundaryCount - 1]);
    }
  }
  // Without one converted boundary the box is empty: nothing to make.
  if (!any) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "%lu", static_cast<unsigned long>(e->id()));
    ReportMessage("S2GSurface", 3001, detail);
    return nullptr;
  }
  return LoadSurface(basis, sense, B, B + 3);
}

LmSurface* S2GSurface::LoadOffset(const stepkit::Instance* e, bool sense, const double* lower, const double* upper) {
  const ChainLink link(run_.surfaceReplicaGuard, e);
  stepkit::Instance* basis = e->ref(stepkit::attr::basis_surface);
  if (!link.Takes(basis)) return nullptr;
  std::optional<double> distance = e->real(stepkit::attr::distance);
  if (!distance || !std::isfinite(*distance)) return nullptr;
  LmSurface* s = LoadSurface(basis, true, lower, upper);
  if (s == nullptr) return nullptr;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  const double d = std::fabs(*distance);
  const int side = *distance >= 0.0 ? 1 : -1;
  if (d <= tol[0]) return sense ? s : Transposed(s);
  int du = 0, dv = 0, ru = 0, rv = 0;
  nfGetInt(s, &du, &dv);
  gm_CheckNbfRational(1e-12, s, &ru, &rv);
  LmSurface* copy = nullptr;
  if (du > 4 || dv > 4 || ru || rv) {
    double rec[3] = {0, 0, 0};
    ax_GetTol(rec);
    if (mkApNb40(rec, ax_GetTolByIndex(3), 1, s, &copy) != 0) copy = nullptr;
  } else if (nfCpyNbf(s, &copy) != 0) {
    copy = nullptr;
  }
  nfFreNbf(s);
  if (copy == nullptr) return nullptr;
  nfStdKnt(tol, 2, copy);
  LmSurface* out = nullptr;
  if (gm_sfOffSrf(copy, side, d, 0, &out) != 0) out = nullptr;
  nfFreNbf(copy);
  if (out == nullptr) return nullptr;
  return sense ? out : Transposed(out);
}

LmSurface* S2GSurface::LoadReplica(const stepkit::Instance* e, bool sense, const double* lower, const double* upper) {
  const ChainLink link(run_.surfaceReplicaGuard, e);
  stepkit::Instance* parent = e->ref(stepkit::attr::parent_surface);
  if (!link.Takes(parent)) return nullptr;
  double m[16], inv[16];
  STEPUtil::GetCartesianTransformation(e->ref(stepkit::attr::transformation), m);
  // A singular transformation collapses the surface: refused.
  if (qoxMtxInv(1e-12, 4, m, inv) != 0) return nullptr;
  double box[6];
  const double* lo = lower;
  const double* up = upper;
  if (lower != nullptr && upper != nullptr) {
    double a[4] = {lower[0], lower[1], lower[2], 1.0}, b[4] = {upper[0], upper[1], upper[2], 1.0}, ra[4], rb[4];
    vmM44x41(inv, a, ra);
    vmM44x41(inv, b, rb);
    for (int i = 0; i < 3; ++i) {
      box[i] = std::min(ra[i], rb[i]);
      box[i + 3] = std::max(ra[i], rb[i]);
    }
    lo = box;
    up = box + 3;
  }
  S2GSurface nested(run_, parent, sense, lo, up, 127, true, nullptr);
  LmSurface* s = nested.surface;
  nested.surface = nullptr;
  if (s == nullptr) return nullptr;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  if (nfMtxNbf(tol, s, m) != 0) {
    nfFreNbf(s);
    return nullptr;
  }
  return s;
}
