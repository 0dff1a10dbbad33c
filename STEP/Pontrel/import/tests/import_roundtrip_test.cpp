// STEP -> neutral file (healed at the default) -> STEP (AP214 and AP242) on every corpus file
// with shapes, one test per file so that they run side by side: each written file gives valid
// solids with the original's volume and area (1e-6 relative), as many solids, faces and faces
// outside solids, its surfaces on the original's point by point both ways, and every analytic
// surface kind at least as often as before. Files whose original Open CASCADE finds invalid
// come back no worse: as many solids and faces, and no more solids invalid. A file whose
// difference is known stands in a table below with its reason, and the reason is checked.
// Skips without corpus.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <array>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "NotConverted.h"
#include "Pontrel.h"
#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "import_roundtrip_support.h"
#include "import_test_support.h"
#include "test_support/corpus.h"
#include "test_support/sanitizers.h"
#include "stepkit/stepkit.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_Surface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <GeomConvert.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <gp_Ax3.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TDataStd_Name.hxx>
#include <TCollection_AsciiString.hxx>

#include "test_support/occt_xde.h"
#include "test_support/report_capture.h"

using namespace importtest;
using namespace roundtrip;
using test_support::CorpusDir;

namespace {

// Corpus files with shapes: B-rep solids, surface models or tessellated shapes.
std::vector<std::string> ShapeFiles() {
  std::vector<std::string> files;
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest())
    if (e.Has("brep_solid") || e.Has("surface_model") || e.Has("tessellated")) files.push_back(e.name);
  if (files.empty()) files.push_back("");  // one skipped case when the corpus is absent
  return files;
}

// The export program's calls on a neutral file, in the given protocol (AP242 by default),
// with or without the edges' parameter curves; the export's result.
long ExportVzt(const std::string& vzt, const std::string& output, long protocol = 242, bool parameterCurves = false) {
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  options.Protocol = ov_TzVztToStepOpt::ProtocolFromNumber(protocol);
  options.WriteUVDataToStepFile = parameterCurves;
  _time_log_info timeLog;
  std::FILE* log = std::tmpfile();
  std::FILE* previous = PontrelSettings::ReportLog();
  PontrelSettings::SetReportLog(log);
  long result = -1;
  {
    Pontrel p("", AX_PROCESS_GUX2STEP, false, timeLog, 0, true, false, false, false, 2, nullptr);
    ax_SetFuncShowMessageString(ShowMessageLine);
    p.InitializeLog("", "", output, AX_PROCESS_GUX2STEP);
    if (p.CheckFileStatus(vzt, output, AX_PROCESS_GUX2STEP) == 0) {
      ax_clrall();
      result = p.ReadVzt(vzt, output, options, nullptr, timeLog);
      if (result == 0) {
        testing::internal::CaptureStdout();
        result = p.WriteStep(output, options, timeLog);
        testing::internal::GetCapturedStdout();
      }
    }
  }
  PontrelSettings::SetReportLog(previous);
  if (log) std::fclose(log);
  return result;
}

// Advanced faces per kind of their surface.
std::map<std::string, size_t> SurfaceKinds(const std::string& path) {
  static const char* kKinds[] = {"plane", "cylindrical_surface", "conical_surface", "spherical_surface",
                                 "toroidal_surface", "surface_of_revolution", "surface_of_linear_extrusion",
                                 "b_spline_surface"};
  std::map<std::string, size_t> counts;
  stepkit::NullMessages msgs;
  std::unique_ptr<stepkit::Design> design = stepkit::read(path, {}, msgs);
  if (!design) return counts;
  for (stepkit::Instance* face : design->instancesOf(stepkit::entity::face_surface)) {
    stepkit::Instance* surface = face->ref(stepkit::attr::face_geometry);
    if (surface == nullptr) continue;
    for (const char* kind : kKinds)
      if (surface->isa(kind)) ++counts[kind];
  }
  return counts;
}

// Faces of the file (every face_surface, advanced faces included).
size_t FaceCount(const std::string& path) {
  stepkit::NullMessages msgs;
  std::unique_ptr<stepkit::Design> design = stepkit::read(path, {}, msgs);
  return design ? design->instancesOf(stepkit::entity::face_surface).size() : 0;
}

// Known differences. Each row says why and the test checks that the reason still holds, so
// a row that is no longer needed fails until it is taken out.
enum class Why {
  Unstable,   // Open CASCADE measures the original unstably: volume and area to `relative` only
  Unread,     // Open CASCADE reads no face of the original: nothing to compare with
  GeomCause,  // a fault of the import's loop check, face bounds, seams or B-splines, being mended
};
struct KnownDifference {
  const char* file;
  Why why;
  double relative;  // Unstable: volume and area compared to this
  const char* reason;
  // GeomCause: the import mode without which the file comes through (-1: none does)
  int seamMode = -1;
  int loopCheck = -1;
};
const KnownDifference kKnown[] = {
    // Surfaces given as rational B-splines declared planes, cylinders and a cone, with no
    // parameter curves: written back as those analytic surfaces, whose measures are stable
    // to 1e-12 and equal those of the same part in trj2_io1-ug-203 (analytic surfaces from
    // another system). Open CASCADE's measure of this original is not stable: its area moves
    // by 1.6e-6 between integration tolerances 1e-7 and 1e-9, and sits 3e-6 above the exact one.
    {"trj9_io1-id-214", Why::Unstable, 1e-5, "original measured unstably by Open CASCADE: 2e-6..3e-6"},
    // Faces on extrusions of B-spline profiles and a B-spline face: Open CASCADE's area of the
    // original moves from 5825 to 5834 mm2 between integration tolerances 1e-7 and 1e-9, and
    // that of the written file from 5797 to 5847 mm2; triangulated (deflection 1e-3 mm), both
    // give 5831.04 mm2 to 4e-6, and their surfaces agree point by point.
    {"trj7_k1-ug-214", Why::Unstable, 5e-3, "original measured unstably by Open CASCADE: 1.6e-3"},
    // Tessellated shapes only: Open CASCADE 7.6 reads no tessellated geometry.
    {"bug33638", Why::Unread, 0, "tessellated shapes only, which Open CASCADE 7.6 does not read"},
    {"tessellated_tetrahedron_ap242", Why::Unread, 0, "tessellated shapes only, which Open CASCADE 7.6 does not read"},
    {"nist_ftc_08_asme1_ap242-e1-tg", Why::Unread, 0, "tessellated shapes only, which Open CASCADE 7.6 does not read"},
    // Faults of the loops, face bounds, seams and B-splines of the import, mended on their own.
};

const KnownDifference* Known(const std::string& file) {
  for (const KnownDifference& k : kKnown)
    if (file.find(k.file) != std::string::npos) return &k;
  return nullptr;
}

class ImportRoundTripTest : public ImportTest {
 protected:
  // Imports a file, writes the model as a neutral file and exports that into `output`, with
  // the parameter curves of the file carried through or not; the exported file as read back,
  // or null after a reported failure.
  std::unique_ptr<stepkit::Design> RoundTrip(const std::string& input, const Scratch& dir, const std::string& output,
                                             bool parameterCurves = false) {
    SetUp();
    options.UseStepFileUVData = parameterCurves;
    const std::string vzt = dir.file("model.vzt");
    if (Import(input) != 0 || ax_WriteVzt(vzt.c_str()) != 0) {
      ADD_FAILURE() << "import failed: " << input;
      return nullptr;
    }
    return ExportAndRead(vzt, output, 242, parameterCurves);
  }

  // Exports a neutral file into `output`; the exported file as read back, or null after a
  // reported failure.
  static std::unique_ptr<stepkit::Design> ExportAndRead(const std::string& vzt, const std::string& output, long protocol,
                                                        bool parameterCurves = false) {
    if (ExportVzt(vzt, output, protocol, parameterCurves) != 0) {
      ADD_FAILURE() << "export failed: " << vzt;
      return nullptr;
    }
    stepkit::NullMessages msgs;
    std::unique_ptr<stepkit::Design> design = stepkit::read(output, {}, msgs);
    EXPECT_TRUE(design) << output;
    return design;
  }

  // Imports a file with the given seam mode and loop check and writes the model as a neutral
  // file in `dir`; its path, or empty after a reported failure.
  std::string ImportInMode(const std::string& input, int seamMode, int loopCheck, const Scratch& dir) {
    SetUp();
    options.CreateSeam = seamMode;
    options.CheckLoopType = loopCheck;
    const std::string vzt = dir.file("model.vzt");
    if (Import(input) == 0 && ax_WriteVzt(vzt.c_str()) == 0) return vzt;
    ADD_FAILURE() << "import failed: " << input;
    return {};
  }
};

