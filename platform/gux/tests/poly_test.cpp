// Polygon representation: volumes, default polygon sets (polygons, inner loops, fans, strips,
// groups, normals), faces, polyline and point elements, presentation, free-edge loops.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

#include "gux_poly.h"
#include "gux_v3.h"
#include "store/store.h"
#include "v3_fixture.h"

namespace {

using I64 = std::int64_t;

// Each test starts with one component holding one empty polygon representation. After a reload,
// tests fetch their handles again through rep instead of using those made before.
class V3PolyTest : public ModelTest {
 protected:
  // reloadFirstVolume points rep at the reloaded representation; it does not refresh part, which
  // keeps the handle from SetUp.
  GxHandle part = nullptr, rep = nullptr;
  // The base set-up must run first, because the component is created in the model that ax_GetModel
  // gives. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &part));
    ASSERT_EQ(0, v3_CreatePolygonRep(part, &rep));
  }
  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
  // that returns one. After a failure the test goes on, possibly with a null volume. The set
  // handed out belongs to the volume and is not deleted on its own.
  GxHandle newVolume(GxHandle* set, int mode = V3_POLYGON_SET_WITH_NORMALS) {
    GxHandle v = nullptr;
    EXPECT_EQ(0, v3_CreatePolygonRepVolume(rep, &v));
    EXPECT_EQ(0, v3_InitializePolygonVolumeByDefaultPolygonSet(v, mode, set));
    return v;
  }
  // Gives the index of the new vertex, counted from 0 within the set, or a negative value if the
  // call failed without setting one. It needs nothing from the fixture, so it serves free-standing
  // sets as well.
  static I64 vertex(GxHandle set, double x, double y, double z) {
    const double p[3] = {x, y, z};
    I64 i = -1;
    EXPECT_EQ(0, v3_AddDefaultPolygonSetVertex(set, p, &i));
    return i;
  }
  // Reloads the model and gives the first volume of the first polygon representation.
  GxHandle reloadFirstVolume() {
    // The reload must come before the queries, so that they walk the new model: component, then
    // representation, then volume.
    roundTrip();
    Owned<GxHandle> comps, reps, vols;
    EXPECT_EQ(0, v3_CollectAllComponentInModel(ax_GetModel(), &comps.n, &comps.p));
    EXPECT_EQ(0, v3_GetComponentAllCompRep(comps[0], &reps.n, &reps.p));
    rep = reps[0];
    EXPECT_EQ(0, v3_GetPolygonRepAllVolume(rep, &vols.n, &vols.p));
    // Null is a normal result for a representation without volumes. The polyline and point test
    // calls this only for the reload and for the new rep.
    return vols.n > 0 ? vols[0] : nullptr;
  }
};

// Vertex indices of every loop of a polygon, outer first.
std::vector<std::vector<I64>> loopsOf(GxHandle set, I64 polygon) {
  std::vector<std::vector<I64>> out;
  Owned<I64> loops;
  EXPECT_EQ(0, v3_GetPolygonSetAllLoopIndexInPolygon(set, polygon, &loops.n, &loops.p));
  for (int l = 0; l < loops.n; ++l) {
    Owned<I64> corners;
    // Corners are named by their position in the loop, not by vertex, so each one needs a second
    // lookup to give the vertex index that the tests compare.
    EXPECT_EQ(0, v3_GetPolygonSetAllTVertexIndexInLoop(set, polygon, loops[l], &corners.n, &corners.p));
    std::vector<I64> vs;
    for (int c = 0; c < corners.n; ++c) {
      // Declared inside the loop, so a failed lookup cannot pass on the vertex of the corner
      // before it.
      I64 v = -1;
      EXPECT_EQ(0, v3_GetPolygonSetTVertexVertexIndex(set, polygon, loops[l], corners[c], &v));
      vs.push_back(v);
    }
    out.push_back(vs);
  }
  return out;
}

using Loops = std::vector<std::vector<I64>>;

