// Components, their product texts, component representations, casts, bridges and layer filters.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "gux_v3.h"
#include "v2/v2_internal.h"
#include "v3/v3_internal.h"

namespace gux::v3 {

GxV3Model* root() { return modelPart<GxV3Model>(); }

bool isModel(GxHandle m) { return m && m == static_cast<GxObject*>(model()); }

// Returns null both for a handle that is no representation and for one of another type, so callers
// test one result for both cases.
GxCompRep* repOfType(GxHandle h, std::int32_t type) {
  GxCompRep* r = cast<GxCompRep>(h);
  return (r && r->repType == type) ? r : nullptr;
}

namespace {

// Runs for a representation of whatever type and leaves its three content lists empty. Faces and
// their attributes go before the volume, because the volume's face list is the way to reach them.
void deletePolygonContents(GxCompRep* rep) {
  for (GxPolyVolume* v : rep->volumes) {
    if (!alive(v)) continue;
    for (GxPolyFace* f : v->faces) {
      // Walks a copy, so the loop stays valid even if destroying an attribute changes the face's
      // own list.
      for (GxObject* a : std::vector<GxObject*>(f->attrs)) destroy(a);
      destroy(f);
    }
    if (v->set) destroy(v->set);
    destroy(v);
  }
  for (GxPolylineElement* e : rep->polylines) destroy(e);
  for (GxPointElement* e : rep->points) destroy(e);
  rep->volumes.clear();
  rep->polylines.clear();
  rep->points.clear();
}

// Enters the occurrences made or read since the last call in their representations' users;
// later changes go through setRep().
void scanRepUsers() {
  // Works incrementally: the position reached is kept in the model, so each call looks only at
  // objects added since the previous one. An occurrence that setRep() has already entered can be
  // entered again here, so users may hold duplicates.
  GxV3Model* m = root();
  const auto& all = allObjects();
  for (std::size_t i = shiftedPosition(m->repUsersScanned, m->repUsersEpoch); i < all.size(); ++i)
    if (GxOccurrence* occ = cast<GxOccurrence>(all[i]))
      if (occ->rep.p) occ->rep.p->users.push_back(occ);
  // Without moving the mark to the end, the next call would enter the same occurrences once more.
  m->repUsersScanned = all.size();
}

}  // namespace

// Adds the occurrence to the new representation's users but leaves its entry with the old one. A
// users list is therefore a superset of the real users, and each entry has to be checked against
// occ->rep.p before it is relied on.
void setRep(GxOccurrence* occ, GxCompRep* rep) {
  if (occ->rep.p == rep) return;
  occ->rep = rep;
  if (rep) rep->users.push_back(occ);
}

// Takes the representation out of everything that refers to it first, then destroys what it holds,
// and itself last. One that is no longer alive is skipped, so a second call does nothing.
void deleteRep(GxCompRep* rep) {
  if (!alive(rep)) return;
  if (rep->component) unlink(rep->component->reps, rep);
  // Equal links are stored on both sides, so each neighbour must drop its own. The neighbours are
  // not joined to each other: with links A-B and B-C, deleting B leaves A and C in separate
  // groups.
  for (GxCompRep* other : rep->equals)
    if (other) unlink(other->equals, rep);
  rep->equals.clear();
  // Brings users up to date first; an occurrence not yet scanned would otherwise keep pointing at
  // the destroyed representation.
  scanRepUsers();
  // The comparison passes over occurrences that have since moved to another representation. A
  // duplicate entry does no harm, as the first pass has already set its pointer to null.
  for (GxOccurrence* occ : rep->users)
    if (occ->rep.p == rep) occ->rep = nullptr;
  rep->users.clear();
  for (GxAlias* a : rep->aliases) destroy(a);
  deletePolygonContents(rep);
  if (rep->repType == kBrepRep) {
    // The body belongs to its B-rep, made with it in createRep(), and is deleted with it.
    if (GxBody* body = cast<GxBody>(rep->body)) v2::deleteBody(body);
    rep->body = nullptr;
  }
  for (GxObject* a : std::vector<GxObject*>(rep->attrs)) destroy(a);
  destroy(rep);
}

// Picks one B-rep and one polygon representation from the whole group reachable over equal links.
// The oldest nominal B-rep wins, then the oldest B-rep of all; for polygons the oldest wins and
// the nominal flag is not looked at. With B-rep 5, nominal B-rep 7 and polygon 9 as serials, the
// result is 7 and 9; without the flag it is 5 and 9. Either result stays null when the group has
// none of that type.
void mainReps(GxCompRep* rep, GxCompRep** brep, GxCompRep** polygon) {
  *brep = nullptr;
  *polygon = nullptr;
  // The group in a stable order: breadth first from the representation itself.
  // Groups hold a representation or two and are asked about for every part written: a small
  // one is searched in place, a set made only for a large one.
  std::vector<GxCompRep*> group{rep};
  std::unordered_set<GxCompRep*> seen;
  constexpr std::size_t kSearchedInPlace = 16;
  // Tells whether a representation is still missing from the group. In the large case it also
  // records it in the set, so the caller must append it whenever the answer is true.
  auto isNew = [&](GxCompRep* o) {
    if (group.size() <= kSearchedInPlace) return std::find(group.begin(), group.end(), o) == group.end();
    // Happens once, when the group has reached 17 members: those found so far by searching in
    // place are copied in, and the set is never empty afterwards.
    if (seen.empty()) seen.insert(group.begin(), group.end());
    return seen.insert(o).second;
  };
  // Goes by index because the group grows during the walk; iterators into it would be invalidated
  // by push_back. The visited check also ends the walk, since every link leads back as well.
  for (std::size_t i = 0; i < group.size(); ++i)
    for (GxCompRep* o : group[i]->equals)
      if (alive(o) && isNew(o)) group.push_back(o);
  // Creation order decides, whichever member the question starts from.
  std::sort(group.begin(), group.end(), [](const GxCompRep* a, const GxCompRep* b) { return a->serial < b->serial; });
  GxCompRep* firstBrep = nullptr;
  for (GxCompRep* r : group) {
    if (r->repType == kBrepRep) {
      if (!firstBrep) firstBrep = r;
      if (r->nominal && !*brep) *brep = r;
    } else if (r->repType == kPolygonRep && !*polygon) {
      *polygon = r;
    }
  }
  // The fallback has to wait until the loop is over, as a nominal B-rep may come later than the
  // first plain one.
  if (!*brep) *brep = firstBrep;
}

}  // namespace gux::v3

