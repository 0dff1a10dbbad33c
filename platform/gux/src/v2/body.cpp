// Bodies, element queries, ids and walkers of the body model.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "attr/attr_internal.h"
#include "v2/v2_internal.h"

namespace gux::v2 {

// Makes, names and deletes bodies, and answers the ax_ calls about what bodies hold: lists,
// counts, isolated elements, ids, owners and walks. The bodies hang on one root part of the model,
// which also keeps the current body, and root() is the way to both. A typical call casts its
// handle to the kind it needs, returns a nonzero code when that or an argument fails, and filters
// dead objects out of the lists it reads. Element types, stored kinds and owner chains are
// translated by a few helpers the calls share. The counts and the reference geometry question try
// a body's unloaded section before they touch the body itself.
GxV2Root* root() { return gux::modelPart<GxV2Root>(); }

// Returns null, with nothing listed, when the store makes no object. The new body goes to the end
// of the body list but does not become the current one.
GxBody* newBody() {
  auto* b = gux::create<GxBody>(gux::model());
  if (b) root()->bodies.push_back(b);
  return b;
}

void setBodyName(GxBody* body, const std::string& name) {
  if (gux::alive(body)) body->name = name;
}

// The root may still point at a body that has died, so the pointer is checked on each call and a
// dead one reads as no current body.
GxBody* currentBody() {
  GxBody* b = root()->current;
  return gux::alive(b) ? b : nullptr;
}

// The order matters: the body leaves the list and the current slot first, its content is gathered
// next, and the body itself is destroyed last. bodyOf answers null for a dead body, so destroying
// it earlier would leave its content unfound.
void deleteBody(GxBody* body) {
  if (!gux::alive(body)) return;
  GxV2Root* r = root();
  gux::unlink(r->bodies, body);
  if (r->current == body) r->current = nullptr;
  // Everything whose owner chain leads to the body goes with it. Its content is made after
  // it, so the search starts at the body's own place in the store.
  std::vector<GxObject*> doomed;
  const auto& all = gux::allObjects();
  // The serial serves as a position only when the object list still has this body there; otherwise
  // the search falls back to the whole list from 0.
  std::size_t from = (body->serial < all.size() && all[body->serial] == body) ? body->serial : 0;
  // Gathers first and destroys afterwards, so that neither the walk over the list nor the climb
  // along owners depends on what destroy changes.
  for (std::size_t i = from; i < all.size(); ++i) {
    GxObject* o = all[i];
    if (gux::alive(o) && o != body && bodyOf(o) == body) doomed.push_back(o);
  }
  for (GxObject* o : doomed) gux::destroy(o);
  gux::destroy(body);
}

// Climbs the owner links from the object itself, so a body answers with itself. At most 64 objects
// are looked at, which ends the climb on a cyclic chain; a longer chain, a dead body or a chain
// without a body gives null.
GxBody* bodyOf(const GxObject* o) {
  for (int guard = 0; o && guard < 64; ++guard, o = o->owner)
    if (o->kind == GxBody::kKind) return gux::alive(o) ? const_cast<GxBody*>(static_cast<const GxBody*>(o)) : nullptr;
  return nullptr;
}

// The lambda is compiled for each concrete kind, and the requires test lets just those with an
// attrType field set the result; other kinds and null keep -1. It does not check that the object
// is alive, which elementType does before calling it.
int attrTypeOf(const GxObject* o) {
  int t = -1;
  if (!o) return t;
  gux::withKind(const_cast<GxObject&>(*o), [&](auto& k) {
    if constexpr (requires { k.attrType; }) t = k.attrType;
  });
  return t;
}

// Gives -1 for a dead object and for a kind that is no element. The fixed kinds are settled by the
// switch, then whatever carries an attribute type of 0 or more counts as an attribute, and the
// assembly test comes last.
int elementType(const GxObject* o) {
  if (!gux::alive(o)) return -1;
  switch (o->kind) {
    case GxVertex::kKind: return GX_ET_VERTEX;
    case GxPoint::kKind: return GX_ET_POINT;
    case GxEdge::kKind: return GX_ET_EDGE;
    case GxEdgeUse::kKind: return GX_ET_EDGE_USE;
    case GxSurface::kKind: return GX_ET_SURFACE;
    case GxLoop::kKind: return GX_ET_LOOP;
    case GxFace::kKind: return GX_ET_FACE;
    case GxFaceUse::kKind: return GX_ET_FACE_USE;
    case GxShell::kKind: return GX_ET_SHELL;
    case GxVolume::kKind: return GX_ET_VOLUME;
    case GxBody::kKind: return GX_ET_BODY;
    case GxCurve::kKind: return GX_ET_CURVE;
    case GxTSur::kKind: return GX_ET_TRIMMED_SURFACE;
    default: break;
  }
  if (attrTypeOf(o) >= 0) return GX_ET_ATTRIBUTE;
  // An assembly component of the component model is the body model's assembly.
  int t = -1;
  // The component kind is recognised by its name, and its type field is reached through withKind.
  // A component whose type is 2 is an assembly; with type 1 it stays at -1.
  if (std::strcmp(gux::kindName(o->kind), "GxComponent") == 0) {
    gux::withKind(const_cast<GxObject&>(*o), [&](auto& k) {
      if constexpr (requires { k.type; }) {
        if (static_cast<long>(k.type) == 2) t = GX_ET_ASSEMBLY;
      }
    });
  }
  return t;
}

// Not the full inverse of elementType: points, curves, surfaces, uses and bodies, among others,
// give 0. Callers take 0 as "no such kind" and refuse the request.
std::uint16_t kindOfElementType(int type) {
  switch (type) {
    case GX_ET_VERTEX: return GxVertex::kKind;
    case GX_ET_EDGE: return GxEdge::kKind;
    case GX_ET_FACE: return GxFace::kKind;
    case GX_ET_SHELL: return GxShell::kKind;
    case GX_ET_VOLUME: return GxVolume::kKind;
    case GX_ET_LOOP: return GxLoop::kKind;
    case GX_ET_TRIMMED_SURFACE: return GxTSur::kKind;
    default: return 0;
  }
}

// Lists uses face by face and loop by loop, in the order of those lists. A dead face or loop hides
// everything below it, and an edge met through two uses is represented twice.
std::vector<GxEdgeUse*> edgeUsesInLoops(GxBody* body) {
  std::vector<GxEdgeUse*> out;
  if (!gux::alive(body)) return out;
  for (GxFace* f : body->faces) {
    if (!gux::alive(f)) continue;
    for (GxLoop* l : f->loops) {
      if (!gux::alive(l)) continue;
      for (GxEdgeUse* u : l->uses)
        if (gux::alive(u)) out.push_back(u);
    }
  }
  return out;
}

}  // namespace gux::v2

