// The Open CASCADE module is loaded on first use; when it cannot be loaded every operation
// that needs it fails with its code, the run gets one error, and nothing crashes. Loading it
// again from its real place brings the operations back.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "body_fixtures.h"
#include "gux.h"
#include "gux_builder.h"
#include "gux_gm.h"
#include "gux_heal.h"
#include "gux_log.h"
#include "gux_ops.h"
#include "gux_v3.h"
#include "lumo.h"
#include "lumo_kernel.h"
#include "store/store.h"

namespace {

using namespace body_fixtures;

std::vector<std::string> errors;
void collect(int level, int, const char* text) {
  if (level == 3) errors.emplace_back(text ? text : "");
}

// A cylinder face bounded by a circle around it and a triangle on one side of it (a hole): one
// loop runs around the surface, so the face needs no seam.
GxHandle cylinderFaceWithHole() {
  GxHandle body = newBody(), volume = nullptr, shell = nullptr, face = nullptr;
  EXPECT_EQ(0, ax_addvol3(body, 1, -1, 1, 1, nullptr, -1.0, -1.0, "Holed", &volume));
  EXPECT_EQ(0, ax_addshl(1, 1, 1, &shell));
  const double R = 5, corner[4][3] = {{R, 0, 0}, {R * std::cos(0.2), R * std::sin(0.2), 4},
                                      {R * std::cos(0.6), R * std::sin(0.6), 4}, {R, 0, 6}};
  GxHandle v[4];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, corner[i], &v[i]));
  GxHandle ts = cylinderTsur(R, 10);
  EXPECT_EQ(0, ax_addfac3(shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
  addLoop(face, ts, {{circleEdge(0, R, 0, v[0]), 1}});
  addLoop(face, ts, {{lineEdge(v[1], v[2]), 1}, {lineEdge(v[2], v[3]), 1}, {lineEdge(v[3], v[1]), 1}});
  return face;
}

// Closed polygon of line edges through the given corners, in that order.
std::vector<std::pair<GxHandle, int>> polygonLoop(const std::vector<std::array<double, 3>>& corners) {
  std::vector<GxHandle> v(corners.size());
  for (std::size_t i = 0; i < corners.size(); ++i) EXPECT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, corners[i].data(), &v[i]));
  std::vector<std::pair<GxHandle, int>> uses;
  for (std::size_t i = 0; i < v.size(); ++i) uses.push_back({lineEdge(v[i], v[(i + 1) % v.size()]), 1});
  return uses;
}

