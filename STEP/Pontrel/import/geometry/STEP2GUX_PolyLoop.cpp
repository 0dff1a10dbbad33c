// Poly-loop faces of faceted B-reps as polygon faces: one polygon per face with its further
// loops as holes (ConvertPolyLoop 2), or the holes bridged into the outer loop and the single
// loop cut into triangles (ConvertPolyLoop 3).
//
// Triangulation: ear clipping with a pivot at an extreme vertex (its ear is convex); an ear
// that holds another vertex of the loop is not clipped, the loop is cut along the diagonal from
// the pivot to the nearest such vertex instead, and both parts are triangulated in turn (a work
// list, not recursion: a loop may be cut as often as it has vertices).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "S2GPoint.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

using I64 = std::int64_t;

constexpr double kTolerance = 1e-6;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLargest = std::numeric_limits<double>::max();
// Ear clipping costs the square of a loop's length; past this a face keeps its loops as one
// polygon with holes, which the model stores as well.
constexpr size_t kMaxTriangulatedVertices = 20000;

// One corner of a loop: its vertex in the set and its coordinates (ok false: unreadable).
struct Node {
  I64 vertex = -1;
  double p[3] = {0, 0, 0};
  bool ok = false;
};
using Loop = std::vector<Node>;

Node MakeNode(GxHandle coordinates, I64 vertex) {
  Node node;
  node.vertex = vertex;
  node.ok = v3_GetPolygonSetVertexCoord(coordinates, vertex, node.p) == 0;
  return node;
}

void Sub(const double* a, const double* b, double* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
double Distance(const double* a, const double* b) {
  double d[3];
  Sub(a, b, d);
  return std::sqrt(Dot(d, d));
}
bool Unit(const double* v, double* out) { return qoxVecUnt(kTolerance, v, out) == 0; }
// The direction from a to b as a unit vector.
bool UnitFrom(const double* a, const double* b, double* out) {
  double d[3];
  Sub(b, a, d);
  return Unit(d, out);
}
double Acos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// The turn at a corner seen against the normal n: small for a convex corner that opens toward
// the direction w, large otherwise.
double CornerAngle(const double* in, const double* out, const double* w, const double* n) {
  const double x = Dot(in, out);
  double side[3];
  Cross(in, n, side);
  if (Dot(side, out) > 0 && x > Dot(in, w)) return kPi - Acos(x);
  return kPi + Acos(x);
}

// Whether p lies inside the triangle (a, b, c) (edges and corners excluded); *distance is that
// from p to b.
bool IsPointInTriangle(const double* p, const double* a, const double* b, const double* c, double* distance) {
  double ab[3], bc[3], n[3], normal[3];
  Sub(b, a, ab);
  Sub(c, b, bc);
  Cross(ab, bc, n);
  if (!Unit(n, normal)) return false;
  const double* corners[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const double* from = corners[i];
    const double* to = corners[(i + 1) % 3];
    if (Distance(p, to) < kTolerance) return false;
    double edge[3], inward[3], rel[3];
    Sub(to, from, edge);
    Cross(normal, edge, inward);
    Sub(p, to, rel);
    if (Dot(inward, rel) < -kTolerance) return false;
  }
  if (distance) *distance = Distance(p, b);
  return true;
}

// The corner of the outer loop a hole vertex is bridged to: the nearest one, of equally near
// ones the one whose corner opens most toward the hole vertex. *best gets its distance.
size_t FindBridgeVertex(const Node& hole, const Loop& outer, double* best) {
  size_t result = 0;
  *best = kLargest;
  if (!hole.ok || outer.empty()) return result;
  double chosenAngle = kLargest, angle = 2 * kPi;
  double normal[3];
  bool haveNormal = false;
  const size_t n = outer.size();
  for (size_t i = 0; i < n; ++i) {
    const Node& c = outer[i];
    const Node& previous = outer[(i + n - 1) % n];
    const Node& next = outer[(i + 1) % n];
    if (!next.ok || !c.ok) continue;
    const double d = Distance(hole.p, c.p);
    if (d >= *best + kTolerance) continue;
    double in[3], out[3];
    if (previous.ok && UnitFrom(previous.p, c.p, in) && UnitFrom(c.p, next.p, out)) {
      double w[3] = {0, 0, 0};
      UnitFrom(c.p, hole.p, w);
      if (!haveNormal) {
        double n3[3];
        Cross(in, w, n3);
        haveNormal = Unit(n3, normal);
      }
      angle = haveNormal ? CornerAngle(in, out, w, normal) : kPi + Acos(Dot(in, out));
    }
    if (d < *best - kTolerance || (std::fabs(d - *best) <= kTolerance && angle < chosenAngle)) {
      *best = d;
      result = i;
      chosenAngle = angle;
    }
  }
  return result;
}

// Bridges every hole into the outer loop, nearest first: ..., W, H, the hole on from H, H, W, ...
void BridgeHoles(Loop& outer, std::vector<Loop>& holes) {
  while (!holes.empty()) {
    size_t bestHole = 0, bestVertex = 0, bestOuter = 0;
    double bestDistance = kLargest;
    for (size_t h = 0; h < holes.size(); ++h) {
      for (size_t v = 0; v < holes[h].size(); ++v) {
        double d = kLargest;
        const size_t w = FindBridgeVertex(holes[h][v], outer, &d);
        if (d < bestDistance) {
          bestDistance = d;
          bestHole = h;
          bestVertex = v;
          bestOuter = w;
        }
      }
    }
    const Loop& hole = holes[bestHole];
    Loop spliced;
    spliced.reserve(outer.size() + hole.size() + 2);
    spliced.insert(spliced.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(bestOuter) + 1);
    for (size_t k = 0; k <= hole.size(); ++k) spliced.push_back(hole[(bestVertex + k) % hole.size()]);
    spliced.push_back(outer[bestOuter]);
    spliced.insert(spliced.end(), outer.begin() + static_cast<std::ptrdiff_t>(bestOuter) + 1, outer.end());
    outer.swap(spliced);
    holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(bestHole));
  }
}

