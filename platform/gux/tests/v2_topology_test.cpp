// Body model: building a box through the creation functions, walking it, deriving the solid
// state, deleting, ids, and surviving a neutral-file round trip.
#include <set>

#include "v2_box.h"

namespace {

// Builds the box for each test on an emptied global model, changes it through the creation,
// deletion and list functions, and checks the result by walking it again. shapeOf reduces a body
// to counts, so a model can be compared with its reloaded self although the handles differ, and
// walkCount measures the circular lists. Tests that add or remove elements also compare the
// isolated-element queries with their one-walk summary. The last test works without the box and
// feeds unusable handles to the getters.
class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    box = buildBox();
  }
  void TearDown() override { ax_clrall(); }
  Box box;
};

// Counts of a walk that follows next calls until failure, null or the first item again.
template <class Next> int walkCount(GxHandle first, Next next) {
  int n = 0;
  // The limit of 1000 ends a damaged ring that never comes back to its first item, such as a, b,
  // c, b, c. The result is then far from any expected count, so the test fails instead of hanging.
  // A null first item counts as 0.
  for (GxHandle cur = first; cur && n < 1000;) {
    ++n;
    GxHandle nx = nullptr;
    if (next(cur, &nx) != 0 || !nx || nx == first) break;
    cur = nx;
  }
  return n;
}

// One walk's counts are the lengths of the four isolated-element queries' lists.
void ExpectIsolatedNumOfTheQueries(GxHandle body) {
  GxIsolatedNum num;
  // A failing ASSERT leaves only this helper, not the test that called it, so the caller goes on
  // with its own checks.
  ASSERT_EQ(0, ax_GetBodyIsolatedNum(body, &num));
  const struct {
    const char* what;
    int counted;
    int (*query)(GxHandle, int*, GxHandle**);
  } kinds[] = {{"faces", num.faces, ax_GetAllIsoFace},
               {"surfaces", num.tsurs, ax_GetAllIsoTSur},
               {"edges", num.edges, ax_GetAllIsoEdge},
               {"vertices", num.vertices, ax_GetAllIsoVertex}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // Declared inside the loop so that each list is freed before the next query hands out its own.
    Freed<GxHandle> iso;
    int n = -1;
    ASSERT_EQ(0, kind.query(body, &n, &iso));
    EXPECT_EQ(kind.counted, n);
  }
}

// Holds numbers and no handles, so it stays usable after the model it was taken from has been
// replaced. The shell count, the face uses and the closed flag describe the first volume only, and
// the face uses only its first shell.
struct Shape {
  int volumes, shells, faceUses, faces, edges, vertices, loopsWithFourUses;
  int volClosed;
};

// Its checks are EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the counts already gathered are still returned.
Shape shapeOf(GxHandle body) {
  // Everything starts at zero, so a body without a volume gives zero shells and face uses and
  // counts as open.
  Shape s{};
  Freed<GxHandle> vols;
  EXPECT_EQ(0, ax_GetAllVolume(body, &s.volumes, &vols));
  if (s.volumes > 0) {
    EXPECT_EQ(0, ax_GetVolOpenClose(vols[0], &s.volClosed));
    Freed<GxHandle> shells;
    EXPECT_EQ(0, ax_GetVolAllShell(vols[0], &s.shells, &shells));
    if (s.shells > 0) {
      Freed<GxHandle> uses;
      EXPECT_EQ(0, ax_GetShellAllTFace(shells[0], &s.faceUses, &uses));
    }
  }
  EXPECT_EQ(0, ax_GetBodyFaceNum(body, &s.faces));
  EXPECT_EQ(0, ax_GetBodyEdgeNum(body, &s.edges));
  Freed<GxHandle> faces;
  int n = 0;
  EXPECT_EQ(0, ax_GetAllFaceInBody(body, &n, &faces));
  for (int i = 0; i < n; ++i) {
    Freed<GxHandle> loops;
    int nl = 0;
    EXPECT_EQ(0, ax_GetFaceAllLoop(faces[i], &nl, &loops));
    for (int l = 0; l < nl; ++l) {
      GxHandle first = nullptr;
      // A loop without edge uses makes the first call fail, and the walk is then skipped. Loops of
      // another length are left out as well: a box face with an added loop of one use still
      // contributes one.
      if (ax_GetLoopFirstUvc(loops[l], &first) == 0 && walkCount(first, ax_GetUvcNextInLoop) == 4)
        ++s.loopsWithFourUses;
    }
  }
  // The set removes repeats: the 12 edges of the box have 24 ends, and as three edges meet at each
  // corner, 8 vertices remain. A vertex that no edge uses is not counted.
  std::set<GxHandle> verts;
  Freed<GxHandle> edges;
  EXPECT_EQ(0, ax_GetAllEdgeInBody(body, &n, &edges));
  for (int i = 0; i < n; ++i) {
    GxHandle v = nullptr;
    // An edge may have no vertices yet. The getter then fails and that end is passed over.
    if (ax_GetEdgeStartVertex(edges[i], &v) == 0) verts.insert(v);
    if (ax_GetEdgeEndVertex(edges[i], &v) == 0) verts.insert(v);
  }
  s.vertices = static_cast<int>(verts.size());
  return s;
}

