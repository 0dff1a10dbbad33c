// Occurrence trees, occurrences and instances, element aliases and references, and the
// version-2 assembly view of the same objects.
//
// A tree holds every occurrence of its component's structure. Placing a tree under an
// occurrence of another tree (v3_AddOccurrenceChildFromOccTree) makes one configured instance
// and mirrors the placed tree below it: each mirrored occurrence records the occurrence it
// stands for (source) and each mirrored instance the configured instance it repeats. Later
// growth of a placed tree is mirrored the same way, so trees may be filled in any order.
// Name, usage id, transform, display, colour and layer of a mirrored instance are those of its
// configured one.
#include <algorithm>
#include <unordered_set>

#include "gux_attr.h"
#include "gux_v3.h"
#include "v2/v2_internal.h"
#include "v3/v3_internal.h"

namespace gux::v3 {
namespace {

// Links run both ways: the occurrence is listed by its tree and, when it has a source, in that
// source's derived list. propagate and takeDown find mirrors only through derived, and takeDown
// undoes both entries.
GxOccurrence* newOccurrence(GxOccTree* tree, GxComponent* component, GxOccurrence* source) {
  auto* o = create<GxOccurrence>(tree);
  if (!o) return nullptr;
  o->tree = tree;
  o->component = component;
  o->source = source;
  if (source) source->derived.push_back(o);
  tree->occurrences.push_back(o);
  return o;
}

// Deeper structures only come from damaged files; they are not mirrored further.
constexpr int kMaxDepth = 1000;

// Repeats instance src (a child of the occurrence target stands for) below target.
GxOccInst* mirrorInstance(GxOccurrence* target, GxOccInst* src, int depth = 0) {
  // Depth counts from 0, so instances at depths 0 to 1000 are mirrored and the next level down is
  // refused. A null result tells propagate to go no further along that branch.
  if (!alive(src) || !alive(src->child) || depth > kMaxDepth) return nullptr;
  auto* inst = create<GxOccInst>(target);
  if (!inst) return nullptr;
  inst->parent = target;
  // Configured links stay one step long. If B mirrors A and C mirrors B, C records A, so
  // configuredOf never has to follow a chain.
  inst->configured = src->configured ? src->configured.p : src;
  // Unlike configured, source names the occurrence one step away, not the first one. usedRep
  // climbs these steps, and propagate and takeDown go down them through derived.
  GxOccurrence* child = newOccurrence(target->tree, src->child->component, src->child);
  inst->child = child;
  if (child) child->parentInst = inst;
  // The loop below runs over a copy of the source's child list, because the recursion appends to
  // child lists while it works.
  target->children.push_back(inst);
  if (child)
    for (GxOccInst* j : std::vector<GxOccInst*>(src->child->children)) mirrorInstance(child, j, depth + 1);
  return inst;
}

// A new instance below occ is repeated below every occurrence that mirrors occ.
void propagate(GxOccurrence* occ, GxOccInst* inst, int depth = 0) {
  if (depth > kMaxDepth) return;
  for (GxOccurrence* d : std::vector<GxOccurrence*>(occ->derived)) {
    if (!alive(d)) continue;
    if (GxOccInst* copy = mirrorInstance(d, inst)) propagate(d, copy, depth + 1);
  }
}

// Takes instances and occurrences down with everything below them and every mirror of them,
// without recursion: the depth of a structure read from a file is not bounded.
void takeDown(std::vector<GxOccInst*> instances, std::vector<GxOccurrence*> occurrences) {
  while (!instances.empty() || !occurrences.empty()) {
    if (!instances.empty()) {
      GxOccInst* inst = instances.back();
      instances.pop_back();
      if (!alive(inst)) continue;
      // Unlinking comes first so that the parent's child list no longer names the instance once it
      // is destroyed.
      if (inst->parent) unlink(inst->parent->children, inst);
      for (GxObject* a : std::vector<GxObject*>(inst->attrs)) destroy(a);
      destroy(inst);
      // The child is read after destroy(inst), so this order counts on a destroyed object staying
      // readable, as the alive() tests on queued pointers do too.
      occurrences.push_back(inst->child);
      continue;
    }
    GxOccurrence* occ = occurrences.back();
    occurrences.pop_back();
    if (!alive(occ)) continue;
    // A mirror goes by way of its parent instance, so that the instance leaves its own parent's
    // list as well. A mirror without a parent instance is not queued here.
    for (GxOccurrence* d : occ->derived)
      if (alive(d) && d->parentInst) instances.push_back(d->parentInst);
    instances.insert(instances.end(), occ->children.begin(), occ->children.end());
    if (occ->source) unlink(occ->source->derived, occ);
    if (occ->tree) unlink(occ->tree->occurrences, occ);
    for (GxObject* a : std::vector<GxObject*>(occ->attrs)) destroy(a);
    destroy(occ);
  }
}

void destroyOccurrence(GxOccurrence* occ) { takeDown({}, {occ}); }

// True when component c occurs in the structure below occ (occ included), or when that
// structure loops (only a damaged file makes one).
bool reaches(const GxOccurrence* occ, const GxComponent* c) {
  std::unordered_set<const GxOccurrence*> seen;
  std::vector<const GxOccurrence*> todo{occ};
  while (!todo.empty()) {
    const GxOccurrence* o = todo.back();
    todo.pop_back();
    if (!alive(o)) continue;
    // Each instance made here gets a child occurrence of its own, so a sound structure is a plain
    // tree and meets no occurrence twice. A second meeting therefore means a loop and counts as
    // reached, which makes the caller refuse the placement.
    if (o->component.p == c || !seen.insert(o).second) return true;
    for (GxOccInst* i : o->children)
      if (alive(i)) todo.push_back(i->child);
  }
  return false;
}

// One step is enough because mirrorInstance stores the configured instance itself. The instance
// getters and setters below go through here, so a change made through any mirror shows in all the
// others.
GxOccInst* configuredOf(GxOccInst* inst) { return inst->configured ? inst->configured.p : inst; }

}  // namespace

void deleteInstance(GxOccInst* inst) {
  if (alive(inst)) takeDown({inst}, {});
}

// Removes the tree's placements in other trees too: those placements are mirrors of its root or of
// occurrences below it, and takeDown follows derived.
void deleteTree(GxOccTree* tree) {
  if (!alive(tree)) return;
  unlink(root()->topTrees, tree);
  if (tree->component) unlink(tree->component->trees, tree);
  destroyOccurrence(tree->root);
  // Picks up occurrences that were not reachable from the root. The list is copied because
  // takeDown unlinks each occurrence from it, and entries destroyed along the way are skipped.
  for (GxOccurrence* o : std::vector<GxOccurrence*>(tree->occurrences)) destroyOccurrence(o);
  for (GxAlias* a : tree->aliases) destroy(a);
  for (GxObject* a : std::vector<GxObject*>(tree->attrs)) destroy(a);
  destroy(tree);
}

std::vector<GxObject*> attrsOfType(const GxObject* owner, int type) {
  std::vector<GxObject*> out;
  for (GxObject* a : owner->attrs)
    if (alive(a) && v2::attrTypeOf(a) == type) out.push_back(a);
  return out;
}

// The nearest representation wins: the occurrence's own, else that of its source, and so on up the
// chain. So a mirror follows a change at its source until it is given its own. The limit of 65536
// steps ends the walk if the sources form a loop.
GxCompRep* usedRep(const GxOccurrence* occ) {
  for (int depth = 0; alive(occ) && depth < 1 << 16; ++depth) {
    if (alive(occ->rep)) return occ->rep;
    occ = occ->source;
  }
  return nullptr;
}

}  // namespace gux::v3