using namespace gux;
using namespace gux::v3;

// ---- components ------------------------------------------------------------------------------
int v3_CreateComponent(GxHandle m, int type, GxHandle* component) {
  // Noted before the arguments are checked, so a call that is then refused counts as well. The
  // other writing functions keep the same order.
  gux::noteWrite(__func__);
  if (!component) return 1;
  *component = nullptr;
  // The output is already null here, so a caller who ignores the return code does not go on with
  // an old handle.
  if (!isModel(m)) return 2;
  if (type != V3_COMPONENT_ASSEMBLY && type != V3_COMPONENT_PART) return 3;
  auto* c = create<GxComponent>(model());
  if (!c) return 4;
  c->type = type;
  root()->components.push_back(c);
  *component = c;
  return 0;
}

// Removes the component with its trees, representations and attributes. Occurrences in other
// components' trees that use one of its representations stay, but deleteRep() sets their reference
// to null.
int v3_DeleteComponent(GxHandle h) {
  gux::noteWrite(__func__);
  auto* c = cast<GxComponent>(h);
  if (!c) return 1;
  for (GxOccTree* t : std::vector<GxOccTree*>(c->trees)) deleteTree(t);
  // The copy is needed: deleteRep() takes each representation out of c->reps, which would upset a
  // loop over that list itself.
  for (GxCompRep* r : std::vector<GxCompRep*>(c->reps)) deleteRep(r);
  c->trees.clear();
  c->reps.clear();
  unlink(root()->components, c);
  for (GxObject* a : std::vector<GxObject*>(c->attrs)) destroy(a);
  destroy(c);
  return 0;
}

int v3_CollectAllComponentInModel(GxHandle m, int* count, GxHandle** components) {
  if (!count || !components) return 1;
  *count = 0;
  *components = nullptr;
  if (!isModel(m)) return 2;
  // Hands out only components that are still alive, so the count can be smaller than the length of
  // the stored list.
  return handOutObjects(liveObjectsOf(root()->components), count, components);
}

int v3_GetComponentType(GxHandle h, int* type) {
  auto* c = cast<GxComponent>(h);
  if (!c || !type) return 1;
  *type = c->type;
  return 0;
}