TEST_F(BoxTest, WalksAndCountsOfTheBox) {
  Shape s = shapeOf(box.body);
  EXPECT_EQ(1, s.volumes);
  EXPECT_EQ(1, s.shells);
  EXPECT_EQ(6, s.faceUses);
  EXPECT_EQ(6, s.faces);
  // Six faces with four sides make 24 edge uses. Each edge serves two faces, so there are 12
  // edges.
  EXPECT_EQ(12, s.edges);
  EXPECT_EQ(8, s.vertices);
  EXPECT_EQ(6, s.loopsWithFourUses);
  // The shell was given as undetermined: every edge used twice makes it closed.
  EXPECT_EQ(1, s.volClosed);
  int closed = -1;
  EXPECT_EQ(0, ax_IsClosedShell(box.shell, &closed));
  EXPECT_EQ(1, closed);

  // Circular walks come back to their start.
  GxHandle f0 = nullptr;
  ASSERT_EQ(0, ax_GetBodyFirstFace(box.body, &f0));
  EXPECT_EQ(6, walkCount(f0, ax_GetFaceNextInBody));
  GxHandle v0 = nullptr, sh0 = nullptr;
  ASSERT_EQ(0, ax_GetBodyFirstVolume(box.body, &v0));
  EXPECT_EQ(1, walkCount(v0, ax_GetVolNextInBody));
  ASSERT_EQ(0, ax_GetVolFirstShell(v0, &sh0));
  EXPECT_EQ(1, walkCount(sh0, ax_GetShellNextInVolume));
  // The list of bodies is not circular like the lists above: the last body has null as its next
  // one.
  EXPECT_EQ(nullptr, ax_GetBodyNext(box.body));

  // Adjacency of a face of the box: 4 edges, 4 neighbours; an edge joins two faces.
  for (GxHandle f : box.face) {
    int n = 0;
    Freed<GxHandle> edges, faces;
    EXPECT_EQ(0, ax_GetFaceAllAroundEdge(f, &n, &edges));
    EXPECT_EQ(4, n);
    // Four and not five, because the opposite face shares no edge with this one.
    EXPECT_EQ(0, ax_GetFaceAllConnectedFaces(f, &n, &faces));
    EXPECT_EQ(4, n);
    GxHandle vol = nullptr;
    EXPECT_EQ(0, ax_GetElementRelatedVolume(f, &vol));
    EXPECT_EQ(box.volume, vol);
  }
  // The map is ordered by corner pair, so the first entry is the edge between corners 0 and 1,
  // which belongs to faces 0 and 2.
  GxHandle e = box.edge.begin()->second;
  int n = 0;
  Freed<GxHandle> faces;
  EXPECT_EQ(0, ax_GetEdgesAllConnectedFaces(1, &e, 0, &n, &faces));
  EXPECT_EQ(2, n);

  // Nothing of the box is isolated.
  for (auto fn : {ax_GetAllIsoEdge, ax_GetAllIsoFace, ax_GetAllIsoTSur, ax_GetAllIsoVertex}) {
    Freed<GxHandle> iso;
    // Set to -1 in each round so that the expected 0 must have been written by the query and is
    // not left over from the one before.
    n = -1;
    EXPECT_EQ(0, fn(box.body, &n, &iso));
    EXPECT_EQ(0, n);
  }
  ExpectIsolatedNumOfTheQueries(box.body);
  // Only a body counts, into somewhere.
  GxIsolatedNum num;
  EXPECT_NE(0, ax_GetBodyIsolatedNum(nullptr, &num));
  EXPECT_NE(0, ax_GetBodyIsolatedNum(box.face[0], &num));
  EXPECT_NE(0, ax_GetBodyIsolatedNum(box.body, nullptr));
  int empty = -1;
  EXPECT_EQ(0, ax_IsEmptyBody(box.body, &empty));
  EXPECT_EQ(0, empty);
}