using namespace gux::v2;

namespace {

using gux::handOutList;
using gux::liveOf;

// The isolated-element queries run once per body of every part exported: the objects in use
// go into a table open to probing, in flat memory (a part's body fits in the table's own room,
// larger ones take the heap), sized for them at once; sorting them cost more than walking the
// body, a set hashed node by node more still. Null is never in it.
class PointerSet {
 public:
  PointerSet() = default;
  // slots_ may point into the set's own own_ array, so a memberwise copy would go on using the
  // slots of the set it came from.
  PointerSet(const PointerSet&) = delete;
  PointerSet& operator=(const PointerSet&) = delete;
  // Room for n objects without growing.
  void reserve(std::size_t n) {
    // Room is a power of two of at least 2n, which the masks in the probing need. For n = 100 it
    // doubles from 16 to 256; n = 256 gives 512 and still fits own_, while n = 257 gives 1024 and
    // goes to the heap.
    std::size_t room = 16;
    while (room < 2 * n) room *= 2;
    if (room > room_) rehash(room);
  }
  void add(const GxObject* o) {
    if (!o) return;
    // At least half the slots stay empty, so probing reaches a null slot and ends. With 16 slots
    // the ninth object makes 18 > 16 and doubles the room. The test comes before the search, so
    // adding a duplicate can grow the table too.
    if (2 * (count_ + 1) > room_) rehash(room_ ? 2 * room_ : 16);
    std::size_t i = slotOf(o);
    while (slots_[i] && slots_[i] != o) i = (i + 1) & (room_ - 1);
    // Probing stopped either at a null slot or at the object itself; a duplicate changes nothing,
    // and count_ stays the number of distinct objects.
    if (!slots_[i]) {
      slots_[i] = o;
      ++count_;
    }
  }
  bool has(const GxObject* o) const {
    // A set that was never added to or reserved has no slots at all, and slotOf would mask with
    // room_ - 1 of a zero room.
    if (!o || !room_) return false;
    for (std::size_t i = slotOf(o);; i = (i + 1) & (room_ - 1)) {
      if (slots_[i] == o) return true;
      // A null slot proves absence because objects are never removed one by one, and a rehash
      // places them all anew.
      if (!slots_[i]) return false;
    }
  }

