// Tessellated geometry through the whole export road: polygon parts (triangles, strips, fans,
// quads, with and without normals) as AP242 tessellated solids and as faceted B-rep, B-rep parts
// tessellated on export and linked to their exact faces, wires and point sets. Faceted results
// are read back by Open CASCADE, tessellated ones by our own import, which must find the same
// triangles, points and area.
#include <cmath>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <set>

#include "G2SPersistentId.h"
#include "G2SPolygonConverter.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "STEPUtil.h"
#include "export_geometry_run.h"
#include "test_support/corpus.h"

using namespace gtest_models;
using I64 = std::int64_t;

namespace {

// ---- polygon fixtures ------------------------------------------------------------------------

enum class Cut { Triangles, Strips, Fans, Quads };

// A unit cube of side s as a polygon part: one polygon face per side, cut as asked; corner
// normals (the side's outward normal) when asked.
struct MeshPart {
  GxHandle component = nullptr, polygonRep = nullptr, tree = nullptr;
  bool ok = false;
};

MeshPart BuildCubeMesh(const char* name, double s, Cut cut, bool normals) {
  MeshPart m;
  GxHandle brep = nullptr, volume = nullptr, set = nullptr;
  m.ok = v3_CreateComponent(ax_GetModel(), 3, &m.component) == 0 && v3_SetComponentName(m.component, name) == 0 &&
         v3_CreateBrep(m.component, &brep) == 0 && v3_CreatePolygonRep(m.component, &m.polygonRep) == 0 &&
         v3_AddCompRepEqualCompRep(m.polygonRep, v3_CastBrepToCompRep(brep)) == 0 &&
         v3_CreateComponentOccTree(m.component, v3_CastBrepToCompRep(brep), &m.tree) == 0 &&
         v3_CreatePolygonRepVolume(m.polygonRep, &volume) == 0 &&
         v3_InitializePolygonVolumeByDefaultPolygonSet(
             volume, normals ? V3_POLYGON_SET_WITH_NORMALS : V3_POLYGON_SET_NO_NORMALS, &set) == 0 &&
         v3_SetPolygonVolumeName(volume, "Mesh") == 0;
  if (!m.ok) return m;
  I64 v[8];
  for (int i = 0; i < 8; ++i) {
    const double p[3] = {(i & 1) ? s : 0.0, (i & 2) ? s : 0.0, (i & 4) ? s : 0.0};
    m.ok = m.ok && v3_AddDefaultPolygonSetVertex(set, p, &v[i]) == 0;
  }
  // Each side counter-clockwise seen from outside, with its outward normal.
  const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const double outward[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6 && m.ok; ++f) {
    I64 n = -1;
    if (normals) m.ok = v3_AddDefaultPolygonSetVector(set, outward[f], &n) == 0;
    const I64 a = v[sides[f][0]], b = v[sides[f][1]], c = v[sides[f][2]], d = v[sides[f][3]];
    const I64 ns[4] = {n, n, n, n};
    const I64* withNormals = normals ? ns : nullptr;
    std::vector<I64> polygons;
    auto take = [&](int (*listed)(GxHandle, I64, int*, I64**), I64 piece) {
      int count = 0;
      I64* items = nullptr;
      if (listed(set, piece, &count, &items) == 0)
        for (int i = 0; i < count; ++i) polygons.push_back(items[i]);
      ax_free(&items);
    };
    I64 piece = -1;
    switch (cut) {
      case Cut::Triangles: {
        const I64 t1[3] = {a, b, c}, t2[3] = {a, c, d};
        m.ok = v3_AddDefaultPolygonSetPolygon(set, 3, t1, withNormals, &piece) == 0;
        polygons.push_back(piece);
        m.ok = m.ok && v3_AddDefaultPolygonSetPolygon(set, 3, t2, withNormals, &piece) == 0;
        polygons.push_back(piece);
        break;
      }
      case Cut::Strips: {
        const I64 strip[4] = {b, c, a, d};
        m.ok = v3_AddDefaultPolygonSetTriStrip(set, 2, strip, withNormals, &piece) == 0;
        take(v3_GetPolygonSetTriStripPolygon, piece);
        break;
      }
      case Cut::Fans: {
        const I64 fan[4] = {a, b, c, d};
        m.ok = v3_AddDefaultPolygonSetTriFan(set, 2, fan, withNormals, &piece) == 0;
        take(v3_GetPolygonSetTriFanPolygon, piece);
        break;
      }
      case Cut::Quads: {
        const I64 quad[4] = {a, b, c, d};
        m.ok = v3_AddDefaultPolygonSetPolygon(set, 4, quad, withNormals, &piece) == 0;
        polygons.push_back(piece);
        break;
      }
    }
    I64 group = -1;
    GxHandle face = nullptr;
    m.ok = m.ok && !polygons.empty() &&
           v3_AddDefaultPolygonSetPolygonGroup(set, static_cast<int>(polygons.size()), polygons.data(), &group) == 0 &&
           v3_CreatePolygonVolumeFace(volume, group, &face) == 0;
  }
  m.ok = m.ok && v3_AttachModelOccTree(Model3(), m.tree) == 0;
  return m;
}

// ---- what a STEP file holds --------------------------------------------------------------------

struct TessellatedCounts {
  std::size_t triangles = 0;
  std::size_t points = 0;  // entries of the coordinates lists of the faces
  double area = 0.0;
  std::size_t facesWithoutNormals = 0, facesWithOneNormal = 0;
};

std::array<double, 3> PointAt(const stepkit::Aggregate& coords, I64 oneBased) {
  const auto xyz = coords.at(static_cast<std::size_t>(oneBased - 1)).asAggregate()->reals();
  return {xyz[0], xyz[1], xyz[2]};
}

double TriangleArea(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

TessellatedCounts CountTessellated(const stepkit::Design& design) {
  TessellatedCounts out;
  std::set<const stepkit::Instance*> lists;
  for (const stepkit::Instance* face : design.instancesOf(stepkit::entity::triangulated_face)) {
    const stepkit::Instance* coordinates = face->ref(stepkit::attr::coordinates);
    const stepkit::Aggregate* coords = coordinates ? coordinates->agg(stepkit::attr::position_coords) : nullptr;
    const stepkit::Aggregate* triangles = face->agg(stepkit::attr::triangles);
    const stepkit::Aggregate* pnindex = face->agg(stepkit::attr::pnindex);
    if (!coords || !triangles || !pnindex) continue;
    if (lists.insert(coordinates).second) out.points += coords->size();
    const std::vector<I64> positions = pnindex->integers();
    for (const stepkit::Value& t : *triangles) {
      const std::vector<I64> corners = t.asAggregate()->integers();
      EXPECT_EQ(3u, corners.size());
      if (corners.size() != 3) continue;
      ++out.triangles;
      std::array<std::array<double, 3>, 3> p;
      for (int k = 0; k < 3; ++k)
        p[static_cast<std::size_t>(k)] = PointAt(*coords, positions.at(static_cast<std::size_t>(corners[static_cast<std::size_t>(k)] - 1)));
      out.area += TriangleArea(p[0], p[1], p[2]);
    }
    const stepkit::Aggregate* normals = face->agg(stepkit::attr::normals);
    const std::size_t n = normals ? normals->size() : 0;
    if (n == 0) ++out.facesWithoutNormals;
    if (n == 1) ++out.facesWithOneNormal;
    EXPECT_TRUE(n == 0 || n == 1 || n == positions.size()) << "normals " << n << " for " << positions.size();
  }
  return out;
}

// ---- what our import makes of it -------------------------------------------------------------------

struct ImportedMesh {
  long rc = -1;
  std::size_t volumes = 0, triangles = 0, vertices = 0, polylines = 0, points = 0;
  double area = 0.0;
};

ImportedMesh ImportMesh(const std::string& path) {
  ImportedMesh out;
  ax_clrall();
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  {
    STEP2GUX driver(options);
    out.rc = driver.ReadStep(path);
  }
  int count = 0;
  GxHandle* components = nullptr;
  GxHandle model3 = Model3();
  if (v3_CollectAllComponentInModel(model3, &count, &components) != 0) return out;
  for (int c = 0; c < count; ++c) {
    GxHandle rep = STEPUtil::FindComponentRep(components[c], v3_CastCompRepToPolygonRep);
    if (!rep) continue;
    int nv = 0;
    GxHandle* volumes = nullptr;
    if (v3_GetPolygonRepAllVolume(rep, &nv, &volumes) == 0)
      for (int v = 0; v < nv; ++v) {
        ++out.volumes;
        GxHandle set = nullptr;
        if (v3_GetPolygonVolumePolygonSet(volumes[v], &set) != 0) continue;
        double xyz[3];
        I64 vertex = 0;
        while (v3_GetPolygonSetVertexCoord(set, vertex, xyz) == 0) ++vertex;
        out.vertices += static_cast<std::size_t>(vertex);
        int np = 0;
        I64* polygons = nullptr;
        if (v3_GetPolygonSetAllPolygonIndex(set, &np, &polygons) == 0)
          for (int p = 0; p < np; ++p) {
            int nc = 0;
            I64* corners = nullptr;
            if (v3_GetPolygonSetAllTVertexIndexInLoop(set, polygons[p], 0, &nc, &corners) != 0) continue;
            std::vector<std::array<double, 3>> pts;
            for (int k = 0; k < nc; ++k) {
              I64 vi = -1;
              std::array<double, 3> q{};
              v3_GetPolygonSetTVertexVertexIndex(set, polygons[p], 0, corners[k], &vi);
              v3_GetPolygonSetVertexCoord(set, vi, q.data());
              pts.push_back(q);
            }
            ax_free(&corners);
            for (std::size_t k = 1; k + 1 < pts.size(); ++k) {
              out.area += TriangleArea(pts[0], pts[k], pts[k + 1]);
              ++out.triangles;
            }
          }
        ax_free(&polygons);
      }
    ax_free(&volumes);
    int ne = 0;
    GxHandle* elements = nullptr;
    if (v3_GetPolygonRepAllPolylineElement(rep, &ne, &elements) == 0)
      for (int e = 0; e < ne; ++e) {
        int nl = 0;
        I64* lines = nullptr;
        if (v3_GetPolylineElementAllPolylineIndex(elements[e], &nl, &lines) == 0) out.polylines += static_cast<std::size_t>(nl);
        ax_free(&lines);
      }
    ax_free(&elements);
    if (v3_GetPolygonRepAllPointElement(rep, &ne, &elements) == 0)
      for (int e = 0; e < ne; ++e) {
        int n = 0;
        double* xyz = nullptr;
        if (v3_GetPointElementAllPoint(elements[e], &n, &xyz) == 0) out.points += static_cast<std::size_t>(n);
        ax_free(&xyz);
      }
    ax_free(&elements);
  }
  ax_free(&components);
  return out;
}

class ExportTessellation : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
  }
  void TearDown() override { ax_clrall(); }
  Scratch dir_;
};

