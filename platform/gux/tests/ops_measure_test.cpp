// Measures and tessellation of B-rep parts: a box, a tube (cylinder with a hole, analytic
// circles and cylinders with seams) and an open sheet, against closed-form values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "gux.h"
#include "gux_ops.h"
#include "body_fixtures.h"

namespace {

template <class T> struct Freed {
  T* p = nullptr;
  ~Freed() { ax_free(&p); }
  T** operator&() { return &p; }
  T& operator[](int i) const { return p[i]; }
};

using namespace body_fixtures;

struct Tube {
  GxHandle component = nullptr, brep = nullptr, body = nullptr, volume = nullptr;
  GxHandle faces[4] = {};
};

// Tube of outer radius R, inner radius r and height h standing on z = 0: two cylinders with
// a seam line each, and two annular planes. Loops run counter-clockwise about the surface's
// normal; the inner cylinder and the bottom, whose normals point into the tube, are used
// turned over.
Tube makeTube(double R, double r, double h, GxHandle (*topPlane)(double z, double half) = planeTsur) {
  Tube t;
  EXPECT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &t.component));
  EXPECT_EQ(0, v3_CreateBrep(t.component, &t.brep));
  EXPECT_EQ(0, v3_GetBrepVzt2Body(t.brep, &t.body));
  EXPECT_EQ(0, ax_SetCurrentBody(t.body));
  EXPECT_EQ(0, ax_addvol3(t.body, 1, -1, 1, 1, nullptr, -1.0, -1.0, "Tube", &t.volume));
  GxHandle shell = nullptr;
  EXPECT_EQ(0, ax_addshl(1, 1, 1, &shell));
  GxHandle v[4];
  const double pts[4][3] = {{R, 0, 0}, {R, 0, h}, {r, 0, 0}, {r, 0, h}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, pts[i], &v[i]));
  GxHandle outerBottom = circleEdge(0, R, 0, v[0]), outerTop = circleEdge(h, R, 0, v[1]);
  GxHandle innerBottom = circleEdge(0, r, 0, v[2]), innerTop = circleEdge(h, r, 0, v[3]);
  GxHandle outerSeam = lineEdge(v[0], v[1]), innerSeam = lineEdge(v[2], v[3]);

  GxHandle ts = cylinderTsur(R, h);
  EXPECT_EQ(0, ax_addfac3(shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &t.faces[0]));
  addLoop(t.faces[0], ts, {{outerBottom, 1}, {outerSeam, 1}, {outerTop, -1}, {outerSeam, -1}});
  ts = cylinderTsur(r, h);
  EXPECT_EQ(0, ax_addfac3(shell, ts, -1, -1, -1, 1, 1, 1, nullptr, &t.faces[1]));
  addLoop(t.faces[1], ts, {{innerBottom, 1}, {innerSeam, 1}, {innerTop, -1}, {innerSeam, -1}});
  ts = topPlane(h, R);
  EXPECT_EQ(0, ax_addfac3(shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &t.faces[2]));
  addLoop(t.faces[2], ts, {{outerTop, 1}});
  addLoop(t.faces[2], ts, {{innerTop, -1}});
  ts = planeTsur(0, R);
  EXPECT_EQ(0, ax_addfac3(shell, ts, -1, -1, -1, 1, 1, 1, nullptr, &t.faces[3]));
  addLoop(t.faces[3], ts, {{outerBottom, 1}});
  addLoop(t.faces[3], ts, {{innerBottom, -1}});
  return t;
}

// The plane z over [-half, half]^2 as a free-form NURBS whose u knots meet twice in the middle
// (a degree-1 patch in two pieces, the middle control points doubled): the same plane, but a
// knot as many times as the order is one no kernel surface takes, so a face on it does not
// build.
GxHandle splitPlaneTsur(double z, double half) {
  std::vector<double> net;
  for (double x : {-half, 0.0, 0.0, half})
    for (double y : {-half, half}) net.insert(net.end(), {x, y, z, 1.0});
  const double knotsU[6] = {0, 0, 0.5, 0.5, 1, 1}, knotsV[4] = {0, 0, 1, 1};
  LmSurface* s = nullptr;
  EXPECT_EQ(0, nfStNURB(2, 2, 4, 2, net.data(), knotsU, knotsV, &s));
  return tsurOf(s);
}


class OpsMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }
};

TEST_F(OpsMeasureTest, BoxVolumeAreaAndCentroidAreExact) {
  GxbPart part;
  const double corner[3] = {1, 2, 3}, size[3] = {10, 20, 30};
  ASSERT_EQ(0, gxbCreateBoxPart("Block", corner, size, &part));
  double volume = 0, area = 0, c[3] = {0, 0, 0};
  int ok = 0;
  ASSERT_EQ(0, ax_GetVolumeVolume(part.volume, &volume));
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(part.volume, &area));
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(part.volume, &ok, c));
  EXPECT_NEAR(6000.0, volume, 1e-9 * 6000);
  EXPECT_NEAR(2200.0, area, 1e-9 * 2200);
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(6.0, c[0], 1e-9);
  EXPECT_NEAR(12.0, c[1], 1e-9);
  EXPECT_NEAR(18.0, c[2], 1e-9);
  double faceArea = 0;
  const double tol[2] = {0.1, 10.0};
  ASSERT_EQ(0, ax_CalculateFaceArea(tol, part.faces[0], &faceArea));
  EXPECT_NEAR(200.0, faceArea, 1e-9);
}

TEST_F(OpsMeasureTest, StoredValuesWinOverComputedOnes) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  ASSERT_EQ(0, ax_SetVolumeVolume(part.volume, 1.5));
  const double g[3] = {7, 8, 9};
  ASSERT_EQ(0, ax_SetVolumeGravityPoint(part.volume, g));
  double volume = 0, area = 0, c[3];
  int ok = 0;
  ASSERT_EQ(0, ax_GetVolumeVolume(part.volume, &volume));
  EXPECT_EQ(1.5, volume);
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(part.volume, &area));  // not stored: computed
  EXPECT_NEAR(2200.0, area, 1e-6);
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(part.volume, &ok, c));
  EXPECT_EQ(1, ok);
  EXPECT_EQ(8, c[1]);
}

TEST_F(OpsMeasureTest, TubeMeasuresMatchClosedForm) {
  const double R = 5, r = 2, h = 10;
  Tube t = makeTube(R, r, h);
  int closed = 0;
  ASSERT_EQ(0, ax_GetVolOpenClose(t.volume, &closed));
  ASSERT_EQ(1, closed);
  double volume = 0, area = 0, c[3] = {1, 1, 1};
  int ok = 0;
  ASSERT_EQ(0, ax_GetVolumeVolume(t.volume, &volume));
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(t.volume, &area));
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(t.volume, &ok, c));
  const double exactVolume = kPi * (R * R - r * r) * h;
  const double exactArea = 2 * kPi * (R + r) * h + 2 * kPi * (R * R - r * r);
  EXPECT_NEAR(exactVolume, volume, 1e-6 * exactVolume);
  EXPECT_NEAR(exactArea, area, 1e-6 * exactArea);
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(0.0, c[0], 1e-6);
  EXPECT_NEAR(0.0, c[1], 1e-6);
  EXPECT_NEAR(h / 2, c[2], 1e-6);
  double faceArea = 0;
  ASSERT_EQ(0, ax_CalculateFaceArea(nullptr, t.faces[2], &faceArea));  // annulus
  EXPECT_NEAR(kPi * (R * R - r * r), faceArea, 1e-6);
}

