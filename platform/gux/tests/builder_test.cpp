// The test model builder: what translator tests rely on, read back through the getters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gux_attr.h"
#include "gux_builder.h"
#include "gux_camera.h"
#include "gux_poly.h"
#include "gux_v2.h"
#include "gux_v3.h"
#include "lumo.h"
#include "v3_fixture.h"

namespace {

class V3BuilderTest : public ModelTest {};

TEST_F(V3BuilderTest, BoxPartHasClosedTopologyWithLinesAndPlanes) {
  GxbPart part;
  // All six values differ, so a swapped axis or a mix-up of corner and size would show up in the
  // far vertex checked below.
  const double corner[3] = {1, 2, 3}, size[3] = {4, 5, 6};
  ASSERT_EQ(0, gxbCreateBoxPart("Block", corner, size, &part));
  EXPECT_EQ("Block", textOf(v3_GetComponentName, part.component));
  GxHandle body = nullptr;
  ASSERT_EQ(0, v3_GetBrepVzt2Body(part.brep, &body));
  EXPECT_EQ(part.body, body);

  Owned<GxHandle> faces;
  ASSERT_EQ(0, ax_GetShellAllTFace(part.shell, &faces.n, &faces.p));
  EXPECT_EQ(6, faces.n);
  // Starts at -1, so a getter that returns 0 without writing its result still fails the check.
  int closed = -1;
  ASSERT_EQ(0, ax_GetShellOpenClose(part.shell, &closed));
  EXPECT_EQ(1, closed);
  for (GxHandle edge : part.edges) {
    LmCurve* line = nullptr;
    int type = 0;
    ASSERT_EQ(0, ax_GetEdgeGeometryPtr(edge, &line));
    ASSERT_EQ(0, ac_GetNbcType(line, &type));
    EXPECT_EQ(1, type);
  }
  for (GxHandle face : part.faces) {
    LmSurface* plane = nullptr;
    int type = 0;
    ASSERT_EQ(0, ax_GetFaceSurfGeometryPtr(face, &plane));
    ASSERT_EQ(0, ac_GetNbfType(plane, &type));
    EXPECT_EQ(1, type);
  }
  double far[3];
  // Vertex 6 is the corner diagonally opposite the given one: 1+4, 2+5 and 3+6 give (5, 7, 9). The
  // position in the array is therefore part of what is tested, not just the coordinates.
  ASSERT_EQ(0, ax_GetVertexGeometry(part.vertices[6], far));
  EXPECT_EQ((std::vector<double>{5, 7, 9}), std::vector<double>(far, far + 3));
  long id = 0;
  ASSERT_EQ(0, ax_getidx(part.faces[5], &id));
  // The sixth face carries id 206. The polygon test below relies on the same numbering, 201 plus
  // the face index.
  EXPECT_EQ(206, id);
  // A B-rep element and its version-3 element are one object.
  for (GxHandle e : {part.faces[0], part.volume, part.edges[3], part.vertices[7]}) {
    // Declared inside the loop so that a handle left from the previous element cannot satisfy the
    // comparison.
    GxHandle e3 = nullptr, e2 = nullptr;
    ASSERT_EQ(0, v3_GetElementFromBrepElement(e, 1, &e3));
    EXPECT_EQ(e, e3);
    ASSERT_EQ(0, v3_GetElementVzt2Element(e3, &e2));
    EXPECT_EQ(e, e2);
  }
  GxHandle none = nullptr;
  // The representation itself is not accepted as a B-rep element, so the call has to report a
  // nonzero status.
  EXPECT_NE(0, v3_GetElementFromBrepElement(part.brep, 1, &none));
  // This two-argument form returns the handle directly instead of a status, and null in gives null
  // out.
  EXPECT_EQ(nullptr, v3_GetElementFromBrepElement(nullptr, 1));
  const double flat[3] = {1, 0, 1};
  // The y size is 0, so creation has to fail. The part still holds the earlier box here, which
  // makes the null component below proof that a failed call resets its output.
  EXPECT_NE(0, gxbCreateBoxPart("Flat", nullptr, flat, &part));
  EXPECT_EQ(nullptr, part.component);
}

TEST_F(V3BuilderTest, AssemblyOfTwoPlacesThePartTwiceUnderOneTopTree) {
  GxbPart part;
  GxbAssembly pair;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  // Row-major 4x4 matrix with the translation in the last column, so index 3 moves the second
  // instance by 50 along x. The first instance gets a null matrix.
  const double shifted[16] = {1, 0, 0, 50, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(0, gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &pair));
  GxHandle camera = nullptr;
  ASSERT_EQ(0, gxbAddCamera(v3_CastOccTreeToElementOwner(pair.tree), "Front", &camera));
  // Through a real neutral file and the library's read and write entry points.
  char dir[] = "/tmp/gux_builder_XXXXXX";
  // mkdtemp replaces the X characters in place, which is why dir is a writable array and not a
  // pointer to a literal.
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/pair.vzt";
  ASSERT_EQ(0, ax_WriteVzt(path.c_str()));
  // Handles obtained before this call are not used again; the checks below start afresh from
  // ax_GetModel.
  ax_clrall();
  ASSERT_EQ(0, ax_stflrd(path.c_str()));
  ASSERT_EQ(0, v3_rednut());
  ax_CloseNeutralFiles();
  std::remove(path.c_str());
  // rmdir succeeds only on an empty directory, so the file has to be removed first.
  rmdir(dir);

  Owned<GxHandle> tops;
  ASSERT_EQ(0, v3_CollectModelTopComponentOccTree(ax_GetModel(), &tops.n, &tops.p));
  ASSERT_EQ(1, tops.n);
  GxHandle assembly = nullptr, root = nullptr, first = nullptr, second = nullptr, back = nullptr;
  ASSERT_EQ(0, v3_GetOccTreeComponent(tops[0], &assembly));
  EXPECT_EQ("Pair", textOf(v3_GetComponentName, assembly));
  ASSERT_EQ(0, v3_GetOccTreeRootOccurrence(tops[0], &root));
  ASSERT_EQ(0, v3_GetOccurrenceFirstChildOccInst(root, &first));
  ASSERT_EQ(0, v3_GetOccInstNextInParentOccurrence(first, &second));
  // Siblings form a ring: the one after the last is the first again. A walk over them has to stop
  // on reaching its starting instance, not on null.
  ASSERT_EQ(0, v3_GetOccInstNextInParentOccurrence(second, &back));
  EXPECT_EQ(first, back);
  EXPECT_EQ("2", textOf(v3_GetOccInstName, second));
  double m[16];
  ASSERT_EQ(0, v3_GetOccInstTransform(second, m));
  EXPECT_EQ(50.0, m[3]);
  GxHandle occ = nullptr, comp = nullptr, body = nullptr;
  ASSERT_EQ(0, v3_GetOccInstChildOccurrence(first, &occ));
  ASSERT_EQ(0, v3_GetOccurrenceOriginalComponent(occ, &comp));
  EXPECT_EQ("Block", textOf(v3_GetComponentName, comp));
  ASSERT_EQ(0, v3_GetBrepVzt2Body(v3_GetOccurrenceUsedRepresentation(occ), &body));
  Owned<GxHandle> volumes;
  ASSERT_EQ(0, ax_GetAllVolume(body, &volumes.n, &volumes.p));
  EXPECT_EQ(1, volumes.n);
  Owned<GxHandle> cameras;
  // The camera was added through the tree's element owner before writing, and is expected on the
  // root occurrence after reading.
  ASSERT_EQ(0, v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, 26, &cameras.n, &cameras.p));
  ASSERT_EQ(1, cameras.n);
  char name[257];
  int len = 0;
  ASSERT_EQ(0, ax_GetCameraName(cameras[0], &len, name));
  EXPECT_STREQ("Front", name);
}

