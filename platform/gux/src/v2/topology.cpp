// Creation and traversal of the body topology: volumes, shells, faces, loops, edge uses,
// edges, vertices, curves, surfaces and trimmed surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "lumo.h"
#include "v2/v2_internal.h"

using namespace gux::v2;

namespace {

using gux::handOutList;
using gux::liveOf;

// Next live element after cur, wrapping to the first; null when cur is not in the list.
// Walks step through a list in order, so the position of the last answer is tried first
// and a whole walk stays linear.
template <class K> K* circularNext(const std::vector<K*>& list, const GxObject* cur) {
  // The memory is kept per thread and, since this is a template, per class K. Walking two lists of
  // the same class in turn stays correct but falls back to the search each time.
  static thread_local const void* lastList = nullptr;
  static thread_local std::size_t lastPos = 0;
  std::size_t n = list.size(), pos = n;
  // The remembered place is only a hint and is checked in full: same list, index still inside it,
  // and cur still in that slot. After an insertion or removal has shifted the list the test fails
  // and the search takes over.
  if (lastList == &list && lastPos < n && list[lastPos] == cur)
    pos = lastPos;
  else
    pos = static_cast<std::size_t>(std::find(list.begin(), list.end(), cur) - list.begin());
  if (pos == n) return nullptr;
  // The last step, k = n, comes back to cur itself, so a list with one live element returns that
  // element. With n = 3 and pos = 2 the order tried is 0, 1, 2. A caller must end its walk when
  // its starting handle comes back.
  for (std::size_t k = 1; k <= n; ++k) {
    std::size_t i = (pos + k) % n;
    if (gux::alive(list[i])) {
      lastList = &list;
      lastPos = i;
      return list[i];
    }
  }
  return nullptr;
}

// Gives o the requested id in the body; an id already taken (or none asked for) gets the next
// free one, so that a clash never loses the element.
void giveId(GxBody* b, GxObject* o, long id) {
  // Only a positive id is a request; zero and negative ids go straight to the next free one.
  if (id > 0 && gux::registerId(b, o, id) == 0) return;
  gux::registerId(b, o, -1);
}

// A direction is a sign, so 0 is refused along with everything else that is not 1 or -1.
bool validDirection(int d) { return d == 1 || d == -1; }

// Closed when every edge used by the shell's faces is used exactly twice (degenerate edges
// aside) and there is at least one edge.
int shellClosedFromEdges(GxShell* s) {
  // Uses are counted per edge over all faces of the shell, so a seam used twice by one face also
  // reaches 2. A cube has 6 faces with 4 edge uses each, 24 uses on 12 edges, and is closed;
  // without one face, four edges drop to a single use and it is open.
  std::unordered_map<const GxObject*, int> uses;
  for (GxFaceUse* fu : liveOf(s->uses)) {
    GxFace* f = fu->face;
    if (!gux::alive(f)) continue;
    for (GxLoop* l : liveOf(f->loops))
      for (GxEdgeUse* u : liveOf(l->uses)) {
        GxEdge* e = u->edge;
        if (!gux::alive(e)) continue;
        GxCurve* c = e->curve;
        // An edge collapsed to a point has no neighbouring face to share it, so counting its
        // single use would make a closed sphere look open.
        if (gux::alive(c) && c->degenerate) continue;
        ++uses[e];
      }
  }
  // Nothing counted means open, which covers an empty shell as well as one whose faces have
  // degenerate edges only.
  if (uses.empty()) return 0;
  for (auto& [e, n] : uses)
    if (n != 2) return 0;
  return 1;
}

// A stored 0 or 1 is taken at its word. With -1 the edges decide, and since the answer is not
// stored, each call counts again and follows later changes to the faces.
int shellClosed(GxShell* s) { return s->closed == -1 ? shellClosedFromEdges(s) : (s->closed == 1 ? 1 : 0); }

// Deletes an element with the notes, user attributes and properties attached to it.
void drop(GxObject* o) {
  if (!gux::alive(o)) return;
  // A copy is walked, because destroying an attachment may change o->attrs during the loop.
  std::vector<GxObject*> attached(o->attrs.begin(), o->attrs.end());
  // Only attachments still owned by o go with it; one that now belongs to another object is
  // spared.
  for (GxObject* a : attached)
    if (a->owner == o) gux::destroy(a);
  gux::destroy(o);
}

// The edge uses go before the loop, and the edges they refer to stay in the body. The face's own
// list of loops is not touched, so the caller must take the loop out of it.
void destroyLoop(GxLoop* l) {
  for (GxEdgeUse* u : l->uses) drop(u);
  l->uses.clear();
  drop(l);
}

}  // namespace

// ---- volumes -------------------------------------------------------------------------------

namespace {
// Shared by ax_addvol2 and ax_addvol3. The volume joins the body's list after its fields are set,
// and the handle is handed out last.
int addVolume(GxHandle body, long id, int layer, int visible, int lineFont, const void* color, const char* name,
              GxHandle* volume) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !volume) return 1;
  auto* v = gux::create<GxVolume>(b);
  if (!v) return 2;
  giveId(b, v, id);
  v->layer = layer;
  v->visible = visible ? 1 : 0;
  v->lineFont = lineFont;
  setRecord(v->color, color);
  if (name) v->name = name;
  b->volumes.push_back(v);
  *volume = v;
  return 0;
}
}  // namespace

int ax_addvol2(GxHandle body, long id, int layer, int visible, int lineFont, int, double, double, const char* name,
               GxHandle* volume) {
  gux::noteWrite(__func__);
  // This variant brings no colour record, so null is passed in its place.
  return addVolume(body, id, layer, visible, lineFont, nullptr, name, volume);
}

// Takes a colour record where ax_addvol2 takes a line font; the font of such a volume is fixed at
// 1.
int ax_addvol3(GxHandle body, long id, int layer, int visible, int, const void* colorRecord, double, double,
               const char* name, GxHandle* volume) {
  gux::noteWrite(__func__);
  return addVolume(body, id, layer, visible, 1, colorRecord, name, volume);
}

// Starting nextIn from null gives the first live volume, and code 2 says that the body has none.
int ax_GetBodyFirstVolume(GxHandle body, GxHandle* volume) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !volume) return 1;
  GxVolume* v = gux::nextIn(b->volumes, nullptr);
  if (!v) return 2;
  *volume = v;
  return 0;
}

