// Analytic forms: exact NURBS against the analytic formula, recognition of NURBS without
// a remembered form, and degenerate input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>

#include "lumo.h"
#include "test_support/lumo_ptr.h"
#include "test_support/numeric.h"

namespace {

// Checks analytic curve and surface forms against the NURBS built from them, and checks that
// recognition finds the form again once the NURBS has forgotten it. Table cases go from form to
// NURBS to sampled points, then the type is reset to -1 and the recogniser has to restore the kind
// and its parameters. Random trials repeat this in arbitrary frames and also require a slightly
// moved control point to defeat recognition. The remaining tests cover swept surfaces, narrow
// bands, the free-form mark, refused input and details of single forms. Mapping functions
// translate analytic parameters, since a rational arc does not run evenly in angle.
constexpr double kPi = std::numbers::pi;

using test_support::CurveP;
using test_support::GeomP;
using test_support::SurfP;

using test_support::Dist;

// NURBS parameter of an angle on a rational quadratic arc made of equal segments of at
// most a quarter turn over [t1, t2], knots at the segment ends.
double arcParam(double t1, double t2, double th) {
  // The 1e-9 keeps rounding from adding a segment: a full turn gives 4, not 5, when the quotient
  // lands a hair above 4. The arc from 0.3 to 4.0 gives 3.7 / 1.571 = 2.36, hence 3 segments.
  int nseg = static_cast<int>(std::ceil((t2 - t1) / (kPi / 2) - 1e-9));
  if (nseg < 1) nseg = 1;
  const double d = (t2 - t1) / nseg;
  // At th = t2 the quotient is nseg itself, so the clamp keeps the end point in the last segment.
  int i = std::min(nseg - 1, static_cast<int>((th - t1) / d));
  const double ta = t1 + i * d, mid = ta + d / 2;
  // On one symmetric segment, tan of half the angle from its middle is linear in the local
  // parameter, which gives u = 0, 0.5 and 1 at start, middle and end. Elsewhere it differs from
  // plain interpolation: a quarter of the way along a quarter turn, u is about 0.2599, not 0.25.
  const double u = 0.5 + std::tan((th - mid) / 2) / (2 * std::tan(d / 4));
  return ta + u * d;
}

// Parameter of a hyperbola NURBS (tan(p/2) linear in it).
double hypParam(double p1, double p2, double p) {
  // Both ends map to themselves and only the interior shifts. For the range -1.1 to 0.9, p = 0
  // lies 0.6131 / 1.0962 = 0.559 of the way in tangent, so the result is about 0.0186.
  const double a = std::tan(p1 / 2), b = std::tan(p2 / 2);
  return p1 + (std::tan(p / 2) - a) / (b - a) * (p2 - p1);
}

// One table row. t1 and t2 must repeat the range that make passes to the constructor and that
// toNurbs has built in, or the samples are taken at the wrong places. The name is also read by the
// circle check, which tells the two radii apart by its eighth character.
struct CurveCase {
  const char* name;
  int kind;
  std::function<int(LmGeom**)> make;
  std::function<double(double)> toNurbs;  // analytic parameter -> NURBS parameter
  double t1, t2;
};

// The origin is off zero and X, Y are turned in the plane, so a mix-up of axes or a dropped origin
// shows in the points. The frame is orthonormal and right-handed: X cross Y has z = 0.36 + 0.64 =
// 1.
const double O[3] = {1.5, -2, 0.25};
const double X[3] = {0.6, 0.8, 0}, Y[3] = {-0.8, 0.6, 0}, Z[3] = {0, 0, 1};

std::vector<CurveCase> curveCases() {
  // The two circles exercise different segment counts: 3.7 radians needs three segments, the full
  // turn four. The line and the parabola need no mapping, because their NURBS parameter is the
  // analytic one.
  return {
      {"line", 1, [](LmGeom** g) { return ac_CreateLine(O, X, -2, 7, g); }, [](double t) { return t; }, -2, 7},
      {"circle_arc", 3, [](LmGeom** g) { return ac_CreateCircle(O, X, Y, 2.5, 0.3, 4.0, g); },
       [](double t) { return arcParam(0.3, 4.0, t); }, 0.3, 4.0},
      {"circle_full", 3, [](LmGeom** g) { return ac_CreateCircle(O, X, Y, 10, -kPi, kPi, g); },
       [](double t) { return arcParam(-kPi, kPi, t); }, -kPi, kPi},
      {"ellipse", 4, [](LmGeom** g) { return ac_CreateEllipse(O, X, Y, 5, 2, 0, 5.5, g); },
       [](double t) { return arcParam(0, 5.5, t); }, 0, 5.5},
      {"parabola", 5, [](LmGeom** g) { return ac_CreateParabola(O, X, Y, 0.25, -3, 4, g); },
       [](double t) { return t; }, -3, 4},
      {"hyperbola", 6, [](LmGeom** g) { return ac_CreateHyperbola(O, X, Y, 3, 1.5, -1.1, 0.9, g); },
       [](double t) { return hypParam(-1.1, 0.9, t); }, -1.1, 0.9},
  };
}

class CurveKinds : public ::testing::TestWithParam<CurveCase> {};

// Runs one row through the whole round trip. The point comparison comes first, while the form is
// still attached; only then is the type cleared, so whatever the getters return afterwards was
// found by the recogniser from the NURBS alone.
TEST_P(CurveKinds, ExactNurbsMatchesFormulaAndIsRecognised) {
  const CurveCase& k = GetParam();
  LmGeom* g0 = nullptr;
  ASSERT_EQ(k.make(&g0), 0);
  GeomP g(g0);
  LmCurve* c0 = nullptr;
  ASSERT_EQ(lmCurveFromGeom(g.get(), &c0), 0);
  CurveP c(c0);
  int type = 0;
  ac_GetNbcType(c.get(), &type);
  EXPECT_EQ(type, k.kind);
  // 21 samples, both ends included, so the clamp in arcParam and the segment joins near them are
  // exercised too.
  for (int i = 0; i <= 20; ++i) {
    const double t = k.t1 + (k.t2 - k.t1) * i / 20;
    double want[3], got[3];
    ASSERT_EQ(ac_EvalGeom(g.get(), t, 0, want), 0);
    ASSERT_EQ(nwGtPtVc(nullptr, c.get(), k.toNurbs(t), got, nullptr, nullptr), 0);
    EXPECT_LE(Dist(want, got), 1e-12 * 10) << k.name << " t=" << t;
  }
  // Without its remembered form the NURBS is recognised again.
  ASSERT_EQ(ac_SetNbcType(c.get(), -1), 0);
  const LmGeom* d = nullptr;
  // The line getter has to fail here for the line row as well, which proves that the reset dropped
  // the form and that the later success is not a leftover.
  EXPECT_NE(ac_GetNbcLine(c.get(), &d), 0);
  const double tol[3] = {1e-7, 1e-9, 1e-6};
  ASSERT_EQ(lmRecogniseCurve(tol, c.get()), 0) << k.name;
  ac_GetNbcType(c.get(), &type);
  EXPECT_EQ(type, k.kind);
  double c1[3], u[3], v[3], a = 0, b = 0, s1 = 0, s2 = 0;
  switch (k.kind) {
    case 1:
      ASSERT_EQ(ac_GetNbcLine(c.get(), &d), 0);
      ASSERT_EQ(ac_GetLineParam(d, c1, u, &s1, &s2), 0);
      // Only the length 7 - (-2) = 9 is compared, so the recognised line may place its base point
      // elsewhere along itself. The direction is checked with its sign.
      EXPECT_NEAR(s2 - s1, 9, 1e-9);
      EXPECT_NEAR(u[0], X[0], 1e-12);
      break;
    case 3:
      ASSERT_EQ(ac_GetNbcCircle(c.get(), &d), 0);
      ASSERT_EQ(ac_GetCircleParam(d, c1, u, v, &a), 0);
      EXPECT_LE(Dist(c1, O), 1e-9);
      // Index 7 is the letter after the underscore: 'f' in circle_full (radius 10), 'a' in
      // circle_arc (radius 2.5). Renaming these rows breaks the expected radius.
      EXPECT_NEAR(a, k.name[7] == 'f' ? 10 : 2.5, 1e-9);
      break;
    case 4:
      ASSERT_EQ(ac_GetNbcEllipse(c.get(), &d), 0);
      ASSERT_EQ(ac_GetEllipseParam(d, c1, u, v, &a, &b), 0);
      EXPECT_LE(Dist(c1, O), 1e-8);
      EXPECT_NEAR(a, 5, 1e-8);
      EXPECT_NEAR(b, 2, 1e-8);
      // Either sign of the major axis is accepted, since an ellipse is unchanged by a half turn
      // about its centre. The z products are left out because X has no z component.
      EXPECT_NEAR(std::fabs(u[0] * X[0] + u[1] * X[1]), 1, 1e-9);
      break;
    case 5:
      ASSERT_EQ(ac_GetNbcParabora(c.get(), &d), 0);
      ASSERT_EQ(ac_GetParaboraParam(d, c1, u, v, &a), 0);
      EXPECT_LE(Dist(c1, O), 1e-7);
      EXPECT_NEAR(a, 0.25, 1e-8);
      // Unlike the ellipse, the sign counts here: a parabola opens one way only, so a reversed
      // second direction must fail.
      EXPECT_NEAR(v[0] * Y[0] + v[1] * Y[1], 1, 1e-9);
      break;
    case 6:
      ASSERT_EQ(ac_GetNbcHyperbola(c.get(), &d), 0);
      ASSERT_EQ(ac_GetHyperbolaParam(d, c1, u, v, &a, &b), 0);
      EXPECT_LE(Dist(c1, O), 1e-7);
      EXPECT_NEAR(a, 3, 1e-7);
      EXPECT_NEAR(b, 1.5, 1e-7);
      break;
  }
}

// GoogleTest builds the test names from the row names, so these must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CurveKinds, ::testing::ValuesIn(curveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Surface counterpart of the curve row, with one mapping per direction. The ranges must again
// agree with those given to make and built into mu and mv.
struct SurfCase {
  const char* name;
  int kind;
  std::function<int(LmGeom**)> make;
  std::function<double(double)> mu, mv;
  double u1, u2, v1, v2;
};

std::vector<SurfCase> surfCases() {
  auto lin = [](double t) { return t; };
  // The sphere's v runs from 0 to pi. Its mapping shifts to [-pi/2, pi/2] and back, which gives
  // two quarter-turn segments joined at pi/2 and leaves 0 and pi fixed.
  return {
      {"plane", 1, [](LmGeom** g) { return ac_CreatePlane(O, X, Y, Z, -1, 3, 0, 2, g); }, lin, lin, -1, 3, 0, 2},
      {"cylinder", 2, [](LmGeom** g) { return ac_CreateCylinder(O, X, Y, Z, 4, 0, 2 * kPi, -1, 5, g); },
       [](double t) { return arcParam(0, 2 * kPi, t); }, lin, 0, 2 * kPi, -1, 5},
      {"cone", 3, [](LmGeom** g) { return ac_CreateCone(O, X, Y, Z, 0.4, 0.5, 3, 2, 6, g); },
       [](double t) { return arcParam(0.5, 3, t); }, lin, 0.5, 3, 2, 6},
      {"sphere", 4, [](LmGeom** g) { return ac_CreateSphere(O, X, Y, Z, 3, 0, 2 * kPi, 0, kPi, g); },
       [](double t) { return arcParam(0, 2 * kPi, t); },
       [](double t) { return arcParam(-kPi / 2, kPi / 2, t - kPi / 2) + kPi / 2; }, 0, 2 * kPi, 0, kPi},
      {"torus", 5, [](LmGeom** g) { return ac_CreateTorus(O, X, Y, Z, 5, 1.5, 0, 2 * kPi, 0, 2 * kPi, g); },
       [](double t) { return arcParam(0, 2 * kPi, t); }, [](double t) { return arcParam(0, 2 * kPi, t); },
       0, 2 * kPi, 0, 2 * kPi},
  };
}

class SurfKinds : public ::testing::TestWithParam<SurfCase> {};

// Goes through the round trip twice, for sense 1 and sense 0, from the same form. The recogniser
// must recover the kind and also the orientation that the surface was built with.
TEST_P(SurfKinds, ExactNurbsMatchesFormulaAndIsRecognised) {
  const SurfCase& k = GetParam();
  LmGeom* g0 = nullptr;
  ASSERT_EQ(k.make(&g0), 0);
  GeomP g(g0);
  for (int sense = 1; sense >= 0; --sense) {
    LmSurface* s0 = nullptr;
    ASSERT_EQ(lmSurfaceFromGeom(g.get(), sense, &s0), 0);
    SurfP s(s0);
    int type = 0, nd = -1;
    ac_GetNbfType(s.get(), &type);
    ac_GetNbfNormalDirection(s.get(), &nd);
    EXPECT_EQ(type, k.kind);
    // A plane reports 1 for both senses. Its orientation shows in the sign of its normal instead,
    // which the plane case below checks.
    EXPECT_EQ(nd, k.kind == 1 ? 1 : sense);
    // Points are compared for sense 1 only, where mu and mv apply to the surface's first and
    // second parameter. Sense 0 is covered by the type, the direction flag and the recovered
    // parameters.
    if (sense == 1) {
      for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
          const double u = k.u1 + (k.u2 - k.u1) * i / 8, v = k.v1 + (k.v2 - k.v1) * j / 8;
          double want[3], got[3];
          ASSERT_EQ(ac_EvalGeom(g.get(), u, v, want), 0);
          ASSERT_EQ(nfGtPtVc(nullptr, s.get(), k.mu(u), k.mv(v), got, nullptr, nullptr), 0);
          EXPECT_LE(Dist(want, got), 1e-11) << k.name << " " << u << " " << v;
        }
    }
    ASSERT_EQ(ac_SetNbfType(s.get(), -1, 1), 0);
    const double tol[3] = {1e-7, 1e-9, 1e-6};
    ASSERT_EQ(lmRecogniseSurface(tol, s.get()), 0) << k.name << " sense " << sense;
    ac_GetNbfType(s.get(), &type);
    ac_GetNbfNormalDirection(s.get(), &nd);
    EXPECT_EQ(type, k.kind) << k.name;
    EXPECT_EQ(nd, k.kind == 1 ? 1 : sense) << k.name;
    const LmGeom* d = nullptr;
    double o[3], d1[3], d2[3], d3[3], r = 0, r2 = 0, bnd[4];
    switch (k.kind) {
      case 1:
        ASSERT_EQ(ac_GetNbfPlane(s.get(), &d), 0);
        ASSERT_EQ(ac_GetPlaneAll(d, o, d1, d2, d3, bnd), 0);
        EXPECT_NEAR(d3[2], sense ? 1 : -1, 1e-12);
        // The area (3 - (-1)) * (2 - 0) = 8 is compared rather than the four bounds, so the check
        // holds even if the two directions trade places or the origin moves within the plane.
        EXPECT_NEAR((bnd[1] - bnd[0]) * (bnd[3] - bnd[2]), 8, 1e-9);
        break;
      case 2:
        ASSERT_EQ(ac_GetNbfCylinder(s.get(), &d), 0);
        ASSERT_EQ(ac_GetCylinderAll(d, o, d1, d2, d3, &r), 0);
        EXPECT_NEAR(r, 4, 1e-8);
        EXPECT_NEAR(std::fabs(d3[2]), 1, 1e-9);
        // Any point on the axis is a valid cylinder origin. The axis is parallel to z, so only the
        // x and y offsets have to vanish.
        EXPECT_NEAR(std::hypot(o[0] - O[0], o[1] - O[1]), 0, 1e-8);
        break;
      case 3: {
        ASSERT_EQ(ac_GetNbfCone(s.get(), &d), 0);
        double alpha = 0, t = 0;
        ASSERT_EQ(ac_GetConeAll(d, o, d1, d2, d3, &alpha, &t), 0);
        // A cone's apex is unique, so the full distance is checked, and below it the axis is
        // compared with its sign.
        EXPECT_LE(Dist(o, O), 1e-7);
        EXPECT_NEAR(alpha, 0.4, 1e-9);
        EXPECT_NEAR(d3[2], 1, 1e-9);
        break;
      }
      case 4:
        ASSERT_EQ(ac_GetNbfSphere(s.get(), &d), 0);
        ASSERT_EQ(ac_GetSphereAll(d, o, d1, d2, d3, &r), 0);
        EXPECT_LE(Dist(o, O), 1e-8);
        EXPECT_NEAR(r, 3, 1e-8);
        break;
      case 5:
        ASSERT_EQ(ac_GetNbfTorus(s.get(), &d), 0);
        ASSERT_EQ(ac_GetTorusAll(d, o, d1, d2, d3, &r, &r2), 0);
        EXPECT_LE(Dist(o, O), 1e-7);
        EXPECT_NEAR(r, 5, 1e-7);
        EXPECT_NEAR(r2, 1.5, 1e-7);
        EXPECT_EQ(ac_TorusIsLemon(d), 0);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SurfKinds, ::testing::ValuesIn(surfCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the two swept kinds, whose shape depends on a stored curve. The revolution is compared
// with its formula and must give its profile back; the extrusion is stripped of its form and must
// be recognised in both senses, with the rotation flag telling them apart.
TEST(SweptForms, RevolutionAndExtrusionKeepProfileAndOrientation) {
  const double cp[] = {2, 0, 0, 1, 3, 0, 1, 1, 2.5, 0, 2, 1};
  const double kn[] = {0, 0, 0, 1, 1, 1};
  LmCurve* p0 = nullptr;
  ASSERT_EQ(nwStNURB(3, 3, cp, kn, &p0), 0);
  CurveP prof(p0);
  LmGeom* g0 = nullptr;
  ASSERT_EQ(ac_CreateRevolution(O, X, Y, Z, 0, kPi, 0, 1, prof.get(), &g0), 0);
  GeomP g(g0);
  LmSurface* s0 = nullptr;
  ASSERT_EQ(lmSurfaceFromGeom(g.get(), 1, &s0), 0);
  SurfP s(s0);
  for (double u : {0.0, 1.0, 2.5})
    for (double v : {0.0, 0.3, 1.0}) {
      double want[3], got[3];
      ac_EvalGeom(g.get(), u, v, want);
      // The half turn is two segments, so u needs the arc mapping. v is the profile's own
      // parameter and passes through unchanged.
      nfGtPtVc(nullptr, s.get(), arcParam(0, kPi, u), v, got, nullptr, nullptr);
      EXPECT_LE(Dist(want, got), 1e-12);
    }
  int rot = -1;
  ac_GetNbfRotationParam(s.get(), &rot);
  EXPECT_EQ(rot, 0);
  const LmGeom* d = nullptr;
  ASSERT_EQ(ac_GetNbfRevolution(s.get(), &d), 0);
  double p[3], ax[3], ts = 0, te = 0;
  LmCurve* gen = nullptr;
  ASSERT_EQ(ac_GetRevolutionAll(d, p, ax, &gen, &ts, &te), 0);
  EXPECT_TRUE(lmCurveEqual(gen, prof.get()));
  // The generator handed out is separate from the handle prof and is released here by the caller.
  nwFreNbs(gen);

  // Extrusion of the same profile; recognised from a bare NURBS in both parameter orders.
  const double flatCp[] = {2, 0, 0, 1, 3, 1, 0, 1, 2.5, 2, 0, 1};
  // This curve lies in z = 0, and the direction D has a z part, so the sweep leaves the curve's
  // plane and gives a real surface. p0 can be reused because prof already holds the first curve.
  ASSERT_EQ(nwStNURB(3, 3, flatCp, kn, &p0), 0);
  CurveP dirx(p0);
  const double D[3] = {0, 0.5, 2};
  ASSERT_EQ(ac_CreateTabCyl(D, dirx.get(), 0, 3, 0, 1, &g0), 0);
  GeomP gt(g0);
  for (int sense = 1; sense >= 0; --sense) {
    ASSERT_EQ(lmSurfaceFromGeom(gt.get(), sense, &s0), 0);
    SurfP e(s0);
    ac_SetNbfType(e.get(), -1, 0);
    const double tol[3] = {1e-7, 1e-9, 1e-6};
    ASSERT_EQ(lmRecogniseSurface(tol, e.get()), 0);
    int type = 0;
    ac_GetNbfType(e.get(), &type);
    EXPECT_EQ(type, 7);
    ac_GetNbfRotationParam(e.get(), &rot);
    // The flag follows the sense here, 1 then 0, whereas the revolution above reports 0 for sense
    // 1.
    EXPECT_EQ(rot, sense);
  }
}

// Forty trials cycle through six kinds in random frames. Each form is tried twice: unchanged it
// must be recognised with its parameters, and with one control point moved it must not be. The
// fixed seed makes a failing trial number repeatable.
TEST(Recognition, RandomFormsAreFoundAndPerturbedOnesAreNot) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> U(-1, 1), R(0.5, 20);
  const double tol[3] = {1e-6, 1e-9, 1e-5};
  // Builds a right-handed orthonormal frame: x is a scaled to length 1, y is b less its part along
  // x, also scaled, and z is x cross y. It needs a nonzero a and a b not parallel to it. The order
  // of the draws matters, since an extra draw changes every later trial.
  auto randFrame = [&](double* o, double* x, double* y, double* z) {
    double a[3] = {U(rng), U(rng), U(rng)}, b[3] = {U(rng), U(rng), U(rng)};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int i = 0; i < 3; ++i) {
      o[i] = 50 * U(rng);
      x[i] = a[i] / la;
    }
    const double dp = b[0] * x[0] + b[1] * x[1] + b[2] * x[2];
    for (int i = 0; i < 3; ++i) y[i] = b[i] - dp * x[i];
    const double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    for (int i = 0; i < 3; ++i) y[i] /= ly;
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
  };
  for (int trial = 0; trial < 40; ++trial) {
    double o[3], x[3], y[3], z[3];
    randFrame(o, x, y, z);
    // The factor runs from 0.2 to 0.7, so r2 stays below r. That keeps r the major radius of the
    // ellipse and keeps the torus from crossing itself, as the checks below assume.
    const double r = R(rng), r2 = r * (0.2 + 0.5 * (U(rng) + 1) / 2);
    // Full turns have several segments, so moving one control point leaves the form.
    LmGeom* g = nullptr;
    // Kinds 2 to 5 equal the surface type numbers and are compared directly. The curve kinds 0 and
    // 1 stand for types 3 and 4.
    const int kind = trial % 6;
    bool surf = kind >= 2;
    switch (kind) {
      case 0: ASSERT_EQ(ac_CreateCircle(o, x, y, r, 0, 2 * kPi, &g), 0); break;
      case 1: ASSERT_EQ(ac_CreateEllipse(o, x, y, r, r2, 0, 2 * kPi, &g), 0); break;
      case 2: ASSERT_EQ(ac_CreateCylinder(o, x, y, z, r, 0, 2 * kPi, 0, r, &g), 0); break;
      case 3: ASSERT_EQ(ac_CreateCone(o, x, y, z, 0.2 + (U(rng) + 1) / 2, 0, 2 * kPi, r, 2 * r, &g), 0); break;
      case 4: ASSERT_EQ(ac_CreateSphere(o, x, y, z, r, 0, 2 * kPi, 0, kPi, &g), 0); break;
      case 5: ASSERT_EQ(ac_CreateTorus(o, x, y, z, r, r2, 0, 2 * kPi, 0, 2 * kPi, &g), 0); break;
    }
    GeomP hg(g);
    for (int perturb = 0; perturb < 2; ++perturb) {
      std::vector<std::uint8_t> img;
      if (!surf) {
        LmCurve* c = nullptr;
        ASSERT_EQ(lmCurveFromGeom(g, &c), 0);
        CurveP hc(c);
        int n = 0, ord = 0;
        ac_GetNbcNumCpt(c, &n);
        ac_GetNbcOrder(c, &ord);
        // The curve is rebuilt from its points and knots alone, so no form can travel along with
        // it.
        std::vector<double> cp(4 * n), kn(n + ord);
        for (int i = 0; i < n; ++i) ac_GetNbcCptHom(c, i, &cp[4 * i]);
        for (int i = 0; i < n + ord; ++i) ac_GetNbcKnot(c, i, &kn[i]);
        // Moves the fourth point along z by a thousandth of r. Homogeneous coordinates carry the
        // weight, so the shift is multiplied by it. With r at least 0.5 the move is 5e-4 or more,
        // 500 times the first tolerance.
        if (perturb) cp[4 * 3 + 2] += 1e-3 * r * cp[4 * 3 + 3];
        LmCurve* bare = nullptr;
        ASSERT_EQ(nwStNURB(ord, n, cp.data(), kn.data(), &bare), 0);
        CurveP hb(bare);
        const int rc = lmRecogniseCurve(tol, bare);
        int type = 0;
        ac_GetNbcType(bare, &type);
        if (perturb) {
          // Two outcomes pass: the recogniser refuses the curve, or it settles on another type.
          EXPECT_TRUE(rc != 0 || type != (kind == 0 ? 3 : 4)) << trial;
          continue;
        }
        ASSERT_EQ(rc, 0) << trial;
        EXPECT_EQ(type, kind == 0 ? 3 : 4) << trial;
        const LmGeom* d = nullptr;
        double c1[3], u[3], v[3], a = 0, b = 0;
        if (kind == 0) {
          ASSERT_EQ(ac_GetNbcCircle(bare, &d), 0);
          ASSERT_EQ(ac_GetCircleParam(d, c1, u, v, &a), 0);
          EXPECT_NEAR(a, r, 1e-8 * r);
        } else {
          ASSERT_EQ(ac_GetNbcEllipse(bare, &d), 0);
          ASSERT_EQ(ac_GetEllipseParam(d, c1, u, v, &a, &b), 0);
          EXPECT_NEAR(a, r, 1e-7 * r);
          EXPECT_NEAR(b, r2, 1e-7 * r);
        }
        EXPECT_LE(Dist(c1, o), 1e-7 * r);
        // Same plane, same sense of travel.
        const double nz = (u[1] * v[2] - u[2] * v[1]) * z[0] + (u[2] * v[0] - u[0] * v[2]) * z[1] +
                          (u[0] * v[1] - u[1] * v[0]) * z[2];
        EXPECT_NEAR(nz, 1, 1e-9);
      } else {
        LmSurface* s = nullptr;
        ASSERT_EQ(lmSurfaceFromGeom(g, 1, &s), 0);
        SurfP hs(s);
        if (perturb) {
          int nu = 0, nv = 0, ou = 0, ov = 0;
          ac_GetNbfNumCpt(s, 0, &nu);
          ac_GetNbfNumCpt(s, 1, &nv);
          ac_GetNbfOrder(s, 0, &ou);
          ac_GetNbfOrder(s, 1, &ov);
          std::vector<double> net(4 * nu * nv), ku(nu + ou), kv(nv + ov);
          for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) ac_GetNbfCntrolPoint(s, i, j, &net[4 * (i * nv + j)]);
          for (int i = 0; i < nu + ou; ++i) ac_GetNbfKnot(s, 0, i, &ku[i]);
          for (int i = 0; i < nv + ov; ++i) ac_GetNbfKnot(s, 1, i, &kv[i]);
          // v runs fastest in the net, so this is the point at u index 3, v index 1; with nv = 2
          // that is point 7, whose x is entry 28. Index 1 exists for any nv, as a direction has at
          // least two points.
          net[4 * (3 * nv + 1) + 0] += 1e-3 * r * net[4 * (3 * nv + 1) + 3];
          LmSurface* bare = nullptr;
          ASSERT_EQ(nfStNURB(ou, ov, nu, nv, net.data(), ku.data(), kv.data(), &bare), 0);
          SurfP hb(bare);
          const int rc = lmRecogniseSurface(tol, bare);
          int type = 0;
          ac_GetNbfType(bare, &type);
          EXPECT_TRUE(rc != 0 || type != kind) << trial;
          continue;
        }
        ac_SetNbfType(s, -1, 1);
        ASSERT_EQ(lmRecogniseSurface(tol, s), 0) << trial << " kind " << kind;
        int type = 0;
        ac_GetNbfType(s, &type);
        EXPECT_EQ(type, kind) << trial;
        const LmGeom* d = nullptr;
        double c1[3], d1[3], d2[3], d3[3], a = 0, b = 0;
        switch (kind) {
          case 2:
            ASSERT_EQ(ac_GetNbfCylinder(s, &d), 0);
            ASSERT_EQ(ac_GetCylinderAll(d, c1, d1, d2, d3, &a), 0);
            EXPECT_NEAR(a, r, 1e-7 * r);
            break;
          case 3:
            ASSERT_EQ(ac_GetNbfCone(s, &d), 0);
            ASSERT_EQ(ac_GetConeAll(d, c1, d1, d2, d3, &a, &b), 0);
            EXPECT_LE(Dist(c1, o), 1e-6 * r);
            break;
          case 4:
            ASSERT_EQ(ac_GetNbfSphere(s, &d), 0);
            ASSERT_EQ(ac_GetSphereAll(d, c1, d1, d2, d3, &a), 0);
            EXPECT_NEAR(a, r, 1e-7 * r);
            EXPECT_LE(Dist(c1, o), 1e-7 * r);
            break;
          case 5:
            ASSERT_EQ(ac_GetNbfTorus(s, &d), 0);
            ASSERT_EQ(ac_GetTorusAll(d, c1, d1, d2, d3, &a, &b), 0);
            EXPECT_NEAR(a, r, 1e-6 * r);
            EXPECT_NEAR(b, r2, 1e-6 * r);
            EXPECT_LE(Dist(c1, o), 1e-6 * r);
            break;
        }
        // A sphere has no distinguished axis, so its frame is not compared. For the other kinds
        // either direction of the axis passes.
        if (kind != 4) {
          EXPECT_NEAR(std::fabs(d3[0] * z[0] + d3[1] * z[1] + d3[2] * z[2]), 1, 1e-8);
        }
      }
    }
  }
}

// Any two coaxial circles lie on one sphere, so a narrow band of a cone (or a cylinder)
// fits the sphere through its edges within a loose tolerance; its normals do not. Bands
// of random cones stay cones, bands of random spheres stay spheres.
TEST(Recognition, NarrowConeAndSphereBandsKeepTheirKind) {
  std::mt19937 rng(7301);
  std::uniform_real_distribution<double> U(-1, 1), W(0.01, 0.08);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    double o[3], x[3], y[3], z[3];
    // The z part of a lies between 1 and 3, so its length is never below 1 and the axis never
    // comes near the x direction. The projection of (1, 0, 0) used below therefore keeps a length
    // of at least 0.7.
    const double a[3] = {U(rng), U(rng), U(rng) + 2}, la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int i = 0; i < 3; ++i) {
      o[i] = 50 * U(rng);
      z[i] = a[i] / la;
    }
    const double t[3] = {1, 0, 0};
    const double dp = t[0] * z[0];
    for (int i = 0; i < 3; ++i) x[i] = t[i] - dp * z[i];
    const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (int i = 0; i < 3; ++i) x[i] /= lx;
    y[0] = z[1] * x[2] - z[2] * x[1];
    y[1] = z[2] * x[0] - z[0] * x[2];
    y[2] = z[0] * x[1] - z[1] * x[0];
    // Every third trial is a full turn, the others span 0.3 pi to 1.3 pi. With cones on even
    // trials, both kinds get closed and open bands.
    const double u2 = trial % 3 == 0 ? 2 * kPi : kPi * (0.3 + (U(rng) + 1) / 2);
    const bool cone = trial % 2 == 0;
    LmGeom* g = nullptr;
    double loose = 0;
    if (cone) {
      const double alpha = kPi / 4 + 0.5 * U(rng), v1 = 20 + 10 * U(rng), v2 = v1 * (1 + W(rng));
      ASSERT_EQ(ac_CreateCone(o, x, y, z, alpha, 0, u2, v1, v2, &g), 0);
      // Off-set of the middle circle from the sphere through the edge circles, in the
      // cone's (axial, radial) profile.
      const double h1 = v1, r1 = v1 * std::tan(alpha), h2 = v2, r2 = v2 * std::tan(alpha);
      const double hm = (h1 + h2) / 2, rm = (r1 + r2) / 2;
      // Centre on the axis at equal distance from both edge circles. For alpha = pi/4, v1 = 20, v2
      // = 21 the circles are (20, 20) and (21, 21), so hc = (882 - 800) / 2 = 41 and the sphere
      // radius is hypot(21, 20) = 29.
      const double hc = (h2 * h2 + r2 * r2 - h1 * h1 - r1 * r1) / (2 * (h2 - h1));
      const double rs = std::hypot(h1 - hc, r1);
      // In the same example the middle circle is 28.991 from the centre, 0.0086 off the sphere, so
      // the tolerance becomes 0.034. Four times the gap makes the wrong sphere fit by distance,
      // leaving the normals to decide.
      loose = 4 * std::fabs(std::hypot(hm - hc, rm) - rs);
    } else {
      // The band starts between 0.3 and 2.3 and is at most 0.08 wide, so it stays clear of both
      // poles at 0 and pi.
      const double r = 10 + 5 * U(rng), v1 = 0.3 + 2 * (U(rng) + 1) / 2, v2 = v1 + W(rng);
      ASSERT_EQ(ac_CreateSphere(o, x, y, z, r, 0, u2, v1, v2, &g), 0);
      loose = 1e-3 * r;
    }
    GeomP hg(g);
    LmSurface* s = nullptr;
    ASSERT_EQ(lmSurfaceFromGeom(g, 1, &s), 0);
    SurfP hs(s);
    ac_SetNbfType(s, -1, 1);
    const double tol[3] = {std::max(loose, 1e-6), 1e-9, 1e-5};
    ASSERT_EQ(lmRecogniseSurface(tol, s), 0);
    int type = 0;
    ac_GetNbfType(s, &type);
    EXPECT_EQ(type, cone ? LM_CONE : LM_SPHERE);
  }
}