TEST_F(BoxTest, ElementTypesIdsAndBodies) {
  GxHandle use = nullptr, tsur = nullptr, srf = nullptr, loop = nullptr, uvc = nullptr, curve = nullptr,
           point = nullptr;
  ASSERT_EQ(0, ax_GetFaceFirstTFace(box.face[0], &use));
  ASSERT_EQ(0, ax_GetFaceTSur(box.face[0], &tsur));
  ASSERT_EQ(0, ax_GetTSurSurface(tsur, &srf));
  Freed<GxHandle> loops;
  int n = 0;
  ASSERT_EQ(0, ax_GetFaceAllLoop(box.face[0], &n, &loops));
  loop = loops[0];
  ASSERT_EQ(0, ax_GetLoopFirstUvc(loop, &uvc));
  ASSERT_EQ(0, ax_GetEdgeCurve(box.edge.begin()->second, &curve));
  ASSERT_EQ(0, ax_GetVertexPoint(box.vertex[0], &point));
  // One handle of each kind, paired with the type it must report. Each one must also find its way
  // up to the same body, including the point and the curve, which are reached only through a
  // vertex and an edge.
  const std::pair<GxHandle, int> table[] = {
      {box.vertex[0], GX_ET_VERTEX}, {point, GX_ET_POINT}, {box.edge.begin()->second, GX_ET_EDGE},
      {uvc, GX_ET_EDGE_USE},         {srf, GX_ET_SURFACE}, {loop, GX_ET_LOOP},
      {box.face[0], GX_ET_FACE},     {use, GX_ET_FACE_USE}, {box.shell, GX_ET_SHELL},
      {box.volume, GX_ET_VOLUME},    {box.body, GX_ET_BODY}, {curve, GX_ET_CURVE},
      {tsur, GX_ET_TRIMMED_SURFACE}};
  for (auto [h, type] : table) {
    unsigned char t = 255;
    EXPECT_EQ(0, ax_GetElementType(h, &t)) << type;
    EXPECT_EQ(type, t);
    GxHandle body = nullptr;
    EXPECT_EQ(0, ax_GetElementBody(h, &body)) << type;
    EXPECT_EQ(box.body, body) << type;
  }

  long id = -1;
  // Faces are numbered 201 + f by buildBox, so the one at index 2 has id 203.
  EXPECT_EQ(0, ax_getidx(box.face[2], &id));
  EXPECT_EQ(203, id);
  GxHandle found = nullptr;
  EXPECT_EQ(0, ax_SearchElementByIdInBody(box.body, GX_ET_FACE, 203, &found));
  EXPECT_EQ(box.face[2], found);
  EXPECT_NE(0, ax_SearchElementByIdInBody(box.body, GX_ET_FACE, 999, &found));

  long maxIdx = -1;
  // The highest number is kept per kind: 1 for the only volume, 8 for the vertices 1 to 8 and 112
  // for the twelve edges from 101. The edge query is given the model here, the vertex query a
  // body.
  EXPECT_EQ(0, ax_GetBodyMaxElementIndex(box.body, GX_ET_VOLUME, &maxIdx));
  EXPECT_EQ(1, maxIdx);
  EXPECT_EQ(0, ax_mxvxid2(box.body, &maxIdx));
  EXPECT_EQ(8, maxIdx);
  EXPECT_EQ(0, ax_mxegid2(ax_GetModel(), &maxIdx));
  EXPECT_EQ(112, maxIdx);

  // Look-ups by instance number: found, or 0 with nothing.
  GxHandle v = nullptr;
  EXPECT_EQ(0, ax_ckvxid(3, &v, -1, 1));
  // Vertex ids start at 1, so id 3 is the vertex at index 2.
  EXPECT_EQ(box.vertex[2], v);
  v = nullptr;
  EXPECT_EQ(0, ax_ckvxid(77, &v, -1, 1));
  EXPECT_EQ(nullptr, v);
  GxHandle e = nullptr;
  EXPECT_EQ(0, ax_ckegid(101, &e, -1, 1));
  EXPECT_NE(nullptr, e);
  GxHandle sh = nullptr;
  EXPECT_EQ(0, ax_ckshid(50, &sh, box.body, box.volume));  // taken
  EXPECT_EQ(box.shell, sh);
  // The return values differ from the vertex look-up above: ax_ckshid reports a number that is not
  // in use by a non-zero result, while ax_ckvxid returns 0 and leaves the handle null.
  EXPECT_NE(0, ax_ckshid(51, &sh, box.body, box.volume));  // free

  // A clashing id does not lose the element: it gets a free one.
  double p[3] = {5, 5, 5};
  GxHandle dup = nullptr;
  // Id 3 already belongs to a corner of the box. No edge uses the new vertex, so it is also the
  // single isolated one.
  ASSERT_EQ(0, ax_addvtx(3, -1, 1, 1, 1, -1, p, &dup));
  EXPECT_EQ(0, ax_getidx(dup, &id));
  EXPECT_NE(3, id);
  Freed<GxHandle> iso;
  EXPECT_EQ(0, ax_GetAllIsoVertex(box.body, &n, &iso));
  ASSERT_EQ(1, n);
  EXPECT_EQ(dup, iso[0]);
  ExpectIsolatedNumOfTheQueries(box.body);
}

// Face 1 is the top, with corners 4 to 7. Without it its four edges keep one use each, so the
// shell, whose state was left undetermined, is now found open.
TEST_F(BoxTest, DeletingAFaceOpensTheShellAndLeavesNoLooseGeometry) {
  ASSERT_EQ(0, ax_delfac(1, box.face[1]));
  Shape s = shapeOf(box.body);
  EXPECT_EQ(5, s.faces);
  EXPECT_EQ(5, s.faceUses);
  EXPECT_EQ(12, s.edges);  // every edge of the top face is still used by a side face
  EXPECT_EQ(0, s.volClosed);
  int n = -1;
  Freed<GxHandle> iso;
  // The trimmed surface must go together with its face, otherwise it would be listed here as
  // isolated.
  EXPECT_EQ(0, ax_GetAllIsoTSur(box.body, &n, &iso));
  EXPECT_EQ(0, n);
  ExpectIsolatedNumOfTheQueries(box.body);
  // Stale handles fail instead of crashing.
  GxHandle tsur = nullptr;
  EXPECT_NE(0, ax_GetFaceTSur(box.face[1], &tsur));
  // A second deletion through the same handle must be refused too, not only reading from it.
  EXPECT_NE(0, ax_delfac(1, box.face[1]));
}