// What differs between the original as Open CASCADE reads it and the written file; empty when
// they agree.
std::vector<std::string> Differences(const std::string& file, const Shape& original, const std::string& output,
                                     double relative) {
  std::vector<std::string> out;
  auto differ = [&](bool same, const std::string& what) {
    if (!same) out.push_back(what);
  };
  auto str = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return std::string(text);
  };
  auto near = [&](double a, double b) { return std::fabs(a - b) <= relative * std::max(std::fabs(b), 1e-9); };
  const Shape written = ReadShape(output);
  if (!written.read) return {"Open CASCADE reads no shape from the written file"};
  if (!original.valid) {
    // Invalid already: no worse. Open CASCADE's own repairs of an invalid file may split its
    // faces: the faces are counted as the files give them.
    differ(written.solids == original.solids,
           "solids " + std::to_string(original.solids) + " -> " + std::to_string(written.solids));
    differ(FaceCount(output) == FaceCount(file), "faces of the files " + std::to_string(FaceCount(file)) + " -> " +
                                                     std::to_string(FaceCount(output)));
    differ(written.invalidSolids <= original.invalidSolids, "invalid solids " +
                                                                std::to_string(original.invalidSolids) + " -> " +
                                                                std::to_string(written.invalidSolids));
    return out;
  }
  differ(written.valid, "the written shape is invalid for Open CASCADE");
  differ(written.solids == original.solids,
         "solids " + std::to_string(original.solids) + " -> " + std::to_string(written.solids));
  differ(written.faces == original.faces,
         "faces of solids " + std::to_string(original.faces) + " -> " + std::to_string(written.faces));
  differ(written.looseFaces == original.looseFaces, "faces outside solids " + std::to_string(original.looseFaces) +
                                                        " -> " + std::to_string(written.looseFaces));
  if (relative > 0) {
    differ(near(written.volume, original.volume), "volume " + str(original.volume) + " -> " + str(written.volume));
    differ(near(written.area, original.area), "area of solids " + str(original.area) + " -> " + str(written.area));
    differ(near(written.looseArea, original.looseArea),
           "area outside solids " + str(original.looseArea) + " -> " + str(written.looseArea));
  }
  // The surfaces themselves, both ways: a face moved or trimmed differently shows here even
  // where the measures happen to balance.
  const double off = SurfaceDeviation(written.faceList, original.faceList);
  differ(off <= kSurfaceTolerance, "written surfaces off the original by " + str(off) + " mm");
  const double uncovered = SurfaceDeviation(original.faceList, written.faceList);
  differ(uncovered <= kSurfaceTolerance, "original surfaces off the written by " + str(uncovered) + " mm");
  std::map<std::string, size_t> before = SurfaceKinds(file), after = SurfaceKinds(output);
  for (const auto& [kind, count] : before) {
    if (kind == "b_spline_surface") continue;  // analytic kinds only: free forms may stay free forms
    // the export may also find analytic forms in free-form faces: at least as many
    differ(after[kind] >= count, kind + " " + std::to_string(count) + " -> " + std::to_string(after[kind]));
  }
  return out;
}

// The Part 21 text of a gzip container (.stpZ) written out for the readers that take only
// plain files; the file itself for any other.
std::string PlainCopy(const std::string& file, const std::string& copy) {
  std::string ext = std::filesystem::path(file).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".stpz") return file;
  gzFile in = gzopen(file.c_str(), "rb");
  if (!in) return file;
  std::ofstream out(copy, std::ios::binary);
  char buffer[1 << 16];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) out.write(buffer, n);
  gzclose(in);
  return copy;
}

class CorpusRoundTrip : public ImportTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CorpusRoundTrip, KeepsShapesCountsMeasuresAndSurfaces) {
  PONTREL_SKIP_ABSENT_CORPUS_CASE(GetParam());
  const std::string source = CorpusDir() + "/" + GetParam();
  Scratch dir;
  const std::string file = PlainCopy(source, dir.file("original.stp"));
  const KnownDifference* known = Known(source);
  // Open CASCADE's reading and measuring of both sides is the normal build's: under the
  // sanitizers the import and the exports run, and their outputs are not compared.
  const bool compare = !test_support::kSanitized;
  Shape original;
  if (compare) original = ReadShape(file);
  if (compare && known && known->why == Why::Unread) {
    std::printf("known difference, %s: %s\n", file.c_str(), known->reason);
    EXPECT_TRUE(original.faceList.empty()) << "Open CASCADE reads the original now: compare it";
  } else if (compare) {
    ASSERT_FALSE(original.faceList.empty()) << "Open CASCADE reads no face of the original";
  }
  if (compare && known && known->why == Why::Unstable) {
    std::printf("known difference, %s: %s\n", file.c_str(), known->reason);
    // the stated cause still holds: the original's own area moves with the integration tolerance
    // (faces in solids and outside them alike)
    const Shape coarser = ReadShape(file, 1e-7);
    const double area = original.area + original.looseArea;
    EXPECT_GT(std::fabs(coarser.area + coarser.looseArea - area), 1e-6 * area) << "measured stably now";
  }
  if (known && known->why == Why::GeomCause && (known->seamMode >= 0 || known->loopCheck >= 0)) {
    // the stated cause: in the import mode without it, the file comes through
    SetUp();
    if (known->seamMode >= 0) options.CreateSeam = known->seamMode;
    if (known->loopCheck >= 0) options.CheckLoopType = known->loopCheck;
    ASSERT_EQ(Import(source), 0);
    const std::string vzt = dir.file("mode.vzt"), output = dir.file("mode.stp");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ASSERT_EQ(ExportVzt(vzt, output, 242), 0);
    if (compare) {
      std::string listed;
      for (const std::string& d : Differences(file, original, output, 1e-6)) listed += "\n  " + d;
      EXPECT_TRUE(listed.empty()) << "differs in the import mode without the stated cause too:" << listed;
    }
    SetUp();
  }
  ASSERT_EQ(Import(source), 0);
  const std::string vzt = dir.file("model.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  // both protocols the export writes B-reps in
  for (long protocol : {214L, 242L}) {
    SCOPED_TRACE("AP" + std::to_string(protocol));
    const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
    ASSERT_EQ(ExportVzt(vzt, output, protocol), 0);
    if (!compare || (known && known->why == Why::Unread)) continue;
    const std::vector<std::string> differences =
        Differences(file, original, output, known && known->why == Why::Unstable ? known->relative : 1e-6);
    std::string listed;
    for (const std::string& d : differences) listed += "\n  " + d;
    if (known && known->why == Why::GeomCause) {
      std::printf("known difference, %s: %s%s\n", file.c_str(), known->reason, listed.c_str());
      EXPECT_FALSE(differences.empty()) << "comes through now: take the row out";
    } else {
      EXPECT_TRUE(differences.empty()) << listed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::ValuesIn(ShapeFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "absent");
                         });

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text as the file "in.stp" of the folder; its path.
std::string WrittenInput(const Scratch& dir, const std::string& text) {
  const std::string input = dir.file("in.stp");
  std::ofstream out(input, std::ios::binary);
  out << text;
  return input;
}

// The 10 x 20 x 30 mm box in metres, with the changes a case makes to it.
std::string BoxWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::string text = ReadText(FixturePath("box_metre.stp"));
  for (const auto& [from, to] : changes) text = Replaced(text, from, to);
  return text;
}

// The box's topology and geometry again, every instance number raised by 1000.
std::string SecondBox() {
  const std::string text = ReadText(FixturePath("box_metre.stp"));
  const size_t first = text.find("#15=");
  const size_t last = text.find("#147=");
  std::string body = text.substr(first, last - first);
  std::string out;
  std::regex number("#([0-9]+)");
  auto begin = std::sregex_iterator(body.begin(), body.end(), number);
  size_t copied = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += body.substr(copied, it->position() - copied);
    const int id = std::stoi((*it)[1]);
    // the context (#10..#14) is shared
    out += "#" + std::to_string(id >= 15 ? id + 1000 : id);
    copied = it->position() + it->length();
  }
  return out + body.substr(copied);
}

// The box with a feature whose representation holds a second box.
std::string BoxWithFeature(const std::string& feature) {
  return BoxWith({{"#147=", SecondBox() + "#2000=" + feature + ";\n" +
                                "#2001=PROPERTY_DEFINITION('pocket','',#2000);\n"
                                "#2002=ADVANCED_BREP_SHAPE_REPRESENTATION('pocket',(#150,#1146),#14);\n"
                                "#2003=SHAPE_DEFINITION_REPRESENTATION(#2001,#2002);\n#147="}});
}

// The import's seam mode and loop check, which it takes from the originating system.
struct ImportMode {
  int seamMode;   // CreateSeam: 0 none, 1 by the header, 2 by the edge-surface gap
  int loopCheck;  // CheckLoopType: 0 off, 1 by the header
};
const std::vector<ImportMode> kEveryMode = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
std::string ModeText(const ImportMode& mode) {
  return " seam mode " + std::to_string(mode.seamMode) + ", loop check " + std::to_string(mode.loopCheck);
}

// A file in millimetres given in a length unit of `millimetres` mm instead, its numbers
// unchanged: the same shape scaled.
std::string InUnitOf(const std::string& text, double millimetres) {
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.17g", millimetres);
  return Replaced(text, "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));",
                  "#10=(CONVERSION_BASED_UNIT('SMALL',#9001)LENGTH_UNIT()NAMED_UNIT(#9003));\n"
                  "#9001=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + std::string(factor) + "),#9002);\n"
                  "#9002=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                  "#9003=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);");
}