// A surface marked free form keeps its NURBS, even when it is exactly a plane.
TEST(Recognition, FreeFormIsNotRecognised) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  LmGeom* g = nullptr;
  ASSERT_EQ(ac_CreateCylinder(o, x, y, z, 5, 0, kPi, 0, 3, &g), 0);
  GeomP hg(g);
  LmSurface* s = nullptr;
  ASSERT_EQ(lmSurfaceFromGeom(g, 1, &s), 0);
  SurfP hs(s);
  ASSERT_EQ(ac_SetNbfType(s, LM_FREEFORM, 1), 0);
  int type = -1;
  ac_GetNbfType(s, &type);
  EXPECT_EQ(type, LM_FREEFORM);
  // The refusal comes from the free-form mark, not from the null tolerance: the same call succeeds
  // below once the type is back to -1.
  EXPECT_NE(lmRecogniseSurface(nullptr, s), 0);
  const LmGeom* d = nullptr;
  EXPECT_NE(ac_GetNbfCylinder(s, &d), 0);
  // Unknown again: found.
  ASSERT_EQ(ac_SetNbfType(s, -1, 1), 0);
  ASSERT_EQ(lmRecogniseSurface(nullptr, s), 0);
  ac_GetNbfType(s, &type);
  EXPECT_EQ(type, LM_CYLINDER);
}

