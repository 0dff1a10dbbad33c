// Edits of the body model shared by the healing operations.
#include <algorithm>

#include "gux_env.h"
#include "gux_v2.h"
#include "heal/heal_internal.h"
#include "v2/v2_internal.h"

namespace gux::heal {

// Surface with clamped ends (a copy when it had to change).
const LmSurface* clamped(const LmSurface* s, SurfacePtr& own) {
  int changed = 0;
  LmSurface* out = nullptr;
  if (nfMltTermKnt(kGeomTol, s, &changed, &out) != 0) return nullptr;
  if (changed) {
    own.reset(out);
    return out;
  }
  return s;
}

const LmCurve* edgeNurbs(const GxEdge* e) {
  if (!alive(e) || !alive(e->curve.p) || e->curve->degenerate) return nullptr;
  return e->curve->nurbs.get();
}

bool isChain(const std::vector<GxEdgeUse*>& uses) {
  if (uses.empty()) return false;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    GxVertex* end = useEnd(uses[i]);
    if (!end || end != useStart(uses[(i + 1) % uses.size()])) return false;
  }
  return true;
}

CurrentBody::CurrentBody(GxBody* b) {
  ax_GetCurrentBody(&saved_);
  ax_SetCurrentBody(b);
}

CurrentBody::~CurrentBody() {
  if (saved_) ax_SetCurrentBody(saved_);
}

GxCurve* makeCurve(const LmCurve* nurbs, const GxCurve* like, Journal& j) {
  GxHandle h = nullptr;
  if (ax_crecrv2(like ? like->layer : -1, like ? like->visible : 1, 0, nullptr, like ? like->lineFont : 1,
                 like ? like->width : 1, 0, nurbs, &h) != 0)
    return nullptr;
  auto* c = static_cast<GxCurve*>(h);
  if (like) {
    c->color = like->color;
    c->layerText = like->layerText;
  }
  j.made(c);
  return c;
}

// Splits edge e at parameter t (point p) into e (start to the new vertex) and a new edge (new
// vertex to the old end); every use of e in the body's loops becomes the two uses in turn.
GxVertex* splitEdge(GxBody* body, GxEdge* e, double t, const double p[3], Journal& j) {
  const LmCurve* c = edgeNurbs(e);
  if (!c) return nullptr;
  LmCurve *a = nullptr, *b = nullptr;
  if (nwBrkNb3(kGeomTol, c, t, &a, &b) != 0) return nullptr;
  CurvePtr ownA(a), ownB(b);
  GxHandle vh = nullptr;
  if (ax_addvtx(-1, e->layer, 1, 0, 0, -1, p, &vh) != 0) return nullptr;
  auto* v = static_cast<GxVertex*>(vh);
  j.made(v);
  GxCurve* ca = makeCurve(a, e->curve.p, j);
  GxCurve* cb = makeCurve(b, e->curve.p, j);
  if (!ca || !cb) return nullptr;
  GxHandle eh = nullptr;
  if (ax_creedg(-1, cb, &eh) != 0) return nullptr;
  auto* e2 = static_cast<GxEdge*>(eh);
  j.made(e2);
  j.saveEdge(e);
  GxCurve* old = e->curve.p;
  e2->start = v;
  e2->end = e->end.p;
  e2->layer = e->layer;
  e2->layerText = e->layerText;
  e2->name = e->name;
  e->curve = ca;
  e->end = v;
  bool shared = false;
  for (GxEdge* other : body->edges)
    if (other != e && exists(other) && other->curve.p == old) shared = true;
  if (!shared) j.removed(old);
  for (GxEdgeUse* u : v2::edgeUsesInLoops(body)) {
    if (u->edge.p != e) continue;
    auto* loop = static_cast<GxLoop*>(u->owner);
    j.saveLoop(loop);
    auto* u2 = create<GxEdgeUse>(loop);
    if (!u2) return nullptr;
    j.made(u2);
    u2->edge = e2;
    u2->tsur = u->tsur;
    u2->direction = u->direction;
    j.dropPcurve(u);
    auto it = std::find(loop->uses.begin(), loop->uses.end(), u);
    if (u->direction < 0) loop->uses.insert(it, u2);
    else loop->uses.insert(it + 1, u2);
  }
  return v;
}

bool hasSeam(const GxFace* f) {
  std::vector<const GxEdge*> seen;
  for (GxLoop* l : f->loops) {
    if (!alive(l)) continue;
    for (GxEdgeUse* u : l->uses) {
      if (!alive(u)) continue;
      if (std::find(seen.begin(), seen.end(), u->edge.p) != seen.end()) return true;
      seen.push_back(u->edge.p);
    }
  }
  return false;
}

}  // namespace gux::heal
