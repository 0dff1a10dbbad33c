// Model preparation before export: one top assembly, one component per occurrence tree, view
// owners, datum axes from infinite lines, component names usable as file names, plane sizes
// and linear-extrusion checks. Mirrored copies and flattening have their own files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "gux_env.h"
#include "gux_gm.h"
#include "gux_ops.h"
#include "gux_v2.h"
#include "gux_v3.h"
#include "log/log_internal.h"
#include "lumo.h"
#include "ops/assembly_internal.h"
#include "store/store.h"
#include "v2/v2_internal.h"
#include "v3/v3_internal.h"

using namespace gux;

using gux::ops::liveComponents;

int v3_CreateOneTopAssembly(int) {
  gux::noteWrite(__func__);
  std::vector<GxOccTree*> tops;
  for (GxOccTree* t : v3::root()->topTrees)
    if (alive(t)) tops.push_back(t);
  if (tops.size() < 2) return 0;
  GxHandle model = ax_GetModel(), assembly = nullptr, tree = nullptr, root = nullptr;
  if (v3_CreateComponent(model, V3_COMPONENT_ASSEMBLY, &assembly) != 0) return 1;
  v3_SetComponentName(assembly, "ASSEMBLY");
  if (v3_CreateComponentOccTree(assembly, nullptr, &tree) != 0) return 2;
  if (v3_GetOccTreeRootOccurrence(tree, &root) != 0) return 3;
  for (GxOccTree* top : tops) {
    GxHandle instance = nullptr;
    if (v3_AddOccurrenceChildFromOccTree(root, top, &instance) != 0) return 4;
    v3_DetachModelOccTree(model, top);
  }
  return v3_AttachModelOccTree(model, tree) != 0 ? 5 : 0;
}

int v3_MakeComponentPerOccTree() {
  gux::noteWrite(__func__);
  for (GxComponent* c : liveComponents()) {
    std::vector<GxOccTree*> trees;
    for (GxOccTree* t : c->trees)
      if (alive(t)) trees.push_back(t);
    for (std::size_t k = 1; k < trees.size(); ++k) {
      GxOccTree* t = trees[k];
      GxHandle h = nullptr;
      if (v3_CreateComponent(ax_GetModel(), c->type, &h) != 0) return 1;
      auto* copy = cast<GxComponent>(h);
      // Same product texts; the representations stay with the original and are shared.
      copy->name = c->name;
      copy->partNumber = c->partNumber;
      copy->partName = c->partName;
      copy->description = c->description;
      copy->revision = c->revision;
      copy->version = c->version;
      copy->comment = c->comment;
      copy->source = c->source;
      copy->definition = c->definition;
      copy->material = c->material;
      copy->nativeCadSystem = c->nativeCadSystem;
      unlink(c->trees, t);
      copy->trees.push_back(t);
      t->owner = copy;
      t->component = copy;
      // The tree's occurrences of the component, and every occurrence mirroring them.
      std::vector<GxOccurrence*> todo;
      for (GxOccurrence* o : t->occurrences)
        if (alive(o) && o->component.p == c) todo.push_back(o);
      std::set<GxOccurrence*> seen;
      while (!todo.empty()) {
        GxOccurrence* o = todo.back();
        todo.pop_back();
        if (!alive(o) || !seen.insert(o).second) continue;
        o->component = copy;
        for (GxOccurrence* d : o->derived) todo.push_back(d);
      }
    }
  }
  return 0;
}

int ax_ChangeCameraAndCaptureOwnerFromModelIntoEachComponent() {
  gux::noteWrite(__func__);
  GxModel* m = model();
  std::vector<GxObject*> views;
  for (GxObject* a : m->attrs)
    if (cast<GxCamera>(a) || cast<GxCapture>(a)) views.push_back(a);
  if (views.empty()) return 0;
  std::vector<GxOccTree*> owners;
  for (GxOccTree* t : v3::root()->topTrees)
    if (alive(t)) owners.push_back(t);
  if (owners.empty()) return 1;
  for (GxObject* view : views) {
    unlink(m->attrs, view);
    for (std::size_t k = 0; k < owners.size(); ++k) {
      GxObject* target = view;
      if (k > 0) {  // every further top tree gets its own copy
        if (auto* c = cast<GxCamera>(view)) {
          auto* copy = create<GxCamera>(owners[k]);
          if (!copy) return 2;
          GxObject header = *copy;
          *copy = *c;
          static_cast<GxObject&>(*copy) = header;
          target = copy;
        } else if (auto* p = cast<GxCapture>(view)) {
          auto* copy = create<GxCapture>(owners[k]);
          if (!copy) return 2;
          GxObject header = *copy;
          *copy = *p;
          static_cast<GxObject&>(*copy) = header;
          target = copy;
        }
      } else {
        view->owner = owners[k];
      }
      owners[k]->attrs.push_back(target);
    }
  }
  return 0;
}

