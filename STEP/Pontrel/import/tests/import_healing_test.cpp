// Healing after an import: tolerances from the options and their report, the seam modes and
// the gap-based seam tolerances, the loop topology levels, and the result codes, with each
// neutral-model operation made to fail in turn through the healing table.
#include <cstdlib>
#include <string>

#include "PontrelRunContext.h"
#include "S2GHealing.h"
#include "body_fixtures.h"
#include "gux_heal.h"
#include "import_test_support.h"

using namespace importtest;
using namespace body_fixtures;

namespace {

int Fail0() { return 7; }
int FailBody(GxHandle) { return 7; }
int FailBodyInt(GxHandle, int) { return 7; }
int FailBodyTol(GxHandle, const double*) { return 7; }
int FailSurfaceType(GxHandle, double, int) { return 7; }
int FailSeam(GxHandle, double, int) { return 7; }
int FailNormalise(const double*, GxHandle) { return 7; }

int g_directionCalls = 0;
int CountDirection(GxHandle, int) {
  ++g_directionCalls;
  return 0;
}

class ImportHealingTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    ops = DefaultS2GHealOps();
    tuned.knobs.healOps = &ops;
    unsetenv("ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT");
    ax_stdbfg(0);
  }
  void TearDown() override {
    ax_stdbfg(0);
    ax_clrall();
  }
  // Heals the model as it stands with the seam mode given; the messages in *out.
  int32_t Heal(int32_t seamMode, std::string* out = nullptr) {
    STEP2GUX driver(options);
    driver.Run().units = run.units;
    driver.SeamMode = seamMode;
    testing::internal::CaptureStdout();
    const int32_t rc = driver.PostProcessHealing();
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return rc;
  }
  // The healing operations of the runs made here, which a test makes fail.
  S2GHealOps ops = DefaultS2GHealOps();
  PontrelRunContext tuned;
  PontrelRunBinding bound{tuned};
};

TEST_F(ImportHealingTest, EachFailingStepGivesItsCode) {
  struct Case {
    const char* what;
    int32_t seamMode;
    void (*breakIt)(S2GHealOps&);
    void (*options)(ov_TzStepToVztOpt&);
    int32_t code;
  };
  const Case cases[] = {
      {"nothing fails", 2, [](S2GHealOps&) {}, nullptr, 0},
      {"default tolerances", 2, [](S2GHealOps& o) { o.SetDefaultTolerance = Fail0; }, nullptr, 10},
      {"surface kinds", 2, [](S2GHealOps& o) { o.CheckSurfaceTypeInBody = FailSurfaceType; }, nullptr, 110},
      {"degenerate curves", 2, [](S2GHealOps& o) { o.CreateDegenerateCurvesInBody = FailBodyTol; }, nullptr, 210},
      {"revolution seams, mode 0", 0, [](S2GHealOps& o) { o.AdjustSeamOfRevSrfInBody = FailBodyInt; }, nullptr, 310},
      {"revolution seams, mode 1", 1, [](S2GHealOps& o) { o.AdjustSeamOfRevSrfInBody = FailBodyInt; }, nullptr, 320},
      {"revolution seams, mode 2", 2, [](S2GHealOps& o) { o.AdjustSeamOfRevSrfInBody = FailBodyInt; }, nullptr, 320},
      {"two outer loops, mode 1", 1, [](S2GHealOps& o) { o.CreateSeamInBody = FailSeam; }, nullptr, 330},
      {"seams, mode 2", 2, [](S2GHealOps& o) { o.CreateSeamInBody = FailSeam; },
       [](ov_TzStepToVztOpt& o) { o.CreateSeamTolerance = 0.02; }, 340},
      {"seams of mode 2 are not made in mode 0", 0, [](S2GHealOps& o) { o.CreateSeamInBody = FailSeam; }, nullptr, 0},
      {"outer loops", 2, [](S2GHealOps& o) { o.SeparateOuterLoopsInBody = FailBody; },
       [](ov_TzStepToVztOpt& o) { o.CheckLoopType = 1; }, 410},
      {"outer loops not asked for", 2, [](S2GHealOps& o) { o.SeparateOuterLoopsInBody = FailBody; },
       [](ov_TzStepToVztOpt& o) { o.CheckLoopType = 0; }, 0},
      {"degenerate curves and outer loops: the later step decides", 2,
       [](S2GHealOps& o) {
         o.CreateDegenerateCurvesInBody = FailBodyTol;
         o.SeparateOuterLoopsInBody = FailBody;
       },
       [](ov_TzStepToVztOpt& o) { o.CheckLoopType = 1; }, 410},
      {"full healing", 2, [](S2GHealOps& o) { o.FullHealing = Fail0; },
       [](ov_TzStepToVztOpt& o) { o.HealLevel2Flag = true; }, 910},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    makeSeamlessTube(5, 2, 10, 0);
    if (c.options) c.options(options);
    c.breakIt(ops);
    EXPECT_EQ(c.code, Heal(c.seamMode));
  }
}

