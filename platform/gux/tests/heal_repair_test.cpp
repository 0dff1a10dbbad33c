// Repairs of the body model that change its topology: degenerate edges at poles, loop
// directions and types, faces with several outer loops, seams of surfaces of revolution, and
// the full healing that runs them all under its switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <utility>
#include <vector>

#include "body_fixtures.h"
#include "gux.h"
#include "gux_heal.h"
#include "heal/heal_internal.h"
#include "store/store.h"

namespace {

using namespace body_fixtures;

class HealRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    ax_SetDefaultSwitch();
  }
  void TearDown() override {
    ax_SetDefaultSwitch();
    ax_clrall();
  }
};

GxHandle vertexAt(double x, double y, double z) {
  const double p[3] = {x, y, z};
  GxHandle v = nullptr;
  EXPECT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, p, &v));
  return v;
}

// Arc of the circle about o in the plane of x and y, from angle 0 to angle a.
GxHandle arcEdge(const double o[3], const double x[3], const double y[3], double r, double a, GxHandle from,
                 GxHandle to) {
  LmGeom* g = nullptr;
  LmCurve* c = nullptr;
  EXPECT_EQ(0, ac_CreateCircle(o, x, y, r, 0, a, &g));
  EXPECT_EQ(0, gm_CnvCircleToNURB(0, g, &c));
  nfFreGeo(g);
  GxHandle e = addCurve(c);
  EXPECT_EQ(0, ax_AttachVertexToEdge(e, from, to));
  return e;
}

double faceArea(GxHandle face) {
  double area = 0;
  EXPECT_EQ(0, ax_CalculateFaceArea(nullptr, face, &area));
  return area;
}

std::vector<GxLoop*> loopsOf(GxHandle face) { return gux::liveOf(gux::cast<GxFace>(face)->loops); }