namespace {

int lineToReferenceAxis(GxBody* b) {
  for (GxObject* a : std::vector<GxObject*>(b->attrs)) {
    auto* line = cast<GxInfiniteLine>(a);
    if (!line) continue;
    double z[3] = {line->direction[0], line->direction[1], line->direction[2]};
    const double len = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    if (!(len > 0)) continue;
    for (double& c : z) c /= len;
    // x: the unit axis least aligned with z, made square to it; y = z x x.
    int k = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(z[i]) < std::fabs(z[k])) k = i;
    double x[3] = {0, 0, 0};
    x[k] = 1;
    const double d = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
    for (int i = 0; i < 3; ++i) x[i] -= d * z[i];
    const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& c : x) c /= xl;
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const double origin[3] = {line->point[0], line->point[1], line->point[2]};
    GxHandle axis = nullptr;
    if (v3_CreateAxis(b, 0, line->id > 0 ? line->id : -1, line->visible, 0, line->lineFont, line->color.data(),
                      line->width, line->name.c_str(), origin, x, y, z, &axis) != 0) {
      // the id may be taken by another attribute kind: any free one will do
      if (v3_CreateAxis(b, 0, -1, line->visible, 0, line->lineFont, line->color.data(), line->width,
                        line->name.c_str(), origin, x, y, z, &axis) != 0)
        return 1;
    }
    if (auto* ax = cast<GxAxis>(axis)) ax->layer = line->layer;
    destroy(line);
  }
  return 0;
}

void lineToReferenceAxisOnLoad(GxObject* body) {
  if (lineToReferenceAxis(static_cast<GxBody*>(body)) != 0)
    reportProblem("ax_ConvertLineToReferenceAxisAll: an infinite line could not be made a reference axis");
}

}  // namespace

int ax_ConvertLineToReferenceAxisAll() {
  gux::noteWrite(__func__);
  // As for the linear-extrusion check: bodies not loaded yet are seen to when they come in.
  const auto& bodies = v2::root()->bodies;
  deferUntilLoaded(lineToReferenceAxisOnLoad, std::vector<GxObject*>(bodies.begin(), bodies.end()), true);
  for (GxBody* b : bodies) {
    if (!b || (b->flags & (GX_DEAD | GX_LAZY)) || b->kind == 0) continue;
    if (lineToReferenceAxis(b) != 0) return 1;
  }
  return 0;
}

namespace {

bool reservedDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::string upper;
  for (char ch : base) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* n : kNames)
    if (upper == n) return true;
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