TEST_F(ImportHealingTest, HealLevelZeroDoesNothingAndSaysNothing) {
  SeamlessTube t = makeSeamlessTube(5, 2, 10, 0);
  options.HealLevel0Flag = true;
  ops.SetDefaultTolerance = Fail0;
  std::string out;
  EXPECT_EQ(0, Heal(2, &out));
  EXPECT_EQ("", out);
  EXPECT_EQ(2, loopCount(t.faces[0]));
}

TEST_F(ImportHealingTest, TolerancesFromTheOptionsAndTheirReport) {
  ax_SetDefaultTolerance();
  double libraryPoint = 0;
  ax_GetModelTolerance(ax_GetModel(), 0, &libraryPoint);
  struct Case {
    double point, approximation;
    double contextTolerance;  // uncertainty of the last context read, file units (mm)
    double wantPoint, wantApproximation;
  } cases[] = {
      {0, 0, 0.001, libraryPoint, 0.005},  // defaults: the library's point tolerance, 0.01 / 2
      {-1, 0, 0.01, 0.01, 0.005},          // the file's own tolerance
      {-1, 0.003, 0.01, 0.01, 0.003},      // an approximation tolerance of its own wins
      {0.02, 0, 0.001, 0.02, 0.01},
      {1e-7, 1e-7, 0.001, libraryPoint, 0.005},  // too small to use
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point << " " << c.approximation);
    SetUp();
    options.PointTolerance = c.point;
    options.ApproximationTolerance = c.approximation;
    run.units.lengthFactor = 1.0;
    run.units.pointTolerance = c.contextTolerance;
    ASSERT_EQ(0, Heal(0));
    double point = 0, approximation = 0;
    ax_GetModelTolerance(ax_GetModel(), 0, &point);
    ax_GetModelTolerance(ax_GetModel(), 2, &approximation);
    EXPECT_DOUBLE_EQ(c.wantPoint, point);
    EXPECT_DOUBLE_EQ(c.wantApproximation, approximation);
  }
  // The report, at debug level 2, in its order.
  SetUp();
  options.MergeTolerance = 0.25;
  options.AngleTolerance = 0.5;
  ax_stdbfg(2);
  std::string out;
  ASSERT_EQ(0, Heal(0, &out));
  const char* lines[] = {"INFO   :   Used Tolerance \n",       "INFO   :   Point Tolerance = ",
                         "INFO   :   Approximate Tolerance = 0.005000\n", "INFO   :   Merge Tolerance = 0.250000\n",
                         "INFO   :   Short Curve Tolerance = ",  "INFO   :   Small Segment Tolerance = ",
                         "INFO   :   Angle Tolerance = 0.500000\n"};
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(std::string::npos, found) << line << "\n" << out;
    at = found;
  }
  // Below debug level 2 there is no report.
  SetUp();
  ASSERT_EQ(0, Heal(0, &out));
  EXPECT_EQ(std::string::npos, out.find("Used Tolerance"));
}