struct CutCase {
  const char* name;
  Cut cut;
  bool normals;
};
const CutCase kCuts[] = {
    {"triangles", Cut::Triangles, false}, {"triangles with normals", Cut::Triangles, true},
    {"strips", Cut::Strips, false},       {"strips with normals", Cut::Strips, true},
    {"fans", Cut::Fans, false},           {"fans with normals", Cut::Fans, true},
    {"quads", Cut::Quads, true},
};

TEST_F(ExportTessellation, PolygonPartIsATessellatedSolidThatTheImportReadsBackWhole) {
  const double s = 10.0;
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    const MeshPart part = BuildCubeMesh("Cube", s, c.cut, c.normals);
    ASSERT_TRUE(part.ok);
    const std::string out = dir_.file("mesh.stp");
    const ExportRun run = Export(dir_, out, Options(4, true));
    ASSERT_EQ(0, run.read);
    ASSERT_EQ(0, run.write) << run.report;
    EXPECT_EQ(std::string::npos, run.report.find("not converted")) << run.report;

    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    EXPECT_EQ(1u, Count(*design, "tessellated_shape_representation"));
    EXPECT_EQ(1u, Count(*design, "tessellated_solid"));
    EXPECT_EQ(0u, Count(*design, "tessellated_shell"));
    EXPECT_EQ(1u, Count(*design, "coordinates_list"));
    EXPECT_EQ(6u, Count(*design, "triangulated_face"));
    EXPECT_EQ(0u, Count(*design, "tessellated_edge"));  // a closed mesh has no free edge
    const TessellatedCounts counts = CountTessellated(*design);
    EXPECT_EQ(12u, counts.triangles);
    EXPECT_EQ(8u, counts.points);  // coordinates shared by the whole solid
    EXPECT_NEAR(6 * s * s, counts.area, 1e-9);
    // A flat side's corners share one normal: written once; without normals, none.
    EXPECT_EQ(c.normals ? 6u : 0u, counts.facesWithOneNormal);
    EXPECT_EQ(c.normals ? 0u : 6u, counts.facesWithoutNormals);
    bool practice = false;
    for (const std::string& line : design->header().description)
      practice = practice || line.find("3D Tessellated Geometry") != std::string::npos;
    EXPECT_TRUE(practice);

    const ImportedMesh back = ImportMesh(out);
    ASSERT_EQ(0, back.rc);
    EXPECT_EQ(1u, back.volumes);
    EXPECT_EQ(12u, back.triangles);
    EXPECT_EQ(8u, back.vertices);
    EXPECT_NEAR(6 * s * s, back.area, 1e-9);
  }
}