 private:
  static constexpr std::size_t kOwnRoom = 512;
  std::size_t slotOf(const GxObject* o) const {
    // Objects lie at least 16 bytes apart: the low bits say nothing.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o) >> 4);
    // Takes the product from bit 32 up, where the lower address bits have been mixed in, and cuts
    // it to the table by a mask, which works because room_ is a power of two.
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (room_ - 1);
  }
  void rehash(std::size_t room) {
    // The old slots are copied out first: going from 16 to 32 stays within own_, and the fill
    // below would wipe them; on the heap, assign replaces the old array.
    std::vector<const GxObject*> before(slots_, slots_ + room_);
    if (room <= kOwnRoom) {
      slots_ = own_;
    } else {
      heap_.assign(room, nullptr);
      slots_ = heap_.data();
    }
    std::fill(slots_, slots_ + room, nullptr);
    room_ = room;
    // add counts the objects again as they go back in. It cannot start another rehash, since the
    // new room is at least twice the old, which was at most half full.
    count_ = 0;
    for (const GxObject* o : before)
      if (o) add(o);
  }

  // Left uninitialised on purpose: rehash clears just the slots in use, so a small body does not
  // pay for clearing 512 of them. They serve up to 256 objects.
  const GxObject* own_[kOwnRoom];
  std::vector<const GxObject*> heap_;
  const GxObject** slots_ = nullptr;
  std::size_t room_ = 0;
  std::size_t count_ = 0;
};

// Bits to be combined in the kinds argument of findIsolated; the lists of kinds not asked for stay
// empty.
enum : unsigned { kIsoFaces = 1, kIsoTSurs = 2, kIsoEdges = 4, kIsoVertices = 8 };

struct Isolated {
  std::vector<GxFace*> faces;
  std::vector<GxTSur*> tsurs;
  std::vector<GxEdge*> edges;
  std::vector<GxVertex*> vertices;
};

// The body's isolated elements of the kinds asked for, each in the body's order: the export
// asks every part's body for all four kinds, and its faces, loops and edges lie mostly in
// memory no cache of the asking thread holds. So the faces and edges are walked once for every
// kind, a level of the topology at a time, each level's objects fetched ahead before they are
// read (one wait for a level, not one for each object), and what a list or a set answers
// alone is asked of it before the element itself is read.
Isolated findIsolated(GxBody* b, unsigned kinds) {
  Isolated out;
  // What makes an element not isolated: carried holds the trimmed surfaces of live faces, used the
  // edges of live uses in the loops of live faces, bound the end vertices of live edges. A face
  // needs no set, as its own list of uses answers.
  PointerSet carried, used, bound;
  // A prefetch is a hint that does not fault on a bad address, so pointers may be passed here
  // before they are checked.
  const auto ahead = [](const void* p) { __builtin_prefetch(p); };
  if (kinds & (kIsoFaces | kIsoTSurs | kIsoEdges)) {
    for (GxFace* f : b->faces) ahead(f);
    for (GxFace* f : b->faces)
      if (gux::alive(f)) {
        // Reading the list's data pointer touches the face, which is why this is a second pass,
        // after the faces themselves have been fetched.
        if (kinds & kIsoFaces) ahead(f->uses.data());
        if (kinds & kIsoEdges) ahead(f->loops.data());
      }
    std::vector<GxLoop*> loops;
    if (kinds & kIsoTSurs) carried.reserve(b->faces.size());
    for (GxFace* f : b->faces) {
      if (!gux::alive(f)) continue;
      // The search for a live use stops at the first one found, so usually the front use is the
      // one needed.
      if ((kinds & kIsoFaces) && !f->uses.empty()) ahead(f->uses.front());
      if (kinds & kIsoTSurs) carried.add(f->tsur.p);
      if (kinds & kIsoEdges)
        for (GxLoop* l : f->loops) {
          // Loops are collected unread and unchecked; testing them here would wait for the memory
          // just asked for. The erase_if below drops the dead ones.
          ahead(l);
          loops.push_back(l);
        }
    }
    if (kinds & kIsoFaces)
      for (GxFace* f : b->faces)
        if (gux::alive(f) && std::none_of(f->uses.begin(), f->uses.end(), [](GxFaceUse* u) { return gux::alive(u); }))
          out.faces.push_back(f);
    if (kinds & kIsoEdges) {
      std::erase_if(loops, [&](GxLoop* l) {
        if (!gux::alive(l)) return true;
        ahead(l->uses.data());
        return false;
      });
      std::vector<GxEdgeUse*> uses;
      // A guess at the number of uses that saves regrowth; a body with more than two per edge
      // makes the vector grow.
      uses.reserve(2 * b->edges.size());
      for (GxLoop* l : loops)
        for (GxEdgeUse* u : l->uses) {
          ahead(u);
          uses.push_back(u);
        }
      // There are at most as many distinct edges as uses, so the table does not grow while it is
      // filled.
      used.reserve(uses.size());
      // An edge use's edge is not read: a dead one is never a live edge of the body, which
      // alone is counted.
      for (GxEdgeUse* u : uses)
        if (gux::alive(u) && u->edge.p) used.add(u->edge.p);
    }
  }
  if (kinds & kIsoTSurs) {
    for (GxTSur* t : b->tsurs)
      if (!carried.has(t) && gux::alive(t)) out.tsurs.push_back(t);
  }
  if (kinds & (kIsoEdges | kIsoVertices)) {
    if (kinds & kIsoVertices) {
      // Two ends for each edge is the upper limit of distinct vertices.
      bound.reserve(2 * b->edges.size());
      for (GxEdge* e : b->edges) ahead(e);
    }
    for (GxEdge* e : b->edges) {
      // When edges are not asked for, used was not filled, so the bit is tested first; otherwise
      // each edge would look unused.
      const bool unused = (kinds & kIsoEdges) && !used.has(e);
      // An edge known to be in use is not read at all unless its ends are wanted for the vertices.
      if ((!unused && !(kinds & kIsoVertices)) || !gux::alive(e)) continue;
      if (unused) out.edges.push_back(e);
      // Isolated edges bind their vertices as well: for an edge without uses between v1 and v2,
      // the edge is reported and v1 and v2 are not.
      if (kinds & kIsoVertices) {
        bound.add(e->start.p);
        bound.add(e->end.p);
      }
    }
  }
  if (kinds & kIsoVertices) {
    for (GxVertex* v : b->vertices)
      if (!bound.has(v) && gux::alive(v)) out.vertices.push_back(v);
  }
  return out;
}

}  // namespace

