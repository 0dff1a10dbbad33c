// Voids of solids through the import and the export: whichever way the file turns a void (its
// faces pointing into it or away from it, its shell turned over or not), the written void is
// one a reader taking the file literally finds right, its faces pointing into the void.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "import_test_support.h"
#include "test_support/export_run.h"
#include "test_support/files.h"
#include "test_support/occt_read.h"
#include "test_support/report_capture.h"
#include "test_support/turned_voids.h"

using importtest::ImportTest;

namespace {

using Point = std::array<double, 3>;

Point Coordinates(const stepkit::Instance* point) {
  Point p{0, 0, 0};
  const stepkit::Aggregate* c = point ? point->agg(stepkit::attr::coordinates) : nullptr;
  if (!c) return p;
  const std::vector<double> values = c->reals();
  for (std::size_t i = 0; i < 3 && i < values.size(); ++i) p[i] = values[i];
  return p;
}

// A plane face's normal as the shell uses it, read literally: the plane's axis (z when unset)
// turned by the face's sense, by an oriented face and by the shell's orientation given; and a
// point of the plane. False when the face is not a plane face.
bool NetNormal(stepkit::Instance* face, bool shellSense, Point* normal, Point* at) {
  bool sense = shellSense;
  while (face && face->isa(stepkit::entity::oriented_face)) {
    sense = sense == face->boolean(stepkit::attr::orientation).value_or(true);
    face = face->ref(stepkit::attr::face_element);
  }
  if (!face || !face->isa(stepkit::entity::advanced_face)) return false;
  sense = sense == face->boolean(stepkit::attr::same_sense).value_or(true);
  stepkit::Instance* plane = face->ref(stepkit::attr::face_geometry);
  if (!plane || !plane->isa(stepkit::entity::plane)) return false;
  stepkit::Instance* position = plane->ref(stepkit::attr::position);
  if (!position) return false;
  Point axis{0, 0, 1};
  if (stepkit::Instance* direction = position->ref(stepkit::attr::axis)) {
    const std::vector<double> ratios = direction->agg(stepkit::attr::direction_ratios)->reals();
    for (std::size_t i = 0; i < 3 && i < ratios.size(); ++i) axis[i] = ratios[i];
  }
  for (double& c : axis) c = sense ? c : -c;
  *normal = axis;
  *at = Coordinates(position->ref(stepkit::attr::location));
  return true;
}

// How many of the shell's faces point towards centre (their net normal against the way from
// their plane to it) and how many away.
void CountFacing(stepkit::Instance* closedShell, bool shellSense, const Point& centre, int* towards, int* away) {
  *towards = *away = 0;
  const stepkit::Aggregate* faces = closedShell ? closedShell->agg(stepkit::attr::cfs_faces) : nullptr;
  ASSERT_TRUE(faces);
  for (stepkit::Instance* face : faces->refs()) {
    Point normal, at;
    ASSERT_TRUE(NetNormal(face, shellSense, &normal, &at));
    double dot = 0;
    for (int i = 0; i < 3; ++i) dot += normal[i] * (centre[i] - at[i]);
    ++(dot > 0 ? *towards : *away);
  }
}

class Voids : public ImportTest {
 protected:
  test_support::ScratchDir dir{"pontrel_voids"};
};

// The directions of the face uses of the void shell of the model's one solid with a void.
std::vector<int> VoidFaceUseDirections() {
  std::vector<int> directions;
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  for (; body != nullptr; body = ax_GetBodyNext(body)) {
    int count = 0;
    GxHandle* volumes = nullptr;
    AxFreeGuard<GxHandle> volumesGuard(&volumes);
    if (ax_GetAllVolume(body, &count, &volumes) != 0 || !volumes) continue;
    for (int i = 0; i < count; ++i) {
      int shells = 0;
      GxHandle* list = nullptr;
      AxFreeGuard<GxHandle> shellsGuard(&list);
      if (ax_GetVolAllShell(volumes[i], &shells, &list) != 0 || shells != 2 || !list) continue;
      int uses = 0;
      GxHandle* faceUses = nullptr;
      AxFreeGuard<GxHandle> usesGuard(&faceUses);
      if (ax_GetShellAllTFace(list[1], &uses, &faceUses) != 0 || !faceUses) continue;
      for (int u = 0; u < uses; ++u) {
        int direction = 0;
        ax_GetTFaceDirection(faceUses[u], &direction);
        directions.push_back(direction);
      }
    }
  }
  return directions;
}

// The model holds a void one way, its faces as the void uses them pointing into it: a void read
// turned over twice is turned once more, one read right is kept, and one whose faces do not close
// (so that which way it points cannot be told) stays as the file gives it. The fixture's void
// faces point into the void on their own; the shell's orientation gives the use's direction.
TEST_F(Voids, TheModelHoldsAVoidPointingIntoItWhereThatCanBeTold) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::size_t faces;
    int direction;
  };
  const Case cases[] = {
      {"turned over twice", "", "", 6, 1},
      {"right", "#398,.F.)", "#398,.T.)", 6, 1},
      {"turned over twice, one face missing", ",#397));", "));", 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = importtest::FixtureText("block_cubic_void.stp");
    if (*c.from) {
      const std::size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, std::strlen(c.from), c.to);
    }
    const std::string path = dir.file("void.stp");
    test_support::WriteFile(path, text);
    ax_clrall();
    test_support::ReportCapture report;
    testing::internal::CaptureStdout();
    const long read = Import(path);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, 0) << report.text();
    const std::vector<int> directions = VoidFaceUseDirections();
    EXPECT_EQ(directions.size(), c.faces);
    for (int direction : directions) EXPECT_EQ(direction, c.direction);
  }
}