// Builds a polygon with a hole, a fan, a strip and a group, then checks them after a reload, first
// through the calls per polygon and then through the whole mesh. The two views must agree.
TEST_F(V3PolyTest, PolygonsLoopsFansStripsAndGroupsSurviveTheFile) {
  GxHandle set = nullptr;
  GxHandle vol = newVolume(&set);
  ASSERT_EQ(0, v3_SetPolygonVolumeName(vol, "Shell 1"));
  // Vertex i lies at (i, i*i, -i). Vertex 3 is (3, 9, -3), with three different coordinates, so
  // swapped axes or a wrong index show up in the checks below.
  for (int i = 0; i < 8; ++i) vertex(set, i, i * i, -i);
  const double up[3] = {0, 0, 1};
  I64 n0 = -1;
  ASSERT_EQ(0, v3_AddDefaultPolygonSetVector(set, up, &n0));
  // All four corners of the outer loop share the one normal n0, so the mesh later reports a normal
  // count of 1. The hole is added with null normals, which a set made with normals accepts.
  const I64 quad[4] = {0, 1, 2, 3}, quadNormals[4] = {n0, n0, n0, n0}, hole[3] = {4, 5, 6};
  I64 polygon = -1, loop = -1, fan = -1, strip = -1, group = -1;
  ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygon(set, 4, quad, quadNormals, &polygon));
  ASSERT_EQ(0, v3_AddDefaultPolygonSetInnerLoopToLastPolygon(set, 3, hole, nullptr, &loop));
  EXPECT_EQ(0, polygon);
  EXPECT_EQ(1, loop);
  const I64 fanVerts[5] = {0, 1, 2, 3, 4}, stripVerts[5] = {3, 4, 5, 6, 7};
  // The count given is the number of triangles, not of vertices: three triangles take 3 + 2 = 5
  // vertices. The same holds for the strip.
  ASSERT_EQ(0, v3_AddDefaultPolygonSetTriFan(set, 3, fanVerts, nullptr, &fan));
  ASSERT_EQ(0, v3_AddDefaultPolygonSetTriStrip(set, 3, stripVerts, nullptr, &strip));
  Owned<I64> stripPolys;
  ASSERT_EQ(0, v3_GetPolygonSetTriStripPolygon(set, strip, &stripPolys.n, &stripPolys.p));
  ASSERT_EQ(3, stripPolys.n);
  // The group mixes a plain polygon with the middle triangle of the strip. Triangles of fans and
  // strips are polygons of the set with indices of their own, so a group can name them one by one.
  const I64 members[2] = {polygon, stripPolys[1]};
  ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygonGroup(set, 2, members, &group));
  GxHandle face = nullptr;
  // A face is made from a group of the volume's set, so the group must exist first.
  ASSERT_EQ(0, v3_CreatePolygonVolumeFace(vol, group, &face));
  EXPECT_EQ(vol, v3_GetPolygonFaceVolume(face));
  EXPECT_EQ(face, v3_CastPolygonFaceToElement(face));

  // From here on everything is read from the reloaded model, so vol is replaced and set is fetched
  // again through it.
  vol = reloadFirstVolume();
  ASSERT_NE(nullptr, vol);
  EXPECT_EQ("Shell 1", textOf(v3_GetPolygonVolumeName, vol));
  ASSERT_EQ(0, v3_GetPolygonVolumePolygonSet(vol, &set));
  int mode = -1;
  ASSERT_EQ(0, v3_GetPolygonSetNormalVectorMode(set, &mode));
  EXPECT_EQ(V3_POLYGON_SET_WITH_NORMALS, mode);
  Owned<I64> all;
  ASSERT_EQ(0, v3_GetPolygonSetAllPolygonIndex(set, &all.n, &all.p));
  EXPECT_EQ(7, all.n);  // the polygon, three fan and three strip triangles
  EXPECT_EQ((Loops{{0, 1, 2, 3}, {4, 5, 6}}), loopsOf(set, 0));
  Owned<I64> fanPolys;
  ASSERT_EQ(0, v3_GetPolygonSetTriFanPolygon(set, 0, &fanPolys.n, &fanPolys.p));
  ASSERT_EQ(3, fanPolys.n);
  // Triangle k of a fan is the first vertex followed by vertices k + 1 and k + 2 of the list: k =
  // 0 gives 0, 1, 2 and k = 2 gives 0, 3, 4.
  EXPECT_EQ((Loops{{0, 1, 2}}), loopsOf(set, fanPolys[0]));
  EXPECT_EQ((Loops{{0, 3, 4}}), loopsOf(set, fanPolys[2]));
  Owned<I64> strips;
  ASSERT_EQ(0, v3_GetPolygonSetTriStripPolygon(set, 0, &strips.n, &strips.p));
  ASSERT_EQ(3, strips.n);
  // A strip keeps one winding: every second triangle is turned.
  EXPECT_EQ((Loops{{3, 4, 5}}), loopsOf(set, strips[0]));
  // Triangle k of a strip covers entries k to k + 2 of its list, and for odd k the first two are
  // swapped. Here k = 1 covers 4, 5, 6 and is read back as 5, 4, 6.
  EXPECT_EQ((Loops{{5, 4, 6}}), loopsOf(set, strips[1]));
  EXPECT_EQ((Loops{{5, 6, 7}}), loopsOf(set, strips[2]));

  I64 normal = -1;
  double xyz[3];
  // The arguments after the set are polygon 0, loop 0 and corner 2. The result is an index into
  // the set's vectors, which the next call turns into coordinates.
  ASSERT_EQ(0, v3_GetPolygonSetTVertexNormalVectorIndex(set, 0, 0, 2, &normal));
  ASSERT_EQ(0, v3_GetPolygonSetVector(set, normal, xyz));
  EXPECT_EQ(1.0, xyz[2]);
  EXPECT_NE(0, v3_GetPolygonSetTVertexNormalVectorIndex(set, 0, 1, 0, &normal));  // hole has none
  ASSERT_EQ(0, v3_GetPolygonSetVertexCoord(set, 3, xyz));
  EXPECT_EQ((std::array<double, 3>{3, 9, -3}), (std::array<double, 3>{xyz[0], xyz[1], xyz[2]}));

  Owned<GxHandle> faces;
  ASSERT_EQ(0, v3_GetPolygonVolumeAllFace(vol, &faces.n, &faces.p));
  ASSERT_EQ(1, faces.n);
  I64 g = -1;
  ASSERT_EQ(0, v3_GetPolygonFacePolygonGroupIndex(faces[0], &g));
  Owned<I64> inGroup;
  ASSERT_EQ(0, v3_GetPolygonSetAllPolygonIndexInPolygonGroup(set, g, &inGroup.n, &inGroup.p));
  // The second member is compared with the strip triangle's index as read after the reload, so the
  // group must still point at the same triangle.
  EXPECT_EQ((std::vector<I64>{0, strips[1]}), inGroup.vec());
  EXPECT_EQ(vol, v3_GetPolygonFaceVolume(faces[0]));

  // The mesh handed out whole tells every polygon, loop, corner, point and normal as the calls
  // per polygon do.
  GxPolygonSetMesh mesh;
  ASSERT_EQ(0, v3_GetPolygonSetMesh(set, &mesh));
  EXPECT_EQ(8, mesh.vertexCount);
  EXPECT_EQ(1, mesh.normalCount);
  ASSERT_EQ(7, mesh.polygonCount);
  // The normals run parallel to the corners, one entry for each corner, even for the corners that
  // have no normal.
  ASSERT_EQ(mesh.cornerCount, mesh.normalCornerCount);
  for (I64 p = 0; p < mesh.polygonCount; ++p) {
    Loops loops;
    // The arrays hold only starts, so an entry ends where the next one begins and the last one
    // ends at the total. Polygon 0 spans two loops and the six triangles one each, which makes 8
    // loops; polygon 6 has no following start and ends at loopCount.
    const I64 loopEnd = p + 1 < mesh.polygonCount ? mesh.polyLoopStart[p + 1] : mesh.loopCount;
    for (I64 l = mesh.polyLoopStart[p]; l < loopEnd; ++l) {
      std::vector<I64>& corners = loops.emplace_back();
      // The same rule one level down. The loops have 4, 3 and six times 3 corners, 25 in all, and
      // the last loop ends at cornerCount.
      const I64 cornerEnd = l + 1 < mesh.loopCount ? mesh.loopCornerStart[l + 1] : mesh.cornerCount;
      for (I64 c = mesh.loopCornerStart[l]; c < cornerEnd; ++c) {
        corners.push_back(mesh.cornerVertex[c]);
        I64 normal = -1;
        // The mesh numbers loops and corners across the whole set, while the calls per polygon
        // count from 0 within the polygon and within the loop, so the starts are taken off.
        const I64 l0 = l - mesh.polyLoopStart[p], c0 = c - mesh.loopCornerStart[l];
        // A corner without a normal is an error in the call but -1 in the mesh. The three corners
        // of the hole take this path.
        if (v3_GetPolygonSetTVertexNormalVectorIndex(set, p, l0, c0, &normal) != 0) normal = -1;
        EXPECT_EQ(normal, mesh.cornerNormal[c]) << p << " " << l0 << " " << c0;
      }
    }
    EXPECT_EQ(loopsOf(set, p), loops) << p;
  }
  EXPECT_EQ(1.0, mesh.normals[2]);
  // Vertices are packed as three doubles each, so the y of vertex 3 is at 3 * 3 + 1 = 10, and its
  // value is 3 * 3 = 9.
  EXPECT_EQ(9.0, mesh.vertices[3 * 3 + 1]);
  EXPECT_NE(0, v3_GetPolygonSetMesh(set, nullptr));
  EXPECT_NE(0, v3_GetPolygonSetMesh(vol, &mesh)) << "a volume is no set";
}