class Triangulator {
 public:
  explicit Triangulator(GxHandle set) : set_(set) {}

  // Appends the triangles of the loop to the set; their polygon numbers to `polygons`.
  void Run(Loop loop, std::vector<I64>& polygons) {
    std::vector<Loop> work;
    work.push_back(std::move(loop));
    while (!work.empty()) {
      Loop current = std::move(work.back());
      work.pop_back();
      Clip(current, work, polygons);
    }
  }

 private:
  void AddTriangle(const Node& a, const Node& b, const Node& c, std::vector<I64>& polygons) {
    if (a.vertex == b.vertex || b.vertex == c.vertex || a.vertex == c.vertex) return;
    const I64 corners[3] = {a.vertex, b.vertex, c.vertex};
    I64 polygon = -1;
    if (v3_AddDefaultPolygonSetPolygon(set_, 3, corners, nullptr, &polygon) == 0) polygons.push_back(polygon);
  }

  // Clips ears until three corners are left, or hands the two halves of a cut loop on to the
  // work list.
  void Clip(Loop& loop, std::vector<Loop>& work, std::vector<I64>& polygons) {
    while (loop.size() > 3) {
      const size_t n = loop.size();
      size_t k = n;
      double minimum[3] = {kLargest, kLargest, kLargest};
      for (size_t i = 0; i < n; ++i) {
        const Node& node = loop[i];
        if (!node.ok) continue;
        bool lowers = false;
        for (int axis = 0; axis < 3; ++axis) {
          if (node.p[axis] < minimum[axis] - kTolerance) lowers = true;
          minimum[axis] = std::min(minimum[axis], node.p[axis]);
        }
        if (lowers) k = i;
      }
      if (k == n) return;  // no corner can be read
      const size_t before = (k + n - 1) % n, after = (k + 1) % n;
      const Node& previous = loop[before];
      const Node& pivot = loop[k];
      const Node& next = loop[after];
      if (!previous.ok || !next.ok) return;
      double a[3], b[3], normal[3], unit[3];
      Sub(pivot.p, previous.p, a);
      Sub(next.p, pivot.p, b);
      Cross(a, b, normal);
      if (previous.vertex == pivot.vertex || pivot.vertex == next.vertex || previous.vertex == next.vertex ||
          !Unit(normal, unit)) {
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(k));  // a degenerate ear adds no triangle
        continue;
      }
      size_t blocking = n;
      double bestDistance = kLargest, bestAngle = kLargest;
      for (size_t i = 0; i < n; ++i) {
        if (i == before || i == k || i == after) continue;
        const Node& node = loop[i];
        double distance = 0;
        if (!node.ok || !IsPointInTriangle(node.p, previous.p, pivot.p, next.p, &distance)) continue;
        const double angle = BlockingAngle(loop, i, pivot, unit);
        if (distance < bestDistance - kTolerance ||
            (std::fabs(distance - bestDistance) <= kTolerance && angle < bestAngle)) {
          if (distance < bestDistance) bestDistance = distance;
          bestAngle = angle;
          blocking = i;
        }
      }
      if (blocking == n) {
        AddTriangle(previous, pivot, next, polygons);
        loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      // cut along the diagonal pivot - blocking vertex; both halves keep both ends
      const size_t from = std::min(k, blocking), to = std::max(k, blocking);
      Loop inner(loop.begin() + static_cast<std::ptrdiff_t>(from), loop.begin() + static_cast<std::ptrdiff_t>(to) + 1);
      Loop rest(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(from) + 1);
      rest.insert(rest.end(), loop.begin() + static_cast<std::ptrdiff_t>(to), loop.end());
      work.push_back(std::move(rest));
      work.push_back(std::move(inner));
      return;
    }
    if (loop.size() == 3) AddTriangle(loop[0], loop[1], loop[2], polygons);
  }