TEST_F(ExportTessellation, PolygonPartIsAFacetedBrepUnderAP214ThatOpenCascadeReads) {
  const double s = 10.0;
  for (Cut cut : {Cut::Triangles, Cut::Quads}) {
    SCOPED_TRACE(cut == Cut::Quads ? "quads" : "triangles");
    ax_clrall();
    ASSERT_TRUE(BuildCubeMesh("Cube", s, cut, false).ok);
    const std::string out = dir_.file("faceted.stp");
    ov_TzVztToStepOpt options = Options(3, true);
    options.ConvertPolygon = true;
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.read);
    ASSERT_EQ(0, run.write) << run.report;
    EXPECT_EQ(std::string::npos, run.report.find("not converted")) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    const std::size_t faces = cut == Cut::Quads ? 6u : 12u;
    EXPECT_EQ(0u, Count(*design, "tessellated_item"));
    EXPECT_EQ(1u, Count(*design, "faceted_brep_shape_representation"));
    EXPECT_EQ(1u, Count(*design, "faceted_brep"));
    EXPECT_EQ(faces, Count(*design, "face_surface"));
    EXPECT_EQ(faces, Count(*design, "poly_loop"));
    // every corner of the cube is one point for all the faces that use it
    std::set<const stepkit::Instance*> corners;
    for (const stepkit::Instance* loop : design->instancesOf(stepkit::entity::poly_loop))
      for (const stepkit::Instance* point : loop->agg(stepkit::attr::polygon)->refs()) corners.insert(point);
    EXPECT_EQ(8u, corners.size());

    const OcctResult occt = ReadWithOcct(out);
    ASSERT_TRUE(occt.loaded);
    EXPECT_EQ(0, occt.fails) << occt.failLog;
    EXPECT_EQ(1, occt.solids);
    EXPECT_EQ(static_cast<int>(faces), occt.faces);
    EXPECT_NEAR(s * s * s, occt.volume, 1e-6);
    EXPECT_NEAR(6 * s * s, occt.area, 1e-6);
  }
}

// Tessellated items do not exist in AP214. A part whose only shape is its polygons would come
// out as an empty shape: its polygons are written as a faceted B-rep instead, and the run says
// so once, naming the protocol that would keep them tessellated. The header claims no
// tessellation.
TEST_F(ExportTessellation, PolygonOnlyPartUnderAP214IsWrittenAsFacetedBrepWithAWarning) {
  ASSERT_TRUE(BuildCubeMesh("Cube", 1.0, Cut::Triangles, false).ok);
  const std::string out = dir_.file("ap214.stp");
  const ExportRun run = Export(dir_, out, Options(3, true));
  ASSERT_EQ(0, run.write) << run.report;
  const std::string warning = "WARNING: Tessellated geometry cannot be written under AP214";
  const std::size_t first = run.report.find(warning);
  EXPECT_NE(std::string::npos, first) << run.report;
  EXPECT_EQ(std::string::npos, run.report.find(warning, first + 1)) << run.report;
  EXPECT_NE(std::string::npos, run.report.find("-f242")) << run.report;
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  EXPECT_EQ(0u, Count(*design, "tessellated_item"));
  EXPECT_EQ(1u, Count(*design, "faceted_brep"));
  EXPECT_EQ(12u, Count(*design, "face_surface"));
  for (const std::string& line : design->header().description)
    EXPECT_EQ(std::string::npos, line.find("Tessellated")) << line;
  const OcctResult occt = ReadWithOcct(out);
  ASSERT_TRUE(occt.loaded);
  EXPECT_EQ(1, occt.solids);
  EXPECT_NEAR(1.0, occt.volume, 1e-6);
}

// A B-rep box tessellated on export: the tessellation stands beside the exact solid, each
// triangulated face linked to its advanced face and the solid to the B-rep solid; with
// tessellated geometry only, no link and no exact geometry; with exact geometry only, nothing
// is tessellated.
TEST_F(ExportTessellation, BrepPartIsTessellatedOnRequestAndLinkedToItsExactFaces) {
  struct Case {
    int geometryType;
    std::size_t advancedFaces, triangulatedFaces;
    bool linked;
  };
  const double lo[3] = {0, 0, 0}, hi[3] = {10, 20, 30};
  const double area = 2 * (10 * 20 + 20 * 30 + 30 * 10);
  for (const Case& c : {Case{3, 6, 6, true}, Case{2, 0, 6, false}, Case{1, 6, 0, false}}) {
    SCOPED_TRACE("ConvertGeometryType " + std::to_string(c.geometryType));
    ax_clrall();
    PartBuilder b("Box");
    BuildBox(b, lo, hi);
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
    const std::string out = dir_.file("brep.stp");
    ov_TzVztToStepOpt options = Options(4, true);
    options.ConvertGeometryType = c.geometryType;
    options.TessellateGeometry = true;
    options.TessellateLengthTol = 0.1;
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    EXPECT_EQ(c.advancedFaces, Count(*design, "advanced_face"));
    EXPECT_EQ(c.triangulatedFaces, Count(*design, "triangulated_face"));
    if (c.triangulatedFaces == 0) continue;
    std::size_t linked = 0;
    for (const stepkit::Instance* face : design->instancesOf(stepkit::entity::triangulated_face))
      if (const stepkit::Instance* link = face->ref(stepkit::attr::geometric_link))
        linked += link->isa(stepkit::entity::advanced_face);
    EXPECT_EQ(c.linked ? 6u : 0u, linked);
    ASSERT_EQ(1u, Count(*design, "tessellated_solid"));
    const stepkit::Instance* solid = design->instancesOf(stepkit::entity::tessellated_solid)[0];
    const stepkit::Instance* solidLink = solid->ref(stepkit::attr::geometric_link);
    EXPECT_EQ(c.linked, solidLink && solidLink->isa(stepkit::entity::manifold_solid_brep));
    const TessellatedCounts counts = CountTessellated(*design);
    EXPECT_NEAR(area, counts.area, 1e-6);
    EXPECT_EQ(6u, counts.facesWithOneNormal);  // flat sides

    const ImportedMesh back = ImportMesh(out);
    ASSERT_EQ(0, back.rc);
    EXPECT_EQ(counts.triangles, back.triangles);
    EXPECT_EQ(counts.points, back.vertices);
    EXPECT_NEAR(area, back.area, 1e-6);
  }
}