// ---- bodies --------------------------------------------------------------------------------

int ax_GetModelFirstBody(GxHandle model, GxHandle* body) {
  // Returns 1 for a null output or a handle other than the current model, and 2 for a model
  // without a body to give; *body is written on success alone.
  if (!body || model != gux::model()) return 1;
  GxBody* b = gux::nextIn(root()->bodies, nullptr);
  if (!b) return 2;
  *body = b;
  return 0;
}

// Null means either the end of the list or a handle that is no body; the caller cannot tell them
// apart.
GxHandle ax_GetBodyNext(GxHandle body) {
  if (!gux::cast<GxBody>(body)) return nullptr;
  return gux::nextIn(root()->bodies, body);
}

int ax_SetCurrentBody(GxHandle body) {
  // Comes before the handle is checked, so a call that then returns 1 has been noted as well.
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  root()->current = b;
  return 0;
}

int ax_GetCurrentBody(GxHandle* body) {
  if (!body) return 1;
  GxBody* b = currentBody();
  if (!b) return 2;
  *body = b;
  return 0;
}

int ax_GetBodyName(GxHandle body, char* buffer256) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !buffer256) return 1;
  // The buffer has to have room for 256 bytes, the limit passed on here.
  return gux::copyText(b->name, buffer256, 256);
}