TEST_F(V3PolyTest, BadIndicesAreRefusedAndLeaveTheSetUnchanged) {
  GxHandle set = nullptr;
  GxHandle vol = newVolume(&set);
  const I64 none[3] = {0, 1, 2};
  // Starts at a value that is not the expected one, so the -1 checked below must have been written
  // by the refused call.
  I64 out = 7;
  EXPECT_NE(0, v3_AddDefaultPolygonSetInnerLoopToLastPolygon(set, 3, none, nullptr, &out));  // no polygon yet
  EXPECT_EQ(-1, out);
  // Valid vertex indices are now 0, 1 and 2, and the cases below are built around that range.
  for (int i = 0; i < 3; ++i) vertex(set, i, 0, 0);
  const double nan[3] = {0, std::numeric_limits<double>::quiet_NaN(), 0};
  EXPECT_NE(0, v3_AddDefaultPolygonSetVertex(set, nan, &out));
  // Index 3 is the first one past the end. The normals name vector 0 although the set has no
  // vectors, so that case fails on its normals while its vertices are valid.
  const I64 outside[3] = {0, 1, 3}, negative[3] = {0, -1, 2}, normals[3] = {0, 0, 0};
  // Two triangles need 2 + 2 = 4 vertices. The first triangle alone would be valid and only the
  // second reaches the missing vertex 3, so a strip must be refused as a whole.
  const I64 stripPastEnd[4] = {0, 1, 2, 3};
  struct Case {
    const char* what;
    int rc;
  };
  // All the calls run here, in the order written, before the first result is checked. They work on
  // the same set, so anything a refused call left behind would still be there for the polygon
  // count below.
  const Case cases[] = {
      {"vertex past the end", v3_AddDefaultPolygonSetPolygon(set, 3, outside, nullptr, &out)},
      {"negative vertex", v3_AddDefaultPolygonSetPolygon(set, 3, negative, nullptr, &out)},
      {"normal that does not exist", v3_AddDefaultPolygonSetPolygon(set, 3, none, normals, &out)},
      {"empty polygon", v3_AddDefaultPolygonSetPolygon(set, 0, none, nullptr, &out)},
      {"null vertices", v3_AddDefaultPolygonSetPolygon(set, 3, nullptr, nullptr, &out)},
      {"fan of no triangle", v3_AddDefaultPolygonSetTriFan(set, 0, none, nullptr, &out)},
      {"strip past the vertices", v3_AddDefaultPolygonSetTriStrip(set, 2, stripPastEnd, nullptr, &out)},
      {"group of a missing polygon", v3_AddDefaultPolygonSetPolygonGroup(set, 1, none, &out)},
      {"set that is a volume", v3_AddDefaultPolygonSetPolygon(vol, 3, none, nullptr, &out)},
  };
  for (const auto& c : cases) EXPECT_NE(0, c.rc) << c.what;
  Owned<I64> all;
  ASSERT_EQ(0, v3_GetPolygonSetAllPolygonIndex(set, &all.n, &all.p));
  // Counting the polygons shows that no refused call added a part of its work, such as the first
  // triangle of the strip.
  EXPECT_EQ(0, all.n);
  GxHandle face = nullptr;
  EXPECT_NE(0, v3_CreatePolygonVolumeFace(vol, 0, &face));  // no group 0
  double xyz[3];
  // Index 3 is still free, so the vertex with the NaN coordinate was not stored either.
  EXPECT_NE(0, v3_GetPolygonSetVertexCoord(set, 3, xyz));
  EXPECT_NE(0, v3_GetPolygonSetVector(set, 0, xyz));
  I64 v = -1;
  EXPECT_NE(0, v3_GetPolygonSetTVertexVertexIndex(set, 0, 0, 0, &v));
  Owned<I64> fan;
  EXPECT_NE(0, v3_GetPolygonSetTriFanPolygon(set, 0, &fan.n, &fan.p));
}