// A solid beside an isolated curve: both are items of the part's own representation, and the
// attributes of a face name the face within it (they are written before the curve is, while the
// solid still has a representation of its own kind).
TEST_F(ExportTessellation, FaceAttributesOfASolidBesideWireframeNameThePartsRepresentation) {
  struct Case {
    const char* name;
    bool wire;
    const char* faceRepresentation;  // the type the face's usage names
  };
  for (const Case& c : {Case{"solid alone", false, "advanced_brep_shape_representation"},
                        Case{"solid and wire", true, "shape_representation"}}) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    PartBuilder b("Box");
    const double lo[3] = {0, 0, 0}, hi[3] = {10, 20, 30}, a[3] = {0, 0, 40}, e[3] = {10, 0, 40};
    BuildBox(b, lo, hi);
    if (c.wire) b.Edge(Line(a, e), b.Vertex(0, 0, 40), b.Vertex(10, 0, 40));
    ASSERT_TRUE(b.ok());
    int count = 0;
    GxHandle* faces = nullptr;
    ASSERT_EQ(0, ax_GetAllFaceInBody(b.body, &count, &faces));
    ASSERT_GT(count, 0);
    const int rc = ax_CreateElementUserAttribute(faces[0], 0, "Finish", "polished", "text", 0);
    ax_free(&faces);
    ASSERT_EQ(0, rc);
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
    const std::string out = dir_.file("attributes.stp");
    ov_TzVztToStepOpt options = Options(7, true);
    options.XConvertUserProperty = true;
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    const auto usages = design->instancesOf(stepkit::entity::geometric_item_specific_usage);
    ASSERT_EQ(1u, usages.size());
    ASSERT_TRUE(usages[0]->ref(stepkit::attr::identified_item)->isa(stepkit::entity::advanced_face));
    const stepkit::Instance* holder = usages[0]->ref(stepkit::attr::used_representation);
    ASSERT_TRUE(holder);
    EXPECT_EQ(c.faceRepresentation, std::string(holder->typeName()));
    bool holdsSolid = false;
    for (const stepkit::Instance* item : holder->agg(stepkit::attr::items)->refs())
      holdsSolid = holdsSolid || item->isa(stepkit::entity::manifold_solid_brep);
    EXPECT_TRUE(holdsSolid) << "the usage names a representation holding the face's solid";
    EXPECT_EQ(c.wire ? 0u : 1u, Count(*design, "shape_representation_relationship"));
  }
}

// Polyline and point elements: one wire per polyline element, positions kept only where they
// name a point of the element; one coordinates list for all point sets of the part.
TEST_F(ExportTessellation, PolylinesAndPointsAreWiresAndPointSetsSharingTheirCoordinates) {
  GxHandle component = nullptr, brep = nullptr, rep = nullptr, tree = nullptr, polyline = nullptr;
  ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &component));
  ASSERT_EQ(0, v3_CreateBrep(component, &brep));
  ASSERT_EQ(0, v3_CreatePolygonRep(component, &rep));
  ASSERT_EQ(0, v3_AddCompRepEqualCompRep(rep, v3_CastBrepToCompRep(brep)));
  ASSERT_EQ(0, v3_CreateComponentOccTree(component, v3_CastBrepToCompRep(brep), &tree));
  ASSERT_EQ(0, v3_CreatePolygonRepPolylineElement(rep, 1, &polyline));
  I64 v[4];
  for (int i = 0; i < 4; ++i) {
    const double p[3] = {double(i), double(i * i), 0.0};
    ASSERT_EQ(0, v3_AddPolylineElementVertex(polyline, p, &v[i]));
  }
  I64 line = -1;
  ASSERT_EQ(0, v3_AddPolylineElementPolyline(polyline, &line));
  for (int i : {0, 1, 2}) v3_AddPolylineElementVertexIndexForLastPolyline(polyline, v[i]);
  ASSERT_EQ(0, v3_AddPolylineElementPolyline(polyline, &line));
  for (int i : {2, 3}) v3_AddPolylineElementVertexIndexForLastPolyline(polyline, v[i]);
  for (int n : {2, 3}) {
    GxHandle points = nullptr;
    ASSERT_EQ(0, v3_CreatePolygonRepPointElement(rep, &points));
    for (int i = 0; i < n; ++i) {
      const double p[3] = {double(n), double(i), 1.0};
      ASSERT_EQ(0, v3_AddPointElementPoint(points, p));
    }
  }
  ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), tree));

  const std::string out = dir_.file("wires.stp");
  const ExportRun run = Export(dir_, out, Options(4, true));
  ASSERT_EQ(0, run.write) << run.report;
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  EXPECT_EQ(1u, Count(*design, "tessellated_shape_representation"));
  ASSERT_EQ(1u, Count(*design, "tessellated_wire"));
  EXPECT_EQ(2u, Count(*design, "tessellated_edge"));
  std::vector<std::vector<I64>> strips;
  for (const stepkit::Instance* edge : design->instancesOf(stepkit::entity::tessellated_edge))
    strips.push_back(edge->agg(stepkit::attr::line_strip)->integers());
  std::sort(strips.begin(), strips.end());
  EXPECT_EQ((std::vector<std::vector<I64>>{{1, 2, 3}, {3, 4}}), strips);
  const auto sets = design->instancesOf(stepkit::entity::tessellated_point_set);
  ASSERT_EQ(2u, sets.size());
  EXPECT_EQ(sets[0]->ref(stepkit::attr::coordinates), sets[1]->ref(stepkit::attr::coordinates));
  std::vector<std::vector<I64>> lists{sets[0]->agg(stepkit::attr::point_list)->integers(),
                                      sets[1]->agg(stepkit::attr::point_list)->integers()};
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ((std::vector<std::vector<I64>>{{1, 2}, {3, 4, 5}}), lists);
  EXPECT_EQ(5, sets[0]->ref(stepkit::attr::coordinates)->integer(stepkit::attr::npoints).value_or(-1));

  const ImportedMesh back = ImportMesh(out);
  ASSERT_EQ(0, back.rc);
  EXPECT_EQ(2u, back.polylines);
  EXPECT_EQ(5u, back.points);
}

// ---- isolated and supplemental geometry ------------------------------------------------------------

// A part whose body holds, besides no volume: an isolated point, an isolated curve, a datum
// axis, a plain isolated surface, a datum plane, an isolated face, an infinite line, and a
// datum coordinate system. axis, when given, receives the datum axis.
bool BuildIsolatedPart(PartBuilder& b, GxHandle* axisOut = nullptr) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  b.Vertex(1, 2, 3);
  const double a0[3] = {0, 0, 0}, a1[3] = {10, 0, 0}, c0[3] = {0, 0, 0}, c1[3] = {0, 0, 50};
  b.Edge(Line(a0, a1), b.Vertex(0, 0, 0), b.Vertex(10, 0, 0));
  GxHandle axis = b.Edge(Line(c0, c1), b.Vertex(0, 0, 0), b.Vertex(0, 0, 50));
  if (!b.ok() || ax_SetEdgeReferenceStatus(axis, 1) != 0) return false;
  if (axisOut) *axisOut = axis;
  auto tsur = [&](LmSurface* surface, long id, int status) {
    GxHandle s = nullptr, t = nullptr;
    const bool ok = ax_cresrf(-1, 1, 1, -1, 1, surface, &s) == 0 && ax_cretsr(id, s, &t) == 0 &&
                    ax_SetTSurReferenceStatus(t, status) == 0;
    nfFreNbf(surface);
    return ok ? t : nullptr;
  };
  const double up[3] = {0, 0, 20};
  GxHandle plain = tsur(Plane(up, x, y, 0, 5, 0, 5), 901, 0);
  GxHandle datum = tsur(Plane(o, y, z, -10, 10, -10, 10), 902, 1);
  const double side[3] = {30, 0, 0};
  GxHandle faceSurface = tsur(Plane(side, x, y, 0, 4, 0, 3), 903, 0);
  GxHandle face = nullptr, line = nullptr, cs = nullptr;
  const double tol[2] = {1e-6, 1e-6}, p[3] = {5, 5, 5}, d[3] = {0, 1, 0}, origin[3] = {1, 1, 1};
  return plain && datum && faceSurface && ax_CreateFullBoundaryFace(tol, faceSurface, &face) == 0 &&
         ax_CreateInfiniteLine(77, b.body, "Line", p, d, &line) == 0 &&
         v3_CreateAxis(b.brep, 0, 78, 1, 0, 1, nullptr, 1, "CS", origin, x, y, z, &cs) == 0;
}