int ax_SetBodyType(GxHandle body, int type) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  b->type = type;
  return 0;
}

// A body's own id wins from 0 upwards; a negative one means the body has none, and the model's is
// given instead.
int ax_GetBodyOrgCadId(GxHandle body, int* cadId) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !cadId) return 1;
  *cadId = b->orgCadId >= 0 ? b->orgCadId : gux::model()->orgCadId;
  return 0;
}

int ax_IsEmptyBody(GxHandle body, int* empty) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !empty) return 1;
  bool any = !liveOf(b->volumes).empty() || !liveOf(b->faces).empty() || !liveOf(b->edges).empty() ||
             !liveOf(b->vertices).empty() || !liveOf(b->tsurs).empty();
  // Of the attributes just these three kinds make a body count as filled; one that holds nothing
  // but other attributes is still reported empty.
  for (GxObject* a : b->attrs)
    if (gux::alive(a) && (a->kind == GxInfiniteLine::kKind || a->kind == GxFeatureGroup::kKind ||
                          a->kind == GxAxis::kKind))
      any = true;
  *empty = any ? 0 : 1;
  return 0;
}

// The counts of a body not loaded come from its section: the export asks every body for them
// before it converts any, and must not load them all for that.
int ax_GetBodyVolumeNum(GxHandle body, int* count) {
  // A negative size means the section gave no answer, and the body itself is then counted; 0 is a
  // real answer. A null count skips the question and ends in the return of 1 below.
  if (const long n = count ? gux::lazyListSize(body, "volumes") : -1; n >= 0) {
    *count = static_cast<int>(n);
    return 0;
  }
  auto* b = gux::cast<GxBody>(body);
  if (!b || !count) return 1;
  *count = static_cast<int>(liveOf(b->volumes).size());
  return 0;
}

int ax_GetBodyFaceNum(GxHandle body, int* count) {
  // Works as the volume count does: the section first, then the live faces of the body.
  if (const long n = count ? gux::lazyListSize(body, "faces") : -1; n >= 0) {
    *count = static_cast<int>(n);
    return 0;
  }
  auto* b = gux::cast<GxBody>(body);
  if (!b || !count) return 1;
  *count = static_cast<int>(liveOf(b->faces).size());
  return 0;
}

int ax_GetBodyEdgeNum(GxHandle body, int* count) {
  // The section first, then the live edges, as for volumes and faces.
  if (const long n = count ? gux::lazyListSize(body, "edges") : -1; n >= 0) {
    *count = static_cast<int>(n);
    return 0;
  }
  auto* b = gux::cast<GxBody>(body);
  if (!b || !count) return 1;
  *count = static_cast<int>(liveOf(b->edges).size());
  return 0;
}

int ax_BodyMayHoldReferenceGeometry(GxHandle body, int* may) {
  if (!may) return 1;
  // These probes ask the unloaded section the same as the tests on the loaded body below: a
  // surface or edge with refStatus 1, or an infinite line whatever its members. A change to one
  // side needs the same change to the other.
  static const gux::MemberProbe kProbes[] = {
      {GxTSur::kKind, "refStatus", 1}, {GxEdge::kKind, "refStatus", 1}, {GxInfiniteLine::kKind, nullptr, 0}};
  if (const int held = gux::lazyHoldsMember(body, kProbes, std::size(kProbes)); held >= 0) {
    *may = held;
    return 0;
  }
  // The section gave no answer, the body is still lazy and writes are held: the call gives up with
  // 2, leaving *may untouched, before the cast. The flags are therefore read straight from the
  // handle.
  if (body && body->kind == GxBody::kKind && (body->flags & GX_LAZY) && !(body->flags & GX_DEAD) &&
      gux::writesHeld())
    return 2;
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  bool any = !gux::attr::attrsOfType(b, GX_ATTR_INFINITE_LINE).empty();
  for (GxTSur* t : liveOf(b->tsurs)) any = any || t->refStatus == 1;
  for (GxEdge* e : liveOf(b->edges)) any = any || e->refStatus == 1;
  *may = any ? 1 : 0;
  return 0;
}