namespace {

// The text field is a template argument, so all the exported text getters share this one body and
// differ only in the member they name. For a handle that is no component the length is set to 0
// and the buffer is left as it was.
template <std::string GxComponent::*F> int getComponentText(GxHandle h, int n, int* len, char* buf) {
  auto* c = cast<GxComponent>(h);
  if (!c) {
    if (len) *len = 0;
    return 1;
  }
  return getText(c->*F, n, len, buf);
}
// Counterpart of getComponentText(); a handle that is no component gives 1, otherwise the result
// of setText() is passed on.
template <std::string GxComponent::*F> int setComponentText(GxHandle h, const char* text) {
  auto* c = cast<GxComponent>(h);
  return c ? setText(c->*F, text) : 1;
}

}  // namespace

int v3_GetComponentName(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::name>(c, n, len, buf); }
int v3_SetComponentName(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::name>(c, t); }
int v3_GetComponentPartNumber(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::partNumber>(c, n, len, buf); }
int v3_SetComponentPartNumber(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::partNumber>(c, t); }
int v3_GetComponentPartName(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::partName>(c, n, len, buf); }
int v3_SetComponentPartName(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::partName>(c, t); }
int v3_GetComponentDescription(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::description>(c, n, len, buf); }
int v3_SetComponentDescription(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::description>(c, t); }
int v3_GetComponentPartRevision(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::revision>(c, n, len, buf); }
int v3_SetComponentPartRevision(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::revision>(c, t); }
int v3_GetComponentPartVersion(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::version>(c, n, len, buf); }
int v3_GetComponentPartComment(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::comment>(c, n, len, buf); }
int v3_SetComponentPartComment(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::comment>(c, t); }
int v3_GetComponentPartSource(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::source>(c, n, len, buf); }
int v3_SetComponentPartSource(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::source>(c, t); }
int v3_GetComponentPartDefinition(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::definition>(c, n, len, buf); }
int v3_SetComponentPartDefinition(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::definition>(c, t); }
// The caller gives no buffer size here, so a fixed 260 is passed on in its place. The buffer must
// have room for that many characters.
int v3_GetComponentTargetFileName(GxHandle c, char* buf) { return getComponentText<&GxComponent::targetFileName>(c, 260, nullptr, buf); }
int v3_GetComponentMaterial(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::material>(c, n, len, buf); }
int v3_SetComponentMaterial(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::material>(c, t); }
int v3_GetComponentNativeCADSystem(GxHandle c, int n, int* len, char* buf) { return getComponentText<&GxComponent::nativeCadSystem>(c, n, len, buf); }
int v3_SetComponentNativeCADSystem(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::nativeCadSystem>(c, t); }
int v3_SetComponentNativeFileName(GxHandle c, const char* t) { gux::noteWrite(__func__); return setComponentText<&GxComponent::nativeFileName>(c, t); }

// The size is stored as given, with no range check.
int v3_SetComponentNativeFileSize(GxHandle h, std::int64_t size) {
  gux::noteWrite(__func__);
  auto* c = cast<GxComponent>(h);
  if (!c) return 1;
  c->nativeFileSize = size;
  return 0;
}

int v3_SetComponentNativeFileLastWriteTime(GxHandle h, std::int64_t time) {
  gux::noteWrite(__func__);
  auto* c = cast<GxComponent>(h);
  if (!c) return 1;
  c->nativeFileTime = time;
  return 0;
}

int v3_SetModelNativeFileName(GxHandle m, const char* path) {
  gux::noteWrite(__func__);
  if (!isModel(m)) return 1;
  // Kept once for the whole model, apart from the native file name each component has of its own.
  return setText(root()->nativeFileName, path);
}

int v3_MarkComponentSplitFromAssembly(GxHandle h) {
  gux::noteWrite(__func__);
  auto* c = cast<GxComponent>(h);
  if (!c) return 1;
  c->splitFromAssembly = 1;
  return 0;
}

// The last parameter is accepted but has no effect on the answer.
int v3_IsComponentSplitFromAssembly(GxHandle h, int* flag, int) {
  auto* c = cast<GxComponent>(h);
  if (!c || !flag) return 1;
  *flag = c->splitFromAssembly;
  return 0;
}

