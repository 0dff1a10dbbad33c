// The pieces of the PMI import on small data sections: triangulated presentation, what makes up
// an annotation (and what is refused), related geometry through composite aspects, common datum
// lists.
#include <cstddef>
#include <string>
#include <vector>

#include "S2GModelStore.h"
#include "S2GPmiAnnotationData.h"
#include "S2GPmiConverterBase.h"
#include "S2GPmiRelation.h"
#include "S2GPmiToleranceRow.h"
#include "S2GPolygonConverter.h"
#include "gux_ann.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"

using namespace importtest;

namespace {

class PmiPartsTest : public ImportTest {};

TEST_F(PmiPartsTest, TriangulatedSetsShareTheirPointsAndBuildEachKindOfPolygon) {
  auto design = ParseData(
      "#1=COORDINATES_LIST('',5,((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.),(0.0000005,0.,0.)));\n"
      "#2=COORDINATES_LIST('',2,((0.000002,0.,0.),(2.,2.,2.)));\n"
      "#3=TRIANGULATED_SURFACE_SET('a',#1,5,((0.,0.,1.)),(),((1,2,3),(1,2)));\n"
      "#4=TRIANGULATED_SURFACE_SET('b',#1,5,(),(2,3,4,1,5),((1,2,3)));\n"
      "#5=COMPLEX_TRIANGULATED_SURFACE_SET('c',#2,2,(),(),((1,2,1,2,1)),());\n",
      "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
  ASSERT_TRUE(design);
  S2GRunContext run;
  S2GPolygonConverter converter;
  for (uint64_t id : {3, 4, 5}) converter.LoadTessellatedItem(run, design->byId(id), nullptr);
  // (0.0000005, 0, 0) is the first point within 1e-6; (0.000002, 0, 0) is not
  EXPECT_EQ(converter.PointRegistry.Points().size(), 6u);
  ASSERT_EQ(converter.Sets.size(), 3u);
  // a list of two entries is dropped; the single normal serves every vertex
  ASSERT_EQ(converter.Sets[0].Polygons.size(), 1u);
  EXPECT_EQ(converter.Sets[0].Polygons[0].NormalPositions, (std::vector<int>{1, 1, 1}));
  // the second set reads the first one's coordinates list again, through its pnindex
  EXPECT_EQ(converter.Sets[1].Polygons[0].PointPositions, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(converter.PointRegistry.GetPointIndex(design->byId(4), 2), converter.PointRegistry.GetPointIndex(design->byId(3), 2));
  // a strip of five entries is a strip of three triangles
  ASSERT_EQ(converter.Sets[2].Polygons.size(), 1u);
  EXPECT_EQ(converter.Sets[2].Polygons[0].Type, 1);
  EXPECT_EQ(converter.Sets[2].Polygons[0].PointPositions.size(), 5u);

  GxHandle set = nullptr;
  ASSERT_EQ(v3_CreateDefaultPolygonSet(2, &set), 0);
  converter.AddVertices(set);
  EXPECT_TRUE(converter.PointRegistry.HasPolygonSetIndex(design->byId(3), 1));
  EXPECT_EQ(converter.PointRegistry.GetPolygonSetIndex(design->byId(3), 5),
            converter.PointRegistry.GetPolygonSetIndex(design->byId(3), 1));
  v3_DeleteDefaultPolygonSet(set);
}

TEST_F(PmiPartsTest, AnnotationDataRefusesWhatItCannotConvertAndSaysWhy) {
  auto design = ParseData(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#2=POLYLINE('',(#1,#1));\n"
      "#3=GEOMETRIC_CURVE_SET('datum',(#2));\n"
      "#4=ANNOTATION_CURVE_OCCURRENCE('twice',(),#3);\n"
      "#5=ANNOTATION_PLANE('',(),#3,(#4));\n"
      "#6=ANNOTATION_PLANE('',(),#3,(#4,#8,#9));\n"
      "#7=GEOMETRIC_SET('',(#1));\n"
      "#8=DRAUGHTING_CALLOUT('placeholders only',(#10));\n"
      "#9=DRAUGHTING_CALLOUT('empty',());\n"
      "#10=ANNOTATION_PLACEHOLDER_OCCURRENCE('',(),#7,.GPS_DATA.,1.);\n",
      "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
  ASSERT_TRUE(design);
  struct Case {
    uint64_t id;
    const char* message;  // null: refused without a word
  } cases[] = {
      {4, "PMI kept as text only: [annotation occurrence] The number of using annotation planes is wrong."},
      {8, nullptr},
      {9, "PMI kept as text only: [draughting callout] Not supported annotation occurrence.(empty)"},
      {10, nullptr},
      {1, nullptr},
  };
  for (const Case& c : cases) {
    ov_TzAnnotationData data;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetStpAnnotationData(data, design->byId(c.id))) << c.id;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(data.presentationItems.empty());
    if (c.message)
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("text only"), std::string::npos) << out;
  }
}

TEST_F(PmiPartsTest, CompositeAspectsThatRelateEachOtherEnd) {
  auto design = ParseData(
      "#1=COMPOSITE_SHAPE_ASPECT('a','',$,.T.);\n"
      "#2=COMPOSITE_SHAPE_ASPECT('b','',$,.T.);\n"
      "#3=SHAPE_ASPECT_RELATIONSHIP('','',#1,#2);\n"
      "#4=SHAPE_ASPECT_RELATIONSHIP('','',#2,#1);\n"
      "#5=SHAPE_ASPECT('c','',$,.T.);\n"
      "#6=SHAPE_ASPECT_RELATIONSHIP('','',#2,#5);\n"
      "#7=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#8=GEOMETRIC_ITEM_SPECIFIC_USAGE('','',#5,$,#7);\n",
      "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
  ASSERT_TRUE(design);
  S2GRunContext run;
  S2GModelStore store(run);
  GxHandle marker = reinterpret_cast<GxHandle>(&store);  // any handle: only looked up
  store.EntityElementMap[design->byId(7)] = marker;
  S2GPmiRelationConverter relations(&store);
  std::vector<S2GPmiRelation> found = relations.GetRelations(design->byId(1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Element, marker);
  EXPECT_EQ(found[0].Occurrence, nullptr);
}

// Composites sharing their parts: two aspects per level, each naming both of the next level,
// 40 levels over two plain aspects. Every path through the graph (2^40) ends at one of the two,
// but each aspect is walked once and each plain one gives its element once.
TEST_F(PmiPartsTest, CompositesSharingTheirPartsAreWalkedOncePerAspect) {
  const int levels = 40;
  auto aspect = [](int level, int which) { return 1 + 2 * level + which; };
  std::string data;
  int id = 1000;
  for (int level = 0; level <= levels; ++level)
    for (int which = 0; which < 2; ++which) {
      const std::string self = "#" + std::to_string(aspect(level, which));
      if (level == levels) {
        data += self + "=SHAPE_ASPECT('leaf','',$,.T.);\n";
        data += "#" + std::to_string(id) + "=CARTESIAN_POINT('',(" + std::to_string(which) + ".,0.,0.));\n";
        data += "#" + std::to_string(id + 1) + "=GEOMETRIC_ITEM_SPECIFIC_USAGE('',''," + self + ",$,#" +
                std::to_string(id) + ");\n";
        id += 2;
        continue;
      }
      data += self + "=COMPOSITE_SHAPE_ASPECT('','',$,.T.);\n";
      for (int next = 0; next < 2; ++next)
        data += "#" + std::to_string(id++) + "=SHAPE_ASPECT_RELATIONSHIP('',''," + self + ",#" +
                std::to_string(aspect(level + 1, next)) + ");\n";
    }
  auto design = ParseData(data, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
  ASSERT_TRUE(design);
  S2GRunContext run;
  S2GModelStore store(run);
  int markers[2];
  std::vector<stepkit::Instance*> points;
  for (stepkit::Instance* point : design->instancesOf(stepkit::entity::cartesian_point)) points.push_back(point);
  ASSERT_EQ(points.size(), 2u);
  for (int i = 0; i < 2; ++i) store.EntityElementMap[points[i]] = reinterpret_cast<GxHandle>(&markers[i]);
  S2GPmiRelationConverter relations(&store);
  std::vector<S2GPmiRelation> found = relations.GetRelations(design->byId(aspect(0, 0)));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].Element, found[1].Element);
  for (const S2GPmiRelation& relation : found) EXPECT_EQ(relation.Occurrence, nullptr);
}

// Tessellated presentation read from each form a list of points can take: rows held flat (all
// reals or all integers, one width) and nested rows. Each gives the same points; a point of
// fewer than three numbers is left out, and so is an index past the list. A flat list stays
// flat: reading it must not build the nested form in the design's memory.
TEST_F(PmiPartsTest, TessellatedPointsReadTheSameFromFlatAndNestedLists) {
  using Rows = stepkit::Aggregate::Rows;
  using Line = std::vector<double>;
  const std::vector<Line> threePoints = {{0, 0, 0, 1, 0, 0, 1, 2, 0}, {1, 2, 0, 0, 2, 3}};
  struct Case {
    const char* what;
    const char* points;
    Rows form;
    std::vector<Line> lines;
    std::size_t registered;
  };
  const Case cases[] = {
      {"reals held flat", "((0.,0.,0.),(1.,0.,0.),(1.,2.,0.),(0.,2.,3.))", Rows::Real, threePoints, 4},
      {"integers held flat", "((0,0,0),(1,0,0),(1,2,0),(0,2,3))", Rows::Integer, threePoints, 4},
      {"nested, kinds mixed", "((0.,0.,0.),(1,0.,0.),(1.,2.,0.),(0.,2.,3.))", Rows::None, threePoints, 4},
      {"nested, one point short", "((0.,0.,0.),(1.,0.),(1.,2.,0.),(0.,2.,3.))", Rows::None,
       {{0, 0, 0, 1, 2, 0}, {1, 2, 0, 0, 2, 3}}, 3},
      {"flat, every point short", "((0.,0.),(1.,0.),(1.,2.),(0.,2.))", Rows::Real, {{}, {}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // strips of one length are held flat too; index 9 lies past the list
    auto design = ParseData(std::string("#1=COORDINATES_LIST('',4,") + c.points + ");\n" +
                                "#2=TESSELLATED_CURVE_SET('',#1,((1,2,3),(3,4,9)));\n"
                                "#3=TRIANGULATED_SURFACE_SET('',#1,4,(),(),((1,2,3),(1,3,4)));\n",
                            "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
    ASSERT_TRUE(design);
    const stepkit::Aggregate* list = design->byId(1)->agg(stepkit::attr::position_coords);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows(), c.form);
    S2GRunContext run;
    S2GPmiGeometricPresentation curves;
    ASSERT_EQ(curves.GetGeometryOfCurveSet(run, design->byId(2), nullptr), 0);
    std::vector<Line> lines;
    for (const S2GPolyline& line : curves.Polylines) lines.push_back(line.Coordinates());
    EXPECT_EQ(lines, c.lines);
    S2GPolygonConverter surfaces;
    surfaces.LoadTessellatedItem(run, design->byId(3), nullptr);
    EXPECT_EQ(surfaces.PointRegistry.Points().size(), c.registered);
    ASSERT_EQ(surfaces.Sets.size(), 1u);
    ASSERT_EQ(surfaces.Sets[0].Polygons.size(), 2u);
    EXPECT_EQ(surfaces.Sets[0].Polygons[1].PointPositions, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(list->rows(), c.form) << "reading the points changed the list's form";
    EXPECT_EQ(design->byId(3)->agg(stepkit::attr::triangles)->rows(), Rows::Integer);
  }
}

// A common datum list whose elements share their lists: 100 elements a level, each naming all
// 100 of the next level, four levels down to a datum. Each element is read once (the paths
// number 100^4): the first to name a list gets it, the others meet it read already.
TEST_F(PmiPartsTest, CommonDatumListsSharingTheirElementsAreReadOncePerElement) {
  const int width = 100, levels = 4;
  auto element = [&](int level, int i) { return "#" + std::to_string(1000 + level * width + i); };
  auto list = [&](int level) {
    std::string text = "(";
    for (int i = 0; i < width; ++i) text += (i ? "," : "") + element(level, i);
    return text + ")";
  };
  std::string data = "#1=DATUM('A','',$,.F.,'A');\n#2=DATUM_REFERENCE_COMPARTMENT('','',$,.F.," + list(0) + ",$);\n";
  for (int level = 0; level < levels; ++level)
    for (int i = 0; i < width; ++i)
      data += element(level, i) + "=DATUM_REFERENCE_ELEMENT('','',$,.F.," +
              (level + 1 == levels ? std::string("#1") : list(level + 1)) + ",$);\n";
  auto design = ParseData(data, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF");
  ASSERT_TRUE(design);
  S2GRefDatum top;
  top.Reference = design->byId(2);
  ASSERT_EQ(S2GGDTRow::GetStpDatumReference(top), 0);
  size_t records = 0, datums = 0;
  std::vector<const S2GRefDatum*> pending{&top};
  while (!pending.empty()) {
    const S2GRefDatum* record = pending.back();
    pending.pop_back();
    ++records;
    if (record->Datum) ++datums;
    for (const S2GRefDatum& child : record->Children) pending.push_back(&child);
  }
  EXPECT_EQ(records, size_t(1 + levels * width));
  EXPECT_EQ(datums, size_t(width));
  EXPECT_EQ(top.Children.size(), size_t(width));
  EXPECT_EQ(top.Children[0].Children.size(), size_t(width));
  EXPECT_TRUE(top.Children[1].Children.empty());
}

}  // namespace