// The walk is a ring: after the last live volume comes the first one again, so the caller has to
// stop at the volume it started from.
int ax_GetVolNextInBody(GxHandle volume, GxHandle* next) {
  auto* v = gux::cast<GxVolume>(volume);
  GxBody* b = bodyOf(v);
  if (!v || !b || !next) return 1;
  GxVolume* n = circularNext(b->volumes, v);
  if (!n) return 2;
  *next = n;
  return 0;
}

// With a null buffer the full length is reported without the terminator, so a name of 4 characters
// needs a buffer of 5. With a buffer the length is that of the text actually copied, which is
// shorter when the name was cut.
int ax_GetVolName2(GxHandle volume, int bufferSize, int* length, char* buffer) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !length) return 1;
  if (buffer) {
    if (bufferSize < 1) return 2;
    gux::copyText(v->name, buffer, bufferSize);
    *length = static_cast<int>(std::strlen(buffer));
  } else {
    *length = static_cast<int>(v->name.size());
  }
  return 0;
}

int ax_GetVolOpenClose(GxHandle volume, int* closed) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !closed) return 1;
  auto shells = liveOf(v->shells);
  if (shells.empty()) return 2;  // neither solid nor sheet
  // One open shell is enough to make the whole volume open. A shell stored with -1 is worked out
  // from its edges on the way.
  int all = 1;
  for (GxShell* s : shells)
    if (!shellClosed(s)) all = 0;
  *closed = all;
  return 0;
}

int ax_GetVolAllShell(GxHandle volume, int* count, GxHandle** shells) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v) return 1;
  return handOutList(liveOf(v->shells), count, shells);
}

int ax_GetVolFirstShell(GxHandle volume, GxHandle* shell) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !shell) return 1;
  GxShell* s = gux::nextIn(v->shells, nullptr);
  if (!s) return 2;
  *shell = s;
  return 0;
}

// ---- shells --------------------------------------------------------------------------------

int ax_addshl(long volumeIndex, long id, int closed, GxHandle* shell) {
  gux::noteWrite(__func__);
  // No body is passed in, so the shell goes into the current body, which must be the one that
  // holds the volume.
  GxBody* b = currentBody();
  // A value of -1 is allowed and leaves it to shellClosed to work out the state from the edges.
  if (!b || !shell || closed < -1 || closed > 1) return 1;
  // Despite its name the number is looked up as a volume's id, not as a place in the body's list.
  // The cast holds because the search is limited to the volume kind.
  auto* v = static_cast<GxVolume*>(gux::findById(b, GxVolume::kKind, volumeIndex));
  if (!v) return 2;  // a shell belongs to a volume
  auto* s = gux::create<GxShell>(v);
  if (!s) return 3;
  giveId(b, s, id);
  s->closed = closed;
  v->shells.push_back(s);
  *shell = s;
  return 0;
}

int ax_GetShellNextInVolume(GxHandle shell, GxHandle* next) {
  auto* s = gux::cast<GxShell>(shell);
  auto* v = s ? gux::cast<GxVolume>(s->owner) : nullptr;
  if (!v || !next) return 1;
  // A ring as well: a shell that is alone in its volume is its own next.
  GxShell* n = circularNext(v->shells, s);
  if (!n) return 2;
  *next = n;
  return 0;
}

int ax_GetShellOpenClose(GxHandle shell, int* closed) {
  auto* s = gux::cast<GxShell>(shell);
  if (!s || !closed) return 1;
  *closed = shellClosed(s);
  return 0;
}

int ax_IsClosedShell(GxHandle shell, int* closed) { return ax_GetShellOpenClose(shell, closed); }

int ax_GetShellAllTFace(GxHandle shell, int* count, GxHandle** faceUses) {
  auto* s = gux::cast<GxShell>(shell);
  if (!s) return 1;
  return handOutList(liveOf(s->uses), count, faceUses);
}

// ---- faces ---------------------------------------------------------------------------------

namespace {
// A use is listed twice, by the shell that owns it and by the face it refers to. Both lists must
// change together, since ax_delfac finds the uses through the face and takes them out of the
// shells.
GxFaceUse* addUse(GxFace* f, GxShell* s, int direction) {
  auto* u = gux::create<GxFaceUse>(s);
  if (!u) return nullptr;
  u->face = f;
  u->direction = direction;
  s->uses.push_back(u);
  f->uses.push_back(u);
  return u;
}
}  // namespace

// The face goes into the body of its trimmed surface. The shell is optional: without one the face
// stands free until ax_addtfc puts it into a shell.
int ax_addfac3(GxHandle shell, GxHandle tsur, long id, int orientation, int layer, int visible, int, int lineFont,
               const void* colorRecord, GxHandle* face) {
  gux::noteWrite(__func__);
  auto* t = gux::cast<GxTSur>(tsur);
  GxShell* s = nullptr;
  // A null shell is fine, but a handle that is given and is not a shell is an error and is not
  // treated as missing.
  if (shell && !(s = gux::cast<GxShell>(shell))) return 1;
  // The orientation has to be valid even without a shell, although only the face use stores it.
  if (!t || !face || !validDirection(orientation)) return 1;
  GxBody* b = bodyOf(t);
  // Shell and surface must share a body, because ids are given per body and ax_delfac looks for
  // other users of the geometry in one body only.
  if (!b || (s && bodyOf(s) != b)) return 2;
  auto* f = gux::create<GxFace>(b);
  if (!f) return 3;
  giveId(b, f, id);
  f->tsur = t;
  f->layer = layer;
  f->visible = visible ? 1 : 0;
  f->lineFont = lineFont;
  setRecord(f->color, colorRecord);
  b->faces.push_back(f);
  if (s) addUse(f, s, orientation);
  *face = f;
  return 0;
}