// A tube whose cylinders are bounded by their two circles only: each cylinder is measured as the
// band between its circles, wherever the circles start (on the cylinders' own seam line, away
// from it, before it), to the digits the tube with seams gets.
TEST_F(OpsMeasureTest, SeamlessTubeMeasuresMatchClosedForm) {
  const double R = 5, r = 2, h = 10;
  for (double a0 : {0.0, kPi / 2, 2.5, -1.0}) {
    SCOPED_TRACE(a0);
    ax_clrall();
    SeamlessTube t = makeSeamlessTube(R, r, h, a0);
    int has = 0, n = 0;
    double volume = 0, area = 0, c[3] = {1, 1, 1};
    Freed<GxHandle> faces;
    Freed<double> areas;
    ASSERT_EQ(0, ax_GetVolumeMeasuresAndFaceAreas(t.volume, &has, &volume, &area, c, &n, &faces, &areas));
    EXPECT_EQ(AX_VOLUME_HAS_VOLUME | AX_VOLUME_HAS_AREA | AX_VOLUME_HAS_CENTROID, has);
    const double exactVolume = kPi * (R * R - r * r) * h;
    const double exactArea = 2 * kPi * (R + r) * h + 2 * kPi * (R * R - r * r);
    EXPECT_NEAR(exactVolume, volume, 1e-12 * exactVolume);
    EXPECT_NEAR(exactArea, area, 1e-12 * exactArea);
    EXPECT_NEAR(0.0, c[0], 1e-12);
    EXPECT_NEAR(0.0, c[1], 1e-12);
    EXPECT_NEAR(h / 2, c[2], 1e-12);
    ASSERT_EQ(4, n);
    const std::map<GxHandle, double> exactFaces = {{t.faces[0], 2 * kPi * R * h},
                                                   {t.faces[1], 2 * kPi * r * h},
                                                   {t.faces[2], kPi * (R * R - r * r)},
                                                   {t.faces[3], kPi * (R * R - r * r)}};
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(1u, exactFaces.count(faces[i]));
      EXPECT_NEAR(exactFaces.at(faces[i]), areas[i], 1e-12 * exactFaces.at(faces[i])) << "face " << i;
    }
  }
}

// A plane face bounded by one closed curve lying in the plane, an ellipse or a spline (a
// polygon of degree one), measured as an open sheet: its area and centroid are the curve's.
TEST_F(OpsMeasureTest, PlaneFacesBoundedByCurvesInThePlane) {
  const double z = 3;
  // A non-convex pentagon, counter-clockwise about +z; its centroid by the shoelace formula.
  const double pentagon[6][2] = {{0, 0}, {9, -1}, {7, 6}, {3, 2.5}, {-1, 5}, {0, 0}};
  double polygonArea = 0, cx = 0, cy = 0;
  for (int i = 0; i < 5; ++i) {
    const double cross = pentagon[i][0] * pentagon[i + 1][1] - pentagon[i + 1][0] * pentagon[i][1];
    polygonArea += cross / 2;
    cx += (pentagon[i][0] + pentagon[i + 1][0]) * cross / 6;
    cy += (pentagon[i][1] + pentagon[i + 1][1]) * cross / 6;
  }
  struct Case {
    const char* what;
    std::function<LmCurve*()> curve;
    double area, centroid[3];
  };
  const Case cases[] = {
      {"ellipse",
       [&] {
         const double o[3] = {1, 2, z}, x[3] = {1, 1, 0}, y[3] = {-1, 1, 0};
         LmGeom* g = nullptr;
         LmCurve* c = nullptr;
         EXPECT_EQ(0, ac_CreateEllipse(o, x, y, 6, 2.5, 0, 2 * kPi, &g));
         EXPECT_EQ(0, lmCurveFromGeom(g, &c));
         nfFreGeo(g);
         return c;
       },
       kPi * 6 * 2.5, {1, 2, z}},
      {"polygon spline",
       [&] {
         double poles[6 * 4], knots[8] = {0, 0, 1, 2, 3, 4, 5, 5};
         for (int i = 0; i < 6; ++i) {
           poles[4 * i] = pentagon[i][0], poles[4 * i + 1] = pentagon[i][1], poles[4 * i + 2] = z, poles[4 * i + 3] = 1;
         }
         LmCurve* c = nullptr;
         EXPECT_EQ(0, nwStNURB(2, 6, poles, knots, &c));
         return c;
       },
       polygonArea, {cx / polygonArea, cy / polygonArea, z}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax_clrall();
    GxHandle body = newBody(), volume = nullptr, shell = nullptr, face = nullptr, start = nullptr;
    ASSERT_EQ(0, ax_addvol3(body, 1, -1, 1, 1, nullptr, -1.0, -1.0, "Sheet", &volume));
    ASSERT_EQ(0, ax_addshl(1, 1, 0, &shell));
    LmCurve* nurbs = c.curve();
    ASSERT_NE(nullptr, nurbs);
    double t0 = 0, p[3];
    ASSERT_EQ(0, ac_GetNbcStartParam(nurbs, &t0));
    ASSERT_EQ(0, nwGtPtVc(nullptr, nurbs, t0, p, nullptr, nullptr));
    ASSERT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, p, &start));
    GxHandle edge = addCurve(nurbs);
    ASSERT_EQ(0, ax_AttachVertexToEdge(edge, start, start));
    GxHandle ts = planeTsur(z, 30);
    ASSERT_EQ(0, ax_addfac3(shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
    addLoop(face, ts, {{edge, 1}});
    int has = 0;
    double area = 0, centroid[3] = {0, 0, 0};
    ASSERT_EQ(0, ax_GetVolumeMeasures(volume, &has, nullptr, &area, centroid));
    EXPECT_EQ(AX_VOLUME_HAS_AREA | AX_VOLUME_HAS_CENTROID, has);
    EXPECT_NEAR(c.area, area, 1e-12 * c.area);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.centroid[i], centroid[i], 1e-12 * 10) << i;
  }
}