// Each call breaks one rule and must return nonzero while leaving its output pointer null, which
// the checks on g and c confirm after each group. A new constructor rule belongs before those
// checks.
TEST(Degenerate, BadInputFailsWithoutNaN) {
  const double zero[3] = {0, 0, 0}, nan3[3] = {NAN, 0, 0};
  LmGeom* g = nullptr;
  EXPECT_NE(ac_CreateLine(O, zero, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateLine(O, X, 1, 1, &g), 0);
  EXPECT_NE(ac_CreateLine(nan3, X, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateCircle(O, X, Y, 0, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateCircle(O, X, X, 1, 0, 1, &g), 0);  // parallel axes
  EXPECT_NE(ac_CreateEllipse(O, X, Y, 1, -1, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateParabola(O, X, Y, 0, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateCylinder(O, X, Y, zero, 1, 0, 1, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateCylinder(O, X, Y, Z, 0, 0, 1, 0, 1, &g), 0);
  // The half angles 0 and pi/2 are the limits where a cone turns into a line or a plane, so both
  // ends of the range are refused.
  EXPECT_NE(ac_CreateCone(O, X, Y, Z, 0, 0, 1, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateCone(O, X, Y, Z, kPi / 2, 0, 1, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateSphere(O, X, Y, Z, 0, 0, 1, 0, 1, &g), 0);
  EXPECT_NE(ac_CreateTorus(O, X, Y, Z, 1, 0, 0, 1, 0, 1, &g), 0);
  EXPECT_NE(ac_CreatePlane(O, Z, Y, Z, 0, 1, 0, 1, &g), 0);  // x along the normal
  EXPECT_EQ(g, nullptr);

  const double cp[] = {0, 0, 0, 1, 1, 0, 0, 1, 2, 1, 0, 1};
  const double kn[] = {0, 0, 0, 1, 1, 1};
  LmCurve* c = nullptr;
  EXPECT_NE(nwStNURB(1, 3, cp, kn, &c), 0);          // degree 0
  EXPECT_NE(nwStNURB(3, 2, cp, kn, &c), 0);          // fewer points than the order
  const double shortKn[] = {0, 0, 1, 1, 1, 1};
  EXPECT_NE(nwStNURB(4, 3, cp, shortKn, &c), 0);     // knot vector of the wrong length for order 4
  const double down[] = {0, 0, 0, 1, 0.5, 1};
  EXPECT_NE(nwStNURB(3, 3, cp, down, &c), 0);        // decreasing knots
  const double flat[] = {1, 1, 1, 1, 1, 1};
  EXPECT_NE(nwStNURB(3, 3, cp, flat, &c), 0);        // empty range
  double w0[12];
  std::copy(cp, cp + 12, w0);
  w0[7] = 0;
  EXPECT_NE(nwStNURB(3, 3, w0, kn, &c), 0);          // weight 0
  // NaN needs its own case next to zero, because comparisons such as w <= 0 are false for it.
  w0[7] = NAN;
  EXPECT_NE(nwStNURB(3, 3, w0, kn, &c), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(nfStNURB(3, 1, 3, 1, cp, kn, kn, nullptr), 0);

  // A line through two coincident points is refused; a point is not a curve form.
  EXPECT_NE(nwCvLnNb(nullptr, 0, O, O, &c), 0);
  LmCurve* dot = nullptr;
  const double same[] = {1, 2, 3, 1, 1, 2, 3, 1};
  const double k2[] = {0, 0, 1, 1};
  // Coincident points still make a valid NURBS. It has to be accepted and evaluate to finite
  // values, though recognition finds no form in it.
  ASSERT_EQ(nwStNURB(2, 2, same, k2, &dot), 0);
  CurveP hd(dot);
  EXPECT_NE(lmRecogniseCurve(nullptr, dot), 0);
  double p[3];
  ASSERT_EQ(nwGtPtVc(nullptr, dot, 0.5, p, nullptr, nullptr), 0);
  EXPECT_TRUE(std::isfinite(p[0]));
}

// The variable g is reused for each form, while the handles keep the earlier ones; the cone is
// therefore reached through hc once the torus loop has overwritten g.
TEST(FormDetails, ConePlacementTorusKindAndUnboundedHyperbola) {
  LmGeom* g = nullptr;
  // Cone from the apex, as the importer builds it; t defaults to v1, or the placement given.
  ASSERT_EQ(ac_CreateCone(O, X, Y, Z, kPi / 6, 0, 2 * kPi, 20, 30, &g), 0);
  GeomP hc(g);
  double a[3], d1[3], d2[3], d3[3], alpha = 0, t = 0;
  ASSERT_EQ(ac_GetConeAll(g, a, d1, d2, d3, &alpha, &t), 0);
  EXPECT_EQ(t, 20);
  ASSERT_EQ(ac_SetConeRefDistance(g, -20), 0);
  ASSERT_EQ(ac_GetConeAll(g, a, d1, d2, d3, &alpha, &t), 0);
  EXPECT_EQ(t, -20);

  // Self-intersecting torus: the spindle is the lemon, the outer part the apple.
  const double c = std::acos(-1.0 / 2.0);
  // The tube meets the axis where major + minor * cos(v) = 0; for 1 and 2 that is v = 2 pi / 3.
  // Between c and 2 pi - c the radius is negative (1 - 2 = -1 at pi), giving the lemon, 1. From -c
  // to c it reaches 3, giving the apple, 2. The 5, 1 ring never meets the axis and gives 0.
  struct {
    double major, minor, v1, v2;
    int want;
  } tori[] = {{5, 1, 0, 2 * kPi, 0}, {1, 2, c, 2 * kPi - c, 1}, {1, 2, -c, c, 2}};
  for (const auto& k : tori) {
    ASSERT_EQ(ac_CreateTorus(O, X, Y, Z, k.major, k.minor, 0, 2 * kPi, k.v1, k.v2, &g), 0);
    GeomP ht(g);
    EXPECT_EQ(ac_TorusIsLemon(g), k.want);
  }
  // A form that is not a torus answers -1, distinct from the ring's 0.
  EXPECT_EQ(ac_TorusIsLemon(hc.get()), -1);

  // An unbounded hyperbola becomes a finite arc with finite control points.
  ASSERT_EQ(ac_CreateHyperbola(O, X, Y, 2, 1, -kPi / 2, kPi / 2, &g), 0);
  GeomP hh(g);
  double t1 = 0, t2 = 0;
  ac_GetCurveRange(g, &t1, &t2);
  // The curve runs to infinity at both requested ends, so the stored range must already lie
  // strictly inside them before the conversion to NURBS.
  EXPECT_GT(t1, -kPi / 2);
  EXPECT_LT(t2, kPi / 2);
  LmCurve* cv = nullptr;
  ASSERT_EQ(lmCurveFromGeom(g, &cv), 0);
  CurveP hcv(cv);
  double e = 0, end[3];
  ac_GetNbcEndParam(cv, &e);
  ASSERT_EQ(nwGtPtVc(nullptr, cv, e, end, nullptr, nullptr), 0);
  const double along = (end[0] - O[0]) * X[0] + (end[1] - O[1]) * X[1] + (end[2] - O[2]) * X[2];
  EXPECT_NEAR(along, 20, 1e-9);  // a cosh(u) with cosh(u) = 10
  // A range that runs backwards is refused, not swapped.
  EXPECT_NE(ac_CreateHyperbola(O, X, Y, 2, 1, 1.0, 0.5, &g), 0);
}

}  // namespace