int ax_GetAllVolume(GxHandle body, int* count, GxHandle** volumes) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(liveOf(b->volumes), count, volumes);
}

int ax_GetAllFaceInBody(GxHandle body, int* count, GxHandle** faces) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(liveOf(b->faces), count, faces);
}

int ax_GetAllEdgeInBody(GxHandle body, int* count, GxHandle** edges) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(liveOf(b->edges), count, edges);
}

// Asks for edges alone, so findIsolated leaves the edges' ends and the vertices out. A caller
// wanting the numbers of all four kinds gets them from one walk through ax_GetBodyIsolatedNum.
int ax_GetAllIsoEdge(GxHandle body, int* count, GxHandle** edges) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(findIsolated(b, kIsoEdges).edges, count, edges);
}

int ax_GetAllIsoFace(GxHandle body, int* count, GxHandle** faces) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(findIsolated(b, kIsoFaces).faces, count, faces);
}

int ax_GetAllIsoTSur(GxHandle body, int* count, GxHandle** tsurs) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(findIsolated(b, kIsoTSurs).tsurs, count, tsurs);
}

// With this kind alone the faces are not visited: a vertex is isolated when no live edge of the
// body starts or ends at it.
int ax_GetAllIsoVertex(GxHandle body, int* count, GxHandle** vertices) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  return handOutList(findIsolated(b, kIsoVertices).vertices, count, vertices);
}

int ax_GetBodyIsolatedNum(GxHandle body, GxIsolatedNum* num) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !num) return 1;
  const Isolated found = findIsolated(b, kIsoFaces | kIsoTSurs | kIsoEdges | kIsoVertices);
  num->faces = static_cast<int>(found.faces.size());
  num->tsurs = static_cast<int>(found.tsurs.size());
  num->edges = static_cast<int>(found.edges.size());
  num->vertices = static_cast<int>(found.vertices.size());
  return 0;
}

// A group is at the top when no group of the body has it as a child. If G1 holds G2 and G2 holds
// G3, nested has G2 and G3, and G1 alone is handed out.
int ax_GetAllTopFeatureGroup(GxHandle body, int* count, GxHandle** groups) {
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  auto all = gux::attr::attrsOfType(b, GX_ATTR_FEATURE_GROUP);
  std::unordered_set<const GxObject*> nested;
  for (GxObject* g : all)
    for (GxObject* c : static_cast<GxFeatureGroup*>(g)->children) nested.insert(c);
  std::vector<GxObject*> top;
  for (GxObject* g : all)
    if (!nested.count(g)) top.push_back(g);
  return handOutList(top, count, groups);
}

int ax_GetAllInfiniteLineInModel(int* count, GxHandle** lines) {
  std::vector<GxObject*> all;
  for (GxBody* b : liveOf(root()->bodies))
    for (GxObject* a : gux::attr::attrsOfType(b, GX_ATTR_INFINITE_LINE)) all.push_back(a);
  return handOutList(all, count, lines);
}

// ---- ids -----------------------------------------------------------------------------------

int ax_GetBodyMaxElementIndex(GxHandle body, int elementType, long* maxIndex) {
  auto* b = gux::cast<GxBody>(body);
  std::uint16_t kind = kindOfElementType(elementType);
  // An element type that kindOfElementType does not know, such as a point, has kind 0 and is
  // refused like a bad handle.
  if (!b || !maxIndex || !kind) return 1;
  *maxIndex = static_cast<long>(gux::maxId(b, kind));
  return 0;
}