// A tube placed mirrored gets a mirrored copy whose cylinders, planes and circles keep their
// analytic forms and whose measures are those of the tube mirrored.
TEST_F(OpsMeasureTest, MirroredTubeCopyKeepsFormsAndMeasures) {
  const double R = 5, r = 2, h = 10;
  Tube t = makeTube(R, r, h);
  GxHandle partTree = nullptr, assembly = nullptr, tree = nullptr, root = nullptr, inst = nullptr;
  ASSERT_EQ(0, v3_CreateComponentOccTree(t.component, t.brep, &partTree));
  ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), V3_COMPONENT_ASSEMBLY, &assembly));
  ASSERT_EQ(0, v3_CreateComponentOccTree(assembly, nullptr, &tree));
  ASSERT_EQ(0, v3_GetOccTreeRootOccurrence(tree, &root));
  ASSERT_EQ(0, v3_AddOccurrenceChildFromOccTree(root, partTree, &inst));
  const double mirrored[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(0, v3_SetOccInstTransform(inst, mirrored));
  ASSERT_EQ(0, v3_CopyMirrorInstance());

  GxHandle child = nullptr, copy = nullptr, rep = nullptr, body = nullptr, volume = nullptr;
  ASSERT_EQ(0, ax_GetInstanceData(inst, &body, 0, nullptr));
  ASSERT_NE(t.body, body);
  ASSERT_EQ(0, v3_GetOccInstChildOccurrence(inst, &child));
  ASSERT_EQ(0, v3_GetOccurrenceOriginalComponent(child, &copy));
  ASSERT_EQ(0, v3_GetOccurrenceUsedRepresentation(child, &rep));
  ASSERT_EQ(0, v3_GetBrepVzt2Body(rep, &body));
  ASSERT_EQ(0, ax_GetBodyFirstVolume(body, &volume));
  std::multiset<int> kinds;
  int n = 0;
  Freed<GxHandle> faces;
  ASSERT_EQ(0, ax_GetAllFaceInBody(body, &n, &faces));
  for (int k = 0; k < n; ++k) {
    LmSurface* s = nullptr;
    int type = -1;
    ASSERT_EQ(0, ax_GetFaceSurfGeometryPtr(faces[k], &s));
    ASSERT_EQ(0, ac_GetNbfType(s, &type));
    kinds.insert(type);
  }
  EXPECT_EQ((std::multiset<int>{LM_PLANE, LM_PLANE, LM_CYLINDER, LM_CYLINDER}), kinds);

  double volumeValue = 0, area = 0, c[3] = {1, 1, 1};
  int ok = 0;
  ASSERT_EQ(0, ax_GetVolumeVolume(volume, &volumeValue));
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(volume, &area));
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(volume, &ok, c));
  const double exactVolume = kPi * (R * R - r * r) * h;
  const double exactArea = 2 * kPi * (R + r) * h + 2 * kPi * (R * R - r * r);
  EXPECT_NEAR(exactVolume, volumeValue, 1e-6 * exactVolume);
  EXPECT_NEAR(exactArea, area, 1e-6 * exactArea);
  EXPECT_EQ(1, ok);
  EXPECT_NEAR(0.0, c[0], 1e-6);
  EXPECT_NEAR(0.0, c[1], 1e-6);
  EXPECT_NEAR(-h / 2, c[2], 1e-6);  // mirrored through z = 0 in the part's frame
}