// ---- representations -------------------------------------------------------------------------
namespace {

// Common part of the three create functions. A B-rep gets an empty body at once; the other types
// get none.
int createRep(GxHandle h, std::int32_t type, GxHandle* out) {
  if (!out) return 1;
  *out = nullptr;
  auto* c = cast<GxComponent>(h);
  if (!c) return 2;
  auto* r = create<GxCompRep>(c);
  if (!r) return 3;
  r->repType = type;
  r->component = c;
  if (type == kBrepRep) {
    GxBody* body = v2::newBody();
    if (!body) {
      // The representation is not yet in the component's list at this point, so destroying it is
      // enough to undo the call and no B-rep without a body gets listed.
      destroy(r);
      return 4;
    }
    r->body = body;
  }
  c->reps.push_back(r);
  *out = r;
  return 0;
}

}  // namespace

int v3_CreateComponentRepresentation(GxHandle c, GxHandle* rep) { gux::noteWrite(__func__); return createRep(c, kGenericRep, rep); }
int v3_CreateBrep(GxHandle c, GxHandle* rep) { gux::noteWrite(__func__); return createRep(c, kBrepRep, rep); }
int v3_CreatePolygonRep(GxHandle c, GxHandle* rep) { gux::noteWrite(__func__); return createRep(c, kPolygonRep, rep); }

// Refuses a representation of another type with 1, even though deleteRep() itself could handle it.
int v3_DeleteBrep(GxHandle h) {
  gux::noteWrite(__func__);
  GxCompRep* r = repOfType(h, kBrepRep);
  if (!r) return 1;
  deleteRep(r);
  return 0;
}

int v3_DeletePolygonRep(GxHandle h) {
  gux::noteWrite(__func__);
  GxCompRep* r = repOfType(h, kPolygonRep);
  if (!r) return 1;
  deleteRep(r);
  return 0;
}

int v3_GetComponentAllCompRep(GxHandle h, int* count, GxHandle** reps) {
  if (!count || !reps) return 1;
  *count = 0;
  *reps = nullptr;
  auto* c = cast<GxComponent>(h);
  if (!c) return 2;
  return handOutObjects(liveObjectsOf(c->reps), count, reps);
}

int v3_GetCompRepOwnerComponent(GxHandle h, GxHandle* component) {
  if (!component) return 1;
  *component = nullptr;
  auto* r = cast<GxCompRep>(h);
  // The owner is checked for being alive too, so a handle to a deleted component is not given out.
  if (!r || !alive(r->component)) return 2;
  *component = r->component;
  return 0;
}

int v3_GetCompRepLengthUnit(GxHandle h, double* factor) {
  auto* r = cast<GxCompRep>(h);
  if (!r || !factor) return 1;
  *factor = r->unit;
  return 0;
}

int v3_SetCompRepLengthUnit(GxHandle h, double factor) {
  gux::noteWrite(__func__);
  auto* r = cast<GxCompRep>(h);
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!r || !(factor > 0.0)) return 1;
  r->unit = factor;
  return 0;
}

int v3_GetCompRepTolCoincOrg(GxHandle h, double* tolerance) {
  auto* r = cast<GxCompRep>(h);
  if (!r || !tolerance) return 1;
  if (r->tolCoincOrg < 0.0) return 2;  // not recorded: the caller keeps its default
  *tolerance = r->tolCoincOrg;
  return 0;
}

int v3_SetCompRepTolCoincOrg(GxHandle h, double tolerance) {
  gux::noteWrite(__func__);
  auto* r = cast<GxCompRep>(h);
  // Zero is a valid tolerance. Negative values are refused because the getter reads them as not
  // recorded; the negated form refuses NaN too.
  if (!r || !(tolerance >= 0.0)) return 1;
  r->tolCoincOrg = tolerance;
  return 0;
}

int v3_GetCompRepOrgCadId(GxHandle h, int* cadId) {
  auto* r = cast<GxCompRep>(h);
  if (!r || !cadId) return 1;
  if (r->orgCadId < 0) return 2;  // not recorded: the caller keeps the model's
  *cadId = r->orgCadId;
  return 0;
}

// Any non-zero flag is stored as 1. The flag is not exclusive within a group of equal
// representations: if several B-reps carry it, mainReps() takes the oldest.
int v3_SetCompRepNominalFlag(GxHandle h, int flag) {
  gux::noteWrite(__func__);
  auto* r = cast<GxCompRep>(h);
  if (!r) return 1;
  r->nominal = flag ? 1 : 0;
  return 0;
}

