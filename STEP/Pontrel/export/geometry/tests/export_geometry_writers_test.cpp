// The point, curve and surface writers on their own: sharing, snapping, scaling, knot
// merging, analytic masks and the cone placement.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include <stepkit/stepkit.h>

#include "G2SCurve.h"
#include "G2SPoint.h"
#include "G2SSurface.h"
#include "G2SUnit.h"
#include "gux.h"
#include "lumo.h"
#include "lumo_handles.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A null point or a missing attribute gives an empty vector, so a comparison with expected values
// fails instead of crashing. Callers that index the result assert its size first.
std::vector<double> Coordinates(const stepkit::Instance* point, const char* attr = "coordinates") {
  const stepkit::Aggregate* agg = point ? point->agg(attr) : nullptr;
  return agg ? agg->reals() : std::vector<double>{};
}

// The writers are wired together by address: curve_ uses point_, surface_ uses both, and the three
// read the same unit_. A unit changed in a test therefore reaches them without rebuilding. Members
// are initialised in declaration order, so the slots and caches must stay declared above the
// writers that take their addresses. No point store is set here; a test that wants points shared
// sets its own.
class ExportGeometryWriters : public ::testing::Test {
 protected:
  ExportGeometryWriters() : unit_(&options_), point_(&designSlot_, &unit_, &directions_, &defaultPlacement_),
              curve_(&unit_, &point_), surface_(&unit_, &curve_, &point_) {}
  // In millimetres model coordinates are written unscaled, which lets tests compare them directly.
  // The inch tests switch the unit as their first step.
  void SetUp() override { unit_.SetUnitKind(G2SUnit::kMillimetre); }
  // googletest builds a new fixture for each test, so the count covers only what the current test
  // wrote into design_.
  std::size_t Count(const char* type) const { return design_.instancesOf(type).size(); }

  ov_TzVztToStepOpt options_;
  stepkit::Design design_{"writers"};
  stepkit::Design* designSlot_ = &design_;
  G2SPoint::DirectionCache directions_;
  // Starts null. The directions test counts no placement until the default one is asked for, then
  // exactly one after two requests.
  stepkit::Instance* defaultPlacement_ = nullptr;
  G2SUnit unit_;
  G2SPoint point_;
  G2SCurve curve_;
  G2SSurface surface_;
};

TEST_F(ExportGeometryWriters, PointsAreSharedWithinOneStoreOnly) {
  // 5e-7 apart in x: close enough for the store to give back the point already made.
  const double a[3] = {0, 0, 0}, near[3] = {0.0000005, 0, 0};
  auto first = std::make_shared<G2SPointStore>();
  point_.SetPointStore(first);
  stepkit::Instance* p = point_.GetCartesianPoint(a);
  EXPECT_EQ(p, point_.GetCartesianPoint(near));
  EXPECT_EQ(p, point_.GetCartesianPoint(a, nullptr, "named")) << "a stored point keeps its first name";
  // The first store is still alive through `first`, so the new instance shows that lookup goes by
  // the current store and not by the design.
  point_.SetPointStore(std::make_shared<G2SPointStore>());
  EXPECT_NE(p, point_.GetCartesianPoint(a));
  first.reset();
  point_.SetPointStore(nullptr);
  EXPECT_NE(point_.GetCartesianPoint(a), point_.GetCartesianPoint(a)) << "without a store nothing is shared";

  // Passing a counter turns sharing off even with a store set: equal coordinates give two
  // instances. The counter is raised from 0 to 2 and its new value goes into the name, so
  // numbering starts at 1.
  std::uint64_t counter = 0;
  point_.SetPointStore(std::make_shared<G2SPointStore>());
  stepkit::Instance* i1 = point_.GetCartesianPoint(a, &counter);
  stepkit::Instance* i2 = point_.GetCartesianPoint(a, &counter);
  EXPECT_NE(i1, i2);
  EXPECT_EQ("Isolated Point 1", i1->str(stepkit::attr::name).value_or(""));
  EXPECT_EQ("Isolated Point 2", i2->str(stepkit::attr::name).value_or(""));
  EXPECT_EQ(2u, counter);
}

