// Edits of the body model shared by the healing operations.
#include <algorithm>
#include <cmath>

#include "gux_env.h"
#include "gux_v2.h"
#include "heal/heal_internal.h"
#include "lumo.h"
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
    c->colorSource = like->colorSource;
    c->layerHidden = like->layerHidden;
    c->extraLayers = like->extraLayers;
    c->extraLayerTexts = like->extraLayerTexts;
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

namespace gux::heal {

double distance3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double pointTolerance() {
  double t = 0;
  if (ax_GetModelTolerance(ax_GetModel(), 0, &t) != 0 || !(t > 0)) t = 1e-3;
  return t;
}

const LmSurface* surfaceOf(const GxFace* f) {
  GxTSur* t = f->tsur.p;
  if (!alive(t) || !alive(t->surface.p)) return nullptr;
  return t->surface->nurbs.get();
}

void samplesOfUse(const GxEdgeUse* u, int count, std::vector<std::array<double, 3>>& out) {
  const LmCurve* c = edgeNurbs(u->edge.p);
  double t0 = 0, t1 = 0;
  if (!c || ac_GetNbcStartParam(c, &t0) != 0 || ac_GetNbcEndParam(c, &t1) != 0) return;
  for (int k = 0; k < count; ++k) {
    double f = static_cast<double>(k) / count;
    if (u->direction < 0) f = 1.0 - f;
    std::array<double, 3> p{};
    if (nwGtPtVc(kGeomTol, c, t0 + f * (t1 - t0), p.data(), nullptr, nullptr) == 0) out.push_back(p);
  }
}

// The closed flag, or the two border rows of the clamped net meeting.
int closedDirection(const LmSurface* s) {
  if (!s) return -1;
  for (int d = 0; d < 2; ++d) {
    int closed = -1;
    if (ac_GetNbfOpnCls(s, d, &closed) == 0 && closed == 1) return d;
  }
  SurfacePtr own;
  const LmSurface* c = clamped(s, own);
  if (!c) return -1;
  int n[2];
  if (ac_GetNbfNumCpt(c, 0, &n[0]) != 0 || ac_GetNbfNumCpt(c, 1, &n[1]) != 0) return -1;
  double box[6];
  if (nfBoxNbf(kGeomTol, c, box) != 0) return -1;
  const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
  for (int d = 0; d < 2; ++d) {
    bool same = true;
    const int other = 1 - d;
    for (int k = 0; k < n[other] && same; ++k) {
      double a[4], b[4];
      if (ac_GetNbfCntrolPoint(c, d == 0 ? 0 : k, d == 0 ? k : 0, a) != 0 ||
          ac_GetNbfCntrolPoint(c, d == 0 ? n[0] - 1 : k, d == 0 ? k : n[1] - 1, b) != 0)
        return -1;
      const double pa[3] = {a[0] / a[3], a[1] / a[3], a[2] / a[3]}, pb[3] = {b[0] / b[3], b[1] / b[3], b[2] / b[3]};
      same = distance3(pa, pb) <= 1e-9 * std::max(size, 1.0);
    }
    if (same) return d;
  }
  return -1;
}

std::vector<std::array<double, 3>> polesOf(const LmSurface* s) {
  std::vector<std::array<double, 3>> out;
  SurfacePtr own;
  const LmSurface* c = clamped(s, own);
  int n[2];
  double box[6];
  if (!c || ac_GetNbfNumCpt(c, 0, &n[0]) != 0 || ac_GetNbfNumCpt(c, 1, &n[1]) != 0 || nfBoxNbf(kGeomTol, c, box) != 0)
    return out;
  const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2], 1.0});
  auto at = [&](int i, int j, double p[3]) {
    double h[4];
    if (ac_GetNbfCntrolPoint(c, i, j, h) != 0) return false;
    for (int k = 0; k < 3; ++k) p[k] = h[k] / h[3];
    return true;
  };
  for (int dir = 0; dir < 2; ++dir) {
    for (int side = 0; side < 2; ++side) {
      const int fixed = side == 0 ? 0 : n[dir] - 1, count = n[1 - dir];
      double first[3], p[3];
      if (!at(dir == 0 ? fixed : 0, dir == 0 ? 0 : fixed, first)) continue;
      bool pole = true;
      for (int k = 1; k < count && pole; ++k) {
        if (!at(dir == 0 ? fixed : k, dir == 0 ? k : fixed, p)) pole = false;
        else pole = distance3(p, first) <= 1e-9 * size;
      }
      if (pole) out.push_back({first[0], first[1], first[2]});
    }
  }
  return out;
}

}  // namespace gux::heal
