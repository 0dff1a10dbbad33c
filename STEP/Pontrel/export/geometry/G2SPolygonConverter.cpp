#include "G2SPolygonConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "STEPErrorReporter.h"
#include "gux.h"

using I64 = std::int64_t;

void G2SPolygonPoint::Reserve(std::size_t points) {
  if (points <= points_.capacity()) return;
  points_.reserve(points);
  byPoint_.reserve(points);
  denseLimit_ = std::max(denseLimit_, static_cast<I64>(std::min<std::size_t>(points, kMaxDense)));
}

std::int32_t G2SPolygonPoint::AddPoint(I64 vertex, const double xyz[3]) {
  if (const std::int32_t known = GetLocalId(vertex); known >= 0) return known;
  GridKey key{};
  std::int64_t* k[3] = {&key.x, &key.y, &key.z};
  for (int i = 0; i < 3; ++i) {
    const double g = std::round(xyz[i] / kTolerance);
    // Far beyond any model (and not finite): no grid cell, no point.
    if (!std::isfinite(g) || std::fabs(g) > 9.0e18) return -1;
    *k[i] = static_cast<std::int64_t>(g);
  }
  auto [at, added] = byPoint_.emplace(key, static_cast<std::int32_t>(points_.size()));
  if (added) points_.push_back({xyz[0], xyz[1], xyz[2]});
  if (vertex >= 0 && vertex < denseLimit_) {
    const auto index = static_cast<std::size_t>(vertex);
    if (index >= byDenseVertex_.size()) byDenseVertex_.resize(static_cast<std::size_t>(denseLimit_), -1);
    byDenseVertex_[index] = at->second;
  } else {
    byVertex_.emplace(vertex, at->second);
  }
  return at->second;
}

std::int32_t G2SPolygonPoint::GetLocalId(I64 vertex) const {
  if (vertex >= 0 && static_cast<std::uint64_t>(vertex) < byDenseVertex_.size())
    if (const std::int32_t id = byDenseVertex_[static_cast<std::size_t>(vertex)]; id >= 0) return id;
  if (byVertex_.empty()) return -1;
  auto found = byVertex_.find(vertex);
  return found == byVertex_.end() ? -1 : found->second;
}

// ---- triangulation -------------------------------------------------------------------------

namespace {

using Corner = G2SLoopCorner;
using P2 = std::array<double, 2>;

double Cross(const P2& o, const P2& a, const P2& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

bool InTriangle(const P2& p, const P2& a, const P2& b, const P2& c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Corners without consecutive repeats of one point (a loop that doubles back on a point
// gives no area there).
std::vector<Corner> WithoutRepeats(const std::vector<Corner>& loop) {
  std::vector<Corner> out;
  for (const Corner& c : loop)
    if (out.empty() || out.back().point != c.point) out.push_back(c);
  while (out.size() > 1 && out.front().point == out.back().point) out.pop_back();
  return out;
}

// Above this many corners a polygon is cut as a fan from its first corner: ear clipping's
// work grows with the square of the corners, and such polygons come from convex faces.
constexpr std::size_t kEarClippingLimit = 512;

}  // namespace

bool TriangulatePolygon(const std::vector<std::vector<Corner>>& loops, std::vector<G2STriangle>& out) {
  if (loops.empty()) return false;
  // A plain triangle is kept as it is, whatever its points.
  if (loops.size() == 1 && loops[0].size() == 3) {
    const auto& l = loops[0];
    out.push_back({{l[0].point, l[1].point, l[2].point}, {l[0].normal, l[1].normal, l[2].normal}});
    return true;
  }
  std::vector<Corner> ring = WithoutRepeats(loops[0]);
  if (ring.size() < 3) return false;

  // The plane of the outer loop (Newell's normal), and the two axes to project onto so that
  // the outer loop runs counter-clockwise.
  double n[3] = {0, 0, 0};
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto& a = ring[i].xyz;
    const auto& b = ring[(i + 1) % ring.size()].xyz;
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  int drop = 2;
  if (std::fabs(n[0]) >= std::fabs(n[1]) && std::fabs(n[0]) >= std::fabs(n[2])) drop = 0;
  else if (std::fabs(n[1]) >= std::fabs(n[2])) drop = 1;
  int u = (drop + 1) % 3, v = (drop + 2) % 3;
  if (n[drop] < 0) std::swap(u, v);
  auto project = [&](const Corner& c) { return P2{c.xyz[static_cast<std::size_t>(u)], c.xyz[static_cast<std::size_t>(v)]}; };

  // Holes are joined to the outer loop by a bridge from their rightmost corner to the nearest
  // corner of the ring, there and back, which makes one ring.
  std::vector<std::vector<Corner>> holes;
  for (std::size_t h = 1; h < loops.size(); ++h) {
    std::vector<Corner> hole = WithoutRepeats(loops[h]);
    if (hole.size() >= 3) holes.push_back(std::move(hole));
  }
  auto rightmost = [&](const std::vector<Corner>& hole) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < hole.size(); ++i)
      if (project(hole[i])[0] > project(hole[best])[0]) best = i;
    return best;
  };
  std::sort(holes.begin(), holes.end(), [&](const auto& a, const auto& b) {
    return project(a[rightmost(a)])[0] > project(b[rightmost(b)])[0];
  });
  for (const auto& hole : holes) {
    const std::size_t m = rightmost(hole);
    const P2 hp = project(hole[m]);
    std::size_t k = 0;
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const P2 rp = project(ring[i]);
      const double d = (rp[0] - hp[0]) * (rp[0] - hp[0]) + (rp[1] - hp[1]) * (rp[1] - hp[1]);
      if (d < best) best = d, k = i;
    }
    std::vector<Corner> joined(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    for (std::size_t i = 0; i <= hole.size(); ++i) joined.push_back(hole[(m + i) % hole.size()]);
    joined.push_back(ring[k]);
    joined.insert(joined.end(), ring.begin() + static_cast<std::ptrdiff_t>(k) + 1, ring.end());
    ring = std::move(joined);
  }

  auto emit = [&](const Corner& a, const Corner& b, const Corner& c) {
    out.push_back({{a.point, b.point, c.point}, {a.normal, b.normal, c.normal}});
  };
  if (ring.size() > kEarClippingLimit) {
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) emit(ring[0], ring[i], ring[i + 1]);
    return true;
  }