std::vector<std::string> Names(const stepkit::Instance* set, const char* attribute) {
  std::vector<std::string> names;
  for (const stepkit::Instance* item : set->agg(attribute)->refs())
    names.push_back(std::string(item->typeName()) + " " + std::string(item->str(stepkit::attr::name).value_or("")));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ExportTessellation, IsolatedAndReferenceGeometryGoWhereEachKindBelongs) {
  struct Case {
    const char* name;
    int protocol;
    bool datumPlanes, facesAsShells;
  };
  for (const Case& c : {Case{"AP242", 4, true, false}, Case{"AP242 without datum planes", 4, false, false},
                        Case{"AP214 with faces as shells", 3, true, true}}) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    PartBuilder b("Iso");
    ASSERT_TRUE(BuildIsolatedPart(b));
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
    ov_TzVztToStepOpt options = Options(c.protocol, true);
    options.ConvertDatumPlane = c.datumPlanes;
    options.ConvertIsolatedFacesToAdvancedFace = c.facesAsShells;
    options.ConvertInfiniteLine = true;
    const std::string out = dir_.file("iso.stp");
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    EXPECT_EQ(std::string::npos, run.report.find("not converted")) << run.report;
    EXPECT_EQ(std::string::npos, run.report.find("failed")) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);

    // curves and points share one set
    const auto wires = design->instancesOf(stepkit::entity::geometric_curve_set);
    ASSERT_EQ(1u, wires.size());
    EXPECT_EQ("wire", wires[0]->str(stepkit::attr::name).value_or(""));
    EXPECT_EQ((std::vector<std::string>{"cartesian_point Isolated Point 1", "trimmed_curve Isolated Curve 1"}),
              Names(wires[0], "elements"));

    // isolated surfaces: the plain one always, the face's surface unless the face is a shell
    std::vector<std::string> surfaces;
    for (const stepkit::Instance* set : design->instancesOf(stepkit::entity::geometric_set))
      if (!set->isa(stepkit::entity::geometric_curve_set))
        for (const std::string& n : Names(set, "elements")) surfaces.push_back(n);
    if (c.facesAsShells) {
      EXPECT_EQ((std::vector<std::string>{"plane Isolated Surface 1"}), surfaces);
      EXPECT_EQ(1u, Count(*design, "open_shell"));
    } else {
      EXPECT_EQ((std::vector<std::string>{"plane Isolated Surface 1", "plane Isolated Surface 2"}), surfaces);
      EXPECT_EQ(0u, Count(*design, "open_shell"));
    }

    // wireframe, surfaces and the face (a shell, or its surface in a set of its own) are of
    // different kinds: all are items of the part's own representation, which no representation
    // of a single kind is related to
    const auto definitions = design->instancesOf(stepkit::entity::shape_definition_representation);
    ASSERT_EQ(1u, definitions.size());
    const stepkit::Instance* part = definitions[0]->ref(stepkit::attr::used_representation);
    ASSERT_TRUE(part);
    std::vector<std::string> kinds;
    for (const stepkit::Instance* item : part->agg(stepkit::attr::items)->refs())
      kinds.push_back(std::string(item->typeName()));
    std::sort(kinds.begin(), kinds.end());
    std::vector<std::string> expectedKinds{"axis2_placement_3d", "geometric_curve_set", "geometric_set"};
    expectedKinds.push_back(c.facesAsShells ? "shell_based_surface_model" : "geometric_set");
    std::sort(expectedKinds.begin(), expectedKinds.end());
    EXPECT_EQ(expectedKinds, kinds);
    EXPECT_EQ(0u, Count(*design, "shape_representation_relationship"));

    // supplemental geometry: datum plane, axis and line together, the coordinate system apart
    std::vector<std::vector<std::string>> supplemental;
    for (const stepkit::Instance* rep : design->instancesOf(stepkit::entity::constructive_geometry_representation)) {
      EXPECT_EQ("supplemental geometry", rep->str(stepkit::attr::name).value_or(""));
      supplemental.push_back(Names(rep, "items"));
    }
    std::sort(supplemental.begin(), supplemental.end());
    std::vector<std::string> datums{"line Line", "trimmed_curve Datum Axis 1"};
    if (c.datumPlanes) datums.insert(datums.begin(), "plane Datum Plane 1");
    std::sort(datums.begin(), datums.end());
    std::vector<std::vector<std::string>> expected{{"axis2_placement_3d CS"}, datums};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, supplemental);
    EXPECT_EQ(2u, Count(*design, "constructive_geometry_representation_relationship"));

    const OcctResult occt = ReadWithOcct(out);
    EXPECT_EQ(0, occt.fails) << occt.failLog;
    if (c.facesAsShells) {
      EXPECT_EQ(1, occt.faces);
    }
    EXPECT_LE(1, occt.freeEdges);
  }
}

