// Loop directions and loop types: which loops of a face are outer and which are holes, found
// from where they lie in the face's parameter plane, and faces with several outer loops made
// into one face per outer loop.
//
// Loops run counter-clockwise about the face's own normal when they are outer, clockwise
// when they are holes. A loop inside another is a hole of it; a loop inside a hole is an
// island, the outer loop of a face of its own. Faces on closed surfaces are left to the seam
// repairs: there a loop may run around the surface and "inside" has no meaning.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gux_env.h"
#include "gux_heal.h"
#include "gux_log.h"
#include "gux_v2.h"
#include "heal/heal_internal.h"

#include "lumo_kernel.h"
#include "lumo_kernel_table.h"

namespace gux::heal {
namespace {

// Points per edge use when loops are traced: enough to tell directions and nesting apart,
// also of two concentric circles 3 % apart in radius.
constexpr int kSamples = 16;

// The loops of a face in the parameter plane with their nesting: depth 0 for loops inside no
// other, and for each loop the one it lies directly inside (-1 for none).
struct Nesting {
  bool reversed = false;  // the kernel's surface normal is opposite to the model surface's
  std::vector<GxLoop*> loops;
  std::vector<double> area;  // signed area of each loop in the parameter plane
  std::vector<int> depth, parent;
};

// False when the face is on a closed surface, a loop cannot be traced or runs around, or the
// kernel is missing. A planar face needs no kernel: its plane's frame is its parameter plane.
bool nest(GxFace* face, Nesting& n) {
  const LmSurface* s = surfaceOf(face);
  if (!s || closedDirection(s) >= 0) return false;
  n.loops = liveOf(face->loops);
  const std::size_t count = n.loops.size();
  n.area.assign(count, 0);
  n.depth.assign(count, 0);
  n.parent.assign(count, -1);
  if (std::vector<UvPolygon> plane; planeUvLoops(face, n.loops, kSamples, plane)) {
    for (std::size_t i = 0; i < count; ++i) n.area[i] = signedArea(plane[i]);
    nestUvLoops(plane, n.area, 0, 0, n.depth.data(), n.parent.data());
    n.reversed = false;
    return true;
  }
  const OkKernelTable* k = lmKernel();
  if (!k) return false;
  std::vector<int> wraps(count);
  int reversed = 0;
  const double tol = std::max(pointTolerance(), 1e-7);
  if (k->traceLoops(face, n.loops.data(), static_cast<int>(count), kSamples, tol, wraps.data(), n.area.data(),
                    n.depth.data(), n.parent.data(), &reversed) != 0)
    return false;
  n.reversed = reversed != 0;
  return std::all_of(wraps.begin(), wraps.end(), [](int w) { return w == 0; });
}

// Sign of the area an outer loop of the face encloses in Open CASCADE's parameter plane.
// Loops belong to the face, counter-clockwise about its surface's normal: a face has one set
// of loops for all its uses (a void's shell uses its faces turned over, two shells may share
// one face the two ways), so the way a shell uses it does not count.
double outerSign(const Nesting& n) { return n.reversed ? -1.0 : 1.0; }

// Whether loop i runs against its kind: outer loops the way of sign, holes the other way.
bool runsWrongWay(const Nesting& n, std::size_t i, double sign) {
  return n.area[i] * (n.depth[i] % 2 == 0 ? sign : -sign) < 0;
}

void reverseLoop(GxLoop* loop, Journal& j) {
  j.saveLoop(loop);
  std::reverse(loop->uses.begin(), loop->uses.end());
  for (GxEdgeUse* u : loop->uses) {
    if (!alive(u)) continue;
    j.saveUse(u);
    u->direction = u->direction < 0 ? 1 : -1;
    j.dropPcurve(u);
  }
}

// Types from the nesting, the outer loop first. Types only: what the measures build stays.
void setTypes(GxFace* face, const Nesting& n) {
  GxLoop* first = nullptr;
  for (std::size_t i = 0; i < n.loops.size(); ++i) {
    n.loops[i]->type = n.depth[i] % 2 == 0 ? 0 : 1;
    if (!first && n.depth[i] == 0) first = n.loops[i];
  }
  if (first && face->loops.front() != first) {
    unlink(face->loops, first);
    face->loops.insert(face->loops.begin(), first);
  }
}

void fixDirections(GxBody* body, GxFace* face, int mode) {
  Nesting n;
  if (!nest(face, n)) return;
  const double sign = outerSign(n);
  std::vector<GxLoop*> turn;
  for (std::size_t i = 0; i < n.loops.size(); ++i)
    if (runsWrongWay(n, i, sign)) turn.push_back(n.loops[i]);
  if (!turn.empty()) {
    guarded(body, {face}, [&](Journal& j) {
      for (GxLoop* l : turn) reverseLoop(l, j);
      return true;
    });
  }
  if (mode >= 2) setTypes(face, n);
}

// A face like face on the same surface, in the same shells, without loops.
GxFace* sibling(GxFace* face, Journal& j) {
  GxHandle th = nullptr, fh = nullptr;
  if (ax_cretsr(-1, face->tsur->surface.p, &th) != 0) return nullptr;
  j.made(th);
  static_cast<GxTSur*>(th)->refStatus = face->tsur->refStatus;
  if (ax_addfac3(nullptr, th, -1, 1, face->layer, face->visible, 1, face->lineFont, nullptr, &fh) != 0) return nullptr;
  auto* f = static_cast<GxFace*>(fh);
  j.made(f);
  f->name = face->name;
  f->layerText = face->layerText;
  f->color = face->color;
  f->colorSource = face->colorSource;
  f->layerHidden = face->layerHidden;
  f->extraLayers = face->extraLayers;
  f->extraLayerTexts = face->extraLayerTexts;
  for (GxFaceUse* fu : liveOf(face->uses)) {
    GxHandle uh = nullptr;
    if (!exists(fu->owner) || fu->owner->kind != GxShell::kKind ||
        ax_addtfc(f, fu->owner, fu->direction < 0 ? -1 : 1, &uh) != 0)
      return nullptr;
    j.made(uh);
  }
  return f;
}

void moveLoop(GxFace* from, GxFace* to, GxLoop* loop, Journal& j) {
  j.saveFace(from);
  j.saveFace(to);
  j.saveOwner(loop);
  unlink(from->loops, loop);
  loop->owner = to;
  to->loops.push_back(loop);
  for (GxEdgeUse* u : loop->uses) {
    if (!alive(u)) continue;
    j.saveUse(u);
    u->tsur = to->tsur.p;
  }
}

// Loops whose type says nothing sure: undetermined ones, or not exactly one outer loop.
bool typesInDoubt(const std::vector<GxLoop*>& loops) {
  int outer = 0;
  for (GxLoop* l : loops) {
    if (l->type < 0) return true;
    if (l->type == 0) ++outer;
  }
  return outer != 1;
}

// A loop's kind by its sense: outer loops run counter-clockwise about the face's normal.
bool runsAsOuter(const Nesting& n, std::size_t i, double sign) { return n.area[i] * sign > 0; }

// Which face each loop goes to when the senses of the loops decide: every outer loop (by
// its sense) starts a face, every hole goes with the nearest outer loop it lies in. A loop
// declared outer that runs as a hole but lies in no other loop is an island written the wrong
// way round: it starts a face too, and is listed in turn. False when the senses do not
// describe such faces: no outer loop, a hole in no outer loop, or an outer loop lying straight
// in another outer loop (its face would overlap the other's).
bool groupBySense(const Nesting& n, double sign, std::vector<int>& group, std::vector<std::size_t>& turn) {
  const std::size_t count = n.loops.size();
  group.assign(count, -1);
  turn.clear();
  for (std::size_t i = 0; i < count; ++i)
    if (n.loops[i]->type == 0 && !runsAsOuter(n, i, sign) && n.depth[i] == 0) turn.push_back(i);
  auto outer = [&](std::size_t i) {
    return runsAsOuter(n, i, sign) || std::find(turn.begin(), turn.end(), i) != turn.end();
  };
  // One outer loop holds every hole: no nesting needed (traced loops close to each other
  // may seem to cross).
  std::vector<std::size_t> outers;
  for (std::size_t i = 0; i < count; ++i)
    if (outer(i)) outers.push_back(i);
  if (outers.size() == 1) {
    group.assign(count, static_cast<int>(outers.front()));
    return true;
  }
  bool anyOuter = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (outer(i)) {
      group[i] = static_cast<int>(i);
      anyOuter = true;
      const int p = n.parent[i];
      if (p >= 0 && outer(static_cast<std::size_t>(p))) return false;
      continue;
    }
    // bounded walk up the nesting: a hole's container is an outer loop or a hole in one
    int p = n.parent[i];
    for (std::size_t step = 0; p >= 0 && step < count && !outer(static_cast<std::size_t>(p)); ++step)
      p = n.parent[static_cast<std::size_t>(p)];
    if (p < 0 || !outer(static_cast<std::size_t>(p))) return false;
    group[i] = p;
  }
  return anyOuter;
}

// A loop turned changes the face's region: said by the face's id, with its area before and
// after (of the faces it became), where the kernel measures them.
void warnLoopsTurned(const GxFace* face, std::size_t count, const FaceState& before, double after, bool measured) {
  char text[300];
  const int n = std::snprintf(
      text, sizeof text,
      "Face #%lld: %zu loop(s) declared outer but running as holes outside every other loop were turned round; the "
      "face's region changes",
      static_cast<long long>(face->id), count);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof text) {
    if (measured && before.measured)
      std::snprintf(text + n, sizeof text - n, ": area %.9g before, %.9g after.", before.area, after);
    else
      std::snprintf(text + n, sizeof text - n, ".");
  }
  ax_ShowMessageString(2, 0, text);
}

