// Parts and assemblies through the whole export road (neutral file in, STEP file out), read
// back by Open CASCADE: load checks, shape checks, volume and area against the closed forms,
// and instance placements.
#include "G2SPath.h"
#include "PontrelRunContext.h"
#include "export_geometry_run.h"

using namespace gtest_models;

namespace {

// One row of the shape test. A null entity name skips the check for it, and the volume returned by
// build decides whether a solid (above 0) or an open surface model is expected.
struct ShapeCase {
  const char* name;
  std::function<Expected(PartBuilder&)> build;
  const char* analyticSurface;  // entity written with the analytic mask, or null
  const char* analyticCurve;
  // Expected both as advanced_face entities in the file and as faces seen by Open CASCADE.
  int faces;
};

// The saddle has no analytic surface to look for but is still bounded by lines. The hollow box
// counts 12 faces, 6 outside and 6 around the void; the open box lacks one of its 6.
const ShapeCase kShapes[] = {
    {"box",
     [](PartBuilder& b) {
       const double lo[3] = {0, 0, 0}, hi[3] = {10, 20, 30};
       return BuildBox(b, lo, hi);
     },
     "plane", "line", 6},
    {"pipe", [](PartBuilder& b) { return BuildPipe(b); }, "cylindrical_surface", "circle", 4},
    {"sphere", [](PartBuilder& b) { return BuildSphere(b); }, "spherical_surface", "circle", 1},
    {"frustum", [](PartBuilder& b) { return BuildFrustum(b); }, "conical_surface", "circle", 3},
    {"torus", [](PartBuilder& b) { return BuildTorus(b); }, "toroidal_surface", "circle", 1},
    {"saddle", [](PartBuilder& b) { return BuildSaddle(b); }, nullptr, "line", 1},
    {"hollow box", [](PartBuilder& b) { return BuildBoxWithVoid(b); }, "plane", "line", 12},
    {"open box", [](PartBuilder& b) { return BuildOpenBox(b); }, "plane", "line", 5},
};

// The neutral model is shared state of the process, so it is cleared on both sides of a test;
// nothing built by one test may reach the next.
class ExportGeometry : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }
  Scratch dir_;
};

// The tolerance is relative: for an expected 12000 it allows 0.012. An expected value of 0 would
// leave no tolerance at all.
void ExpectNear(double expected, double actual, const std::string& what) {
  EXPECT_NEAR(expected, actual, 1e-6 * std::fabs(expected)) << what;
}

// Exports each shape four times, under two protocols with and without the analytic mask, and
// checks the file twice: by its entities and by the geometry Open CASCADE makes of it. Options
// takes 3 for AP214 and 4 for AP242.
TEST_F(ExportGeometry, EveryShapeKeepsItsVolumeAndAreaUnderAP214AndAP242) {
  for (const ShapeCase& c : kShapes)
    for (int protocol : {3, 4})
      for (bool analytic : {true, false}) {
        const std::string what = std::string(c.name) + (protocol == 3 ? " AP214" : " AP242") +
                                 (analytic ? " analytic" : " B-spline");
        SCOPED_TRACE(what);
        // SetUp runs once per test and not per round of the loop, so the shape of the previous
        // round has to be cleared here.
        ax_clrall();
        PartBuilder b(c.name);
        const Expected expected = c.build(b);
        ASSERT_TRUE(b.ok());
        // Building the body is not enough: its tree has to be attached to the model, or the export
        // would have no part to write.
        ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
        const std::string out = dir_.file("shape.stp");
        const ExportRun run = Export(dir_, out, Options(protocol, analytic));
        ASSERT_EQ(0, run.read);
        ASSERT_EQ(0, run.write) << run.report;
        EXPECT_EQ(std::string::npos, run.report.find("failed to convert")) << run.report;

        auto design = ReadBack(out);
        ASSERT_TRUE(design);
        EXPECT_EQ(static_cast<std::size_t>(c.faces), Count(*design, "advanced_face"));
        // A closed shape must come out as a B-rep solid and not as a surface model; an open one
        // the other way round, with a single open shell.
        if (expected.volume > 0) {
          EXPECT_EQ(1u, Count(*design, "advanced_brep_shape_representation"));
          EXPECT_EQ(0u, Count(*design, "shell_based_surface_model"));
        } else {
          EXPECT_EQ(1u, Count(*design, "manifold_surface_shape_representation"));
          EXPECT_EQ(1u, Count(*design, "open_shell"));
        }
        if (analytic) {
          if (c.analyticSurface) {
            EXPECT_LT(0u, Count(*design, c.analyticSurface));
          }
          if (c.analyticCurve) {
            EXPECT_LT(0u, Count(*design, c.analyticCurve));
          }
        } else {
          // elementary_surface and conic are supertypes, and Count takes subtypes in. A zero
          // therefore rules out planes, cylinders, cones, spheres and tori, and circles with the
          // other conics.
          EXPECT_EQ(0u, Count(*design, "elementary_surface"));
          EXPECT_EQ(0u, Count(*design, "conic"));
          EXPECT_EQ(0u, Count(*design, "line"));
          EXPECT_LT(0u, Count(*design, "b_spline_surface_with_knots"));
        }

        const OcctResult occt = ReadWithOcct(out);
        ASSERT_TRUE(occt.loaded);
        EXPECT_EQ(0, occt.fails) << occt.failLog;
        EXPECT_TRUE(occt.valid);
        EXPECT_EQ(c.faces, occt.faces);
        // The area is compared for open and closed shapes alike. With B-splines it also shows that
        // the rational nets still describe the round shapes exactly enough.
        ExpectNear(expected.area, occt.area, "area");
        if (expected.volume > 0) {
          EXPECT_EQ(1, occt.solids);
          ExpectNear(expected.volume, occt.volume, "volume");
        } else {
          EXPECT_EQ(0, occt.solids);
        }
      }
}

}  // namespace

