// Flattening: every assembly places its parts directly. An instance of a sub-assembly is
// replaced by one instance per part below it, placed by the product of the transforms on the
// way down (outer first); the part instance keeps its name and representation, is hidden when
// any instance on the way is hidden, and takes the outermost colour and layer set on the way.
// It keeps no usage id: the usages a file named by those ids are gone, and one id kept for every
// copy of a sub-assembly would repeat. Assemblies that were placed only inside other assemblies
// are then removed.
#include <set>
#include <vector>

#include "gux_env.h"
#include "gux_ops.h"
#include "gux_v3.h"
#include "ops/assembly_internal.h"
#include "store/store.h"
#include "v2/v2_internal.h"
#include "v3/v3_internal.h"

using namespace gux;
using gux::ops::configuredOf;
using gux::ops::Matrix;
using gux::ops::multiply;

namespace {

constexpr int kMaxDepth = 1000;

bool isAssembly(const GxOccurrence* o) {
  return alive(o) && alive(o->component) && o->component->type == V3_COMPONENT_ASSEMBLY;
}

struct Leaf {
  GxOccurrence* occurrence = nullptr;
  Matrix transform{};
  GxText name;
  std::int32_t display = 1;
  GxColour colour{};
  std::int32_t layer = -1;
  GxText layerText;
};

// Parts below an occurrence, reached through the instances under it (the ones mirrored
// from the sub-assembly's own tree), with the path's placement, visibility and colour.
bool collectLeaves(GxOccurrence* o, const Leaf& path, std::vector<Leaf>& out, int depth = 0) {
  if (depth > kMaxDepth) return false;
  for (GxOccInst* j : o->children) {
    if (!alive(j) || !alive(j->child)) continue;
    const GxOccInst* conf = configuredOf(j);
    Leaf next = path;
    next.transform = multiply(path.transform, conf->transform);
    next.name = conf->name;
    next.display = (path.display == 0 || conf->display == 0) ? 0 : conf->display;
    if (v2::recordKind(next.colour) == 0) next.colour = conf->colour;
    if (next.layer < 0) {
      next.layer = conf->layer;
      next.layerText = conf->layerText;
    }
    if (isAssembly(j->child)) {
      if (!collectLeaves(j->child, next, out, depth + 1)) return false;
    } else {
      next.occurrence = j->child;
      out.push_back(next);
    }
  }
  return true;
}

// The tree root an occurrence ultimately stands for (its component's own tree).
GxOccurrence* originOf(GxOccurrence* o) {
  for (int depth = 0; alive(o) && alive(o->source) && depth < 1 << 16; ++depth) o = o->source;
  return alive(o) && alive(o->tree) && o->tree->root.p == o ? o : nullptr;
}

int flattenTree(GxOccTree* t) {
  GxOccurrence* root = t->root;
  if (!alive(root)) return 0;
  for (GxOccInst* i : std::vector<GxOccInst*>(root->children)) {
    if (!alive(i) || !isAssembly(i->child)) continue;
    Leaf top;
    top.transform = i->transform;
    top.display = i->display;
    top.colour = i->colour;
    top.layer = i->layer;
    top.layerText = i->layerText;
    std::vector<Leaf> leaves;
    if (!collectLeaves(i->child, top, leaves)) return 1;
    for (const Leaf& leaf : leaves) {
      GxOccurrence* origin = originOf(leaf.occurrence);
      if (!origin) return 2;
      GxHandle h = nullptr;
      if (v3_AddOccurrenceChildFromOccTree(root, origin->tree, &h) != 0) return 3;
      auto* inst = cast<GxOccInst>(h);
      inst->name = leaf.name;
      inst->transform = leaf.transform;
      inst->display = leaf.display;
      inst->colour = leaf.colour;
      inst->layer = leaf.layer;
      inst->layerText = leaf.layerText;
      GxCompRep* used = v3::usedRep(leaf.occurrence);
      if (used != v3::usedRep(inst->child)) v3::setRep(inst->child, used);
    }
    v3::deleteInstance(i);
  }
  return 0;
}

}  // namespace

int v3_MakeAllAssemblyFlat(int mode) {
  gux::noteWrite(__func__);
  if (mode <= 0) return 0;
  std::set<GxComponent*> placedBefore;
  for (GxOccInst* i : gux::ops::configuredInstances())
    if (isAssembly(i->child)) placedBefore.insert(i->child->component);
  if (placedBefore.empty()) return 0;
  for (GxComponent* c : gux::ops::liveComponents()) {
    if (c->type != V3_COMPONENT_ASSEMBLY) continue;
    for (GxOccTree* t : std::vector<GxOccTree*>(c->trees))
      if (alive(t))
        if (int rc = flattenTree(t)) return rc;
  }
  // Sub-assemblies placed nowhere any more are not part of the flat structure.
  std::set<GxComponent*> stillUsed;
  for (GxOccTree* t : v3::root()->topTrees)
    if (alive(t) && alive(t->component)) stillUsed.insert(t->component);
  for (GxOccInst* i : gux::ops::configuredInstances())
    if (alive(i->child) && alive(i->child->component)) stillUsed.insert(i->child->component);
  for (GxComponent* c : placedBefore)
    if (alive(c) && !stillUsed.count(c)) v3_DeleteComponent(c);
  return 0;
}