// Signed area about +z of the polygon of a loop's vertices.
double signedAreaZ(const GxLoop* loop) {
  std::vector<std::array<double, 3>> pts;
  for (GxEdgeUse* u : loop->uses) {
    double p[3];
    EXPECT_EQ(0, ax_GetVertexGeometry(gux::heal::useStart(u), p));
    pts.push_back({p[0], p[1], p[2]});
  }
  double a = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto& p = pts[i];
    const auto& q = pts[(i + 1) % pts.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return 0.5 * a;
}

// A body with one volume and one shell, the current body.
struct Solid {
  GxHandle body = nullptr, volume = nullptr, shell = nullptr;
};
Solid newSolid() {
  Solid s;
  s.body = newBody();
  EXPECT_EQ(0, ax_addvol3(s.body, 1, -1, 1, 1, nullptr, -1.0, -1.0, "Solid", &s.volume));
  EXPECT_EQ(0, ax_addshl(1, 1, 0, &s.shell));
  return s;
}

// Square loop in z = 0 from (x0, y0) with side a, counter-clockwise about +z unless cw.
std::vector<std::pair<GxHandle, int>> squareLoop(double x0, double y0, double a, bool cw) {
  GxHandle v[4] = {vertexAt(x0, y0, 0), vertexAt(x0 + a, y0, 0), vertexAt(x0 + a, y0 + a, 0), vertexAt(x0, y0 + a, 0)};
  std::vector<std::pair<GxHandle, int>> uses;
  for (int i = 0; i < 4; ++i) uses.emplace_back(lineEdge(v[i], v[(i + 1) % 4]), 1);
  if (cw) {
    std::reverse(uses.begin(), uses.end());
    for (auto& u : uses) u.second = -1;
  }
  return uses;
}

TEST_F(HealRepairTest, DegenerateEdgesCloseLoopsBrokenAtThePoles) {
  // Half a sphere between two meridians; each meridian has pole vertices of its own, so the
  // loop is broken at both poles.
  const double r = 3;
  newBody();
  const double o[3] = {0, 0, 0}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, px[3] = {1, 0, 0}, nx[3] = {-1, 0, 0};
  GxHandle s1 = vertexAt(0, 0, -r), n1 = vertexAt(0, 0, r), n2 = vertexAt(0, 0, r), s2 = vertexAt(0, 0, -r);
  GxHandle east = arcEdge(o, down, px, r, kPi, s1, n1);  // south to north through +x
  GxHandle west = arcEdge(o, up, nx, r, kPi, n2, s2);    // north to south through -x
  LmGeom* g = nullptr;
  LmSurface* sphere = nullptr;
  const double y[3] = {0, 1, 0};
  ASSERT_EQ(0, ac_CreateSphere(o, px, y, up, r, 0, 2 * kPi, 0, kPi, &g));
  ASSERT_EQ(0, gm_CnvSphereToNURB(0, 1, g, &sphere));
  nfFreGeo(g);
  GxHandle ts = tsurOf(sphere), face = nullptr;
  ASSERT_EQ(0, ax_addfac3(nullptr, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
  addLoop(face, ts, {{east, 1}, {west, 1}}, 0);
  // A square whose corner has two vertices at one point, away from any pole: not a pole gap.
  GxHandle plane = nullptr;
  {
    GxHandle v[5] = {vertexAt(10, 0, 0), vertexAt(11, 0, 0), vertexAt(11, 1, 0), vertexAt(10, 1, 0), vertexAt(10, 0, 0)};
    GxHandle pts = planeTsur(0, 20);
    ASSERT_EQ(0, ax_addfac3(nullptr, pts, -1, 1, -1, 1, 1, 1, nullptr, &plane));
    addLoop(plane, pts, {{lineEdge(v[0], v[1]), 1}, {lineEdge(v[1], v[2]), 1}, {lineEdge(v[2], v[3]), 1},
                         {lineEdge(v[3], v[4]), 1}}, 0);
  }
  const double tol[3] = {1e-3, 1e-12, 1e-3};
  ASSERT_EQ(0, ax_crdgcv(tol));
  GxLoop* loop = loopsOf(face).front();
  const auto uses = gux::liveOf(loop->uses);
  ASSERT_EQ(4u, uses.size());
  EXPECT_TRUE(gux::heal::isChain(uses));
  int degenerate = 0;
  for (GxEdgeUse* u : uses) degenerate += u->edge->curve->degenerate;
  EXPECT_EQ(2, degenerate);
  EXPECT_EQ(uses[1]->edge->start.p, static_cast<GxVertex*>(n1));
  EXPECT_EQ(uses[1]->edge->end.p, static_cast<GxVertex*>(n2));
  EXPECT_NEAR(2 * kPi * r * r, faceArea(face), 1e-6 * 2 * kPi * r * r);
  EXPECT_EQ(4u, loopsOf(plane).front()->uses.size());
  // Closed now: a second run adds nothing.
  ASSERT_EQ(0, ax_crdgcv(nullptr));
  EXPECT_EQ(4u, gux::liveOf(loop->uses).size());
}

TEST_F(HealRepairTest, LoopDirectionsAndTypes) {
  struct Case {
    const char* what;
    int faceDirection;  // the face's use in its shell
    bool outerCw, holeCw;
    int mode;
  };
  const Case cases[] = {
      {"right already", 1, false, true, 2},
      {"outer loop reversed", 1, true, true, 2},
      {"hole reversed", 1, false, false, 2},
      {"both reversed, mode 1", 1, true, false, 1},
      {"face used reversed: its loops still run about its surface's normal", -1, false, true, 2},
      {"face used reversed, outer loop reversed", -1, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax_clrall();
    Solid s = newSolid();
    GxHandle ts = planeTsur(0, 20), face = nullptr;
    ASSERT_EQ(0, ax_addfac3(s.shell, ts, -1, c.faceDirection, -1, 1, 1, 1, nullptr, &face));
    // The hole first, both of undetermined type.
    GxHandle hole = addLoop(face, ts, squareLoop(1, 1, 1, c.holeCw));
    GxHandle outer = addLoop(face, ts, squareLoop(0, 0, 4, c.outerCw));
    ASSERT_EQ(0, ax_FixLoopDirectionInBody(s.body, c.mode));
    EXPECT_GT(signedAreaZ(gux::cast<GxLoop>(outer)), 0);
    EXPECT_LT(signedAreaZ(gux::cast<GxLoop>(hole)), 0);
    EXPECT_TRUE(gux::heal::isChain(gux::liveOf(gux::cast<GxLoop>(outer)->uses)));
    EXPECT_NEAR(15.0, faceArea(face), 1e-9);
    const auto loops = loopsOf(face);
    if (c.mode == 2) {
      EXPECT_EQ(gux::cast<GxLoop>(outer), loops.front());
      EXPECT_EQ(0, gux::cast<GxLoop>(outer)->type);
      EXPECT_EQ(1, gux::cast<GxLoop>(hole)->type);
    } else {
      EXPECT_EQ(gux::cast<GxLoop>(hole), loops.front());
      EXPECT_EQ(-1, gux::cast<GxLoop>(outer)->type);
    }
  }
}

// A rectangle in the parameter plane, counter-clockwise, perSide points along each side,
// closed back to its first point as traced loops are.
gux::heal::UvPolygon uvRectangle(double u0, double v0, double u1, double v1, int perSide = 4) {
  gux::heal::UvPolygon p;
  const std::array<std::array<double, 2>, 4> corners = {{{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}};
  for (std::size_t c = 0; c < 4; ++c) {
    const auto& a = corners[c];
    const auto& b = corners[(c + 1) % 4];
    for (int k = 0; k < perSide; ++k) {
      const double t = double(k) / perSide;
      p.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
    }
  }
  p.push_back(p.front());
  return p;
}

TEST(UvLoopNesting, DepthAndDirectContainerOfEachLoop) {
  struct Case {
    const char* what;
    std::vector<gux::heal::UvPolygon> loops;
    double uPeriod;
    std::vector<int> depth, parent;
  };
  const Case cases[] = {
      {"holes side by side, an island in one",
       {uvRectangle(0, 0, 10, 10), uvRectangle(1, 1, 4, 4), uvRectangle(6, 1, 9, 4), uvRectangle(2, 2, 3, 3)},
       0, {0, 1, 1, 2}, {-1, 0, 0, 1}},
      {"apart in one band of v, one left of the other and one above",
       {uvRectangle(0, 0, 1, 1), uvRectangle(2, 0, 3, 1), uvRectangle(0, 2, 1, 3)}, 0, {0, 0, 0}, {-1, -1, -1}},
      {"a hole along the outer loop's side, sharing its edge",
       {uvRectangle(0, 0, 10, 10, 12), uvRectangle(0, 4, 3, 6)}, 0, {0, 1}, {-1, 0}},
      {"most of a loop out of the other", {uvRectangle(0, 0, 4, 4), uvRectangle(3, 1, 9, 3)}, 0, {0, 0}, {-1, -1}},
      {"a hole traced one period away", {uvRectangle(0, 0, 6, 4), uvRectangle(11, 1, 13, 3)}, 10, {0, 1}, {-1, 0}},
      {"no period: the same hole lies outside", {uvRectangle(0, 0, 6, 4), uvRectangle(11, 1, 13, 3)}, 0, {0, 0},
       {-1, -1}},
      {"far from the origin", {uvRectangle(1e6, 1e6, 1e6 + 1, 1e6 + 1), uvRectangle(1e6 + 0.25, 1e6 + 0.25,
                                                                                 1e6 + 0.75, 1e6 + 0.75)},
       0, {0, 1}, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> area;
    for (const auto& l : c.loops) area.push_back(gux::heal::signedArea(l));
    std::vector<int> depth(c.loops.size(), -9), parent(c.loops.size(), -9);
    gux::heal::nestUvLoops(c.loops, area, c.uPeriod, 0, depth.data(), parent.data());
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(parent, c.parent);
  }
}

TEST_F(HealRepairTest, OuterLoopsSeparated) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 3>> squares;  // x0, y0, side; all counter-clockwise but holes
    std::vector<int> types;
    std::size_t faces;                 // faces after
    std::vector<std::size_t> loopsPer;  // loops of each face after
    double area;                     // of the faces after; below 0 not compared
    std::vector<bool> against = {};  // loops written running against their nesting
  };
  const Case cases[] = {
      {"two islands, both outer", {{0, 0, 2}, {5, 0, 1}}, {0, 0}, 2, {1, 1}, 5},
      {"two islands, undetermined", {{0, 0, 2}, {5, 0, 1}}, {-1, -1}, 2, {1, 1}, 5},
      {"a square and its hole, undetermined", {{1, 1, 1}, {0, 0, 4}}, {-1, -1}, 1, {2}, 15},
      {"an island inside a hole", {{0, 0, 6}, {1, 1, 4}, {2, 2, 2}}, {0, 0, 0}, 2, {2, 1}, 24},
      {"types sure: left alone", {{0, 0, 4}, {1, 1, 1}}, {0, 1}, 1, {2}, 15},
      // The senses decide the side kept, and no loop is turned: a clockwise loop beside the
      // outer one stays a hole of its face, a counter-clockwise one inside the outer one
      // leaves both loops as they run in one face.
      {"a clockwise loop beside the outer loop", {{0, 0, 2}, {5, 0, 1}}, {-1, -1}, 1, {2}, -1, {false, true}},
      {"a counter-clockwise loop inside the outer loop", {{0, 0, 4}, {1, 1, 1}}, {-1, -1}, 1, {2}, -1, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax_clrall();
    Solid s = newSolid();
    GxHandle ts = planeTsur(0, 20), face = nullptr;
    ASSERT_EQ(0, ax_addfac3(s.shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
    ASSERT_EQ(0, ax_SetFaceLayer(face, 7));
    // Nesting by size: a square inside an odd number of others is a hole and runs clockwise.
    for (std::size_t i = 0; i < c.squares.size(); ++i) {
      int depth = 0;
      for (std::size_t k = 0; k < c.squares.size(); ++k)
        if (c.squares[k][2] > c.squares[i][2] && c.squares[k][0] < c.squares[i][0] &&
            c.squares[k][0] + c.squares[k][2] > c.squares[i][0] + c.squares[i][2])
          ++depth;
      const bool turned = i < c.against.size() && c.against[i];
      addLoop(face, ts, squareLoop(c.squares[i][0], c.squares[i][1], c.squares[i][2], (depth % 2 == 1) != turned),
              c.types[i]);
    }
    // each loop's sense about the face's normal, which separation never turns
    auto senses = [&] {
      std::vector<double> out;
      for (GxFace* f : gux::liveOf(gux::cast<GxBody>(s.body)->faces))
        for (GxLoop* l : gux::liveOf(f->loops)) out.push_back(signedAreaZ(l));
      std::sort(out.begin(), out.end());
      return out;
    };
    const std::vector<double> before = senses();
    ASSERT_EQ(0, ax_SeparateOuterLoopsInBody(s.body));
    EXPECT_EQ(before, senses());
    const auto faces = gux::liveOf(gux::cast<GxBody>(s.body)->faces);
    ASSERT_EQ(c.faces, faces.size());
    double area = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      const auto loops = gux::liveOf(faces[i]->loops);
      EXPECT_EQ(c.loopsPer[i], loops.size());
      EXPECT_EQ(0, loops.front()->type);
      for (std::size_t k = 1; k < loops.size(); ++k) EXPECT_EQ(1, loops[k]->type);
      for (GxLoop* l : loops)
        for (GxEdgeUse* u : l->uses) EXPECT_EQ(faces[i]->tsur.p, u->tsur.p);
      EXPECT_EQ(7, faces[i]->layer);
      ASSERT_EQ(1u, gux::liveOf(faces[i]->uses).size());  // in the shell
      EXPECT_EQ(static_cast<GxObject*>(s.shell), faces[i]->uses.front()->owner);
      area += faceArea(faces[i]);
    }
    if (c.area >= 0) {
      EXPECT_NEAR(c.area, area, 1e-9);
    }
  }
}

TEST_F(HealRepairTest, SeparationTheMeasuresRefuseLeavesTheFace) {
  // The second outer loop crosses itself (a bow tie): it cannot stand as a face of its own, so
  // the face stays as it was.
  Solid s = newSolid();
  GxHandle ts = planeTsur(0, 20), face = nullptr;
  ASSERT_EQ(0, ax_addfac3(s.shell, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
  addLoop(face, ts, squareLoop(0, 0, 2, false), 0);
  GxHandle v[4] = {vertexAt(5, 0, 0), vertexAt(6, 1, 0), vertexAt(6, 0, 0), vertexAt(5, 1, 0)};
  addLoop(face, ts, {{lineEdge(v[0], v[1]), 1}, {lineEdge(v[1], v[2]), 1}, {lineEdge(v[2], v[3]), 1},
                     {lineEdge(v[3], v[0]), 1}}, 0);
  const std::size_t shellUses = gux::cast<GxShell>(s.shell)->uses.size();
  ASSERT_EQ(0, ax_SeparateOuterLoopsInBody(s.body));
  EXPECT_EQ(1u, gux::liveOf(gux::cast<GxBody>(s.body)->faces).size());
  EXPECT_EQ(2u, loopsOf(face).size());
  EXPECT_EQ(shellUses, gux::cast<GxShell>(s.shell)->uses.size());
  EXPECT_EQ(1u, gux::liveOf(gux::cast<GxBody>(s.body)->tsurs).size());
  for (GxLoop* l : loopsOf(face))
    for (GxEdgeUse* u : l->uses) EXPECT_EQ(gux::cast<GxFace>(face)->tsur.p, u->tsur.p);
}

TEST_F(HealRepairTest, SeamOfASurfaceOfRevolutionMovesOntoItsStart) {
  // A cylinder made as a surface of revolution starting at angle 0, bounded by two circles and
  // a seam line at angle a.
  const double R = 4, h = 6;
  for (double a : {0.0, kPi / 2, 2.5}) {
    SCOPED_TRACE(a);
    ax_clrall();
    newBody();
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    const double p0[3] = {R, 0, 0}, p1[3] = {R, 0, h};
    LmCurve* profile = nullptr;
    ASSERT_EQ(0, nwCvLnNb(nullptr, 0, p0, p1, &profile));
    LmGeom* g = nullptr;
    ASSERT_EQ(0, ac_CreateRevolution(o, x, y, z, 0, 2 * kPi, 0, h, profile, &g));
    nwFreNbs(profile);
    LmSurface* s = nullptr;
    ASSERT_EQ(0, gm_CnvRevolutionToNURB(0, g, &s));
    nfFreGeo(g);
    GxHandle ts = tsurOf(s), face = nullptr;
    GxHandle vb = vertexAt(R * std::cos(a), R * std::sin(a), 0), vt = vertexAt(R * std::cos(a), R * std::sin(a), h);
    GxHandle bottom = circleEdge(0, R, a, vb), top = circleEdge(h, R, a, vt), seam = lineEdge(vb, vt);
    ASSERT_EQ(0, ax_addfac3(nullptr, ts, -1, 1, -1, 1, 1, 1, nullptr, &face));
    addLoop(face, ts, {{bottom, 1}, {seam, 1}, {top, -1}, {seam, -1}}, 0);
    gux::cast<GxFace>(face)->id = 31;
    const double measuredBefore = gux::heal::measureFace(gux::cast<GxFace>(face)).area;
    static std::vector<std::string> warnings;
    warnings.clear();
    ax_SetFuncShowMessageString([](int level, int, const char* text) {
      if (level == 2) warnings.push_back(text);
    });
    ASSERT_EQ(0, ax_AdjustSeamOfRevSrf2All(1));
    ax_SetFuncShowMessageString(nullptr);
    // Off its start, the seam made the face measure another part of the surface: the turn
    // that mends the measure changes the face's area, and says so by the face's id.
    const bool areaMoved = std::fabs(measuredBefore - 2 * kPi * R * h) > 1e-6 * 2 * kPi * R * h;
    ASSERT_EQ(areaMoved ? 1u : 0u, warnings.size());
    EXPECT_EQ(a != 0.0, areaMoved) << measuredBefore;
    if (areaMoved) {
      EXPECT_NE(std::string::npos, warnings[0].find("area of face #31")) << warnings[0];
    }
    const LmSurface* after = gux::heal::surfaceOf(gux::cast<GxFace>(face));
    int type = 0;
    ASSERT_EQ(0, ac_GetNbfType(after, &type));
    EXPECT_EQ(LM_REVOLUTION, type);
    const int dir = gux::heal::closedDirection(after);
    ASSERT_GE(dir, 0);
    double start = 0, lo = 0, hi = 0, p[3];
    ASSERT_EQ(0, ac_GetNbfStartParam(after, dir, &start));
    ASSERT_EQ(0, ac_GetNbfStartParam(after, 1 - dir, &lo));
    ASSERT_EQ(0, ac_GetNbfEndParam(after, 1 - dir, &hi));
    const double w = 0.5 * (lo + hi);
    ASSERT_EQ(0, nfGtPtVc(nullptr, after, dir == 0 ? start : w, dir == 0 ? w : start, p, nullptr, nullptr));
    EXPECT_NEAR(R * std::cos(a), p[0], 1e-6);
    EXPECT_NEAR(R * std::sin(a), p[1], 1e-6);
    EXPECT_NEAR(2 * kPi * R * h, faceArea(face), 1e-6 * 2 * kPi * R * h);
  }
}

TEST_F(HealRepairTest, FullHealingRunsEveryRepairItsSwitchesLeaveIn) {
  struct Case {
    int off;  // switch set, 0 none
    int loops;
  };
  for (const Case c : {Case{0, 1}, Case{GX_SWITCH_HEAL_SEAMS, 2}, Case{GX_SWITCH_HEAL_LOOP_TOPOLOGY, 1}}) {
    SCOPED_TRACE(c.off);
    ax_clrall();
    ax_SetDefaultSwitch();
    if (c.off) ax_SetSwitch(c.off, 1);
    SeamlessTube t = makeSeamlessTube(5, 2, 10, 0.4);
    ASSERT_EQ(0, ax_chkswt());
    EXPECT_EQ(c.loops, loopCount(t.faces[0]));
    EXPECT_EQ(c.loops, loopCount(t.faces[1]));
    if (c.loops == 1) {
      double volume = 0;
      ASSERT_EQ(0, ax_GetVolumeVolume(t.volume, &volume));
      EXPECT_NEAR(kPi * 21 * 10, volume, 1e-6 * kPi * 210);
    }
  }
}

}  // namespace