int v3_GetCompRepColor(GxHandle h, void* record) {
  auto* r = cast<GxCompRep>(h);
  if (!r || !record) return 1;
  // Copies the whole record, so the caller's memory must hold at least colour.size() bytes.
  std::memcpy(record, r->colour.data(), r->colour.size());
  return 0;
}

int v3_SetCompRepColor(GxHandle h, const void* record) {
  gux::noteWrite(__func__);
  auto* r = cast<GxCompRep>(h);
  if (!r) return 1;
  // A null record is allowed and clears the colour.
  setRecord(r->colour, record);
  return 0;
}

// Links two different representations in both directions. Only the direct link is stored; groups
// formed through a third member are found by walking the links when they are asked for.
int v3_AddCompRepEqualCompRep(GxHandle a, GxHandle b) {
  gux::noteWrite(__func__);
  auto* ra = cast<GxCompRep>(a);
  auto* rb = cast<GxCompRep>(b);
  if (!ra || !rb || ra == rb) return 1;
  // Looking at one side is enough because links are made and removed in pairs. Repeating a link
  // succeeds without adding a second entry, which would otherwise outlive a single unlink.
  for (GxCompRep* o : ra->equals)
    if (o == rb) return 0;
  ra->equals.push_back(rb);
  rb->equals.push_back(ra);
  return 0;
}

// Collects the equal representations reached directly or through others, nearest first. Unlike
// mainReps() it does not sort by creation order.
int v3_GetCompRepAllEqualCompRep(GxHandle h, int* count, GxHandle** reps) {
  if (!count || !reps) return 1;
  *count = 0;
  *reps = nullptr;
  auto* r = cast<GxCompRep>(h);
  if (!r) return 2;
  std::vector<GxCompRep*> group{r};
  std::unordered_set<GxCompRep*> seen{r};
  for (std::size_t i = 0; i < group.size(); ++i)
    for (GxCompRep* o : group[i]->equals)
      if (alive(o) && seen.insert(o).second) group.push_back(o);
  // The representation asked about is always at the front, as the walk started from it, and does
  // not count as its own equal. With no links the result is empty and not an error.
  group.erase(group.begin());
  return handOutObjects(liveObjectsOf(group), count, reps);
}

int v3_GetCompRepMainCompRep(GxHandle h, GxHandle* mainBrep, GxHandle* mainPolygon) {
  if (mainBrep) *mainBrep = nullptr;
  if (mainPolygon) *mainPolygon = nullptr;
  auto* r = cast<GxCompRep>(h);
  if (!r) return 1;
  // mainReps() writes to both results unconditionally, while the caller may pass null for either
  // one, so locals stand in between. Success does not mean that something was found: both may be
  // null.
  GxCompRep* b = nullptr;
  GxCompRep* p = nullptr;
  mainReps(r, &b, &p);
  if (mainBrep) *mainBrep = b;
  if (mainPolygon) *mainPolygon = p;
  return 0;
}

int v3_GetCompRepAllUsingOccurrence(GxHandle h, int* count, GxHandle** occurrences) {
  if (!count || !occurrences) return 1;
  *count = 0;
  *occurrences = nullptr;
  auto* r = cast<GxCompRep>(h);
  if (!r) return 2;
  std::vector<GxObject*> out;
  // Goes through the trees of all live components and asks usedRep() for each occurrence. The
  // users list is no substitute, since it can hold duplicates and occurrences that have moved on.
  for (GxComponent* c : root()->components) {
    if (!alive(c)) continue;
    for (GxOccTree* t : c->trees)
      if (alive(t))
        for (GxOccurrence* o : t->occurrences)
          if (alive(o) && usedRep(o) == r) out.push_back(o);
  }
  // In creation order: the representation's own root occurrence comes before its placements.
  std::sort(out.begin(), out.end(), [](const GxObject* a, const GxObject* b) { return a->serial < b->serial; });
  return handOutObjects(out, count, occurrences);
}