TEST_F(OpsMeasureTest, CurveLengthsAndWireCentroid) {
  GxHandle body = newBody();
  GxHandle v[3];
  const double pts[3][3] = {{0, 0, 0}, {10, 0, 0}, {3, 0, 0}};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, pts[i], &v[i]));
  GxHandle line = lineEdge(v[0], v[1]);
  GxHandle circle = circleEdge(0, 3, 0, v[2]);  // centre at the origin
  double length = 0;
  ASSERT_EQ(0, ax_clcvln(line, &length));
  EXPECT_NEAR(10.0, length, 1e-9);
  GxHandle curve = nullptr;
  ASSERT_EQ(0, ax_GetEdgeCurve(circle, &curve));
  ASSERT_EQ(0, ax_clcvln(curve, &length));
  EXPECT_NEAR(6 * kPi, length, 1e-8);

  int count = 0;
  double total = 0, c[3] = {9, 9, 9};
  ASSERT_EQ(0, ax_CalculateBodyWireLengthAndGravityPoint(body, 0, &count, &total, c));
  EXPECT_EQ(2, count);
  EXPECT_NEAR(10 + 6 * kPi, total, 1e-8);
  EXPECT_NEAR(10.0 * 5.0 / (10 + 6 * kPi), c[0], 1e-8);  // the circle's centroid is its centre
  EXPECT_NEAR(0.0, c[1], 1e-8);
}

// An end knot written with copies that differ in the last digits (as a file gave them) has
// more than degree + 1 copies once they are taken for one knot; the poles beyond live on
// spans of no length and the curve is measured without them, at either end.
TEST_F(OpsMeasureTest, CurveWithSurplusEndKnotCopiesIsMeasured) {
  const double a = 62.396809981097, a2 = a + 1e-13, b = 126.12632631782, b2 = 126.12632631782114;
  struct Case {
    const char* what;
    std::vector<double> knots;
    int leading;  // surplus poles repeating the first
  };
  const Case cases[] = {
      {"surplus at the end", {a, a, a, a, b, b, b2, b2, b2, b2}, 0},
      {"surplus at the start", {a, a, a2, a2, a2, a2, b, b, b, b}, 2},
  };
  newBody();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A cubic along x from 0 to 10 with evenly spaced poles, the surplus ones on its end.
    std::vector<double> hom;
    const double xs[4] = {0, 10.0 / 3, 20.0 / 3, 10};
    for (int i = 0; i < c.leading; ++i) hom.insert(hom.end(), {0, 0, 0, 1});
    for (double x : xs) hom.insert(hom.end(), {x, 0, 0, 1});
    while (hom.size() < 4 * 6) hom.insert(hom.end(), {10, 0, 0, 1});
    LmCurve* nurbs = nullptr;
    ASSERT_EQ(0, nwStNURB(4, 6, hom.data(), c.knots.data(), &nurbs));
    GxHandle edge = addCurve(nurbs);
    double length = 0;
    ASSERT_EQ(0, ax_clcvln(edge, &length));
    EXPECT_NEAR(10.0, length, 1e-9);
  }
}

TEST_F(OpsMeasureTest, VertexGapAndModelBox) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  double gap = -1;
  ASSERT_EQ(0, ax_GetVertexSurfGap2(part.vertices[0], part.faces[0], &gap));  // a corner of face 0
  EXPECT_LT(gap, 1e-9);
  ASSERT_EQ(0, ax_GetVertexSurfGap2(part.vertices[4], part.faces[0], &gap));  // 30 above it
  EXPECT_NEAR(30.0, gap, 1e-9);
  double box[6];
  ASSERT_EQ(0, ax_CalcRoughMinMaxBoxInModel(ax_GetModel(), box));
  EXPECT_NEAR(0.0, box[0], 1e-9);
  EXPECT_NEAR(30.0, box[5], 1e-9);
}