// Shapes other systems write that came back with solids lost or gained: each case holds its
// solids and surface models through import, export and Open CASCADE's reading.
struct FidelityCase {
  const char* name;
  std::string (*text)();
  int solids;
  int surfaceShells;
  double volume;
  double area;  // of the solids and the surface models
};
const FidelityCase kFidelityCases[] = {
    // balls made of one spherical face bounded by a vertex loop, as outer bound and as bound
    {"sphere bounded by a vertex loop", [] { return ReadText(FixturePath("sphere_vertex_loop.stp")); }, 2, 0,
     2 * 4.0 / 3.0 * M_PI * 1000.0, 2 * 4.0 * M_PI * 100.0},
    // the same as rings: a torus face bounded by a vertex loop on its outer equator
    {"torus bounded by a vertex loop",
     [] {
       std::string text = ReadText(FixturePath("sphere_vertex_loop.stp"));
       text = Replaced(text, "SPHERICAL_SURFACE('',#31,10.)", "TOROIDAL_SURFACE('',#31,20.,5.)");
       text = Replaced(text, "SPHERICAL_SURFACE('',#41,10.)", "TOROIDAL_SURFACE('',#41,20.,5.)");
       text = Replaced(text, "#33=CARTESIAN_POINT('',(0.,0.,10.))", "#33=CARTESIAN_POINT('',(25.,0.,0.))");
       return Replaced(text, "#43=CARTESIAN_POINT('',(60.,0.,0.))", "#43=CARTESIAN_POINT('',(75.,0.,0.))");
     },
     2, 0, 2 * 1000.0 * M_PI * M_PI, 2 * 400.0 * M_PI * M_PI},
    // a ball cut at z = -5 and z = 5: the spherical zone between the cuts is bounded by two
    // face bounds, neither of them the outer one
    {"spherical zone between two face bounds", [] { return ReadText(FixturePath("sphere_zone.stp")); }, 1, 0,
     M_PI * (1000.0 - 250.0 / 3.0), 2 * M_PI * 10.0 * 10.0 + 2 * M_PI * 75.0},
    // the zone's sphere replaced by a cylinder given as a surface of revolution
    {"surface of revolution between two face bounds",
     [] {
       return Replaced(ReadText(FixturePath("sphere_zone.stp")), "#50=SPHERICAL_SURFACE('',#24,10.);",
                       "#50=SURFACE_OF_REVOLUTION('',#90,#93);\n#90=LINE('',#33,#91);\n#91=VECTOR('',#20,1.);\n"
                       "#93=AXIS1_PLACEMENT('',#23,#20);");
     },
     1, 0, 750.0 * M_PI, 2 * M_PI * 8.660254037844386 * 10.0 + 150.0 * M_PI},
    // the same ball cut at z = 5 only: the larger part's spherical face is bounded by the
    // circle and by a vertex loop at the south pole
    {"spherical face bounded by a circle and a vertex loop",
     [] {
       std::string text = ReadText(FixturePath("sphere_zone.stp"));
       text = Replaced(text, "#54=ORIENTED_EDGE('',*,*,#45,.T.);\n#55=EDGE_LOOP('',(#54));",
                       "#54=CARTESIAN_POINT('',(0.,0.,-10.));\n#58=VERTEX_POINT('',#54);\n#55=VERTEX_LOOP('',#58);");
       return Replaced(text, "#80=CLOSED_SHELL('',(#57,#64,#75));", "#80=CLOSED_SHELL('',(#57,#64));");
     },
     1, 0, 1125.0 * M_PI, 375.0 * M_PI},
    // the zone and the revolved cylinder at a radius of 0.2 mm: the seams made for their
    // small faces leave the circles where they are
    {"spherical zone of radius 0.2 mm", [] { return InUnitOf(ReadText(FixturePath("sphere_zone.stp")), 0.02); }, 1,
     0, M_PI * (1000.0 - 250.0 / 3.0) * 8e-6, (2 * M_PI * 10.0 * 10.0 + 2 * M_PI * 75.0) * 4e-4},
    {"surface of revolution of radius 0.17 mm",
     [] {
       return InUnitOf(Replaced(ReadText(FixturePath("sphere_zone.stp")), "#50=SPHERICAL_SURFACE('',#24,10.);",
                                "#50=SURFACE_OF_REVOLUTION('',#90,#93);\n#90=LINE('',#33,#91);\n"
                                "#91=VECTOR('',#20,1.);\n#93=AXIS1_PLACEMENT('',#23,#20);"),
                       0.02);
     },
     1, 0, 750.0 * M_PI * 8e-6, (2 * M_PI * 8.660254037844386 * 10.0 + 150.0 * M_PI) * 4e-4},
    // two squares in one plane face, each written as a face outer bound: the face is made
    // into one face per square (else the second square would be written as a hole outside
    // its face); its two squares are two free shells to Open CASCADE
    {"two outer bounds in one face", [] { return ReadText(FixturePath("plate_islands.stp")); }, 0, 2, 0.0, 5.0},
    // a pocket's own solid, given as the representation of an instanced feature, is no
    // further solid of the part, whether the feature is written as one instance or as the
    // shape aspect and the feature it is
    {"feature geometry", [] { return BoxWithFeature("INSTANCED_FEATURE('pocket','',#9,.T.,'pocket','')"); }, 1, 0,
     6000.0, 2200.0},
    {"feature geometry, complex instance",
     [] {
       return BoxWithFeature(
           "(CHARACTERIZED_OBJECT('pocket',$)FEATURE_DEFINITION()INSTANCED_FEATURE()"
           "SHAPE_ASPECT('pocket','',#9,.T.))");
     },
     1, 0, 6000.0, 2200.0},
    // a closed shell as surface model stays a surface model
    {"closed surface model",
     [] {
       return BoxWith({{"#146=MANIFOLD_SOLID_BREP('Block',#145)", "#146=SHELL_BASED_SURFACE_MODEL('Block',(#145))"},
                       {"#151=ADVANCED_BREP_SHAPE_REPRESENTATION", "#151=MANIFOLD_SURFACE_SHAPE_REPRESENTATION"}});
     },
     0, 1, 0.0, 2200.0},
    // the product's shape names the B-rep only through a design and draughting relationship
    {"B-rep through a draughting relationship",
     [] {
       return BoxWith({{"#152=SHAPE_DEFINITION_REPRESENTATION(#9,#151);",
                        "#152=SHAPE_DEFINITION_REPRESENTATION(#9,#156);\n"
                        "#156=SHAPE_REPRESENTATION('Box',(#150),#14);\n"
                        "#157=MECHANICAL_DESIGN_AND_DRAUGHTING_RELATIONSHIP('','',#151,#156);"}});
     },
     1, 0, 6000.0, 2200.0},
    // a ball placed by a mapped item, its occurrence relating the part's shape to the
    // assembly's: the assembly's own shape does not take the ball a second time
    {"part shape related by its occurrence", [] { return ReadText(FixturePath("asm_shared_brep.stp")); }, 1, 0,
     4.0 / 3.0 * M_PI * 1000.0, 4.0 * M_PI * 100.0},
};

// In every seam mode and loop check, as other systems' headers select them.
TEST_F(ImportRoundTripTest, ShapesOfOtherSystemsKeepTheirSolidsAndSurfaceModels) {
  for (const FidelityCase& c : kFidelityCases)
    for (const ImportMode& mode : kEveryMode) {
      SCOPED_TRACE(c.name + ModeText(mode));
      Scratch dir;
      const std::string input = WrittenInput(dir, c.text());
      const std::string vzt = ImportInMode(input, mode.seamMode, mode.loopCheck, dir);
      if (vzt.empty()) continue;
      const std::string output = dir.file("out.stp");
      ASSERT_EQ(ExportVzt(vzt, output), 0);
      stepkit::NullMessages msgs;
      std::unique_ptr<stepkit::Design> design = stepkit::read(output, {}, msgs);
      ASSERT_TRUE(design) << output;
      EXPECT_EQ(design->instancesOf(stepkit::entity::manifold_solid_brep).size(), static_cast<size_t>(c.solids));
      EXPECT_EQ(design->instancesOf(stepkit::entity::shell_based_surface_model).size(), c.surfaceShells > 0 ? 1u : 0u);
      Shape written = ReadShape(output);
      EXPECT_TRUE(written.read);
      EXPECT_TRUE(written.valid);
      EXPECT_EQ(written.solids, c.solids);
      EXPECT_EQ(written.freeShells, c.surfaceShells);
      EXPECT_NEAR(written.volume, c.volume, 1e-6 * c.area);
      EXPECT_NEAR(written.area + written.freeShellArea, c.area, 1e-6 * c.area);
    }
}

// The names Open CASCADE's XDE reader shows for the instances of a file's assemblies.
std::multiset<std::string> XdeInstanceNames(const std::string& path) {
  std::multiset<std::string> names;
  test_support::XdeDocument doc(path, test_support::XdeRead::Shapes);
  if (!doc.ok()) return names;
  TDF_LabelSequence all;
  doc.Shapes()->GetShapes(all);
  for (int i = 1; i <= all.Length(); ++i) {
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(all(i), components);
    for (int c = 1; c <= components.Length(); ++c) {
      Handle(TDataStd_Name) name;
      names.insert(components(c).FindAttribute(TDataStd_Name::GetID(), name)
                       ? TCollection_AsciiString(name->Get()).ToCString()
                       : "");
    }
  }
  return names;
}