using namespace gux;
using namespace gux::v3;

namespace {

GxOccInst* liveInst(GxHandle h) { return cast<GxOccInst>(h); }

}  // namespace

// ---- trees ---------------------------------------------------------------------------------
int v3_CreateComponentOccTree(GxHandle h, GxHandle rep, GxHandle* tree) {
  gux::noteWrite(__func__);
  if (!tree) return 1;
  *tree = nullptr;
  auto* c = cast<GxComponent>(h);
  if (!c) return 2;
  auto* r = cast<GxCompRep>(rep);
  // No representation at all is allowed, but a handle that is given and is not a live
  // representation is an error.
  if (rep && !r) return 3;
  auto* t = create<GxOccTree>(c);
  if (!t) return 4;
  t->component = c;
  // A root occurrence has neither a source nor a parent instance; those belong to placed and
  // mirrored occurrences.
  GxOccurrence* o = newOccurrence(t, c, nullptr);
  if (!o) {
    destroy(t);
    return 4;
  }
  setRep(o, r);
  t->root = o;
  // The component lists the tree only once its root exists, so the failure path above has no list
  // entry to take back.
  c->trees.push_back(t);
  *tree = t;
  return 0;
}

int v3_GetComponentAllOccTree(GxHandle h, int* count, GxHandle** trees) {
  if (!count || !trees) return 1;
  *count = 0;
  *trees = nullptr;
  auto* c = cast<GxComponent>(h);
  if (!c) return 2;
  return handOutObjects(liveObjectsOf(c->trees), count, trees);
}