TEST_F(BoxTest, FurtherFaceUsesAndFullBoundaryFaces) {
  GxHandle vol2 = nullptr, shell2 = nullptr, use = nullptr, first = nullptr;
  ASSERT_EQ(0, ax_addvol2(box.body, -1, -1, 1, 1, 1, -1.0, -1.0, "Second", &vol2));
  long idx = 0;
  // The volume was made with -1 as its id and got a number of its own. ax_addshl takes the
  // volume's number and not its handle, so the number has to be read back first.
  ASSERT_EQ(0, ax_getidx(vol2, &idx));
  ASSERT_EQ(0, ax_addshl(idx, -1, 0, &shell2));
  // The face is now used by two shells in opposite senses. Its first use remains the one buildBox
  // made, with direction 1, and a direction of 0 is refused.
  ASSERT_EQ(0, ax_addtfc(box.face[0], shell2, -1, &use));
  ASSERT_EQ(0, ax_GetFaceFirstTFace(box.face[0], &first));
  int dir = 0;
  EXPECT_EQ(0, ax_GetTFaceDirection(first, &dir));
  EXPECT_EQ(1, dir);
  EXPECT_EQ(0, ax_GetTFaceDirection(use, &dir));
  EXPECT_EQ(-1, dir);
  EXPECT_NE(0, ax_addtfc(box.face[0], shell2, 0, &use));
  GxHandle found = nullptr;
  EXPECT_EQ(0, ax_ckfcid(201, &found));
  EXPECT_EQ(box.face[0], found);

  // A face bounded by its surface's own boundary: the outer loop runs round the parameter
  // rectangle, further loops are inner ones.
  GxHandle tsur = nullptr, srf = nullptr, tsur2 = nullptr, face = nullptr, loop = nullptr;
  ASSERT_EQ(0, ax_GetFaceTSur(box.face[0], &tsur));
  ASSERT_EQ(0, ax_GetTSurSurface(tsur, &srf));
  // A second trimmed surface on the same surface. It is isolated until a face takes it: the count
  // moves from one surface and no face here to one face and no surface after
  // ax_CreateFullBoundaryFace.
  ASSERT_EQ(0, ax_cretsr(-1, srf, &tsur2));
  Freed<GxHandle> isoT;
  int n = 0;
  ASSERT_EQ(0, ax_GetAllIsoTSur(box.body, &n, &isoT));
  EXPECT_EQ(1, n);
  ExpectIsolatedNumOfTheQueries(box.body);
  ASSERT_EQ(0, ax_CreateFullBoundaryFace(nullptr, tsur2, &face));
  // The outer loop was already made together with the face, so this one comes second and is found
  // at loops[1] below.
  ASSERT_EQ(0, ax_addlop2(face, -1, &loop));
  ASSERT_EQ(0, ax_SetLoopType(loop, 1));
  int type = -2;
  ASSERT_EQ(0, ax_GetLoopType(loop, &type));
  EXPECT_EQ(1, type);
  // Loop types 0 and 1 are accepted in these tests, while 2 is refused.
  EXPECT_NE(0, ax_SetLoopType(loop, 2));
  EXPECT_NE(0, ax_GetLoopType(nullptr, &type));
  Freed<GxHandle> isoF, isoT2;
  ASSERT_EQ(0, ax_GetAllIsoFace(box.body, &n, &isoF));
  ASSERT_EQ(1, n);
  EXPECT_EQ(face, isoF[0]);
  ASSERT_EQ(0, ax_GetAllIsoTSur(box.body, &n, &isoT2));
  EXPECT_EQ(0, n);
  ExpectIsolatedNumOfTheQueries(box.body);
  Freed<GxHandle> loops;
  ASSERT_EQ(0, ax_GetFaceAllLoop(face, &n, &loops));
  ASSERT_EQ(2, n);
  EXPECT_EQ(loop, loops[1]);
  GxHandle firstUse = nullptr;
  ASSERT_EQ(0, ax_GetLoopFirstUvc(loops[0], &firstUse));
  EXPECT_EQ(4, walkCount(firstUse, ax_GetUvcNextInLoop));
  // The loop is connected: each use ends where the next one starts.
  GxHandle cur = firstUse;
  // Goes once round all four uses. In the last step the next use is the first one again, so the
  // closing corner is checked as well.
  for (int k = 0; k < 4; ++k) {
    GxHandle next = nullptr, e1 = nullptr, e2 = nullptr, a = nullptr, b = nullptr;
    int d1 = 0, d2 = 0;
    ASSERT_EQ(0, ax_GetUvcNextInLoop(cur, &next));
    ax_GetUvcEdge(cur, &e1);
    ax_GetUvcEdge(next, &e2);
    // The direction says which way the edge is run through. With a positive one the use ends at
    // the edge's end vertex, otherwise at its start vertex, and for the beginning of the next use
    // it is the other way round.
    ax_GetUvcDirectionFlag(cur, &d1);
    ax_GetUvcDirectionFlag(next, &d2);
    (d1 > 0 ? ax_GetEdgeEndVertex : ax_GetEdgeStartVertex)(e1, &a);
    (d2 > 0 ? ax_GetEdgeStartVertex : ax_GetEdgeEndVertex)(e2, &b);
    // Handles are compared and not coordinates, so neighbouring uses must share one vertex and not
    // merely meet at the same place.
    EXPECT_EQ(a, b) << k;
    cur = next;
  }
}