TEST_F(OpsMeasureTest, FailuresOnEmptyOrWrongInput) {
  double d = 0, box[6];
  int ok = 7, count = 0;
  double c[3];
  EXPECT_NE(0, ax_CalcRoughMinMaxBoxInModel(ax_GetModel(), box));  // empty model
  EXPECT_NE(0, ax_GetVolumeVolume(nullptr, &d));
  EXPECT_NE(0, ax_CalculateFaceArea(nullptr, nullptr, &d));
  EXPECT_NE(0, ax_clcvln(nullptr, &d));
  EXPECT_NE(0, ax_GetVertexSurfGap2(nullptr, nullptr, &d));
  EXPECT_NE(0, ax_CalculateBodyWireLengthAndGravityPoint(nullptr, 0, &count, &d, c));
  // A volume without shells has nothing to measure.
  GxHandle body = newBody(), volume = nullptr;
  ASSERT_EQ(0, ax_addvol2(body, 1, 1, 1, 1, 1, -1.0, -1.0, "Empty", &volume));
  EXPECT_NE(0, ax_GetVolumeVolume(volume, &d));
  EXPECT_NE(0, ax_GetVolumeSurfaceArea(volume, &d));
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(volume, &ok, c));
  EXPECT_EQ(0, ok);
  ASSERT_EQ(0, ax_CalculateBodyWireLengthAndGravityPoint(body, 0, &count, &d, c));
  EXPECT_EQ(0, count);
}

TEST_F(OpsMeasureTest, OpenVolumeHasAreaButNoVolume) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  // Without its top the box is open, though its shell was made with the closed flag.
  ASSERT_EQ(0, ax_delfac(0, part.faces[1]));
  double d = 0, c[3];
  int ok = 0;
  EXPECT_NE(0, ax_GetVolumeVolume(part.volume, &d));
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(part.volume, &d));
  EXPECT_NEAR(2200.0 - 200.0, d, 1e-6);
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(part.volume, &ok, c));
  EXPECT_EQ(1, ok);
  EXPECT_NEAR((200 * 0 + 2 * 600 * 15 + 2 * 300 * 15) / 2000.0, c[2], 1e-6);  // surface centroid
}

// A closed tube whose top face does not build: the area of that face is nobody's measure, so
// the volume has no volume, area or centroid (the other faces' area alone came out as the
// tube's, with the volume and centroid left out).
TEST_F(OpsMeasureTest, VolumeWithAFaceThatDoesNotBuildHasNoMeasure) {
  Tube t = makeTube(5, 2, 10, splitPlaneTsur);
  double volume = 0, area = 0, c[3] = {0, 0, 0};
  int ok = 1;
  EXPECT_NE(0, ax_GetVolumeVolume(t.volume, &volume));
  EXPECT_NE(0, ax_GetVolumeSurfaceArea(t.volume, &area)) << area;
  ASSERT_EQ(0, ax_GetVolumeGravityPoint(t.volume, &ok, c));
  EXPECT_EQ(0, ok);
  int has = -1;
  ASSERT_EQ(0, ax_GetVolumeMeasures(t.volume, &has, &volume, &area, c));
  EXPECT_EQ(0, has);
  EXPECT_NE(0, ax_CalculateFaceArea(nullptr, t.faces[2], &area));
}

// Reads a polygon volume's triangles and checks that the mesh is closed and consistently
// oriented (every directed edge once, its reverse once); returns the enclosed volume.
double closedMeshVolume(GxHandle volume) {
  GxHandle set = nullptr;
  EXPECT_EQ(0, v3_GetPolygonVolumePolygonSet(volume, &set));
  int count = 0;
  Freed<std::int64_t> polygons;
  EXPECT_EQ(0, v3_GetPolygonSetAllPolygonIndex(set, &count, &polygons));
  std::map<std::pair<std::int64_t, std::int64_t>, int> directed;
  double enclosed = 0;
  for (int i = 0; i < count; ++i) {
    std::int64_t v[3];
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(0, v3_GetPolygonSetTVertexVertexIndex(set, polygons[i], 0, k, &v[k]));
      EXPECT_EQ(0, v3_GetPolygonSetVertexCoord(set, v[k], p[k]));
    }
    for (int k = 0; k < 3; ++k) ++directed[{v[k], v[(k + 1) % 3]}];
    enclosed += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6.0;
  }
  int open = 0;
  for (const auto& [edge, n] : directed) {
    auto back = directed.find({edge.second, edge.first});
    if (n != 1 || back == directed.end() || back->second != 1) ++open;
  }
  EXPECT_EQ(0, open) << "edges not shared by exactly two triangles";
  return enclosed;
}

struct MeshCase {
  const char* name;
  double lengthTol, angleTol;
};

class OpsTessellateTest : public OpsMeasureTest, public ::testing::WithParamInterface<MeshCase> {};