// Minimal cuts of real files whose product structure changed on the way through, beside the
// corpus (skipped without them): each comes back with its instances, solids, volume, area and
// surfaces in both protocols, with as many assembly usages as it has, and with the instance
// names a reader shows for the original (the usages' names, not their ids).
struct StructureFixture {
  const char* file;
  size_t usages;  // next_assembly_usage_occurrences
};
const StructureFixture kStructureFixtures[] = {
    // the assembly's definition names part_b's formation: two definitions of one product
    {"05-assembly-definition-sharing-part-formation-loses-instances.stp", 3},
};

TEST_F(ImportRoundTripTest, StructureFixturesKeepTheirInstances) {
  const std::string folder = CorpusDir() + "/../fixtures/roundtrip";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no fixtures at " << folder;
  for (const StructureFixture& f : kStructureFixtures) {
    SCOPED_TRACE(f.file);
    const std::string file = folder + "/" + f.file;
    const Shape original = ReadShape(file);
    ASSERT_TRUE(original.valid);
    Scratch dir;
    SetUp();
    ASSERT_EQ(Import(file), 0);
    const std::string vzt = dir.file("model.vzt");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    for (long protocol : {214L, 242L}) {
      SCOPED_TRACE("AP" + std::to_string(protocol));
      const std::string output = dir.file("out.stp");
      ASSERT_EQ(ExportVzt(vzt, output, protocol), 0);
      std::string listed;
      for (const std::string& d : Differences(file, original, output, 1e-6)) listed += "\n  " + d;
      EXPECT_TRUE(listed.empty()) << listed;
      stepkit::NullMessages msgs;
      std::unique_ptr<stepkit::Design> design = stepkit::read(output, {}, msgs);
      ASSERT_TRUE(design);
      EXPECT_EQ(design->instancesOf(stepkit::entity::next_assembly_usage_occurrence).size(), f.usages);
      EXPECT_EQ(XdeInstanceNames(output), XdeInstanceNames(file));
    }
  }
}

// Open CASCADE reads two balls of radius 10 from the file, centred at x = 0 and x = 100.
void ExpectBallsAtZeroAndHundred(const std::string& file) {
  STEPControl_Reader reader;
  ASSERT_EQ(reader.ReadFile(file.c_str()), IFSelect_RetDone);
  reader.TransferRoots();
  std::vector<double> centres;
  for (int i = 1; i <= reader.NbShapes(); ++i)
    for (TopExp_Explorer e(reader.Shape(i), TopAbs_SOLID); e.More(); e.Next()) {
      GProp_GProps props;
      BRepGProp::VolumeProperties(e.Current(), props);
      EXPECT_NEAR(props.Mass(), 4.0 / 3.0 * M_PI * 1000.0, 1e-6 * 4000.0);
      centres.push_back(props.CentreOfMass().X());
    }
  std::sort(centres.begin(), centres.end());
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_NEAR(centres[0], 0.0, 1e-6);
  EXPECT_NEAR(centres[1], 100.0, 1e-6);
}

// Two products whose shapes map one representation that no product defines: the mapped ball
// is kept in both places (it was lost with "0 parts"), and its body is written once, in both
// protocols.
TEST_F(ImportRoundTripTest, ShapeMappedByTwoProductsIsKeptAndWrittenOnce) {
  Scratch dir;
  const std::string vzt = ImportInMode(FixturePath("mapped_shape_two_parts.stp"), 1, 1, dir);
  ASSERT_FALSE(vzt.empty());
  for (long protocol : {214L, 242L}) {
    SCOPED_TRACE("AP" + std::to_string(protocol));
    const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
    std::unique_ptr<stepkit::Design> design = ExportAndRead(vzt, output, protocol);
    ASSERT_TRUE(design);
    EXPECT_EQ(design->instancesOf(stepkit::entity::manifold_solid_brep).size(), 1u);
    ExpectBallsAtZeroAndHundred(output);
  }
}

// The surface comparison of the corpus round trip sees a face lifted by a tenth of a
// micrometre, and finds none on a file compared with itself.
TEST_F(ImportRoundTripTest, SurfaceComparisonSeesAFaceMovedByATenthOfAMicrometre) {
  Scratch dir;
  const std::string moved = dir.file("moved.stp");
  {
    std::ofstream out(moved, std::ios::binary);
    out << BoxWith({{"#82=AXIS2_PLACEMENT_3D('',#19,", "#990=CARTESIAN_POINT('',(0.0,0.0,0.0300001));\n"
                                                       "#82=AXIS2_PLACEMENT_3D('',#990,"}});
  }
  const Shape original = ReadShape(FixturePath("box_metre.stp")), lifted = ReadShape(moved);
  ASSERT_EQ(original.faceList.size(), 6u);
  ASSERT_EQ(lifted.faceList.size(), 6u);
  EXPECT_LE(SurfaceDeviation(original.faceList, original.faceList), 1e-9);
  EXPECT_NEAR(SurfaceDeviation(lifted.faceList, original.faceList), 1e-4, 1e-6);
  EXPECT_NEAR(SurfaceDeviation(original.faceList, lifted.faceList), 1e-4, 1e-6);
}

// The comparison finds no distance between a face and itself where the face lies across its
// surface's seam (half of a torus's tube band, cut from trj4_k1_top): the exact distance to
// that face is 0.75 mm off, so the foot on the surface must be found in the face.
TEST_F(ImportRoundTripTest, SurfaceComparisonFindsNoneOnAFaceAcrossItsSurfaceSeam) {
  const Shape band = ReadShape(FixturePath("torus_half_band.stp"));
  ASSERT_EQ(band.looseFaces, 1);
  EXPECT_LE(SurfaceDeviation(band.faceList, band.faceList), 1e-9);
}

// Cuts of real files whose faces changed on the way through, each in the import modes that
// showed it (the seam mode and loop check its originating system selects): every face, solid
// and surface comes back as it was, read by Open CASCADE. Skips when the fixtures are absent.
struct FixtureCase {
  const char* file;
  std::vector<ImportMode> modes;
  // Volume and area compared to this. Open CASCADE's integration of some originals is not
  // stable: the points of the surfaces, compared both ways, are the measure there.
  double relative = 1e-6;
  // Where Open CASCADE reads the original as another region than its loops bound: the same
  // file with the same curves written another way, which it reads as the file means. The
  // written file is compared with that, and the test checks that Open CASCADE still reads
  // the two differently, so the row fails once it is no longer needed.
  std::string (*meant)(const std::string& original) = nullptr;
  // The protocols written back: those the fixture's fault showed in.
  std::vector<long> protocols = {214, 242};
};

// Fixture 02's loop runs up a meridian and down the seam meridian, counter-clockwise seen
// from outside the sphere: its face is the lune between them, a quarter of the sphere less
// a bulge. Open CASCADE reads the original as the other three quarters, yet reads the lune
// when the two great-circle arcs are given with their axes turned over and used in their
// own sense, the same arcs point for point.
std::string SeamLuneArcsTurned(const std::string& original) {
  std::string text = original;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"#93=DIRECTION('',(4.46105425012E-017,0.0393700787402,-0.));", "#93=DIRECTION('',(0.,-1.,0.));"},
           {"#94=DIRECTION('',(4.46105425012E-017,0.0393700787402,-0.));", "#94=DIRECTION('',(0.,-1.,0.));"},
           {"#108=EDGE_CURVE('',#115,#117,#105,.F.);", "#108=EDGE_CURVE('',#115,#117,#105,.T.);"},
           {"#109=EDGE_CURVE('',#118,#116,#106,.F.);", "#109=EDGE_CURVE('',#118,#116,#106,.T.);"}}) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return {};
    text.replace(at, from.size(), to);
  }
  return text;
}
const FixtureCase kFixtureCases[] = {
    // a hole of a sphere face written as a B-spline surface split off as a face of its own
    {"01-bspline-sphere-face-hole-split-off.stp", kEveryMode},
    // a closed surface of revolution bounded by three circles and a vertex loop at each pole,
    // none of them an outer bound: the face is the region between them, not a cap per circle
    {"03-revolved-face-with-only-face-bounds-splits-per-loop.stp", kEveryMode},
    // a sphere face over a lune whose loop runs along the seam meridian through both poles
    {"02-sphere-face-over-half-comes-back-as-complement.stp", kEveryMode, 1e-6, SeamLuneArcsTurned},
    // an annulus bounded by two face bounds, and a ring with its outer bound: two discs
    {"04-planar-annulus-two-face-bounds-becomes-two-discs.stp", kEveryMode},
    {"07-planar-ring-with-outer-and-inner-bound-becomes-two-discs.stp", kEveryMode},
    // a cylinder face bounded by four face bounds, one a hole on the cylinder's seam line:
    // no seam is cut across the hole
    {"09-cylinder-face-four-face-bounds-invalid-wires-seam-mode-2.stp", kEveryMode},
    // a hemisphere on a cylinder, its equator one closed edge whose vertex lies half a turn
    // from the cylinder's seam: the seam ends on the equator, not at that vertex
    {"06-hemisphere-on-equator-circle-becomes-full-sphere-seam-mode-2.stp", kEveryMode},
    // a face on an extruded ellipse bounded by pieces of closed B-splines given by periodic
    // knots, one piece running across its curve's start
    // (the original's area moves from 1830 to 1853 mm2 between integration tolerances 1e-3
    // and 1e-9; triangulated, both files give 1848.7 mm2)
    {"08-elliptic-extrusion-face-comes-back-with-negative-area.stp", kEveryMode, 0.05},
    // an assembly whose definition names part_b's formation: two definitions of one product,
    // part_a placed once and part_b twice
    // (part_a and part_b list the same solid)
    {"05-assembly-definition-sharing-part-formation-loses-instances.stp", kEveryMode},
    // a part holding a solid and an unbounded plane in a curve set: one part, not an assembly
    {"10-part-with-solid-and-plane-in-curve-set-becomes-assembly.stp", kEveryMode, 1e-6, nullptr, {203, 214, 242}},
};

