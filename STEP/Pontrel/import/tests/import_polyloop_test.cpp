// Poly-loop faces of a faceted B-rep as polygon faces: one polygon with its holes, or holes
// bridged into the outer loop and the loop cut into triangles that cover the face exactly.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "import_test_support.h"

using namespace importtest;

namespace {

using Point = std::array<double, 3>;

// Twice the vector area of a closed loop of points; its length is twice the loop's area.
Point AreaVector(const std::vector<Point>& loop) {
  Point sum{0, 0, 0};
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point& a = loop[i];
    const Point& b = loop[(i + 1) % loop.size()];
    sum[0] += a[1] * b[2] - a[2] * b[1];
    sum[1] += a[2] * b[0] - a[0] * b[2];
    sum[2] += a[0] * b[1] - a[1] * b[0];
  }
  return sum;
}

double Length(const Point& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct FaceShape {
  size_t polygons = 0;
  size_t innerLoops = 0;
  double area = 0;       // of the polygons, holes taken off
  double signedZ = 0;    // z of the summed area vectors: the side the face shows
  std::vector<I64> outer;  // vertices of the first polygon's outer loop
};

std::vector<Point> LoopPoints(GxHandle set, I64 polygon, I64 loop, std::vector<I64>* vertices = nullptr) {
  std::vector<Point> points;
  int n = 0;
  I64* corners = nullptr;
  if (v3_GetPolygonSetAllTVertexIndexInLoop(set, polygon, loop, &n, &corners) != 0) return points;
  for (I64 c : Take(n, corners)) {
    I64 v = -1;
    v3_GetPolygonSetTVertexVertexIndex(set, polygon, loop, c, &v);
    points.push_back(Vertex(set, v));
    if (vertices) vertices->push_back(v);
  }
  return points;
}

FaceShape ShapeOf(GxHandle set, GxHandle face) {
  FaceShape shape;
  Point total{0, 0, 0};
  for (I64 polygon : GroupPolygons(set, face)) {
    ++shape.polygons;
    int n = 0;
    I64* loops = nullptr;
    if (v3_GetPolygonSetAllLoopIndexInPolygon(set, polygon, &n, &loops) != 0) continue;
    std::vector<I64> loopList = Take(n, loops);
    for (size_t l = 0; l < loopList.size(); ++l) {
      const Point a = AreaVector(LoopPoints(set, polygon, loopList[l], shape.polygons == 1 && l == 0 ? &shape.outer : nullptr));
      // holes count against the face whichever way they run
      const double sign = l == 0 ? 1.0 : -1.0;
      shape.area += sign * Length(a) / 2;
      if (l > 0) ++shape.innerLoops;
      if (l == 0)
        for (int i = 0; i < 3; ++i) total[i] += a[i];
    }
  }
  shape.signedZ = total[2];
  return shape;
}

class ImportPolyLoopTest : public ImportTest {
 protected:
  // The faces of the one polygon volume, by the order the file lists them.
  std::vector<FaceShape> Import(int convertPolyLoop, GxHandle* setOut = nullptr) {
    options.ConvertPolyLoop = convertPolyLoop;
    EXPECT_EQ(ImportTest::Import(FixturePath("faceted.stp")), 0);
    std::vector<FaceShape> shapes;
    STEP2GUX driver(options);
    EXPECT_EQ(Components().size(), 1u);
    if (Components().empty()) return shapes;
    GxHandle rep = driver.FindPolygonRep(Components()[0]);
    EXPECT_NE(rep, nullptr);
    std::vector<GxHandle> volumes = Volumes(rep);
    EXPECT_EQ(volumes.size(), 1u);
    if (volumes.empty()) return shapes;
    GxHandle set = nullptr;
    v3_GetPolygonVolumePolygonSet(volumes[0], &set);
    if (setOut) *setOut = set;
    for (GxHandle face : Faces(volumes[0])) shapes.push_back(ShapeOf(set, face));
    return shapes;
  }
};

// Face by face: triangle, quadrilateral, square with a square hole, L, an outer bound listed after
// an inner one, and a loop whose bound runs against it.
const double kAreas[] = {0.5, 1.0, 96.0, 7.0, 8.5, 0.5};

TEST_F(ImportPolyLoopTest, PolygonsKeepTheirHoles) {
  GxHandle set = nullptr;
  std::vector<FaceShape> faces = Import(2, &set);
  ASSERT_EQ(faces.size(), 6u);
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(faces[i].polygons, 1u) << i;
    EXPECT_NEAR(faces[i].area, kAreas[i], 1e-9) << i;
  }
  EXPECT_EQ(faces[2].innerLoops, 1u);
  EXPECT_EQ(faces[4].innerLoops, 1u);
  // the outer bound listed second is the outer polygon: the 3 x 3 square
  EXPECT_EQ(faces[4].outer.size(), 4u);
  // the bound that runs against its loop turns the face over
  EXPECT_GT(faces[0].signedZ, 0);
  EXPECT_LT(faces[5].signedZ, 0);
  // the point the triangle and the quadrilateral share is one vertex of the solid
  EXPECT_EQ(faces[0].outer[1], faces[1].outer[0]);
  EXPECT_EQ(VertexCount(set), 30);
}

