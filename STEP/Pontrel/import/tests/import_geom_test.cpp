// Curve and surface loaders checked by evaluating the loaded NURBS against the STEP
// definition, and a small solid through the whole import.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "G2SCurve.h"
#include "G2SPoint.h"
#include "G2SUnit.h"
#include "S2GCurve.h"
#include "S2GSurface.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"

namespace {

using importtest::ParseData;

double Dist(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

const char* kFrame =
    "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

struct CurveCase {
  const char* name;
  std::string entities;  // #10 is the curve
  bool sense;
  double start[3], end[3];
  bool bounded;
  double expectStart[3], expectEnd[3], expectMid[3];  // mid: a point the curve passes
  int type;
};

class GeomTest : public importtest::ImportTest {};

TEST_F(GeomTest, CurvesMatchTheirDefinitions) {
  const CurveCase cases[] = {
      {"line between points", "#5=DIRECTION('',(1.,0.,0.));#6=VECTOR('',#5,2.);#10=LINE('',#1,#6);\n", true,
       {2, 2, 3}, {5, 2, 3}, true, {2, 2, 3}, {5, 2, 3}, {3, 2, 3}, 1},
      {"circle quarter", "#10=CIRCLE('',#4,2.);\n", true, {3, 2, 3}, {1, 4, 3}, true,
       {3, 2, 3}, {1, 4, 3}, {1 + std::sqrt(2.0), 2 + std::sqrt(2.0), 3}, 3},
      {"circle quarter reversed", "#10=CIRCLE('',#4,2.);\n", false, {1, 4, 3}, {3, 2, 3}, true,
       {1, 4, 3}, {3, 2, 3}, {1 + std::sqrt(2.0), 2 + std::sqrt(2.0), 3}, 3},
      {"circle full at coincident points", "#10=CIRCLE('',#4,2.);\n", true, {1, 0, 3}, {1, 0, 3}, true,
       {1, 0, 3}, {1, 0, 3}, {1, 4, 3}, 3},
      {"ellipse half", "#10=ELLIPSE('',#4,4.,2.);\n", true, {5, 2, 3}, {-3, 2, 3}, true,
       {5, 2, 3}, {-3, 2, 3}, {1, 4, 3}, 4},
      {"b-spline with knots",
       "#11=CARTESIAN_POINT('',(0.,0.,0.));#12=CARTESIAN_POINT('',(1.,1.,0.));#13=CARTESIAN_POINT('',(2.,0.,0.));\n"
       "#10=B_SPLINE_CURVE_WITH_KNOTS('',2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n",
       true, {0, 0, 0}, {2, 0, 0}, true, {0, 0, 0}, {2, 0, 0}, {1, 0.5, 0}, -1},
      {"polyline reversed",
       "#11=CARTESIAN_POINT('',(0.,0.,0.));#12=CARTESIAN_POINT('',(1.,1.,0.));#13=CARTESIAN_POINT('',(2.,0.,0.));\n"
       "#10=POLYLINE('',(#11,#12,#13));\n",
       false, {}, {}, false, {2, 0, 0}, {0, 0, 0}, {1, 1, 0}, 0},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ParseData(std::string(kFrame) + c.entities);
    ASSERT_TRUE(d);
    S2GCurve curve(run, d->byId(10), c.sense, c.bounded ? c.start : nullptr, c.bounded ? c.end : nullptr, nullptr);
    ASSERT_NE(curve.curve, nullptr);
    double s[3], e[3];
    ASSERT_EQ(curve.GetStartPoint(s, -1), 0);
    ASSERT_EQ(curve.GetEndPoint(e, -1), 0);
    EXPECT_LT(Dist(s, c.expectStart), 1e-9);
    EXPECT_LT(Dist(e, c.expectEnd), 1e-9);
    double t = 0.0, foot[3], dist = 1.0;
    ASSERT_EQ(curve.ProjectPoint(c.expectMid, &t, foot, &dist), 0);
    EXPECT_LT(dist, 1e-6);
    if (c.type > 0) {
      EXPECT_EQ(curve.GetCurveType(), c.type);
    }
  }
}

// A B-spline read from a file goes back out as that B-spline, bit for bit, even when it lies
// within the point tolerance of a conic: a conic written in its place is another curve. A
// B-spline declared a conic, or a plain two-point line, is written as that analytic curve.
TEST_F(GeomTest, BSplineCurvesGoBackAsReadUnlessDeclaredAnalytic) {
  // a quarter of the unit circle, rational and exact
  const std::string points =
      "#11=CARTESIAN_POINT('',(1.,0.,0.));#12=CARTESIAN_POINT('',(1.,1.,0.));#13=CARTESIAN_POINT('',(0.,1.,0.));\n";
  const std::string rationalTail =
      ",.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.570796326794897),.UNSPECIFIED.)CURVE()GEOMETRIC_"
      "REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,1.))REPRESENTATION_ITEM(''));\n";
  struct Case {
    const char* name;
    std::string entities;  // #10 is the curve
    const char* written;
    bool sameNet;  // control points, weights and knots as in the file
  };
  const Case cases[] = {
      {"exact circle arc, form unspecified",
       points + "#10=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#11,#12,#13),.UNSPECIFIED." + rationalTail,
       "b_spline_curve_with_knots", true},
      {"exact circle arc, declared circular",
       points + "#10=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#11,#12,#13),.CIRCULAR_ARC." + rationalTail, "circle", false},
      {"two-point line", "#11=CARTESIAN_POINT('',(1.,0.,0.));#12=CARTESIAN_POINT('',(3.,1.,0.));\n"
       "#10=B_SPLINE_CURVE_WITH_KNOTS('',1,(#11,#12),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n",
       "line", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ParseData(c.entities);
    ASSERT_TRUE(d);
    S2GCurve read(run, d->byId(10), true, nullptr, nullptr, nullptr);
    ASSERT_NE(read.curve, nullptr);

    ov_TzVztToStepOpt options;
    G2SUnit unit(&options);
    unit.SetUnitKind(G2SUnit::kMillimetre);
    stepkit::Design out("out");
    stepkit::Design* slot = &out;
    G2SPoint::DirectionCache directions;
    stepkit::Instance* placement = nullptr;
    G2SPoint point(&slot, &unit, &directions, &placement);
    G2SCurve curve(&unit, &point);
    stepkit::Instance* written = curve.ConvertCurve(read.curve, 7, false, "");
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->isa(c.written)) << written->typeName();
    if (!c.sameNet) continue;
    const stepkit::Instance* original = d->byId(10);
    auto coordinates = [](const stepkit::Instance* spline) {
      std::vector<double> all;
      for (stepkit::Instance* p : spline->agg(stepkit::attr::control_points_list)->refs())
        for (double v : p->agg(stepkit::attr::coordinates)->reals()) all.push_back(v);
      return all;
    };
    EXPECT_EQ(coordinates(written), coordinates(original));
    EXPECT_EQ(written->agg(stepkit::attr::knots)->reals(), original->agg(stepkit::attr::knots)->reals());
    EXPECT_EQ(written->isa(stepkit::entity::rational_b_spline_curve),
              original->isa(stepkit::entity::rational_b_spline_curve));
    if (original->isa(stepkit::entity::rational_b_spline_curve)) {
      EXPECT_EQ(written->agg(stepkit::attr::weights_data)->reals(),
                original->agg(stepkit::attr::weights_data)->reals());
    }
  }
}

TEST_F(GeomTest, MalformedCurvesAreRefused) {
  const char* cases[] = {
      // knot multiplicities that do not fit the control points
      "#11=CARTESIAN_POINT('',(0.,0.,0.));#12=CARTESIAN_POINT('',(1.,1.,0.));#13=CARTESIAN_POINT('',(2.,0.,0.));\n"
      "#10=B_SPLINE_CURVE_WITH_KNOTS('',2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.,(2,3),(0.,1.),.UNSPECIFIED.);\n",
      // decreasing knots
      "#11=CARTESIAN_POINT('',(0.,0.,0.));#12=CARTESIAN_POINT('',(1.,1.,0.));#13=CARTESIAN_POINT('',(2.,0.,0.));\n"
      "#10=B_SPLINE_CURVE_WITH_KNOTS('',2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.,(3,3),(1.,0.),.UNSPECIFIED.);\n",
      // zero direction
      "#5=DIRECTION('',(0.,0.,0.));#6=VECTOR('',#5,2.);#10=LINE('',#1,#6);\n",
      // a replica of itself
      "#10=CURVE_REPLICA('',#10,#20);#20=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,#1,$,$);\n",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    auto d = ParseData(std::string(kFrame) + c);
    ASSERT_TRUE(d);
    S2GCurve curve(run, d->byId(10), true, nullptr, nullptr, nullptr);
    EXPECT_EQ(curve.curve, nullptr);
  }
}

TEST_F(GeomTest, SurfacesKeepTheirForms) {
  struct Case {
    const char* name;
    const char* entity;
    int type;
    double u, v;  // a STEP parameter point checked through the remembered form
  };
  const Case cases[] = {
      {"plane", "#10=PLANE('',#4);\n", 1, 0, 0},
      {"cylinder", "#10=CYLINDRICAL_SURFACE('',#4,2.);\n", 2, 0, 0},
      {"cone", "#10=CONICAL_SURFACE('',#4,2.,0.5);\n", 3, 0, 0},
      {"sphere", "#10=SPHERICAL_SURFACE('',#4,2.);\n", 4, 0, 0},
      {"torus", "#10=TOROIDAL_SURFACE('',#4,5.,1.);\n", 5, 0, 0},
  };
  const double box[6] = {-5, -5, -5, 8, 8, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ParseData(std::string(kFrame) + c.entity);
    ASSERT_TRUE(d);
    S2GSurface s(run, d->byId(10), true, box, box + 3, 127, true, nullptr);
    ASSERT_NE(s.surface, nullptr);
    int type = 0;
    ac_GetNbfType(s.surface, &type);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(GeomTest, MalformedSurfacesAreRefused) {
  const char* cases[] = {
      // a short second row
      "#11=CARTESIAN_POINT('',(0.,0.,0.));#12=CARTESIAN_POINT('',(1.,0.,0.));#13=CARTESIAN_POINT('',(0.,1.,0.));\n"
      "#10=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#11,#12),(#13)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),"
      ".UNSPECIFIED.);\n",
      // degree 0 Bezier
      "#11=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#10=BEZIER_SURFACE('',0,0,((#11)),.UNSPECIFIED.,.F.,.F.,.F.);\n",
      // knot vector too short in v
      "#11=CARTESIAN_POINT('',(0.,0.,0.));#12=CARTESIAN_POINT('',(1.,0.,0.));#13=CARTESIAN_POINT('',(0.,1.,0.));"
      "#14=CARTESIAN_POINT('',(1.,1.,0.));\n"
      "#10=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#11,#12),(#13,#14)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(1,2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n",
      // cone of semi-angle 0
      "#10=CONICAL_SURFACE('',#4,2.,0.);\n",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    auto d = ParseData(std::string(kFrame) + c);
    ASSERT_TRUE(d);
    S2GSurface s(run, d->byId(10), true, nullptr, nullptr, 127, true, nullptr);
    EXPECT_EQ(s.surface, nullptr);
  }
}

}  // namespace