std::string RoundTripFixtureDir() {
  return (std::filesystem::path(CorpusDir()).parent_path() / "fixtures" / "roundtrip").string();
}

// What Open CASCADE's XDE reader makes of a file's product structure.
struct XdeStructure {
  int freeShapes = 0, parts = 0, assemblies = 0, components = 0, solids = 0, edges = 0;
};
XdeStructure ReadXdeStructure(const std::string& path) {
  XdeStructure found;
  test_support::XdeDocument doc(path, test_support::XdeRead::Shapes);
  if (!doc.ok()) return found;
  TDF_LabelSequence free, all;
  doc.Shapes()->GetFreeShapes(free);
  doc.Shapes()->GetShapes(all);
  found.freeShapes = free.Length();
  for (int i = 1; i <= all.Length(); ++i) {
    if (!XCAFDoc_ShapeTool::IsAssembly(all(i))) {
      ++found.parts;
      continue;
    }
    ++found.assemblies;
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(all(i), components);
    found.components += components.Length();
  }
  for (int i = 1; i <= free.Length(); ++i) {
    TopTools_IndexedMapOfShape solids, edges;
    TopExp::MapShapes(XCAFDoc_ShapeTool::GetShape(free(i)), TopAbs_SOLID, solids);
    TopExp::MapShapes(XCAFDoc_ShapeTool::GetShape(free(i)), TopAbs_EDGE, edges);
    found.solids += solids.Extent();
    found.edges += edges.Extent();
  }
  return found;
}

TEST_F(ImportRoundTripTest, FixturesKeepTheirFacesInTheirImportModes) {
  if (!std::filesystem::is_directory(RoundTripFixtureDir())) GTEST_SKIP() << "no fixtures at " << RoundTripFixtureDir();
  // a fixture added to the folder needs its row
  for (const auto& entry : std::filesystem::directory_iterator(RoundTripFixtureDir())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".stp") continue;
    EXPECT_TRUE(std::any_of(std::begin(kFixtureCases), std::end(kFixtureCases),
                            [&](const FixtureCase& c) { return name == c.file; }))
        << "no row for the fixture " << name;
  }
  for (const FixtureCase& c : kFixtureCases) {
    const std::string file = RoundTripFixtureDir() + "/" + c.file;
    Shape original = ReadShape(file);
    ASSERT_TRUE(original.read) << file;
    const XdeStructure structure = ReadXdeStructure(file);
    ASSERT_GT(structure.parts, 0) << file;
    if (c.meant != nullptr) {
      Scratch meantDir;
      const std::string meantFile = meantDir.file("meant.stp");
      const std::string text = c.meant(ReadText(file));
      ASSERT_FALSE(text.empty()) << "the original's text changed: " << file;
      {
        std::ofstream out(meantFile, std::ios::binary);
        out << text;
      }
      const Shape meant = ReadShape(meantFile);
      ASSERT_TRUE(meant.read);
      EXPECT_GT(std::fabs(meant.area + meant.freeShellArea - original.area - original.freeShellArea),
                1e-3 * std::fabs(original.area + original.freeShellArea))
          << "Open CASCADE reads the original as it means now: " << file;
      original = meant;
    }
    for (const ImportMode& mode : c.modes) {
      SCOPED_TRACE(std::string(c.file) + ModeText(mode));
      Scratch dir;
      const std::string vzt = ImportInMode(file, mode.seamMode, mode.loopCheck, dir);
      ASSERT_FALSE(vzt.empty());
      for (long protocol : c.protocols) {
        SCOPED_TRACE("AP" + std::to_string(protocol));
        const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
        ASSERT_EQ(ExportVzt(vzt, output, protocol), 0);
        const Shape written = ReadShape(output);
        ASSERT_TRUE(written.read);
        // the product structure: parts, assemblies and their instances
        const XdeStructure xde = ReadXdeStructure(output);
        EXPECT_EQ(xde.freeShapes, structure.freeShapes);
        EXPECT_EQ(xde.parts, structure.parts);
        EXPECT_EQ(xde.assemblies, structure.assemblies);
        EXPECT_EQ(xde.components, structure.components) << "instances";
        EXPECT_EQ(written.valid, original.valid);
        EXPECT_EQ(written.solids, original.solids);
        EXPECT_EQ(written.faces, original.faces);
        EXPECT_EQ(written.freeShells, original.freeShells);
        EXPECT_EQ(written.freeShellFaces, original.freeShellFaces);
        EXPECT_NEAR(written.volume, original.volume, c.relative * std::fabs(original.volume));
        EXPECT_NEAR(written.area, original.area, c.relative * std::fabs(original.area));
        EXPECT_NEAR(written.freeShellArea, original.freeShellArea, c.relative * std::fabs(original.freeShellArea));
        for (auto faces : {&Shape::faceList, &Shape::freeFaceList}) {
          EXPECT_LE(SurfaceDeviation(written.*faces, original.*faces), kSurfaceTolerance) << "written off the original";
          EXPECT_LE(SurfaceDeviation(original.*faces, written.*faces), kSurfaceTolerance) << "original not covered";
        }
      }
    }
  }
}

// A part holding a B-rep beside wireframe or surface geometry stays one part through the round
// trip in every import mode and protocol: XDE finds the original's free shapes, parts,
// assemblies and their components, solids and edges. Written as representations of their own
// kinds related to the part's, XDE took each for a component of an assembly the part never was.
struct OnePartCase {
  const char* name;
  std::string (*text)();  // empty when the file is absent
};
const OnePartCase kOnePartCases[] = {
    // a solid and an unbounded plane in a curve set, cut from a real file
    {"fixture 10",
     [] {
       const std::string file =
           RoundTripFixtureDir() + "/10-part-with-solid-and-plane-in-curve-set-becomes-assembly.stp";
       return std::filesystem::exists(file) ? ReadText(file) : std::string();
     }},
    // the box and a polyline along its diagonal in one shape representation
    {"solid and wire",
     [] {
       return BoxWith({{"#151=ADVANCED_BREP_SHAPE_REPRESENTATION('Box',(#150,#146),#14);",
                        "#151=SHAPE_REPRESENTATION('Box',(#150,#146,#2000),#14);\n"
                        "#2000=GEOMETRIC_CURVE_SET('',(#2001));\n#2001=POLYLINE('',(#15,#22));"}});
     }},
    // the box, the wire and a plane of its own in a geometric set: three kinds in one part
    {"solid, wire and surface",
     [] {
       return BoxWith({{"#151=ADVANCED_BREP_SHAPE_REPRESENTATION('Box',(#150,#146),#14);",
                        "#151=SHAPE_REPRESENTATION('Box',(#150,#146,#2000,#2002),#14);\n"
                        "#2000=GEOMETRIC_CURVE_SET('',(#2001));\n#2001=POLYLINE('',(#15,#22));\n"
                        "#2002=GEOMETRIC_SET('',(#2003));\n#2003=PLANE('',#150);"}});
     }},
    // a ball and a line in one part, placed twice by an assembly: two instances, not four
    {"assembly of a mixed part", [] { return ReadText(FixturePath("asm_mixed_shapes.stp")); }},
};