// The header claims supplemental geometry exactly when the file holds some. The second of two
// box parts holds one item: a datum plane, datum axis, infinite line or coordinate system claims
// it when the options write it, and so does a reference surface that is not flat (written as
// its surface); a plain isolated surface, a default plane, an item the options leave out and
// infinite lines made reference axes at the read (without ConvertInfiniteLine) do not.
TEST_F(ExportTessellation, HeaderClaimsSupplementalGeometryExactlyWhenTheFileHoldsSome) {
  enum class Item { None, IsolatedSurface, DefaultPlane, DatumPlane, CurvedDatumPlane, DatumAxis, Line, Axes };
  struct Case {
    const char* name;
    Item item;
    void (*adjust)(ov_TzVztToStepOpt&);
    bool claimed;
  };
  auto keep = [](ov_TzVztToStepOpt&) {};
  const Case cases[] = {
      {"boxes only", Item::None, keep, false},
      {"plain isolated surface", Item::IsolatedSurface, keep, false},
      {"default plane", Item::DefaultPlane, keep, false},
      {"datum plane", Item::DatumPlane, keep, true},
      {"datum plane not asked for", Item::DatumPlane, [](ov_TzVztToStepOpt& o) { o.ConvertDatumPlane = false; }, false},
      {"reference surface not flat", Item::CurvedDatumPlane, keep, true},
      {"datum axis", Item::DatumAxis, keep, true},
      {"datum axis not asked for", Item::DatumAxis, [](ov_TzVztToStepOpt& o) { o.ConvertDatumAxis = false; }, false},
      {"infinite line", Item::Line, [](ov_TzVztToStepOpt& o) { o.ConvertInfiniteLine = true; }, true},
      {"infinite line made a reference axis", Item::Line, keep, false},
      {"coordinate system", Item::Axes, keep, true},
      {"coordinate system not asked for", Item::Axes,
       [](ov_TzVztToStepOpt& o) { o.ConvertDatumCoordinateSystem = false; }, false},
  };
  const std::string kClaim = "CAx-IF Rec.Pracs.---Supplemental Geometry---1.1---2019-08-23";
  const double lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10}, o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0},
               z[3] = {0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    PartBuilder first("Plain");
    BuildBox(first, lo, hi);
    ASSERT_TRUE(first.ok());
    PartBuilder b("Datums");
    BuildBox(b, lo, hi);
    ASSERT_TRUE(b.ok());
    auto tsur = [&](LmSurface* surface, int status) {
      GxHandle s = nullptr, t = nullptr;
      const bool made = ax_cresrf(-1, 1, 1, -1, 1, surface, &s) == 0 && ax_cretsr(-1, s, &t) == 0 &&
                        ax_SetTSurReferenceStatus(t, status) == 0;
      nfFreNbf(surface);
      return made;
    };
    const double p[3] = {5, 5, 5}, far[3] = {0, 0, 50};
    GxHandle made = nullptr;
    switch (c.item) {
      case Item::None: break;
      case Item::IsolatedSurface: ASSERT_TRUE(tsur(Plane(far, x, y, 0, 5, 0, 5), 0)); break;
      case Item::DefaultPlane: ASSERT_TRUE(tsur(Plane(far, x, y, 0, 5, 0, 5), 2)); break;
      case Item::DatumPlane: ASSERT_TRUE(tsur(Plane(o, y, z, -10, 10, -10, 10), 1)); break;
      case Item::CurvedDatumPlane: {
        LmGeom* g = nullptr;
        ASSERT_EQ(0, ac_CreateCylinder(far, x, y, z, 3.0, 0.0, 2 * kPi, 0.0, 5.0, &g));
        ASSERT_TRUE(tsur(FromGeomSurface(g), 1));
        break;
      }
      case Item::DatumAxis:
        made = b.Edge(Line(o, far), b.Vertex(0, 0, 0), b.Vertex(0, 0, 50));
        ASSERT_TRUE(b.ok());
        ASSERT_EQ(0, ax_SetEdgeReferenceStatus(made, 1));
        break;
      case Item::Line: ASSERT_EQ(0, ax_CreateInfiniteLine(77, b.body, "Line", p, y, &made)); break;
      case Item::Axes: ASSERT_EQ(0, v3_CreateAxis(b.brep, 0, 78, 1, 0, 1, nullptr, 1, "CS", p, x, y, z, &made)); break;
    }
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), first.tree));
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
    ov_TzVztToStepOpt options = Options(4, true);
    c.adjust(options);
    const std::string out = dir_.file("claims.stp");
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    const auto& lines = design->header().description;
    const bool claimed = std::find(lines.begin(), lines.end(), kClaim) != lines.end();
    EXPECT_EQ(c.claimed, claimed);
    EXPECT_EQ(claimed, Count(*design, "constructive_geometry_representation") > 0);
    EXPECT_EQ(2u, Count(*design, "manifold_solid_brep"));
  }
}

// A datum axis gets its persistent identifier, named by its body's permanent id and its own
// name, only when identifiers are asked for and the protocol has them (AP242 edition 4). The
// file passes the write-time check and Open CASCADE still reads the axis.
TEST_F(ExportTessellation, DatumAxisGetsItsPersistentIdWhenAsked) {
  struct Case {
    const char* name;
    int protocol;
    bool ids;
    bool expected;
  };
  const char kClaim[] = "CAx-IF Rec.Pracs.---Persistent IDs---1.20---2024-12-12";
  for (const Case& c : {Case{"AP242 edition 4 with ids", 7, true, true}, Case{"AP242 edition 4 without ids", 7, false, false},
                        Case{"AP242 edition 3 with ids", 6, true, false}}) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    PartBuilder b("Iso");
    GxHandle axis = nullptr;
    ASSERT_TRUE(BuildIsolatedPart(b, &axis));
    ASSERT_EQ(0, ax_CreateElementUserAttribute(b.body, 0, "OrvPermanentId", "PID", "text", 0));
    ASSERT_EQ(0, ax_SetEdgeNameProperty(axis, "Axis A"));
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
    ov_TzVztToStepOpt options = Options(c.protocol, true);
    options.ConvertPersistentID = c.ids;
    const std::string out = dir_.file("axis.stp");
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    EXPECT_EQ(std::string::npos, run.report.find("not converted")) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);

    const auto ids = design->instancesOf(stepkit::entity::v5_uuid_attribute);
    const auto& description = design->header().description;
    EXPECT_EQ(c.expected, std::find(description.begin(), description.end(), kClaim) != description.end());
    if (c.expected) {
      // the part's shape is named by its name and kind (the part has no permanent id), the axis
      // by its body's permanent id and its own name
      std::map<std::string, std::vector<stepkit::Instance*>> byId;
      for (const stepkit::Instance* id : ids)
        byId[std::string(id->str(stepkit::attr::identifier).value_or(""))] =
            id->get(stepkit::attr::identified_item)->untyped().asAggregate()->refs();
      ASSERT_EQ(2u, byId.size());
      ASSERT_EQ(1u, byId.count(MakeUuidString("Iso Part")));
      EXPECT_TRUE(byId.at(MakeUuidString("Iso Part")).at(0)->isa(stepkit::entity::product_definition_shape));
      ASSERT_EQ(1u, byId.count(MakeUuidString("PID Axis A")));
      const auto& named = byId.at(MakeUuidString("PID Axis A"));
      ASSERT_EQ(1u, named.size());
      EXPECT_TRUE(named[0]->isa(stepkit::entity::trimmed_curve));
      EXPECT_EQ("Datum Axis 1", named[0]->str(stepkit::attr::name).value_or(""));
      bool supplemental = false;
      for (const stepkit::Instance* rep : design->instancesOf(stepkit::entity::constructive_geometry_representation))
        for (const stepkit::Instance* item : rep->agg(stepkit::attr::items)->refs())
          supplemental = supplemental || item == named[0];
      EXPECT_TRUE(supplemental);
    } else {
      EXPECT_TRUE(ids.empty());
    }

    const OcctResult occt = ReadWithOcct(out);
    EXPECT_EQ(0, occt.fails) << occt.failLog;
    EXPECT_LE(1, occt.freeEdges);
  }
}

// ---- tessellated files of the corpus ---------------------------------------------------------------------

