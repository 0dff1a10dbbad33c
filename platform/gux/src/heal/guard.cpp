// The walk over bodies, the measure that guards each change, and the undo record.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gux_env.h"
#include "gux_heal.h"
#include "gux_log.h"
#include "heal/heal_internal.h"
#include "lumo.h"
#include "lumo_kernel.h"
#include "lumo_kernel_table.h"
#include "v2/v2_internal.h"


namespace gux::heal {

int forEachBody(const std::function<int(GxBody*)>& fn) {
  // A snapshot: fn may add to the model, never bodies, but the list must not move under us.
  const std::vector<GxBody*> bodies(v2::root()->bodies.begin(), v2::root()->bodies.end());
  for (GxBody* b : bodies) {
    if (!exists(b)) continue;
    const bool wasGivenBack = (b->flags & GX_LAZY) != 0;
    if (!alive(b)) continue;
    const int rc = fn(b);
    if (wasGivenBack) ax_ReleaseBody(b);
    if (rc != 0) return rc;
  }
  return 0;
}

FaceState measureFace(GxFace* face) {
  FaceState s;
  if (const OkKernelTable* k = lmKernel()) {
    OkFaceState m{};
    k->measureFace(face, &m);
    s.measured = true;
    s.built = m.built != 0;
    s.valid = m.valid != 0;
    s.area = m.area;
  }
  return s;
}

bool noWorse(const FaceState& before, const FaceState& after) {
  if (!before.measured || !after.measured) return false;
  if (before.valid && !after.valid) return false;
  if (before.built && !after.built) return false;
  // The area of a valid face stays; an invalid face's area means little, so a change may move
  // it only when it makes the face valid.
  const bool sameArea = !(before.area > 0) || std::fabs(after.area - before.area) <= 1e-6 * before.area;
  if (before.valid) return sameArea;
  return sameArea || after.valid;
}

namespace {
template <class V, class K> bool has(const V& v, K key) {
  return std::any_of(v.begin(), v.end(), [key](const auto& e) { return e.first == key; });
}
}  // namespace

void Journal::saveLoop(GxLoop* loop) {
  if (has(loopUses_, loop)) return;
  loopUses_.emplace_back(loop, std::vector<GxEdgeUse*>(loop->uses.begin(), loop->uses.end()));
  loopTypes_.emplace_back(loop, loop->type);
}

void Journal::saveFace(GxFace* face) {
  if (has(faceLoops_, face)) return;
  faceLoops_.emplace_back(face, std::vector<GxLoop*>(face->loops.begin(), face->loops.end()));
}

void Journal::saveEdge(GxEdge* edge) {
  if (std::any_of(edges_.begin(), edges_.end(), [edge](const EdgeState& e) { return e.edge == edge; })) return;
  edges_.push_back({edge, edge->curve.p, edge->start.p, edge->end.p});
}

void Journal::saveOwner(GxObject* o) {
  if (has(owners_, o)) return;
  owners_.emplace_back(o, o->owner);
}

void Journal::dropPcurve(GxEdgeUse* use) {
  if (!use->pcurve.get()) return;
  pcurves_.emplace_back(use, use->pcurve.p);
  use->pcurve.p = nullptr;  // kept here until commit or undo
}

void Journal::saveUse(GxEdgeUse* use) {
  if (std::any_of(useStates_.begin(), useStates_.end(), [use](const UseState& s) { return s.use == use; })) return;
  useStates_.push_back({use, use->tsur.p, use->direction});
}

bool Journal::empty() const {
  return loopUses_.empty() && faceLoops_.empty() && edges_.empty() && made_.empty() && removed_.empty() &&
         useStates_.empty();
}

void Journal::undo() {
  for (auto& [loop, uses] : loopUses_) {
    loop->uses.assign(uses.begin(), uses.end());
  }
  for (auto& [loop, type] : loopTypes_) loop->type = type;
  for (auto& [face, loops] : faceLoops_) face->loops.assign(loops.begin(), loops.end());
  for (const EdgeState& e : edges_) {
    e.edge->curve = e.curve;
    e.edge->start = e.start;
    e.edge->end = e.end;
  }
  for (auto& [o, owner] : owners_) o->owner = owner;
  for (auto& [use, pcurve] : pcurves_) use->pcurve.reset(pcurve);
  for (const UseState& s : useStates_) {
    s.use->tsur = s.tsur;
    s.use->direction = s.direction;
  }
  // What was made is unlinked from the lists that hold it and deleted, newest first.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    GxObject* o = *it;
    if (!exists(o)) continue;
    if (body_) {
      unlink(body_->edges, o);
      unlink(body_->vertices, o);
      unlink(body_->faces, o);
      unlink(body_->tsurs, o);
    }
    if (o->kind == GxFaceUse::kKind) {
      auto* use = static_cast<GxFaceUse*>(o);
      if (auto* shell = exists(use->owner) && use->owner->kind == GxShell::kKind ? static_cast<GxShell*>(use->owner)
                                                                                : nullptr)
        unlink(shell->uses, o);
      if (exists(use->face.p)) unlink(use->face->uses, o);
    }
    if (auto* v = o->kind == GxVertex::kKind ? static_cast<GxVertex*>(o) : nullptr; v && exists(v->point.p))
      destroy(v->point.p);
    destroy(o);
  }
  forget();
}

