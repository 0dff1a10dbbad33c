// Triangulated tessellation (triangulated and complex triangulated faces and surface sets) read
// into de-duplicated points and normals and polygons that refer to them by their position in
// the STEP item, then written into one neutral-model default polygon set.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <utility>
#include <vector>

#include "PointToleranceLess.h"
#include "gux_types.h"

struct S2GRunContext;

namespace stepkit {
class Instance;
}

// One polygon: 0 plain polygon, 1 triangle strip, 2 triangle fan; 1-based positions in the
// item's point list and normal list.
struct S2GPolygon {
  int Type = 0;
  std::vector<int> PointPositions;
  std::vector<int> NormalPositions;
};

struct S2GPolygonSet {
  stepkit::Instance* Item = nullptr;
  std::vector<S2GPolygon> Polygons;
};

// Registry of unique vectors: coordinates within 1e-6 share one index. Items that read the
// same coordinates list (with the same placement) share their positions.
class S2GPolygonPoint {
 public:
  using Entity = stepkit::Instance*;
  S2GPolygonPoint() = default;
  S2GPolygonPoint(S2GPolygonPoint&&) = default;
  // Assigned, the map would give its nodes back to a pool already gone.
  S2GPolygonPoint& operator=(S2GPolygonPoint&&) = delete;
  // False when (item, position) is registered already, or the position is negative.
  bool AddPoint(Entity item, int position, const std::array<double, 3>& xyz);
  void SetListId(Entity item, int listId) {
    listOfItem_[item] = listId;
    if (item == lastItem_) lastListId_ = listId;
  }
  // listKey: the coordinates list and the placement it was read with.
  void RegisterCoordinatesList(Entity item, std::pair<uint64_t, uint64_t> listKey);
  int FindCoordinatesList(std::pair<uint64_t, uint64_t> listKey) const;
  bool IsRegistered(Entity item, int position) const { return GetPointIndex(item, position) >= 0; }
  int GetPointIndex(Entity item, int position) const;
  int FindPointIndex(const std::array<double, 3>& xyz) const;
  // The first index given for a point is kept.
  void SetPolygonSetIndex(int pointIndex, int64_t index);
  bool HasPolygonSetIndex(Entity item, int position) const { return GetPolygonSetIndex(item, position) >= 0; }
  int64_t GetPolygonSetIndex(Entity item, int position) const;
  // An item's positions, found once for all the positions its polygons name (null: none).
  // Positions are 1-based places in a list held in memory: a vector indexed by them, -1 where
  // none was registered.
  using Positions = std::vector<int>;  // position -> point index
  const Positions* PositionsOf(Entity item) const;
  int64_t GetPolygonSetIndex(const Positions* positions, int position) const;
  static int GetPointIndex(const Positions* positions, int position);
  const std::vector<std::array<double, 3>>& Points() const { return points_; }

 private:
  std::vector<std::array<double, 3>> points_;                         // point index -> xyz
  // The points' nodes are only ever added: they come from one pool and go with it at once. The
  // pool moves with the registry (a move keeps the map's nodes and their pool).
  std::unique_ptr<std::pmr::monotonic_buffer_resource> nodes_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
  std::pmr::map<std::array<double, 3>, int, PointToleranceLess> byCoordinates_{nodes_.get()};
  std::map<Entity, int> listOfItem_;                                  // item -> list id
  Entity lastItem_ = nullptr;                                         // the item AddPoint met last
  int lastListId_ = 0;                                                // and its list id
  std::vector<Positions> lists_;                                      // list id -> position -> point
  std::vector<int64_t> setIndex_;                                     // point index -> set index, -1
  std::map<std::pair<uint64_t, uint64_t>, int> listOfCoordinates_;
};

class S2GPolygonConverter {
 public:
  using Entity = stepkit::Instance*;

  // One triangulated face or surface set; the placement (axis2_placement_3d, or null) moves
  // its points and turns its normals.
  void LoadTessellatedItem(const S2GRunContext& run, Entity item, Entity placement);
  // Every registered point (normal) into the set, recording the index the set gives it.
  void AddVertices(GxHandle set);
  void AddNormals(GxHandle set);

  S2GPolygonPoint PointRegistry;
  S2GPolygonPoint NormalRegistry;
  std::vector<S2GPolygonSet> Sets;
};