TEST_F(V3BuilderTest, PolygonBoxFacesLinkToTheirBrepFaces) {
  GxbPart part;
  ASSERT_EQ(0, gxbCreateBoxPart("Block", nullptr, nullptr, &part));
  GxHandle rep = nullptr, volume = nullptr, filter = nullptr;
  ASSERT_EQ(0, gxbAddPolygonBox(part, &rep, &volume));
  ASSERT_EQ(0, gxbAddLayerFilter("Shells", &filter));
  ASSERT_EQ(0, v3_SetPolygonVolumeLayer(volume, 0));
  // Everything to be checked has to be added before this call; afterwards the test fetches its
  // handles again from the model.
  roundTrip();

  Owned<GxHandle> comps, reps;
  ASSERT_EQ(0, v3_CollectAllComponentInModel(ax_GetModel(), &comps.n, &comps.p));
  ASSERT_EQ(0, v3_GetComponentAllCompRep(comps[0], &reps.n, &reps.p));
  ASSERT_EQ(2, reps.n);
  GxHandle mainBrep = nullptr, mainPoly = nullptr, body = nullptr;
  // Asking from the first representation yields both: itself as the main B-rep and the second as
  // the main polygon representation.
  ASSERT_EQ(0, v3_GetCompRepMainCompRep(reps[0], &mainBrep, &mainPoly));
  EXPECT_EQ(reps[0], mainBrep);
  EXPECT_EQ(reps[1], mainPoly);
  ASSERT_EQ(0, v3_GetBrepVzt2Body(mainBrep, &body));
  Owned<GxHandle> volumes, faces;
  ASSERT_EQ(0, v3_GetPolygonRepAllVolume(mainPoly, &volumes.n, &volumes.p));
  ASSERT_EQ(1, volumes.n);
  int closed = 0;
  ASSERT_EQ(0, v3_GetPolygonVolumeOrgOpenCloseFlag(volumes[0], &closed));
  EXPECT_EQ(1, closed);
  ASSERT_EQ(0, v3_GetPolygonVolumeAllFace(volumes[0], &faces.n, &faces.p));
  ASSERT_EQ(6, faces.n);
  for (int f = 0; f < faces.n; ++f) {
    Owned<GxHandle> links;
    ASSERT_EQ(0, v3_GetElementAllRelatedAttributeOfType(v3_CastPolygonFaceToElement(faces[f]), 1000061, &links.n,
                                                         &links.p));
    ASSERT_EQ(1, links.n);
    int id = -1;
    ASSERT_EQ(0, v3_GetElementIntegerProperty(v3_CastAttributeToElement(links[0]), "$Id", &id));
    // Polygon face f points to the B-rep face with id 201 + f, so f = 0 gives 201 and f = 5 gives
    // 206. This checks the order of the faces as well as the link.
    EXPECT_EQ(201 + f, id);
    GxHandle brepFace = nullptr;
    // The stored id has to lead to a real face in the body read back, so a link with a plausible
    // number but no target fails here.
    ASSERT_EQ(0, ax_SearchElementByIdInBody(body, 6, id, &brepFace));
    EXPECT_NE(nullptr, brepFace);
  }
  Owned<GxHandle> filters;
  ASSERT_EQ(0, v3_GetAllLayerFilterInModel(ax_GetModel(), &filters.n, &filters.p));
  ASSERT_EQ(1, filters.n);
}

}  // namespace