void Journal::commit() {
  for (auto& [use, pcurve] : pcurves_) nwFreNbs(pcurve);
  for (GxObject* o : removed_) {
    if (!exists(o)) continue;
    if (body_) unlink(body_->edges, o);
    destroy(o);
  }
  forget();
}

void Journal::forget() {
  loopUses_.clear();
  loopTypes_.clear();
  faceLoops_.clear();
  edges_.clear();
  owners_.clear();
  pcurves_.clear();
  useStates_.clear();
  made_.clear();
  removed_.clear();
}

Journal::~Journal() { commit(); }

bool guarded(GxBody* body, const std::vector<GxFace*>& faces, const std::function<bool(Journal&)>& fn) {
  std::vector<FaceState> before;
  before.reserve(faces.size());
  for (GxFace* f : faces) before.push_back(measureFace(f));
  Journal journal(body);
  if (!fn(journal)) {
    journal.undo();
    return false;
  }
  std::vector<FaceState> after;
  after.reserve(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    after.push_back(measureFace(faces[i]));
    if (!noWorse(before[i], after.back())) {
      journal.undo();
      return false;
    }
  }
  journal.commit();
  // A change is kept with another area only where it made an invalid face valid: said by name.
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (before[i].area > 0 && std::fabs(after[i].area - before[i].area) > 1e-6 * before[i].area)
      warnAreaChange(faces[i], before[i].area, after[i].area);
  return true;
}

void warnAreaChange(const GxFace* face, double before, double after) {
  char text[256];
  if (face->id > 0)
    std::snprintf(text, sizeof text, "Healing changed the area of face #%lld from %.9g to %.9g.",
                  static_cast<long long>(face->id), before, after);
  else
    std::snprintf(text, sizeof text, "Healing changed the area of a face from %.9g to %.9g.", before, after);
  ax_ShowMessageString(2, 0, text);
}

GxBody* bodyOfElement(const GxObject* o) { return v2::bodyOf(o); }

GxVertex* useStart(const GxEdgeUse* u) {
  GxEdge* e = u->edge.p;
  if (!e) return nullptr;
  return u->direction < 0 ? e->end.p : e->start.p;
}

GxVertex* useEnd(const GxEdgeUse* u) {
  GxEdge* e = u->edge.p;
  if (!e) return nullptr;
  return u->direction < 0 ? e->start.p : e->end.p;
}

}  // namespace gux::heal

int ax_GetAllBodyInModel(int* count, GxHandle** bodies, int** givenBack) {
  if (!count || !bodies) return 1;
  std::vector<GxHandle> out;
  std::vector<int> lazy;
  for (GxBody* b : gux::v2::root()->bodies) {
    if (!gux::exists(b)) continue;
    out.push_back(b);
    lazy.push_back((b->flags & GX_LAZY) != 0 ? 1 : 0);
  }
  if (givenBack) {
    int n = 0;
    if (gux::handOut(lazy, &n, givenBack) != 0) return 2;
  }
  if (gux::handOut(out, count, bodies) != 0) {
    if (givenBack) ax_free(givenBack);
    return 2;
  }
  return 0;
}
