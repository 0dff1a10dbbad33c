// Structure and messages through both programs, as a user runs them: the fidelity fixtures of
// the shared folder whose faults are the product structure, the header's schema and the PMI
// count (11, 14, 16), and inputs made here (mapped items nested level by level, the import's
// messages on its settings and values). Each case checks the programs' exit codes and lines and
// what Open CASCADE reads of the file written, in AP214 and AP242. The shared fixtures' cases
// skip when the folder is absent.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "test_support/corpus.h"
#include "test_support/occt_read.h"

namespace {

using Point = std::array<double, 3>;
using Env = std::map<std::string, std::string>;

std::string FidelityFixtureDir() {
  return (std::filesystem::path(test_support::CorpusDir()).parent_path() / "fixtures" / "fidelity").string();
}

// The lines of a program's output that hold the text.
std::vector<std::string> LinesWith(const std::string& output, const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

// One input through the import, then the export in each protocol, in a folder of its own.
struct RoundTrip {
  ProgramResult import;
  struct Written {
    long protocol = 0;
    ProgramResult run;
    test_support::OcctShape shape;
  };
  std::vector<Written> exports;
};

class FidelityStructureTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeScratchDir("fidelity-structure"); }
  void TearDown() override { RemoveTree(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    WriteFile(path, text);
    return path;
  }

  // The export runs only when the import succeeded.
  RoundTrip Run(const std::string& input, const Env& env = {}, std::vector<std::string> importArgs = {}) {
    RoundTrip r;
    const std::string vzt = dir_ + "/" + std::to_string(++runs_) + ".vzt";
    importArgs.insert(importArgs.begin(), {"-i" + input, "-o" + vzt});
    r.import = RunProgram(STEP2VZT_PATH, importArgs, env);
    if (r.import.exitCode != 0) return r;
    for (long protocol : {214L, 242L}) {
      RoundTrip::Written w;
      w.protocol = protocol;
      const std::string step = dir_ + "/" + std::to_string(runs_) + "-" + std::to_string(protocol) + ".stp";
      w.run = RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + step, "-f" + std::to_string(protocol)});
      if (w.run.exitCode == 0) w.shape = test_support::ReadShape(step);
      r.exports.push_back(std::move(w));
    }
    return r;
  }

  std::string dir_;
  int runs_ = 0;
};

// Centres of mass in millimetres, each matched to the nearest expected one within the tolerance.
void ExpectCentres(const std::vector<Point>& found, std::vector<Point> expected, double tolerance) {
  ASSERT_EQ(found.size(), expected.size());
  for (const Point& c : found) {
    auto nearest = std::min_element(expected.begin(), expected.end(), [&](const Point& a, const Point& b) {
      auto d = [&](const Point& p) { return std::hypot(p[0] - c[0], p[1] - c[1], p[2] - c[2]); };
      return d(a) < d(b);
    });
    const double distance = std::hypot((*nearest)[0] - c[0], (*nearest)[1] - c[1], (*nearest)[2] - c[2]);
    EXPECT_LE(distance, tolerance) << "a solid centred at (" << c[0] << ", " << c[1] << ", " << c[2] << ")";
    expected.erase(nearest);
  }
}

// ---- the shared fixtures ---------------------------------------------------------------------

struct FixtureCase {
  const char* file;
  std::vector<const char*> said;     // each in some line of the import's output
  std::vector<const char*> unsaid;   // in no line of either program's output
  double area;                       // mm2 of the file written; 0: as Open CASCADE reads the original
  std::vector<Point> centres;        // of the solids written (mm); empty: not checked
};