// Returns 1 for bad arguments and 2 when the body has no element of that kind and id; *element is
// written on success alone.
int ax_SearchElementByIdInBody(GxHandle body, int elementType, long id, GxHandle* element) {
  auto* b = gux::cast<GxBody>(body);
  std::uint16_t kind = kindOfElementType(elementType);
  if (!b || !element || !kind) return 1;
  GxObject* o = gux::findById(b, kind, id);
  if (!o) return 2;
  *element = o;
  return 0;
}

// Refuses objects that are no elements and those without a scope, as well as a dead handle.
int ax_getidx(GxHandle element, long* id) {
  GxObject* o = gux::live(element);
  if (!o || !id || elementType(o) < 0 || !o->scope) return 1;
  *id = static_cast<long>(o->id);
  return 0;
}

// The id is looked for among the shells of the whole body. *shell is left alone when the id is
// free.
int ax_ckshid(long id, GxHandle* shell, GxHandle body, GxHandle volume) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !shell) return 1;
  GxObject* s = gux::findById(b, GxShell::kKind, id);
  if (!s) return 2;  // free
  *shell = s;
  return 0;          // taken
}

namespace {
// Searches the current body. Unlike ax_ckshid, an id that is not found is a success with *out
// null; 2 means there is no current body. Ids of 0 or less give null without a search.
int lookUp(std::uint16_t kind, long id, GxHandle* out) {
  if (!out) return 1;
  GxBody* b = currentBody();
  if (!b) return 2;
  *out = id > 0 ? gux::findById(b, kind, id) : nullptr;
  return 0;
}

// Takes a body or the current model. For the model the result is the largest over its live bodies:
// maxima of 5 and 9 give 9, and a model without bodies gives 0.
int maxOver(GxHandle bodyOrModel, std::uint16_t kind, long* maxId) {
  if (!maxId) return 1;
  if (auto* b = gux::cast<GxBody>(bodyOrModel)) {
    *maxId = static_cast<long>(gux::maxId(b, kind));
    return 0;
  }
  if (bodyOrModel != gux::model()) return 2;
  long m = 0;
  for (GxBody* b : liveOf(root()->bodies)) m = std::max(m, static_cast<long>(gux::maxId(b, kind)));
  *maxId = m;
  return 0;
}
}  // namespace

int ax_ckvxid(long id, GxHandle* vertex, int, int) { return lookUp(GxVertex::kKind, id, vertex); }
int ax_ckegid(long id, GxHandle* edge, int, int) { return lookUp(GxEdge::kKind, id, edge); }
int ax_ckfcid(long id, GxHandle* face) { return lookUp(GxFace::kKind, id, face); }
int ax_mxegid2(GxHandle bodyOrModel, long* maxId) { return maxOver(bodyOrModel, GxEdge::kKind, maxId); }
int ax_mxvxid2(GxHandle bodyOrModel, long* maxId) { return maxOver(bodyOrModel, GxVertex::kKind, maxId); }

// ---- generic element queries ---------------------------------------------------------------

int ax_GetElementType(GxHandle element, unsigned char* type) {
  int t = elementType(element);
  // The -1 of a non-element has to be caught before the narrowing, which would turn it into 255.
  if (t < 0 || !type) return 1;
  *type = static_cast<unsigned char>(t);
  return 0;
}

// A body given as the element answers with itself. 2 means the owner chain leads to no live body.
int ax_GetElementBody(GxHandle element, GxHandle* body) {
  if (!body || !gux::live(element)) return 1;
  GxBody* b = bodyOf(element);
  if (!b) return 2;
  *body = b;
  return 0;
}

int ax_GetVertexBody(GxHandle vertex, GxHandle* body) {
  if (!gux::cast<GxVertex>(vertex)) return 1;
  return ax_GetElementBody(vertex, body);
}