TEST_F(ImportRoundTripTest, PartsWithMixedShapesKeepTheirProductStructure) {
  for (const OnePartCase& c : kOnePartCases) {
    const std::string text = c.text();
    if (text.empty()) continue;  // the shared fixtures are absent
    Scratch dir;
    const std::string input = WrittenInput(dir, text);
    const XdeStructure original = ReadXdeStructure(input);
    ASSERT_EQ(original.freeShapes, 1) << c.name;
    ASSERT_EQ(original.parts, 1) << c.name;
    for (const ImportMode& mode : kEveryMode) {
      SCOPED_TRACE(std::string(c.name) + ModeText(mode));
      const std::string vzt = ImportInMode(input, mode.seamMode, mode.loopCheck, dir);
      ASSERT_FALSE(vzt.empty());
      for (long protocol : {203L, 214L, 242L}) {
        SCOPED_TRACE("AP" + std::to_string(protocol));
        const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
        ASSERT_EQ(ExportVzt(vzt, output, protocol), 0);
        const XdeStructure written = ReadXdeStructure(output);
        EXPECT_EQ(written.freeShapes, original.freeShapes);
        EXPECT_EQ(written.parts, original.parts);
        EXPECT_EQ(written.assemblies, original.assemblies);
        EXPECT_EQ(written.components, original.components);
        EXPECT_EQ(written.solids, original.solids);
        EXPECT_EQ(written.edges, original.edges);
        const Shape read = ReadShape(output), source = ReadShape(input);
        EXPECT_NEAR(read.volume, source.volume, 1e-6 * source.volume);
        EXPECT_NEAR(read.area, source.area, 1e-6 * source.area);
      }
    }
  }
}

// Two products whose shapes are one red ball, placed side by side: the ball is loaded once and
// both parts use it, in memory and in the neutral file; the output writes and colours it once,
// and XDE reads the same parts, assemblies, components and solids as from the original. Loaded
// per part, the ball was written and styled twice, a part more to XDE.
struct SharedSolidCase {
  const char* name;
  std::string (*text)();
};
const SharedSolidCase kSharedSolidCases[] = {
    {"listed by both shape representations", [] { return ReadText(FixturePath("shared_solid_two_parts.stp")); }},
    // as a vendor writes it: each part's representation related to one B-rep representation
    {"related to one B-rep representation",
     [] {
       std::string text = ReadText(FixturePath("shared_solid_two_parts.stp"));
       text = Replaced(text, "#124=SHAPE_REPRESENTATION('LEFT',(#51,#67),#14);",
                       "#124=SHAPE_REPRESENTATION('LEFT',(#51),#14);\n"
                       "#180=ADVANCED_BREP_SHAPE_REPRESENTATION('BALL',(#50,#67),#14);\n"
                       "#181=SHAPE_REPRESENTATION_RELATIONSHIP('','',#124,#180);");
       return Replaced(text, "#144=SHAPE_REPRESENTATION('RIGHT',(#52,#67),#14);",
                       "#144=SHAPE_REPRESENTATION('RIGHT',(#52),#14);\n"
                       "#182=SHAPE_REPRESENTATION_RELATIONSHIP('','',#144,#180);");
     }},
};

TEST_F(ImportRoundTripTest, SolidOfTwoProductsIsLoadedAndWrittenOnce) {
  for (const SharedSolidCase& c : kSharedSolidCases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const std::string input = WrittenInput(dir, c.text());
    const XdeStructure original = ReadXdeStructure(input);
    ASSERT_EQ(original.solids, 2);
    const std::string vzt = ImportInMode(input, 1, 1, dir);
    ASSERT_FALSE(vzt.empty());
    GxHandle left = ComponentNamed("LEFT"), right = ComponentNamed("RIGHT");
    ASSERT_TRUE(left && right);
    GxHandle leftRoot = nullptr, rightRoot = nullptr;
    ASSERT_EQ(v3_GetOccTreeRootOccurrence(TreeOf(left), &leftRoot), 0);
    ASSERT_EQ(v3_GetOccTreeRootOccurrence(TreeOf(right), &rightRoot), 0);
    EXPECT_NE(v3_GetOccurrenceUsedRepresentation(leftRoot), nullptr);
    EXPECT_EQ(v3_GetOccurrenceUsedRepresentation(leftRoot), v3_GetOccurrenceUsedRepresentation(rightRoot));
    for (long protocol : {214L, 242L}) {
      SCOPED_TRACE("AP" + std::to_string(protocol));
      const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
      std::unique_ptr<stepkit::Design> design = ExportAndRead(vzt, output, protocol);
      ASSERT_TRUE(design);
      EXPECT_EQ(design->instancesOf(stepkit::entity::manifold_solid_brep).size(), 1u);
      size_t styledFaces = 0;
      for (stepkit::Instance* styled : design->instancesOf(stepkit::entity::styled_item))
        if (stepkit::Instance* item = styled->ref(stepkit::attr::item))
          styledFaces += item->isa(stepkit::entity::advanced_face) ? 1 : 0;
      EXPECT_EQ(styledFaces, 1u);
      const XdeStructure written = ReadXdeStructure(output);
      EXPECT_EQ(written.freeShapes, original.freeShapes);
      EXPECT_EQ(written.parts, original.parts);
      EXPECT_EQ(written.assemblies, original.assemblies);
      EXPECT_EQ(written.components, original.components);
      EXPECT_EQ(written.solids, original.solids);
      ExpectBallsAtZeroAndHundred(output);
    }
  }
}

// A prism of the given height over a closed polygon in the XY plane, in millimetres.
TopoDS_Shape Prism(const std::vector<gp_Pnt>& outline, double height) {
  BRepBuilderAPI_MakePolygon polygon;
  for (const gp_Pnt& p : outline) polygon.Add(p);
  polygon.Close();
  return BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(polygon.Wire()).Face(), gp_Vec(0, 0, height)).Shape();
}

// Small features as other systems write them, made and written by Open CASCADE: each comes
// back with its faces, volume and area, and its surfaces where they were.
struct SmallFeatureCase {
  const char* name;
  TopoDS_Shape (*make)();
  double relative;  // volume and area
};
const SmallFeatureCase kSmallFeatures[] = {
    // a 10 mm block whose top outline turns through three edges of 5 micrometres
    {"three short edges",
     [] {
       return Prism({gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(10, 10, 0), gp_Pnt(5.01, 10, 0),
                     gp_Pnt(5.01, 9.995, 0), gp_Pnt(5.005, 9.995, 0), gp_Pnt(5.0, 10.0, 0), gp_Pnt(0, 10, 0)},
                    10);
     },
     1e-6},
    // a sliver face of 0.003 mm2: a step of 2 micrometres along a 1.5 mm high block
    {"sliver face",
     [] {
       return Prism({gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(10, 5, 0), gp_Pnt(10.002, 5, 0),
                     gp_Pnt(10.002, 10, 0), gp_Pnt(0, 10, 0)},
                    1.5);
     },
     1e-6},
    // every face a B-spline surface, bounded by its edges. The file written carries no
    // parameter curves (by default), and Open CASCADE's own ones for the circles on the flat
    // B-spline discs put each disc's area 5e-6 off: the original measures the same without
    // its parameter curves. The surfaces agree to 1e-6 mm all the same.
    {"cylinder of B-spline faces",
     [] { return BRepBuilderAPI_NurbsConvert(BRepPrimAPI_MakeCylinder(5, 20).Shape()).Shape(); }, 1e-5},
};

TEST_F(ImportRoundTripTest, SmallFeaturesAndBSplineFacesComeThrough) {
  for (const SmallFeatureCase& c : kSmallFeatures) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const std::string input = dir.file("in.stp");
    STEPControl_Writer writer;
    ASSERT_EQ(writer.Transfer(c.make(), STEPControl_AsIs), IFSelect_RetDone);
    ASSERT_EQ(writer.Write(input.c_str()), IFSelect_RetDone);
    const Shape original = ReadShape(input);
    ASSERT_TRUE(original.valid);
    const std::string output = dir.file("out.stp");
    if (!RoundTrip(input, dir, output)) continue;
    const Shape written = ReadShape(output);
    EXPECT_TRUE(written.valid);
    EXPECT_EQ(written.solids, original.solids);
    EXPECT_EQ(written.faces, original.faces);
    EXPECT_NEAR(written.volume, original.volume, c.relative * original.volume);
    EXPECT_NEAR(written.area, original.area, c.relative * original.area);
    EXPECT_LE(SurfaceDeviation(written.faceList, original.faceList), kSurfaceTolerance);
    EXPECT_LE(SurfaceDeviation(original.faceList, written.faceList), kSurfaceTolerance);
  }
}

// The cylinder of B-spline faces with the file's parameter curves carried through: each
// face's edges take the curves on its own surface (a disc's circle is no curve in the
// cylinder's parameters), exchanged with a surface that is turned, so Open CASCADE measures
// every face from them as it measures the original's.
TEST_F(ImportRoundTripTest, ParameterCurvesOfTheFileStayOnTheirOwnFaces) {
  Scratch dir;
  const std::string input = dir.file("in.stp");
  STEPControl_Writer writer;
  ASSERT_EQ(writer.Transfer(kSmallFeatures[2].make(), STEPControl_AsIs), IFSelect_RetDone);
  ASSERT_EQ(writer.Write(input.c_str()), IFSelect_RetDone);
  const std::string output = dir.file("out.stp");
  std::unique_ptr<stepkit::Design> design = RoundTrip(input, dir, output, true);
  ASSERT_TRUE(design);
  EXPECT_EQ(design->instancesOf(stepkit::entity::pcurve).size(), 6u);  // two for each of the three edges
  const Shape original = ReadShape(input), written = ReadShape(output);
  ASSERT_EQ(written.faceList.size(), original.faceList.size());
  for (size_t i = 0; i < original.faceList.size(); ++i) {
    GProp_GProps before, after;
    BRepGProp::SurfaceProperties(original.faceList[i], before, 1e-9);
    BRepGProp::SurfaceProperties(written.faceList[i], after, 1e-9);
    EXPECT_NEAR(after.Mass(), before.Mass(), 1e-9 * before.Mass()) << "face " << i;
  }
}

