// Mirrored instances. An instance whose transform T turns space inside out (negative
// determinant) is made to place a mirrored copy of its component with the proper transform
// T * M, where M mirrors through the local xy plane (z -> -z) and the copy's geometry is M
// applied to the original's: (T * M) * (M * g) = T * g, so the world point set is unchanged.
//
// A copy is a new component with the same product texts, the name suffixed "_mirror", and
// copies of its representations: B-rep bodies with every point, curve and surface mirrored and
// face uses and loops turned so the solid stays outward-facing; polygon sets with vertices and
// normals mirrored and loops reversed. The copy of an assembly places, for each child at C,
// the child's mirrored copy at M * C * M, or the child itself at M * C when C already mirrors,
// so copies never hold a mirrored instance. Copies are made once per component and per tree,
// and mirroring a copy gives the original back.
#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gux_env.h"
#include "gux_ops.h"
#include "gux_v3.h"
#include "lumo.h"
#include "ops/assembly_internal.h"
#include "store/store.h"
#include "v2/v2_internal.h"
#include "v3/v3_internal.h"

using namespace gux;
using gux::ops::configuredOf;
using gux::ops::det3;
using gux::ops::Matrix;
using gux::ops::multiply;

namespace {

constexpr Matrix kMirror = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
constexpr const char* kSuffix = "_mirror";
// Structures deeper than this only come from damaged files.
constexpr int kMaxDepth = 1000;

void mirrorPoint(GxVec3& p) { p[2] = -p[2]; }

GxVec3 cross(const GxVec3& a, const GxVec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Kinds a representation's content is copied with; views and annotations refer to the
// original's placement and are not carried over.
bool copiedKind(std::uint16_t kind) {
  return (kind > GxV2Root::kKind && kind < 300) || kind == GxCompRep::kKind || kind == GxAlias::kKind ||
         (kind >= GxPolyVolume::kKind && kind <= GxFaceLink::kKind);
}

class Mirror {
 public:
  // Tree root of the mirrored copy of the tree whose root is given; null on failure.
  GxOccurrence* tree(GxOccurrence* root, int depth = 0);
  // Mirrored copy of a representation (made with its component's copy).
  GxCompRep* rep(GxCompRep* r);
  // Points the instance's child, and everything below it, at the mirrored tree.
  bool retarget(GxOccurrence* o, GxOccurrence* source, int depth = 0);

 private:
  GxComponent* component(GxComponent* c);
  bool copyContent(GxComponent* from, GxComponent* to);
  void index();

  // Both directions: mirroring a copy gives the original.
  std::unordered_map<GxObject*, GxObject*> twin_;
  // Objects of each representation or body (the top of their owner chain).
  std::unordered_map<GxObject*, std::vector<GxObject*>> content_;
  bool indexed_ = false;
};

// ---- content copy ---------------------------------------------------------------------------

struct Copier {
  std::unordered_map<GxObject*, GxObject*> map;
  std::unordered_set<GxObject*> source;  // everything the copy stands for

  // Outside objects are shared; parts of the original that are not copied are dropped.
  GxObject* to(GxObject* o) const {
    if (!o) return nullptr;
    auto it = map.find(o);
    if (it != map.end()) return it->second;
    return source.count(o) ? nullptr : o;
  }

  template <class T> void assign(T& d, const T& s) { d = s; }
  void assign(GxObject*& d, GxObject* const& s) { d = to(s); }
  template <class K> void assign(GxRef<K>& d, const GxRef<K>& s) { d = static_cast<K*>(to(s.p)); }
  void assign(GxRefs& d, const GxRefs& s) {
    d.clear();
    for (GxObject* o : s)
      if (GxObject* c = to(o)) d.push_back(c);
  }
  template <class K> void assign(GxList<K>& d, const GxList<K>& s) {
    d.clear();
    for (K* o : s)
      if (GxObject* c = to(o)) d.push_back(static_cast<K*>(c));
  }
  void assign(GxCurveBox& d, const GxCurveBox& s) {
    LmCurve* c = nullptr;
    if (s.get() && nwCpyNbs(s.get(), &c) == 0 && c) nwMtxNbs(nullptr, c, kMirror.data());
    d.reset(c);
  }
  void assign(GxSurfaceBox& d, const GxSurfaceBox& s) {
    LmSurface* c = nullptr;
    if (s.get() && nfCpyNbf(s.get(), &c) == 0 && c) nfMtxNbf(nullptr, c, kMirror.data());
    d.reset(c);
  }

  template <class K> void fields(K& dst, K& src) {
    std::vector<void*> from;
    auto collect = [&](const char*, auto& f) { from.push_back(&f); };
    gxVisitFields(src, collect);
    std::size_t i = 0;
    auto put = [&](const char*, auto& f) {
      using F = std::remove_reference_t<decltype(f)>;
      assign(f, *static_cast<F*>(from[i++]));
    };
    gxVisitFields(dst, put);
  }

  // Field values and header of o into its copy.
  void fill(GxObject* o) {
    GxObject* c = map.at(o);
    withKind(*o, [&](auto& k) { fields(static_cast<std::remove_reference_t<decltype(k)>&>(*c), k); });
    c->flags = static_cast<std::uint16_t>(o->flags & ~(GX_DEAD | GX_LAZY));
    c->owner = to(o->owner);
    for (GxObject* a : o->attrs)
      if (map.count(a)) c->attrs.push_back(map.at(a));
    if (o->id != 0 && o->scope) registerId(to(o->scope), c, o->id);
  }
};

// Mirrors what the copier left as it was: plain coordinates and the faces' uses. A mirror
// turns a surface's parameter normal against the mirrored normal, and a loop's sense with it,
// so loops still run counter-clockwise about their mirrored surface's normal as they are;
// only the shells, which must face outward, use each face the other way.
void mirrorInPlace(GxObject* c) {
  if (auto* p = cast<GxPoint>(c)) {
    mirrorPoint(p->xyz);
  } else if (auto* u = cast<GxFaceUse>(c)) {
    u->direction = u->direction < 0 ? 1 : -1;
  } else if (auto* v = cast<GxVolume>(c)) {
    mirrorPoint(v->centroid);
  } else if (auto* r = cast<GxCompRep>(c)) {
    mirrorPoint(r->centroid);
    mirrorPoint(r->independentCentre);
  } else if (auto* line = cast<GxInfiniteLine>(c)) {
    mirrorPoint(line->point);
    mirrorPoint(line->direction);
  } else if (auto* a = cast<GxAxis>(c)) {
    mirrorPoint(a->origin);
    mirrorPoint(a->x);
    mirrorPoint(a->z);
    a->y = cross(a->z, a->x);  // stays right-handed
  } else if (auto* s = cast<GxPolySet>(c)) {
    for (std::size_t i = 2; i < s->vertices.size(); i += 3) s->vertices[i] = -s->vertices[i];
    for (std::size_t i = 2; i < s->normals.size(); i += 3) s->normals[i] = -s->normals[i];
    const std::size_t corners = s->cornerVertex.size();
    for (std::size_t l = 0; l < s->loopCornerStart.size(); ++l) {
      const auto b = static_cast<std::size_t>(std::max<std::int64_t>(0, s->loopCornerStart[l]));
      const std::size_t e = l + 1 < s->loopCornerStart.size()
                                ? static_cast<std::size_t>(std::max<std::int64_t>(0, s->loopCornerStart[l + 1]))
                                : corners;
      if (b >= e || e > corners) continue;
      std::reverse(s->cornerVertex.begin() + b, s->cornerVertex.begin() + e);
      if (e <= s->cornerNormal.size()) std::reverse(s->cornerNormal.begin() + b, s->cornerNormal.begin() + e);
    }
    // Fans and strips no longer read back from reversed triangles: they stay plain polygons.
    s->fanFirst.clear();
    s->fanCount.clear();
    s->stripFirst.clear();
    s->stripCount.clear();
  } else if (auto* pl = cast<GxPolylineElement>(c)) {
    for (std::size_t i = 2; i < pl->vertices.size(); i += 3) pl->vertices[i] = -pl->vertices[i];
  } else if (auto* pe = cast<GxPointElement>(c)) {
    for (std::size_t i = 2; i < pe->points.size(); i += 3) pe->points[i] = -pe->points[i];
  }
}

// ---- components and trees ---------------------------------------------------------------

void Mirror::index() {
  if (indexed_) return;
  indexed_ = true;
  loadAll();
  for (GxObject* o : allObjects()) {
    if (!alive(o)) continue;
    GxObject* top = o;
    for (int guard = 0; top && guard < 64; ++guard) {
      if (top->kind == GxCompRep::kKind || top->kind == GxBody::kKind) break;
      top = top->owner;
    }
    if (top && (top->kind == GxCompRep::kKind || top->kind == GxBody::kKind)) content_[top].push_back(o);
  }
}

bool Mirror::copyContent(GxComponent* from, GxComponent* to) {
  index();
  Copier cp;
  cp.map[from] = to;
  std::vector<GxObject*> order;
  for (GxCompRep* r : from->reps) {
    if (!alive(r)) continue;
    for (GxObject* home : {static_cast<GxObject*>(r), r->body})
      if (home && alive(home) && content_.count(home))
        for (GxObject* o : content_[home]) order.push_back(o);
  }
  // Creation order keeps every list in the order of the original.
  std::sort(order.begin(), order.end(), [](GxObject* a, GxObject* b) { return a->serial < b->serial; });
  order.erase(std::unique(order.begin(), order.end()), order.end());
  for (GxObject* o : order) {
    cp.source.insert(o);
    if (!copiedKind(o->kind)) continue;
    GxObject* c = createKind(o->kind, nullptr);
    if (!c) return false;
    cp.map[o] = c;
  }
  for (GxObject* o : order)
    if (cp.map.count(o)) cp.fill(o);
  for (GxObject* o : order) {
    auto it = cp.map.find(o);
    if (it == cp.map.end()) continue;
    mirrorInPlace(it->second);
    if (auto* b = cast<GxBody>(it->second)) {
      b->owner = model();
      v2::root()->bodies.push_back(b);
    }
    if (auto* r = cast<GxCompRep>(it->second)) {
      r->owner = to;
      r->component = to;
      to->reps.push_back(r);
      twin_[o] = r;
      twin_[r] = o;
    }
  }
  return true;
}

GxComponent* Mirror::component(GxComponent* c) {
  auto it = twin_.find(c);
  if (it != twin_.end()) return static_cast<GxComponent*>(it->second);
  GxHandle h = nullptr;
  if (v3_CreateComponent(ax_GetModel(), c->type, &h) != 0) return nullptr;
  auto* m = cast<GxComponent>(h);
  m->name = c->name + kSuffix;
  m->partNumber = c->partNumber;
  m->partName = c->partName;
  m->description = c->description;
  m->revision = c->revision;
  m->version = c->version;
  m->comment = c->comment;
  m->source = c->source;
  m->definition = c->definition;
  m->material = c->material;
  m->nativeCadSystem = c->nativeCadSystem;
  m->nativeFileName = c->nativeFileName;
  m->nativeFileSize = c->nativeFileSize;
  m->nativeFileTime = c->nativeFileTime;
  m->splitFromAssembly = c->splitFromAssembly;
  if (!c->targetFileName.empty()) {
    // A file of its own, next to the original's.
    const std::size_t dot = c->targetFileName.find_last_of('.');
    const std::size_t sep = c->targetFileName.find_last_of("/\\");
    m->targetFileName = (dot != std::string::npos && (sep == std::string::npos || dot > sep))
                            ? c->targetFileName.substr(0, dot) + kSuffix + c->targetFileName.substr(dot)
                            : c->targetFileName + kSuffix;
  }
  twin_[c] = m;
  twin_[m] = c;
  if (!copyContent(c, m)) return nullptr;
  return m;
}

GxCompRep* Mirror::rep(GxCompRep* r) {
  if (!alive(r) || !alive(r->component)) return nullptr;
  if (!component(r->component)) return nullptr;
  auto it = twin_.find(r);
  return it == twin_.end() ? nullptr : static_cast<GxCompRep*>(it->second);
}

GxOccurrence* Mirror::tree(GxOccurrence* root, int depth) {
  if (!alive(root) || !alive(root->tree) || !alive(root->component) || depth > kMaxDepth) return nullptr;
  auto it = twin_.find(root);
  if (it != twin_.end()) return static_cast<GxOccurrence*>(it->second);
  GxComponent* c = component(root->component);
  if (!c) return nullptr;
  GxCompRep* r = alive(root->rep) ? rep(root->rep) : nullptr;
  GxHandle th = nullptr, rh = nullptr;
  if (v3_CreateComponentOccTree(c, r, &th) != 0 || v3_GetOccTreeRootOccurrence(th, &rh) != 0) return nullptr;
  auto* t = cast<GxOccTree>(th);
  auto* m = cast<GxOccurrence>(rh);
  const GxOccTree* src = root->tree;
  t->unit = src->unit;
  t->hasDensity = src->hasDensity;
  t->density = src->density;
  t->hasVolume = src->hasVolume;
  t->volume = src->volume;
  t->hasArea = src->hasArea;
  t->area = src->area;
  t->hasCentroid = src->hasCentroid;
  t->centroid = src->centroid;
  mirrorPoint(t->centroid);
  twin_[root] = m;
  twin_[m] = root;
  for (GxOccInst* j : std::vector<GxOccInst*>(root->children)) {
    if (!alive(j) || !alive(j->child)) continue;
    GxOccInst* conf = configuredOf(j);
    GxOccurrence* childRoot = j->child->source;
    if (!alive(childRoot) || !alive(childRoot->tree) || childRoot->tree->root.p != childRoot) return nullptr;
    // M * C = (M * C * M) * M: a proper C places the child's copy, a mirroring one the child.
    const bool proper = det3(conf->transform) >= 0;
    Matrix placed = multiply(kMirror, conf->transform);
    GxOccurrence* target = childRoot;
    if (proper) {
      placed = multiply(placed, kMirror);
      target = tree(childRoot, depth + 1);
      if (!target) return nullptr;
    }
    GxHandle ih = nullptr;
    if (v3_AddOccurrenceChildFromOccTree(m, target->tree, &ih) != 0) return nullptr;
    auto* inst = cast<GxOccInst>(ih);
    inst->name = conf->name;
    inst->transform = placed;
    inst->display = conf->display;
    inst->colour = conf->colour;
    inst->layer = conf->layer;
    inst->layerText = conf->layerText;
    inst->usageId = conf->usageId;
    if (alive(j->child->rep)) v3::setRep(inst->child, proper ? rep(j->child->rep) : j->child->rep.p);
  }
  return m;
}

bool Mirror::retarget(GxOccurrence* o, GxOccurrence* source, int depth) {
  if (!alive(o) || !alive(source) || depth > kMaxDepth) return false;
  if (o->source.p != source) {
    if (alive(o->source)) unlink(o->source->derived, o);
    o->source = source;
    source->derived.push_back(o);
  }
  if (o->component.p != source->component.p) {
    o->component = source->component;
    if (alive(o->rep)) v3::setRep(o, rep(o->rep));
  }
  std::vector<GxOccInst*> mine, theirs;
  for (GxOccInst* j : o->children)
    if (alive(j) && alive(j->child)) mine.push_back(j);
  for (GxOccInst* j : source->children)
    if (alive(j) && alive(j->child)) theirs.push_back(j);
  if (mine.size() != theirs.size()) return false;
  for (std::size_t k = 0; k < mine.size(); ++k) {
    mine[k]->configured = configuredOf(theirs[k]);
    if (!retarget(mine[k]->child, theirs[k]->child, depth + 1)) return false;
  }
  return true;
}

// Occurrences mirroring a changed one take over its component and configured instances.
bool refreshMirrors() {
  for (int pass = 0; pass < kMaxDepth; ++pass) {
    bool changed = false;
    for (GxObject* obj : allObjects()) {
      auto* o = cast<GxOccurrence>(obj);
      if (!o || !alive(o->source)) continue;
      if (o->component.p != o->source->component.p) {
        o->component = o->source->component;
        changed = true;
      }
      std::size_t k = 0;
      for (GxOccInst* j : o->children) {
        if (!alive(j)) continue;
        while (k < o->source->children.size() && !alive(o->source->children[k])) ++k;
        if (k == o->source->children.size()) break;
        GxOccInst* conf = configuredOf(o->source->children[k++]);
        if (j->configured.p != conf) {
          j->configured = conf;
          changed = true;
        }
      }
    }
    if (!changed) return true;
  }
  return false;
}

}  // namespace

int v3_CopyMirrorInstance() {
  gux::noteWrite(__func__);
  std::vector<GxOccInst*> mirrored;
  for (GxOccInst* i : gux::ops::configuredInstances())
    if (det3(i->transform) < 0 && alive(i->child)) mirrored.push_back(i);
  if (mirrored.empty()) return 0;
  Mirror mirror;
  int rc = 0;
  for (GxOccInst* i : mirrored) {
    GxOccurrence* source = i->child->source;
    GxOccurrence* copy = alive(source) ? mirror.tree(source) : nullptr;
    if (!copy || !mirror.retarget(i->child, copy)) {
      rc = 1;
      continue;
    }
    i->transform = multiply(i->transform, kMirror);
  }
  if (!refreshMirrors()) rc = 2;
  return rc;
}