// Two triangles of a square, and a closed tetrahedron.
TEST_F(V3PolyTest, FreeEdgeLoopsAndTheClosedFlag) {
  GxHandle open = nullptr, closed = nullptr;
  GxHandle openVol = newVolume(&open, V3_POLYGON_SET_NO_NORMALS);
  GxHandle closedVol = newVolume(&closed, V3_POLYGON_SET_NO_NORMALS);
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) vertex(open, x, y, 0);
  // The triangles run along the diagonal between 0 and 2 in opposite directions. Shared by both,
  // it is not free, which leaves the edges 0-1, 1-2, 2-3 and 3-0.
  const I64 t1[3] = {0, 1, 2}, t2[3] = {0, 2, 3};
  // The last argument is null because the index of the new polygon is not needed here.
  ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygon(open, 3, t1, nullptr, nullptr));
  ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygon(open, 3, t2, nullptr, nullptr));
  for (auto p : {std::array<int, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) vertex(closed, p[0], p[1], p[2]);
  // Each of the six edges appears in two faces, once in each direction: 0-1 runs forward in the
  // second face and backward in the first. No edge is left free.
  const I64 tet[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  for (const auto& t : tet) ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygon(closed, 3, t, nullptr, nullptr));

  // The open square's one free loop: its four corners in order.
  auto expectSquareLoop = [&] {
    int loops = -1;
    Owned<int> sizes;
    Owned<I64> vertices;
    // One call returns both arrays: sizes has an entry per loop and vertices holds the loop
    // corners. The ASSERT macros leave only this lambda, not the test around it.
    ASSERT_EQ(0, v3_GetPolygonSetAllFreeEdgeLoops(open, 1, &loops, &sizes.p, &vertices.p));
    ASSERT_EQ(1, loops);
    EXPECT_EQ(4, sizes[0]);
    // The first corner is not repeated at the end, so the loop of the square has four entries, not
    // five.
    EXPECT_EQ((std::vector<I64>{0, 1, 2, 3}), std::vector<I64>(vertices.p, vertices.p + 4));
  };
  expectSquareLoop();
  int loops = -1;
  Owned<int> noSizes;
  Owned<I64> noVertices;
  ASSERT_EQ(0, v3_GetPolygonSetAllFreeEdgeLoops(closed, 1, &loops, &noSizes.p, &noVertices.p));
  EXPECT_EQ(0, loops);
  // With no free loop there is nothing to hand out, and the pointer stays null.
  EXPECT_EQ(nullptr, noSizes.p);
  // Asked again after the larger closed mesh, the open one gives the same loop.
  expectSquareLoop();

  int flag = -1;
  ASSERT_EQ(0, v3_GetPolygonVolumeOrgOpenCloseFlag(openVol, &flag));
  // Nothing has been recorded on either volume by this test, and the flag matches the meshes: 0
  // for the open square, 1 for the closed tetrahedron.
  EXPECT_EQ(0, flag);
  ASSERT_EQ(0, v3_GetPolygonVolumeOrgOpenCloseFlag(closedVol, &flag));
  EXPECT_EQ(1, flag);
  // A recorded value takes precedence over the mesh: the tetrahedron is still closed, yet the flag
  // now reads 0. The field is written directly on the stored object.
  gux::cast<GxPolyVolume>(closedVol)->orgClosed = 0;  // recorded by the originating system
  ASSERT_EQ(0, v3_GetPolygonVolumeOrgOpenCloseFlag(closedVol, &flag));
  EXPECT_EQ(0, flag);
}