// A square plane face with a square hole, both loops of undetermined type.
struct HoledPlane {
  GxHandle body = nullptr, outer = nullptr, hole = nullptr;
};
HoledPlane holedPlane() {
  HoledPlane p;
  p.body = newBody();
  GxHandle volume = nullptr, shell = nullptr, face = nullptr;
  EXPECT_EQ(0, ax_addvol3(p.body, 1, -1, 1, 1, nullptr, -1.0, -1.0, "Plate", &volume));
  EXPECT_EQ(0, ax_addshl(1, 1, 1, &shell));
  GxHandle ts = planeTsur(0, 20);
  EXPECT_EQ(0, ax_addfac3(shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
  p.hole = addLoop(face, ts, polygonLoop({{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}}));
  p.outer = addLoop(face, ts, polygonLoop({{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}}));
  return p;
}

// A face on a bilinear patch that carries no analytic form: only the kernel measures it.
GxHandle freeFormFace() {
  newBody();
  const double net[16] = {0, 0, 0, 1, 0, 4, 0, 1, 4, 0, 0, 1, 4, 4, 0, 1}, knots[4] = {0, 0, 1, 1};
  LmSurface* patch = nullptr;
  EXPECT_EQ(0, nfStNURB(2, 2, 2, 2, net, knots, knots, &patch));
  GxHandle ts = tsurOf(patch), face = nullptr;
  EXPECT_EQ(0, ax_addfac3(nullptr, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
  addLoop(face, ts, polygonLoop({{{1, 1, 0}, {3, 1, 0}, {2, 3, 0}}}));
  return face;
}

int loopType(GxHandle loop) { return gux::cast<GxLoop>(loop)->type; }

class KernelModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    errors.clear();
    ax_SetFuncShowMessageString(&collect);
  }
  void TearDown() override {
    ASSERT_NE(nullptr, lmLoadKernelFrom(""));  // the module beside the libraries, for the next test
    ax_SetFuncShowMessageString(nullptr);
    ax_clrall();
  }
};

TEST_F(KernelModuleTest, MissingModuleFailsItsOperationsWithOneError) {
  GxbPart box;
  const double size[3] = {10, 10, 10};
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, size, &box));
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  LmGeom* planeForm = nullptr;
  LmSurface* plane = nullptr;
  ASSERT_EQ(0, ac_CreatePlane(o, x, y, n, -1, 1, -1, 1, &planeForm));
  ASSERT_EQ(0, gm_CnvPlaneToNURB(0, planeForm, &plane));
  nfFreGeo(planeForm);
  SeamlessTube tube = makeSeamlessTube(5, 2, 10, 0);
  GxHandle holed = cylinderFaceWithHole();
  HoledPlane plate = holedPlane();
  GxHandle freeForm = freeFormFace();
  ASSERT_EQ(nullptr, lmLoadKernelFrom("/nonexistent/kernel/directory"));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("libocctkernel.so")) << errors[0];
  EXPECT_EQ(nullptr, lmKernel());  // not tried again

  double d = 0, c[3];
  int count = 0;
  GxHandle polygons = nullptr;
  LmSurface* offset = nullptr;
  double edgeLength = 0;
  struct Case {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  const std::vector<Case> cases = {
      {"volume", [&] { return ax_GetVolumeVolume(box.volume, &d); }, -1},
      {"face area", [&] { return ax_CalculateFaceArea(nullptr, box.faces[0], &d); }, 5},
      {"vertex gap", [&] { return ax_GetVertexSurfGap2(box.vertices[0], box.faces[0], &d); }, 7},
      {"edge gap", [&] { return ax_CheckEdgeSurfaceGapInFace(nullptr, -1, freeForm, 0, &d); }, 6},
      // A cylinder's distance is a closed form.
      {"edge gap on a cylinder", [&] { return ax_CheckEdgeSurfaceGapInFace(nullptr, -1, tube.faces[0], 0, &d); }, 0},
      {"tessellation", [&] { return v3_MakePolygonFromBrep3(box.brep, 1, 15, 0, 0, 0, 0, 0, 0, 0, 0, &polygons); }, 9},
      {"seam", [&] { return ax_CreateSeamOfFace4(tube.faces[0], 1, 1, 0.01, 0, 0, -1, -1, 0, 0, 0); }, 1},
      // One loop around a cylinder is seen without the kernel: no seam needed, no failure.
      {"no seam needed", [&] { return ax_CreateSeamOfFace4(holed, 1, 1, 0.01, 0, 0, -1, -1, 0, 0, 0); }, 0},
      {"loop directions", [&] { return ax_FixLoopDirectionInBody(tube.body, 2); }, 0},
      {"outer loops", [&] { return ax_SeparateOuterLoopsInBody(tube.body); }, 0},
      // No stand-in that measures otherwise than the kernel would.
      {"curve length", [&] { return ax_clcvln(box.edges[0], &edgeLength); }, 4},
      {"surface offset", [&] { return lmOffsetSurface(plane, 1, 2.0, &offset); }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int rc = k.call();
    if (k.expected < 0) EXPECT_NE(0, rc);
    else EXPECT_EQ(k.expected, rc);
  }
  EXPECT_EQ(nullptr, polygons);
  EXPECT_EQ(nullptr, offset);
  EXPECT_EQ(2, loopCount(tube.faces[0]));  // no seam made, nothing half done
  EXPECT_EQ(2, loopCount(holed));
  // A plane is its own parameter plane: its loops' types are found without the kernel.
  ASSERT_EQ(0, ax_FixLoopDirectionInBody(plate.body, 2));
  EXPECT_EQ(0, loopType(plate.outer));
  EXPECT_EQ(1, loopType(plate.hole));
  EXPECT_EQ(0.0, edgeLength);
  // Wires are measured only with the kernel; a body without wires needs none.
  EXPECT_EQ(0, ax_CalculateBodyWireLengthAndGravityPoint(box.body, 0, &count, &d, c));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1u, errors.size()) << "one error for the run, not one per call";

  // From its real place the module loads again, and so do the measures.
  ASSERT_NE(nullptr, lmLoadKernelFrom(""));
  EXPECT_EQ(1u, errors.size());
  ASSERT_EQ(0, ax_CalculateFaceArea(nullptr, box.faces[0], &d));
  EXPECT_GT(d, 0);
  ASSERT_EQ(0, ax_CreateSeamOfFace4(tube.faces[0], 1, 1, 0.01, 0, 0, -1, -1, 0, 0, 0));
  EXPECT_EQ(1, loopCount(tube.faces[0]));
  ASSERT_EQ(0, lmOffsetSurface(plane, 1, 2.0, &offset));
  nfFreNbf(offset);
  nfFreNbf(plane);
}

}  // namespace