namespace {

// One side of a surface's natural boundary: control points of a border row or column.
struct Side {
  // The cp list holds four doubles per point: x, y and z multiplied by the weight, then the
  // weight. The knots number n + order.
  int order = 0, n = 0;
  std::vector<double> cp, knots;
};

// Runs along one parameter direction with the other index held at fixed, so it reads points (k,
// fixed) along u and (fixed, k) along v. It fails when a library call returns nonzero, when the
// order is below 2 or when there are fewer points than the order needs.
bool readSide(const LmSurface* s, bool alongU, int fixed, Side& out) {
  int dir = alongU ? 0 : 1;
  if (ac_GetNbfOrder(s, dir, &out.order) || ac_GetNbfNumCpt(s, dir, &out.n) || out.order < 2 || out.n < out.order)
    return false;
  // Example: order 4 with 7 points takes 28 doubles here and 11 knots below.
  out.cp.resize(4 * static_cast<std::size_t>(out.n));
  out.knots.resize(static_cast<std::size_t>(out.n + out.order));
  for (int k = 0; k < out.n; ++k)
    if (ac_GetNbfCntrolPoint(s, alongU ? k : fixed, alongU ? fixed : k, &out.cp[4 * k])) return false;
  for (int k = 0; k < out.n + out.order; ++k)
    if (ac_GetNbfKnot(s, dir, k, &out.knots[k])) return false;
  return true;
}

// Divides by the weight to get the real position: (4, 2, 0, 2) is the point (2, 1, 0). The weight
// must not be zero.
void pointOf(const Side& s, int k, double p[3]) {
  double w = s.cp[4 * k + 3];
  for (int i = 0; i < 3; ++i) p[i] = s.cp[4 * k + i] / w;
}

double distance(const double a[3], const double b[3]) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Points are compared pair by pair in the same sequence, so two borders match only when they run
// the same way with equal order and count.
bool sameSide(const Side& a, const Side& b, double tol) {
  if (a.n != b.n || a.order != b.order) return false;
  for (int k = 0; k < a.n; ++k) {
    double p[3], q[3];
    pointOf(a, k, p);
    pointOf(b, k, q);
    if (distance(p, q) > tol) return false;
  }
  return true;
}

// Each point is measured from the first one and not from its neighbour; otherwise many small steps
// could add up to a real length and still pass.
bool collapsed(const Side& s, double tol) {
  double p0[3], p[3];
  pointOf(s, 0, p0);
  for (int k = 1; k < s.n; ++k) {
    pointOf(s, k, p);
    if (distance(p0, p) > tol) return false;
  }
  return true;
}

// Declared ahead because the boundary face needs it, while its definition stands with the vertex
// functions.
GxVertex* makeVertex(GxBody* b, long id, const double xyz[3], int layer, int visible, int colorId);

}  // namespace

// The face's outer loop follows the four borders of the surface's parameter rectangle
// (v = min, u = max, v = max, u = min), so that every further loop is an inner one. A border
// that coincides with the opposite one (a closed surface) is one seam edge used twice; a
// border collapsed to a point (a pole) is a degenerate edge.
int ax_CreateFullBoundaryFace(const double* tolerances, GxHandle tsur, GxHandle* face) {
  gux::noteWrite(__func__);
  auto* t = gux::cast<GxTSur>(tsur);
  GxBody* b = bodyOf(t);
  if (!t || !b || !face || !gux::alive(t->surface.p) || !t->surface->nurbs.get()) return 1;
  const LmSurface* srf = t->surface->nurbs.get();
  int nu = 0, nv = 0;
  // The two counts are needed to address the last row and the last column of control points.
  if (ac_GetNbfNumCpt(srf, 0, &nu) || ac_GetNbfNumCpt(srf, 1, &nv) || nu < 2 || nv < 2) return 2;
  Side side[4];  // v = vmin, u = umax, v = vmax, u = umin
  // The borders of constant v run along u at v index 0 and nv - 1, and those of constant u run
  // along v at u index nu - 1 and 0.
  if (!readSide(srf, true, 0, side[0]) || !readSide(srf, false, nu - 1, side[1]) ||
      !readSide(srf, true, nv - 1, side[2]) || !readSide(srf, false, 0, side[3]))
    return 2;
  // The first of the caller's tolerances is used, or the model's own when none are passed. It
  // decides about corners, seams and poles alike.
  double tol = tolerances ? tolerances[0] : gux::model()->tol[0];
  GxSurface* s = t->surface;

  // Corners, merged where they coincide.
  double corner[4][3];
  pointOf(side[0], 0, corner[0]);               // (umin, vmin)
  pointOf(side[0], side[0].n - 1, corner[1]);   // (umax, vmin)
  pointOf(side[2], side[2].n - 1, corner[2]);   // (umax, vmax)
  pointOf(side[2], 0, corner[3]);               // (umin, vmax)
  GxVertex* v[4] = {};
  // A corner takes over the vertex of the first earlier corner within tol and gets a new one
  // otherwise. On a cylinder closed in u, corner 1 falls on 0 and corner 3 on 2, so two vertices
  // are made instead of four.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < i && !v[i]; ++j)
      if (distance(corner[i], corner[j]) <= tol) v[i] = v[j];
    if (!v[i] && !(v[i] = makeVertex(b, -1, corner[i], s->layer, s->visible, -1))) return 3;
  }
  // Each border from its first to its last control point, with the corners it joins.
  const int from[4] = {0, 1, 3, 0}, to[4] = {1, 2, 2, 3};
  // The last two borders are stored from min to max, against the way round the loop, so their uses
  // are reversed. The loop then runs from corner 0 to 1, 1 to 2, 2 to 3 (border 3 to 2 reversed)
  // and 3 to 0 (border 0 to 3 reversed).
  const int dir[4] = {1, 1, -1, -1};
  GxEdge* edge[4] = {};
  std::vector<GxObject*> made;
  for (int i = 0; i < 4; ++i) {
    // Only borders 2 and 3 have an opposite one already made. On a cylinder closed in u, border 3
    // matches border 1 and shares its edge, which is then used once with 1 and once with -1; those
    // two uses are what shellClosedFromEdges looks for.
    if (i >= 2 && sameSide(side[i], side[i - 2], tol)) {
      edge[i] = edge[i - 2];
      continue;
    }
    LmCurve* c = nullptr;
    if (nwStNURB(side[i].order, side[i].n, side[i].cp.data(), side[i].knots.data(), &c) != 0 || !c) {
      for (GxObject* o : made) drop(o);
      return 4;
    }
    auto* crv = gux::create<GxCurve>(b);
    auto* e = gux::create<GxEdge>(b);
    // The curve object takes over the library curve here.
    crv->nurbs.reset(c);
    crv->layer = s->layer;
    crv->visible = s->visible;
    // The mark keeps a pole out of the count in shellClosedFromEdges, where its single use would
    // open the shell.
    crv->degenerate = collapsed(side[i], tol) ? 1 : 0;
    giveId(b, e, -1);
    e->curve = crv;
    e->layer = s->layer;
    e->start = v[from[i]];
    e->end = v[to[i]];
    b->edges.push_back(e);
    made.push_back(crv);
    made.push_back(e);
    edge[i] = e;
  }
  // The face is put into no shell here; ax_addtfc does that afterwards.
  auto* f = gux::create<GxFace>(b);
  giveId(b, f, -1);
  f->tsur = t;
  f->layer = s->layer;
  f->visible = s->visible;
  b->faces.push_back(f);
  auto* loop = gux::create<GxLoop>(f);
  giveId(b, loop, -1);
  loop->type = 0;
  f->loops.push_back(loop);
  // The uses are added in the order of the ring, because a walk through the loop follows the order
  // of this list.
  for (int i = 0; i < 4; ++i) {
    auto* u = gux::create<GxEdgeUse>(loop);
    u->edge = edge[i];
    u->tsur = t;
    u->direction = dir[i];
    loop->uses.push_back(u);
  }
  *face = f;
  return 0;
}