TEST_F(V3PolyTest, PolylineAndPointElementsSurviveTheFile) {
  GxHandle lines = nullptr, points = nullptr;
  ASSERT_EQ(0, v3_CreatePolygonRepPolylineElement(rep, 1, &lines));
  I64 v[4], pl = -1;
  for (int i = 0; i < 4; ++i) {
    const double p[3] = {double(i), 0, 0};
    ASSERT_EQ(0, v3_AddPolylineElementVertex(lines, p, &v[i]));
  }
  // Indices are appended to the polyline added last, so one must exist before the first index is
  // given.
  EXPECT_NE(0, v3_AddPolylineElementVertexIndexForLastPolyline(lines, v[0]));  // no polyline yet
  ASSERT_EQ(0, v3_AddPolylineElementPolyline(lines, &pl));
  // The two polylines share vertex v[2]: the first runs through v[0], v[1], v[2] and the second
  // through v[2], v[3].
  for (int i : {0, 1, 2}) ASSERT_EQ(0, v3_AddPolylineElementVertexIndexForLastPolyline(lines, v[i]));
  ASSERT_EQ(0, v3_AddPolylineElementPolyline(lines, &pl));
  for (int i : {2, 3}) ASSERT_EQ(0, v3_AddPolylineElementVertexIndexForLastPolyline(lines, v[i]));
  // Indices given to this call count from 0, so with four vertices 4 is the first one refused.
  EXPECT_NE(0, v3_AddPolylineElementVertexIndexForLastPolyline(lines, 4));
  ASSERT_EQ(0, v3_CreatePolygonRepPointElement(rep, &points));
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  ASSERT_EQ(0, v3_AddPointElementPoint(points, a));
  ASSERT_EQ(0, v3_AddPointElementPoint(points, b));

  // Called for the reload and for the new rep; the volume it returns is null here, since the
  // representation has only a polyline and a point element.
  reloadFirstVolume();
  Owned<GxHandle> lineElems, pointElems;
  ASSERT_EQ(0, v3_GetPolygonRepAllPolylineElement(rep, &lineElems.n, &lineElems.p));
  ASSERT_EQ(0, v3_GetPolygonRepAllPointElement(rep, &pointElems.n, &pointElems.p));
  ASSERT_EQ(1, lineElems.n);
  ASSERT_EQ(1, pointElems.n);
  Owned<I64> verts, polylines, second;
  ASSERT_EQ(0, v3_GetPolylineElementAllVertexIndex(lineElems[0], &verts.n, &verts.p));
  EXPECT_EQ(4, verts.n);
  ASSERT_EQ(0, v3_GetPolylineElementAllPolylineIndex(lineElems[0], &polylines.n, &polylines.p));
  ASSERT_EQ(2, polylines.n);
  // Points of a polyline are 1-based positions in the element's vertex list.
  ASSERT_EQ(0, v3_GetPolylineElementAllVertexIndexInPolyline(lineElems[0], polylines[1], &second.n, &second.p));
  // The second polyline was built from v[2] and v[3], indices 2 and 3, and reads back as 3 and 4.
  // The coordinate call below takes indices from 0, so take one off before passing such a position
  // to it.
  EXPECT_EQ((std::vector<I64>{3, 4}), second.vec());
  double xyz[3];
  ASSERT_EQ(0, v3_GetPolylineElementVertexCoord(lineElems[0], verts[3], xyz));
  EXPECT_EQ(3.0, xyz[0]);
  EXPECT_NE(0, v3_GetPolylineElementVertexCoord(lineElems[0], 4, xyz));
  Owned<double> pts;
  ASSERT_EQ(0, v3_GetPointElementAllPoint(pointElems[0], &pts.n, &pts.p));
  // The count is in points, not doubles: two points come as 2 * 3 = 6 values in one array.
  ASSERT_EQ(2, pts.n);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), std::vector<double>(pts.p, pts.p + 6));
}