const FixtureCase kFixtureCases[] = {
    // the inch unit's dimensional_exponents is no PMI: nothing to say, the face kept
    {"11-no-pmi-inch-unit-counted-as-semantic-pmi.stp", {}, {"PMI not read", "ERROR"}, 202.68, {}},
    // an AP203 long-form schema name: read as AP203, without a word
    {"14-ccd-cla-gvp-ast-schema-error-lines-but-exit-0.stp",
     {"Schema string in header \"CCD_CLA_GVP_AST\""},
     {"ERROR", "Unknown STEP file schema", "Unsupported Application Protocol"},
     0.0,
     {}},
    // each part placed by its transformation as given, the two halves of the head together, and
    // each relationship whose items lie against its representations named
    {"16-reversed-representation-relationship-parts-misplaced.stp",
     {"representation_relationship_with_transformation #7: its transform_item_1 #194 lies in rep_2 #9",
      "representation_relationship_with_transformation #8: its transform_item_1 #196 lies in rep_2 #10"},
     {"ERROR"},
     0.0,
     {{-224.12, -71.37, -0.88}, {-285.21, -71.37, -0.88}}},
};

TEST_F(FidelityStructureTest, FixturesGiveTheirRightResultThroughBothPrograms) {
  if (!std::filesystem::is_directory(FidelityFixtureDir())) GTEST_SKIP() << "no fixtures at " << FidelityFixtureDir();
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.file);
    const std::string input = FidelityFixtureDir() + "/" + c.file;
    ASSERT_TRUE(FileExists(input));
    const RoundTrip r = Run(input);
    ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
    for (const char* text : c.said) EXPECT_FALSE(LinesWith(r.import.output, text).empty()) << text << "\n" << r.import.output;
    for (const char* text : c.unsaid) EXPECT_TRUE(LinesWith(r.import.output, text).empty()) << text << "\n" << r.import.output;
    const test_support::OcctShape original = test_support::ReadShape(input);
    for (const RoundTrip::Written& w : r.exports) {
      SCOPED_TRACE("AP" + std::to_string(w.protocol));
      ASSERT_EQ(w.run.exitCode, 0) << w.run.output;
      for (const char* text : c.unsaid) EXPECT_TRUE(LinesWith(w.run.output, text).empty()) << text << "\n" << w.run.output;
      ASSERT_TRUE(w.shape.loaded);
      const double area = c.area > 0 ? c.area : original.area;
      EXPECT_NEAR(w.shape.area, area, 0.01);
      if (!c.centres.empty()) ExpectCentres(w.shape.centres, c.centres, 0.01);
    }
  }
}

// ---- inputs made here ------------------------------------------------------------------------

// A part whose shape is a ball of radius 1 at the origin of its context, with what a case puts
// in place of the markers: {UNIT} the length unit (SI prefix and name), {UNCERTAINTY} the
// uncertainty, {SENSE} the face's same_sense, {SHAPE} the product's shape representation (#109,
// the ball's own, by default), {MORE} further instances.
std::string BallFile(std::map<std::string, std::string> parts = {}) {
  parts.try_emplace("{UNIT}", ".MILLI.,.METRE.");
  parts.try_emplace("{UNCERTAINTY}", "1.E-03");
  parts.try_emplace("{SENSE}", ".T.");
  parts.try_emplace("{SHAPE}", "#109");
  parts.try_emplace("{MORE}", "");
  std::string text = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('made by the test'),'2;1');
FILE_NAME('ball.stp','2026-01-01T00:00:00',(''),(''),'test','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));
ENDSEC;
DATA;
#1=APPLICATION_CONTEXT('automotive design');
#2=PRODUCT_CONTEXT('',#1,'mechanical');
#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');
#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT({UNIT}));
#11=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));
#12=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());
#13=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE({UNCERTAINTY}),#10,'distance_accuracy_value','');
#14=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#13))GLOBAL_UNIT_ASSIGNED_CONTEXT((#10,#11,#12))REPRESENTATION_CONTEXT('',''));
#20=DIRECTION('',(0.,0.,1.));
#21=DIRECTION('',(1.,0.,0.));
#24=CARTESIAN_POINT('',(0.,0.,0.));
#25=AXIS2_PLACEMENT_3D('',#24,#20,#21);
#100=AXIS2_PLACEMENT_3D('',#24,#20,#21);
#101=SPHERICAL_SURFACE('',#100,1.);
#102=CARTESIAN_POINT('',(0.,0.,1.));
#103=VERTEX_POINT('',#102);
#104=VERTEX_LOOP('',#103);
#105=FACE_OUTER_BOUND('',#104,.T.);
#106=ADVANCED_FACE('',(#105),#101,{SENSE});
#107=CLOSED_SHELL('',(#106));
#108=MANIFOLD_SOLID_BREP('BALL',#107);
#109=ADVANCED_BREP_SHAPE_REPRESENTATION('BALL',(#25,#108),#14);
#30=PRODUCT('NEST','NEST','',(#2));
#31=PRODUCT_DEFINITION_FORMATION('','',#30);
#32=PRODUCT_DEFINITION('design','',#31,#3);
#33=PRODUCT_DEFINITION_SHAPE('','',#32);
#34=SHAPE_DEFINITION_REPRESENTATION(#33,{SHAPE});
{MORE}ENDSEC;
END-ISO-10303-21;
)";
  for (const auto& [marker, value] : parts)
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
      text.replace(at, marker.size(), value);
  return text;
}