// Adds a use of an existing face to a shell. Earlier uses are kept, so one face can bound two
// shells, for example with opposite directions. Face and shell must lie in the same body.
int ax_addtfc(GxHandle face, GxHandle shell, int direction, GxHandle* faceUse) {
  gux::noteWrite(__func__);
  auto* f = gux::cast<GxFace>(face);
  auto* s = gux::cast<GxShell>(shell);
  if (!f || !s || !faceUse || !validDirection(direction) || bodyOf(f) != bodyOf(s)) return 1;
  GxFaceUse* u = addUse(f, s, direction);
  if (!u) return 3;
  *faceUse = u;
  return 0;
}

// Removes a face with its uses and loops, and in mode 1 also the geometry that nothing else needs.
// The order matters: the face goes first, so that the later tests for other users no longer find
// it, and then come the trimmed surface, the surface, the edges with their curves and finally the
// vertices.
int ax_delfac(int mode, GxHandle face) {
  gux::noteWrite(__func__);
  auto* f = gux::cast<GxFace>(face);
  GxBody* b = bodyOf(f);
  if (!f || !b) return 1;
  // The edges are gathered while the loops still exist, since they are reached only through them.
  // The set makes sure that a seam used twice is handled once.
  std::unordered_set<GxEdge*> touched;
  for (GxFaceUse* u : f->uses) {
    // The use leaves the shell's list before it is dropped, so that the shell keeps no dead entry.
    if (auto* s = gux::cast<GxShell>(u->owner)) gux::unlink(s->uses, u);
    drop(u);
  }
  f->uses.clear();
  for (GxLoop* l : f->loops) {
    for (GxEdgeUse* u : l->uses)
      if (gux::alive(u->edge.p)) touched.insert(u->edge.p);
    destroyLoop(l);
  }
  f->loops.clear();
  gux::unlink(b->faces, f);
  // Read before the face is dropped, because f must not be used after that.
  GxTSur* t = f->tsur;
  drop(f);
  if (mode != 1) return 0;
  // Mode 1 takes what only this face used with it, so that nothing of it stays behind as
  // loose geometry.
  bool tsurUsed = false;
  // The face has left this list already, so a match means that another face shares the trimmed
  // surface.
  for (GxFace* g : liveOf(b->faces))
    if (g->tsur.p == t) tsurUsed = true;
  if (gux::alive(t) && !tsurUsed) {
    // Fetched before t is dropped, as the surface is reached through it. Dropping the trimmed
    // surface first also keeps it from counting as a user in the search below.
    GxSurface* srf = t->surface;
    gux::unlink(b->tsurs, t);
    drop(t);
    bool srfUsed = false;
    for (GxTSur* o : liveOf(b->tsurs))
      if (o->surface.p == srf) srfUsed = true;
    // There is no list to take the surface out of, since ax_cresrf adds it to none.
    if (gux::alive(srf) && !srfUsed) drop(srf);
  }
  // Collected after the loops of this face are gone, so an edge found here is held by another loop
  // and must stay.
  std::unordered_set<const GxObject*> stillUsed;
  for (GxEdgeUse* u : edgeUsesInLoops(b)) stillUsed.insert(u->edge.p);
  for (GxEdge* e : touched) {
    if (stillUsed.count(e)) continue;
    // The ends are noted before the edge goes. A closed edge has the same vertex at both, and if
    // the first round drops it, the second is stopped by the alive test.
    GxVertex* ends[2] = {e->start, e->end};
    gux::unlink(b->edges, e);
    if (gux::alive(e->curve.p)) drop(e->curve.p);
    drop(e);
    for (GxVertex* v : ends) {
      if (!gux::alive(v)) continue;
      bool bound = false;
      // The edge itself is already gone from the list, so only other edges can keep the vertex.
      for (GxEdge* o : liveOf(b->edges))
        if (o->start.p == v || o->end.p == v) bound = true;
      if (!bound) {
        gux::unlink(b->vertices, v);
        // The point carries the vertex's position and goes with it.
        if (gux::alive(v->point.p)) drop(v->point.p);
        drop(v);
      }
    }
  }
  return 0;
}

int ax_GetTFaceFace(GxHandle faceUse, GxHandle* face) {
  auto* u = gux::cast<GxFaceUse>(faceUse);
  if (!u || !face || !gux::alive(u->face.p)) return 1;
  *face = u->face.p;
  return 0;
}

int ax_GetTFaceDirection(GxHandle faceUse, int* direction) {
  auto* u = gux::cast<GxFaceUse>(faceUse);
  if (!u || !direction) return 1;
  *direction = u->direction;
  return 0;
}