TEST_P(OpsTessellateTest, ClosedTubeGivesWatertightLinkedMesh) {
  const MeshCase& c = GetParam();
  const double R = 5, r = 2, h = 10;
  Tube t = makeTube(R, r, h);
  GxHandle rep = nullptr;
  ASSERT_EQ(0, v3_MakePolygonFromBrep3(t.brep, c.lengthTol, c.angleTol, 0, 1, 1, 1, 1, 1, 1.0, 0, &rep));
  ASSERT_NE(nullptr, rep);
  GxHandle mainBrep = nullptr, mainPolygon = nullptr;
  ASSERT_EQ(0, v3_GetCompRepMainCompRep(t.brep, &mainBrep, &mainPolygon));
  EXPECT_EQ(rep, mainPolygon);

  int count = 0;
  Freed<GxHandle> volumes;
  ASSERT_EQ(0, v3_GetPolygonRepAllVolume(rep, &count, &volumes));
  ASSERT_EQ(1, count);
  int closed = -1;
  ASSERT_EQ(0, v3_GetPolygonVolumeOrgOpenCloseFlag(volumes[0], &closed));
  EXPECT_EQ(1, closed);
  const double exact = kPi * (R * R - r * r) * h;
  const double area = 2 * kPi * (R + r) * h + 2 * kPi * (R * R - r * r);
  const double meshVolume = closedMeshVolume(volumes[0]);
  EXPECT_GT(meshVolume, 0.0) << "triangles face outwards";
  EXPECT_LE(std::fabs(meshVolume - exact), area * c.lengthTol);

  // Each polygon face names its B-rep face; together they name all four.
  Freed<GxHandle> faces;
  ASSERT_EQ(0, v3_GetPolygonVolumeAllFace(volumes[0], &count, &faces));
  ASSERT_EQ(4, count);
  std::set<GxHandle> linked;
  for (int i = 0; i < count; ++i) {
    Freed<GxHandle> links;
    int n = 0;
    ASSERT_EQ(0, v3_GetElementAllRelatedAttributeOfType(v3_CastPolygonFaceToElement(faces[i]), 1000061, &n, &links));
    ASSERT_EQ(1, n);
    int id = -1;
    ASSERT_EQ(0, v3_GetElementIntegerProperty(v3_CastAttributeToElement(links[0]), "$Id", &id));
    GxHandle face = nullptr;
    ASSERT_EQ(0, ax_SearchElementByIdInBody(t.body, 6, id, &face));
    linked.insert(face);
  }
  EXPECT_EQ(4u, linked.size());
}

INSTANTIATE_TEST_SUITE_P(Tolerances, OpsTessellateTest,
                         ::testing::Values(MeshCase{"coarse", 1.0, 15.0}, MeshCase{"fine", 0.01, 5.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpsMeasureTest, TessellatedBoxIsWatertightWithExactVolume) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  GxHandle rep = nullptr;
  ASSERT_EQ(0, v3_MakePolygonFromBrep3(part.brep, 0.5, 15.0, 0, 1, 1, 1, 1, 1, 1.0, 0, &rep));
  int count = 0;
  Freed<GxHandle> volumes;
  ASSERT_EQ(0, v3_GetPolygonRepAllVolume(rep, &count, &volumes));
  ASSERT_EQ(1, count);
  EXPECT_NEAR(6000.0, closedMeshVolume(volumes[0]), 1e-9);
}

TEST_F(OpsMeasureTest, TessellationRefusesWhatHasNoFaces) {
  GxHandle rep = nullptr;
  EXPECT_NE(0, v3_MakePolygonFromBrep3(nullptr, 1.0, 15.0, 0, 1, 1, 1, 1, 1, 1.0, 0, &rep));
  GxHandle component = nullptr, brep = nullptr;
  ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &component));
  ASSERT_EQ(0, v3_CreateBrep(component, &brep));
  EXPECT_NE(0, v3_MakePolygonFromBrep3(brep, 1.0, 15.0, 0, 1, 1, 1, 1, 1, 1.0, 0, &rep));  // empty body
  EXPECT_EQ(nullptr, rep);
  int count = 0;
  Freed<GxHandle> reps;
  ASSERT_EQ(0, v3_GetComponentAllCompRep(component, &count, &reps));
  EXPECT_EQ(1, count);  // no polygon representation left behind
}

}  // namespace
