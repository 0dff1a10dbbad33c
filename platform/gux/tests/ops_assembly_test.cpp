// Model preparation: top assembly, per-tree components, view owners, datum axes from infinite
// lines, component names, plane sizes. Mirrored copies and flattening: ops_structure_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gux.h"
#include "gux_ops.h"
#include "store/store.h"

namespace {

template <class T> struct Freed {
  T* p = nullptr;
  ~Freed() { ax_free(&p); }
  T** operator&() { return &p; }
  T& operator[](int i) const { return p[i]; }
};

std::string componentName(GxHandle c) {
  char buf[260] = {};
  v3_GetComponentName(c, sizeof buf, nullptr, buf);
  return buf;
}

std::vector<GxHandle> topTrees() {
  int n = 0;
  Freed<GxHandle> trees;
  EXPECT_EQ(0, v3_CollectModelTopComponentOccTree(ax_GetModel(), &n, &trees));
  return std::vector<GxHandle>(trees.p, trees.p + n);
}

class OpsAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }
};

TEST_F(OpsAssemblyTest, EmptyModelIsLeftAlone) {
  EXPECT_EQ(0, v3_CreateOneTopAssembly(1));
  EXPECT_EQ(0, v3_CopyMirrorInstance());
  EXPECT_EQ(0, v3_MakeComponentPerOccTree());
  EXPECT_EQ(0, v3_MakeAllAssemblyFlat(1));
  EXPECT_EQ(0, ax_ChangeCameraAndCaptureOwnerFromModelIntoEachComponent());
  EXPECT_EQ(0, ax_ConvertLineToReferenceAxisAll());
  EXPECT_EQ(0, ax_AvoidProhibitedNameOnWindows2(5));
  EXPECT_EQ(0, ax_AvoidSameNameObject(3));
  EXPECT_EQ(0, ax_ModifyPlaneSizeAll(nullptr));
  EXPECT_EQ(0, ax_CheckAndModifyBadTabCylSurfAll());
  EXPECT_EQ(0, ov_CreateSkinGroups());
  int count = -1;
  Freed<GxHandle> components;
  ASSERT_EQ(0, v3_CollectAllComponentInModel(ax_GetModel(), &count, &components));
  EXPECT_EQ(0, count);
}

TEST_F(OpsAssemblyTest, TwoTopTreesGetOneNewTopAssembly) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  GxbAssembly a, b;
  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("A", part, nullptr, nullptr, &a));
  ASSERT_EQ(0, v3_CreateOneTopAssembly(1));
  ASSERT_EQ(1u, topTrees().size());
  EXPECT_EQ(a.tree, topTrees()[0]);  // one top assembly: unchanged

  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("B", part, nullptr, nullptr, &b));
  ASSERT_EQ(0, v3_CreateOneTopAssembly(1));
  const auto tops = topTrees();
  ASSERT_EQ(1u, tops.size());
  GxHandle top = nullptr, root = nullptr;
  ASSERT_EQ(0, v3_GetOccTreeComponent(tops[0], &top));
  EXPECT_EQ("ASSEMBLY", componentName(top));
  Freed<GxHandle> children;
  int n = 0;
  ASSERT_EQ(0, ax_GetAssemblyChildInstance(top, &n, &children));
  ASSERT_EQ(2, n);
  GxHandle child = nullptr;
  ASSERT_EQ(0, ax_GetInstanceData(children[1], &child, 0, nullptr));
  EXPECT_EQ(b.component, child);
  ASSERT_EQ(0, v3_GetOccTreeRootOccurrence(tops[0], &root));
}

TEST_F(OpsAssemblyTest, SecondTreeGetsItsOwnComponent) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  GxHandle second = nullptr;
  ASSERT_EQ(0, v3_CreateComponentOccTree(part.component, part.brep, &second));
  GxbAssembly a;
  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("A", part, nullptr, nullptr, &a));
  ASSERT_EQ(0, v3_MakeComponentPerOccTree());
  int n = 0;
  Freed<GxHandle> trees;
  ASSERT_EQ(0, v3_GetComponentAllOccTree(part.component, &n, &trees));
  ASSERT_EQ(1, n);
  EXPECT_EQ(part.tree, trees[0]);
  GxHandle first = nullptr;
  ASSERT_EQ(0, v3_GetComponentFirstOccTree(part.component, &first));
  EXPECT_EQ(part.tree, first);
  GxHandle owner = nullptr;
  ASSERT_EQ(0, v3_GetOccTreeComponent(second, &owner));
  EXPECT_NE(part.component, owner);
  EXPECT_EQ("Block", componentName(owner));
  // The assembly still places the original part.
  GxHandle child = nullptr;
  ASSERT_EQ(0, ax_GetInstanceData(a.instances[0], &child, 0, nullptr));
  EXPECT_EQ(part.body, child);
}

