// Curve and surface operations: splitting, trimming, reversal, transforms, clamping,
// standard knots, lengths, boxes and plane intersections keep the geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "lumo.h"
#include "test_support/lumo_ptr.h"
#include "test_support/numeric.h"

namespace {

constexpr double kPi = std::numbers::pi;
using test_support::CurveP;
using test_support::GeomP;
using test_support::SurfP;

// These serve as the centre and the axes of the circles and the torus, so the geometry made here
// sits about the origin and expected values can be worked out by hand.
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

// Builds the analytic arc first and converts it to a curve. The analytic object is released when
// hg goes out of scope, and only the curve passes to the caller. EXPECT is used because an ASSERT
// cannot return from a function that has a value.
CurveP circle(double r, double t1, double t2) {
  LmGeom* g = nullptr;
  EXPECT_EQ(ac_CreateCircle(O, X, Y, r, t1, t2, &g), 0);
  GeomP hg(g);
  LmCurve* c = nullptr;
  EXPECT_EQ(lmCurveFromGeom(g, &c), 0);
  return CurveP(c);
}

// A cubic with an unclamped (uniform) knot vector.
CurveP uniformCubic() {
  // Six control points of four numbers each: x, y, z and a weight of 1.
  const double cp[] = {0, 0, 0, 1, 1, 2, 0, 1, 2, -1, 1, 2, 3, 1, 0, 1, 4, 0, 2, 1, 5, 3, 0, 1};
  // Ten knots for order 4 and six points. The curve runs from knot 3 to knot 6, which is 0 to 3,
  // and the knots outside that only shape the basis at the ends.
  const double kn[] = {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6};
  LmCurve* c = nullptr;
  EXPECT_EQ(nwStNURB(4, 6, cp, kn, &c), 0);
  return CurveP(c);
}

// An ASSERT here leaves only this helper: the calling test goes on, marked as failed, with p not
// filled in.
void pt(const LmCurve* c, double t, double p[3]) { ASSERT_EQ(nwGtPtVc(nullptr, c, t, p, nullptr, nullptr), 0); }
using test_support::Dist;

TEST(CurveOps, SplitTrimAndReverseKeepPoints) {
  CurveP c = uniformCubic();
  LmCurve *a = nullptr, *b = nullptr;
  // 1.3 lies inside the span from 1 to 2, so the split cannot simply fall on an existing knot.
  ASSERT_EQ(nwBrkNb3(nullptr, c.get(), 1.3, &a, &b), 0);
  CurveP ha(a), hb(b);
  double p[3], q[3];
  // Both halves keep the parameters of the whole curve, so the same t is asked of each. The split
  // parameter 1.3 is tried on both sides to show that they still meet.
  for (double t : {0.0, 0.7, 1.3}) {
    pt(c.get(), t, p);
    pt(a, t, q);
    EXPECT_LE(Dist(p, q), 1e-12) << t;
  }
  for (double t : {1.3, 2.2, 3.0}) {
    pt(c.get(), t, p);
    pt(b, t, q);
    EXPECT_LE(Dist(p, q), 1e-12) << t;
  }
  // The first two halves already belong to ha and hb, so passing a and b again loses nothing.
  EXPECT_NE(nwBrkNb3(nullptr, c.get(), 3.0, &a, &b), 0);  // not interior

  LmCurve* t = nullptr;
  ASSERT_EQ(nwTrmNbs(nullptr, c.get(), 0.5, 2.5, &t), 0);
  CurveP ht(t);
  double s = 0, e = 0;
  ac_GetNbcStartParam(t, &s);
  ac_GetNbcEndParam(t, &e);
  // The comparison is exact: the trimmed curve must carry the requested ends themselves, not
  // values near them.
  EXPECT_EQ(s, 0.5);
  EXPECT_EQ(e, 2.5);
  // A range given backwards must be refused, not swapped.
  EXPECT_NE(nwTrmNbs(nullptr, c.get(), 2.5, 0.5, &t), 0);

  LmCurve* r = nullptr;
  ASSERT_EQ(nwRevNbs(c.get(), &r), 0);
  CurveP hr(r);
  ac_GetNbcStartParam(r, &s);
  ac_GetNbcEndParam(r, &e);
  for (double u : {0.0, 1.1, 3.0}) {
    pt(c.get(), u, p);
    // Reversal runs the same range the other way. With ends 0 and 3, the source's point at 1.1 is
    // the reversed curve's point at 1.9.
    pt(r, s + e - u, q);
    EXPECT_LE(Dist(p, q), 1e-12);
  }
}

TEST(CurveOps, ReversedCircleKeepsAnExactForm) {
  CurveP c = circle(2, 0.5, 2.0);
  LmCurve* r = nullptr;
  ASSERT_EQ(nwRevNbs(c.get(), &r), 0);
  CurveP hr(r);
  // The form is read from inside r and gets no owner of its own here, so it is used only while hr
  // holds the curve.
  const LmGeom* d = nullptr;
  ASSERT_EQ(ac_GetNbcCircle(r, &d), 0);
  double t1, t2, p[3], q[3], e0, e1;
  ac_GetCurveRange(d, &t1, &t2);
  ac_GetNbcStartParam(r, &e0);
  ac_GetNbcEndParam(r, &e1);
  // Start is compared with start and end with end, so a form still running in the old direction
  // would fail even though it traces the same arc.
  ac_EvalGeom(d, t1, 0, p);
  pt(r, e0, q);
  EXPECT_LE(Dist(p, q), 1e-12);
  ac_EvalGeom(d, t2, 0, p);
  pt(r, e1, q);
  EXPECT_LE(Dist(p, q), 1e-12);
}

// Clamping keeps the curve over its range whatever the end knots' multiplicities: knots
// doubled as a closed curve's periodic ones (the start knot also stands before index p),
// and a full start knot behind one knot of no use.
TEST(CurveOps, ClampKeepsTheCurveOfEveryEndMultiplicity) {
  const double cp[] = {0, 0, 0, 1, 1, 2, 0, 1, 2, -1, 1, 2, 3, 1, 0, 1, 4, 0, 2, 1, 5, 3, 0, 1};
  struct Case {
    const char* name;
    double knots[10];
  };
  // With order 4 and six points the range is knot 3 to knot 6, which is 0 to 2 in both cases. In
  // the second the start knot 0 already stands four times, at indices 1 to 4, while the end knot 2
  // stands once.
  const Case cases[] = {
      {"doubled periodic knots", {-1, -1, 0, 0, 1, 1, 2, 2, 3, 3}},
      {"full start knot behind another", {-1, 0, 0, 0, 0, 1, 2, 3, 3, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LmCurve* raw = nullptr;
    ASSERT_EQ(nwStNURB(4, 6, cp, k.knots, &raw), 0);
    CurveP c(raw);
    double lo = 0, hi = 0;
    ac_GetNbcStartParam(raw, &lo);
    ac_GetNbcEndParam(raw, &hi);
    int changed = 0;
    LmCurve* cl = nullptr;
    ASSERT_EQ(nwMltTermKnt(nullptr, raw, &changed, &cl), 0);
    ASSERT_EQ(changed, 1);
    CurveP hc(cl);
    // The count is read from the clamped curve because the index of its end knots depends on it.
    int n = 0;
    ac_GetNbcNumCpt(cl, &n);
    // A clamped cubic has four equal knots at each end, at indices 0 to 3 and n to n + 3. Knots
    // never decrease, so checking the outer two of each group settles the ones between.
    double first[2], last[2];
    ac_GetNbcKnot(cl, 0, &first[0]);
    ac_GetNbcKnot(cl, 3, &first[1]);
    ac_GetNbcKnot(cl, n, &last[0]);
    ac_GetNbcKnot(cl, n + 3, &last[1]);
    EXPECT_EQ(first[0], lo);
    EXPECT_EQ(first[1], lo);
    EXPECT_EQ(last[0], hi);
    EXPECT_EQ(last[1], hi);
    double p[3], q[3];
    // Nine even samples with both ends included. Over 0 to 2 they are 0.25 apart, so they meet the
    // knot at 1 as well as points inside the spans.
    for (int i = 0; i <= 8; ++i) {
      const double t = lo + (hi - lo) * i / 8;
      pt(raw, t, p);
      pt(cl, t, q);
      EXPECT_LE(Dist(p, q), 1e-12) << t;
    }
    LmCurve* again = nullptr;
    // The flag still holds 1 from the first call, so reading 0 shows that this call set it and
    // found nothing left to clamp.
    ASSERT_EQ(nwMltTermKnt(nullptr, cl, &changed, &again), 0);
    EXPECT_EQ(changed, 0);
  }
}

TEST(CurveOps, ClampStandardKnotsLengthAndBox) {
  CurveP c = uniformCubic();
  int changed = 0;
  LmCurve* cl = nullptr;
  ASSERT_EQ(nwMltTermKnt(nullptr, c.get(), &changed, &cl), 0);
  ASSERT_EQ(changed, 1);
  CurveP hc(cl);
  double k0, k3, p[3], q[3];
  ac_GetNbcKnot(cl, 0, &k0);
  ac_GetNbcKnot(cl, 3, &k3);
  EXPECT_EQ(k0, k3);
  for (double t : {0.0, 1.5, 3.0}) {
    pt(c.get(), t, p);
    pt(cl, t, q);
    EXPECT_LE(Dist(p, q), 1e-12);
  }
  LmCurve* again = nullptr;
  ASSERT_EQ(nwMltTermKnt(nullptr, cl, &changed, &again), 0);
  EXPECT_EQ(changed, 0);

  CurveP circ = circle(3, 0, 2 * kPi);
  double len = 0;
  ASSERT_EQ(nwLenNbs(nullptr, circ.get(), 0, 2 * kPi, &len), 0);
  // The circumference at radius 3 is 6 pi, about 18.85.
  EXPECT_NEAR(len, 6 * kPi, 1e-9);
  double box[6];
  ASSERT_EQ(nwBoxNbs(nullptr, circ.get(), box), 0);
  // The box holds the three minima and then the three maxima, so index 0 is the least x and index
  // 4 the greatest y.
  EXPECT_NEAR(box[0], -3, 1e-9);
  EXPECT_NEAR(box[4], 3, 1e-9);
  // This rescales the curve's knots in place to run from 0 to 1. The length above is asked for
  // over 0 to 2 pi, so it has to be measured before this call.
  ASSERT_EQ(nwStdKnt(nullptr, circ.get()), 0);
  double s, e;
  ac_GetNbcStartParam(circ.get(), &s);
  ac_GetNbcEndParam(circ.get(), &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 1);
  int type = 0;
  ac_GetNbcType(circ.get(), &type);
  EXPECT_EQ(type, 3);
}

// The box as plain sampling gives it: 33 points a knot span through the general evaluator,
// kept within the control hull and widened by a thousandth of each extent otherwise.
void sampledBox(const LmCurve* c, int order, const std::vector<double>& cp,
                const std::vector<double>& kn, double box[6]) {
  const int n = static_cast<int>(cp.size() / 4);
  std::vector<double> br;
  // Collects the distinct knots from index order - 1 to n, the ends of the spans with length. For
  // order 2 and knots 0.1, 0.1, 0.37, 0.37, 1.3, 2.9, 2.9 this gives 0.1, 0.37, 1.3, 2.9: three
  // spans.
  for (int i = order - 1; i <= n; ++i)
    if (br.empty() || kn[i] > br.back()) br.push_back(kn[i]);
  // The bounds start inside out, so the first point sampled replaces all six.
  double b[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (size_t s = 0; s + 1 < br.size(); ++s)
    for (int i = 0; i <= 32; ++i) {
      // With a derivative asked for, the point comes through the general basis machinery.
      double p[3], d1[3];
      // The result is compared bit by bit, so the order of operations in this parameter matters: a
      // rearranged formula equal on paper can round differently and change the box.
      ASSERT_EQ(nwGtPtVc(nullptr, c, br[s] + (br[s + 1] - br[s]) * i / 32, p, d1, nullptr), 0);
      for (int k = 0; k < 3; ++k) {
        b[k] = std::min(b[k], p[k]);
        b[3 + k] = std::max(b[3 + k], p[k]);
      }
    }
  // The hull is taken over the control points divided by their weights. With positive weights the
  // curve cannot leave it.
  double h[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      h[k] = std::min(h[k], cp[4 * i + k] / cp[4 * i + 3]);
      h[3 + k] = std::max(h[3 + k], cp[4 * i + k] / cp[4 * i + 3]);
    }
  for (int k = 0; k < 3; ++k) {
    // For the line from (0, 0, 0) to (3, -1, 2) the pad in x is 0.003. The widened range -0.003 to
    // 3.003 is then cut back by the hull to exactly 0 to 3.
    const double pad = (b[3 + k] - b[k]) * 1e-3;
    box[k] = std::max(h[k], b[k] - pad);
    box[3 + k] = std::min(h[3 + k], b[3 + k] + pad);
  }
}

TEST(CurveOps, BoxHasTheBitsOfPlainSampling) {
  const double w = std::sqrt(0.5);
  struct Case {
    const char* name;
    int order;
    // The coordinates are already multiplied by the weight: 1.5e6 + 6, 0, 1.5 with weight 1.5 is
    // the point (1e6 + 4, 0, 1).
    std::vector<double> cp;  // homogeneous
    std::vector<double> knots;
  };
  const Case cases[] = {
      {"line, one span", 2, {0, 0, 0, 1, 3, -1, 2, 1}, {0, 0, 1, 1}},
      {"polyline with a doubled knot and odd spans", 2,
       {0, 0, 0, 1, 1, 2, 0, 1, 2, 2, 1, 1, -1, 0.5, 3, 1, 4, 4, 4, 1},
       {0.1, 0.1, 0.37, 0.37, 1.3, 2.9, 2.9}},
      {"quarter-circle arcs, rational quadratic, doubled knots", 3,
       {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1, -w, w, 0, w, -1, 0, 0, 1, -w, -w, 0, w, 0, -1, 0, 1,
        w, -w, 0, w, 1, 0, 0, 1},
       {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}},
      {"cubic Bezier, one span", 4, {0, 0, 0, 1, 1, 3, 0, 1, 3, -2, 1, 1, 4, 1, 1, 1},
       {-2, -2, -2, -2, 5, 5, 5, 5}},
      {"unclamped uniform cubic", 4,
       {0, 0, 0, 1, 1, 2, 0, 1, 2, -1, 1, 2, 3, 1, 0, 1, 4, 0, 2, 1, 5, 3, 0, 1},
       {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6}},
      // The point at the inner knot is an extreme: only the span the evaluator picks there
      // gives its bits.
      {"rational quadratic, extreme at the inner knot", 3,
       {1.310467529296875, 3.3853744506835937, 0.76443939208984368, 1.0920562744140625,
        1.6030426025390625, -0.0593719482421875, 0.6530914306640625, 0.593719482421875,
        2.6011062622070313, 0.69008941650390632, 0.63700561523437493, 0.5308380126953125,
        2.0791351318359377, 0.61604003906250004, -3.6192352294921877, 0.770050048828125},
       {0, 0, 0, 0.79999999999999993, 1.7, 1.7, 1.7}},
      {"rational cubic, triple interior knot, far from the origin", 4,
       {1e6, 0, 0, 1, 2e6 + 2, 2, 0, 2, 1e6 + 2, 3, 1, 1, 1.5e6 + 6, 0, 1.5, 1.5, 1e6 + 4, -1, 2, 1,
        3e6 + 15, 0, 0, 3, 1e6 + 6, 1, 1, 1},
       {1e4, 1e4, 1e4, 1e4, 1e4 + 0.3, 1e4 + 0.3, 1e4 + 0.3, 1e4 + 1.7, 1e4 + 1.7, 1e4 + 1.7,
        1e4 + 1.7}},
      {"rational quintic, uneven knots", 6,
       {0, 0, 0, 1, 0.5, 1, 0.2, 0.5, 2, 1.5, 0, 1, 4.5, 0, 3, 1.5, 4, 2, -1, 1, 2.4, 3.6, 0.6,
        0.6, 6, 1, 1, 1, 7, 0, 0, 1},
       {0, 0, 0, 0, 0, 0, 1.0 / 3, 0.7, 1.0 / 0.7, 1.0 / 0.7, 1.0 / 0.7, 1.0 / 0.7, 1.0 / 0.7,
        1.0 / 0.7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int n = static_cast<int>(k.cp.size() / 4);
    // Guards the table itself: knots must number points plus order. The quarter-circle arcs have 9
    // points of order 3 and so 12 knots.
    ASSERT_EQ(static_cast<int>(k.knots.size()), n + k.order);
    LmCurve* raw = nullptr;
    ASSERT_EQ(nwStNURB(k.order, n, k.cp.data(), k.knots.data(), &raw), 0);
    CurveP c(raw);
    double got[6], want[6];
    ASSERT_EQ(nwBoxNbs(nullptr, c.get(), got), 0);
    sampledBox(c.get(), k.order, k.cp, k.knots, want);
    // Comparing the bits is stricter than comparing the doubles, which would take 0.0 and -0.0 as
    // equal.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << i;
  }
}

TEST(CurveOps, TransformFollowsTheFormOrDropsIt) {
  CurveP c = circle(1, 0, kPi);
  // Rotation about z by 90 degrees, scale 2, translation (1, 2, 3).
  const double m[16] = {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
  // The matrix is stored by rows with the translation in the last column, and it changes the curve
  // in place. The arc's start (1, 0, 0) goes to (1, 4, 3) and its centre to (1, 2, 3).
  ASSERT_EQ(nwMtxNbs(nullptr, c.get(), m), 0);
  const LmGeom* d = nullptr;
  ASSERT_EQ(ac_GetNbcCircle(c.get(), &d), 0);
  double ce[3], u[3], v[3], r = 0, p[3], q[3];
  ac_GetCircleParam(d, ce, u, v, &r);
  EXPECT_DOUBLE_EQ(r, 2);
  EXPECT_DOUBLE_EQ(ce[2], 3);
  double s;
  ac_GetNbcStartParam(c.get(), &s);
  pt(c.get(), s, p);
  // The moved form must still begin at angle 0 where the curve begins, so its axes have to turn
  // along with the points.
  ac_EvalGeom(d, 0, 0, q);
  EXPECT_LE(Dist(p, q), 1e-12);
  // A shear turns a circle into something else: the form goes.
  const double shear[16] = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(nwMtxNbs(nullptr, c.get(), shear), 0);
  EXPECT_NE(ac_GetNbcCircle(c.get(), &d), 0);
  // The last row makes a point's weight x + 1, so (1, 0, 0) would get weight 2. Such a matrix is
  // not affine and must be refused.
  const double projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  EXPECT_NE(nwMtxNbs(nullptr, c.get(), projective), 0);
}

TEST(CurveOps, JoinOfDifferentDegreesAndPlaneIntersection) {
  CurveP arc = circle(1, 0, kPi / 2);  // ends at (0, 1, 0)
  const double a[3] = {0, 1, 0}, b[3] = {-2, 1, 0};
  LmCurve* l = nullptr;
  ASSERT_EQ(nwCvLnNb(nullptr, 0, a, b, &l), 0);
  CurveP hl(l);
  LmCurve* j = nullptr;
  ASSERT_EQ(nwConNbs(nullptr, arc.get(), l, &j), 0);
  CurveP hj(j);
  double len = 0;
  // The limits reach far beyond the curve, and the expected quarter circle plus a line of length
  // 2, about 3.571, shows that they are cut to its range.
  nwLenNbs(nullptr, j, -1e9, 1e9, &len);
  EXPECT_NEAR(len, kPi / 2 + 2, 1e-9);

  LmGeom* pl = nullptr;
  const double po[3] = {-1, 0, 0};
  // This is the plane x = -1. The arc keeps x between 0 and 1, so only the straight piece along y
  // = 1 crosses it, once, at (-1, 1, 0).
  ASSERT_EQ(ac_CreateInfinitePlane(po, Y, nullptr, X, &pl), 0);
  GeomP hp(pl);
  int n = 0;
  // There is room for four hits, with one parameter and three coordinates each. The 4 passed below
  // has to agree with these sizes.
  double prm[4], pts[12];
  ASSERT_EQ(itPlnCrv(nullptr, pl, j, &n, prm, pts, 4), 0);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(pts[0], -1, 1e-9);
  EXPECT_NEAR(pts[1], 1, 1e-9);
}

// A join of free-form pieces must not be recognised as the analytic kind it happens to fit:
// the source's B-spline would be rewritten as a conic.
TEST(CurveOps, JoinKeepsTheFreeFormMarkerOnlyWhenBothPiecesCarryIt) {
  struct Case {
    int first, second, joined;
  } cases[] = {{LM_FREEFORM, LM_FREEFORM, LM_FREEFORM}, {LM_FREEFORM, -1, -1}, {-1, LM_FREEFORM, -1}};
  for (const Case& k : cases) {
    // The two arcs meet at pi / 4 on the same unit circle, so their join fits a circle exactly and
    // only the marker can hold recognition back.
    CurveP a = circle(1, 0, kPi / 4), b = circle(1, kPi / 4, kPi / 2);
    ASSERT_EQ(ac_SetNbcType(a.get(), k.first), 0);
    ASSERT_EQ(ac_SetNbcType(b.get(), k.second), 0);
    LmCurve* j = nullptr;
    ASSERT_EQ(nwConNbs(nullptr, a.get(), b.get(), &j), 0);
    CurveP hj(j);
    // 99 is none of the expected types, so a call that wrote nothing would fail the check. The
    // type is read before recognition is tried, so it shows what the join itself set.
    int type = 99;
    ac_GetNbcType(j, &type);
    EXPECT_EQ(type, k.joined) << k.first << " + " << k.second;
    const int recognised = lmRecogniseCurve(nullptr, j);
    // Only the free-form join has a required outcome. Whether the other joins are recognised is
    // left open.
    if (k.joined == LM_FREEFORM) {
      EXPECT_NE(recognised, 0) << "a free-form join was recognised";
    }
  }
}

// Control points and points near the largest double overflow the projection's sums: its Newton
// steps come out no number, and such a parameter must not make the evaluation read past the
// control points. The projection still answers with a parameter of the curve.
TEST(CurveOps, ProjectionNearTheLargestDoubleKeepsToTheCurve) {
  // Finite by itself, but twice this is past the largest double, about 1.8e308, and becomes
  // infinite. The difference of two infinities is then no number.
  const double big = 1e308;
  struct Case {
    const char* what;
    double cp[16];  // four weighted control points
    double p[3];
  } cases[] = {
      {"control point", {0, 0, 0, 1, 1, 0, 0, 1, 2, big, 0, 1, 3, 0, 0, 1}, {1, big, 0}},
      {"point", {0, 0, 0, 1, 1, 1, 0, 1, 2, -1, 0, 1, 3, 0, 0, 1}, {big, -big, big}},
  };
  const double kn[] = {0, 0, 0, 0, 1, 1, 1, 1};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LmCurve* c = nullptr;
    ASSERT_EQ(nwStNURB(4, 4, k.cp, kn, &c), 0);
    CurveP hc(c);
    // The search is run without a starting parameter and from each end of the range, 0 and 1. The
    // cast gives the list's elements one common type.
    for (const double* start : {static_cast<const double*>(nullptr), &kn[0], &kn[7]}) {
      double t = -1, foot[3], dist = 0;
      ASSERT_EQ(lmProjectPointOnCurve(nullptr, c, k.p, start, &t, foot, &dist), 0);
      // A comparison with no number is false, so this rejects such a parameter as well as one
      // outside 0 to 1. The distance is not checked because it may itself overflow.
      EXPECT_TRUE(t >= 0 && t <= 1) << t;
    }
  }
}

TEST(SurfaceOps, SplitTransposeClampAndTransform) {
  LmGeom* g = nullptr;
  ASSERT_EQ(ac_CreateTorus(O, X, Y, Z, 5, 1, 0, 2 * kPi, 0, 2 * kPi, &g), 0);
  GeomP hg(g);
  LmSurface* s = nullptr;
  ASSERT_EQ(lmSurfaceFromGeom(g, 1, &s), 0);
  SurfP hs(s);
  LmSurface *lo = nullptr, *hi = nullptr;
  // The split is at 2.0 in the second parameter, so the point at 1.5 is looked for in the lower
  // piece and the one at 4.0 in the upper, both at unchanged parameters.
  ASSERT_EQ(nfBrkNb2(nullptr, s, 1, 2.0, &lo, &hi), 0);
  SurfP hl(lo), hh(hi);
  double p[3], q[3];
  nfGtPtVc(nullptr, s, 1.0, 1.5, p, nullptr, nullptr);
  nfGtPtVc(nullptr, lo, 1.0, 1.5, q, nullptr, nullptr);
  EXPECT_LE(Dist(p, q), 1e-12);
  nfGtPtVc(nullptr, s, 1.0, 4.0, p, nullptr, nullptr);
  nfGtPtVc(nullptr, hi, 1.0, 4.0, q, nullptr, nullptr);
  EXPECT_LE(Dist(p, q), 1e-12);
  int type = 0;
  ac_GetNbfType(hi, &type);
  EXPECT_EQ(type, 5);

  LmSurface* t = nullptr;
  ASSERT_EQ(nfTrpNbf(s, &t), 0);
  SurfP ht(t);
  // Transposing swaps the two parameters, so (1.5, 1.0) here is the point (1.0, 1.5) of the
  // source.
  nfGtPtVc(nullptr, t, 1.5, 1.0, q, nullptr, nullptr);
  nfGtPtVc(nullptr, s, 1.0, 1.5, p, nullptr, nullptr);
  EXPECT_LE(Dist(p, q), 1e-12);
  int nd = -1;
  ac_GetNbfNormalDirection(t, &nd);
  EXPECT_EQ(nd, 0);

  const double mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The surface is changed in place, so every comparison with s from here on is with the mirrored
  // torus. The split and transpose checks rely on coming before it.
  ASSERT_EQ(nfMtxNbf(nullptr, s, mirror), 0);
  ac_GetNbfNormalDirection(s, &nd);
  EXPECT_EQ(nd, 0);  // a mirror turns the parametric normal against the natural one
  int changed = 1;
  LmSurface* c = nullptr;
  ASSERT_EQ(nfMltTermKnt(nullptr, s, &changed, &c), 0);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(nfStdKnt(nullptr, 2, s), 0);
  double e = 0;
  ac_GetNbfEndParam(s, 1, &e);
  EXPECT_EQ(e, 1);
  int d0 = 0, d1 = 0;
  ASSERT_EQ(nfGetInt(s, &d0, &d1), 0);
  EXPECT_EQ(d0, 2);
  LmSurface* ap = nullptr;
  const double tol[3] = {1e-6, 1e-9, 1e-4};
  ASSERT_EQ(mkApNb40(tol, 0, 1, s, &ap), 0);
  SurfP ha(ap);
  // The flags start at 1, so the zero sum below has to come from the calls and means that neither
  // direction is rational.
  int r0 = 1, r1 = 1, o0 = 0;
  ac_GetNbfRational(ap, 0, &r0);
  ac_GetNbfRational(ap, 1, &r1);
  ac_GetNbfOrder(ap, 0, &o0);
  EXPECT_EQ(r0 + r1, 0);
  EXPECT_LE(o0, 4);
  nfGtPtVc(nullptr, ap, 0.3, 0.6, q, nullptr, nullptr);
  nfGtPtVc(nullptr, s, 0.3, 0.6, p, nullptr, nullptr);
  // This bound is far wider than the 1e-12 used elsewhere because a torus has no exact polynomial
  // form: the surface is an approximation, compared at the same parameters.
  EXPECT_LE(Dist(p, q), 1e-3);
}

// Clamping a surface changes it exactly where an end knot falls short of full multiplicity,
// in either direction, and keeps its points.
TEST(SurfaceOps, ClampChangesOnlyWhatAnEndKnotLacks) {
  struct Case {
    const char* name;
    // Order 3 needs 4 + 3 = 7 knots along u and 3 + 3 = 6 along v.
    double u[7], v[6];
    int changed;
  };
  const Case cases[] = {
      {"clamped both ways", {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1}, 0},
      {"open start of u", {-2, -1, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1}, 1},
      {"open end of u", {0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 1, 1, 1}, 1},
      {"open end of v", {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 2}, 1},
      {"open start of v", {0, 0, 0, 1, 2, 2, 2}, {-1, 0, 0, 1, 1, 1}, 1},
  };
  // Quadratic both ways: 4 by 3 points, weights 1.
  std::vector<double> net;
  // The second index runs fastest. The heights (i * j) % 3 are uneven, for example 2 at (1, 2) and
  // 0 at (3, 2), so a misplaced row or column would move the surface.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) net.insert(net.end(), {double(i), double(j), double((i * j) % 3), 1});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LmSurface* raw = nullptr;
    ASSERT_EQ(nfStNURB(3, 3, 4, 3, net.data(), k.u, k.v, &raw), 0);
    SurfP s(raw);
    int changed = -1;
    LmSurface* c = nullptr;
    ASSERT_EQ(nfMltTermKnt(nullptr, raw, &changed, &c), 0);
    EXPECT_EQ(changed, k.changed);
    if (!changed) {
      // When nothing changes no new surface is handed back, so there is nothing to own or compare.
      EXPECT_EQ(c, nullptr);
      continue;
    }
    ASSERT_NE(c, nullptr);
    SurfP hc(c);
    // The range is read from the unclamped surface: 0 to 2 along u and 0 to 1 along v in every
    // case, since the open knots lie outside it.
    double u0, u1, v0, v1;
    ac_GetNbfStartParam(raw, 0, &u0);
    ac_GetNbfEndParam(raw, 0, &u1);
    ac_GetNbfStartParam(raw, 1, &v0);
    ac_GetNbfEndParam(raw, 1, &v1);
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) {
        const double u = u0 + (u1 - u0) * i / 4, v = v0 + (v1 - v0) * j / 4;
        double p[3], q[3];
        nfGtPtVc(nullptr, raw, u, v, p, nullptr, nullptr);
        nfGtPtVc(nullptr, c, u, v, q, nullptr, nullptr);
        EXPECT_LE(Dist(p, q), 1e-12) << u << " " << v;
      }
    LmSurface* again = nullptr;
    ASSERT_EQ(nfMltTermKnt(nullptr, c, &changed, &again), 0);
    EXPECT_EQ(changed, 0) << "clamped once is clamped";
  }
}

TEST(Tolerances, KernelStateIsValidated) {
  double t[2], a = 0, keep[2], ka = 0;
  // The tolerances are shared by the whole process, so the current ones are saved here and put
  // back below for the tests that follow.
  ASSERT_EQ(nfGetTol(keep, &ka), 0);
  const double bad[2] = {-1, 1e-9};
  EXPECT_NE(nfSetTol(bad, 0.1), 0);
  const double good[2] = {1e-3, 1e-8};
  ASSERT_EQ(nfSetTol(good, 0.01), 0);
  // Only EXPECT is used until the saved values are restored: an ASSERT that failed in between
  // would return early and leave the changed tolerances in force.
  nfGetTol(t, &a);
  EXPECT_EQ(t[0], 1e-3);
  EXPECT_EQ(a, 0.01);
  nfSetTol(keep, ka);
  const double m[16] = {2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  const double in[4] = {1, 2, 3, 1};
  double out[4];
  ASSERT_EQ(vmM44x41(m, in, out), 0);
  // 2 * 1 + 1 * 1 = 3 holds only when the matrix is read by rows. Read by columns, the first
  // result would be 2 and the last 2 instead of 1.
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[3], 1);
}

}  // namespace