  std::vector<P2> p(ring.size());
  for (std::size_t i = 0; i < ring.size(); ++i) p[i] = project(ring[i]);
  std::vector<std::size_t> left(ring.size());
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
  std::size_t misses = 0, i = 0;
  while (left.size() > 3) {
    const std::size_t count = left.size();
    const std::size_t a = left[(i + count - 1) % count], b = left[i % count], c = left[(i + 1) % count];
    bool ear = Cross(p[a], p[b], p[c]) > 0;
    for (std::size_t j = 0; ear && j < count; ++j) {
      const std::size_t q = left[j];
      if (q == a || q == b || q == c) continue;
      // Corners of the bridge coincide with ring corners; they do not block an ear.
      if (ring[q].point == ring[a].point || ring[q].point == ring[b].point || ring[q].point == ring[c].point) continue;
      if (InTriangle(p[q], p[a], p[b], p[c])) ear = false;
    }
    // After a whole round without an ear (a degenerate or self-touching loop) the corner is cut
    // anyway, so that the work always ends.
    if (ear || misses >= count) {
      emit(ring[a], ring[b], ring[c]);
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(i % count));
      misses = 0;
      if (i >= left.size()) i = 0;
    } else {
      ++misses;
      i = (i + 1) % count;
    }
  }
  emit(ring[left[0]], ring[left[1]], ring[left[2]]);
  return true;
}

// ---- loading -----------------------------------------------------------------------------------

namespace {

// The entries from start[i] to the next start (the last one to total), as the neutral model
// reads its flat lists; false when they do not lie within total.
bool Span(const I64* start, I64 n, I64 i, I64 total, I64& begin, I64& end) {
  if (i < 0 || i >= n) return false;
  begin = start[i];
  end = i + 1 < n ? start[i + 1] : total;
  return begin >= 0 && begin <= end && end <= total;
}

}  // namespace

// The set's mesh is walked in place: a call per polygon, loop and corner, each handing out an
// array, cost more than the triangles they gave.
void G2SPolygonConverter::LoadPolygons(GxHandle set, const I64* polygons, int count, G2SPolygonSet& into) {
  if (!set || !polygons) return;
  int mode = -1;
  const bool withNormals = v3_GetPolygonSetNormalVectorMode(set, &mode) == 0 && (mode == 0 || mode == 1);
  GxPolygonSetMesh m;
  const bool mesh = v3_GetPolygonSetMesh(set, &m) == 0;
  if (mesh) {
    points_.Reserve(static_cast<std::size_t>(m.vertexCount));
    if (withNormals) normals_.Reserve(static_cast<std::size_t>(m.normalCount));
  }
  // Kept from polygon to polygon with their room: most polygons have one loop of three corners.
  std::vector<std::vector<Corner>>& loops = loops_;
  loops.clear();
  into.Triangles().reserve(into.Triangles().size() + static_cast<std::size_t>(count));
  for (int p = 0; p < count; ++p) {
    I64 loopBegin = 0, loopEnd = 0;
    bool whole = mesh && Span(m.polyLoopStart, m.polygonCount, polygons[p], m.loopCount, loopBegin, loopEnd);
    const std::size_t loopCount = whole ? static_cast<std::size_t>(loopEnd - loopBegin) : 0;
    loops.resize(loopCount);
    std::size_t used = 0;
    for (I64 l = loopBegin; whole && l < loopEnd; ++l) {
      I64 first = 0, last = 0;
      if (!Span(m.loopCornerStart, m.loopCount, l, m.cornerCount, first, last)) {
        whole = false;
        break;
      }
      std::vector<Corner>& loop = loops[used++];
      loop.clear();
      for (I64 c = first; c < last; ++c) {
        const I64 vertex = m.cornerVertex[c];
        // A corner that cannot be read is not placed at the origin: the polygon is left out.
        if (vertex < 0 || vertex >= m.vertexCount) {
          whole = false;
          break;
        }
        const double* at = m.vertices + vertex * 3;
        double xyz[3] = {at[0] * factor_, at[1] * factor_, at[2] * factor_};
        Corner corner{{xyz[0], xyz[1], xyz[2]}, points_.AddPoint(vertex, xyz), -1};
        if (corner.point < 0) {
          whole = false;
          break;
        }
        if (withNormals && c < m.normalCornerCount) {
          const I64 normal = m.cornerNormal[c];
          if (normal >= 0 && normal < m.normalCount) corner.normal = normals_.AddPoint(normal, m.normals + normal * 3);
        }
        loop.push_back(corner);
      }
    }
    if (!whole || !TriangulatePolygon(loops, into.Triangles())) into.CountSkipped();
  }
}