// The area of the faces a face became, and whether the kernel measured each.
double areaOf(const std::vector<GxFace*>& faces, bool* measured) {
  double area = 0;
  *measured = true;
  for (GxFace* f : faces) {
    const FaceState s = measureFace(f);
    *measured = *measured && s.measured;
    area += s.area;
  }
  return area;
}

void separate(GxBody* body, GxFace* face) {
  std::vector<GxLoop*> loops = liveOf(face->loops);
  if (loops.size() == 1 && loops.front()->type != 0) loops.front()->type = 0;
  if (loops.size() < 2 || !typesInDoubt(loops)) return;
  Nesting n;
  if (!nest(face, n)) return;
  const double sign = outerSign(n);
  // The senses of the loops and of the face decide which side of each loop the face lies
  // on; the nesting only tells which outer loop a hole belongs to. Where the senses describe
  // no faces (a trace across a surface closed in fact but not in its parameters gives loops
  // no sense to go by), the face stays one face with its loops as they run: the largest
  // loop is taken for the outer one.
  std::vector<int> group;
  std::vector<std::size_t> turn;
  if (!groupBySense(n, sign, group, turn)) {
    turn.clear();
    std::size_t largest = 0;
    for (std::size_t i = 1; i < n.loops.size(); ++i)
      if (std::fabs(n.area[i]) > std::fabs(n.area[largest])) largest = i;
    group.assign(n.loops.size(), static_cast<int>(largest));
  }
  std::vector<std::size_t> outers;
  for (std::size_t i = 0; i < n.loops.size(); ++i)
    if (group[i] == static_cast<int>(i)) outers.push_back(i);
  auto isOuter = [&](std::size_t i) { return group[i] == static_cast<int>(i); };
  if (outers.size() < 2) {
    // One face: only the types change, the outer loop first.
    GxLoop* first = outers.empty() ? nullptr : n.loops[outers.front()];
    for (std::size_t i = 0; i < n.loops.size(); ++i) n.loops[i]->type = isOuter(i) ? 0 : 1;
    if (first && face->loops.front() != first) {
      unlink(face->loops, first);
      face->loops.insert(face->loops.begin(), first);
    }
    if (!turn.empty()) {
      const FaceState before = measureFace(face);
      {
        Journal j(body);
        for (std::size_t i : turn) reverseLoop(n.loops[i], j);
      }
      bool measured = false;
      const double after = areaOf({face}, &measured);
      warnLoopsTurned(face, turn.size(), before, after, measured);
    }
    return;
  }
  // The first outer loop stays with its holes; every other one takes its holes to a new face.
  const FaceState before = turn.empty() ? FaceState{} : measureFace(face);
  Journal j(body);
  std::vector<GxFace*> faces{face};
  bool ok = true;
  for (std::size_t k = 1; k < outers.size() && ok; ++k) {
    GxFace* f = sibling(face, j);
    if (!(ok = f != nullptr)) break;
    faces.push_back(f);
    for (std::size_t i = 0; i < n.loops.size(); ++i)
      if (group[i] == static_cast<int>(outers[k])) moveLoop(face, f, n.loops[i], j);
  }
  for (std::size_t i = 0; ok && i < n.loops.size(); ++i) {
    j.saveLoop(n.loops[i]);
    n.loops[i]->type = isOuter(i) ? 0 : 1;
  }
  for (std::size_t i : turn)
    if (ok) reverseLoop(n.loops[i], j);
  if (ok) {
    j.saveFace(face);
    if (face->loops.front() != n.loops[outers[0]]) {
      unlink(face->loops, n.loops[outers[0]]);
      face->loops.insert(face->loops.begin(), n.loops[outers[0]]);
    }
  }
  // Each face must stand as a valid face. (The face with several outer loops is no measure
  // for them: Open CASCADE takes such a face's wires for one outer boundary and its holes.
  // Its region is kept by taking no loop out of its sense.)
  bool valid = ok;
  for (std::size_t i = 0; i < faces.size() && valid; ++i) valid = measureFace(faces[i]).valid;
  if (!valid) {
    j.undo();
    return;
  }
  j.commit();
  if (!turn.empty()) {
    bool measured = false;
    const double after = areaOf(faces, &measured);
    warnLoopsTurned(face, turn.size(), before, after, measured);
  }
}

}  // namespace
}  // namespace gux::heal

int ax_FixLoopDirectionInBody(GxHandle body, int mode) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  const std::vector<GxFace*> faces(b->faces.begin(), b->faces.end());
  for (GxFace* f : faces)
    if (gux::alive(f)) gux::heal::fixDirections(b, f, mode);
  return 0;
}

int ax_FixLoopDirectionAll3(int mode, int, int) {
  gux::noteWrite(__func__);
  return gux::heal::forEachBody([mode](GxBody* b) { return ax_FixLoopDirectionInBody(b, mode); });
}

int ax_SeparateOuterLoopsInBody(GxHandle body) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  const std::vector<GxFace*> faces(b->faces.begin(), b->faces.end());
  for (GxFace* f : faces)
    if (gux::alive(f)) gux::heal::separate(b, f);
  return 0;
}

int ax_SeparateOuterLoops() {
  gux::noteWrite(__func__);
  return gux::heal::forEachBody([](GxBody* b) { return ax_SeparateOuterLoopsInBody(b); });
}