// Triangles of the faces of the tessellated solids and shells of a file's shape (not those of
// annotations or of supplemental geometry): listed ones, and n - 2 per strip or fan.
std::size_t TrianglesIn(const stepkit::Design& design) {
  std::size_t triangles = 0;
  std::set<const stepkit::Instance*> supplemental;
  for (const stepkit::Instance* rep : design.instancesOf(stepkit::entity::constructive_geometry_representation))
    for (const stepkit::Instance* item : rep->agg(stepkit::attr::items)->refs()) supplemental.insert(item);
  std::vector<const stepkit::Instance*> faces;
  for (const char* kind : {"tessellated_solid", "tessellated_shell"})
    for (const stepkit::Instance* item : design.instancesOf(kind))
      if (!supplemental.count(item))
        for (const stepkit::Instance* face : item->agg(stepkit::attr::items)->refs())
          if (face && face->isa(stepkit::entity::tessellated_face)) faces.push_back(face);
  for (const stepkit::Instance* face : faces)
    for (const char* name : {"triangles", "triangle_strips", "triangle_fans"}) {
      const stepkit::Aggregate* pieces = face->has(name) ? face->agg(name) : nullptr;
      if (!pieces) continue;
      for (const stepkit::Value& piece : *pieces) {
        const std::size_t n = piece.asAggregate()->size();
        triangles += std::string(name) == "triangles" ? 1 : (n >= 2 ? n - 2 : 0);
      }
    }
  return triangles;
}

TEST_F(ExportTessellation, CorpusTessellatedFilesKeepTheirTrianglesThroughTheNeutralModel) {
  const char* files[] = {"ap242/bug33638.stp", "ap242/tessellated_tetrahedron_ap242.step",
                         "nist/nist_ftc_08_asme1_ap242-e1-tg.stp"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = test_support::CorpusDir() + "/" + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    auto source = ReadBack(path);
    ASSERT_TRUE(source);
    const std::size_t want = TrianglesIn(*source);
    ASSERT_GT(want, 0u);
    const ImportedMesh imported = ImportMesh(path);
    ASSERT_EQ(0, imported.rc);
    EXPECT_EQ(want, imported.triangles);
    const std::string out = dir_.file("corpus.stp");
    const ExportRun run = Export(dir_, out, Options(4, true));
    ASSERT_EQ(0, run.write) << run.report;
    EXPECT_EQ(std::string::npos, run.report.find("Tessellated geometry")) << run.report;
    auto written = ReadBack(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(want, TrianglesIn(*written));
    EXPECT_EQ(want, CountTessellated(*written).triangles);
  }
}

// ---- geometric sets ----------------------------------------------------------------------------------

// Set A holds a curve feature of three isolated curves, a point feature and set B; set B holds
// a feature of one isolated curve; a top container holds set C, a curve feature of two B-rep
// edges. The model comes from CATIA V5 (117).
TEST_F(ExportTessellation, GeometricSetsAreShapeAspectsOverTheItemsWrittenForTheirElements) {
  PartBuilder b("Sets");
  const double lo[3] = {100, 0, 0}, hi[3] = {110, 10, 10};
  BuildBox(b, lo, hi);
  GxHandle curves[3];
  for (int i = 0; i < 3; ++i) {
    const double p0[3] = {double(i), 0, 0}, p1[3] = {double(i + 1), 0, 0};
    curves[i] = b.Edge(Line(p0, p1), b.Vertex(p0[0], 0, 0), b.Vertex(p1[0], 0, 0));
  }
  GxHandle point = b.Vertex(5, 5, 5);
  ASSERT_TRUE(b.ok());
  int edgeCount = 0;
  GxHandle* edges = nullptr;
  ASSERT_EQ(0, ax_GetAllEdgeInBody(b.body, &edgeCount, &edges));
  std::vector<GxHandle> brepEdges;
  for (int i = 0; i < edgeCount && brepEdges.size() < 2; ++i)
    if (std::find(curves, curves + 3, edges[i]) == curves + 3) brepEdges.push_back(edges[i]);
  ax_free(&edges);
  auto group = [&](long id, int type, const std::vector<GxHandle>& members, const char* name) {
    GxHandle g = nullptr;
    EXPECT_EQ(0, ax_CreateFeatureGroup(id, b.body, type, static_cast<int>(members.size()), members.data(), name, &g));
    return g;
  };
  GxHandle curveFeature = group(1, 11, {curves[0], curves[1], curves[2]}, "Chain");
  GxHandle pointFeature = group(2, 5, {point}, "Spot");
  GxHandle single = group(3, 5, {curves[0]}, "First");
  GxHandle setB = group(4, 2, {single}, "Set B");
  group(5, 2, {curveFeature, pointFeature, setB}, "Set A");
  GxHandle edgeFeature = group(6, 11, brepEdges, "Edges");
  GxHandle setC = group(7, 3, {edgeFeature}, "Set C");
  group(8, 20, {setC}, "Container");
  ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
  // the model's originating system, as a CATIA V5 translation records it
  ASSERT_EQ(0, ax_stflwt(dir_.file("cad.vzt").c_str(), 117, 0, 0, 0, 0, 0));

  ov_TzVztToStepOpt options = Options(4, true);
  options.ConvertGeometricalSet = true;
  const std::string out = dir_.file("sets.stp");
  const ExportRun run = Export(dir_, out, options);
  ASSERT_EQ(0, run.write) << run.report;
  EXPECT_EQ(std::string::npos, run.report.find("not curve")) << run.report;
  auto design = ReadBack(out);
  ASSERT_TRUE(design);

  std::map<std::string, const stepkit::Instance*> aspects;
  for (const stepkit::Instance* aspect : design->instancesOf(stepkit::entity::shape_aspect))
    if (aspect->str(stepkit::attr::description).value_or("") == "CATIA Geometric Set")
      aspects[std::string(aspect->str(stepkit::attr::name).value_or(""))] = aspect;
  ASSERT_EQ(3u, aspects.size());
  EXPECT_EQ(3u, aspects.count("Set A") + aspects.count("Set B") + aspects.count("Set C"));
  const auto relations = design->instancesOf(stepkit::entity::shape_aspect_relationship);
  ASSERT_EQ(1u, relations.size());
  EXPECT_EQ(aspects["Set A"], relations[0]->ref(stepkit::attr::relating_shape_aspect));
  EXPECT_EQ(aspects["Set B"], relations[0]->ref(stepkit::attr::related_shape_aspect));

  std::map<std::string, std::vector<std::string>> contents;
  for (const stepkit::Instance* property : design->instancesOf(stepkit::entity::property_definition)) {
    if (property->str(stepkit::attr::description).value_or("") != "CATIA Geometric Set") continue;
    for (const stepkit::Instance* sdr : design->instancesOf(stepkit::entity::shape_definition_representation))
      if (sdr->ref(stepkit::attr::definition) == property)
        contents[std::string(property->str(stepkit::attr::name).value_or(""))] =
            Names(sdr->ref(stepkit::attr::used_representation), "items");
  }
  EXPECT_EQ((std::vector<std::string>{"cartesian_point Isolated Point 1", "composite_curve Chain"}), contents["Set A"]);
  // the shared curve keeps its own name
  EXPECT_EQ((std::vector<std::string>{"trimmed_curve Isolated Curve 1"}), contents["Set B"]);
  EXPECT_EQ((std::vector<std::string>{"composite_curve Edges"}), contents["Set C"]);
  for (const stepkit::Instance* composite : design->instancesOf(stepkit::entity::composite_curve)) {
    const auto segments = composite->agg(stepkit::attr::segments)->refs();
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(composite->str(stepkit::attr::name).value_or("") == "Chain" ? 3u : 2u, segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_TRUE(segments[i]->ref(stepkit::attr::parent_curve)->isa(stepkit::entity::curve));
      EXPECT_EQ(i + 1 < segments.size() ? "continuous" : "discontinuous",
                std::string(segments[i]->get(stepkit::attr::transition)->untyped().asEnum()));
    }
  }
}

}  // namespace

