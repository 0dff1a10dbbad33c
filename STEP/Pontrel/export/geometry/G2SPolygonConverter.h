// Turns polygon sets of the neutral model into the coordinate and index lists of tessellated
// geometry: one coordinates list per polygon volume (coincident points written once), and per
// polygon face the positions it uses (pnindex), its triangles and its normals.
//
// Polygons of more than three corners and polygons with holes are triangulated here (ear
// clipping in the polygon's plane, holes bridged into the outer loop), because a triangulated
// face holds triangles only. Normals are written for a face only when every point it uses has
// one: a partial list would not match the points.
//
// Use: load every face (or the whole set), then CreatePositionCoordinates, then per set
// CreateTriangleIndexLists and CreateNormals.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gux_types.h"

namespace stepkit {
class Aggregate;
}

// The distinct points (or normal vectors) of one volume, each keyed by its coordinates on a
// 1e-6 grid, so that points closer than that share one entry and the merge does not depend
// on the order the points come in.
class G2SPolygonPoint {
 public:
  static constexpr double kTolerance = 1e-6;
  G2SPolygonPoint() = default;
  virtual ~G2SPolygonPoint() = default;

  // Room for that many distinct points.
  void Reserve(std::size_t points);
  // Registers the neutral-model vertex (or normal) index with its point; the local id of the
  // point (0-based, in order of first registration), or -1 for a point that is not finite.
  std::int32_t AddPoint(std::int64_t vertex, const double xyz[3]);
  // -1 when the vertex is not registered.
  std::int32_t GetLocalId(std::int64_t vertex) const;
  std::size_t Size() const { return points_.size(); }
  const std::array<double, 3>& PointOf(std::int32_t localId) const { return points_[static_cast<std::size_t>(localId)]; }

 private:
  struct GridKey {
    std::int64_t x, y, z;
    bool operator==(const GridKey& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct GridHash {
    std::size_t operator()(const GridKey& k) const {
      std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
      h ^= static_cast<std::uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
      h ^= static_cast<std::uint64_t>(k.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  std::vector<std::array<double, 3>> points_;
  std::unordered_map<GridKey, std::int32_t, GridHash> byPoint_;
  // Vertex indices of a set run from 0 up: those below the room reserved are kept by position
  // (-1: not registered), any other in the map. A vertex is looked for in both, so the room
  // may grow between registrations.
  static constexpr std::size_t kMaxDense = std::size_t(1) << 26;
  std::int64_t denseLimit_ = 0;
  std::vector<std::int32_t> byDenseVertex_;
  std::unordered_map<std::int64_t, std::int32_t> byVertex_;
};

// One triangle of a face: three point local ids and, per corner, a normal local id (-1: none).
struct G2STriangle {
  std::array<std::int32_t, 3> points;
  std::array<std::int32_t, 3> normals;
};

// The triangles loaded in one load: one polygon face, or the whole set.
class G2SPolygonSet {
 public:
  explicit G2SPolygonSet(GxHandle face = nullptr) : face_(face) {}
  virtual ~G2SPolygonSet() = default;
  GxHandle GetFace() const { return face_; }
  const std::vector<G2STriangle>& Triangles() const { return triangles_; }
  std::vector<G2STriangle>& Triangles() { return triangles_; }
  // Polygons that could not be read whole (corners left out) or gave no triangle.
  std::size_t Skipped() const { return skipped_; }
  void CountSkipped() { ++skipped_; }

 private:
  GxHandle face_;
  std::vector<G2STriangle> triangles_;
  std::size_t skipped_ = 0;
};

// Triangles of one polygon: loops[0] is the outer loop, the others holes; each corner a point
// (already scaled) with its local id. Appends to out; false when nothing came of it.
struct G2SLoopCorner {
  std::array<double, 3> xyz;
  std::int32_t point;
  std::int32_t normal;
};
bool TriangulatePolygon(const std::vector<std::vector<G2SLoopCorner>>& loops, std::vector<G2STriangle>& out);

class G2SPolygonConverter {
 public:
  explicit G2SPolygonConverter(double lengthFactor) : factor_(lengthFactor) {}
  virtual ~G2SPolygonConverter() = default;
  G2SPolygonConverter(const G2SPolygonConverter&) = delete;
  G2SPolygonConverter& operator=(const G2SPolygonConverter&) = delete;

  // Every polygon of the set, as one load without a face.
  void AddPolygonSet(GxHandle set);
  // The polygons of the face's polygon group; the load is kept even when empty.
  void AddPolygonSetFace(GxHandle set, GxHandle face);

  const std::vector<G2SPolygonSet>& Sets() const { return sets_; }
  std::size_t PointCount() const { return points_.Size(); }
  // The output index (1-based position in the coordinates list) of a neutral vertex; -1 none.
  std::int32_t OutputIndexOfVertex(std::int64_t vertex) const;

  // position_coords: one triple per distinct point, in local-id order (output index = local
  // id + 1). planar: z written as 0.
  void CreatePositionCoordinates(stepkit::Aggregate& coords, bool planar = false) const;
  // The set's triangles as positions in pnindex, filling pnindex with output indices. False
  // when the set has no triangle.
  bool CreateTriangleIndexLists(const G2SPolygonSet& set, stepkit::Aggregate& triangles,
                                std::vector<std::int64_t>& pnindex);
  // The normals of the positions of pnindex: none unless every position has one, a single
  // one when all are the same.
  void CreateNormals(const G2SPolygonSet& set, const std::vector<std::int64_t>& pnindex,
                     stepkit::Aggregate& normals) const;

 private:
  void LoadPolygons(GxHandle set, const std::int64_t* polygons, int count, G2SPolygonSet& into);

  double factor_;
  G2SPolygonPoint points_;
  G2SPolygonPoint normals_;
  std::vector<G2SPolygonSet> sets_;
  // Scratch of LoadPolygons: the loops of the polygon being loaded.
  std::vector<std::vector<G2SLoopCorner>> loops_;
  // Scratch of CreateTriangleIndexLists: pnindex position of each point local id (0: none).
  std::vector<std::int32_t> position_;
};