// A collapsed side whose points differ by 1e-12 is written as the model gives it: readers tell
// a pole by equal points, and one point where the model has two cut a third off a face.
TEST_F(ExportGeometryWriters, ControlPointsAreSharedOnlyWhenEqual) {
  const double y0 = 36.506266022767, y1 = 36.506266022766;
  // order 2 by 2, two rows of three; the second row collapsed but for the last 1e-12
  const double net[] = {0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1,  //
                        1, y0, 0, 1, 1, y0, 0, 1, 1, y1, 0, 1};
  // Each knot vector holds control points plus order: 2 + 2 = 4 in u and 3 + 2 = 5 in v.
  const double ku[] = {0, 0, 1, 1}, kv[] = {0, 0, 0.5, 1, 1};
  LmSurface* s = nullptr;
  ASSERT_EQ(0, nfStNURB(2, 2, 2, 3, net, ku, kv, &s));
  auto store = std::make_shared<G2SPointStore>();
  point_.SetPointStore(store);
  // Stored before the surface is converted, and as far from the corner (0, 0, 0) as the pair
  // shared in the test above. A tolerant lookup would hand this vertex out as the corner control
  // point.
  const double nearVertex[3] = {0, 0, 5e-7};
  stepkit::Instance* vertex = point_.GetCartesianPoint(nearVertex);
  stepkit::Instance* spline = surface_.ConvertSurface(s, 0, true, false, "", 0);
  nfFreNbf(s);
  ASSERT_TRUE(spline && spline->isa(stepkit::entity::b_spline_surface_with_knots));
  const stepkit::Aggregate* rows = spline->agg(stepkit::attr::control_points_list);
  ASSERT_TRUE(rows && rows->size() == 2);
  const stepkit::Aggregate* collapsed = rows->at(1).asAggregate();
  ASSERT_TRUE(collapsed && collapsed->size() == 3);
  EXPECT_EQ(collapsed->at(0).asRef(), collapsed->at(1).asRef()) << "equal points are one";
  ASSERT_NE(collapsed->at(1).asRef(), collapsed->at(2).asRef());
  // Compared exactly, since the 1e-12 between y0 and y1 must survive into the written coordinates.
  EXPECT_EQ((std::vector<double>{1, y0, 0}), Coordinates(collapsed->at(1).asRef()));
  EXPECT_EQ((std::vector<double>{1, y1, 0}), Coordinates(collapsed->at(2).asRef()));
  stepkit::Instance* corner = rows->at(0).asAggregate()->at(0).asRef();
  EXPECT_NE(vertex, corner) << "a vertex 5e-7 off is not a control point";
  EXPECT_EQ((std::vector<double>{0, 0, 0}), Coordinates(corner));
  // Vertices and placements still share a near point, a control point's among them.
  const double nearY1[3] = {1, y1 + 1e-12, 0};
  EXPECT_EQ(collapsed->at(0).asRef(), point_.GetCartesianPoint(nearY1));
}

TEST_F(ExportGeometryWriters, InchOutputScalesLengthsButNotTheStoreKeys) {
  unit_.SetUnitKind(G2SUnit::kInch);
  auto store = std::make_shared<G2SPointStore>();
  point_.SetPointStore(store);
  const double p[3] = {25.4, 0, 0};
  stepkit::Instance* point = point_.GetCartesianPoint(p);
  ASSERT_EQ(3u, Coordinates(point).size());
  EXPECT_DOUBLE_EQ(1.0, Coordinates(point)[0]);
  // The key is the model's 25.4, not the written 1.0. Nearness is thus judged in model units
  // whatever unit the output has.
  EXPECT_EQ(1u, store->Points.count({25.4, 0, 0}));
  const double v[3] = {3, 0, 0};
  EXPECT_DOUBLE_EQ(3 / 25.4, point_.CreateVector(v)->real(stepkit::attr::magnitude).value_or(0));
}