// The output is written only on success. On codes 2 and 3 it keeps what the caller had there, so
// the return code has to be checked first.
int v3_GetComponentFirstOccTree(GxHandle h, GxHandle* tree) {
  if (!tree) return 1;
  auto* c = cast<GxComponent>(h);
  if (!c) return 2;
  for (GxOccTree* t : c->trees)
    if (alive(t)) {
      *tree = t;
      return 0;
    }
  return 3;
}

int v3_GetOccTreeComponent(GxHandle h, GxHandle* component) {
  if (!component) return 1;
  *component = nullptr;
  auto* t = cast<GxOccTree>(h);
  if (!t || !alive(t->component)) return 2;
  *component = t->component;
  return 0;
}

int v3_GetOccTreeRootOccurrence(GxHandle h, GxHandle* occurrence) {
  if (!occurrence) return 1;
  *occurrence = nullptr;
  auto* t = cast<GxOccTree>(h);
  if (!t || !alive(t->root)) return 2;
  *occurrence = t->root;
  return 0;
}

int v3_GetOccTreeLengthUnit(GxHandle h, double* factor) {
  auto* t = cast<GxOccTree>(h);
  if (!t || !factor) return 1;
  *factor = t->unit;
  return 0;
}

int v3_SetOccTreeLengthUnit(GxHandle h, double factor) {
  gux::noteWrite(__func__);
  auto* t = cast<GxOccTree>(h);
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!t || !(factor > 0.0)) return 1;
  t->unit = factor;
  return 0;
}

// Attaching a tree that is already attached succeeds and leaves a single entry, so one detach is
// enough to remove it.
int v3_AttachModelOccTree(GxHandle m, GxHandle h) {
  gux::noteWrite(__func__);
  auto* t = cast<GxOccTree>(h);
  if (!isModel(m) || !t) return 1;
  for (GxOccTree* x : root()->topTrees)
    if (x == t) return 0;
  root()->topTrees.push_back(t);
  return 0;
}

int v3_DetachModelOccTree(GxHandle m, GxHandle h) {
  gux::noteWrite(__func__);
  auto* t = cast<GxOccTree>(h);
  if (!isModel(m) || !t) return 1;
  // Only the top-level entry goes; the tree and its occurrences stay. Code 2 means the tree was
  // not attached.
  return unlink(root()->topTrees, t) ? 0 : 2;
}

int v3_CollectModelTopComponentOccTree(GxHandle m, int* count, GxHandle** trees) {
  if (!count || !trees) return 1;
  *count = 0;
  *trees = nullptr;
  if (!isModel(m)) return 2;
  return handOutObjects(liveObjectsOf(root()->topTrees), count, trees);
}

// ---- occurrences -----------------------------------------------------------------------------
int v3_AddOccurrenceChildFromOccTree(GxHandle parent, GxHandle childTree, GxHandle* instance) {
  gux::noteWrite(__func__);
  if (!instance) return 1;
  *instance = nullptr;
  auto* p = cast<GxOccurrence>(parent);
  auto* t = cast<GxOccTree>(childTree);
  // The cycle test that follows looks for the component of the parent's whole tree. If A already
  // holds B, placing A's tree inside B's tree finds B below A's root and returns 3. Placing a tree
  // in itself fails at the root.
  if (!p || !t || !alive(p->tree) || !alive(t->root) || !alive(t->component)) return 2;
  // A component may not contain itself: refuse any placement that closes a cycle.
  if (reaches(t->root, p->tree->component)) return 3;
  auto* inst = create<GxOccInst>(p);
  if (!inst) return 4;
  inst->parent = p;
  // Using the placed tree's root as source enters the new child in the root's derived list. That
  // entry is what lets later additions to the placed tree reach this placement.
  GxOccurrence* child = newOccurrence(p->tree, t->component, t->root);
  inst->child = child;
  child->parentInst = inst;
  p->children.push_back(inst);
  for (GxOccInst* j : std::vector<GxOccInst*>(t->root->children)) mirrorInstance(child, j);
  // Has to come after the loop above. propagate copies what is below inst at this moment, and
  // mirrorInstance on its own does not pass later additions on to other mirrors.
  propagate(p, inst);
  *instance = inst;
  return 0;
}