  static double BlockingAngle(const Loop& loop, size_t i, const Node& pivot, const double* normal) {
    const size_t n = loop.size();
    const Node& node = loop[i];
    const Node& previous = loop[(i + n - 1) % n];
    const Node& next = loop[(i + 1) % n];
    double in[3], out[3], w[3] = {0, 0, 0};
    if (!previous.ok || !next.ok || !UnitFrom(previous.p, node.p, in) || !UnitFrom(node.p, next.p, out))
      return 2 * kPi;
    UnitFrom(node.p, pivot.p, w);
    return CornerAngle(in, out, w, normal);
  }

  GxHandle set_;
};

}  // namespace

void STEP2GUX::LoadPolyLoopFace(Entity face, GxHandle volume, GxHandle polygonSet, int32_t layer,
                                std::map<uint64_t, int64_t>* pointMap) {
  if (!face || !volume || !polygonSet) return;
  const stepkit::Aggregate* bounds = face->agg(stepkit::attr::bounds);
  if (!bounds || bounds->empty()) return;
  const std::vector<Entity> boundList = bounds->refs();
  size_t outerPosition = 0;
  if (boundList.size() >= 2) {
    for (size_t i = 0; i < boundList.size(); ++i)
      if (boundList[i] && boundList[i]->isa(stepkit::entity::face_outer_bound)) {
        outerPosition = i;
        break;
      }
  }

  // the vertices of every poly loop, in the direction its bound runs
  std::vector<I64> outer;
  std::vector<std::vector<I64>> inner;
  for (size_t i = 0; i < boundList.size(); ++i) {
    Entity bound = boundList[i];
    Entity loop = bound ? bound->ref(stepkit::attr::bound) : nullptr;
    if (!loop || !loop->isa(stepkit::entity::poly_loop)) continue;
    const stepkit::Aggregate* points = loop->agg(stepkit::attr::polygon);
    std::vector<I64> indices;
    if (points) {
      indices.reserve(points->size());
      for (Entity point : points->refs()) {
        if (!point) continue;
        if (pointMap)
          if (auto it = pointMap->find(point->id()); it != pointMap->end()) {
            indices.push_back(it->second);
            continue;
          }
        double xyz[3] = {0, 0, 0};
        GetCartesianPointCoordinates(point, xyz, run_.units.lengthFactor);
        I64 vertex = -1;
        if (v3_AddDefaultPolygonSetVertex(polygonSet, xyz, &vertex) != 0) return;  // the face is given up
        if (pointMap) pointMap->emplace(point->id(), vertex);
        indices.push_back(vertex);
      }
    }
    if (!bound->boolean(stepkit::attr::orientation).value_or(true)) std::reverse(indices.begin(), indices.end());
    if (i == outerPosition)
      outer = std::move(indices);
    else
      inner.push_back(std::move(indices));
  }
  if (outer.empty()) return;

  size_t total = outer.size();
  for (const std::vector<I64>& hole : inner) total += hole.size();
  const bool triangulate = Options->ConvertPolyLoop == 3 && total <= kMaxTriangulatedVertices;
  if (Options->ConvertPolyLoop == 3 && !triangulate)
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "Poly-loop face #%llu has %zu points: kept as a polygon with holes, not cut into triangles.",
                     static_cast<unsigned long long>(face->id()), total);

  std::vector<I64> polygons;
  if (triangulate) {
    GxHandle coordinates = nullptr;
    if (v3_GetPolygonVolumePolygonSet(volume, &coordinates) != 0 || !coordinates) return;
    Loop loop;
    for (I64 v : outer) loop.push_back(MakeNode(coordinates, v));
    std::vector<Loop> holes;
    for (const std::vector<I64>& hole : inner) {
      if (hole.empty()) continue;
      Loop h;
      for (I64 v : hole) h.push_back(MakeNode(coordinates, v));
      holes.push_back(std::move(h));
    }
    BridgeHoles(loop, holes);
    Triangulator(polygonSet).Run(std::move(loop), polygons);
  } else {
    I64 polygon = -1;
    if (v3_AddDefaultPolygonSetPolygon(polygonSet, static_cast<int>(outer.size()), outer.data(), nullptr, &polygon) != 0)
      return;
    polygons.push_back(polygon);
    for (const std::vector<I64>& hole : inner)
      if (!hole.empty())
        v3_AddDefaultPolygonSetInnerLoopToLastPolygon(polygonSet, static_cast<int>(hole.size()), hole.data(), nullptr,
                                                      nullptr);
  }
  if (!polygons.empty()) CreateStyledPolygonFace(face, volume, polygonSet, polygons, layer, true);
}
