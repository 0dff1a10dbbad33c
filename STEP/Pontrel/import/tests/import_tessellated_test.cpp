// Tessellated items: solids and shells as polygon volumes (triangles, strips and fans over one
// vertex pool, normals per face), wires as polylines, point sets as points; and the tessellated
// files of the corpus with every triangle and vertex they hold.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>

#include "import_test_support.h"

using namespace importtest;

namespace {

std::string VolumeName(GxHandle volume) {
  char buffer[256] = {};
  int length = 0;
  v3_GetPolygonVolumeName(volume, sizeof buffer, &length, buffer);
  return buffer;
}

// Shows the messages of one debug level for the life of the guard.
struct DebugLevel {
  explicit DebugLevel(int level) : previous(ax_GetDebugLevel(0)) { ax_stdbfg(level); }
  ~DebugLevel() { ax_stdbfg(previous); }
  int previous;
};

class ImportTessellatedTest : public ImportTest {
 protected:
  // The polygon representations of every component the last import made.
  std::vector<GxHandle> PolygonReps() {
    std::vector<GxHandle> reps;
    STEP2GUX driver(options);
    for (GxHandle component : Components())
      if (GxHandle rep = driver.FindPolygonRep(component)) reps.push_back(rep);
    return reps;
  }
};

TEST_F(ImportTessellatedTest, FixtureSolidWireAndPointSetFieldByField) {
  DebugLevel level(1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(FixturePath("tessellated.stp")), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("not converted"), std::string::npos) << out;
  EXPECT_NE(out.find("Skipped an empty tessellated item. (ID:41)"), std::string::npos) << out;
  EXPECT_NE(out.find("tessellated face #33"), std::string::npos) << out;
  EXPECT_NE(out.find("Tessellated face #35 numbers its triangles by point"), std::string::npos) << out;
  EXPECT_NE(out.find("Polygon set property is invalid. (e)"), std::string::npos) << out;

  const std::vector<GxHandle> reps = PolygonReps();
  ASSERT_EQ(reps.size(), 1u);
  const std::vector<GxHandle> volumes = Volumes(reps[0]);
  ASSERT_EQ(volumes.size(), 1u) << "the empty solid makes no volume";
  EXPECT_EQ(VolumeName(volumes[0]), "block");
  GxHandle set = nullptr;
  ASSERT_EQ(v3_GetPolygonVolumePolygonSet(volumes[0], &set), 0);
  set = v3_CastDefaultPolygonSetToPolygonSet(set);

  // the coordinates list once, in its order
  ASSERT_EQ(VertexCount(set), 6);
  const std::array<double, 3> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  for (I64 i = 0; i < 6; ++i) EXPECT_EQ(Vertex(set, i), points[i]) << i;
  // one normal of the first face, then five of the second
  for (I64 i = 0; i < 6; ++i) EXPECT_EQ(Normal(set, i), (std::array<double, 3>{0, 0, i == 0 ? 1.0 : double(i)})) << i;

  // the face whose only list names a missing position is left out; the one after it is built
  const std::vector<GxHandle> faces = Faces(volumes[0]);
  ASSERT_EQ(faces.size(), 4u);
  struct Triangle {
    std::vector<I64> vertices, normals;
  };
  const std::vector<std::vector<Triangle>> expected = {
      // tri: coordinates 1 2 3, the face's one normal at every corner
      {{{0, 1, 2}, {0, 0, 0}}},
      // cplx: pnindex (2,5,6,3,4); strip positions 1 2 3 4 -> triangles (1,2,3) and (3,2,4),
      // keeping the winding; fan positions 1 4 5 -> (1,4,5); normals follow the positions
      {{{1, 4, 5}, {1, 2, 3}}, {{5, 4, 2}, {3, 2, 4}}, {{1, 2, 3}, {1, 4, 5}}},
      // last: no normals
      {{{0, 2, 3}, {-1, -1, -1}}},
      // bypoint: points 1 2 4
      {{{0, 1, 3}, {-1, -1, -1}}},
  };
  for (size_t f = 0; f < faces.size(); ++f) {
    const std::vector<I64> polygons = GroupPolygons(set, faces[f]);
    ASSERT_EQ(polygons.size(), expected[f].size()) << "face " << f;
    for (size_t p = 0; p < polygons.size(); ++p) {
      const Corners corners = OuterLoop(set, polygons[p]);
      EXPECT_EQ(corners.vertices, expected[f][p].vertices) << "face " << f << " polygon " << p;
      EXPECT_EQ(corners.normals, expected[f][p].normals) << "face " << f << " polygon " << p;
    }
  }

  // the wire: one polyline over the three points its strip names (index 7 is outside)
  int n = 0;
  GxHandle* items = nullptr;
  ASSERT_EQ(v3_GetPolygonRepAllPolylineElement(reps[0], &n, &items), 0);
  const std::vector<GxHandle> polylines = Take(n, items);
  ASSERT_EQ(polylines.size(), 1u);
  I64* lines = nullptr;
  ASSERT_EQ(v3_GetPolylineElementAllPolylineIndex(polylines[0], &n, &lines), 0);
  const std::vector<I64> lineIndices = Take(n, lines);
  ASSERT_EQ(lineIndices.size(), 1u) << "the vertex of the wire makes no line";
  I64* positions = nullptr;
  ASSERT_EQ(v3_GetPolylineElementAllVertexIndexInPolyline(polylines[0], lineIndices[0], &n, &positions), 0);
  const std::vector<I64> linePositions = Take(n, positions);
  ASSERT_EQ(linePositions.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    std::array<double, 3> xyz{};
    I64* vertices = nullptr;
    int vn = 0;
    ASSERT_EQ(v3_GetPolylineElementAllVertexIndex(polylines[0], &vn, &vertices), 0);
    const std::vector<I64> all = Take(vn, vertices);
    ASSERT_GE(linePositions[i], 1);
    ASSERT_LE(linePositions[i], static_cast<I64>(all.size()));
    ASSERT_EQ(v3_GetPolylineElementVertexCoord(polylines[0], all[linePositions[i] - 1], xyz.data()), 0);
    EXPECT_EQ(xyz, (std::array<double, 3>{double(i), 0, 5})) << i;
  }

  // the point set: points 3 and 1 in its order, 8 is outside
  ASSERT_EQ(v3_GetPolygonRepAllPointElement(reps[0], &n, &items), 0);
  const std::vector<GxHandle> pointElements = Take(n, items);
  ASSERT_EQ(pointElements.size(), 1u);
  double* xyz = nullptr;
  ASSERT_EQ(v3_GetPointElementAllPoint(pointElements[0], &n, &xyz), 0);
  const std::vector<double> coords = Take(3 * n, xyz);
  EXPECT_EQ(coords, (std::vector<double>{2, 0, 5, 0, 0, 5}));
}

// Tessellated faces listed straight in the representation, outside any solid or shell, make
// one polygon volume of their own: in a tessellated representation, and in the part's plain
// shape representation as Open CASCADE writes its triangulated faces.
TEST_F(ImportTessellatedTest, FacesDirectlyUnderTheRepresentationMakeOneVolume) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
  } cases[] = {
      {"tessellated representation", "(#25,#40,#41,#53,#60)", "(#25,#31,#34)"},
      {"plain shape representation", "TESSELLATED_SHAPE_REPRESENTATION('TESS',(#25,#40,#41,#53,#60)",
       "SHAPE_REPRESENTATION('TESS',(#25,#31,#34)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string path = FixtureVariant("tessellated.stp", c.from, c.to, "tessellated_loose_faces.stp");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(Import(path), 0);
    std::remove(path.c_str());
    const std::vector<GxHandle> reps = PolygonReps();
    ASSERT_EQ(reps.size(), 1u);
    const std::vector<GxHandle> volumes = Volumes(reps[0]);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(Faces(volumes[0]).size(), 2u);
  }
}