TEST_F(ExportGeometryWriters, DirectionsAreSnappedSharedAndNeverZero) {
  // Has length 2, so normalising leaves y at 5e-14. The exact comparison below holds only if that
  // remainder is snapped to 0.
  const double almostZ[3] = {0, 1e-13, 2};
  stepkit::Instance* z = point_.CreateDirection(almostZ);
  ASSERT_TRUE(z);
  EXPECT_EQ((std::vector<double>{0, 0, 1}), Coordinates(z, "direction_ratios"));
  // shared when the same but for rounding; a direction 2e-7 off is another direction
  const double diagonal[3] = {0.70710678, 0.70710678, 0};
  const double scaled[3] = {3 * 0.70710678, 3 * 0.70710678, 0};
  // After normalising, each of the two components moves by about 1e-7, far beyond the 1e-12 used
  // for direction sharing.
  const double turned[3] = {0.70710678 + 2e-7, 0.70710678, 0};
  stepkit::Instance* d = point_.CreateDirection(diagonal);
  EXPECT_EQ(d, point_.CreateDirection(scaled));
  EXPECT_NE(d, point_.CreateDirection(turned));
  EXPECT_NE(d, z);
  // A zero vector has no direction, so null comes back. The placement is refused as a whole, and
  // the count of 0 shows that nothing of it was left in the design.
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(nullptr, point_.CreateDirection(zero));
  EXPECT_EQ(nullptr, point_.CreateVector(zero));
  EXPECT_EQ(nullptr, point_.CreateAxis2Placement3D(zero, almostZ, zero));
  EXPECT_EQ(0u, Count("axis2_placement_3d"));
  stepkit::Instance* origin = point_.GetDefaultAxis2Placement3D();
  EXPECT_EQ(origin, point_.GetDefaultAxis2Placement3D());
  EXPECT_EQ(1u, Count("axis2_placement_3d"));
}

// A job looks a direction up in its own cache and in one or two of what was made before: what
// it finds is what one cache holding them all would give, the first near in their order.
TEST_F(ExportGeometryWriters, DirectionsFoundInSeveralCachesAsInOneHoldingThemAll) {
  // Bare instances without ratios: they serve only as two distinguishable pointers to put in the
  // caches.
  stepkit::Instance* lower = design_.create(stepkit::entity::direction);
  stepkit::Instance* upper = design_.create(stepkit::entity::direction);
  // Both keys lie 5e-13 from (0, 0, 1), so either would match within 1e-12. `below` sorts first,
  // which makes `lower` the right answer wherever the two are kept.
  const std::array<double, 3> below{0, 0, 1 - 5e-13}, above{0, 0, 1 + 5e-13};
  enum Where { Own, Shared, Newer };
  struct Case {
    Where lower, upper;
  };
  for (const Case c : {Case{Own, Shared}, Case{Shared, Own}, Case{Shared, Newer}, Case{Newer, Shared},
                       Case{Own, Newer}, Case{Newer, Own}, Case{Newer, Newer}}) {
    SCOPED_TRACE(testing::Message() << "lower in " << c.lower << ", upper in " << c.upper);
    G2SPoint::DirectionCache own, shared, newer;
    // A separate writer, so that its own cache starts with only what the case puts there. It still
    // creates in the fixture's design.
    G2SPoint writer(&designSlot_, &unit_, &own, &defaultPlacement_);
    auto cache = [&](Where w) -> G2SPoint::DirectionCache& { return w == Own ? own : w == Shared ? shared : newer; };
    cache(c.lower).emplace(below, lower);
    cache(c.upper).emplace(above, upper);
    writer.SetSharedDirections(&shared, &newer);
    const double z[3] = {0, 0, 2};
    EXPECT_EQ(writer.CreateDirection(z), lower);
    // None near: made, and kept in the own cache only.
    const double x[3] = {1, 0, 0};
    stepkit::Instance* made = writer.CreateDirection(x);
    ASSERT_TRUE(made);
    // Entries the case placed in the own cache plus the one just made: lower in Own and upper in
    // Shared gives 1 + 0 + 1 = 2, both in Newer gives 1.
    EXPECT_EQ(own.size(), (c.lower == Own) + (c.upper == Own) + 1u);
    EXPECT_EQ(writer.CreateDirection(x), made);
  }
}