namespace {

// A box part placed twice: once as it is, once turned a quarter about z and moved.
TEST_F(ExportGeometry, AnAssemblyPlacesItsPartTwiceWhereTheModelHasThem) {
  // Row by row, with the move in the last column: (x, y, z) goes to (100 - y, x, z). The centre
  // (5, 10, 15) thus lands on (90, 5, 15).
  const double turned[16] = {0, -1, 0, 100, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int protocol : {3, 4}) {
    SCOPED_TRACE(protocol);
    ax_clrall();
    GxbPart part;
    ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
    GxbAssembly assembly;
    ASSERT_EQ(0, gxbCreateAssemblyOfTwo("Pair", part, nullptr, turned, &assembly));
    const std::string out = dir_.file("pair.stp");
    const ExportRun run = Export(dir_, out, Options(protocol, true));
    ASSERT_EQ(0, run.write) << run.report;

    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    EXPECT_EQ(2u, Count(*design, "next_assembly_usage_occurrence"));
    EXPECT_EQ(2u, Count(*design, "context_dependent_shape_representation"));
    // Two occurrences but one solid: the instances refer to the same part instead of each carrying
    // a copy.
    EXPECT_EQ(1u, Count(*design, "manifold_solid_brep")) << "the part is written once";
    for (stepkit::Instance* nauo : design->instancesOf(stepkit::entity::next_assembly_usage_occurrence))
      EXPECT_TRUE(nauo->ref(stepkit::attr::relating_product_definition) &&
                  nauo->ref(stepkit::attr::related_product_definition));

    OcctResult occt = ReadWithOcct(out);
    ASSERT_TRUE(occt.loaded);
    EXPECT_EQ(0, occt.fails) << occt.failLog;
    EXPECT_TRUE(occt.valid);
    ASSERT_EQ(2, occt.solids);
    // Two boxes of 10 x 20 x 30 make 2 x 6000.
    ExpectNear(12000.0, occt.volume, "volume");
    // The box is 10 x 20 x 30 from the origin: centre (5, 10, 15), turned to (-10, 5, 15).
    std::vector<std::array<double, 3>> expected = {{5, 10, 15}, {90, 5, 15}};
    // The order of the solids is not part of what is tested. The arrays compare by x first, which
    // puts 5 before 90 as in the expected list.
    std::sort(occt.centres.begin(), occt.centres.end());
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(expected[i][k], occt.centres[i][k], 1e-6) << i << "," << k;
  }
}

// With mirrored instances allowed, a mirror keeps its handedness: the instance is placed by a
// transformation operator whose axes are those of the matrix.
TEST_F(ExportGeometry, AMirroredInstanceStaysMirrored) {
  // Turns x over and leaves y and z, so the determinant is -1 and no rotation can stand in for it.
  const double mirrored[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  GxbAssembly assembly;
  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("Pair", part, nullptr, mirrored, &assembly));
  ov_TzVztToStepOpt options = Options(4, true);
  // The operator checked below is expected under this option.
  options.AllowMirrorInstance = true;
  const std::string out = dir_.file("mirror.stp");
  const ExportRun run = Export(dir_, out, options);
  ASSERT_EQ(0, run.write) << run.report;
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  // The plain instance keeps the usual transformation; the mirrored one is the single operator
  // looked up next.
  EXPECT_EQ(1u, Count(*design, "item_defined_transformation"));
  const auto operators = design->instancesOf(stepkit::entity::cartesian_transformation_operator_3d);
  ASSERT_EQ(1u, operators.size());
  // A missing axis gives an empty list, which the size check below catches before the components
  // are indexed.
  auto axis = [&](const char* name) {
    stepkit::Instance* d = operators[0]->ref(name);
    return d ? d->agg(stepkit::attr::direction_ratios)->reals() : std::vector<double>{};
  };
  const std::vector<double> x = axis("axis1"), y = axis("axis2"), z = axis("axis3");
  ASSERT_TRUE(x.size() == 3 && y.size() == 3 && z.size() == 3);
  // The triple product of the axes. With x = (-1,0,0), y = (0,1,0) and z = (0,0,1) it is -1 x (1 x
  // 1 - 0) = -1; a placement that lost the mirror would give +1.
  const double det = x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                     x[2] * (y[0] * z[1] - y[1] * z[0]);
  EXPECT_DOUBLE_EQ(-1.0, det);
  // The determinant alone would also be -1 with y or z turned over, so the flipped axis is checked
  // by itself.
  EXPECT_EQ((std::vector<double>{-1, 0, 0}), x);
  const OcctResult occt = ReadWithOcct(out);
  ASSERT_TRUE(occt.loaded);
  EXPECT_EQ(0, occt.fails) << occt.failLog;
  EXPECT_EQ(2, occt.solids);
}

}  // namespace