int ax_GetFaceFirstTFace(GxHandle face, GxHandle* faceUse) {
  auto* f = gux::cast<GxFace>(face);
  if (!f || !faceUse) return 1;
  GxFaceUse* u = gux::nextIn(f->uses, nullptr);
  if (!u) return 2;
  *faceUse = u;
  return 0;
}

int ax_GetBodyFirstFace(GxHandle body, GxHandle* face) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !face) return 1;
  GxFace* f = gux::nextIn(b->faces, nullptr);
  if (!f) return 2;
  *face = f;
  return 0;
}

int ax_GetFaceNextInBody(GxHandle face, GxHandle* next) {
  auto* f = gux::cast<GxFace>(face);
  GxBody* b = bodyOf(f);
  if (!f || !b || !next) return 1;
  // The ring covers the body's faces whatever shell they are in, free faces included.
  GxFace* n = circularNext(b->faces, f);
  if (!n) return 2;
  *next = n;
  return 0;
}

int ax_GetFaceTSur(GxHandle face, GxHandle* tsur) {
  auto* f = gux::cast<GxFace>(face);
  if (!f || !tsur || !gux::alive(f->tsur.p)) return 1;
  *tsur = f->tsur.p;
  return 0;
}

// Unlike ax_GetVolName2 this call insists on a buffer. The length is that of the copied text, so a
// cut name reports the shorter length, and set tells whether the face has a name at all.
int ax_GetFaceName(GxHandle face, int bufferSize, int* length, char* buffer, int* set) {
  auto* f = gux::cast<GxFace>(face);
  if (!f || !length || !buffer || !set || bufferSize < 1) return 1;
  gux::copyText(f->name, buffer, bufferSize);
  *length = static_cast<int>(std::strlen(buffer));
  *set = f->name.empty() ? 0 : 1;
  return 0;
}

int ax_SetFaceName(GxHandle face, const char* name) {
  gux::noteWrite(__func__);
  auto* f = gux::cast<GxFace>(face);
  if (!f || !name) return 1;
  f->name = name;
  return 0;
}

int ax_GetFaceAllLoop(GxHandle face, int* count, GxHandle** loops) {
  auto* f = gux::cast<GxFace>(face);
  if (!f) return 1;
  return handOutList(liveOf(f->loops), count, loops);
}

// Follows the face to its trimmed surface and on to the surface; the last step and the output
// pointer are checked by ax_GetSurfGeometryPtr.
int ax_GetFaceSurfGeometryPtr(GxHandle face, LmSurface** surface) {
  auto* f = gux::cast<GxFace>(face);
  if (!f || !gux::alive(f->tsur.p)) return 1;
  return ax_GetSurfGeometryPtr(f->tsur->surface.p, surface);
}

namespace {
// Gives each edge once, in the order of its first use: insert reports whether the edge was new, so
// the second use of a seam adds nothing.
std::vector<GxEdge*> edgesOfFace(GxFace* f) {
  std::vector<GxEdge*> out;
  std::unordered_set<const GxObject*> seen;
  for (GxLoop* l : liveOf(f->loops))
    for (GxEdgeUse* u : liveOf(l->uses)) {
      GxEdge* e = u->edge;
      if (gux::alive(e) && seen.insert(e).second) out.push_back(e);
    }
  return out;
}

// A face is added at its first matching edge, and the break keeps it from being listed again when
// it shares several. The result follows the order of the body's faces; a null skip leaves none
// out.
std::vector<GxFace*> facesOnEdges(GxBody* b, const std::unordered_set<const GxObject*>& edges, const GxFace* skip) {
  std::vector<GxFace*> out;
  for (GxFace* f : liveOf(b->faces)) {
    if (f == skip) continue;
    for (GxEdge* e : edgesOfFace(f))
      if (edges.count(e)) {
        out.push_back(f);
        break;
      }
  }
  return out;
}
}  // namespace

int ax_GetFaceAllAroundEdge(GxHandle face, int* count, GxHandle** edges) {
  auto* f = gux::cast<GxFace>(face);
  if (!f) return 1;
  return handOutList(edgesOfFace(f), count, edges);
}

// Neighbours are faces that share an edge object with this one. Faces that only meet at a vertex,
// or whose separate edges merely lie on each other, are not found.
int ax_GetFaceAllConnectedFaces(GxHandle face, int* count, GxHandle** faces) {
  auto* f = gux::cast<GxFace>(face);
  GxBody* b = bodyOf(f);
  if (!f || !b) return 1;
  std::unordered_set<const GxObject*> mine;
  for (GxEdge* e : edgesOfFace(f)) mine.insert(e);
  return handOutList(facesOnEdges(b, mine, f), count, faces);
}

// One shared edge is enough for a face to be listed; it need not use all of the given ones. The
// faces on both sides of an edge are returned, as none is left out.
int ax_GetEdgesAllConnectedFaces(int edgeCount, const GxHandle* edges, int, int* count, GxHandle** faces) {
  if (edgeCount < 1 || !edges) return 1;
  std::unordered_set<const GxObject*> set;
  GxBody* b = nullptr;
  for (int i = 0; i < edgeCount; ++i) {
    auto* e = gux::cast<GxEdge>(edges[i]);
    if (!e) return 1;
    // Each later edge is compared with the body of the one before it, so all of them must lie in a
    // single body.
    if (b && bodyOf(e) != b) return 2;
    b = bodyOf(e);
    set.insert(e);
  }
  if (!b) return 2;
  return handOutList(facesOnEdges(b, set, nullptr), count, faces);
}

// ---- trimmed surfaces and surfaces ---------------------------------------------------------

int ax_cretsr(long id, GxHandle surface, GxHandle* tsur) {
  gux::noteWrite(__func__);
  auto* s = gux::cast<GxSurface>(surface);
  GxBody* b = bodyOf(s);
  if (!s || !b || !tsur) return 1;
  auto* t = gux::create<GxTSur>(b);
  if (!t) return 3;
  giveId(b, t, id);
  t->surface = s;
  b->tsurs.push_back(t);
  *tsur = t;
  return 0;
}

int ax_GetTSurSurface(GxHandle tsur, GxHandle* surface) {
  auto* t = gux::cast<GxTSur>(tsur);
  if (!t || !surface || !gux::alive(t->surface.p)) return 1;
  *surface = t->surface.p;
  return 0;
}