TEST_F(ImportHealingTest, SeamModes) {
  struct Case {
    const char* what;
    int32_t seamMode;
    double seamTolerance;
    bool legacy;
    bool outerLoopsMarked;
    bool gapStepFails;
    bool seamed;
    const char* message;  // shown
    const char* absent;   // not shown
  };
  const Case cases[] = {
      {"mode 0: no seams", 0, -1, false, false, false, false, nullptr, "Imprinting seams"},
      {"mode 1: loops not marked outer", 1, -1, false, false, false, false,
       "Imprinting seams only between 2 outer loops.", nullptr},
      {"mode 1: two outer loops", 1, -1, false, true, false, true, "Imprinting seams only between 2 outer loops.",
       nullptr},
      {"mode 2: tolerance given", 2, 0.02, false, false, false, true, "Imprinting seams... (Tolerance: 0.02mm)",
       "edge-surface gap"},
      {"mode 2: legacy tolerance", 2, -1, true, false, false, true, "Imprinting seams... (Tolerance: 0.016mm)",
       "edge-surface gap"},
      {"mode 2: from the gap of each face", 2, -1, false, false, false, true,
       "Imprinting seams using a tolerance based on edge-surface gap for each face...", "(Tolerance:"},
      {"mode 2: gap pass fails, legacy retry", 2, -1, false, false, true, true,
       "Failed in imprinting seams. Retry with legacy method...", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SeamlessTube t = makeSeamlessTube(5, 2, 10, 0.3, c.outerLoopsMarked ? 0 : -1);
    options.CreateSeamTolerance = c.seamTolerance;
    options.CreateSeamToleranceInLegacyMode = c.legacy;
    if (c.gapStepFails) ops.NormalizeSurfInBody = FailNormalise;
    std::string out;
    EXPECT_EQ(0, Heal(c.seamMode, &out));
    EXPECT_EQ(c.seamed ? 1 : 2, loopCount(t.faces[0]));
    if (c.message) {
      EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    }
    if (c.absent) {
      EXPECT_EQ(std::string::npos, out.find(c.absent)) << out;
    }
    if (c.gapStepFails) {
      EXPECT_NE(std::string::npos, out.find("Imprinting seams... (Tolerance: 0.016mm)")) << out;
      EXPECT_NE(std::string::npos, out.find("st_NormalizeSurfaceInBody() = 20 in "
                                            "st_CreateGuxSeamBasedOnEdgeSurfGapInBodyWithPreProcess()"))
          << out;
    }
    // With its seams the tube measures as it should (without them, its circles start off the
    // cylinders' own seam lines and the measures cannot close it; mode 1 seams only the outer
    // cylinder, whose loops are marked).
    if (c.seamed && !c.outerLoopsMarked) {
      double volume = 0;
      ASSERT_EQ(0, ax_GetVolumeVolume(t.volume, &volume));
      EXPECT_NEAR(kPi * 21 * 10, volume, 1e-6 * kPi * 210);
    }
  }
}

TEST_F(ImportHealingTest, SeamTolerancesFromTheEdgeSurfaceGap) {
  struct Case {
    double gap, k;
    double want[3];
  } cases[] = {
      {0.5, 1.5, {0.1, 0.010000000000000002, 0.001}},
      {0.01, 1.5, {0.015, 0.0075, 0.03}},
      {1e-6, 1.5, {1e-4, 0.001, 0.01}},
      {0.06, 1.5, {0.09, 0.045, 0.1}},  // the second try is held at 0.1
      {0.01, 2.0, {0.02, 0.01, 0.04}},
  };
  for (const auto& c : cases) {
    double t[3];
    SeamTolerancesFromGap(c.gap, c.k, t);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(c.want[i], t[i]) << c.gap << " " << i;
  }
  EXPECT_EQ(1.5, SeamToleranceCoefficient());
  setenv("ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT", "2", 1);
  EXPECT_EQ(2.0, SeamToleranceCoefficient());
  // A misspelt coefficient is told and not used.
  for (const char* bad : {"1,5x", "abc", "-1", "0"}) {
    setenv("ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT", bad, 1);
    testing::internal::CaptureStdout();
    const double k = SeamToleranceCoefficient();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1.5, k) << bad;
  }
  unsetenv("ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT");
}

TEST_F(ImportHealingTest, PerFaceSeamLineNamesTheStepEntity) {
  SeamlessTube t = makeSeamlessTube(5, 2, 10, 0);
  S2GEntityElementMap map;
  // No entity for the face: -1 (and a warning at debug level 5).
  ax_stdbfg(5);
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, FindStepEntityIdOfElement(&map, t.faces[0]));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("STEP entity was not found for a GUX entity.")) << out;
  EXPECT_EQ(-1, FindStepEntityIdOfElement(nullptr, t.faces[0]));
}