// Surfaces given as bilinear nets (nu rows of nv points, u along the rows).
GxHandle fullBoundaryFace(int nu, const std::vector<std::array<double, 3>>& pts, const std::vector<double>& knotsU) {
  std::vector<double> net;
  // Each point takes four numbers, x, y, z and the weight 1.0, so a net of 3 rows of 2 points has
  // 24.
  for (auto& p : pts) net.insert(net.end(), {p[0], p[1], p[2], 1.0});
  const double knotsV[4] = {0, 0, 1, 1};
  LmSurface* s = nullptr;
  // Both directions have order 2, so the number of knots is the number of points plus 2: five
  // values in u for three rows, four for two.
  EXPECT_EQ(0, nfStNURB(2, 2, nu, 2, net.data(), knotsU.data(), knotsV, &s));
  GxHandle srf = nullptr, tsur = nullptr, face = nullptr;
  // A value is returned, so the checks are EXPECT and the steps go on after a failure. Callers
  // therefore test the face for null before using it.
  EXPECT_EQ(0, ax_cresrf(-1, 1, 1, -1, 1, s, &srf));
  nfFreNbf(s);
  EXPECT_EQ(0, ax_cretsr(-1, srf, &tsur));
  EXPECT_EQ(0, ax_CreateFullBoundaryFace(nullptr, tsur, &face));
  return face;
}

TEST_F(BoxTest, FullBoundaryOfClosedAndPolarSurfaces) {
  // Closed in u: the first and last rows coincide and become one seam edge used both ways.
  GxHandle seamed = fullBoundaryFace(3, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {0, 0, 1}},
                                     {0, 0, 0.5, 1, 1});
  ASSERT_NE(nullptr, seamed);
  int n = 0;
  Freed<GxHandle> edges;
  ASSERT_EQ(0, ax_GetFaceAllAroundEdge(seamed, &n, &edges));
  // The rectangle has four sides, but the two at the ends of u share the seam. That leaves the
  // seam and the two borders running along u.
  EXPECT_EQ(3, n);
  // A pole: the v = max border collapses to a point and is a degenerate edge.
  GxHandle polar = fullBoundaryFace(2, {{0, 0, 0}, {0.5, 0, 1}, {1, 0, 0}, {0.5, 0, 1}}, {0, 0, 1, 1});
  ASSERT_NE(nullptr, polar);
  Freed<GxHandle> pe;
  ASSERT_EQ(0, ax_GetFaceAllAroundEdge(polar, &n, &pe));
  ASSERT_EQ(4, n);
  int degenerate = 0;
  for (int i = 0; i < n; ++i) {
    GxHandle c = nullptr, a = nullptr, b = nullptr;
    ASSERT_EQ(0, ax_GetEdgeCurve(pe[i], &c));
    ax_GetEdgeStartVertex(pe[i], &a);
    ax_GetEdgeEndVertex(pe[i], &b);
    // The collapsed side is recognised by having the same vertex at both ends.
    if (a == b) ++degenerate;
  }
  EXPECT_EQ(1, degenerate);
}

TEST_F(BoxTest, DeclaredShellFlagWinsOverTheFaces) {
  // SetUp has already built a box with the default flag, so it is cleared away before the second
  // one is made with the same ids.
  ax_clrall();
  // The same geometry with the shell declared open. Its edges are still used twice each, which
  // would make it closed if the flag were -1, but the declared 0 must win, and the volume follows
  // its shell.
  box = buildBox(0);
  int closed = -1;
  EXPECT_EQ(0, ax_GetShellOpenClose(box.shell, &closed));
  EXPECT_EQ(0, closed);
  EXPECT_EQ(0, ax_GetVolOpenClose(box.volume, &closed));
  EXPECT_EQ(0, closed);
}

TEST_F(BoxTest, LoopListEditing) {
  GxHandle f = box.face[0], inner = nullptr, outer = nullptr;
  Freed<GxHandle> loops;
  int n = 0;
  ASSERT_EQ(0, ax_GetFaceAllLoop(f, &n, &loops));
  outer = loops[0];
  // A new loop is appended behind the existing one, so the list is outer, inner at this point.
  ASSERT_EQ(0, ax_addlop2(f, -1, &inner));
  // Moving the new loop to the front makes it the first (outer) one.
  long dummy = -1;
  // The loop is taken out of the list before it is put in again at the front. The 4 names the
  // face's list of loops in both calls.
  ASSERT_EQ(0, ax_RemoveFromList(inner, 4, &dummy));
  ASSERT_EQ(0, ax_PushFront(inner, f, 4));
  // Each query gets its own Freed. Using the first one again would overwrite its pointer, and the
  // earlier array would never be freed.
  Freed<GxHandle> after;
  ASSERT_EQ(0, ax_GetFaceAllLoop(f, &n, &after));
  ASSERT_EQ(2, n);
  EXPECT_EQ(inner, after[0]);
  EXPECT_EQ(outer, after[1]);
  GxHandle next = nullptr;
  EXPECT_EQ(0, ax_GetLoopNextInFace(after[1], &next));
  EXPECT_EQ(inner, next);  // circular
  EXPECT_NE(0, ax_PushFront(inner, f, 3));  // only the loop list is known
  EXPECT_EQ(0, ax_dellop(0, inner));
  Freed<GxHandle> last;
  ASSERT_EQ(0, ax_GetFaceAllLoop(f, &n, &last));
  EXPECT_EQ(1, n);
  // An empty loop has no first edge use.
  GxHandle empty = nullptr, use = nullptr;
  ASSERT_EQ(0, ax_addlop2(f, -1, &empty));
  // An empty loop is reported as a failure and not as success with a null handle, so callers have
  // to check the return value.
  EXPECT_NE(0, ax_GetLoopFirstUvc(empty, &use));
}