int ax_GetSurfTSur(GxHandle surface, GxHandle* tsur) {
  auto* s = gux::cast<GxSurface>(surface);
  GxBody* b = bodyOf(s);
  if (!s || !b || !tsur) return 1;
  // The import asks right after making the trimmed surface: look from the newest.
  for (auto it = b->tsurs.rbegin(); it != b->tsurs.rend(); ++it)
    if (gux::alive(*it) && (*it)->surface.p == s) {
      *tsur = *it;
      return 0;
    }
  // No live trimmed surface refers to this surface, which is a normal answer before ax_cretsr has
  // been called for it.
  return 2;
}

int ax_GetTSurReferenceStatus(GxHandle tsur, int* status) {
  auto* t = gux::cast<GxTSur>(tsur);
  if (!t || !status) return 1;
  *status = t->refStatus;
  return 0;
}

int ax_SetTSurReferenceStatus(GxHandle tsur, int status) {
  gux::noteWrite(__func__);
  auto* t = gux::cast<GxTSur>(tsur);
  if (!t) return 1;
  t->refStatus = status;
  return 0;
}

// Changes nothing and ignores the tolerances; it only confirms that the trimmed surface still has
// a live surface.
int ax_stdsrf(const double*, GxHandle tsur) {
  gux::noteWrite(__func__);
  // The stored surfaces are already in the form the model works with.
  auto* t = gux::cast<GxTSur>(tsur);
  return (t && gux::alive(t->surface.p)) ? 0 : 1;
}

int ax_cresrf(int layer, int visible, int, int colorId, int lineFont, const LmSurface* nurbs, GxHandle* surface) {
  gux::noteWrite(__func__);
  GxBody* b = currentBody();
  if (!b || !nurbs || !surface) return 1;
  LmSurface* copy = nullptr;
  // The model keeps its own copy, so the caller's surface stays the caller's. Copying comes first,
  // so that a failed copy leaves no surface object without geometry.
  if (nfCpyNbf(nurbs, &copy) != 0 || !copy) return 4;
  auto* s = gux::create<GxSurface>(b);
  if (!s) return 3;
  s->nurbs.reset(copy);
  s->layer = layer;
  s->visible = visible ? 1 : 0;
  // The colour comes as a palette id here, which getRgb uses as long as the record holds no RGB.
  s->colorId = colorId;
  s->lineFont = lineFont;
  *surface = s;
  return 0;
}

// Hands out the pointer the model itself holds, not a copy. The caller must not free it and must
// not use it after the surface has been deleted.
int ax_GetSurfGeometryPtr(GxHandle surface, LmSurface** nurbs) {
  auto* s = gux::cast<GxSurface>(surface);
  if (!s || !nurbs || !s->nurbs.get()) return 1;
  *nurbs = s->nurbs.get();
  return 0;
}

// ---- loops and edge uses -------------------------------------------------------------------

int ax_addlop2(GxHandle face, long id, GxHandle* loop) {
  gux::noteWrite(__func__);
  auto* f = gux::cast<GxFace>(face);
  GxBody* b = bodyOf(f);
  if (!f || !b || !loop) return 1;
  auto* l = gux::create<GxLoop>(f);
  if (!l) return 3;
  giveId(b, l, id);
  f->loops.push_back(l);
  *loop = l;
  return 0;
}

int ax_SetLoopType(GxHandle loop, int type) {
  gux::noteWrite(__func__);
  auto* l = gux::cast<GxLoop>(loop);
  // Types run from -1 to 1; the outer loop made by ax_CreateFullBoundaryFace has type 0.
  if (!l || type < -1 || type > 1) return 1;
  l->type = type;
  return 0;
}

int ax_GetLoopType(GxHandle loop, int* type) {
  auto* l = gux::cast<GxLoop>(loop);
  if (!l || !type) return 1;
  *type = l->type;
  return 0;
}

// The loop is taken out of its face's list and then destroyed with its edge uses. The edges stay
// in the body, even those that no loop uses any more.
int ax_dellop(int, GxHandle loop) {
  gux::noteWrite(__func__);
  auto* l = gux::cast<GxLoop>(loop);
  if (!l) return 1;
  if (auto* f = gux::cast<GxFace>(l->owner)) gux::unlink(f->loops, l);
  destroyLoop(l);
  return 0;
}

int ax_GetLoopNextInFace(GxHandle loop, GxHandle* next) {
  auto* l = gux::cast<GxLoop>(loop);
  auto* f = l ? gux::cast<GxFace>(l->owner) : nullptr;
  if (!f || !next) return 1;
  GxLoop* n = circularNext(f->loops, l);
  if (!n) return 2;
  *next = n;
  return 0;
}

// Moves a loop to the front of its own face's list; only list kind 4 is served. Since the owner is
// what is tested, it also puts back a loop that ax_RemoveFromList has taken out.
int ax_PushFront(GxHandle loop, GxHandle face, int listKind) {
  auto* l = gux::cast<GxLoop>(loop);
  auto* f = gux::cast<GxFace>(face);
  if (!l || !f || listKind != 4 || l->owner != f) return 1;
  // Taken out first, so that the loop is not listed twice after the insertion.
  gux::unlink(f->loops, l);
  f->loops.insert(f->loops.begin(), l);
  return 0;
}

// Only the list entry goes: the loop stays alive and keeps its owner. Code 2 means that it was not
// in the list, as on a second call.
int ax_RemoveFromList(GxHandle loop, int listKind, long*) {
  auto* l = gux::cast<GxLoop>(loop);
  auto* f = l ? gux::cast<GxFace>(l->owner) : nullptr;
  if (!f || listKind != 4) return 1;
  return gux::unlink(f->loops, l) ? 0 : 2;
}