// Predicts how many occurrences a placement would add, without making any, so that a caller can
// stop before a structure multiplies out of hand.
int v3_CountOccurrencesOfPlacement(GxHandle parent, GxHandle childTree, std::uint64_t most, std::uint64_t* count) {
  if (!count) return 1;
  *count = 0;
  auto* p = cast<GxOccurrence>(parent);
  auto* t = cast<GxOccTree>(childTree);
  if (!p || !t) return 2;
  // The placement repeats below every occurrence derived from the parent, and below those derived
  // from them (propagate): one copy of the tree's occurrences for each.
  const std::uint64_t each = std::max<std::uint64_t>(1, t->occurrences.size());
  // Counts the parent itself as well as its direct and indirect mirrors. Dividing the budget
  // avoids overflowing a product: with 5 occurrences in the tree and a budget of 12, 12 / 5 allows
  // 2 copies, and the third one returns 13. The lower bound of 1 on each prevents a division by
  // zero.
  std::uint64_t copies = 0;
  std::vector<const GxOccurrence*> todo{p};
  while (!todo.empty()) {
    const GxOccurrence* o = todo.back();
    todo.pop_back();
    if (!alive(o)) continue;
    ++copies;
    if (copies > most / each) {
      *count = most + 1;  // past the budget: no need to know by how much
      return 0;
    }
    for (GxOccurrence* d : o->derived) todo.push_back(d);
  }
  *count = copies * each;
  return 0;
}

int v3_GetOccurrenceOccTree(GxHandle h, GxHandle* tree) {
  if (!tree) return 1;
  *tree = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o || !alive(o->tree)) return 2;
  *tree = o->tree;
  return 0;
}

// Drops the error code: null stands for every failure, because the two-argument form clears its
// output first.
GxHandle v3_GetOccurrenceOccTree(GxHandle h) {
  GxHandle t = nullptr;
  v3_GetOccurrenceOccTree(h, &t);
  return t;
}

int v3_GetOccurrenceOriginalComponent(GxHandle h, GxHandle* component) {
  if (!component) return 1;
  *component = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o || !alive(o->component)) return 2;
  *component = o->component;
  return 0;
}

int v3_GetOccurrenceParentOccInst(GxHandle h, GxHandle* instance) {
  if (!instance) return 1;
  *instance = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o || !alive(o->parentInst)) return 2;
  *instance = o->parentInst;
  return 0;
}

int v3_GetOccurrenceFirstChildOccInst(GxHandle h, GxHandle* instance) {
  if (!instance) return 1;
  *instance = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o) return 2;
  GxOccInst* first = nextIn(o->children, nullptr);
  // Code 3 means a valid occurrence with no children, as opposed to 2 for a bad handle.
  if (!first) return 3;
  *instance = first;
  return 0;
}

int v3_GetOccurrenceAllChildOccInst(GxHandle h, int* count, GxHandle** instances) {
  if (!count || !instances) return 1;
  *count = 0;
  *instances = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o) return 2;
  return handOutObjects(liveObjectsOf(o->children), count, instances);
}

// Gives direct mirrors only. Mirrors of those mirrors are found by asking again for each result.
int v3_GetOccurrenceAllDerivedOccurrence(GxHandle h, int* count, GxHandle** occurrences) {
  if (!count || !occurrences) return 1;
  *count = 0;
  *occurrences = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o) return 2;
  return handOutObjects(liveObjectsOf(o->derived), count, occurrences);
}