TEST_F(BoxTest, EdgeUsesWithParameterCurves) {
  GxHandle tsur = nullptr, use = nullptr;
  ASSERT_EQ(0, ax_GetFaceTSur(box.face[0], &tsur));
  GxHandle e = box.edge.begin()->second;
  const double knots[4] = {0, 0, 1, 1};
  const double cps[8] = {0, 0, 0, 1, 1, 0, 0, 1};
  // A straight parameter curve: four knots for order 2 and two points of four numbers each. The
  // direction is -1, which is read back below.
  ASSERT_EQ(0, ax_adduv2(tsur, e, 0, -1, -1, 4, 2, 2, knots, cps, &use));
  int set = 0, dir = 0;
  LmCurve* pc = nullptr;
  EXPECT_EQ(0, ax_GetUvc2DCurveGeometryPtr(use, &set, &pc));
  EXPECT_EQ(1, set);
  EXPECT_NE(nullptr, pc);
  EXPECT_EQ(0, ax_GetUvcDirectionFlag(use, &dir));
  EXPECT_EQ(-1, dir);
  // Bad parameter-curve data is refused rather than stored.
  const double badKnots[4] = {1, 1, 0, 0};
  GxHandle bad = nullptr;
  EXPECT_NE(0, ax_adduv2(tsur, e, 0, 1, -1, 4, 2, 2, badKnots, cps, &bad));
  // Four knots do not fit here, because 2 and 1 add up to 3.
  EXPECT_NE(0, ax_adduv2(tsur, e, 0, 1, -1, 4, 2, 1, knots, cps, &bad));
  // buildBox also adds its edge uses without a parameter curve, so the missing curve is no reason
  // to refuse this one. Only the direction of 0 is.
  EXPECT_NE(0, ax_adduv2(tsur, e, 0, 0, -1, 0, 0, 0, nullptr, nullptr, &bad));  // no direction
  // The three refused calls must have left the output handle alone.
  EXPECT_EQ(nullptr, bad);
  // An edge use belongs to one loop only.
  GxHandle loop = nullptr;
  ASSERT_EQ(0, ax_addlop2(box.face[0], -1, &loop));
  EXPECT_EQ(0, ax_atlpuv2(loop, use));
  // Even the loop that already holds the use must not take it a second time, as it would then
  // appear twice in one ring.
  EXPECT_NE(0, ax_atlpuv2(loop, use));
}

TEST_F(BoxTest, VerticesMadeFromTheCurve) {
  double a[3] = {0, 0, 5}, b[3] = {2, 0, 5};
  LmCurve* line = nullptr;
  // The line lies at z = 5, away from the box, and runs from x = 0 to x = 2. The x values tell the
  // two ends apart below.
  ASSERT_EQ(0, nwCvLnNb(nullptr, 0, a, b, &line));
  GxHandle curve = nullptr, edge = nullptr, s = nullptr, t = nullptr;
  ASSERT_EQ(0, ax_crecrv2(-1, 1, 1, nullptr, 1, 1, 0, line, &curve));
  nwFreNbs(line);
  ASSERT_EQ(0, ax_creedg(-1, curve, &edge));
  // An edge made from a curve has no vertices at first, and asking for one fails until
  // ax_CreateVertexForEdge has made them from the curve's ends.
  EXPECT_NE(0, ax_GetEdgeStartVertex(edge, &s));
  ASSERT_EQ(0, ax_CreateVertexForEdge(nullptr, edge));
  ASSERT_EQ(0, ax_GetEdgeStartVertex(edge, &s));
  ASSERT_EQ(0, ax_GetEdgeEndVertex(edge, &t));
  double ps[3], pt[3];
  ASSERT_EQ(0, ax_GetVertexGeometry(s, ps));
  ASSERT_EQ(0, ax_GetVertexGeometry(t, pt));
  EXPECT_DOUBLE_EQ(0, ps[0]);
  EXPECT_DOUBLE_EQ(2, pt[0]);
  int n = 0;
  Freed<GxHandle> iso;
  // No face uses the edge, so having vertices does not keep it from being isolated.
  ASSERT_EQ(0, ax_GetAllIsoEdge(box.body, &n, &iso));
  ASSERT_EQ(1, n);
  EXPECT_EQ(edge, iso[0]);
  LmCurve* geo = nullptr;
  EXPECT_EQ(0, ax_GetEdgeGeometryPtr(edge, &geo));
  int type = -1;
  EXPECT_EQ(0, ax_GetCurveType(curve, &type));
  EXPECT_EQ(1, type);  // line
}