// Layer, display and colour of the four element kinds: defaults, set and get, the file.
TEST_F(V3PolyTest, PresentationOfEveryElementKind) {
  GxHandle set = nullptr, face = nullptr, lines = nullptr, points = nullptr;
  GxHandle vol = newVolume(&set);
  // One vertex and a polygon with a single corner are enough, because the face needs only a group
  // with a member and no geometry is checked here.
  vertex(set, 0, 0, 0);
  const I64 one[1] = {0};
  I64 p = -1, g = -1;
  ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygon(set, 1, one, nullptr, &p));
  ASSERT_EQ(0, v3_AddDefaultPolygonSetPolygonGroup(set, 1, &p, &g));
  ASSERT_EQ(0, v3_CreatePolygonVolumeFace(vol, g, &face));
  ASSERT_EQ(0, v3_CreatePolygonRepPolylineElement(rep, 1, &lines));
  ASSERT_EQ(0, v3_CreatePolygonRepPointElement(rep, &points));

  // The calls of the four kinds have the same signatures, so a table of function pointers lets one
  // loop run the same checks on each kind.
  struct Kind {
    const char* name;
    GxHandle h;
    int (*getLayer)(GxHandle, int*);
    int (*setLayer)(GxHandle, int);
    int (*getDisplay)(GxHandle, int*);
    int (*setDisplay)(GxHandle, int);
    int (*getColour)(GxHandle, void*);
    int (*setColour)(GxHandle, const void*);
  };
  // The order matters: the layer written is 10 plus the position in this table, and the array of
  // reloaded handles below must list the kinds in the same order.
  std::vector<Kind> kinds = {
      {"volume", vol, v3_GetPolygonVolumeLayer, v3_SetPolygonVolumeLayer, v3_GetPolygonVolumeDisplay,
       v3_SetPolygonVolumeDisplay, v3_GetPolygonVolumeColor, v3_SetPolygonVolumeColor},
      {"face", face, v3_GetPolygonFaceLayer, v3_SetPolygonFaceLayer, v3_GetPolygonFaceDisplay,
       v3_SetPolygonFaceDisplay, v3_GetPolygonFaceColor, v3_SetPolygonFaceColor},
      {"polyline", lines, v3_GetPolylineElementLayer, v3_SetPolylineElementLayer, v3_GetPolylineElementDisplay,
       v3_SetPolylineElementDisplay, v3_GetPolylineElementColor, v3_SetPolylineElementColor},
      {"point", points, v3_GetPointElementLayer, v3_SetPointElementLayer, v3_GetPointElementDisplay,
       v3_SetPointElementDisplay, v3_GetPointElementColor, v3_SetPointElementColor},
  };
  unsigned char record[144], colour[144] = {};
  colour[0] = 3;
  const double rgba[4] = {0.25, 0.5, 0.75, 0.4};
  // The four doubles fill bytes 8 to 39 of the record. They are copied with memcpy because a byte
  // array need not be aligned for doubles.
  std::memcpy(colour + 8, rgba, sizeof rgba);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const Kind& kind = kinds[k];
    int layer = 0, display = -1;
    // Filled with a value other than 0, so the 0 expected in the first byte must come from the
    // getter. The starting values of layer and display also differ from the defaults checked
    // below.
    std::memset(record, 0x7f, sizeof record);
    ASSERT_EQ(0, kind.getLayer(kind.h, &layer)) << kind.name;
    ASSERT_EQ(0, kind.getDisplay(kind.h, &display)) << kind.name;
    ASSERT_EQ(0, kind.getColour(kind.h, record)) << kind.name;
    EXPECT_EQ(-1, layer) << kind.name;
    EXPECT_EQ(1, display) << kind.name;
    EXPECT_EQ(0, record[0]) << kind.name;
    // Each kind gets its own layer, 10 to 13, so a value stored with the wrong element would be
    // noticed after the reload.
    EXPECT_EQ(0, kind.setLayer(kind.h, 10 + int(k))) << kind.name;
    EXPECT_EQ(0, kind.setDisplay(kind.h, 0)) << kind.name;
    EXPECT_EQ(0, kind.setColour(kind.h, colour)) << kind.name;
    // Each setter is tried on the next kind in the table, and the remainder wraps the last one
    // round to the volume.
    EXPECT_NE(0, kind.setLayer(kinds[(k + 1) % kinds.size()].h, 1)) << kind.name << " on another kind";
    EXPECT_NE(0, kind.getColour(kind.h, nullptr)) << kind.name;
  }
  GxHandle newVol = reloadFirstVolume();
  Owned<GxHandle> faces, lineElems, pointElems;
  ASSERT_EQ(0, v3_GetPolygonVolumeAllFace(newVol, &faces.n, &faces.p));
  ASSERT_EQ(0, v3_GetPolygonRepAllPolylineElement(rep, &lineElems.n, &lineElems.p));
  ASSERT_EQ(0, v3_GetPolygonRepAllPointElement(rep, &pointElems.n, &pointElems.p));
  // The handles in the table are from before the reload, so only its functions and names are used
  // from here on.
  const GxHandle reloaded[4] = {newVol, faces[0], lineElems[0], pointElems[0]};
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    int layer = 0, display = -1;
    ASSERT_EQ(0, kinds[k].getLayer(reloaded[k], &layer));
    ASSERT_EQ(0, kinds[k].getDisplay(reloaded[k], &display));
    ASSERT_EQ(0, kinds[k].getColour(reloaded[k], record));
    EXPECT_EQ(10 + int(k), layer) << kinds[k].name;
    EXPECT_EQ(0, display) << kinds[k].name;
    // The whole record is compared, so the bytes left at 0 must come back as well as the type byte
    // and the four doubles.
    EXPECT_EQ(0, std::memcmp(colour, record, sizeof record)) << kinds[k].name;
  }
}