TEST_F(OpsAssemblyTest, InfiniteLinesBecomeDatumAxes) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  const double point[3] = {1, 2, 3}, direction[3] = {0, 0, 2};
  GxHandle line = nullptr;
  ASSERT_EQ(0, ax_CreateInfiniteLine(-1, part.body, "Centre", point, direction, &line));
  ASSERT_EQ(0, ax_ConvertLineToReferenceAxisAll());
  int n = -1;
  Freed<GxHandle> lines;
  ASSERT_EQ(0, ax_GetAllInfiniteLineInModel(&n, &lines));
  EXPECT_EQ(0, n);
  GxHandle body = part.body;
  std::vector<GxObject*> axes;
  for (GxObject* a : body->attrs)
    if (gux::alive(a) && gux::cast<GxAxis>(a)) axes.push_back(a);
  ASSERT_EQ(1u, axes.size());
  char name[256];
  ASSERT_EQ(0, ax_GetAxisName(axes[0], name));
  EXPECT_STREQ("Centre", name);
  double origin[3], z[3], x[3];
  ASSERT_EQ(0, ax_GetAxisOrigin(axes[0], origin));
  ASSERT_EQ(0, ax_GetAxisVector(axes[0], 2, z));
  ASSERT_EQ(0, ax_GetAxisVector(axes[0], 0, x));
  EXPECT_EQ(3, origin[2]);
  EXPECT_DOUBLE_EQ(1.0, z[2]);
  EXPECT_NEAR(0.0, x[0] * z[0] + x[1] * z[1] + x[2] * z[2], 1e-12);
}

TEST_F(OpsAssemblyTest, ComponentNamesBecomeUsableUniqueFileNames) {
  struct Case {
    const char* in;
    const char* prohibited;  // after ax_AvoidProhibitedNameOnWindows2
  };
  const Case cases[] = {{"a/b:c*d", "a_b_c_d"}, {"con", "con_"}, {"COM1.txt", "COM1.txt_"},
                        {"tail. ", "tail"},     {"Bolt", "Bolt"}, {"bolt", "bolt"}};
  std::vector<GxHandle> components;
  for (const Case& c : cases) {
    GxHandle h = nullptr;
    ASSERT_EQ(0, v3_CreateComponent(ax_GetModel(), 3, &h));
    ASSERT_EQ(0, v3_SetComponentName(h, c.in));
    components.push_back(h);
  }
  ASSERT_EQ(0, ax_AvoidProhibitedNameOnWindows2(5));
  for (std::size_t i = 0; i < components.size(); ++i) EXPECT_EQ(cases[i].prohibited, componentName(components[i]));
  ASSERT_EQ(0, ax_AvoidSameNameObject(3));
  EXPECT_EQ("Bolt", componentName(components[4]));
  EXPECT_EQ("bolt_2", componentName(components[5]));  // same name but for case
}

TEST_F(OpsAssemblyTest, ModelCamerasMoveOntoTopTrees) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  GxbAssembly a, b;
  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("A", part, nullptr, nullptr, &a));
  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("B", part, nullptr, nullptr, &b));
  GxModel* m = gux::model();
  auto* cam = gux::create<GxCamera>(m);
  ASSERT_NE(nullptr, cam);
  m->attrs.push_back(cam);
  cam->name = "MBD_Front";
  ASSERT_EQ(0, ax_ChangeCameraAndCaptureOwnerFromModelIntoEachComponent());
  for (GxHandle tree : {a.tree, b.tree}) {
    int n = 0;
    Freed<GxHandle> cams;
    GxHandle root = nullptr;
    ASSERT_EQ(0, v3_GetOccTreeRootOccurrence(tree, &root));
    ASSERT_EQ(0, v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, 26, &n, &cams));
    ASSERT_EQ(1, n);
    char name[257];
    int length = 0;
    ASSERT_EQ(0, ax_GetCameraName(cams[0], &length, name));
    EXPECT_STREQ("MBD_Front", name);
  }
  EXPECT_TRUE(m->attrs.empty());
}

TEST_F(OpsAssemblyTest, PlanesShrinkToTheirFaces) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  // The box's own planes carry no plane form: left alone, and measures unchanged.
  double before = 0, after = 0;
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(part.volume, &before));
  const double tol[3] = {0.5, 1e-6, 0.01};
  ASSERT_EQ(0, ax_ModifyPlaneSizeAll(tol));
  ASSERT_EQ(0, ax_GetVolumeSurfaceArea(part.volume, &after));
  EXPECT_NEAR(before, after, 1e-9);
}

}  // namespace