void G2SPolygonConverter::AddPolygonSet(GxHandle set) {
  G2SPolygonSet& into = sets_.emplace_back();
  int count = 0;
  I64* polygons = nullptr;
  AxFreeGuard<I64> guard(&polygons);
  if (set && v3_GetPolygonSetAllPolygonIndex(set, &count, &polygons) == 0 && count > 0)
    LoadPolygons(set, polygons, count, into);
}

void G2SPolygonConverter::AddPolygonSetFace(GxHandle set, GxHandle face) {
  G2SPolygonSet& into = sets_.emplace_back(face);
  if (!set || !face) return;
  I64 group = -1;
  if (v3_GetPolygonFacePolygonGroupIndex(face, &group) != 0) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "v3_GetPolygonFacePolygonGroupIndex failed");
    return;
  }
  int count = 0;
  I64* polygons = nullptr;
  AxFreeGuard<I64> guard(&polygons);
  if (v3_GetPolygonSetAllPolygonIndexInPolygonGroup(set, group, &count, &polygons) == 0 && count > 0)
    LoadPolygons(set, polygons, count, into);
}

std::int32_t G2SPolygonConverter::OutputIndexOfVertex(I64 vertex) const {
  const std::int32_t id = points_.GetLocalId(vertex);
  return id < 0 ? -1 : id + 1;
}

// ---- lists ---------------------------------------------------------------------------------------

void G2SPolygonConverter::CreatePositionCoordinates(stepkit::Aggregate& coords, bool planar) const {
  std::vector<double> xyz;
  xyz.reserve(points_.Size() * 3);
  for (std::size_t i = 0; i < points_.Size(); ++i) {
    const auto& p = points_.PointOf(static_cast<std::int32_t>(i));
    xyz.insert(xyz.end(), {p[0], p[1], planar ? 0.0 : p[2]});
  }
  coords.addRows(xyz.data(), 3, points_.Size());
}

bool G2SPolygonConverter::CreateTriangleIndexLists(const G2SPolygonSet& set, stepkit::Aggregate& triangles,
                                                   std::vector<I64>& pnindex) {
  pnindex.clear();
  if (set.Triangles().empty()) return false;
  position_.resize(points_.Size(), 0);
  std::vector<I64> corners;
  corners.reserve(set.Triangles().size() * 3);
  for (const G2STriangle& t : set.Triangles()) {
    for (std::int32_t id : t.points) {
      std::int32_t& at = position_[static_cast<std::size_t>(id)];
      if (at == 0) {
        pnindex.push_back(id + 1);
        at = static_cast<std::int32_t>(pnindex.size());
      }
      corners.push_back(static_cast<I64>(at));
    }
  }
  triangles.addRows(corners.data(), 3, set.Triangles().size());
  // The scratch is cleared where it was used, so that each face costs only its own points.
  for (I64 output : pnindex) position_[static_cast<std::size_t>(output - 1)] = 0;
  return true;
}

void G2SPolygonConverter::CreateNormals(const G2SPolygonSet& set, const std::vector<I64>& pnindex,
                                        stepkit::Aggregate& normals) const {
  if (pnindex.empty() || normals_.Size() == 0) return;
  // The first normal met for a point is the point's normal.
  std::unordered_map<std::int32_t, std::int32_t> normalOf;
  normalOf.reserve(pnindex.size());
  for (const G2STriangle& t : set.Triangles())
    for (int k = 0; k < 3; ++k)
      if (t.normals[static_cast<std::size_t>(k)] >= 0)
        normalOf.emplace(t.points[static_cast<std::size_t>(k)], t.normals[static_cast<std::size_t>(k)]);
  if (normalOf.size() != pnindex.size()) return;
  const std::int32_t first = normalOf.begin()->second;
  const bool one = std::all_of(normalOf.begin(), normalOf.end(), [&](const auto& e) { return e.second == first; });
  if (one) {
    normals.addRows(normals_.PointOf(first).data(), 3);
    return;
  }
  std::vector<double> xyz;
  xyz.reserve(pnindex.size() * 3);
  for (I64 output : pnindex) {
    const auto& n = normals_.PointOf(normalOf.at(static_cast<std::int32_t>(output - 1)));
    xyz.insert(xyz.end(), n.begin(), n.end());
  }
  normals.addRows(xyz.data(), 3, pnindex.size());
}
