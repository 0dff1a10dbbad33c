// Loose geometry: isolated curves, surfaces and faces bounded by curves, points of geometric
// sets, datum planes, axes and infinite lines of constructive geometry; and the selected-entities
// road, which converts only what the numbers given name.
#include <cmath>
#include <filesystem>

#include "import_test_support.h"

using namespace importtest;

namespace {

std::vector<GxHandle> All(GxHandle body, int (*query)(GxHandle, int*, GxHandle**)) {
  int n = 0;
  GxHandle* items = nullptr;
  if (!body || query(body, &n, &items) != 0) return {};
  return Take(n, items);
}

int Count(GxHandle body, int (*query)(GxHandle, int*)) {
  int n = -1;
  if (body) query(body, &n);
  return n;
}

// How many of the elements have the reference status given.
int CountWithStatus(const std::vector<GxHandle>& elements, int (*query)(GxHandle, int*), int status) {
  int count = 0;
  for (GxHandle element : elements) {
    int value = 0;
    query(element, &value);
    count += value == status;
  }
  return count;
}

std::string EdgeName(GxHandle edge) {
  char buffer[256] = "";
  int length = 0, set = 0;
  ax_GetEdgeNameProperty(edge, sizeof buffer, &length, buffer, &set);
  return set ? buffer : "";
}

class ImportIsolatedTest : public ImportTest {};

TEST_F(ImportIsolatedTest, GeometricSetAndConstructiveGeometryBecomeLooseElements) {
  ASSERT_EQ(Import(FixturePath("loose_geometry.stp")), 0);
  ASSERT_EQ(Components().size(), 1u);
  GxHandle component = Components()[0];
  GxHandle body = STEPUtil::GetComponentBody(component);
  ASSERT_NE(body, nullptr);

  // the point of the set stands alone
  EXPECT_EQ(All(body, ax_GetAllIsoVertex).size(), 1u);

  // the trimmed curve of the set and the datum axis of the constructive geometry: two edges,
  // only the axis a reference
  std::vector<GxHandle> isolatedEdges = All(body, ax_GetAllIsoEdge);
  ASSERT_EQ(isolatedEdges.size(), 2u);
  EXPECT_EQ(CountWithStatus(isolatedEdges, ax_GetEdgeReferenceStatus, 1), 1);
  for (GxHandle edge : isolatedEdges) {
    GxHandle start = nullptr, end = nullptr;
    EXPECT_EQ(ax_GetEdgeStartVertex(edge, &start), 0);
    EXPECT_EQ(ax_GetEdgeEndVertex(edge, &end), 0);
    EXPECT_NE(start, nullptr);
    EXPECT_NE(end, nullptr);
  }

  // the rectangular sheet and the datum plane are trimmed surfaces without faces; the patch
  // bounded by a closed polyline is a face with one loop whose one edge starts and ends at one
  // vertex
  std::vector<GxHandle> isolatedSurfaces = All(body, ax_GetAllIsoTSur);
  EXPECT_EQ(isolatedSurfaces.size(), 2u);
  EXPECT_EQ(CountWithStatus(isolatedSurfaces, ax_GetTSurReferenceStatus, 1), 1);
  std::vector<GxHandle> faces = All(body, ax_GetAllIsoFace);
  ASSERT_EQ(faces.size(), 1u);
  std::vector<GxHandle> loops = All(faces[0], ax_GetFaceAllLoop);
  ASSERT_EQ(loops.size(), 1u);
  GxHandle use = nullptr, edge = nullptr, start = nullptr, end = nullptr;
  ASSERT_EQ(ax_GetLoopFirstUvc(loops[0], &use), 0);
  ASSERT_EQ(ax_GetUvcEdge(use, &edge), 0);
  ax_GetEdgeStartVertex(edge, &start);
  ax_GetEdgeEndVertex(edge, &end);
  EXPECT_NE(start, nullptr);
  EXPECT_EQ(start, end);

  // the infinite line, in this part's body
  int lineCount = 0;
  GxHandle* lines = nullptr;
  ASSERT_EQ(ax_GetAllInfiniteLineInModel(&lineCount, &lines), 0);
  std::vector<GxHandle> infinite = Take(lineCount, lines);
  ASSERT_EQ(infinite.size(), 1u);
  double point[3], direction[3];
  char* name = nullptr;
  ASSERT_EQ(ax_GetInfiniteLineData(infinite[0], &name, point, direction), 0);
  EXPECT_STREQ(name, "Infinite");
  ax_free(&name);
  EXPECT_NEAR(point[1], 5.0, 1e-9);
  EXPECT_NEAR(direction[1], 1.0, 1e-9);

  // the coordinate system: one axis on the part's representation, where the file puts it
  GxHandle rep = STEPUtil::GetComponentUsedRepresentation(component);
  int axisCount = 0;
  GxHandle* axes = nullptr;
  ASSERT_EQ(v3_GetCompRepAllAttributeOfTypeInMainOwner(rep, GX_ATTR_AXIS, &axisCount, &axes), 0);
  std::vector<GxHandle> axisList = Take(axisCount, axes);
  ASSERT_EQ(axisList.size(), 1u);
  char axisName[256] = "";
  ax_GetAxisName(axisList[0], axisName);
  EXPECT_STREQ(axisName, "CSYS");
  double origin[3];
  ax_GetAxisOrigin(axisList[0], origin);
  EXPECT_NEAR(origin[0], 1.0, 1e-9);
  EXPECT_NEAR(origin[2], 3.0, 1e-9);
}

// A part whose wireframe is a curve set in a manifold surface representation (which may hold
// only surface models and placements, yet a drawing's part comes so): its twelve trimmed curves
// are kept as isolated edges, with the set's colour and layer, and nothing is reported.
TEST_F(ImportIsolatedTest, CurveSetInASurfaceRepresentationIsKept) {
  const bool readLayers = PontrelSettings::ConvertLayer();
  PontrelSettings::SetConvertLayer(true);
  testing::internal::CaptureStdout();
  const long result = Import(FixturePath("surface_rep_wireframe.stp"));
  const std::string out = testing::internal::GetCapturedStdout();
  PontrelSettings::SetConvertLayer(readLayers);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  ASSERT_EQ(Components().size(), 1u);
  GxHandle body = STEPUtil::GetComponentBody(Components()[0]);
  std::vector<GxHandle> edges = All(body, ax_GetAllIsoEdge);
  ASSERT_EQ(edges.size(), 12u);
  for (GxHandle edge : edges) {
    GxHandle curve = nullptr;
    ASSERT_EQ(ax_GetEdgeCurve(edge, &curve), 0);
    double rgb[3] = {-1, -1, -1};
    int set = 0, layer = -1;
    ASSERT_EQ(ax_GetCurveMaterialColorRgb(curve, rgb, &set), 0);
    EXPECT_TRUE(set);
    EXPECT_EQ(rgb[0], 1.0);
    EXPECT_EQ(rgb[1], 0.0);
    EXPECT_EQ(rgb[2], 0.0);
    ASSERT_EQ(ax_GetCurveLayer(curve, &layer), 0);
    EXPECT_EQ(layer, 7);
  }
}

// Supplemental geometry stays reference geometry: the plane and the cylinder become trimmed
// surfaces of reference status 1 with their names, the two curves of the named set reference
// edges that keep the set's name and one set number; with the options off the surfaces are left
// out and the curves come as plain isolated curves.
TEST_F(ImportIsolatedTest, SupplementalGeometryStaysReferenceGeometry) {
  auto text = [](GxHandle element, const char* key) {
    char* value = nullptr;
    std::string out;
    if (v3_GetElementTextProperty(element, key, &value) == 0 && value) out = value;
    ax_free(&value);
    return out;
  };
  struct Case {
    const char* what;
    void (*set)(ov_TzStepToVztOpt&);
    std::set<std::string> surfaceNames;  // of the reference trimmed surfaces
    int referenceEdges;
  } cases[] = {
      {"all", [](ov_TzStepToVztOpt&) {}, {"Plane.1", "Extended Cylinder.1"}, 2},
      {"no datum plane", [](ov_TzStepToVztOpt& o) { o.ConvertDatumPlane = 0; }, {}, 2},
      {"no datum axis", [](ov_TzStepToVztOpt& o) { o.ConvertDatumAxis = false; }, {"Plane.1", "Extended Cylinder.1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.set(options);
    ASSERT_EQ(Import(FixturePath("supplemental_geometry.stp")), 0);
    GxHandle body = STEPUtil::GetComponentBody(Components().at(0));
    std::set<std::string> surfaceNames;
    for (GxHandle tsur : All(body, ax_GetAllIsoTSur)) {
      int status = 0;
      ax_GetTSurReferenceStatus(tsur, &status);
      EXPECT_EQ(status, 1);
      surfaceNames.insert(text(tsur, STEPUtil::kReferenceNameKey));
    }
    EXPECT_EQ(surfaceNames, c.surfaceNames);
    const std::vector<GxHandle> edges = All(body, ax_GetAllIsoEdge);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(CountWithStatus(edges, ax_GetEdgeReferenceStatus, 1), c.referenceEdges);
    std::set<int> numbers;
    for (GxHandle edge : edges) {
      int number = 0;
      if (v3_GetElementIntegerProperty(edge, STEPUtil::kReferenceSetNumberKey, &number) != 0) continue;
      numbers.insert(number);
      EXPECT_EQ(text(edge, STEPUtil::kReferenceSetNameKey), "Axis.1");
    }
    EXPECT_EQ(numbers.size(), c.referenceEdges ? 1u : 0u);
  }
}

// Options that switch each kind off leave it out, and nothing else.
TEST_F(ImportIsolatedTest, OptionsLeaveConstructiveKindsOut) {
  struct Case {
    const char* what;
    void (*set)(ov_TzStepToVztOpt&);
    size_t edges, surfaces, lines;
    int axes;
  } cases[] = {
      {"all", [](ov_TzStepToVztOpt&) {}, 2, 2, 1, 1},
      {"no datum axis", [](ov_TzStepToVztOpt& o) { o.ConvertDatumAxis = false; }, 1, 2, 1, 1},
      {"no datum plane", [](ov_TzStepToVztOpt& o) { o.ConvertDatumPlane = 0; }, 2, 1, 1, 1},
      {"no infinite line", [](ov_TzStepToVztOpt& o) { o.ConvertInfiniteLine = false; }, 2, 2, 0, 1},
      {"no coordinate system", [](ov_TzStepToVztOpt& o) { o.ConvertDatumCoordinateSystem = false; }, 2, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    c.set(options);
    ASSERT_EQ(Import(FixturePath("loose_geometry.stp")), 0) << c.what;
    GxHandle component = Components().at(0);
    GxHandle body = STEPUtil::GetComponentBody(component);
    EXPECT_EQ(All(body, ax_GetAllIsoEdge).size(), c.edges) << c.what;
    EXPECT_EQ(All(body, ax_GetAllIsoTSur).size(), c.surfaces) << c.what;
    int lineCount = 0;
    GxHandle* lines = nullptr;
    ax_GetAllInfiniteLineInModel(&lineCount, &lines);
    EXPECT_EQ(Take(lineCount, lines).size(), c.lines) << c.what;
    int axisCount = 0;
    GxHandle* axes = nullptr;
    v3_GetCompRepAllAttributeOfTypeInMainOwner(STEPUtil::GetComponentUsedRepresentation(component), GX_ATTR_AXIS,
                                               &axisCount, &axes);
    EXPECT_EQ(static_cast<int>(Take(axisCount, axes).size()), c.axes) << c.what;
  }
}

TEST_F(ImportIsolatedTest, IsolatedCurveNameIsKeptWhenAsked) {
  options.ConvertIsolatedCurveName = true;
  ASSERT_EQ(Import(FixturePath("loose_geometry.stp")), 0);
  GxHandle body = STEPUtil::GetComponentBody(Components().at(0));
  std::set<std::string> names;
  for (GxHandle edge : All(body, ax_GetAllIsoEdge)) names.insert(EdgeName(edge));
  EXPECT_EQ(names, (std::set<std::string>{"Rail", "Axis A"}));
}

// A datum plane bounded by the model box covers the box's projection onto the plane.
TEST_F(ImportIsolatedTest, BoundedDatumPlaneCoversTheModelBox) {
  options.ConvertDatumPlane = 2;
  ASSERT_EQ(Import(FixturePath("loose_geometry.stp")), 0);
  GxHandle body = STEPUtil::GetComponentBody(Components().at(0));
  GxHandle datum = nullptr;
  for (GxHandle tsur : All(body, ax_GetAllIsoTSur)) {
    int status = 0;
    ax_GetTSurReferenceStatus(tsur, &status);
    if (status == 1) datum = tsur;
  }
  ASSERT_NE(datum, nullptr);
  GxHandle surface = nullptr;
  LmSurface* nurbs = nullptr;
  ASSERT_EQ(ax_GetTSurSurface(datum, &surface), 0);
  ASSERT_EQ(ax_GetSurfGeometryPtr(surface, &nurbs), 0);
  double box[6];
  ASSERT_EQ(nfBoxNbf(nullptr, nurbs, box), 0);
  // the plane lies inside the model's box (it spans the loose geometry's x and y), so the box
  // is the same with it
  double model[6];
  ASSERT_EQ(ax_CalcRoughMinMaxBoxInModel(ax_GetModel(), model), 0);
  EXPECT_NEAR(box[0], model[0], 1e-6);
  EXPECT_NEAR(box[3], model[3], 1e-6);
  EXPECT_NEAR(box[1], model[1], 1e-6);
  EXPECT_NEAR(box[4], model[4], 1e-6);
  EXPECT_GT(box[3] - box[0], 1.0);
  EXPECT_NEAR(box[2], -5.0, 1e-6);
  EXPECT_NEAR(box[5], -5.0, 1e-6);
}

// ---- geometric sets as feature groups ------------------------------------------------------

std::string GroupName(GxHandle group) {
  char* name = nullptr;
  if (ax_GetFeatureGroupName(group, &name) != 0 || !name) return {};
  std::string out = name;
  ax_free(&name);
  return out;
}

int GroupType(GxHandle group) {
  int type = -99;
  ax_GetFeatureGroupType(group, &type);
  return type;
}

std::vector<GxHandle> GroupChildren(GxHandle group) {
  int count = 0;
  unsigned char* kinds = nullptr;
  GxHandle* children = nullptr;
  if (ax_GetFeatureGroupChildren(group, &count, &kinds, &children) != 0) return {};
  ax_free(&kinds);
  return Take(count, children);
}

// Named shape aspects become nested feature groups over the elements the loaders made for their
// items; the aspect's user attributes go onto its group. A differently cased name is no set, and
// an aspect that contains itself is cut with a warning instead of recursing without end.
TEST_F(ImportIsolatedTest, NamedShapeAspectsBecomeFeatureGroups) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(FixturePath("geometric_sets.stp")), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Geometric set #231 contains itself"), std::string::npos) << out;
  GxHandle body = STEPUtil::GetComponentBody(Components().at(0));
  std::vector<GxHandle> tops = All(body, ax_GetAllTopFeatureGroup);
  ASSERT_EQ(tops.size(), 3u);
  GxHandle set = tops[0], looping = tops[1], diamond = tops[2];
  EXPECT_EQ(GroupName(set), "CATIA Geometric Set");
  EXPECT_EQ(GroupType(set), 2);

  // the nested set first, then the groups of the set's own items: the sheet (a trimmed surface,
  // no kind of its own) and the patch (a face)
  std::vector<GxHandle> members = GroupChildren(set);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(GroupName(members[0]), "Inner set");
  EXPECT_EQ(GroupType(members[0]), 2);
  EXPECT_EQ(GroupName(members[1]), "Sheet");
  EXPECT_EQ(GroupType(members[1]), -1);
  EXPECT_EQ(GroupName(members[2]), "Patch");
  EXPECT_EQ(GroupType(members[2]), 13);
  std::vector<GxHandle> inner = GroupChildren(members[0]);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(GroupName(inner[0]), "Tip");
  EXPECT_EQ(GroupType(inner[0]), 15);
  EXPECT_EQ(GroupName(inner[1]), "Rail");
  EXPECT_EQ(GroupType(inner[1]), 14);

  int count = 0;
  GxHandle* attributes = nullptr;
  ASSERT_EQ(v3_GetElementUserAttribute(set, &count, &attributes), 0);
  std::vector<GxHandle> udas = Take(count, attributes);
  ASSERT_EQ(udas.size(), 1u);
  int type = 0;
  char *name = nullptr, *value = nullptr, *word = nullptr;
  ASSERT_EQ(ax_GetUserAttributeData2(udas[0], &type, &name, &value, &word), 0);
  EXPECT_STREQ(name, "Owner");
  EXPECT_STREQ(value, "Design");
  ax_free(&name);
  ax_free(&value);
  ax_free(&word);

  // a set two sets name goes into the first of them only
  EXPECT_NE(out.find("Geometric set #243 belongs to more than one set"), std::string::npos) << out;
  std::vector<GxHandle> sides = GroupChildren(diamond);
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(GroupChildren(sides[0]).size(), 1u);
  EXPECT_EQ(GroupChildren(sides[1]).size(), 0u);

  std::vector<GxHandle> loopMembers = GroupChildren(looping);
  ASSERT_EQ(loopMembers.size(), 1u);
  EXPECT_EQ(GroupName(loopMembers[0]), "Looping set");
  EXPECT_EQ(GroupChildren(loopMembers[0]).size(), 1u);
}

TEST_F(ImportIsolatedTest, FeatureGroupsOnlyWhenAsked) {
  options.ConvertGeometricalSet = false;
  ASSERT_EQ(Import(FixturePath("geometric_sets.stp")), 0);
  GxHandle body = STEPUtil::GetComponentBody(Components().at(0));
  EXPECT_TRUE(All(body, ax_GetAllTopFeatureGroup).empty());
  // the geometry itself is converted all the same
  EXPECT_EQ(All(body, ax_GetAllIsoEdge).size(), 2u);
}

// ---- selected entities ---------------------------------------------------------------------

struct SelectionCase {
  const char* what;
  std::set<int32_t> ids;
  int volumes, faces, isolatedEdges, isolatedSurfaces;
};

class ImportSelectionTest : public ImportTest {
 protected:
  void Check(const std::string& file, const SelectionCase& c) {
    SetUp();
    options.EntityID = c.ids;
    ASSERT_EQ(Import(FixturePath(file)), 0) << c.what;
    std::vector<GxHandle> components = Components();
    ASSERT_EQ(components.size(), 1u) << c.what;
    EXPECT_EQ(ComponentName(components[0]), std::filesystem::path(file).stem().string()) << c.what;
    GxHandle body = STEPUtil::GetComponentBody(components[0]);
    EXPECT_EQ(Count(body, ax_GetBodyVolumeNum), c.volumes) << c.what;
    EXPECT_EQ(Count(body, ax_GetBodyFaceNum) - static_cast<int>(All(body, ax_GetAllIsoFace).size()), c.faces)
        << c.what;
    EXPECT_EQ(static_cast<int>(All(body, ax_GetAllIsoEdge).size()), c.isolatedEdges) << c.what;
    EXPECT_EQ(static_cast<int>(All(body, ax_GetAllIsoTSur).size()), c.isolatedSurfaces) << c.what;
  }
};

TEST_F(ImportSelectionTest, EachSelectedKindBringsWhatItNeeds) {
  const SelectionCase box[] = {
      {"a face of the closed shell", {57}, 1, 1, 0, 0},
      {"the closed shell", {145}, 1, 6, 0, 0},
      {"the solid", {146}, 1, 6, 0, 0},
      {"a line", {33}, 0, 0, 1, 0},
      {"an edge curve", {34}, 0, 0, 1, 0},
      // a curve does not end the walk: the solid after it is converted too
      {"a line and the solid", {33, 146}, 1, 6, 1, 0},
      {"two faces", {57, 84}, 2, 2, 0, 0},
  };
  for (const SelectionCase& c : box) Check("box_metre.stp", c);
  const SelectionCase loose[] = {
      {"a surface of a geometric set", {43}, 0, 0, 0, 1},
      {"a curve of a geometric set", {36}, 0, 0, 1, 0},
  };
  for (const SelectionCase& c : loose) Check("loose_geometry.stp", c);
}

// A selected poly-loop face is built as a polygon face as well, holes kept.
TEST_F(ImportSelectionTest, SelectedPolyLoopFaceIsAlsoAPolygon) {
  options.EntityID = {103};
  options.ConvertPolyLoop = 2;
  ASSERT_EQ(Import(FixturePath("faceted.stp")), 0);
  STEP2GUX driver(options);
  GxHandle rep = driver.FindPolygonRep(Components().at(0));
  ASSERT_NE(rep, nullptr);
  std::vector<GxHandle> volumes = Volumes(rep);
  ASSERT_EQ(volumes.size(), 1u);
  std::vector<GxHandle> faces = Faces(volumes[0]);
  ASSERT_EQ(faces.size(), 1u);
  GxHandle set = nullptr;
  v3_GetPolygonVolumePolygonSet(volumes[0], &set);
  std::vector<I64> polygons = GroupPolygons(set, faces[0]);
  ASSERT_EQ(polygons.size(), 1u);
  int loops = 0;
  I64* loopList = nullptr;
  ASSERT_EQ(v3_GetPolygonSetAllLoopIndexInPolygon(set, polygons[0], &loops, &loopList), 0);
  ax_free(&loopList);
  EXPECT_EQ(loops, 2);
}

// The selected face keeps the units of its file: the box is written in metres.
TEST_F(ImportSelectionTest, SelectedFaceTakesTheUnitsOfItsContext) {
  options.EntityID = {146};
  ASSERT_EQ(Import(FixturePath("box_metre.stp")), 0);
  GxHandle rep = STEPUtil::GetComponentUsedRepresentation(Components().at(0));
  double unit = 0.0;
  ASSERT_EQ(v3_GetCompRepLengthUnit(rep, &unit), 0);
  EXPECT_DOUBLE_EQ(unit, 1000.0);
}

// A selection that names nothing convertible fails with a clear message, never with an empty
// model passed off as a success; a number that names nothing beside one that does is named.
TEST_F(ImportSelectionTest, SelectionOfNothingFails) {
  options.EntityID = {1, 999999};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Import(FixturePath("box_metre.stp")), READ_FAILED);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("None of the selected entities could be converted"), std::string::npos) << out;
  EXPECT_TRUE(Components().empty());

  SetUp();
  options.EntityID = {1, 146};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Import(FixturePath("box_metre.stp")), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Selected entity #1 was not converted"), std::string::npos) << out;
  EXPECT_EQ(out.find("Selected entity #146"), std::string::npos) << out;
}

}  // namespace