// An edge use climbs to its loop and face, over to a use of that face, then up to the shell and
// the volume. A start at any of these stages joins the same path, and a volume gives itself. Edges
// and vertices are not climbed from and return 2.
int ax_GetElementRelatedVolume(GxHandle element, GxHandle* volume) {
  if (!volume) return 1;
  GxObject* o = gux::live(element);
  if (!o) return 1;
  // Climb to a face, face use or shell, then to the volume holding it.
  if (o->kind == GxEdgeUse::kKind || o->kind == GxLoop::kKind) {
    while (o && o->kind != GxFace::kKind) o = o->owner;
  }
  if (o && o->kind == GxFace::kKind) {
    // A face reaches a volume through its uses, not its owner. When it has several live uses, the
    // first one decides, so a face between two volumes reports one of them.
    auto uses = liveOf(static_cast<GxFace*>(o)->uses);
    o = uses.empty() ? nullptr : uses.front();
  }
  if (o && o->kind == GxFaceUse::kKind) o = o->owner;
  if (o && o->kind == GxShell::kKind) o = o->owner;
  if (!o || o->kind != GxVolume::kKind || !gux::alive(o)) return 2;
  *volume = o;
  return 0;
}

// Finds the feature groups, in all live bodies, that have the element as a direct child; a group
// that holds it through a nested group is not listed. A kind other than 1 is refused.
int ax_GetAllElement(GxHandle element, int kind, int* count, GxHandle** elements) {
  GxObject* o = gux::live(element);
  if (!o || !count || kind != 1) return 1;
  std::vector<GxObject*> groups;
  for (GxBody* b : liveOf(root()->bodies))
    for (GxObject* g : gux::attr::attrsOfType(b, GX_ATTR_FEATURE_GROUP)) {
      auto& ch = static_cast<GxFeatureGroup*>(g)->children;
      if (std::find(ch.begin(), ch.end(), o) != ch.end()) groups.push_back(g);
    }
  // A null elements pointer asks for the number alone, and no list is handed out.
  if (!elements) {
    *count = static_cast<int>(groups.size());
    return 0;
  }
  return handOutList(groups, count, elements);
}

// ---- walkers -------------------------------------------------------------------------------

namespace {
std::vector<GxObject*> elementsOfKind(GxBody* b, int kind) {
  std::vector<GxObject*> out;
  auto add = [&](const auto& list) {
    for (auto* x : list)
      if (gux::alive(x)) out.push_back(x);
  };
  switch (kind) {
    case GX_WALK_VERTICES: add(b->vertices); break;
    case GX_WALK_EDGES: add(b->edges); break;
    case GX_WALK_FACES: add(b->faces); break;
    case GX_WALK_TRIMMED_SURFACES: add(b->tsurs); break;
    case GX_WALK_VOLUMES: add(b->volumes); break;
    case GX_WALK_SHELLS:
      // The body has no shell list read here, so shells are gathered through its live volumes,
      // volume by volume.
      for (GxVolume* v : b->volumes)
        if (gux::alive(v)) add(v->shells);
      break;
    default: break;
  }
  return out;
}
}  // namespace

int ax_DoForAllPB(GxHandle body, int kind, GxElementWalkFn fn, void* arg1, void* arg2, int) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !fn) return 1;
  // Checked here because elementsOfKind returns an empty list for an unknown kind, which would
  // pass for a successful walk over nothing.
  if (kind != GX_WALK_VERTICES && kind != GX_WALK_EDGES && kind != GX_WALK_FACES && kind != GX_WALK_SHELLS &&
      kind != GX_WALK_VOLUMES && kind != GX_WALK_TRIMMED_SURFACES)
    return 2;
  // The callback may create elements: walk a snapshot, skipping what it deleted.
  for (GxObject* o : elementsOfKind(b, kind)) {
    if (!gux::alive(o)) continue;
    // The first nonzero result ends the walk and becomes the return value. Elements the callback
    // creates are not visited, as the snapshot was taken before.
    int rc = fn(o, arg1, arg2);
    if (rc != 0) return rc;
  }
  return 0;
}

// Walks bodies alone, and just those of the current model; other kinds return 1.
int ax_DoForAllWithDataPB(GxHandle model, int kind, GxDataWalkFn fn, int, void* data, int, int) {
  if (model != gux::model() || !fn || kind != GX_WALK_BODIES) return 1;
  for (GxBody* b : liveOf(root()->bodies)) {
    // Tested again although the list held live bodies when it was made: the callback may have
    // deleted one since.
    if (!gux::alive(b)) continue;
    int rc = fn(b, data);
    if (rc != 0) return rc;
  }
  return 0;
}