int ax_AvoidProhibitedNameOnWindows2(int) {
  for (GxComponent* c : liveComponents()) {
    std::string name = c->name;
    for (char& ch : name) {
      const unsigned char u = static_cast<unsigned char>(ch);
      if (u < 32 || std::string("<>:\"/\\|?*").find(ch) != std::string::npos) ch = '_';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (reservedDeviceName(name)) name += '_';
    if (name.empty() && !c->name.empty()) name = "_";
    c->name = name;
  }
  return 0;
}

int ax_AvoidSameNameObject(int) {
  gux::noteWrite(__func__);
  auto folded = [](const std::string& s) {
    std::string out;
    for (char ch : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  std::set<std::string> taken;
  for (GxComponent* c : liveComponents()) taken.insert(folded(c->name));
  std::set<std::string> seen;
  for (GxComponent* c : liveComponents()) {
    if (seen.insert(folded(c->name)).second) continue;
    for (int n = 2;; ++n) {
      const std::string candidate = c->name + "_" + std::to_string(n);
      if (!taken.count(folded(candidate))) {
        c->name = candidate;
        taken.insert(folded(candidate));
        seen.insert(folded(candidate));
        break;
      }
    }
  }
  return 0;
}

int ax_ModifyPlaneSizeAll(const double* tolerances) {
  gux::noteWrite(__func__);
  const double margin = tolerances && std::isfinite(tolerances[0]) && tolerances[0] > 0 ? tolerances[0] : 0.0;
  int rc = 0;
  for (GxBody* b : v2::root()->bodies) {
    if (!alive(b)) continue;
    // Parameter box of each plane surface over the boundaries of the faces on it.
    struct Range {
      double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    };
    std::vector<std::pair<GxSurface*, Range>> planes;
    for (GxFace* f : b->faces) {
      if (!alive(f) || !alive(f->tsur) || !alive(f->tsur->surface)) continue;
      GxSurface* s = f->tsur->surface;
      const LmGeom* g = nullptr;
      double o[3], x[3], y[3], z[3], bounds[4];
      if (!s->nurbs.get() || ac_GetNbfPlane(s->nurbs.get(), &g) != 0 || ac_GetPlaneAll(g, o, x, y, z, bounds) != 0)
        continue;
      auto it = std::find_if(planes.begin(), planes.end(), [s](const auto& p) { return p.first == s; });
      if (it == planes.end()) it = planes.insert(planes.end(), {s, Range{}});
      for (GxLoop* l : f->loops) {
        if (!alive(l)) continue;
        for (GxEdgeUse* u : l->uses) {
          if (!alive(u) || !alive(u->edge) || !alive(u->edge->curve) || !u->edge->curve->nurbs.get()) continue;
          double box[6];
          if (nwBoxNbs(nullptr, u->edge->curve->nurbs.get(), box) != 0) continue;
          for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {box[(corner & 1) ? 3 : 0] - o[0], box[(corner & 2) ? 4 : 1] - o[1],
                                 box[(corner & 4) ? 5 : 2] - o[2]};
            const double uv[2] = {p[0] * x[0] + p[1] * x[1] + p[2] * x[2], p[0] * y[0] + p[1] * y[1] + p[2] * y[2]};
            for (int d = 0; d < 2; ++d) {
              it->second.lo[d] = std::min(it->second.lo[d], uv[d]);
              it->second.hi[d] = std::max(it->second.hi[d], uv[d]);
            }
          }
        }
      }
    }
    for (auto& [s, r] : planes) {
      if (!(r.hi[0] > r.lo[0]) || !(r.hi[1] > r.lo[1])) continue;  // no boundary: left alone
      const LmGeom* g = nullptr;
      double o[3], x[3], y[3], z[3], bounds[4];
      ac_GetNbfPlane(s->nurbs.get(), &g);
      ac_GetPlaneAll(g, o, x, y, z, bounds);
      // The plane keeps its frame, so parameter-space curves on it stay valid.
      LmGeom* plane = nullptr;
      LmSurface* nurbs = nullptr;
      if (ac_CreatePlane(o, x, y, z, r.lo[0] - margin, r.hi[0] + margin, r.lo[1] - margin, r.hi[1] + margin,
                         &plane) != 0 ||
          lmSurfaceFromGeom(plane, 1, &nurbs) != 0) {
        if (plane) nfFreGeo(plane);
        rc = 1;
        continue;
      }
      nfFreGeo(plane);
      s->nurbs.reset(nurbs);
    }
  }
  return rc;
}

namespace {

// Non-zero when a surface of the body could not be read or changed.
int checkBadTabCyl(GxBody* b) {
  int rc = 0;
  for (GxTSur* t : b->tsurs) {
    if (!alive(t) || !alive(t->surface) || !t->surface->nurbs.get()) continue;
    LmSurface* s = t->surface->nurbs.get();
    const LmGeom* g = nullptr;
    if (ac_GetNbfTabCyl(s, &g) != 0) continue;
    double d[3], s0 = 0, s1 = 0, ts = 0, te = 0;
    LmCurve* directrix = nullptr;
    if (ac_GetTabCylAll(g, d, &directrix, &s0, &s1, &ts, &te) != 0 || !directrix) {
      rc = 1;
      continue;
    }
    double a[3], e[3];
    const bool ends = gm_GetNbcTerminals(directrix, a, e) == 0;
    int type = -1;
    ac_GetNbcType(directrix, &type);
    nwFreNbs(directrix);
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    bool bad = !(dl > 0) || !(std::fabs(s1 - s0) * dl > 0) || !(te > ts) || !ends;
    if (!bad) {
      // A straight directrix along the direction sweeps no area.
      const double c[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
      const double cl = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      const double cross[3] = {c[1] * d[2] - c[2] * d[1], c[2] * d[0] - c[0] * d[2], c[0] * d[1] - c[1] * d[0]};
      const double cr = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
      bad = cl > 0 && cr <= 1e-12 * cl * dl && type == LM_LINE;
    }
    if (!bad) continue;
    int ru = 0;
    ac_GetNbfRational(s, 0, &ru);
    if (ac_SetNbfType(s, -1, ru) != 0) rc = 1;  // kept as the NURBS it is
  }
  return rc;
}

void checkBadTabCylOnLoad(GxObject* body) {
  if (checkBadTabCyl(static_cast<GxBody*>(body)) != 0)
    reportProblem("ax_CheckAndModifyBadTabCylSurfAll: a linear-extrusion surface could not be read or changed");
}

}  // namespace

int ax_CheckAndModifyBadTabCylSurfAll() {
  // Bodies not loaded yet are checked when they come in: looking at them here would load
  // every body of the model at once.
  const auto& bodies = v2::root()->bodies;
  deferUntilLoaded(checkBadTabCylOnLoad, std::vector<GxObject*>(bodies.begin(), bodies.end()), true);
  int rc = 0;
  for (GxBody* b : v2::root()->bodies)
    if (b && !(b->flags & (GX_DEAD | GX_LAZY)) && b->kind != 0 && checkBadTabCyl(b) != 0) rc = 1;
  return rc;
}

// Skin groups are not part of the neutral model's export: the call leaves the model as it is.
int ov_CreateSkinGroups() { return 0; }