// Coordinates are in the units of their representation: the same part in centimetres lands
// ten times as far out; normals stay as they are.
TEST_F(ImportTessellatedTest, CoordinatesTakeTheUnitsOfTheirRepresentation) {
  const std::string path = FixtureVariant("tessellated.stp", ".MILLI.", ".CENTI.", "tessellated_cm.stp");
  ASSERT_FALSE(path.empty());
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(path), 0);
  testing::internal::GetCapturedStdout();
  const std::vector<GxHandle> reps = PolygonReps();
  ASSERT_EQ(reps.size(), 1u);
  const std::vector<GxHandle> volumes = Volumes(reps[0]);
  ASSERT_EQ(volumes.size(), 1u);
  GxHandle set = nullptr;
  ASSERT_EQ(v3_GetPolygonVolumePolygonSet(volumes[0], &set), 0);
  set = v3_CastDefaultPolygonSetToPolygonSet(set);
  EXPECT_EQ(Vertex(set, 5), (std::array<double, 3>{20, 10, 0}));
  EXPECT_EQ(Normal(set, 1), (std::array<double, 3>{0, 0, 1}));
  int n = 0;
  GxHandle* items = nullptr;
  ASSERT_EQ(v3_GetPolygonRepAllPointElement(reps[0], &n, &items), 0);
  const std::vector<GxHandle> pointElements = Take(n, items);
  ASSERT_EQ(pointElements.size(), 1u);
  double* xyz = nullptr;
  ASSERT_EQ(v3_GetPointElementAllPoint(pointElements[0], &n, &xyz), 0);
  EXPECT_EQ(Take(3 * n, xyz), (std::vector<double>{20, 0, 50, 0, 0, 50}));
  std::remove(path.c_str());
}