// ---- triangulation of polygons ------------------------------------------------------------------

namespace {

std::vector<G2SLoopCorner> Loop(const std::vector<std::array<double, 2>>& xy, std::int32_t firstId) {
  std::vector<G2SLoopCorner> loop;
  for (const auto& p : xy) loop.push_back({{p[0], p[1], 0.0}, firstId++, -1});
  return loop;
}

double Area(const std::vector<G2STriangle>& triangles, const std::map<std::int32_t, std::array<double, 3>>& at) {
  double area = 0;
  for (const G2STriangle& t : triangles) area += TriangleArea(at.at(t.points[0]), at.at(t.points[1]), at.at(t.points[2]));
  return area;
}

TEST(PolygonTriangulation, ConcaveLoopsAndHolesGiveTrianglesOfTheSameArea) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::array<double, 2>>> loops;
    std::size_t triangles;
    double area;
  };
  const Case cases[] = {
      {"square", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 2, 1.0},
      {"L shape", {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}, 4, 3.0},
      {"square seen from below", {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}, 2, 1.0},
      {"square with a hole", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, 8, 12.0},
      {"repeated corner", {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}}, 2, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<G2SLoopCorner>> loops;
    std::map<std::int32_t, std::array<double, 3>> at;
    std::int32_t id = 0;
    for (const auto& xy : c.loops) {
      loops.push_back(Loop(xy, id));
      for (const auto& corner : loops.back()) at[corner.point] = corner.xyz;
      id += static_cast<std::int32_t>(xy.size());
    }
    // a repeated corner is one point
    if (std::string(c.name) == "repeated corner") loops[0][2].point = loops[0][1].point;
    std::vector<G2STriangle> triangles;
    ASSERT_TRUE(TriangulatePolygon(loops, triangles));
    EXPECT_EQ(c.triangles, triangles.size());
    EXPECT_NEAR(c.area, Area(triangles, at), 1e-12);
  }
  std::vector<G2STriangle> none;
  EXPECT_FALSE(TriangulatePolygon({Loop({{0, 0}, {1, 0}}, 0)}, none));
  EXPECT_TRUE(none.empty());
}

TEST(PolygonPoints, PointsWithinTheToleranceShareOneEntry) {
  // Without room reserved every vertex is kept in the map; with room, those within it by
  // position; the room growing between registrations must not lose a vertex kept before.
  struct Case {
    const char* name;
    std::size_t roomBefore, roomAfter;
  };
  for (const Case& c : {Case{"no room", 0, 0}, Case{"room for all", 64, 64}, Case{"room grown midway", 11, 64}}) {
    SCOPED_TRACE(c.name);
    G2SPolygonPoint points;
    points.Reserve(c.roomBefore);
    const double a[3] = {1.0, 2.0, 3.0}, near[3] = {1.0 + 4e-7, 2.0, 3.0}, far[3] = {1.0 + 3e-6, 2.0, 3.0};
    const double nan[3] = {std::nan(""), 0.0, 0.0}, other[3] = {5.0, 5.0, 5.0};
    EXPECT_EQ(0, points.AddPoint(10, a));
    EXPECT_EQ(0, points.AddPoint(11, near));
    points.Reserve(c.roomAfter);
    EXPECT_EQ(1, points.AddPoint(12, far));
    EXPECT_EQ(0, points.AddPoint(10, far));  // a vertex keeps its first point
    EXPECT_EQ(0, points.AddPoint(11, other));
    EXPECT_EQ(-1, points.AddPoint(13, nan));
    EXPECT_EQ(2, points.AddPoint(-4, other));  // an index no set gives is still a key
    EXPECT_EQ(3u, points.Size());
    EXPECT_EQ(1, points.GetLocalId(12));
    EXPECT_EQ(0, points.GetLocalId(11));
    EXPECT_EQ(2, points.GetLocalId(-4));
    EXPECT_EQ(-1, points.GetLocalId(13));
    EXPECT_EQ(-1, points.GetLocalId(40));
  }
}

}  // namespace

// The coordinates lists and triangulated faces of a small mesh model (two spheres of three
// rings, corner normals) are written byte for byte as they always were, in Part 21 (lines joined,
// instance numbers left out) and in XML (ids left out): the lists' compact form in the STEP data
// layer must not show in the file.
TEST_F(ExportTessellation, MeshListsAreWrittenAsBefore) {
  std::ifstream expectedFile(std::string(TEST_DATA_DIR) + "/mesh_two_spheres.expected");
  std::vector<std::string> expected;
  for (std::string line; std::getline(expectedFile, line);) expected.push_back(line);
  ASSERT_EQ(12u, expected.size());
  const std::string vzt = std::string(TEST_DATA_DIR) + "/mesh_two_spheres.vzt";
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  auto isMeshList = [](std::string_view text) {
    return text.starts_with("COORDINATES_LIST(") || text.starts_with("TRIANGULATED_FACE(") ||
           text.starts_with("<coordinates_list") || text.starts_with("<triangulated_face");
  };
  for (const char* format : {"step", "p28-raw"}) {
    SCOPED_TRACE(format);
    ov_TzVztToStepOpt options = Options(4, true);
    ov_TzVztToStepOpt::SetText(options.FileFormat, format);
    const std::string out = dir_.file(std::string("mesh.") + (std::string(format) == "step" ? "stp" : "xml"));
    const ExportRun run = test_support::RunExport(vzt, out, options);
    ASSERT_EQ(0, run.read);
    ASSERT_EQ(0, run.write) << run.report;
    const std::string text = slurp(out);
    std::vector<std::string> written;
    if (std::string(format) == "step") {
      // Instances end with ";" at the end of a line; broken lines are joined.
      std::string instance;
      std::istringstream lines(text.substr(text.find("DATA;\n") + 6));
      for (std::string line; std::getline(lines, line);) {
        instance += line;
        if (instance.empty() || instance.back() != ';') continue;
        const std::size_t eq = instance.find('=');
        const std::string body = eq == std::string::npos ? instance : instance.substr(eq + 1, instance.size() - eq - 2);
        if (instance.front() == '#' && isMeshList(body)) written.push_back(body);
        instance.clear();
      }
    } else {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (!isMeshList(line)) continue;
        const std::size_t id = line.find(" id=\"i");
        written.push_back(line.erase(id, line.find('"', id + 6) + 1 - id));
      }
    }
    const std::vector<std::string> want(expected.begin() + (std::string(format) == "step" ? 0 : 6),
                                        expected.begin() + (std::string(format) == "step" ? 6 : 12));
    EXPECT_EQ(want, written);
  }
}