// The ball's shape mapped two at a time, `levels` deep: the product's shape (level 0) holds two
// mapped items of level 1, each level two of the next, the last the ball. At level k the second
// item is 3 * 2^(levels - 1 - k) mm along x from the first, so the 2^levels balls lie 3 mm apart
// from the origin on.
std::string NestedMappedItems(int levels) {
  std::string more;
  auto add = [&more](const std::string& line) { more += line + "\n"; };
  add("#1" + std::to_string(levels) + "00=SHAPE_REPRESENTATION('LEVEL-" + std::to_string(levels) +
      "',(#25,#108),#14);");
  for (int k = levels - 1; k >= 0; --k) {
    const std::string at = std::to_string(2000 + 10 * k);
    auto id = [&](int n) { return "#" + std::to_string(2000 + 10 * k + n); };
    const std::string next = "#1" + std::to_string(k + 1) + "00";
    add(id(0) + "=REPRESENTATION_MAP(#25," + next + ");");
    add(id(1) + "=CARTESIAN_POINT('',(" + std::to_string(3 << (levels - 1 - k)) + ".,0.,0.));");
    add(id(2) + "=AXIS2_PLACEMENT_3D(''," + id(1) + ",#20,#21);");
    add(id(3) + "=MAPPED_ITEM('A" + std::to_string(k) + "'," + id(0) + ",#25);");
    add(id(4) + "=MAPPED_ITEM('B" + std::to_string(k) + "'," + id(0) + "," + id(2) + ");");
    add("#1" + std::to_string(k) + "00=SHAPE_REPRESENTATION('LEVEL-" + std::to_string(k) + "',(#25," + id(3) + "," +
        id(4) + "),#14);");
  }
  return BallFile({{"{SHAPE}", "#1000"}, {"{MORE}", more}});
}

