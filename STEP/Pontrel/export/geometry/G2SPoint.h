// Writer of the elementary geometry of an export: cartesian points, directions, vectors and
// placements. Coordinates come in model millimetres and are scaled to the output unit.
// Points are shared within one volume (the current point store), directions and the
// default placement within the whole design.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <utility>
#include <vector>

#include "PointToleranceLess.h"

namespace stepkit {
class Instance;
class Design;
}  // namespace stepkit

class G2SUnit;

// The cartesian points of one volume, keyed by their unscaled model coordinates.
class G2SPointStore {
 public:
  G2SPointStore() = default;
  virtual ~G2SPointStore();

 private:
  // The map's nodes, a few hundred a volume, cut from blocks that go with the store: one
  // allocation and one free per point were some 4% of the volumes' conversion.
  std::pmr::monotonic_buffer_resource room_{std::size_t(4) << 10};

 public:
  std::pmr::map<std::array<double, 3>, stepkit::Instance*, PointToleranceLess> Points{&room_};
  // Control points near one of Points but not equal to it, shared only when equal.
  std::pmr::map<std::array<double, 3>, stepkit::Instance*> ExactPoints{&room_};
};

class G2SPoint {
 public:
  using Entity = stepkit::Instance*;
  using DirectionCache = std::map<std::array<double, 3>, Entity>;

  // design: the slot holding the design being written (the driver replaces it per file);
  // directions and defaultPlacement: the design-wide caches of the model store.
  G2SPoint(stepkit::Design* const* design, G2SUnit* unit, DirectionCache* directions, Entity* defaultPlacement);
  virtual ~G2SPoint();
  G2SPoint(const G2SPoint&) = delete;
  G2SPoint& operator=(const G2SPoint&) = delete;

  // Directions made before a part's job began, looked up beside the job's own (the cache given
  // at construction, where the job's new ones go), in one cache or two (a copy kept a while, and
  // those made since); null: that cache alone.
  void SetSharedDirections(const DirectionCache* shared, const DirectionCache* newer = nullptr) {
    sharedDirections_ = shared;
    newerDirections_ = newer;
  }

  // The store whose points are shared from now on (held weakly; the body writer owns it).
  void SetPointStore(const std::shared_ptr<G2SPointStore>& store) { store_ = store; }
  std::shared_ptr<G2SPointStore> GetPointStore() const { return store_.lock(); }

  // counter: isolated points are never shared and named "Isolated Point %lu" unless named.
  Entity GetCartesianPoint(const double* xyz, std::uint64_t* counter = nullptr, const char* name = nullptr);
  // A control point of a B-spline: shared only with a point of exactly its coordinates. Points
  // near but not equal are data of their own (a surface's collapsed side whose points differ by
  // 1e-12 is not a pole to a reader, the same side written as one point is).
  Entity GetControlPoint(const double* xyz);
  Entity CreateCartesianPoint(const double* xyz, std::uint64_t* counter = nullptr, const char* name = nullptr);
  // scaled: the parameters are lengths (a plane's); the parameters of a B-spline surface are
  // written as its knots are, unscaled.
  Entity CreateUVPoint(double u, double v, bool scaled = true);
  // Null for a vector too short to have a direction.
  Entity CreateDirection(const double* vector);
  Entity CreateVector(const double* vector);
  Entity CreateAxis1Placement(const double* location, const double* axis);
  Entity CreateAxis2Placement2D(const double* location, const double* reference);
  Entity CreateAxis2Placement3D(const double* location, const double* axis, const double* reference,
                                const char* name = nullptr);
  // An axis2_placement select value: the 3D placement with an axis, else the 2D one.
  Entity CreateAxis2Placement(const double* location, const double* axis, const double* reference);
  Entity GetDefaultAxis2Placement3D();
  // Model coordinates of a point written here; 0 on success.
  int ReadPointCoordinates(const stepkit::Instance* point, double* xyz) const;

  stepkit::Design* GetDesign() const { return design_ ? *design_ : nullptr; }
  double LengthFactor() const;

 private:
  stepkit::Design* const* design_;
  G2SUnit* unit_;
  DirectionCache* directions_;
  const DirectionCache* sharedDirections_ = nullptr;
  const DirectionCache* newerDirections_ = nullptr;
  Entity* defaultPlacement_;
  std::weak_ptr<G2SPointStore> store_;
};

// The cached direction within the sharing tolerance of key (already snapped) that comes first in
// the cache's order; null when none.
const G2SPoint::DirectionCache::value_type* FindNearDirection(const G2SPoint::DirectionCache& cache,
                                                             const std::array<double, 3>& key);
// Before the adoption of a part job's fragment: each direction the job made (its own cache)
// that the design's cache has come to hold meanwhile is given up for the design's (the pairs,
// the job's and the design's, gathered into givenUp for the fragment to give up at once with
// others); the others are given back, to join the design's cache once adopted.
std::vector<std::pair<std::array<double, 3>, stepkit::Instance*>> ResolveJobDirections(
    const G2SPoint::DirectionCache& design, const G2SPoint::DirectionCache& job,
    std::vector<std::pair<stepkit::Instance*, stepkit::Instance*>>& givenUp);