namespace {

// Keeps duplicates and sorts them next to each other, which lets a caller reduce the list with
// std::unique. An entity without a name shows up as "?".
std::vector<std::string> Names(const stepkit::Design& d, const char* type) {
  std::vector<std::string> names;
  for (stepkit::Instance* i : d.instancesOf(type)) names.emplace_back(i->str(stepkit::attr::name).value_or("?"));
  std::sort(names.begin(), names.end());
  return names;
}

// Edges and vertices are written once and shared by the faces that use them; reversed face
// uses turn same_sense and the bound orientation over, except where the written surface's
// natural normal already points the face's way.
TEST_F(ExportGeometry, TopologyIsSharedAndFacesKeepTheirSense) {
  PartBuilder b("pipe");
  BuildPipe(b);
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
  const std::string out = dir_.file("pipe.stp");
  ASSERT_EQ(0, Export(dir_, out, Options(4, true)).write);
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  // Four circles and one seam on each of the two side faces.
  EXPECT_EQ(6u, Count(*design, "edge_curve"));
  EXPECT_EQ(4u, Count(*design, "vertex_point"));
  // The side faces use two circles and their seam twice, 2 x 4 = 8, and the two caps have two
  // loops of one edge each, 4 more. That is 12 uses of 6 edges, two for each.
  EXPECT_EQ(12u, Count(*design, "oriented_edge")) << "four uses on each side face, one per cap loop";
  int reversedPlanes = 0, reversedCylinders = 0;
  for (stepkit::Instance* face : design->instancesOf(stepkit::entity::advanced_face)) {
    const bool same = face->boolean(stepkit::attr::same_sense).value_or(true);
    stepkit::Instance* surface = face->ref(stepkit::attr::face_geometry);
    ASSERT_TRUE(surface);
    const stepkit::Aggregate* bounds = face->agg(stepkit::attr::bounds);
    ASSERT_TRUE(bounds && !bounds->empty());
    // The bound orientation has to follow same_sense. A missing orientation is read as the
    // opposite of it, so that it fails the comparison instead of passing by default.
    for (stepkit::Instance* bound : bounds->refs())
      EXPECT_EQ(same, bound->boolean(stepkit::attr::orientation).value_or(!same));
    if (!same && surface->isa(stepkit::entity::plane)) ++reversedPlanes;
    if (!same && surface->isa(stepkit::entity::cylindrical_surface)) ++reversedCylinders;
  }
  // The counts fix which faces are turned over: one plane and one cylinder, the other two faces
  // keeping their sense.
  EXPECT_EQ(1, reversedPlanes) << "the bottom face";
  EXPECT_EQ(1, reversedCylinders) << "the hole";
  // The caps' outer bounds come first.
  EXPECT_EQ(4u, Count(*design, "face_outer_bound"));
  // One bound on each side face and two on each cap. face_outer_bound is a subtype, so the 6 are
  // the 4 outer bounds and the 2 inner loops of the caps.
  EXPECT_EQ(6u, Count(*design, "face_bound"));
}

// Shells give their faces a name unique in the design: the volume's name, then with a counter.
TEST_F(ExportGeometry, FacesInheritUniqueShellNames) {
  // Names must come from the volumes here, so the conversion of the faces' own names is switched
  // off.
  ov_TzVztToStepOpt options = Options(4, true);
  options.ConvertFaceName = false;
  options.UseVolumeNameAsFaceName = true;
  PartBuilder b("trio");
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  // The boxes lie in the same place on purpose of the names alone: two volumes compete for "V" and
  // two for the part's name.
  for (const char* name : {"V", "V", "", ""}) {
    b.Volume(name);
    AddBoxShell(b, b.Shell(1), lo, hi, true);
  }
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
  const std::string out = dir_.file("trio.stp");
  const ExportRun run = Export(dir_, out, options);
  ASSERT_EQ(0, run.write) << run.report;
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  std::vector<std::string> names = Names(*design, "advanced_face");
  // The faces of a shell share one name, so the list shrinks to one entry per shell. It works
  // because Names returns it sorted.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Unnamed volumes take the part's name, so their shells go on from "trio".
  EXPECT_EQ((std::vector<std::string>{"V", "V1", "trio", "trio1"}), names);
  EXPECT_EQ(4u, Count(*design, "manifold_solid_brep"));
  EXPECT_EQ(1u, Count(*design, "advanced_brep_shape_representation")) << "solids share one representation";
}

// Open shells on a layer get a layer assignment named by the layer number; the shells of two
// parts share one, though the first part is already written out when the second is converted.
TEST_F(ExportGeometry, OpenShellsGoOnTheirVolumesLayer) {
  // Two parts, each with one volume put on layer 5, so that the shells to be assigned come from
  // different parts.
  for (const char* name : {"tray", "lid"}) {
    PartBuilder b(name);
    BuildOpenBox(b);
    ASSERT_TRUE(b.ok());
    int count = 0;
    GxHandle* volumes = nullptr;
    ASSERT_EQ(0, ax_GetAllVolume(b.body, &count, &volumes));
    ASSERT_EQ(1, count);
    ASSERT_EQ(0, ax_SetVolLayer(volumes[0], 5));
    // The array belongs to the caller and is freed once the handle in it has been used.
    ax_free(&volumes);
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
  }
  const std::string vzt = dir_.file("trays.vzt");
  // The model is written out once and exported twice from that file, so both rounds start from the
  // same input.
  ASSERT_EQ(0, ax_WriteVzt(vzt.c_str()));
  std::string written[2];
  for (bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "written whole");
    const std::string out = dir_.file("tray.stp");
    // Filled during the export through a pointer in the context. Counts and context are declared
    // before the binding, so they are destroyed after it.
    OutputStreamCounts counts;
    PontrelRunContext tuned;
    tuned.knobs.streaming = streamed;
    tuned.knobs.streamSeen = &counts;
    PontrelRunBinding bound(tuned);
    ov_TzVztToStepOpt options = Options(4, true);
    ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
    const ExportRun run = test_support::RunExport(vzt, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    // Shows that the knob took effect; without this check both rounds could take the same road and
    // the final comparison would prove nothing.
    EXPECT_EQ(counts.streamed, streamed);
    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    const auto assignments = design->instancesOf(stepkit::entity::presentation_layer_assignment);
    ASSERT_EQ(1u, assignments.size());
    EXPECT_EQ("5", assignments[0]->str(stepkit::attr::name).value_or(""));
    EXPECT_EQ("Layer 5", assignments[0]->str(stepkit::attr::description).value_or(""));
    const auto items = assignments[0]->agg(stepkit::attr::assigned_items)->refs();
    // Both shells hang on the one assignment. A streamed export that closed it with the first part
    // would list one.
    ASSERT_EQ(2u, items.size());
    for (stepkit::Instance* item : items) EXPECT_TRUE(item->isa(stepkit::entity::open_shell));
    // The time of writing would differ between the rounds, so it is replaced by a fixed text
    // before the designs are compared.
    design->header().timeStamp = "stamp";
    stepkit::NullMessages msgs;
    written[streamed ? 0 : 1] = stepkit::writeString(*design, {}, msgs);
  }
  // What is compared is each design read back and written again, so streamed and whole output must
  // hold the same entities in the same form.
  EXPECT_EQ(written[0], written[1]);
}

// A loop without edge uses is no bound: it is reported and its face left out, never written
// as an empty loop or a face without bounds.
TEST_F(ExportGeometry, AnEmptyLoopIsReportedNotWritten) {
  // Starts from a good box and spoils one face: its first loop is deleted and a loop without edges
  // put in its place.
  PartBuilder b("broken");
  const double lo[3] = {0, 0, 0}, hi[3] = {10, 20, 30};
  BuildBox(b, lo, hi);
  int count = 0;
  GxHandle* faces = nullptr;
  ASSERT_EQ(0, ax_GetAllFaceInBody(b.body, &count, &faces));
  ASSERT_EQ(6, count);
  // The handle is copied out before the array that holds it is freed.
  GxHandle face = faces[0];
  ax_free(&faces);
  GxHandle* loops = nullptr;
  ASSERT_EQ(0, ax_GetFaceAllLoop(face, &count, &loops));
  ax_dellop(1, loops[0]);
  ax_free(&loops);
  GxHandle empty = nullptr;
  ASSERT_EQ(0, ax_addlop2(face, -1, &empty));
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
  const std::string out = dir_.file("broken.stp");
  const ExportRun run = Export(dir_, out, Options(4, true));
  // The loss of a face does not make the export fail. It is visible in the report alone, which is
  // why the two messages are checked.
  ASSERT_EQ(0, run.write);
  EXPECT_NE(std::string::npos, run.report.find("failed to convert a loop")) << run.report;
  EXPECT_NE(std::string::npos, run.report.find("failed to convert a face")) << run.report;
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  // Six faces less the spoiled one.
  EXPECT_EQ(5u, Count(*design, "advanced_face"));
  for (stepkit::Instance* loop : design->instancesOf(stepkit::entity::edge_loop))
    EXPECT_FALSE(loop->agg(stepkit::attr::edge_list)->empty());
}

// Tessellated-only output leaves the B-rep out.
TEST_F(ExportGeometry, TessellatedOnlyOutputWritesNoBrep) {
  PartBuilder b("box");
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  BuildBox(b, lo, hi);
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
  ov_TzVztToStepOpt options = Options(4, true);
  // Selects tessellated geometry without the B-rep; Options leaves other settings as in the tests
  // above.
  options.ConvertGeometryType = 2;
  const std::string out = dir_.file("tess.stp");
  ASSERT_EQ(0, Export(dir_, out, options).write);
  auto design = ReadBack(out);
  ASSERT_TRUE(design);
  EXPECT_EQ(0u, Count(*design, "manifold_solid_brep"));
  EXPECT_EQ(0u, Count(*design, "advanced_brep_shape_representation"));
  // Count takes subtypes in, so the B-rep representations are subtracted. The one left shows that
  // the part still has a representation to hang on.
  EXPECT_EQ(1u, Count(*design, "shape_representation") - Count(*design, "advanced_brep_shape_representation"));
  EXPECT_EQ(0u, Count(*design, "mechanical_design_geometric_presentation_representation"));
}

}  // namespace