int v3_SetOccurrenceRepresentation(GxHandle h, GxHandle rep) {
  gux::noteWrite(__func__);
  auto* o = cast<GxOccurrence>(h);
  auto* r = cast<GxCompRep>(rep);
  // A null handle is accepted and passed to setRep. An occurrence without its own representation
  // falls back on its source in usedRep.
  if (!o || (rep && !r)) return 1;
  setRep(o, r);
  return 0;
}

// Reports only what is set on this occurrence itself and returns 2 when nothing is, even if a
// source supplies one. v3_GetOccurrenceUsedRepresentation includes the sources.
int v3_GetOccurrenceRepresentation(GxHandle h, GxHandle* rep) {
  if (!rep) return 1;
  *rep = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o || !alive(o->rep)) return 2;
  *rep = o->rep;
  return 0;
}

GxHandle v3_GetOccurrenceRepresentation(GxHandle h) {
  GxHandle r = nullptr;
  v3_GetOccurrenceRepresentation(h, &r);
  return r;
}

int v3_GetOccurrenceUsedRepresentation(GxHandle h, GxHandle* rep) {
  if (!rep) return 1;
  *rep = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o) return 2;
  *rep = usedRep(o);
  return *rep ? 0 : 3;
}

GxHandle v3_GetOccurrenceUsedRepresentation(GxHandle h) {
  GxHandle r = nullptr;
  v3_GetOccurrenceUsedRepresentation(h, &r);
  return r;
}

// Annotations and views of an occurrence live on its main owner: for an assembly the tree the
// occurrence comes from, for a part the main representation of the one it uses.
int v3_GetOccurrenceAllAttributeOfTypeInMainOwner(GxHandle h, int type, int* count, GxHandle** attributes) {
  if (!count || !attributes) return 1;
  *count = 0;
  *attributes = nullptr;
  auto* o = cast<GxOccurrence>(h);
  if (!o || !alive(o->component)) return 2;
  GxObject* owner = nullptr;
  if (o->component->type == V3_COMPONENT_ASSEMBLY) {
    // Climbs to the occurrence without a live source. For S placed in A and A placed in B, the
    // occurrence in B leads through the one in A to S's own root, so the owner is S's tree. The
    // step limit guards against a loop of sources.
    const GxOccurrence* s = o;
    for (int depth = 0; alive(s->source) && depth < 1 << 16; ++depth) s = s->source;
    owner = s->tree;
  } else if (GxCompRep* used = usedRep(o)) {
    GxCompRep* brep = nullptr;
    GxCompRep* polygon = nullptr;
    mainReps(used, &brep, &polygon);
    // The B-rep is preferred, then the polygon representation, and the used one serves when
    // mainReps finds neither.
    owner = brep ? brep : (polygon ? polygon : used);
  }
  if (!alive(owner)) return 3;
  return handOutObjects(attrsOfType(owner, type), count, attributes);
}

// ---- instances -------------------------------------------------------------------------------
int v3_GetOccInstNextInParentOccurrence(GxHandle h, GxHandle* next) {
  if (!next) return 1;
  *next = nullptr;
  GxOccInst* i = liveInst(h);
  if (!i || !alive(i->parent)) return 2;
  GxOccInst* n = nextIn(i->parent->children, i);
  if (!n) n = nextIn(i->parent->children, nullptr);  // circular
  if (!n) return 3;
  *next = n;
  return 0;
}

int v3_GetOccInstParentOccurrence(GxHandle h, GxHandle* occurrence) {
  if (!occurrence) return 1;
  *occurrence = nullptr;
  GxOccInst* i = liveInst(h);
  if (!i || !alive(i->parent)) return 2;
  *occurrence = i->parent;
  return 0;
}

int v3_GetOccInstChildOccurrence(GxHandle h, GxHandle* occurrence) {
  if (!occurrence) return 1;
  *occurrence = nullptr;
  GxOccInst* i = liveInst(h);
  if (!i || !alive(i->child)) return 2;
  *occurrence = i->child;
  return 0;
}

// A configured instance returns itself, so success does not tell whether the given instance is a
// mirror.
int v3_GetOccInstOriginalConfiguredOccInst(GxHandle h, GxHandle* configured) {
  if (!configured) return 1;
  *configured = nullptr;
  GxOccInst* i = liveInst(h);
  if (!i) return 2;
  GxOccInst* c = configuredOf(i);
  if (!alive(c)) return 3;
  *configured = c;
  return 0;
}

