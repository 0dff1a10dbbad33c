// Boxes of STEP edges and faces as the import reads them, curved edges through the curve
// converter.
#include <memory>
#include <string>

#include "S2GEntityBox.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"

namespace {

void ExpectBox(const double* box, const double (&expected)[6]) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-6) << "component " << i;
}

// Circle of radius 2 about (1,2,3) in the xy plane; vertices #21 (3,2,3), #22 (1,4,3) and
// #23 (-1,2,3) on it.
const char* kCircleFrame =
    "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,2.);\n"
    "#11=CARTESIAN_POINT('',(3.,2.,3.));\n#12=CARTESIAN_POINT('',(1.,4.,3.));\n#13=CARTESIAN_POINT('',(-1.,2.,3.));\n"
    "#21=VERTEX_POINT('',#11);\n#22=VERTEX_POINT('',#12);\n#23=VERTEX_POINT('',#13);\n"
    "#6=DIRECTION('',(-1.,1.,0.));\n#7=VECTOR('',#6,1.);\n#8=LINE('',#11,#7);\n";

class EntityBoxTest : public importtest::ImportTest {};

TEST_F(EntityBoxTest, EdgesReachAsFarAsTheirCurve) {
  struct Case {
    const char* name;
    const char* edge;  // #30, an edge_curve
    double box[6];
  } cases[] = {
      // A line edge: its vertices.
      {"line", "#30=EDGE_CURVE('',#21,#22,#8,.T.);\n", {1, 2, 3, 3, 4, 3}},
      // The upper half from (3,2) to (-1,2): its vertices lie at y 2, the arc rises to y 4.
      {"half arc", "#30=EDGE_CURVE('',#21,#23,#5,.T.);\n", {-1, 2, 3, 3, 4, 3}},
      // The same half, from (-1,2) to (3,2) against the curve's sense.
      {"half arc against the sense", "#30=EDGE_CURVE('',#23,#21,#5,.F.);\n", {-1, 2, 3, 3, 4, 3}},
      // From (1,4) the long way round to (3,2): down to y 0 and x -1.
      {"three-quarter arc", "#30=EDGE_CURVE('',#22,#21,#5,.T.);\n", {-1, 0, 3, 3, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = importtest::ParseData(std::string(kCircleFrame) + c.edge);
    ASSERT_TRUE(d);
    double box[6];
    S2G::GetEdgeBoundingBox(run, d->byId(30), box, nullptr);
    ExpectBox(box, c.box);
  }
}

TEST_F(EntityBoxTest, FacesTakeEveryKindOfBound) {
  const std::string face =
      "#30=EDGE_CURVE('',#21,#22,#5,.T.);\n#31=ORIENTED_EDGE('',*,*,#30,.T.);\n"
      "#32=EDGE_LOOP('',(#31));\n#33=FACE_OUTER_BOUND('',#32,.T.);\n"
      "#41=CARTESIAN_POINT('',(-1.,0.,0.));\n#42=CARTESIAN_POINT('',(0.,9.,0.));\n"
      "#43=POLY_LOOP('',(#41,#42,#11));\n#44=FACE_BOUND('',#43,.T.);\n"
      "#45=CARTESIAN_POINT('',(0.,0.,7.));\n#46=VERTEX_POINT('',#45);\n#47=VERTEX_LOOP('',#46);\n"
      "#48=FACE_BOUND('',#47,.T.);\n"
      "#50=PLANE('',#4);\n#51=ADVANCED_FACE('',(#33,#44,#48),#50,.T.);\n"
      "#52=ADVANCED_FACE('',(),#50,.T.);\n";
  auto d = importtest::ParseData(kCircleFrame + face);
  ASSERT_TRUE(d);
  double box[6];
  S2G::GetFaceBoundingBox(run, d->byId(51), box, nullptr);
  ExpectBox(box, {-1, 0, 0, 3, 9, 7});

  S2G::GetFaceBoundingBox(run, d->byId(52), box, nullptr);  // no bounds: the empty box
  EXPECT_EQ(box[0], STEPUtil::kEmptyBoxMin);
  EXPECT_GT(box[0], box[3]);

  double kept[6] = {1, 2, 3, 4, 5, 6};
  S2G::GetEdgeBoundingBox(run, nullptr, kept, nullptr);  // untouched
  ExpectBox(kept, {1, 2, 3, 4, 5, 6});
}

}  // namespace