TEST_F(ImportPolyLoopTest, TrianglesCoverEachFaceExactly) {
  std::vector<FaceShape> faces = Import(3);
  ASSERT_EQ(faces.size(), 6u);
  // (outer - 2) + sum over holes of (hole + 2) triangles
  const size_t triangles[] = {1, 2, 8, 4, 7, 1};
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(faces[i].polygons, triangles[i]) << i;
    EXPECT_EQ(faces[i].innerLoops, 0u) << i;
    // no triangle sticks out or overlaps: together they have the face's area, all facing the
    // same way
    EXPECT_NEAR(faces[i].area, kAreas[i], 1e-9) << i;
    EXPECT_NEAR(std::fabs(faces[i].signedZ) / 2, kAreas[i], 1e-9) << i;
  }
}

// Larger loops of both kinds: a star-shaped polygon (every other corner reflex) with holes,
// triangulated, against its exact area.
TEST_F(ImportPolyLoopTest, ConcaveLoopWithManyHolesIsCutIntoTriangles) {
  const int spikes = 40;
  std::string data =
      "#1=APPLICATION_CONTEXT('automotive_design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#8=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4))REPRESENTATION_CONTEXT('',''));\n";
  int id = 1000;
  std::string outer = "(";
  double area = 0;
  std::vector<std::array<double, 2>> ring;
  for (int i = 0; i < 2 * spikes; ++i) {
    const double r = i % 2 == 0 ? 100.0 : 60.0;
    const double a = 2 * 3.14159265358979323846 * i / (2 * spikes);
    ring.push_back({r * std::cos(a), r * std::sin(a)});
  }
  for (size_t i = 0; i < ring.size(); ++i) {
    const auto& p = ring[i];
    const auto& q = ring[(i + 1) % ring.size()];
    area += (p[0] * q[1] - q[0] * p[1]) / 2;
    data += "#" + std::to_string(++id) + "=CARTESIAN_POINT('',(" + std::to_string(p[0]) + "," + std::to_string(p[1]) +
            ",0.));\n";
    outer += (i ? ",#" : "#") + std::to_string(id);
  }
  outer += ")";
  data += "#10=POLY_LOOP(''," + outer + ");\n#11=FACE_OUTER_BOUND('',#10,.T.);\n";
  std::string bounds = "#11";
  // square holes of side 4 on a ring of radius 30
  const int holes = 6;
  for (int h = 0; h < holes; ++h) {
    const double cx = 30 * std::cos(h * 1.0), cy = 30 * std::sin(h * 1.0);
    const double corners[4][2] = {{cx - 2, cy - 2}, {cx - 2, cy + 2}, {cx + 2, cy + 2}, {cx + 2, cy - 2}};
    std::string loop = "(";
    for (int c = 0; c < 4; ++c) {
      data += "#" + std::to_string(++id) + "=CARTESIAN_POINT('',(" + std::to_string(corners[c][0]) + "," +
              std::to_string(corners[c][1]) + ",0.));\n";
      loop += (c ? ",#" : "#") + std::to_string(id);
    }
    loop += ")";
    const int loopId = 20 + 2 * h, boundId = 21 + 2 * h;
    data += "#" + std::to_string(loopId) + "=POLY_LOOP(''," + loop + ");\n#" + std::to_string(boundId) +
            "=FACE_BOUND('',#" + std::to_string(loopId) + ",.T.);\n";
    bounds += ",#" + std::to_string(boundId);
    area -= 16;
  }
  data += "#40=FACE('',(" + bounds + "));\n#41=CLOSED_SHELL('',(#40));\n#42=FACETED_BREP('',#41);\n"
          "#50=PRODUCT('STAR','Star','',(#2));\n#51=PRODUCT_DEFINITION_FORMATION('','',#50);\n"
          "#52=PRODUCT_DEFINITION('design','',#51,#3);\n#53=PRODUCT_DEFINITION_SHAPE('','',#52);\n"
          "#54=FACETED_BREP_SHAPE_REPRESENTATION('',(#42),#8);\n#55=SHAPE_DEFINITION_REPRESENTATION(#53,#54);\n";
  const std::string path = testing::TempDir() + "star_faceted.stp";
  {
    std::ofstream out(path);
    out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('star','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
        << data << "ENDSEC;\nEND-ISO-10303-21;\n";
  }
  options.ConvertPolyLoop = 3;
  ASSERT_EQ(ImportTest::Import(path), 0);
  STEP2GUX driver(options);
  GxHandle rep = driver.FindPolygonRep(Components().at(0));
  std::vector<GxHandle> volumes = Volumes(rep);
  ASSERT_EQ(volumes.size(), 1u);
  GxHandle set = nullptr;
  v3_GetPolygonVolumePolygonSet(volumes[0], &set);
  std::vector<GxHandle> faces = Faces(volumes[0]);
  ASSERT_EQ(faces.size(), 1u);
  FaceShape shape = ShapeOf(set, faces[0]);
  EXPECT_EQ(shape.polygons, static_cast<size_t>(2 * spikes - 2 + holes * (4 + 2)));
  EXPECT_NEAR(shape.area, area, 1e-6 * area);
  EXPECT_NEAR(std::fabs(shape.signedZ) / 2, area, 1e-6 * area);
  std::remove(path.c_str());
}

// With ConvertPolyLoop 1 the faces are B-rep faces with straight edges, not polygons.
TEST_F(ImportPolyLoopTest, BrepFacesWhenAskedForEdges) {
  options.ConvertPolyLoop = 1;
  ASSERT_EQ(ImportTest::Import(FixturePath("faceted.stp")), 0);
  STEP2GUX driver(options);
  GxHandle component = Components().at(0);
  EXPECT_EQ(driver.FindPolygonRep(component), nullptr);
  GxHandle body = STEPUtil::GetComponentBody(component);
  int faces = 0;
  ax_GetBodyFaceNum(body, &faces);
  EXPECT_EQ(faces, 6);
}

}  // namespace