int v3_GetOccInstName(GxHandle h, int n, int* len, char* buf) {
  GxOccInst* i = liveInst(h);
  if (!i) {
    // A bad handle still gives a defined length of 0, so a caller that asks for the size first
    // does not read a stale value.
    if (len) *len = 0;
    return 1;
  }
  return getText(configuredOf(i)->name, n, len, buf);
}

// The name is written to the configured instance, so it changes for every mirror in every tree at
// once. The other setters below work the same way.
int v3_SetOccInstName(GxHandle h, const char* name) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  return i ? setText(configuredOf(i)->name, name) : 1;
}

int v3_GetOccInstTransform(GxHandle h, double matrix[16]) {
  GxOccInst* i = liveInst(h);
  if (!i || !matrix) return 1;
  const auto& t = configuredOf(i)->transform;
  std::copy(t.begin(), t.end(), matrix);
  return 0;
}

int v3_SetOccInstTransform(GxHandle h, const double matrix[16]) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  if (!i || !matrix) return 1;
  auto& t = configuredOf(i)->transform;
  // Exactly 16 values are read, so the caller must pass a full matrix.
  std::copy(matrix, matrix + 16, t.begin());
  return 0;
}

int v3_GetOccInstDisplay(GxHandle h, int* display) {
  GxOccInst* i = liveInst(h);
  if (!i || !display) return 1;
  *display = configuredOf(i)->display;
  return 0;
}

int v3_SetOccInstDisplay(GxHandle h, int display) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  if (!i) return 1;
  configuredOf(i)->display = display;
  return 0;
}

int v3_GetOccInstColor(GxHandle h, void* record) {
  GxOccInst* i = liveInst(h);
  if (!i || !record) return 1;
  const auto& c = configuredOf(i)->colour;
  // Copies the whole stored record without knowing the size of the caller's buffer, which must
  // have room for all of it.
  std::memcpy(record, c.data(), c.size());
  return 0;
}

int v3_SetOccInstColor(GxHandle h, const void* record) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  if (!i) return 1;
  setRecord(configuredOf(i)->colour, record);
  return 0;
}

int v3_GetOccInstLayer(GxHandle h, int* layer) {
  GxOccInst* i = liveInst(h);
  if (!i || !layer) return 1;
  *layer = configuredOf(i)->layer;
  return 0;
}

int v3_SetOccInstLayer(GxHandle h, int layer) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  if (!i) return 1;
  configuredOf(i)->layer = layer;
  return 0;
}

namespace {
// An instance's own text as an allocated copy: 2 when it has none, 3 when no copy could be made.
int handOutOwnText(const GxText& own, char** text) {
  if (own.empty()) return 2;
  *text = gux::handOutText(own);
  return *text ? 0 : 3;
}
}  // namespace

int v3_GetOccInstLayerText(GxHandle h, char** text) {
  GxOccInst* i = liveInst(h);
  if (!i || !text) return 1;
  return handOutOwnText(configuredOf(i)->layerText, text);
}

int v3_SetOccInstLayerText(GxHandle h, const char* text) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  if (!i || !text) return 1;
  configuredOf(i)->layerText = text;
  return 0;
}

int v3_GetOccInstUsageId(GxHandle h, char** text) {
  GxOccInst* i = liveInst(h);
  if (!i || !text) return 1;
  return handOutOwnText(configuredOf(i)->usageId, text);
}

int v3_SetOccInstUsageId(GxHandle h, const char* text) {
  gux::noteWrite(__func__);
  GxOccInst* i = liveInst(h);
  if (!i || !text) return 1;
  configuredOf(i)->usageId = text;
  return 0;
}