// Isolated elements made between others come back once each, in the order they were made,
// whatever the box's elements used twice over around them.
TEST_F(BoxTest, IsolatedElementsComeInTheOrderMade) {
  std::vector<GxHandle> edges, points;
  // Enough that the queries' sets of what is in use outgrow a small part's.
  constexpr int kMade = 80;
  for (int i = 0; i < kMade; ++i) {
    // The height rises with i, so no two of the lines, and no two of the points below, lie in the
    // same place.
    double a[3] = {0, 0, 10.0 + i}, b[3] = {2, 0, 10.0 + i};
    LmCurve* line = nullptr;
    ASSERT_EQ(0, nwCvLnNb(nullptr, 0, a, b, &line));
    GxHandle curve = nullptr, edge = nullptr;
    ASSERT_EQ(0, ax_crecrv2(-1, 1, 1, nullptr, 1, 1, 0, line, &curve));
    nwFreNbs(line);
    ASSERT_EQ(0, ax_creedg(-1, curve, &edge));
    // The second edge stays without vertices, and it must still be listed among the isolated edges
    // at its place in the order.
    if (i != 1) {  // vertices of an edge are not isolated
      ASSERT_EQ(0, ax_CreateVertexForEdge(nullptr, edge));
    }
    edges.push_back(edge);
    double p[3] = {5, 5, 20.0 + i};
    GxHandle point = nullptr;
    ASSERT_EQ(0, ax_addvtx(900 + i, -1, 1, 1, 1, -1, p, &point));
    points.push_back(point);
  }
  struct Query {
    const char* what;
    int (*fn)(GxHandle, int*, GxHandle**);
    const std::vector<GxHandle>* expected;
  };
  const std::vector<GxHandle> none;
  for (const Query& q : {Query{"edges", ax_GetAllIsoEdge, &edges}, Query{"vertices", ax_GetAllIsoVertex, &points},
                         Query{"faces", ax_GetAllIsoFace, &none}, Query{"surfaces", ax_GetAllIsoTSur, &none}}) {
    SCOPED_TRACE(q.what);
    int n = -1;
    Freed<GxHandle> iso;
    ASSERT_EQ(0, q.fn(box.body, &n, &iso));
    // Comparing whole lists checks the count, the order and the absence of repeats in one step.
    // For an empty result the range has no length.
    EXPECT_EQ(std::vector<GxHandle>(iso.p, iso.p + n), *q.expected);
  }
  GxIsolatedNum num;
  ASSERT_EQ(0, ax_GetBodyIsolatedNum(box.body, &num));
  EXPECT_EQ(0, num.faces);
  EXPECT_EQ(0, num.tsurs);
  EXPECT_EQ(kMade, num.edges);
  // The 79 edges that were given vertices have 158 between them. None of these may be counted,
  // only the separately added points.
  EXPECT_EQ(kMade, num.vertices);
}

TEST_F(BoxTest, SurvivesANeutralFileRoundTrip) {
  ASSERT_EQ(0, ax_SetFaceName(box.face[3], "Pocket"));
  GxHandle tsur3 = nullptr, loop = nullptr, use = nullptr, e101 = nullptr;
  ASSERT_EQ(0, ax_GetFaceTSur(box.face[3], &tsur3));
  ASSERT_EQ(0, ax_SetTSurReferenceStatus(tsur3, 2));
  ASSERT_EQ(0, ax_ckegid(101, &e101, -1, 1));
  ASSERT_EQ(0, ax_SetEdgeReferenceStatus(e101, 1));
  const double knots[4] = {0, 0, 1, 1};
  const double cps[8] = {0, 0, 0, 1, 1, 0, 0, 1};
  // Face 3 gets a second loop with a single use of edge 101. The edge runs between corners 0 and 3
  // and already serves faces 0 and 5, so this is its third use.
  ASSERT_EQ(0, ax_addlop2(box.face[3], -1, &loop));
  ASSERT_EQ(0, ax_SetLoopType(loop, 1));
  ASSERT_EQ(0, ax_adduv2(tsur3, e101, 0, 1, -1, 4, 2, 2, knots, cps, &use));
  ASSERT_EQ(0, ax_atlpuv2(loop, use));
  LmSurface* before = nullptr;
  ASSERT_EQ(0, ax_GetFaceSurfGeometryPtr(box.face[3], &before));
  LmSurface* copy = nullptr;
  // The test owns this copy and frees it after the comparison, so the check does not depend on
  // geometry held by the model from before the round trip.
  ASSERT_EQ(0, nfCpyNbf(before, &copy));
  // Taken after the changes above, so that both shapes describe the same edited model.
  Shape s0 = shapeOf(box.body);

  roundTrip();
  GxHandle body = firstBody();
  ASSERT_NE(nullptr, body);
  Shape s1 = shapeOf(body);
  EXPECT_EQ(s0.faces, s1.faces);
  EXPECT_EQ(s0.edges, s1.edges);
  EXPECT_EQ(s0.vertices, s1.vertices);
  EXPECT_EQ(s0.faceUses, s1.faceUses);
  EXPECT_EQ(s0.loopsWithFourUses, s1.loopsWithFourUses);
  EXPECT_EQ(0, s1.volClosed);  // edge 101 is now used three times

  GxHandle face = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_FACE, 204, &face));
  char name[256];
  int len = 0, set = 0;
  ASSERT_EQ(0, ax_GetFaceName(face, 256, &len, name, &set));
  EXPECT_STREQ("Pocket", name);
  EXPECT_EQ(1, set);
  LmSurface* after = nullptr;
  ASSERT_EQ(0, ax_GetFaceSurfGeometryPtr(face, &after));
  EXPECT_TRUE(lmSurfaceEqual(copy, after));
  nfFreNbf(copy);
  int status = -1;
  ASSERT_EQ(0, ax_GetFaceTSur(face, &tsur3));
  EXPECT_EQ(0, ax_GetTSurReferenceStatus(tsur3, &status));
  EXPECT_EQ(2, status);
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_EDGE, 101, &e101));
  EXPECT_EQ(0, ax_GetEdgeReferenceStatus(e101, &status));
  EXPECT_EQ(1, status);
  Freed<GxHandle> loops;
  int nl = 0;
  ASSERT_EQ(0, ax_GetFaceAllLoop(face, &nl, &loops));
  ASSERT_EQ(2, nl);
  // The order of the loops must survive as well: the added one is still the second, and its use
  // still has the parameter curve.
  ASSERT_EQ(0, ax_GetLoopFirstUvc(loops[1], &use));
  int pset = 0;
  LmCurve* pc = nullptr;
  EXPECT_EQ(0, ax_GetUvc2DCurveGeometryPtr(use, &pset, &pc));
  EXPECT_EQ(1, pset);
  EXPECT_NE(nullptr, pc);
  GxHandle vol = nullptr;
  ASSERT_EQ(0, ax_GetBodyFirstVolume(body, &vol));
  int n = 0;
  // The name is read in two steps: a call with no buffer gives the length, 3 for "Box", and the
  // second passes n + 1 = 4 to leave room for the terminating zero.
  ASSERT_EQ(0, ax_GetVolName2(vol, 0, &n, nullptr));
  EXPECT_EQ(3, n);
  char vname[8];
  ASSERT_EQ(0, ax_GetVolName2(vol, n + 1, &n, vname));
  EXPECT_STREQ("Box", vname);
  // The creation functions work on the loaded model too.
  ASSERT_EQ(0, ax_SetCurrentBody(body));
  double p[3] = {9, 9, 9};
  GxHandle v = nullptr;
  EXPECT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, p, &v));
  long id = 0;
  EXPECT_EQ(0, ax_getidx(v, &id));
  // The box's vertices end at 8, so an id above 204 shows that the free number is not simply the
  // next one among the vertices.
  EXPECT_GT(id, 204);
}