// Looked up in a cache of many directions sharing components (all about one axis, others a
// rounding apart, some at the edge of the sharing tolerance): the first near one in the cache's
// order, or none, as a walk of the whole cache in order finds it.
TEST(ExportGeometryDirections, TheNearDirectionFoundIsTheFirstNearInTheCachesOrder) {
  constexpr double tol = 1e-12;
  std::vector<std::array<double, 3>> keys;
  // 399 steps of 0.0157 reach 6.264, just short of a full turn. Each of the three circles has one
  // component fixed at 0, so a search on that component alone would leave hundreds of candidates.
  for (int i = 0; i < 400; ++i) {
    const double a = 0.0157 * i;
    keys.push_back({0.0, std::cos(a), std::sin(a)});
    keys.push_back({std::cos(a), 0.0, std::sin(a)});
    keys.push_back({std::cos(a), std::sin(a), 0.0});
  }
  // Offsets on both sides of the tolerance. The last key of each group moves all three components
  // at once: at 0.9 tol it is still near, because the limit applies per component and not to the
  // distance.
  for (const double d : {0.4 * tol, 0.9 * tol, tol, 1.1 * tol, 1.9 * tol, 2.5 * tol})
    for (const std::array<double, 3> k : {std::array<double, 3>{0, 0, 1}, {0, 0.6, 0.8}, {0.6, 0, 0.8}}) {
      keys.push_back({k[0] + d, k[1], k[2]});
      keys.push_back({k[0], k[1] - d, k[2]});
      keys.push_back({k[0], k[1], k[2] + d});
      keys.push_back({k[0] - d, k[1] + d, k[2] - d});
    }
  stepkit::Design design("directions");
  G2SPoint::DirectionCache cache;
  // emplace keeps the first entry for an equal key. At i = 0 the second and third circles both
  // give (1, 0, 0), so the cache ends up smaller than `keys`.
  for (const std::array<double, 3>& key : keys) cache.emplace(key, design.create(stepkit::entity::direction));
  // The plain walk that defines the right answer. Writing the test as !(difference > tol) makes a
  // NaN component count as near, since comparisons with NaN are false; the faster lookup has to
  // agree on that too.
  auto walked = [&](const std::array<double, 3>& key) -> const G2SPoint::DirectionCache::value_type* {
    for (const auto& entry : cache) {
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && !(std::fabs(entry.first[c] - key[c]) > tol);
      if (near) return &entry;
    }
    return nullptr;
  };
  std::vector<std::array<double, 3>> asked = keys;
  // Adds queries between and away from the stored keys, such as (0.3, 0.3, 0.3), which is near
  // none of them. The NaN stays NaN under the offsets.
  for (const std::array<double, 3> k : {std::array<double, 3>{0, 0, 1}, {0, 0.6, 0.8}, {0.6, 0, 0.8}, {0.6, 0.8, 0},
                                        {0, 0, -1}, {0.3, 0.3, 0.3}, {0, 0.6, std::nan("")}})
    for (const double d : {0.0, 0.5 * tol, 1.5 * tol, -0.99 * tol, 3 * tol})
      for (int c = 0; c < 3; ++c) {
        std::array<double, 3> q = k;
        q[c] += d;
        asked.push_back(q);
      }
  std::size_t found = 0;
  for (const std::array<double, 3>& key : asked) {
    SCOPED_TRACE(testing::Message() << key[0] << " " << key[1] << " " << key[2]);
    const auto* expected = walked(key);
    // Compares entry addresses, so an equally near but later entry fails, as does a hit where the
    // walk finds none.
    EXPECT_EQ(FindNearDirection(cache, key), expected);
    found += expected != nullptr;
  }
  // Each stored key finds itself or an earlier near entry, which alone gives keys.size() hits. The
  // two bounds make sure the extra queries include both hits and misses.
  EXPECT_GT(found, keys.size());
  EXPECT_LT(found, asked.size());
}