// ---- aliases and references ------------------------------------------------------------------
namespace gux::v3 {

std::vector<GxObject*> aliasElements(const GxAlias* a) {
  std::vector<GxObject*> out;
  if (!alive(a)) return out;
  for (GxObject* e : a->elements)
    if (alive(e)) out.push_back(e);
  // The three path lists are read in parallel, entry by entry. The shortest one sets the limit, so
  // lists of unequal length cannot be read past their end.
  std::size_t n = std::min({a->pathBodies.size(), a->pathKinds.size(), a->pathIds.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // The kind is checked before it is narrowed to 16 bits; otherwise 65537 would turn into 1 and
    // look up an element of another kind.
    if (!alive(a->pathBodies[i]) || a->pathKinds[i] <= 0 || a->pathKinds[i] > 0xffff) continue;
    if (GxObject* e = findById(a->pathBodies[i], static_cast<std::uint16_t>(a->pathKinds[i]), a->pathIds[i]))
      out.push_back(e);
  }
  return out;
}

}  // namespace gux::v3

namespace {

// Elements of a body with an id are named by path, so that the body can be given back.
bool byPath(const GxObject* e) { return e->id != 0 && e->scope && e->scope->kind == GxBody::kKind; }

// True only for an alias that names this one element and nothing else. An alias for several
// elements does not match, even when the element is among them.
bool names(const GxAlias* a, const GxObject* e) {
  if (byPath(e))
    return a->elements.empty() && a->pathBodies.size() == 1 && a->pathKinds.size() == 1 && a->pathIds.size() == 1 &&
           a->pathBodies[0] == e->scope && a->pathKinds[0] == e->kind && a->pathIds[0] == e->id;
  return a->pathBodies.empty() && a->elements.size() == 1 && a->elements[0] == e;
}

}  // namespace

int v3_PrepareElementAliasFor(GxHandle owner, GxHandle element, GxHandle* alias) {
  gux::noteWrite(__func__);
  if (!alias) return 1;
  *alias = nullptr;
  GxList<GxAlias>* aliases = nullptr;
  if (auto* r = cast<GxCompRep>(owner))
    aliases = &r->aliases;
  else if (auto* t = cast<GxOccTree>(owner))
    aliases = &t->aliases;
  if (!aliases || !alive(element)) return 2;
  // An alias that already names the element is handed out again, so repeated calls for one owner
  // return the same handle and do not lengthen its list.
  for (GxAlias* a : *aliases)
    if (alive(a) && names(a, element)) {
      *alias = a;
      return 0;
    }
  auto* a = create<GxAlias>(owner);
  if (!a) return 3;
  a->repOwner = owner;
  // Must make the same choice between path and direct pointer as names() does, or the alias would
  // not be found again and each call would add another.
  if (byPath(element)) {
    a->pathBodies.push_back(element->scope);
    a->pathKinds.push_back(element->kind);
    a->pathIds.push_back(element->id);
  } else {
    a->elements.push_back(element);
  }
  aliases->push_back(a);
  *alias = a;
  return 0;
}

int v3_ResolveElementAlias(GxHandle h, int* count, GxHandle** elements) {
  if (!count || !elements) return 1;
  *count = 0;
  *elements = nullptr;
  auto* a = cast<GxAlias>(h);
  if (!a) return 2;
  // Elements that have died or can no longer be found are left out, so the count may be lower than
  // the number of elements the alias names, down to 0.
  return handOutObjects(gux::v3::aliasElements(a), count, elements);
}

int v3_CreateElementReference(GxHandle treeOwner, GxHandle occurrence, GxHandle alias, GxHandle* reference) {
  gux::noteWrite(__func__);
  if (!reference) return 1;
  *reference = nullptr;
  auto* o = cast<GxOccurrence>(occurrence);
  auto* a = cast<GxAlias>(alias);
  if (!alive(treeOwner) || !o || !a) return 2;
  auto* r = create<GxElementRef>(treeOwner);
  if (!r) return 3;
  r->treeOwner = treeOwner;
  r->occurrence = o;
  r->alias = a;
  *reference = r;
  return 0;
}

int v3_GetElementReferenceAlias(GxHandle h, GxHandle* alias) {
  if (!alias) return 1;
  *alias = nullptr;
  auto* r = cast<GxElementRef>(h);
  // An alias can be destroyed before the references to it, for example with its tree in
  // deleteTree, so it is tested again on each read. The occurrence getter below does the same.
  if (!r || !alive(r->alias)) return 2;
  *alias = r->alias;
  return 0;
}

int v3_GetElementReferenceOccurrence(GxHandle h, GxHandle* occurrence) {
  if (!occurrence) return 1;
  *occurrence = nullptr;
  auto* r = cast<GxElementRef>(h);
  if (!r || !alive(r->occurrence)) return 2;
  *occurrence = r->occurrence;
  return 0;
}

// ---- version-2 assembly view -----------------------------------------------------------------
namespace {

// Null for a part component as well as for a bad handle, so callers cannot tell the two apart.
GxComponent* assemblyOf(GxHandle h) {
  auto* c = cast<GxComponent>(h);
  return (c && c->type == V3_COMPONENT_ASSEMBLY) ? c : nullptr;
}

GxOccTree* firstTree(GxComponent* c) { return nextIn(c->trees, nullptr); }

}  // namespace

int v3_GetAssemblyVzt3Component(GxHandle h, GxHandle* component) {
  if (!component) return 1;
  *component = assemblyOf(h);
  return *component ? 0 : 2;
}

// Both versions share one object, so the conversion only checks the handle and returns it
// unchanged. The same holds in the other direction.
int v3_GetAsmInstVzt3OccInst(GxHandle h, GxHandle* instance) {
  if (!instance) return 1;
  *instance = liveInst(h);
  return *instance ? 0 : 2;
}

int v3_GetOccInstVzt2AsmInst(GxHandle h, GxHandle* instance2) {
  if (!instance2) return 1;
  *instance2 = liveInst(h);
  return *instance2 ? 0 : 2;
}

GxHandle v3_GetOccInstVzt2AsmInst(GxHandle h) { return liveInst(h); }

int v3_GetAttributeVzt2Owner(GxHandle owner, GxHandle* owner2) {
  if (!owner2) return 1;
  *owner2 = nullptr;
  if (auto* t = cast<GxOccTree>(owner)) {
    // The tree of a part has no counterpart as an owner in version 2, where a part is represented
    // by the body of its B-rep representation.
    if (!assemblyOf(t->component)) return 2;
    *owner2 = t->component;
    return 0;
  }
  if (GxCompRep* r = repOfType(owner, kBrepRep)) {
    if (!alive(r->body)) return 3;
    *owner2 = r->body;
    return 0;
  }
  return 4;
}

GxHandle v3_GetAttributeVzt2Owner(GxHandle owner) {
  GxHandle o = nullptr;
  v3_GetAttributeVzt2Owner(owner, &o);
  return o;
}

// Nothing needs converting, because the version-2 functions below read the trees directly; only
// the model handle is checked.
int v3_CnvOccTreeToV2AssemblyAll(GxHandle m) { return isModel(m) ? 0 : 1; }

int ax_GetAssemblyChildInstance(GxHandle h, int* count, GxHandle** instances) {
  if (!count || !instances) return 1;
  *count = 0;
  *instances = nullptr;
  GxComponent* c = assemblyOf(h);
  if (!c) return 2;
  // Only the first live tree of the assembly is visible to version 2, and only the instances
  // directly below its root.
  GxOccTree* t = firstTree(c);
  if (!t || !alive(t->root)) return 3;
  return handOutObjects(liveObjectsOf(t->root->children), count, instances);
}

// The unnamed integer is ignored. The element is the component for an assembly and the B-rep body
// for a part, so a part with only a polygon representation returns 3. The placement is optional.
int ax_GetInstanceData(GxHandle h, GxHandle* element, int, double* placement) {
  if (!element) return 1;
  *element = nullptr;
  GxOccInst* i = liveInst(h);
  if (!i || !alive(i->child) || !alive(i->child->component)) return 2;
  GxComponent* c = i->child->component;
  if (c->type == V3_COMPONENT_ASSEMBLY) {
    *element = c;
  } else {
    GxCompRep* brep = nullptr;
    GxCompRep* polygon = nullptr;
    if (GxCompRep* used = usedRep(i->child)) mainReps(used, &brep, &polygon);
    if (!brep || !alive(brep->body)) return 3;
    *element = brep->body;
  }
  if (placement) {
    // Twelve values are written, three for each column. The origin, for example, goes from m[3],
    // m[7] and m[11] to placement[9] to placement[11]. The last matrix row, m[12] to m[15], is not
    // passed on.
    const auto& m = configuredOf(i)->transform;
    for (int axis = 0; axis < 4; ++axis)  // columns of the matrix: x, y, z axes, origin
      for (int row = 0; row < 3; ++row) placement[axis * 3 + row] = m[row * 4 + axis];
  }
  return 0;
}