TEST_F(FidelityStructureTest, NestedMappedItemsPlaceEverySolid) {
  const struct {
    int levels;
    size_t solids;
  } cases[] = {{1, 2}, {2, 4}, {8, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels");
    const std::string input = Write("nested" + std::to_string(c.levels) + ".stp", NestedMappedItems(c.levels));
    const RoundTrip r = Run(input);
    ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
    EXPECT_TRUE(LinesWith(r.import.output, "ERROR").empty()) << r.import.output;
    EXPECT_TRUE(LinesWith(r.import.output, "WARNING").empty()) << r.import.output;
    std::vector<Point> centres;
    for (size_t i = 0; i < c.solids; ++i) centres.push_back({3.0 * double(i), 0.0, 0.0});
    for (const RoundTrip::Written& w : r.exports) {
      SCOPED_TRACE("AP" + std::to_string(w.protocol));
      ASSERT_EQ(w.run.exitCode, 0) << w.run.output;
      ASSERT_TRUE(w.shape.loaded);
      EXPECT_EQ(size_t(w.shape.solids), c.solids);
      ExpectCentres(w.shape.centres, centres, 1e-6);
    }
  }
}

// The occurrences nested mapped items expand to come out of the run's budget: past it the input
// is refused with the budget named, and the run fails.
TEST_F(FidelityStructureTest, NestedMappedItemsPastTheOccurrenceBudgetAreRefused) {
  const std::string input = Write("nested8.stp", NestedMappedItems(8));
  const RoundTrip r = Run(input, {{"ORV_STEP2_MAX_OCCURRENCES", "100"}});
  EXPECT_NE(r.import.exitCode, 0) << r.import.output;
  EXPECT_FALSE(LinesWith(r.import.output, "more than 100 occurrences").empty()) << r.import.output;
  EXPECT_FALSE(LinesWith(r.import.output, "ORV_STEP2_MAX_OCCURRENCES").empty()) << r.import.output;
}

// Representations no product defines that map each other in a ring end: the item that would
// close the ring is named in an ERROR and not placed, the ball they hold is kept.
TEST_F(FidelityStructureTest, MappedRepresentationsInARingEnd) {
  const std::string more =
      "#2000=REPRESENTATION_MAP(#25,#1100);\n#2003=MAPPED_ITEM('TO-1',#2000,#25);\n"
      "#1000=SHAPE_REPRESENTATION('LEVEL-0',(#25,#2003),#14);\n"
      "#2101=CARTESIAN_POINT('',(0.,5.,0.));\n#2102=AXIS2_PLACEMENT_3D('',#2101,#20,#21);\n"
      "#2100=REPRESENTATION_MAP(#25,#1100);\n#2103=MAPPED_ITEM('BACK-TO-1',#2100,#2102);\n"
      "#1200=SHAPE_REPRESENTATION('LEVEL-2',(#25,#2103),#14);\n"
      "#2200=REPRESENTATION_MAP(#25,#1200);\n#2203=MAPPED_ITEM('TO-2',#2200,#2102);\n"
      "#1100=SHAPE_REPRESENTATION('LEVEL-1',(#25,#108,#2203),#14);\n";
  const std::string input = Write("ring.stp", BallFile({{"{SHAPE}", "#1000"}, {"{MORE}", more}}));
  const RoundTrip r = Run(input);
  ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
  const std::vector<std::string> errors = LinesWith(r.import.output, "ERROR");
  ASSERT_EQ(errors.size(), 1u) << r.import.output;
  EXPECT_NE(errors[0].find("mapped_item / Entity ID : 2203"), std::string::npos) << errors[0];
  for (const RoundTrip::Written& w : r.exports) {
    SCOPED_TRACE("AP" + std::to_string(w.protocol));
    ASSERT_EQ(w.run.exitCode, 0) << w.run.output;
    EXPECT_GE(w.shape.solids, 1);
  }
}

// Messages that name what happened: a tolerance at the allowed bound within the digits printed
// (its product in millimetres off by the last bits) is not reset; one past it is, said with
// figures that differ.
TEST_F(FidelityStructureTest, ToleranceMessagesCompareAsTheyPrint) {
  const struct {
    const char* uncertainty;  // in metres
    const char* said;         // null: no tolerance line
  } cases[] = {
      {"1.E-05", nullptr},
      {"1.000001E-05", nullptr},
      {"2.E-05", "0.02 mm > 0.01 mm. Reset to 0.01 mm"},
      {"1.0001E-05", "0.010001 mm > 0.01 mm. Reset to 0.01 mm"},
      {"1.00002E-05", "0.0100002 mm > 0.01 mm. Reset to 0.01 mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uncertainty);
    const std::string input =
        Write("metre.stp", BallFile({{"{UNIT}", "$,.METRE."}, {"{UNCERTAINTY}", c.uncertainty}}));
    const RoundTrip r = Run(input);
    ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
    const std::vector<std::string> lines = LinesWith(r.import.output, "Original STEP file tolerance");
    if (!c.said) {
      EXPECT_TRUE(lines.empty()) << r.import.output;
      continue;
    }
    ASSERT_FALSE(lines.empty()) << r.import.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(c.said), std::string::npos) << line;
  }
}

// A file with PMI read with the switch off names the source that turned it off, and what turns
// it on from there.
TEST_F(FidelityStructureTest, PmiNotReadNamesWhereTheSwitchWasTurnedOff) {
  const std::string pmi =
      "#60=SHAPE_ASPECT('face','',#33,.T.);\n"
      "#61=DIMENSIONAL_SIZE(#60,'diameter');\n";
  const std::string input = Write("pmi.stp", BallFile({{"{MORE}", pmi}}));
  const std::string config = Write("settings.ini", "[STEP2VZT]\nXConvertPMI=0\n");
  const struct {
    const char* source;
    Env env;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"default", {}, {}, "XConvertPMI is off (the default); XConvertPMI=1 in section [STEP2VZT]"},
      {"environment", {{"ORV_STEP2_CONVERT_PMI", "0"}}, {}, "XConvertPMI is off (ORV_STEP2_CONVERT_PMI in the environment); ORV_STEP2_CONVERT_PMI=1 reads them"},
      {"configuration file", {}, {"-c" + config}, "XConvertPMI is off (XConvertPMI in section [STEP2VZT] of the configuration file); XConvertPMI=1 there reads them"},
      {"both", {{"ORV_STEP2_CONVERT_PMI", "0"}}, {"-c" + config}, "(ORV_STEP2_CONVERT_PMI in the environment)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const RoundTrip r = Run(input, c.env, c.args);
    ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
    const std::vector<std::string> lines = LinesWith(r.import.output, "PMI not read");
    ASSERT_EQ(lines.size(), 1u) << r.import.output;
    EXPECT_NE(lines[0].find("0 annotations and 1 semantic PMI items"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
  }
}

// A geometry type that leaves a part's every shape out says so, naming the part; the run goes
// on (the setting asked for it).
TEST_F(FidelityStructureTest, GeometryTypeThatLeavesAPartEmptySaysSo) {
  const std::string tessellated =
      "#40=COORDINATES_LIST('',4,((0.,0.,0.),(10.,0.,0.),(0.,10.,0.),(0.,0.,10.)));\n"
      "#41=TRIANGULATED_FACE('',#40,0,(),$,(),((1,3,2),(1,2,4),(2,3,4),(1,4,3)));\n"
      "#42=TESSELLATED_SOLID('',(#41),$);\n#43=TESSELLATED_SHAPE_REPRESENTATION('TRI',(#42),#14);\n";
  const std::string tessellatedOnly =
      Write("tessellated.stp", BallFile({{"{SHAPE}", "#43"}, {"{MORE}", tessellated}}));
  const std::string exactOnly = Write("exact.stp", BallFile());
  const struct {
    const char* what;
    std::string input;
    const char* type;
    const char* said;  // null: no such line
  } cases[] = {
      {"tessellated only, exact asked", tessellatedOnly, "1",
       "Part \"NEST\" is empty: its shape is tessellated only and ConvertGeometryType=1 reads exact geometry only"},
      {"exact only, tessellated asked", exactOnly, "2",
       "Part \"NEST\" is empty: its shape is exact geometry only and ConvertGeometryType=2 reads tessellated"},
      {"exact only, exact asked", exactOnly, "1", nullptr},
      {"tessellated only, both asked", tessellatedOnly, "3", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RoundTrip r = Run(c.input, {{"ORV_STEP2_CONVERT_GEOMETRY_TYPE", c.type}});
    ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
    const std::vector<std::string> lines = LinesWith(r.import.output, "is empty: its shape is");
    if (!c.said) {
      EXPECT_TRUE(lines.empty()) << r.import.output;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << r.import.output;
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("WARNING"), std::string::npos) << lines[0];
  }
}

// An enumeration outside its type (.X. for a BOOLEAN) is named, entity and attribute, and read
// as unset: the face is still read, as a face whose sense the file does not give.
TEST_F(FidelityStructureTest, EnumerationOutsideItsTypeIsNamed) {
  const std::string input = Write("sense.stp", BallFile({{"{SENSE}", ".X."}}));
  const RoundTrip r = Run(input);
  ASSERT_EQ(r.import.exitCode, 0) << r.import.output;
  const std::vector<std::string> lines = LinesWith(r.import.output, "ADVANCED_FACE.same_sense: .X. is not a value of BOOLEAN");
  ASSERT_EQ(lines.size(), 1u) << r.import.output;
  EXPECT_NE(lines[0].find("#106"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("WARNING"), std::string::npos) << lines[0];
}

}  // namespace