TEST(ExportGeometryKnots, RunsWithinTheToleranceBecomeMultiplicities) {
  std::vector<double> knots;
  std::vector<std::int64_t> mults;
  MergeKnots({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, knots, mults);
  EXPECT_EQ((std::vector<double>{0, 0.5, 1}), knots);
  EXPECT_EQ((std::vector<std::int64_t>{4, 1, 4}), mults);
  // Reuses the filled vectors, so the call must replace their contents and not append. 0.3 and 0.3
  // + 1e-13 fall into one run of 2.
  MergeKnots({0, 0, 0.3, 0.3 + 1e-13, 1, 1}, knots, mults);
  EXPECT_EQ((std::vector<std::int64_t>{2, 2, 2}), mults);
}

// Half a circle of radius 5, or null if the geometry can't be made. The curve outlives the
// geometry it came from, and the caller frees it with nwFreNbs.
LmCurve* MakeCircle() {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  LmGeom* g = nullptr;
  LmCurve* c = nullptr;
  if (ac_CreateCircle(o, x, y, 5.0, 0.0, kPi, &g) == 0) lmCurveFromGeom(g, &c);
  nfFreGeo(g);
  return c;
}

LmCurve* MakeParabola() {
  const double o[3] = {0, 0, 0}, a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  LmGeom* g = nullptr;
  LmCurve* c = nullptr;
  if (ac_CreateParabola(o, a, b, 0.5, -1.0, 1.0, &g) == 0) lmCurveFromGeom(g, &c);
  nfFreGeo(g);
  return c;
}

TEST_F(ExportGeometryWriters, TheCurveMaskChoosesAnalyticOrBSpline) {
  LmCurve* circle = MakeCircle();
  LmCurve* parabola = MakeParabola();
  ASSERT_TRUE(circle && parabola);
  // Mask 7 lets the circle through but not the parabola, 16 the reverse, and 0 neither. A curve
  // whose bit is missing becomes a B-spline that still names its conic in curve_form, unless
  // `unspecified` is set. `form` is null where an analytic entity is expected.
  struct Case {
    LmCurve* curve;
    int mask;
    bool unspecified;
    const char* type;
    const char* form;  // of a B-spline
  } cases[] = {
      {circle, 7, false, "circle", nullptr},
      {parabola, 7, false, "b_spline_curve_with_knots", "parabolic_arc"},
      {parabola, 16, false, "parabola", nullptr},
      {circle, 16, false, "b_spline_curve_with_knots", "circular_arc"},
      {circle, 0, true, "b_spline_curve_with_knots", "unspecified"},
  };
  for (const Case& c : cases) {
    stepkit::Instance* written = curve_.ConvertCurve(c.curve, c.mask, c.unspecified, "");
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->isa(c.type)) << c.type << " mask " << c.mask;
    if (c.form) {
      EXPECT_EQ(c.form, written->enumName(stepkit::attr::curve_form).value_or(""));
    }
    if (written->isa(stepkit::entity::parabola)) {
      EXPECT_DOUBLE_EQ(0.5, written->real(stepkit::attr::focal_dist).value_or(0));
    }
    if (written->isa(stepkit::entity::circle)) {
      EXPECT_DOUBLE_EQ(5.0, written->real(stepkit::attr::radius).value_or(0));
    }
  }
  // The exact circle arc is rational: its self_intersect is false.
  stepkit::Instance* rational = curve_.ConvertCurve(circle, 0, false, "");
  EXPECT_TRUE(rational->isa(stepkit::entity::rational_b_spline_curve));
  EXPECT_EQ(stepkit::Logical::False,
            rational->logical(stepkit::attr::self_intersect).value_or(stepkit::Logical::Unknown));
  // Freed only here because the cases hold these same pointers and the circle is converted once
  // more after the loop.
  nwFreNbs(circle);
  nwFreNbs(parabola);
}