// A 40 mm block with a 10 mm cubic void at (10, 10, 10)-(20, 20, 20), in the four forms writers
// give. The written solid, read literally, has its void's faces pointing into the void and its
// outer faces out of the block, and Open CASCADE measures the block less the void.
TEST_F(Voids, EveryVoidIsWrittenWithItsFacesPointingIntoIt) {
  const std::string fixture = importtest::FixtureText("block_cubic_void.stp");
  ASSERT_FALSE(fixture.empty());
  const double blockMinusVoid = 40.0 * 40.0 * 40.0 - 10.0 * 10.0 * 10.0;
  const Point voidCentre{15, 15, 15}, blockCentre{20, 20, 20};
  for (const test_support::VoidTurn& c : test_support::kVoidTurns) {
    SCOPED_TRACE(c.name);
    const std::string text = test_support::WithVoidsTurned(fixture, c);
    const std::string original = dir.file("void.stp");
    test_support::WriteFile(original, text);
    const test_support::OcctShape given = test_support::ReadShape(original);
    ASSERT_EQ(given.solids, 1);
    EXPECT_NEAR(given.volume, blockMinusVoid, 1e-9 * blockMinusVoid);

    ax_clrall();
    {
      test_support::ReportCapture report;
      testing::internal::CaptureStdout();
      const long read = Import(original);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(read, 0) << report.text();
    }
    const std::string vzt = dir.file("void.vzt");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    const std::string out = dir.file("void-out.stp");
    ov_TzVztToStepOpt exportOptions;
    ov_TzVztToStepOpt::SetText(exportOptions.FileFormat, "step");
    const test_support::ExportRun run = test_support::RunExport(vzt, out, exportOptions);
    ASSERT_EQ(run.write, 0) << run.report;

    auto written = test_support::ReadBack(out);
    ASSERT_TRUE(written);
    const std::vector<stepkit::Instance*> solids = written->instancesOf(stepkit::entity::brep_with_voids);
    ASSERT_EQ(solids.size(), 1u);
    int towards = 0, away = 0;
    CountFacing(solids[0]->ref(stepkit::attr::outer), true, blockCentre, &towards, &away);
    EXPECT_EQ(away, 6) << "the outer shell's faces point out of the block";
    const std::vector<stepkit::Instance*> voids = solids[0]->agg(stepkit::attr::voids)->refs();
    ASSERT_EQ(voids.size(), 1u);
    ASSERT_TRUE(voids[0]->isa(stepkit::entity::oriented_closed_shell));
    CountFacing(voids[0]->ref(stepkit::attr::closed_shell_element),
                voids[0]->boolean(stepkit::attr::orientation).value_or(true), voidCentre, &towards, &away);
    EXPECT_EQ(towards, 6) << "the void's faces point into the void";

    const test_support::OcctShape back = test_support::ReadShape(out);
    ASSERT_EQ(back.solids, 1);
    EXPECT_TRUE(back.valid);
    EXPECT_NEAR(back.volume, blockMinusVoid, 1e-9 * blockMinusVoid);
  }
}

}  // namespace