int ax_adduv2(GxHandle tsur, GxHandle edge, int, int direction, int, int pcurveKind, int order, int count,
              const double* knots, const double* controlPoints, GxHandle* edgeUse) {
  gux::noteWrite(__func__);
  auto* t = gux::cast<GxTSur>(tsur);
  auto* e = gux::cast<GxEdge>(edge);
  GxBody* b = bodyOf(t);
  if (!t || !e || !b || bodyOf(e) != b || !edgeUse || !validDirection(direction)) return 1;
  LmCurve* pc = nullptr;
  // Only kind 4 brings a curve in parameter space. For any other kind the order, count, knots and
  // points are ignored and the use is made without one.
  if (pcurveKind == 4) {
    if (order < 2 || count < order || !knots || !controlPoints) return 5;
    if (nwStNURB(order, count, controlPoints, knots, &pc) != 0 || !pc) return 6;
  }
  // The use belongs to the body for now; ax_atlpuv2 later moves it into a loop.
  auto* u = gux::create<GxEdgeUse>(b);
  if (!u) {
    // Nothing owns the parameter curve yet, so it has to be freed by hand on this path.
    if (pc) nwFreNbs(pc);
    return 3;
  }
  u->edge = e;
  u->tsur = t;
  u->direction = direction;
  u->pcurve.reset(pc);
  *edgeUse = u;
  return 0;
}

int ax_atlpuv2(GxHandle loop, GxHandle edgeUse) {
  gux::noteWrite(__func__);
  auto* l = gux::cast<GxLoop>(loop);
  auto* u = gux::cast<GxEdgeUse>(edgeUse);
  // A use may sit in one loop only. Once its owner is a loop, this one or another, it is refused;
  // otherwise two lists would hold it and destroying one loop would leave a dead entry in the
  // other.
  if (!l || !u || u->owner == l || gux::cast<GxLoop>(u->owner) || bodyOf(l) != bodyOf(u)) return 1;
  u->owner = l;
  // The order of the calls becomes the order of the edges around the loop.
  l->uses.push_back(u);
  return 0;
}

int ax_GetLoopFirstUvc(GxHandle loop, GxHandle* edgeUse) {
  auto* l = gux::cast<GxLoop>(loop);
  if (!l || !edgeUse) return 1;
  GxEdgeUse* u = gux::nextIn(l->uses, nullptr);
  if (!u) return 2;
  *edgeUse = u;
  return 0;
}

int ax_GetUvcNextInLoop(GxHandle edgeUse, GxHandle* next) {
  auto* u = gux::cast<GxEdgeUse>(edgeUse);
  auto* l = u ? gux::cast<GxLoop>(u->owner) : nullptr;
  if (!l || !next) return 1;
  // Uses form a ring, as the loop does: a loop made of one closed edge gives the same use as its
  // next.
  GxEdgeUse* n = circularNext(l->uses, u);
  if (!n) return 2;
  *next = n;
  return 0;
}

int ax_GetUvcEdge(GxHandle edgeUse, GxHandle* edge) {
  auto* u = gux::cast<GxEdgeUse>(edgeUse);
  if (!u || !edge || !gux::alive(u->edge.p)) return 1;
  *edge = u->edge.p;
  return 0;
}

int ax_GetUvcDirectionFlag(GxHandle edgeUse, int* direction) {
  auto* u = gux::cast<GxEdgeUse>(edgeUse);
  if (!u || !direction) return 1;
  *direction = u->direction;
  return 0;
}

// Having no parameter curve is a success with set at 0 and a null curve. A curve that is returned
// still belongs to the edge use.
int ax_GetUvc2DCurveGeometryPtr(GxHandle edgeUse, int* set, LmCurve** curve) {
  auto* u = gux::cast<GxEdgeUse>(edgeUse);
  if (!u || !set || !curve) return 1;
  *curve = u->pcurve.get();
  *set = *curve ? 1 : 0;
  return 0;
}

// ---- curves and edges ----------------------------------------------------------------------

int ax_crecrv2(int layer, int visible, int, const void* colorRecord, int lineFont, int widthClass, int degenerate,
               const LmCurve* nurbs, GxHandle* curve) {
  gux::noteWrite(__func__);
  GxBody* b = currentBody();
  if (!b || !nurbs || !curve) return 1;
  LmCurve* copy = nullptr;
  // As with surfaces, the model keeps a copy made before the object, and the caller's curve stays
  // the caller's.
  if (nwCpyNbs(nurbs, &copy) != 0 || !copy) return 4;
  auto* c = gux::create<GxCurve>(b);
  if (!c) return 3;
  c->nurbs.reset(copy);
  c->layer = layer;
  c->visible = visible ? 1 : 0;
  setRecord(c->color, colorRecord);
  c->lineFont = lineFont;
  c->width = widthClass;
  c->degenerate = degenerate ? 1 : 0;
  *curve = c;
  return 0;
}

// The edge takes its layer from the curve at this moment and does not follow later changes. It is
// given no vertices here; ax_AttachVertexToEdge or ax_CreateVertexForEdge adds them.
int ax_creedg(long id, GxHandle curve, GxHandle* edge) {
  gux::noteWrite(__func__);
  auto* c = gux::cast<GxCurve>(curve);
  GxBody* b = bodyOf(c);
  if (!c || !b || !edge) return 1;
  auto* e = gux::create<GxEdge>(b);
  if (!e) return 3;
  giveId(b, e, id);
  e->curve = c;
  e->layer = c->layer;
  b->edges.push_back(e);
  *edge = e;
  return 0;
}

int ax_GetEdgeCurve(GxHandle edge, GxHandle* curve) {
  auto* e = gux::cast<GxEdge>(edge);
  if (!e || !curve || !gux::alive(e->curve.p)) return 1;
  *curve = e->curve.p;
  return 0;
}

int ax_GetEdgeGeometryPtr(GxHandle edgeOrCurve, LmCurve** nurbs) {
  GxCurve* c = gux::cast<GxCurve>(edgeOrCurve);
  // An edge use is replaced by its edge, which the next test then replaces by its curve. The order
  // of the two tests matters, because the second works on the handle that the first has swapped.
  if (auto* u = gux::cast<GxEdgeUse>(edgeOrCurve)) edgeOrCurve = u->edge.p;
  if (auto* e = gux::cast<GxEdge>(edgeOrCurve)) c = e->curve;
  if (!gux::alive(c) || !nurbs || !c->nurbs.get()) return 1;
  *nurbs = c->nurbs.get();
  return 0;
}

int ax_GetCurveType(GxHandle curve, int* type) {
  auto* c = gux::cast<GxCurve>(curve);
  if (!c || !type || !c->nurbs.get()) return 1;
  // The answer is collected here, so that type stays untouched when the library call fails.
  int t = -1;
  if (ac_GetNbcType(c->nurbs.get(), &t) != 0) return 2;
  *type = t;
  return 0;
}