// Ellipses and hyperbolas: placed with x along the first axis and z = x cross y, semi axes in
// the file's unit (inch here), each under its own attribute names.
TEST_F(ExportGeometryWriters, EllipsesAndHyperbolasKeepTheirAxesAndPlacement) {
  unit_.SetUnitKind(G2SUnit::kInch);
  // x cross y is (1, 0, 0), the axis expected below, and x itself becomes ref_direction. The
  // origin at 25.4 mm is written as 1 inch, and the semi axes 50.8 and 25.4 as 2 and 1.
  const double o[3] = {25.4, 0, 0}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  struct Case {
    bool ellipse;
    const char* type;
    const char* first;
    const char* second;
  } cases[] = {{true, "ellipse", "semi_axis_1", "semi_axis_2"}, {false, "hyperbola", "semi_axis", "semi_imag_axis"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LmGeom* g = nullptr;
    LmCurve* curve = nullptr;
    const int made = c.ellipse ? ac_CreateEllipse(o, x, y, 50.8, 25.4, 0.0, kPi, &g)
                               : ac_CreateHyperbola(o, x, y, 50.8, 25.4, -1.0, 1.0, &g);
    if (made == 0) lmCurveFromGeom(g, &curve);
    nfFreGeo(g);
    ASSERT_TRUE(curve);
    // All mask bits are set, so the analytic form is available for both conics.
    stepkit::Instance* written = curve_.ConvertCurve(curve, ~0, false, "conic");
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->isa(c.type));
    EXPECT_EQ("conic", written->str(stepkit::attr::name).value_or(""));
    EXPECT_NEAR(2.0, written->real(c.first).value_or(0), 1e-12);
    EXPECT_NEAR(1.0, written->real(c.second).value_or(0), 1e-12);
    const stepkit::Instance* position = written->ref(stepkit::attr::position);
    ASSERT_TRUE(position);
    const std::vector<double> location = Coordinates(position->ref(stepkit::attr::location));
    ASSERT_EQ(3u, location.size());
    EXPECT_NEAR(1.0, location[0], 1e-12);
    EXPECT_EQ((std::vector<double>{1, 0, 0}), Coordinates(position->ref(stepkit::attr::axis), "direction_ratios"));
    EXPECT_EQ((std::vector<double>{0, 1, 0}),
              Coordinates(position->ref(stepkit::attr::ref_direction), "direction_ratios"));
    nwFreNbs(curve);
  }
}

TEST_F(ExportGeometryWriters, AConeWithANegativeDistanceTurnsItsAxis) {
  const double apex[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  LmGeom* g = nullptr;
  // The patch runs from -30 to -10 along z, wholly on the negative side of the apex.
  ASSERT_EQ(0, ac_CreateCone(apex, x, y, z, kPi / 6, 0.0, 2 * kPi, -30.0, -10.0, &g));
  ASSERT_EQ(0, ac_SetConeRefDistance(g, -20.0));
  LmSurface* s = nullptr;
  ASSERT_EQ(0, lmSurfaceFromGeom(g, 1, &s));
  nfFreGeo(g);
  stepkit::Instance* cone = surface_.ConvertSurface(s, 255, false, false, "", 0);
  ASSERT_TRUE(cone && cone->isa(stepkit::entity::conical_surface));
  // The radius is written positive, 20 * tan(30 degrees) = 11.547, although the distance is -20.
  // The location moves to z = -20 and the axis turns to -z, so that the cone still widens away
  // from the apex. The semi angle is written in degrees.
  EXPECT_NEAR(20 * std::tan(kPi / 6), cone->real(stepkit::attr::radius).value_or(0), 1e-9);
  EXPECT_NEAR(30.0, cone->real(stepkit::attr::semi_angle).value_or(0), 1e-9);
  stepkit::Instance* position = cone->ref(stepkit::attr::position);
  EXPECT_EQ((std::vector<double>{0, 0, -20}), Coordinates(position->ref(stepkit::attr::location)));
  EXPECT_EQ((std::vector<double>{0, 0, -1}), Coordinates(position->ref(stepkit::attr::axis), "direction_ratios"));
  // Without the cone bit the same surface is a B-spline whose form says what it is.
  stepkit::Instance* spline = surface_.ConvertSurface(s, 255 & ~G2SSurface::kConeBit, false, false, "", 0);
  ASSERT_TRUE(spline && spline->isa(stepkit::entity::b_spline_surface_with_knots));
  EXPECT_EQ("conical_surf", spline->enumName(stepkit::attr::surface_form).value_or(""));
  // Released after the second conversion, since both the analytic and the B-spline form are
  // written from the same surface.
  nfFreNbf(s);
}

}  // namespace