// Null handles, handles of another kind and deleted handles give failures, never crashes,
// and leave the outputs alone.
TEST(V2BadHandles, GettersFailCleanly) {
  ax_clrall();
  GxBody* body = gux::v2::newBody();
  ax_SetCurrentBody(body);
  double p[3] = {0, 0, 0};
  GxHandle vertex = nullptr, dead = nullptr;
  ASSERT_EQ(0, ax_addvtx(1, -1, 1, 1, 1, -1, p, &vertex));
  ASSERT_EQ(0, ax_addvtx(2, -1, 1, 1, 1, -1, p, &dead));
  // The handle is kept on purpose after its element is gone, as the third case of the loop below.
  gux::destroy(dead);
  for (GxHandle h : {static_cast<GxHandle>(nullptr), vertex, dead}) {
    // The outputs start with values the calls would not produce, so any write by a failing call is
    // seen. The handle 0x1 is only compared and never followed.
    GxHandle out = reinterpret_cast<GxHandle>(0x1);
    int i = 42;
    double d[3] = {7, 7, 7};
    LmCurve* c = nullptr;
    LmSurface* s = nullptr;
    EXPECT_NE(0, ax_GetFaceTSur(h, &out));
    EXPECT_NE(0, ax_GetTFaceFace(h, &out));
    EXPECT_NE(0, ax_GetLoopFirstUvc(h, &out));
    EXPECT_NE(0, ax_GetUvcNextInLoop(h, &out));
    EXPECT_NE(0, ax_GetVolFirstShell(h, &out));
    EXPECT_NE(0, ax_GetShellNextInVolume(h, &out));
    EXPECT_NE(0, ax_GetEdgeCurve(h, &out));
    EXPECT_NE(0, ax_GetEdgeGeometryPtr(h, &c));
    EXPECT_NE(0, ax_GetSurfGeometryPtr(h, &s));
    EXPECT_NE(0, ax_GetVolOpenClose(h, &i));
    EXPECT_NE(0, ax_IsClosedShell(h, &i));
    EXPECT_NE(0, ax_GetTFaceDirection(h, &i));
    EXPECT_NE(0, ax_GetFaceLayer(h, &i));
    EXPECT_NE(0, ax_GetAxisOrigin(h, d));
    EXPECT_NE(0, ax_GetBodyFaceNum(h, &i));
    EXPECT_NE(0, ax_addshl(99, -1, 1, &out));  // no volume 99
    // Here the handle stands in the place of the trimmed surface, which a vertex cannot be.
    EXPECT_NE(0, ax_addfac3(nullptr, h, -1, 1, -1, 1, 1, 1, nullptr, &out));
    EXPECT_NE(0, ax_delfac(1, h));
    EXPECT_EQ(reinterpret_cast<GxHandle>(0x1), out);
    EXPECT_EQ(42, i);
    EXPECT_EQ(7, d[0]);
  }
  unsigned char t = 255;
  EXPECT_NE(0, ax_GetElementType(dead, &t));
  EXPECT_EQ(255, t);
  // Creation without a current body fails.
  gux::v2::deleteBody(body);
  GxHandle v = nullptr;
  EXPECT_NE(0, ax_addvtx(5, -1, 1, 1, 1, -1, p, &v));
  EXPECT_NE(0, ax_GetVertexGeometry(vertex, p));
  ax_clrall();
}

}  // namespace