TEST_F(ImportHealingTest, LoopTopologyLevels) {
  struct Case {
    int level;
    bool chained;
    int directionCalls;
    const char* message;
  } cases[] = {{0, false, 0, nullptr}, {1, true, 0, "Fix loop topology(1)... "}, {3, true, 1, "Fix loop topology(3)... "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    SetUp();
    GxHandle body = newBody();
    (void)body;
    GxHandle v[4], e[4], face = nullptr;
    const double p[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, p[i], &v[i]));
    for (int i = 0; i < 4; ++i) e[i] = lineEdge(v[i], v[(i + 1) % 4]);
    GxHandle ts = planeTsur(0, 10);
    ASSERT_EQ(0, ax_addfac3(nullptr, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
    GxHandle loop = addLoop(face, ts, {{e[2], 1}, {e[0], 1}, {e[3], 1}, {e[1], 1}});
    options.SetFixLoopTopologyLevel(c.level);
    g_directionCalls = 0;
    ops.FixLoopDirectionInBody = CountDirection;
    std::string out;
    EXPECT_EQ(0, Heal(0, &out));
    GxHandle first = nullptr, firstEdge = nullptr;
    ASSERT_EQ(0, ax_GetLoopFirstUvc(loop, &first));
    ASSERT_EQ(0, ax_GetUvcEdge(first, &firstEdge));
    // In chain order the loop runs e2, e3, e0, e1 from its first use.
    GxHandle second = nullptr, secondEdge = nullptr;
    ASSERT_EQ(0, ax_GetUvcNextInLoop(first, &second));
    ASSERT_EQ(0, ax_GetUvcEdge(second, &secondEdge));
    EXPECT_EQ(c.chained, secondEdge == e[3]);
    EXPECT_EQ(c.directionCalls, g_directionCalls);
    if (c.message) {
      EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    } else {
      EXPECT_EQ(std::string::npos, out.find("Fix loop topology")) << out;
    }
  }
}

TEST_F(ImportHealingTest, DefaultOperationsRepairWithoutNotConvertedWarnings) {
  struct Case {
    const char* what;
    bool checkLoopType;
    int level;
    bool fullHealing;
    int32_t seamMode;
    std::size_t faces;  // faces of the plate after
    int firstLoops;     // loops of the plate's first face after
    int tubeLoops;      // loops of the tube's outer cylinder after
    bool turned;        // the clockwise island runs the other way after
  };
  const Case cases[] = {
      // Two islands in one face: the default loop-type check makes two faces of them.
      {"outer loops separated", true, 0, false, 0, 2, 1, 2, true},
      {"loop types not checked", false, 0, false, 0, 1, 2, 2, false},
      // Full healing imprints seams although the seam mode makes none.
      {"full healing", false, 0, true, 0, 2, 1, 1, true},
      {"loop directions at level 3", false, 3, false, 0, 1, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SeamlessTube t = makeSeamlessTube(5, 2, 10, 0.4);
    GxHandle plate = newBody(), face = nullptr, vol = nullptr, shell = nullptr;
    ASSERT_EQ(0, ax_addvol3(plate, 1, -1, 1, 1, nullptr, -1.0, -1.0, "Plate", &vol));
    ASSERT_EQ(0, ax_addshl(1, 1, 0, &shell));
    GxHandle ts = planeTsur(0, 20);
    ASSERT_EQ(0, ax_addfac3(shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
    GxHandle island = nullptr;
    for (double x0 : {0.0, 5.0}) {
      GxHandle v[4];
      const double p[4][3] = {{x0, 0, 0}, {x0 + 2, 0, 0}, {x0 + 2, 2, 0}, {x0, 2, 0}};
      for (int i = 0; i < 4; ++i) ASSERT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, p[i], &v[i]));
      // The second island runs clockwise: at level 3, or made a face of its own, it is turned.
      if (x0 > 0) std::swap(v[1], v[3]);
      island = addLoop(face, ts, {{lineEdge(v[0], v[1]), 1}, {lineEdge(v[1], v[2]), 1}, {lineEdge(v[2], v[3]), 1},
                                  {lineEdge(v[3], v[0]), 1}}, 0);
    }
    options.CheckLoopType = c.checkLoopType ? 1 : 0;
    options.HealLevel2Flag = c.fullHealing;
    options.SetFixLoopTopologyLevel(c.level);
    std::string out;
    EXPECT_EQ(0, Heal(c.seamMode, &out));
    EXPECT_EQ(std::string::npos, out.find("not converted")) << out;
    int faces = 0;
    ASSERT_EQ(0, ax_GetBodyFaceNum(plate, &faces));
    EXPECT_EQ(c.faces, static_cast<std::size_t>(faces));
    EXPECT_EQ(c.firstLoops, loopCount(face));
    EXPECT_EQ(c.tubeLoops, loopCount(t.faces[0]));
    GxHandle first = nullptr;
    int direction = 0;
    ASSERT_EQ(0, ax_GetLoopFirstUvc(island, &first));
    ASSERT_EQ(0, ax_GetUvcDirectionFlag(first, &direction));
    EXPECT_EQ(c.turned ? -1 : 1, direction);
    // an island turned round by the separation changes the face's region: said by name, with
    // the area of the two faces it became
    if (c.checkLoopType) {
      EXPECT_NE(std::string::npos, out.find("were turned round")) << out;
      if (c.faces == 2) {
        EXPECT_NE(std::string::npos, out.find(", 8 after.")) << out;
      }
    }
    if (c.faces == 2) {
      double area = 0;
      ASSERT_EQ(0, ax_GetVolumeSurfaceArea(vol, &area));
      EXPECT_NEAR(8.0, area, 1e-9);
    }
  }
}

TEST_F(ImportHealingTest, FailedHealingFailsTheRead) {
  ops.SetDefaultTolerance = Fail0;
  testing::internal::CaptureStdout();
  const long rc = Import(FixturePath("part.stp"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(990, rc);
  SetUp();
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Import(FixturePath("part.stp")));
  testing::internal::GetCapturedStdout();
}

}  // namespace