TEST_F(V3PolyTest, FreeStandingSetsAndWrongRepresentations) {
  GxHandle set = nullptr, volSet = nullptr, vol = nullptr, brep = nullptr;
  ASSERT_EQ(0, v3_CreateDefaultPolygonSet(V3_POLYGON_SET_NO_NORMALS, &set));
  EXPECT_EQ(set, v3_CastDefaultPolygonSetToPolygonSet(set));
  // The cast also checks the kind of handle: a set gives itself, anything else such as a
  // representation gives null.
  EXPECT_EQ(nullptr, v3_CastDefaultPolygonSetToPolygonSet(rep));
  vertex(set, 1, 2, 3);
  ASSERT_EQ(0, v3_DeleteDefaultPolygonSet(set));
  double xyz[3];
  // The deleted handle is still passed on purpose: reading through it and deleting it again must
  // both end in an error code.
  EXPECT_NE(0, v3_GetPolygonSetVertexCoord(set, 0, xyz));
  EXPECT_NE(0, v3_DeleteDefaultPolygonSet(set));
  vol = newVolume(&volSet);
  EXPECT_NE(0, v3_DeleteDefaultPolygonSet(volSet));  // goes with its volume
  GxHandle again = nullptr;
  // Initialising a volume a second time hands back the set it already has, even though another
  // mode is asked for.
  ASSERT_EQ(0, v3_InitializePolygonVolumeByDefaultPolygonSet(vol, 2, &again));
  EXPECT_EQ(volSet, again);
  ASSERT_EQ(0, v3_CreateBrep(part, &brep));
  GxHandle out = nullptr;
  // A B-rep belongs to the same component but is not a polygon representation, and part is not a
  // representation at all. Both are refused by the calls that add elements.
  EXPECT_NE(0, v3_CreatePolygonRepVolume(brep, &out));
  EXPECT_NE(0, v3_CreatePolygonRepPolylineElement(brep, 1, &out));
  EXPECT_NE(0, v3_CreatePolygonRepPointElement(part, &out));
  Owned<GxHandle> vols;
  EXPECT_NE(0, v3_GetPolygonRepAllVolume(brep, &vols.n, &vols.p));
}