// What a tessellated file holds, counted from its STEP data: the points of every coordinates
// list the faces of a shape's tessellated solids and shells use (once per solid or shell), and
// their triangles (a strip or fan of n indices is n - 2 triangles).
struct TessellationCount {
  I64 volumes = 0, faces = 0, vertices = 0, triangles = 0;
};

TessellationCount CountInStep(const std::string& path) {
  stepkit::NullMessages msgs;
  std::unique_ptr<stepkit::Design> design = stepkit::read(path, {}, msgs);
  TessellationCount count;
  if (!design) return count;
  for (stepkit::Instance* rep : design->instancesOf(stepkit::entity::tessellated_shape_representation)) {
    if (rep->isa(stepkit::entity::draughting_model)) continue;
    for (stepkit::Instance* item : rep->agg(stepkit::attr::items)->refs()) {
      if (!item || !(item->isa(stepkit::entity::tessellated_solid) || item->isa(stepkit::entity::tessellated_shell)))
        continue;
      ++count.volumes;
      std::set<stepkit::Instance*> lists;
      for (stepkit::Instance* face : item->agg(stepkit::attr::items)->refs()) {
        if (!face || !face->isa(stepkit::entity::tessellated_face)) continue;
        ++count.faces;
        lists.insert(face->ref(stepkit::attr::coordinates));
        for (const char* name : {"triangles", "triangle_strips", "triangle_fans"}) {
          const stepkit::Aggregate* pieces = face->has(name) ? face->agg(name) : nullptr;
          if (!pieces) continue;
          for (const stepkit::Value& piece : *pieces)
            count.triangles += static_cast<I64>(piece.asAggregate()->size()) - 2;
        }
      }
      for (stepkit::Instance* list : lists)
        count.vertices += static_cast<I64>(list->agg(stepkit::attr::position_coords)->size());
    }
  }
  return count;
}

TEST_F(ImportTessellatedTest, CorpusFilesKeepEveryTriangleAndVertex) {
  const char* files[] = {"ap242/bug33638.stp", "ap242/tessellated_tetrahedron_ap242.step",
                         "nist/nist_ftc_08_asme1_ap242-e1-tg.stp"};
  for (const char* name : files) {
    const std::string path = SourceDir() + "/../shared/corpus/" + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const TessellationCount want = CountInStep(path);
    ASSERT_GT(want.triangles, 0) << name;
    SetUp();
    testing::internal::CaptureStdout();
    ASSERT_EQ(Import(path), 0) << name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Tessellated geometry not converted"), std::string::npos) << out;
    TessellationCount got;
    for (GxHandle rep : PolygonReps()) {
      for (GxHandle volume : Volumes(rep)) {
        ++got.volumes;
        GxHandle set = nullptr;
        ASSERT_EQ(v3_GetPolygonVolumePolygonSet(volume, &set), 0);
        set = v3_CastDefaultPolygonSetToPolygonSet(set);
        got.vertices += VertexCount(set);
        for (GxHandle face : Faces(volume)) {
          ++got.faces;
          for (I64 polygon : GroupPolygons(set, face)) {
            EXPECT_EQ(OuterLoop(set, polygon).vertices.size(), 3u) << name;
            ++got.triangles;
          }
        }
      }
    }
    EXPECT_EQ(got.volumes, want.volumes) << name;
    EXPECT_EQ(got.faces, want.faces) << name;
    EXPECT_EQ(got.vertices, want.vertices) << name;
    EXPECT_EQ(got.triangles, want.triangles) << name;
  }
}

}  // namespace