// A B-spline surface declared a torus: a patch of a torus (R 40, r 10 mm) over 60 by 60
// degrees made by Open CASCADE, its u knots refined to 48 spans, written with the form
// toroidal_surf. `bump` moves the poles of one row outward; its knot spans lie between the
// points of a 12 x 12 parameter grid, so the surface leaves the torus only between them.
// `vertexShift` moves the face's vertices off the patch's corners.
struct DeclaredTorusCase {
  const char* name;
  double bump;         // mm, outward
  double vertexShift;  // mm, along z
  const char* surface;  // the kind written
};
const DeclaredTorusCase kDeclaredTori[] = {
    // the exact patch is written as the torus it declares
    {"exact torus patch", 0.0, 0.0, "toroidal_surface"},
    // 4 micrometres at the poles take the surface 2 off the torus: its B-spline stays
    {"torus patch with a bump between grid points", 0.004, 0.0, "b_spline_surface"},
    // vertices a micrometre off the corners: the poles stay where they are
    {"bumped patch with its vertices off its corners", 0.004, 0.001, "b_spline_surface"},
};

std::string DeclaredTorusPatch(const DeclaredTorusCase& c) {
  Handle(Geom_ToroidalSurface) torus = new Geom_ToroidalSurface(gp_Ax3(), 40, 10);
  Handle(Geom_BSplineSurface) patch =
      GeomConvert::SurfaceToBSplineSurface(new Geom_RectangularTrimmedSurface(torus, 0, M_PI / 3, 0, M_PI / 3));
  const double u0 = patch->UKnot(1), u1 = patch->UKnot(patch->NbUKnots());
  constexpr int kSpans = 48;
  TColStd_Array1OfReal knots(1, kSpans - 1);
  TColStd_Array1OfInteger once(1, kSpans - 1);
  for (int i = 1; i < kSpans; ++i) {
    knots(i) = u0 + (u1 - u0) * i / kSpans;
    once(i) = 1;
  }
  patch->InsertUKnots(knots, once, 1e-12, Standard_False);
  // Pole row 19 of the quadratic, clamped patch bears on spans 16 to 19 of 48 only: between
  // the grid's points at 16/48 and 20/48.
  for (int j = 1; j <= patch->NbVPoles(); ++j) {
    const gp_Pnt p = patch->Pole(19, j);
    const gp_Vec outward = gp_Vec(p.X(), p.Y(), 0).Normalized() * c.bump;
    patch->SetPole(19, j, p.Translated(outward), patch->Weight(19, j));
  }
  STEPControl_Writer writer;
  writer.Transfer(BRepBuilderAPI_MakeFace(patch, 1e-7).Face(), STEPControl_AsIs);
  Scratch dir;
  const std::string made = dir.file("patch.stp");
  if (writer.Write(made.c_str()) != IFSelect_RetDone) return {};
  std::string text = ReadText(made);
  const std::string unspecified = ")),.UNSPECIFIED.,.F.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS";
  const size_t at = text.find(unspecified);
  if (at == std::string::npos) return {};
  text.replace(at, unspecified.size(), ")),.TOROIDAL_SURF.,.F.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS");
  if (c.vertexShift != 0.0) {
    stepkit::NullMessages msgs;
    std::unique_ptr<stepkit::Design> design = stepkit::read(made, {}, msgs);
    if (!design) return {};
    for (stepkit::Instance* vertex : design->instancesOf(stepkit::entity::vertex_point)) {
      stepkit::Instance* point = vertex->ref(stepkit::attr::vertex_geometry);
      const stepkit::Aggregate* xyz = point ? point->agg(stepkit::attr::coordinates) : nullptr;
      if (xyz == nullptr || xyz->size() != 3) return {};
      const std::regex line("#" + std::to_string(point->id()) + R"( = CARTESIAN_POINT\('',\(([^)]*)\)\);)");
      char moved[160];
      std::snprintf(moved, sizeof moved, "#%lu = CARTESIAN_POINT('',(%.15g,%.15g,%.15g));",
                    static_cast<unsigned long>(point->id()), xyz->at(0).untyped().asReal().value_or(0.0),
                    xyz->at(1).untyped().asReal().value_or(0.0),
                    xyz->at(2).untyped().asReal().value_or(0.0) + c.vertexShift);
      text = std::regex_replace(text, line, moved);
    }
  }
  return text;
}

// Control points of the file's B-spline surfaces, row by row.
std::vector<std::array<double, 3>> SurfacePoles(const std::string& path) {
  std::vector<std::array<double, 3>> poles;
  stepkit::NullMessages msgs;
  std::unique_ptr<stepkit::Design> design = stepkit::read(path, {}, msgs);
  if (!design) return poles;
  for (stepkit::Instance* surface : design->instancesOf(stepkit::entity::b_spline_surface)) {
    const stepkit::Aggregate* rows = surface->agg(stepkit::attr::control_points_list);
    for (size_t i = 0; rows != nullptr && i < rows->size(); ++i)
      if (const stepkit::Aggregate* row = rows->at(i).asAggregate())
        for (stepkit::Instance* point : row->refs()) {
          const stepkit::Aggregate* xyz = point->agg(stepkit::attr::coordinates);
          std::array<double, 3> p{0, 0, 0};
          for (size_t k = 0; xyz != nullptr && k < 3 && k < xyz->size(); ++k)
            p[k] = xyz->at(k).untyped().asReal().value_or(0.0);
          poles.push_back(p);
        }
  }
  return poles;
}

TEST_F(ImportRoundTripTest, DeclaredTorusIsWrittenOnlyWhereTheSurfaceIsOne) {
  for (const DeclaredTorusCase& c : kDeclaredTori) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    const std::string input = dir.file("in.stp"), output = dir.file("out.stp");
    {
      const std::string text = DeclaredTorusPatch(c);
      ASSERT_FALSE(text.empty());
      std::ofstream out(input, std::ios::binary);
      out << text;
    }
    if (!RoundTrip(input, dir, output)) continue;
    const std::map<std::string, size_t> kinds = SurfaceKinds(output);
    EXPECT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds.count(c.surface), 1u);
    const Shape original = ReadShape(input), written = ReadShape(output);
    ASSERT_EQ(original.faceList.size(), 1u);
    ASSERT_EQ(written.faceList.size(), 1u);
    EXPECT_NEAR(written.looseArea, original.looseArea, 1e-6 * original.looseArea);
    EXPECT_LE(SurfaceDeviation(written.faceList, original.faceList), kSurfaceTolerance);
    EXPECT_LE(SurfaceDeviation(original.faceList, written.faceList), kSurfaceTolerance);
    if (std::string(c.surface) == "b_spline_surface") {
      const std::vector<std::array<double, 3>> before = SurfacePoles(input), after = SurfacePoles(output);
      ASSERT_EQ(after.size(), before.size());
      double moved = 0;
      for (size_t i = 0; i < before.size(); ++i)
        for (int k = 0; k < 3; ++k) moved = std::max(moved, std::fabs(after[i][k] - before[i][k]));
      EXPECT_LE(moved, 1e-9) << "a pole moved";
    }
  }
}

// Boxes whose files are not in millimetres: the written file declares one length unit and
// gives its coordinates in it, so the solid keeps its size (10 x 20 x 30 mm in metres, and
// 1 x 2 x 3 inches), and it declares the file's own uncertainty (1e-6 m; 1e-5 inch, below
// the smallest tolerance the import works to), as readers heal by it.
struct UnitBox {
  const char* file;
  double farCornerMm[3];
  double uncertaintyMm;
};
const UnitBox kUnitBoxes[] = {
    {"box_metre.stp", {10.0, 20.0, 30.0}, 1e-3},
    {"box_inch.stp", {25.4, 50.8, 76.2}, 2.54e-4},
};