int ax_GetCurveDegenerate(GxHandle edgeOrCurve, int* degenerate) {
  auto* c = gux::cast<GxCurve>(edgeOrCurve);
  // An edge answers through its curve, and one whose curve is gone counts as an error, not as
  // degenerate.
  if (auto* e = gux::cast<GxEdge>(edgeOrCurve)) c = gux::alive(e->curve.p) ? e->curve.p : nullptr;
  if (!c || !degenerate) return 1;
  *degenerate = c->degenerate;
  return 0;
}

int ax_GetEdgeStartVertex(GxHandle edge, GxHandle* vertex) {
  auto* e = gux::cast<GxEdge>(edge);
  if (!e || !vertex || !gux::alive(e->start.p)) return 1;
  *vertex = e->start.p;
  return 0;
}

int ax_GetEdgeEndVertex(GxHandle edge, GxHandle* vertex) {
  auto* e = gux::cast<GxEdge>(edge);
  if (!e || !vertex || !gux::alive(e->end.p)) return 1;
  *vertex = e->end.p;
  return 0;
}

// A null handle is allowed and clears that end of the edge, while a handle that is given but is no
// vertex gives 2. All checks come before the first assignment, so a refused call changes neither
// end.
int ax_AttachVertexToEdge(GxHandle edge, GxHandle start, GxHandle end) {
  gux::noteWrite(__func__);
  auto* e = gux::cast<GxEdge>(edge);
  if (!e) return 1;
  auto* s = gux::cast<GxVertex>(start);
  auto* t = gux::cast<GxVertex>(end);
  if ((start && !s) || (end && !t)) return 2;
  GxBody* b = bodyOf(e);
  if ((s && bodyOf(s) != b) || (t && bodyOf(t) != b)) return 3;
  e->start = s;
  e->end = t;
  return 0;
}

namespace {
// Makes a vertex together with the point it owns. Position, visibility and colour sit on the
// point, while id and layer sit on the vertex.
GxVertex* makeVertex(GxBody* b, long id, const double xyz[3], int layer, int visible, int colorId) {
  auto* v = gux::create<GxVertex>(b);
  if (!v) return nullptr;
  auto* p = gux::create<GxPoint>(v);
  if (!p) {
    // Without a point the vertex would have no position, so it is taken back and the caller gets
    // null.
    gux::destroy(v);
    return nullptr;
  }
  // The id is given only when both objects exist, so a failed attempt uses up no number.
  giveId(b, v, id);
  p->xyz = {xyz[0], xyz[1], xyz[2]};
  p->visible = visible ? 1 : 0;
  p->colorId = colorId;
  v->point = p;
  v->layer = layer;
  b->vertices.push_back(v);
  return v;
}
}  // namespace

int ax_CreateVertexForEdge(const double* tolerances, GxHandle edge) {
  gux::noteWrite(__func__);
  auto* e = gux::cast<GxEdge>(edge);
  GxBody* b = bodyOf(e);
  if (!e || !b || !gux::alive(e->curve.p) || !e->curve->nurbs.get()) return 1;
  const LmCurve* c = e->curve->nurbs.get();
  double t0 = 0, t1 = 0, p0[3], p1[3];
  // The end positions are evaluated at the first and last parameter of the curve; no derivatives
  // are asked for.
  if (ac_GetNbcStartParam(c, &t0) || ac_GetNbcEndParam(c, &t1) || nwGtPtVc(tolerances, c, t0, p0, nullptr, nullptr) ||
      nwGtPtVc(tolerances, c, t1, p1, nullptr, nullptr))
    return 2;
  double tol = tolerances ? tolerances[0] : gux::model()->tol[0];
  // Ends within the tolerance of each other make the edge closed, as with a full circle.
  bool closed = std::hypot(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]) <= tol;
  GxCurve* crv = e->curve;
  // Only a missing end is filled, so a vertex attached earlier is kept. The start has to come
  // first, because a closed edge uses the start vertex as its end too.
  if (!gux::alive(e->start.p)) e->start = makeVertex(b, -1, p0, crv->layer, crv->visible, -1);
  if (!gux::alive(e->end.p)) e->end = closed ? e->start.p : makeVertex(b, -1, p1, crv->layer, crv->visible, -1);
  // Making a vertex can fail, so both ends are tested again before success is reported.
  return (gux::alive(e->start.p) && gux::alive(e->end.p)) ? 0 : 3;
}

int ax_GetEdgeReferenceStatus(GxHandle edge, int* status) {
  auto* e = gux::cast<GxEdge>(edge);
  if (!e || !status) return 1;
  *status = e->refStatus;
  return 0;
}

int ax_SetEdgeReferenceStatus(GxHandle edge, int status) {
  gux::noteWrite(__func__);
  auto* e = gux::cast<GxEdge>(edge);
  if (!e) return 1;
  e->refStatus = status;
  return 0;
}

// ---- vertices ------------------------------------------------------------------------------

int ax_addvtx(long id, int layer, int visible, int, int, int colorId, const double* xyz, GxHandle* vertex) {
  gux::noteWrite(__func__);
  // The vertex goes into the current body, as with surfaces, curves and shells, so the right body
  // must be current before the call.
  GxBody* b = currentBody();
  if (!b || !xyz || !vertex) return 1;
  GxVertex* v = makeVertex(b, id, xyz, layer, visible, colorId);
  if (!v) return 3;
  *vertex = v;
  return 0;
}

// The position is read from the vertex's point, so a vertex whose point has been deleted gives 1.
int ax_GetVertexGeometry(GxHandle vertex, double* xyz) {
  auto* v = gux::cast<GxVertex>(vertex);
  if (!v || !xyz || !gux::alive(v->point.p)) return 1;
  for (int i = 0; i < 3; ++i) xyz[i] = v->point->xyz[i];
  return 0;
}

int ax_GetVertexPoint(GxHandle vertex, GxHandle* point) {
  auto* v = gux::cast<GxVertex>(vertex);
  if (!v || !point || !gux::alive(v->point.p)) return 1;
  *point = v->point.p;
  return 0;
}