namespace {

// Inch output scales every length and the parameters of planes, but not those of B-spline
// surfaces: the shape read back (in millimetres) is the model's.
TEST_F(ExportGeometry, InchOutputKeepsTheShape) {
  // Both rounds are needed: a missed scale on radii shows with analytic surfaces, one on control
  // points with B-splines.
  for (bool analytic : {true, false}) {
    SCOPED_TRACE(analytic ? "analytic" : "B-spline");
    ax_clrall();
    PartBuilder b("pipe");
    const Expected expected = BuildPipe(b);
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(0, v3_AttachModelOccTree(Model3(), b.tree));
    ov_TzVztToStepOpt options = Options(4, analytic);
    options.LengthUnit = 1;
    const std::string out = dir_.file("inch.stp");
    const ExportRun run = Export(dir_, out, options);
    ASSERT_EQ(0, run.write) << run.report;
    auto design = ReadBack(out);
    ASSERT_TRUE(design);
    bool inch = false;
    // A file may hold several conversion based units, so it is enough that one of them is the
    // inch.
    for (stepkit::Instance* unit : design->instancesOf(stepkit::entity::conversion_based_unit))
      inch = inch || unit->str(stepkit::attr::name).value_or("") == "INCH";
    EXPECT_TRUE(inch);
    // Without curves in parameter space the round would not touch the rule that B-spline
    // parameters stay unscaled.
    if (!analytic) {
      EXPECT_LT(0u, Count(*design, "pcurve"));
    }
    const OcctResult occt = ReadWithOcct(out);
    ASSERT_TRUE(occt.loaded);
    EXPECT_TRUE(occt.valid);
    // Open CASCADE gives millimetres again, so the model's own values are expected. A missing
    // factor would put the area off by 25.4 x 25.4 = 645.16 and the volume by about 16387, far
    // beyond the tolerance.
    ExpectNear(expected.volume, occt.volume, "volume");
    ExpectNear(expected.area, occt.area, "area");
  }
}

}  // namespace