// Room made ahead keeps the pools where they are while they fill; counts past what memory can
// hold, negative counts and a handle that is no set are refused.
TEST_F(V3PolyTest, ReservedPoolsFillWithoutMoving) {
  GxHandle set = nullptr;
  newVolume(&set);
  ASSERT_EQ(0, v3_ReserveDefaultPolygonSet(set, 100, 10));
  // The first vertex is added before the address is taken, because the pool must have an element 0
  // to point at.
  vertex(set, 0, 0, 0);
  const double* pool = &gux::cast<GxPolySet>(set)->vertices[0];
  // With the first one this makes exactly the 100 vertices reserved, and each index returned must
  // follow the one before.
  for (int i = 1; i < 100; ++i) EXPECT_EQ(i, vertex(set, i, 0, 0));
  // An unchanged address shows that the storage was not allocated anew while it filled.
  EXPECT_EQ(pool, &gux::cast<GxPolySet>(set)->vertices[0]);
  double xyz[3] = {};
  ASSERT_EQ(0, v3_GetPolygonSetVertexCoord(set, 99, xyz));
  EXPECT_EQ(99.0, xyz[0]);
  EXPECT_NE(0, v3_ReserveDefaultPolygonSet(set, -1, 0));
  EXPECT_NE(0, v3_ReserveDefaultPolygonSet(set, 0, -1));
  // Three coordinates for each of that many vertices do not even fit in 64 bits, so the count must
  // be refused before any size is worked out from it.
  EXPECT_NE(0, v3_ReserveDefaultPolygonSet(set, std::numeric_limits<I64>::max(), 0));
  EXPECT_NE(0, v3_ReserveDefaultPolygonSet(rep, 1, 1));
}

}  // namespace