TEST_F(ImportRoundTripTest, BoxesInMetresAndInchesKeepTheirSize) {
  for (const UnitBox& box : kUnitBoxes) {
    SCOPED_TRACE(box.file);
    Scratch dir;
    const std::string output = dir.file("out.stp");
    std::unique_ptr<stepkit::Design> design = RoundTrip(FixturePath(box.file), dir, output);
    ASSERT_TRUE(design);
    // every context declares one length unit, and the points are in it
    std::vector<stepkit::Instance*> contexts = design->instancesOf(stepkit::entity::global_unit_assigned_context);
    ASSERT_FALSE(contexts.empty());
    double mmPerUnit = 0.0;
    for (stepkit::Instance* context : contexts) {
      double length = 0.0, angle = 0.0;
      STEPUtil::GetContextUnitFactors(context->agg(stepkit::attr::units), &length, &angle);
      if (mmPerUnit == 0.0) mmPerUnit = length;
      EXPECT_DOUBLE_EQ(length, mmPerUnit);
      const stepkit::Aggregate* uncertainties = context->agg(stepkit::attr::uncertainty);
      ASSERT_TRUE(uncertainties);
      for (stepkit::Instance* u : uncertainties->refs()) {
        int kind = -1;
        EXPECT_DOUBLE_EQ(STEPUtil::GetNamedUnitFactor(u->ref(stepkit::attr::unit_component), &kind), mmPerUnit);
        const stepkit::Value* value = u->get(stepkit::attr::value_component);
        ASSERT_TRUE(value);
        EXPECT_NEAR(value->untyped().asReal().value_or(0.0) * mmPerUnit, box.uncertaintyMm, 1e-9 * box.uncertaintyMm);
      }
    }
    ASSERT_GT(mmPerUnit, 0.0);
    double far[3] = {0, 0, 0};
    for (stepkit::Instance* point : design->instancesOf(stepkit::entity::cartesian_point)) {
      const stepkit::Aggregate* c = point->agg(stepkit::attr::coordinates);
      ASSERT_TRUE(c);
      for (size_t k = 0; k < 3 && k < c->size(); ++k)
        far[k] = std::max(far[k], c->at(k).untyped().asReal().value_or(0.0) * mmPerUnit);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(far[k], box.farCornerMm[k], 1e-9) << "axis " << k;

    Shape original = ReadShape(FixturePath(box.file)), written = ReadShape(output);
    ASSERT_TRUE(original.read && written.read);
    EXPECT_TRUE(written.valid);
    EXPECT_EQ(written.solids, 1);
    EXPECT_NEAR(written.volume, original.volume, 1e-9 * original.volume);
    EXPECT_NEAR(written.area, original.area, 1e-9 * original.area);
  }
}


// Each instance of the top assemblies of the model: "assembly/instance" -> where it is and its
// layer.
std::map<std::string, std::string> InstancePlacesAndLayers() {
  std::map<std::string, std::string> out;
  for (GxHandle tree : TopTrees()) {
    GxHandle component = nullptr, root = nullptr, first = nullptr;
    if (v3_GetOccTreeComponent(tree, &component) != 0 || v3_GetOccTreeRootOccurrence(tree, &root) != 0 ||
        v3_GetOccurrenceFirstChildOccInst(root, &first) != 0 || !first)
      continue;
    GxHandle instance = first;
    do {
      char name[260] = {};
      v3_GetOccInstName(instance, sizeof name, nullptr, name);
      double m[16] = {};
      v3_GetOccInstTransform(instance, m);
      char at[64];
      std::snprintf(at, sizeof at, "at %g %g %g", m[3] + 0.0, m[7] + 0.0, m[11] + 0.0);
      std::string text = at;
      int layer = -1;
      char* layerText = nullptr;
      if (v3_GetOccInstLayer(instance, &layer) == 0 && layer >= 0) text += " layer " + std::to_string(layer);
      if (v3_GetOccInstLayerText(instance, &layerText) == 0) text += " " + std::string(layerText);
      if (layerText) ax_free(&layerText);
      out[ComponentName(component) + "/" + name] = text;
    } while (v3_GetOccInstNextInParentOccurrence(instance, &instance) == 0 && instance && instance != first);
  }
  return out;
}

// A layer on the mapped item that places an instance is the instance's layer, whichever way the
// item places it: in the occurrence's own shape (on the item or on its styled item), in the
// assembly's shape beside the usage, or alone in an assembly's shape. A second layer of one
// item is said by name. Out again in both protocols, each instance keeps its place and layer
// in our reading, and Open CASCADE's XDE reads one ball placed four times, on those layers.
TEST_F(ImportRoundTripTest, LayersOfMappedItemsStayOnTheirInstances) {
  const bool readLayers = PontrelSettings::ConvertLayer();
  PontrelSettings::SetConvertLayer(true);
  const std::map<std::string, std::string> expected = {
      {"ASM/OWN", "at 100 0 0 layer 7 Pins"},
      {"ASM/STYLED", "at 0 0 40 layer 8 Bolts"},
      {"ASM/PARENT", "at 0 60 0 layer 9 Nuts"},
      {"ASM2/M1", "at 100 0 0 layer 9 Nuts"},
  };
  Scratch dir;
  ResetNotConvertedReports();
  std::string said;
  {
    test_support::ReportCapture capture(1);
    ASSERT_EQ(Import(FixturePath("asm_mapped_layers.stp")), 0);
    said = capture.text();
  }
  EXPECT_EQ(InstancePlacesAndLayers(), expected);
  EXPECT_NE(said.find("Layer \"10\" of mapped_item #152 not kept: the instance it places keeps one layer, \"9\""),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("\"7\" of mapped_item"), std::string::npos) << said;
  const std::string vzt = dir.file("model.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (long protocol : {214L, 242L}) {
    SCOPED_TRACE("AP" + std::to_string(protocol));
    const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
    ASSERT_EQ(ExportVzt(vzt, output, protocol), 0);
    SetUp();
    ASSERT_EQ(Import(output), 0);
    EXPECT_EQ(InstancePlacesAndLayers(), expected);

    const XdeStructure xde = ReadXdeStructure(output);
    EXPECT_EQ(xde.freeShapes, 2);
    EXPECT_EQ(xde.parts, 1);
    EXPECT_EQ(xde.assemblies, 2);
    EXPECT_EQ(xde.components, 4);
    EXPECT_EQ(xde.solids, 4);
    test_support::XdeDocument doc(output, test_support::XdeRead::Styles);
    ASSERT_TRUE(doc.ok());
    TDF_LabelSequence layers;
    doc.Layers()->GetLayerLabels(layers);
    std::set<std::string> names;
    for (Standard_Integer i = 1; i <= layers.Length(); ++i) {
      TCollection_ExtendedString name;
      doc.Layers()->GetLayer(layers.Value(i), name);
      names.insert(TCollection_AsciiString(name).ToCString());
    }
    EXPECT_EQ(names, (std::set<std::string>{"7", "8", "9"}));
  }
  PontrelSettings::SetConvertLayer(readLayers);
}

// Each instance of the top assemblies of the model: "name | usage id | where it is" (the id
// "-" when the instance keeps none).
std::multiset<std::string> InstanceNamesAndIds() {
  std::multiset<std::string> out;
  for (GxHandle tree : TopTrees()) {
    GxHandle root = nullptr, first = nullptr;
    if (v3_GetOccTreeRootOccurrence(tree, &root) != 0 || v3_GetOccurrenceFirstChildOccInst(root, &first) != 0 ||
        !first)
      continue;
    GxHandle instance = first;
    do {
      char name[260] = {};
      v3_GetOccInstName(instance, sizeof name, nullptr, name);
      char* id = nullptr;
      const std::string usageId = v3_GetOccInstUsageId(instance, &id) == 0 && id ? id : "-";
      if (id) ax_free(&id);
      double m[16] = {};
      v3_GetOccInstTransform(instance, m);
      out.insert(std::string(name) + " | " + usageId + " | at " + std::to_string(static_cast<int>(m[3])));
    } while (v3_GetOccInstNextInParentOccurrence(instance, &instance) == 0 && instance && instance != first);
  }
  return out;
}

// A part placed three times by usages whose names repeat (as Open CASCADE names them) and whose
// ids differ: each instance keeps its usage's id beside its name, and the export writes that id
// back (a quote in it too), so that the written ids stay apart; a usage without an id is
// identified by its name, as before. Read again, the output gives the same instances.
TEST_F(ImportRoundTripTest, InstancesKeepTheirUsageIds) {
  const std::multiset<std::string> expected = {
      "=>[0:1:1:3] | NAUO1 | at 10",
      "=>[0:1:1:3] | NAUO'2 | at 20",
      "Loose | - | at 30",
  };
  ASSERT_EQ(Import(FixturePath("asm_usage_ids.stp")), 0);
  EXPECT_EQ(InstanceNamesAndIds(), expected);
  Scratch dir;
  const std::string vzt = dir.file("model.vzt");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (long protocol : {214L, 242L}) {
    SCOPED_TRACE("AP" + std::to_string(protocol));
    const std::string output = dir.file("out" + std::to_string(protocol) + ".stp");
    ASSERT_EQ(ExportVzt(vzt, output, protocol), 0);
    stepkit::NullMessages msgs;
    std::unique_ptr<stepkit::Design> design = stepkit::read(output, {}, msgs);
    ASSERT_TRUE(design);
    std::multiset<std::string> usages;
    for (stepkit::Instance* usage : design->instancesOf(stepkit::entity::next_assembly_usage_occurrence))
      usages.insert(std::string(usage->str(stepkit::attr::id).value_or("?")) + " " +
                    std::string(usage->str(stepkit::attr::name).value_or("?")));
    EXPECT_EQ(usages, (std::multiset<std::string>{"NAUO1 =>[0:1:1:3]", "NAUO'2 =>[0:1:1:3]", "Loose Loose"}));
    SetUp();
    ASSERT_EQ(Import(output), 0);
    std::multiset<std::string> again = expected;
    // The usage written without an id of its own now has its name as id.
    again.erase("Loose | - | at 30");
    again.insert("Loose | Loose | at 30");
    EXPECT_EQ(InstanceNamesAndIds(), again);
  }
}

}  // namespace