// ---- casts -----------------------------------------------------------------------------------
GxHandle v3_CastBrepToCompRep(GxHandle h) { return repOfType(h, kBrepRep); }
// The casts create nothing: they give back the same object when it has the wanted kind, and null
// otherwise. Those between B-rep, polygon and general representation check the representation type
// as well.
GxHandle v3_CastCompRepToBrep(GxHandle h) { return repOfType(h, kBrepRep); }
GxHandle v3_CastCompRepToPolygonRep(GxHandle h) { return repOfType(h, kPolygonRep); }
GxHandle v3_CastCompRepToElementOwner(GxHandle h) { return cast<GxCompRep>(h); }
GxHandle v3_CastOccTreeToElementOwner(GxHandle h) { return cast<GxOccTree>(h); }
GxHandle v3_CastElementOwnerToCompRep(GxHandle h) { return cast<GxCompRep>(h); }
GxHandle v3_CastElementOwnerToOccTree(GxHandle h) { return cast<GxOccTree>(h); }
// An element handle is the object itself, so going to an element and back both come down to the
// same kind check.
GxHandle v3_CastComponentToElement(GxHandle h) { return cast<GxComponent>(h); }
GxHandle v3_CastElementToComponent(GxHandle h) { return cast<GxComponent>(h); }
GxHandle v3_CastOccurrenceToElement(GxHandle h) { return cast<GxOccurrence>(h); }
GxHandle v3_CastElementToOccurrence(GxHandle h) { return cast<GxOccurrence>(h); }
GxHandle v3_CastOccInstToElement(GxHandle h) { return cast<GxOccInst>(h); }
GxHandle v3_CastElementToElementReference(GxHandle h) { return cast<GxElementRef>(h); }
GxHandle v3_CastElementReferenceToElement(GxHandle h) { return cast<GxElementRef>(h); }

// ---- bridges ---------------------------------------------------------------------------------
int v3_GetBrepVzt2Body(GxHandle h, GxHandle* body) {
  if (!body) return 1;
  *body = nullptr;
  GxCompRep* r = repOfType(h, kBrepRep);
  if (!r || !exists(r->body)) return 2;  // the body loads when it is used, not when it is found
  *body = r->body;
  return 0;
}

int v3_GetCompRepVzt2Body(GxHandle h, GxHandle* body) { return v3_GetBrepVzt2Body(h, body); }

// A body is matched by searching the B-reps of all live components, so the cost grows with the
// model. A body that no listed B-rep holds gives 3, as distinct from 2 for a handle that is no
// body.
int v3_GetBodyVzt3CompRep(GxHandle h, GxHandle* rep) {
  if (!rep) return 1;
  *rep = nullptr;
  auto* body = cast<GxBody>(h);
  if (!body) return 2;
  for (GxComponent* c : root()->components) {
    if (!alive(c)) continue;
    for (GxCompRep* r : c->reps)
      if (alive(r) && r->repType == kBrepRep && r->body == body) {
        *rep = r;
        return 0;
      }
  }
  return 3;
}

// Both models share the same element objects, so the result is the handle passed in, once it has
// proved to be a live element.
int v3_GetElementVzt2Element(GxHandle h, GxHandle* element2) {
  if (!element2) return 1;
  *element2 = nullptr;
  if (!alive(h) || v2::elementType(h) < 0) return 2;
  *element2 = h;
  return 0;
}

// Same check and same handle as v3_GetElementVzt2Element(); the unnamed integer is ignored.
int v3_GetElementFromBrepElement(GxHandle h, int, GxHandle* element) {
  if (!element) return 1;
  *element = nullptr;
  if (!alive(h) || v2::elementType(h) < 0) return 2;
  *element = h;
  return 0;
}

// Overload that returns the handle directly. The error code is dropped, so null is the only sign
// of failure.
GxHandle v3_GetElementFromBrepElement(GxHandle h, int mode) {
  GxHandle e = nullptr;
  v3_GetElementFromBrepElement(h, mode, &e);
  return e;
}


// ---- layer filters ---------------------------------------------------------------------------
int v3_GetAllLayerFilterInModel(GxHandle m, int* count, GxHandle** filters) {
  if (!count || !filters) return 1;
  *count = 0;
  *filters = nullptr;
  if (!isModel(m)) return 2;
  return handOutObjects(liveObjectsOf(root()->layerFilters), count, filters);
}

int v3_GetLayerFilterName(GxHandle h, char** name) {
  if (!name) return 1;
  *name = nullptr;
  auto* f = cast<GxLayerFilter>(h);
  if (!f) return 2;
  *name = handOutText(f->name);
  // Separates a text that could not be handed out, 3, from a handle that is no layer filter, 2.
  return *name ? 0 : 3;
}
