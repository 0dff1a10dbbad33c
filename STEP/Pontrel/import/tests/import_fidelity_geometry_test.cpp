// Minimal cuts of real files whose faces changed on the way through both programs: STEP2vzt,
// then vzt2STEP in AP214 and AP242, with the seams the file's header selects and with seams on
// all closed faces. Each comes back with its faces and their areas as Open CASCADE reads them,
// on the original's surfaces point by point both ways; both programs exit 0, no ERROR line, and
// a repair that changes what the file says is a WARNING naming it, none where nothing changed.
// Skips without the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "import_roundtrip_support.h"
#include "test_support/corpus.h"

using namespace roundtrip;

namespace {

std::string FidelityFixtureDir() {
  return (std::filesystem::path(test_support::CorpusDir()).parent_path() / "fixtures" / "fidelity").string();
}

struct GeometryFixture {
  const char* file;
  std::vector<double> areas;  // of its faces, ascending, in mm2, as Open CASCADE reads the original
  // the start of the one WARNING naming an entity of the file that the import gives; null: none
  const char* warning = nullptr;
  // Text changes made to the fixture first, each found: the same face written otherwise.
  std::vector<std::pair<std::string, std::string>> edits = {};
};
const GeometryFixture kGeometryFixtures[] = {
    // a half cylinder with a tab, bounded by one face bound whose oriented edge #57 runs against
    // the loop; its circle's edge read as the file states it made the tab a notch (1.941394)
    {"12-cylinder-face-single-face-bound-tab-becomes-notch.stp", {2.331172},
     "WARNING: Edge #58 runs against the loop of face #1: taken the other way round its closed curve"},
    // the same face with that edge along its loop and its circle run the other way: the same
    // region, nothing repaired and nothing said
    {"12-cylinder-face-single-face-bound-tab-becomes-notch.stp", {2.331172}, nullptr,
     {{"#57=ORIENTED_EDGE('',*,*,#58,.F.);", "#57=ORIENTED_EDGE('',*,*,#58,.T.);"},
      {"#58=EDGE_CURVE('',#51,#59,#61,.T.);", "#58=EDGE_CURVE('',#51,#59,#61,.F.);"}}},
    // and with a line used against its loop instead: the same segment either way, nothing said
    {"12-cylinder-face-single-face-bound-tab-becomes-notch.stp", {2.331172}, nullptr,
     {{"#57=ORIENTED_EDGE('',*,*,#58,.F.);", "#57=ORIENTED_EDGE('',*,*,#58,.T.);"},
      {"#58=EDGE_CURVE('',#51,#59,#61,.T.);", "#58=EDGE_CURVE('',#51,#59,#61,.F.);"},
      {"#49=ORIENTED_EDGE('',*,*,#50,.F.);", "#49=ORIENTED_EDGE('',*,*,#50,.T.);"}}},
    // a sphere face with a vertex loop beside its edge loop, and a B-spline strip beside it:
    // the pole made for the vertex loop was given to the strip in place of one of its edges
    {"13-bspline-strip-face-next-to-sphere-collapses.stp", {19.554313, 218.394672}},
    // a quintic B-spline face of three edges, one side of its surface collapsed to a point
    // whose control points differ by 1e-12, the vertex at its other end 1.3e-3 mm off its two
    // curves. Written as one point, that side read as a pole and the face lost a third of its
    // area (1.556267); written as the file gives them, Open CASCADE reads the same face.
    {"15-three-edge-bspline-face-with-pole-loses-a-third.stp", {2.326431}},
};

// The areas of the faces, ascending.
std::vector<double> FaceAreas(const Shape& shape) {
  std::vector<double> areas;
  for (const TopoDS_Face& face : shape.faceList) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face, props, 1e-9);
    areas.push_back(props.Mass());
  }
  std::sort(areas.begin(), areas.end());
  return areas;
}

// What a program said that a user must not be told where nothing changed: ERROR lines, and
// WARNING lines naming an entity (a repair said by name), but for the one expected.
std::vector<std::string> UnexpectedLines(const std::string& output, const char* expected) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const bool error = line.rfind("ERROR", 0) == 0;
    const bool named = line.rfind("WARNING", 0) == 0 && line.find('#') != std::string::npos;
    if (error || (named && (expected == nullptr || line.rfind(expected, 0) != 0))) lines.push_back(line);
  }
  return lines;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

TEST(ImportFidelityGeometry, FixturesKeepTheirFacesThroughBothPrograms) {
  if (!std::filesystem::is_directory(FidelityFixtureDir())) GTEST_SKIP() << "no fixtures at " << FidelityFixtureDir();
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> seamModes = {
      {"seams by the header", {}}, {"seams on all closed faces", {{"ORV_STEP2_CREATE_SEAM", "2"}}}};
  for (const GeometryFixture& f : kGeometryFixtures) {
    Scratch readDir;
    std::string file = FidelityFixtureDir() + "/" + f.file;
    if (!f.edits.empty()) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::string edited = text.str();
      for (const auto& [from, to] : f.edits) {
        const size_t at = edited.find(from);
        ASSERT_NE(at, std::string::npos) << "the fixture's text changed: " << from;
        edited.replace(at, from.size(), to);
      }
      file = readDir.file("edited.stp");
      std::ofstream(file, std::ios::binary) << edited;
    }
    const Shape original = ReadShape(file);
    ASSERT_TRUE(original.read) << file;
    // the table's areas are Open CASCADE's of the original
    const std::vector<double> originalAreas = FaceAreas(original);
    ASSERT_EQ(originalAreas.size(), f.areas.size()) << file;
    for (size_t i = 0; i < f.areas.size(); ++i) EXPECT_NEAR(originalAreas[i], f.areas[i], 1e-6 * f.areas[i]) << file;
    for (const auto& [mode, env] : seamModes) {
      SCOPED_TRACE(std::string(f.file) + (f.edits.empty() ? "" : " edited") + ", " + mode);
      Scratch dir;
      const std::string vzt = dir.file("model.vzt");
      const ProgramResult imported = RunProgram(STEP2VZT_PATH, {"-i" + file, "-o" + vzt}, env);
      ASSERT_EQ(imported.exitCode, 0) << imported.output;
      EXPECT_EQ(Listed(UnexpectedLines(imported.output, f.warning)), "");
      if (f.warning != nullptr) {
        EXPECT_NE(imported.output.find(f.warning), std::string::npos) << imported.output;
      }
      for (const char* protocol : {"214", "242"}) {
        SCOPED_TRACE(std::string("AP") + protocol);
        const std::string output = dir.file(std::string("out") + protocol + ".stp");
        const ProgramResult exported =
            RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + output, std::string("-f") + protocol});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        EXPECT_EQ(Listed(UnexpectedLines(exported.output, nullptr)), "");
        const Shape written = ReadShape(output);
        ASSERT_TRUE(written.read);
        EXPECT_TRUE(written.valid);
        const std::vector<double> areas = FaceAreas(written);
        ASSERT_EQ(areas.size(), f.areas.size());
        for (size_t i = 0; i < areas.size(); ++i) EXPECT_NEAR(areas[i], f.areas[i], 1e-6 * f.areas[i]) << "face " << i;
        EXPECT_LE(SurfaceDeviation(written.faceList, original.faceList), kSurfaceTolerance)
            << "written off the original";
        EXPECT_LE(SurfaceDeviation(original.faceList, written.faceList), kSurfaceTolerance) << "original not covered";
      }
    }
  }
}

}  // namespace
