// Polygon representation: polygon volumes with their default polygon set and faces, polyline
// and point elements, and their presentation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "gux_poly.h"
#include "v3/v3_internal.h"

using namespace gux;
using namespace gux::v3;

namespace {

using I64 = std::int64_t;

GxCompRep* polygonRep(GxHandle h) { return repOfType(h, kPolygonRep); }

bool finite3(const double* p) { return p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

I64 count3(const GxDoubleList& xyz) { return static_cast<I64>(xyz.size() / 3); }

// Range [begin, end) of entry i in a start-offset list over a flat list of total size.
bool range(const GxInt64List& start, I64 i, std::size_t total, I64* begin, I64* end) {
  if (i < 0 || i >= static_cast<I64>(start.size())) return false;
  *begin = start[static_cast<std::size_t>(i)];
  *end = (i + 1 < static_cast<I64>(start.size())) ? start[static_cast<std::size_t>(i + 1)] : static_cast<I64>(total);
  return *begin >= 0 && *begin <= *end && *end <= static_cast<I64>(total);
}

int handOutIndices(const std::vector<I64>& v, int* count, I64** out) { return handOut<I64>(v, count, out); }

std::vector<I64> iota(I64 begin, I64 end) {
  std::vector<I64> v;
  for (I64 i = begin; i < end; ++i) v.push_back(i);
  return v;
}

// Checks the vertex and normal indices of one loop.
bool validLoop(const GxPolySet* s, int count, const I64* vertices, const I64* normals) {
  if (count < 1 || !vertices) return false;
  const I64 nv = count3(s->vertices);
  const I64 nn = count3(s->normals);
  for (int i = 0; i < count; ++i) {
    if (vertices[i] < 0 || vertices[i] >= nv) return false;
    if (normals && (normals[i] < 0 || normals[i] >= nn)) return false;
  }
  return true;
}

void appendLoop(GxPolySet* s, int count, const I64* vertices, const I64* normals) {
  s->loopCornerStart.push_back(static_cast<I64>(s->cornerVertex.size()));
  for (int i = 0; i < count; ++i) {
    s->cornerVertex.push_back(vertices[i]);
    s->cornerNormal.push_back(normals ? normals[i] : -1);
  }
}

I64 appendPolygon(GxPolySet* s, int count, const I64* vertices, const I64* normals) {
  s->polyLoopStart.push_back(static_cast<I64>(s->loopCornerStart.size()));
  appendLoop(s, count, vertices, normals);
  return static_cast<I64>(s->polyLoopStart.size()) - 1;
}

// The corner (polygon, loop, corner) as a position in the flat corner list, or -1.
I64 cornerAt(const GxPolySet* s, I64 polygon, I64 loop, I64 corner) {
  I64 lb, le, cb, ce;
  if (!range(s->polyLoopStart, polygon, s->loopCornerStart.size(), &lb, &le)) return -1;
  if (loop < 0 || lb + loop >= le) return -1;
  if (!range(s->loopCornerStart, lb + loop, s->cornerVertex.size(), &cb, &ce)) return -1;
  if (corner < 0 || cb + corner >= ce) return -1;
  return cb + corner;
}

// Triangles of a fan or strip over n = triangles + 2 vertices. Strips alternate the
// orientation so that every triangle keeps the winding of the first.
int addTriangles(GxHandle h, int triangles, const I64* vertices, const I64* normals, bool strip, I64* index) {
  if (index) *index = -1;
  auto* s = cast<GxPolySet>(h);
  if (!s || triangles < 1 || !vertices) return 1;
  if (!validLoop(s, triangles + 2, vertices, normals)) return 2;
  const I64 first = static_cast<I64>(s->polyLoopStart.size());
  for (int t = 0; t < triangles; ++t) {
    int a, b, c;
    if (!strip) {
      a = 0, b = t + 1, c = t + 2;
    } else if (t % 2 == 0) {
      a = t, b = t + 1, c = t + 2;
    } else {
      a = t + 1, b = t, c = t + 2;
    }
    const I64 v[3] = {vertices[a], vertices[b], vertices[c]};
    const I64 n[3] = {normals ? normals[a] : -1, normals ? normals[b] : -1, normals ? normals[c] : -1};
    appendPolygon(s, 3, v, normals ? n : nullptr);
  }
  auto& firsts = strip ? s->stripFirst : s->fanFirst;
  auto& counts = strip ? s->stripCount : s->fanCount;
  firsts.push_back(first);
  counts.push_back(triangles);
  if (index) *index = static_cast<I64>(firsts.size()) - 1;
  return 0;
}

int trianglesOf(GxHandle h, I64 i, bool strip, int* count, I64** polygons) {
  if (!count || !polygons) return 1;
  *count = 0;
  *polygons = nullptr;
  auto* s = cast<GxPolySet>(h);
  if (!s) return 2;
  const auto& firsts = strip ? s->stripFirst : s->fanFirst;
  const auto& counts = strip ? s->stripCount : s->fanCount;
  if (i < 0 || i >= static_cast<I64>(firsts.size()) || firsts.size() != counts.size()) return 3;
  const I64 first = firsts[static_cast<std::size_t>(i)];
  const I64 n = counts[static_cast<std::size_t>(i)];
  if (first < 0 || n < 0 || first + n > static_cast<I64>(s->polyLoopStart.size())) return 4;
  return handOutIndices(iota(first, first + n), count, polygons);
}

}  // namespace

// ---- volumes and faces -----------------------------------------------------------------------
int v3_CreatePolygonRepVolume(GxHandle h, GxHandle* volume) {
  gux::noteWrite(__func__);
  if (!volume) return 1;
  *volume = nullptr;
  GxCompRep* r = polygonRep(h);
  if (!r) return 2;
  auto* v = create<GxPolyVolume>(r);
  if (!v) return 3;
  v->rep = r;
  r->volumes.push_back(v);
  *volume = v;
  return 0;
}

int v3_GetPolygonRepAllVolume(GxHandle h, int* count, GxHandle** volumes) {
  if (!count || !volumes) return 1;
  *count = 0;
  *volumes = nullptr;
  GxCompRep* r = polygonRep(h);
  if (!r) return 2;
  return handOutObjects(liveObjectsOf(r->volumes), count, volumes);
}

int v3_InitializePolygonVolumeByDefaultPolygonSet(GxHandle h, int mode, GxHandle* set) {
  gux::noteWrite(__func__);
  if (!set) return 1;
  *set = nullptr;
  auto* v = cast<GxPolyVolume>(h);
  if (!v) return 2;
  if (!alive(v->set)) {
    auto* s = create<GxPolySet>(v);
    if (!s) return 3;
    s->volume = v;
    s->mode = mode;
    v->set = s;
  }
  *set = v->set;
  return 0;
}

int v3_GetPolygonVolumePolygonSet(GxHandle h, GxHandle* set) {
  if (!set) return 1;
  *set = nullptr;
  auto* v = cast<GxPolyVolume>(h);
  if (!v || !alive(v->set)) return 2;
  *set = v->set;
  return 0;
}

int v3_GetPolygonVolumeName(GxHandle h, int n, int* len, char* buf) {
  auto* v = cast<GxPolyVolume>(h);
  if (!v) {
    if (len) *len = 0;
    return 1;
  }
  return getText(v->name, n, len, buf);
}

int v3_SetPolygonVolumeName(GxHandle h, const char* name) {
  gux::noteWrite(__func__);
  auto* v = cast<GxPolyVolume>(h);
  return v ? setText(v->name, name) : 1;
}

int v3_GetPolygonVolumeOrgOpenCloseFlag(GxHandle h, int* flag) {
  auto* v = cast<GxPolyVolume>(h);
  if (!v || !flag) return 1;
  if (v->orgClosed >= 0) {
    *flag = v->orgClosed ? 1 : 0;
    return 0;
  }
  // Not recorded by the source: a volume whose polygons leave no free edge is closed.
  *flag = 0;
  auto* s = cast<GxPolySet>(v->set);
  if (!s || s->polyLoopStart.empty()) return 0;
  int loops = 0;
  int* sizes = nullptr;
  I64* vertices = nullptr;
  if (v3_GetPolygonSetAllFreeEdgeLoops(s, 1, &loops, &sizes, &vertices) != 0) return 0;
  std::free(sizes);
  std::free(vertices);
  *flag = loops == 0 ? 1 : 0;
  return 0;
}

int v3_GetPolygonVolumeAllFace(GxHandle h, int* count, GxHandle** faces) {
  if (!count || !faces) return 1;
  *count = 0;
  *faces = nullptr;
  auto* v = cast<GxPolyVolume>(h);
  if (!v) return 2;
  return handOutObjects(liveObjectsOf(v->faces), count, faces);
}

int v3_CreatePolygonVolumeFace(GxHandle h, I64 group, GxHandle* face) {
  gux::noteWrite(__func__);
  if (!face) return 1;
  *face = nullptr;
  auto* v = cast<GxPolyVolume>(h);
  if (!v || !alive(v->set)) return 2;
  if (group < 0 || group >= static_cast<I64>(v->set->groupStart.size())) return 3;
  auto* f = create<GxPolyFace>(v);
  if (!f) return 4;
  f->volume = v;
  f->group = group;
  v->faces.push_back(f);
  *face = f;
  return 0;
}

int v3_GetPolygonFacePolygonGroupIndex(GxHandle h, I64* group) {
  auto* f = cast<GxPolyFace>(h);
  if (!f || !group || f->group < 0) return 1;
  *group = f->group;
  return 0;
}

int v3_GetPolygonFaceVolume(GxHandle h, GxHandle* volume) {
  if (!volume) return 1;
  *volume = nullptr;
  auto* f = cast<GxPolyFace>(h);
  if (!f || !alive(f->volume)) return 2;
  *volume = f->volume;
  return 0;
}

GxHandle v3_GetPolygonFaceVolume(GxHandle h) {
  GxHandle v = nullptr;
  v3_GetPolygonFaceVolume(h, &v);
  return v;
}

GxHandle v3_CastPolygonFaceToElement(GxHandle h) { return cast<GxPolyFace>(h); }

// ---- default polygon sets --------------------------------------------------------------------
int v3_CreateDefaultPolygonSet(int mode, GxHandle* set) {
  gux::noteWrite(__func__);
  if (!set) return 1;
  auto* s = create<GxPolySet>(model());
  if (!s) {
    *set = nullptr;
    return 2;
  }
  s->mode = mode;
  *set = s;
  return 0;
}

int v3_DeleteDefaultPolygonSet(GxHandle h) {
  gux::noteWrite(__func__);
  auto* s = cast<GxPolySet>(h);
  if (!s || s->volume) return 1;  // a volume's own set goes with the volume
  destroy(s);
  return 0;
}

GxHandle v3_CastDefaultPolygonSetToPolygonSet(GxHandle h) { return cast<GxPolySet>(h); }

int v3_ReserveDefaultPolygonSet(GxHandle h, I64 vertexCount, I64 normalCount) {
  gux::noteWrite(__func__);
  auto* s = cast<GxPolySet>(h);
  if (!s || vertexCount < 0 || normalCount < 0) return 1;
  const auto room = [](GxDoubleList& xyz, I64 more) {
    const auto more3 = static_cast<std::size_t>(more);
    if (more3 > (xyz.max_size() - xyz.size()) / 3) return false;
    xyz.reserve(xyz.size() + 3 * more3);
    return true;
  };
  return room(s->vertices, vertexCount) && room(s->normals, normalCount) ? 0 : 2;
}

int v3_AddDefaultPolygonSetVertex(GxHandle h, const double xyz[3], I64* index) {
  gux::noteWrite(__func__);
  auto* s = cast<GxPolySet>(h);
  if (!s || !finite3(xyz)) return 1;
  s->vertices.insert(s->vertices.end(), xyz, xyz + 3);
  if (index) *index = count3(s->vertices) - 1;
  return 0;
}

int v3_AddDefaultPolygonSetVector(GxHandle h, const double xyz[3], I64* index) {
  gux::noteWrite(__func__);
  auto* s = cast<GxPolySet>(h);
  if (!s || !finite3(xyz)) return 1;
  s->normals.insert(s->normals.end(), xyz, xyz + 3);
  if (index) *index = count3(s->normals) - 1;
  return 0;
}

int v3_AddDefaultPolygonSetPolygon(GxHandle h, int count, const I64* vertices, const I64* normals, I64* polygon) {
  gux::noteWrite(__func__);
  if (polygon) *polygon = -1;
  auto* s = cast<GxPolySet>(h);
  if (!s || !validLoop(s, count, vertices, normals)) return 1;
  const I64 p = appendPolygon(s, count, vertices, normals);
  if (polygon) *polygon = p;
  return 0;
}

int v3_AddDefaultPolygonSetInnerLoopToLastPolygon(GxHandle h, int count, const I64* vertices, const I64* normals,
                                                  I64* loop) {
  gux::noteWrite(__func__);
  if (loop) *loop = -1;
  auto* s = cast<GxPolySet>(h);
  if (!s || s->polyLoopStart.empty() || !validLoop(s, count, vertices, normals)) return 1;
  appendLoop(s, count, vertices, normals);
  if (loop) *loop = static_cast<I64>(s->loopCornerStart.size()) - 1 - s->polyLoopStart.back();
  return 0;
}

int v3_AddDefaultPolygonSetTriFan(GxHandle h, int triangles, const I64* vertices, const I64* normals, I64* fan) {
  gux::noteWrite(__func__);
  return addTriangles(h, triangles, vertices, normals, false, fan);
}

int v3_AddDefaultPolygonSetTriStrip(GxHandle h, int triangles, const I64* vertices, const I64* normals, I64* strip) {
  gux::noteWrite(__func__);
  return addTriangles(h, triangles, vertices, normals, true, strip);
}

int v3_AddDefaultPolygonSetPolygonGroup(GxHandle h, int count, const I64* polygons, I64* group) {
  gux::noteWrite(__func__);
  if (group) *group = -1;
  auto* s = cast<GxPolySet>(h);
  if (!s || count < 1 || !polygons) return 1;
  const I64 np = static_cast<I64>(s->polyLoopStart.size());
  for (int i = 0; i < count; ++i)
    if (polygons[i] < 0 || polygons[i] >= np) return 2;
  s->groupStart.push_back(static_cast<I64>(s->groupPolygons.size()));
  s->groupPolygons.insert(s->groupPolygons.end(), polygons, polygons + count);
  if (group) *group = static_cast<I64>(s->groupStart.size()) - 1;
  return 0;
}

int v3_GetPolygonSetTriFanPolygon(GxHandle h, I64 fan, int* count, I64** polygons) {
  return trianglesOf(h, fan, false, count, polygons);
}

int v3_GetPolygonSetTriStripPolygon(GxHandle h, I64 strip, int* count, I64** polygons) {
  return trianglesOf(h, strip, true, count, polygons);
}

int v3_GetPolygonSetAllPolygonIndex(GxHandle h, int* count, I64** polygons) {
  if (!count || !polygons) return 1;
  *count = 0;
  *polygons = nullptr;
  auto* s = cast<GxPolySet>(h);
  if (!s) return 2;
  return handOutIndices(iota(0, static_cast<I64>(s->polyLoopStart.size())), count, polygons);
}

int v3_GetPolygonSetAllPolygonIndexInPolygonGroup(GxHandle h, I64 group, int* count, I64** polygons) {
  if (!count || !polygons) return 1;
  *count = 0;
  *polygons = nullptr;
  auto* s = cast<GxPolySet>(h);
  I64 b, e;
  if (!s || !range(s->groupStart, group, s->groupPolygons.size(), &b, &e)) return 2;
  if (b < 0 || e > static_cast<I64>(s->groupPolygons.size()) || b > e) return 3;
  return handOutIndices(std::vector<I64>(s->groupPolygons.begin() + b, s->groupPolygons.begin() + e), count,
                        polygons);
}

int v3_GetPolygonSetAllLoopIndexInPolygon(GxHandle h, I64 polygon, int* count, I64** loops) {
  if (!count || !loops) return 1;
  *count = 0;
  *loops = nullptr;
  auto* s = cast<GxPolySet>(h);
  I64 b, e;
  if (!s || !range(s->polyLoopStart, polygon, s->loopCornerStart.size(), &b, &e) || b > e) return 2;
  return handOutIndices(iota(0, e - b), count, loops);
}

int v3_GetPolygonSetAllTVertexIndexInLoop(GxHandle h, I64 polygon, I64 loop, int* count, I64** corners) {
  if (!count || !corners) return 1;
  *count = 0;
  *corners = nullptr;
  auto* s = cast<GxPolySet>(h);
  I64 lb, le, cb, ce;
  if (!s || !range(s->polyLoopStart, polygon, s->loopCornerStart.size(), &lb, &le)) return 2;
  if (loop < 0 || lb + loop >= le) return 3;
  if (!range(s->loopCornerStart, lb + loop, s->cornerVertex.size(), &cb, &ce) || cb > ce) return 4;
  return handOutIndices(iota(0, ce - cb), count, corners);
}

int v3_GetPolygonSetTVertexVertexIndex(GxHandle h, I64 polygon, I64 loop, I64 corner, I64* vertex) {
  auto* s = cast<GxPolySet>(h);
  if (!s || !vertex) return 1;
  const I64 at = cornerAt(s, polygon, loop, corner);
  if (at < 0 || at >= static_cast<I64>(s->cornerVertex.size())) return 2;
  *vertex = s->cornerVertex[static_cast<std::size_t>(at)];
  return 0;
}

int v3_GetPolygonSetTVertexNormalVectorIndex(GxHandle h, I64 polygon, I64 loop, I64 corner, I64* normal) {
  auto* s = cast<GxPolySet>(h);
  if (!s || !normal) return 1;
  const I64 at = cornerAt(s, polygon, loop, corner);
  if (at < 0 || at >= static_cast<I64>(s->cornerNormal.size())) return 2;
  const I64 n = s->cornerNormal[static_cast<std::size_t>(at)];
  if (n < 0) return 3;
  *normal = n;
  return 0;
}

int v3_GetPolygonSetVertexCoord(GxHandle h, I64 vertex, double xyz[3]) {
  auto* s = cast<GxPolySet>(h);
  if (!s || !xyz || vertex < 0 || vertex >= count3(s->vertices)) return 1;
  std::copy_n(s->vertices.begin() + vertex * 3, 3, xyz);
  return 0;
}

int v3_GetPolygonSetVector(GxHandle h, I64 normal, double xyz[3]) {
  auto* s = cast<GxPolySet>(h);
  if (!s || !xyz || normal < 0 || normal >= count3(s->normals)) return 1;
  std::copy_n(s->normals.begin() + normal * 3, 3, xyz);
  return 0;
}

int v3_GetPolygonSetMesh(GxHandle h, GxPolygonSetMesh* mesh) {
  auto* s = cast<GxPolySet>(h);
  if (!s || !mesh) return 1;
  auto size = [](const auto& list) { return static_cast<I64>(list.size()); };
  *mesh = {s->vertices.data(),      count3(s->vertices),   s->normals.data(),          count3(s->normals),
           s->polyLoopStart.data(), size(s->polyLoopStart), s->loopCornerStart.data(), size(s->loopCornerStart),
           s->cornerVertex.data(),  size(s->cornerVertex),  s->cornerNormal.data(),    size(s->cornerNormal)};
  return 0;
}

int v3_GetPolygonSetNormalVectorMode(GxHandle h, int* mode) {
  auto* s = cast<GxPolySet>(h);
  if (!s || !mode) return 1;
  *mode = s->mode;
  return 0;
}

namespace {
struct FreeEdgeScratch {
  std::vector<std::pair<I64, I64>> directed;
  std::vector<std::size_t> first, next;
  std::vector<I64> higher;
};
}  // namespace

int v3_GetPolygonSetAllFreeEdgeLoops(GxHandle h, int, int* loopCount, int** sizes, I64** vertices) {
  if (!loopCount || !sizes || !vertices) return 1;
  *loopCount = 0;
  *sizes = nullptr;
  *vertices = nullptr;
  auto* s = cast<GxPolySet>(h);
  if (!s) return 2;
  // Count every undirected edge of every loop; keep the directed edges used once. The edges are
  // filed by their lower vertex (a counting sort over the vertex pool), so that a closed mesh,
  // which every closure test asks about, costs two passes and no tree node per edge.
  // The working lists live on between calls: a mesh model asks this of every volume, and lists
  // made afresh each time would fault in new pages for every one.
  thread_local FreeEdgeScratch scratch;
  auto& directed = scratch.directed;
  directed.clear();
  directed.reserve(s->cornerVertex.size());
  const I64 vertexCount = static_cast<I64>(s->vertices.size() / 3);
  bool inPool = true;
  for (std::size_t l = 0; l < s->loopCornerStart.size(); ++l) {
    I64 b, e;
    if (!range(s->loopCornerStart, static_cast<I64>(l), s->cornerVertex.size(), &b, &e) || e - b < 2) continue;
    for (I64 c = b; c < e; ++c) {
      const I64 u = s->cornerVertex[static_cast<std::size_t>(c)];
      const I64 v = s->cornerVertex[static_cast<std::size_t>(c + 1 < e ? c + 1 : b)];
      if (u == v) continue;
      inPool = inPool && u >= 0 && v >= 0 && u < vertexCount && v < vertexCount;
      directed.push_back({u, v});
    }
  }
  // Edges filed under their lower vertex: first[lo] .. first[lo + 1] hold their higher vertices.
  // A set naming vertices outside its pool (damaged) is searched in a sorted copy instead.
  const std::size_t keys = inPool ? static_cast<std::size_t>(vertexCount) : 1;
  auto& first = scratch.first;
  first.assign(keys + 1, 0);
  auto& higher = scratch.higher;
  higher.resize(directed.size());
  auto key = [&](I64 u, I64 v) { return inPool ? static_cast<std::size_t>(std::min(u, v)) : 0; };
  for (const auto& [u, v] : directed) ++first[key(u, v) + 1];
  for (std::size_t k = 0; k < keys; ++k) first[k + 1] += first[k];
  {
    auto& next = scratch.next;
    next.assign(first.begin(), first.end() - 1);
    for (const auto& [u, v] : directed) higher[next[key(u, v)]++] = inPool ? std::max(u, v) : -1;
  }
  std::vector<std::pair<I64, I64>> sorted;  // the undirected edges of a damaged set
  if (!inPool) {
    for (const auto& [u, v] : directed) sorted.push_back({std::min(u, v), std::max(u, v)});
    std::sort(sorted.begin(), sorted.end());
  }
  auto usedOnce = [&](I64 u, I64 v) {
    if (!inPool) {
      const auto [lo, hi] = std::equal_range(sorted.begin(), sorted.end(), std::pair{std::min(u, v), std::max(u, v)});
      return hi - lo == 1;
    }
    const std::size_t k = key(u, v);
    return std::count(higher.begin() + static_cast<std::ptrdiff_t>(first[k]),
                      higher.begin() + static_cast<std::ptrdiff_t>(first[k + 1]), std::max(u, v)) == 1;
  };
  std::multimap<I64, std::pair<I64, std::size_t>> from;  // start vertex -> (end, edge number)
  for (std::size_t i = 0; i < directed.size(); ++i) {
    auto [u, v] = directed[i];
    if (usedOnce(u, v)) from.insert({u, {v, i}});
  }
  if (from.empty()) return 0;
  // Chain the free edges into closed loops, in the order the edges were met.
  std::vector<int> loopSizes;
  std::vector<I64> all;
  std::vector<bool> used(directed.size(), false);
  for (std::size_t i = 0; i < directed.size(); ++i) {
    auto [u0, v0] = directed[i];
    if (used[i] || !usedOnce(u0, v0)) continue;
    std::vector<I64> loop{u0};
    used[i] = true;
    I64 cur = v0;
    bool closed = false;
    while (true) {
      if (cur == u0) {
        closed = true;
        break;
      }
      loop.push_back(cur);
      bool found = false;
      for (auto [it, end] = from.equal_range(cur); it != end; ++it)
        if (!used[it->second.second]) {
          used[it->second.second] = true;
          cur = it->second.first;
          found = true;
          break;
        }
      if (!found) break;
    }
    if (!closed) continue;  // an open chain is no loop
    loopSizes.push_back(static_cast<int>(loop.size()));
    all.insert(all.end(), loop.begin(), loop.end());
  }
  if (loopSizes.empty()) return 0;
  int n = 0;
  if (handOut<int>(loopSizes, &n, sizes) != 0) return 3;
  if (handOutIndices(all, &n, vertices) != 0) {
    std::free(*sizes);
    *sizes = nullptr;
    return 3;
  }
  *loopCount = static_cast<int>(loopSizes.size());
  return 0;
}

// ---- polyline and point elements -------------------------------------------------------------
int v3_CreatePolygonRepPolylineElement(GxHandle h, int mode, GxHandle* element) {
  gux::noteWrite(__func__);
  if (!element) return 1;
  *element = nullptr;
  GxCompRep* r = polygonRep(h);
  if (!r) return 2;
  auto* e = create<GxPolylineElement>(r);
  if (!e) return 3;
  e->rep = r;
  e->mode = mode;
  r->polylines.push_back(e);
  *element = e;
  return 0;
}

int v3_GetPolygonRepAllPolylineElement(GxHandle h, int* count, GxHandle** elements) {
  if (!count || !elements) return 1;
  *count = 0;
  *elements = nullptr;
  GxCompRep* r = polygonRep(h);
  if (!r) return 2;
  return handOutObjects(liveObjectsOf(r->polylines), count, elements);
}

int v3_AddPolylineElementPolyline(GxHandle h, I64* polyline) {
  gux::noteWrite(__func__);
  auto* e = cast<GxPolylineElement>(h);
  if (!e) return 1;
  e->lineStart.push_back(static_cast<I64>(e->lineVertices.size()));
  if (polyline) *polyline = static_cast<I64>(e->lineStart.size()) - 1;
  return 0;
}

int v3_AddPolylineElementVertex(GxHandle h, const double xyz[3], I64* vertex) {
  gux::noteWrite(__func__);
  auto* e = cast<GxPolylineElement>(h);
  if (!e || !finite3(xyz)) return 1;
  e->vertices.insert(e->vertices.end(), xyz, xyz + 3);
  if (vertex) *vertex = count3(e->vertices) - 1;
  return 0;
}

int v3_AddPolylineElementVertexIndexForLastPolyline(GxHandle h, I64 vertex) {
  gux::noteWrite(__func__);
  auto* e = cast<GxPolylineElement>(h);
  if (!e || e->lineStart.empty() || vertex < 0 || vertex >= count3(e->vertices)) return 1;
  e->lineVertices.push_back(vertex);
  return 0;
}

int v3_GetPolylineElementAllPolylineIndex(GxHandle h, int* count, I64** polylines) {
  if (!count || !polylines) return 1;
  *count = 0;
  *polylines = nullptr;
  auto* e = cast<GxPolylineElement>(h);
  if (!e) return 2;
  return handOutIndices(iota(0, static_cast<I64>(e->lineStart.size())), count, polylines);
}

int v3_GetPolylineElementAllVertexIndex(GxHandle h, int* count, I64** vertices) {
  if (!count || !vertices) return 1;
  *count = 0;
  *vertices = nullptr;
  auto* e = cast<GxPolylineElement>(h);
  if (!e) return 2;
  return handOutIndices(iota(0, count3(e->vertices)), count, vertices);
}

int v3_GetPolylineElementAllVertexIndexInPolyline(GxHandle h, I64 polyline, int* count, I64** positions) {
  if (!count || !positions) return 1;
  *count = 0;
  *positions = nullptr;
  auto* e = cast<GxPolylineElement>(h);
  I64 b, end;
  if (!e || !range(e->lineStart, polyline, e->lineVertices.size(), &b, &end) || b > end ||
      end > static_cast<I64>(e->lineVertices.size()))
    return 2;
  std::vector<I64> v;
  for (I64 i = b; i < end; ++i) v.push_back(e->lineVertices[static_cast<std::size_t>(i)] + 1);
  return handOutIndices(v, count, positions);
}

int v3_GetPolylineElementVertexCoord(GxHandle h, I64 vertex, double xyz[3]) {
  auto* e = cast<GxPolylineElement>(h);
  if (!e || !xyz || vertex < 0 || vertex >= count3(e->vertices)) return 1;
  std::copy_n(e->vertices.begin() + vertex * 3, 3, xyz);
  return 0;
}

int v3_CreatePolygonRepPointElement(GxHandle h, GxHandle* element) {
  gux::noteWrite(__func__);
  if (!element) return 1;
  *element = nullptr;
  GxCompRep* r = polygonRep(h);
  if (!r) return 2;
  auto* e = create<GxPointElement>(r);
  if (!e) return 3;
  e->rep = r;
  r->points.push_back(e);
  *element = e;
  return 0;
}

int v3_GetPolygonRepAllPointElement(GxHandle h, int* count, GxHandle** elements) {
  if (!count || !elements) return 1;
  *count = 0;
  *elements = nullptr;
  GxCompRep* r = polygonRep(h);
  if (!r) return 2;
  return handOutObjects(liveObjectsOf(r->points), count, elements);
}

int v3_AddPointElementPoint(GxHandle h, const double xyz[3]) {
  gux::noteWrite(__func__);
  auto* e = cast<GxPointElement>(h);
  if (!e || !finite3(xyz)) return 1;
  e->points.insert(e->points.end(), xyz, xyz + 3);
  return 0;
}

int v3_GetPointElementAllPoint(GxHandle h, int* count, double** xyz) {
  if (!count || !xyz) return 1;
  *count = 0;
  *xyz = nullptr;
  auto* e = cast<GxPointElement>(h);
  if (!e) return 2;
  int n = 0;
  std::vector<double> points(e->points.begin(), e->points.begin() + count3(e->points) * 3);
  if (handOut<double>(points, &n, xyz) != 0) return 3;
  *count = n / 3;
  return 0;
}

// ---- presentation ----------------------------------------------------------------------------
namespace {

template <class K> int getLayer(GxHandle h, int* layer) {
  auto* o = cast<K>(h);
  if (!o || !layer) return 1;
  *layer = o->layer;
  return 0;
}
template <class K> int setLayer(GxHandle h, int layer) {
  auto* o = cast<K>(h);
  if (!o) return 1;
  o->layer = layer < 0 ? -1 : layer;
  return 0;
}
template <class K> int getDisplay(GxHandle h, int* display) {
  auto* o = cast<K>(h);
  if (!o || !display) return 1;
  *display = o->display;
  return 0;
}
template <class K> int setDisplay(GxHandle h, int display) {
  auto* o = cast<K>(h);
  if (!o) return 1;
  o->display = display;
  return 0;
}
template <class K> int getColour(GxHandle h, void* record) {
  auto* o = cast<K>(h);
  if (!o || !record) return 1;
  std::memcpy(record, o->colour.data(), o->colour.size());
  return 0;
}
template <class K> int setColour(GxHandle h, const void* record) {
  auto* o = cast<K>(h);
  if (!o) return 1;
  setRecord(o->colour, record);
  return 0;
}

}  // namespace

int v3_GetPolygonVolumeLayer(GxHandle h, int* v) { return getLayer<GxPolyVolume>(h, v); }
int v3_SetPolygonVolumeLayer(GxHandle h, int v) { gux::noteWrite(__func__); return setLayer<GxPolyVolume>(h, v); }
int v3_GetPolygonVolumeDisplay(GxHandle h, int* v) { return getDisplay<GxPolyVolume>(h, v); }
int v3_SetPolygonVolumeDisplay(GxHandle h, int v) { gux::noteWrite(__func__); return setDisplay<GxPolyVolume>(h, v); }
int v3_GetPolygonVolumeColor(GxHandle h, void* r) { return getColour<GxPolyVolume>(h, r); }
int v3_SetPolygonVolumeColor(GxHandle h, const void* r) { gux::noteWrite(__func__); return setColour<GxPolyVolume>(h, r); }
int v3_GetPolygonFaceLayer(GxHandle h, int* v) { return getLayer<GxPolyFace>(h, v); }
int v3_SetPolygonFaceLayer(GxHandle h, int v) { gux::noteWrite(__func__); return setLayer<GxPolyFace>(h, v); }
int v3_GetPolygonFaceDisplay(GxHandle h, int* v) { return getDisplay<GxPolyFace>(h, v); }
int v3_SetPolygonFaceDisplay(GxHandle h, int v) { gux::noteWrite(__func__); return setDisplay<GxPolyFace>(h, v); }
int v3_GetPolygonFaceColor(GxHandle h, void* r) { return getColour<GxPolyFace>(h, r); }
int v3_SetPolygonFaceColor(GxHandle h, const void* r) { gux::noteWrite(__func__); return setColour<GxPolyFace>(h, r); }
int v3_GetPolylineElementLayer(GxHandle h, int* v) { return getLayer<GxPolylineElement>(h, v); }
int v3_SetPolylineElementLayer(GxHandle h, int v) { gux::noteWrite(__func__); return setLayer<GxPolylineElement>(h, v); }
int v3_GetPolylineElementDisplay(GxHandle h, int* v) { return getDisplay<GxPolylineElement>(h, v); }
int v3_SetPolylineElementDisplay(GxHandle h, int v) { gux::noteWrite(__func__); return setDisplay<GxPolylineElement>(h, v); }
int v3_GetPolylineElementColor(GxHandle h, void* r) { return getColour<GxPolylineElement>(h, r); }
int v3_SetPolylineElementColor(GxHandle h, const void* r) { gux::noteWrite(__func__); return setColour<GxPolylineElement>(h, r); }
int v3_GetPointElementLayer(GxHandle h, int* v) { return getLayer<GxPointElement>(h, v); }
int v3_SetPointElementLayer(GxHandle h, int v) { gux::noteWrite(__func__); return setLayer<GxPointElement>(h, v); }
int v3_GetPointElementDisplay(GxHandle h, int* v) { return getDisplay<GxPointElement>(h, v); }
int v3_SetPointElementDisplay(GxHandle h, int v) { gux::noteWrite(__func__); return setDisplay<GxPointElement>(h, v); }
int v3_GetPointElementColor(GxHandle h, void* r) { return getColour<GxPointElement>(h, r); }
int v3_SetPointElementColor(GxHandle h, const void* r) { gux::noteWrite(__func__); return setColour<GxPointElement>(h, r); }
