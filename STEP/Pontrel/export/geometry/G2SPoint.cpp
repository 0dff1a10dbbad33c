#include "G2SPoint.h"

#include <cmath>
#include <cstdio>

#include <stepkit/stepkit.h>

#include "G2SUnit.h"
#include "qox.h"

namespace {
// Directions are shared only when they are the same but for rounding: one shared within a
// looser tolerance turns every line and placement using it (1e-6 moves a 30 mm line's far
// end by 3e-5 mm).
constexpr double kShareTolerance = 1e-12;

double Snap(double u) {
  if (std::fabs(u) <= 1e-12) return 0.0;
  if (std::fabs(u - 1.0) < 1e-12) return 1.0;
  if (std::fabs(u + 1.0) < 1e-12) return -1.0;
  return u;
}

bool Near(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a[i] - b[i]) > kShareTolerance) return false;
  return true;
}
}  // namespace

const G2SPoint::DirectionCache::value_type* FindNearDirection(const G2SPoint::DirectionCache& cache,
                                                             const std::array<double, 3>& key) {
  // The cache is ordered lexicographically: the slice whose first component is near is walked
  // in order, a few entries at most; a longer one (every direction about an axis: thousands
  // once the parts are written, at each of an assembly's placements) is searched from there by
  // each first component's run of near second components, and of those each one's run of near
  // third components, in order. The inner runs are looked for twice as wide as the tolerance
  // and each entry is asked Near, so that what rounding puts at their edges is found as the
  // walk finds it.
  constexpr int kWalk = 8;
  constexpr double kWide = 2 * kShareTolerance;
  auto it = cache.lower_bound({key[0] - kShareTolerance, -HUGE_VAL, -HUGE_VAL});
  const bool runs = !std::isnan(key[1]) && !std::isnan(key[2]);  // else near in any of them
  for (int walked = 0; it != cache.end() && it->first[0] <= key[0] + kShareTolerance; ++it) {
    if (runs && ++walked > kWalk) break;
    if (Near(it->first, key)) return &*it;
  }
  // Those of the current first component walked already are asked again: none is near.
  while (it != cache.end() && it->first[0] <= key[0] + kShareTolerance) {
    const double x = it->first[0];
    auto jt = cache.lower_bound({x, key[1] - kWide, -HUGE_VAL});
    while (jt != cache.end() && jt->first[0] == x && jt->first[1] <= key[1] + kWide) {
      const double y = jt->first[1];
      for (auto kt = cache.lower_bound({x, y, key[2] - kWide});
           kt != cache.end() && kt->first[0] == x && kt->first[1] == y && kt->first[2] <= key[2] + kWide; ++kt)
        if (Near(kt->first, key)) return &*kt;
      jt = cache.upper_bound({x, y, HUGE_VAL});
    }
    it = cache.upper_bound({x, HUGE_VAL, HUGE_VAL});
  }
  return nullptr;
}

std::vector<std::pair<std::array<double, 3>, stepkit::Instance*>> ResolveJobDirections(
    const G2SPoint::DirectionCache& design, const G2SPoint::DirectionCache& job,
    std::vector<std::pair<stepkit::Instance*, stepkit::Instance*>>& givenUp) {
  std::vector<std::pair<std::array<double, 3>, stepkit::Instance*>> kept;
  for (const auto& [key, direction] : job) {
    if (const G2SPoint::DirectionCache::value_type* near = FindNearDirection(design, key))
      givenUp.emplace_back(direction, near->second);
    else
      kept.emplace_back(key, direction);
  }
  return kept;
}

G2SPointStore::~G2SPointStore() = default;

G2SPoint::G2SPoint(stepkit::Design* const* design, G2SUnit* unit, DirectionCache* directions, Entity* defaultPlacement)
    : design_(design), unit_(unit), directions_(directions), defaultPlacement_(defaultPlacement) {}

G2SPoint::~G2SPoint() { store_.reset(); }

double G2SPoint::LengthFactor() const { return unit_ ? unit_->GetGeometryFactor() : 1.0; }

G2SPoint::Entity G2SPoint::GetCartesianPoint(const double* xyz, std::uint64_t* counter, const char* name) {
  if (!xyz) return nullptr;
  std::shared_ptr<G2SPointStore> store = counter ? nullptr : store_.lock();
  const std::array<double, 3> key{xyz[0], xyz[1], xyz[2]};
  if (store) {
    auto it = store->Points.find(key);
    if (it != store->Points.end()) return it->second;
  }
  Entity point = CreateCartesianPoint(xyz, counter, name);
  if (store && point) store->Points.emplace(key, point);
  return point;
}

G2SPoint::Entity G2SPoint::GetControlPoint(const double* xyz) {
  if (!xyz) return nullptr;
  std::shared_ptr<G2SPointStore> store = store_.lock();
  if (!store) return CreateCartesianPoint(xyz);
  const std::array<double, 3> key{xyz[0], xyz[1], xyz[2]};
  auto near = store->Points.find(key);
  if (near == store->Points.end()) {
    Entity point = CreateCartesianPoint(xyz);
    if (point) store->Points.emplace(key, point);
    return point;
  }
  if (near->first == key) return near->second;
  auto exact = store->ExactPoints.find(key);
  if (exact != store->ExactPoints.end()) return exact->second;
  Entity point = CreateCartesianPoint(xyz);
  if (point) store->ExactPoints.emplace(key, point);
  return point;
}

G2SPoint::Entity G2SPoint::CreateCartesianPoint(const double* xyz, std::uint64_t* counter, const char* name) {
  if (!xyz || !GetDesign()) return nullptr;
  Entity point = GetDesign()->create(stepkit::entity::cartesian_point);
  static const stepkit::AttrKey kName(stepkit::entity::cartesian_point, stepkit::attr::name),
      kCoordinates(stepkit::entity::cartesian_point, stepkit::attr::coordinates);
  if (!point) return nullptr;
  if (name) {
    point->set(kName, name);
  } else if (counter) {
    ++*counter;
    char text[64];
    std::snprintf(text, sizeof text, "Isolated Point %lu", static_cast<unsigned long>(*counter));
    point->set(kName, text);
  } else {
    point->set(kName, "");
  }
  const double f = LengthFactor();
  point->newAgg(kCoordinates).push(xyz[0] * f).push(xyz[1] * f).push(xyz[2] * f);
  return point;
}

G2SPoint::Entity G2SPoint::CreateUVPoint(double u, double v, bool scaled) {
  if (!GetDesign()) return nullptr;
  Entity point = GetDesign()->create(stepkit::entity::cartesian_point);
  if (!point) return nullptr;
  point->set(stepkit::attr::name, "UV2D");
  const double f = scaled ? LengthFactor() : 1.0;
  point->newAgg(stepkit::attr::coordinates).push(u * f).push(v * f);
  return point;
}

G2SPoint::Entity G2SPoint::CreateDirection(const double* vector) {
  if (!vector || !GetDesign()) return nullptr;
  double unit[3] = {0.0, 0.0, 0.0};
  // A zero vector has no direction; writing (0,0,0) would give an invalid file.
  if (qoxVecUnt(1e-6, vector, unit) != 0) return nullptr;
  const std::array<double, 3> key{Snap(unit[0]), Snap(unit[1]), Snap(unit[2])};
  // Of the job's own and the shared, the first near in the order of one cache holding them all.
  const DirectionCache::value_type* found = nullptr;
  const DirectionCache* own = directions_;
  for (const DirectionCache* cache : {own, sharedDirections_, newerDirections_})
    if (const DirectionCache::value_type* near = cache ? FindNearDirection(*cache, key) : nullptr)
      if (!found || near->first < found->first) found = near;
  if (found) return found->second;
  Entity direction = GetDesign()->create(stepkit::entity::direction);
  static const stepkit::AttrKey kName(stepkit::entity::direction, stepkit::attr::name),
      kDirectionRatios(stepkit::entity::direction, stepkit::attr::direction_ratios);
  if (!direction) return nullptr;
  direction->set(kName, "");
  direction->newAgg(kDirectionRatios).push(key[0]).push(key[1]).push(key[2]);
  if (directions_) directions_->emplace(key, direction);
  return direction;
}

G2SPoint::Entity G2SPoint::CreateVector(const double* vector) {
  if (!vector || !GetDesign()) return nullptr;
  double unit[3] = {0.0, 0.0, 0.0};
  const double length = qoxVecNrm(1e-12, vector, unit);
  Entity orientation = CreateDirection(unit);
  if (!orientation) return nullptr;
  Entity result = GetDesign()->create(stepkit::entity::vector);
  static const stepkit::AttrKey kName(stepkit::entity::vector, stepkit::attr::name),
      kOrientation(stepkit::entity::vector, stepkit::attr::orientation),
      kMagnitude(stepkit::entity::vector, stepkit::attr::magnitude);
  if (!result) return nullptr;
  result->set(kName, "");
  result->set(kOrientation, orientation);
  result->set(kMagnitude, length * LengthFactor());
  return result;
}

G2SPoint::Entity G2SPoint::CreateAxis1Placement(const double* location, const double* axis) {
  if (!location || !axis || !GetDesign()) return nullptr;
  Entity point = GetCartesianPoint(location);
  Entity direction = CreateDirection(axis);
  if (!point || !direction) return nullptr;
  Entity placement = GetDesign()->create(stepkit::entity::axis1_placement);
  placement->set(stepkit::attr::name, "");
  placement->set(stepkit::attr::location, point);
  placement->set(stepkit::attr::axis, direction);
  return placement;
}

G2SPoint::Entity G2SPoint::CreateAxis2Placement2D(const double* location, const double* reference) {
  if (!location || !reference || !GetDesign()) return nullptr;
  Entity point = GetCartesianPoint(location);
  Entity direction = CreateDirection(reference);
  if (!point || !direction) return nullptr;
  Entity placement = GetDesign()->create(stepkit::entity::axis2_placement_2d);
  placement->set(stepkit::attr::name, "");
  placement->set(stepkit::attr::location, point);
  placement->set(stepkit::attr::ref_direction, direction);
  return placement;
}

G2SPoint::Entity G2SPoint::CreateAxis2Placement3D(const double* location, const double* axis,
                                                  const double* reference, const char* name) {
  if (!location || !axis || !reference || !GetDesign()) return nullptr;
  Entity point = GetCartesianPoint(location);
  Entity z = CreateDirection(axis);
  Entity x = CreateDirection(reference);
  if (!point || !z || !x) return nullptr;
  Entity placement = GetDesign()->create(stepkit::entity::axis2_placement_3d);
  static const stepkit::AttrKey kName(stepkit::entity::axis2_placement_3d, stepkit::attr::name),
      kLocation(stepkit::entity::axis2_placement_3d, stepkit::attr::location),
      kAxis(stepkit::entity::axis2_placement_3d, stepkit::attr::axis),
      kRefDirection(stepkit::entity::axis2_placement_3d, stepkit::attr::ref_direction);
  placement->set(kName, name ? name : "");
  placement->set(kLocation, point);
  placement->set(kAxis, z);
  placement->set(kRefDirection, x);
  return placement;
}

G2SPoint::Entity G2SPoint::CreateAxis2Placement(const double* location, const double* axis,
                                                const double* reference) {
  if (!location || !reference) return nullptr;
  return axis ? CreateAxis2Placement3D(location, axis, reference) : CreateAxis2Placement2D(location, reference);
}

G2SPoint::Entity G2SPoint::GetDefaultAxis2Placement3D() {
  if (defaultPlacement_ && *defaultPlacement_) return *defaultPlacement_;
  const double origin[3] = {0.0, 0.0, 0.0};
  const double z[3] = {0.0, 0.0, 1.0};
  const double x[3] = {1.0, 0.0, 0.0};
  Entity placement = CreateAxis2Placement3D(origin, z, x);
  if (defaultPlacement_) *defaultPlacement_ = placement;
  return placement;
}

int G2SPoint::ReadPointCoordinates(const stepkit::Instance* point, double* xyz) const {
  if (!point || !xyz || !point->isa(stepkit::entity::cartesian_point)) return 1;
  const stepkit::Aggregate* coordinates = point->agg(stepkit::attr::coordinates);
  if (!coordinates) return 2;
  const std::vector<double> values = coordinates->reals();
  if (values.empty()) return 2;
  const double f = LengthFactor();
  for (int i = 0; i < 3; ++i) xyz[i] = i < static_cast<int>(values.size()) ? values[i] / f : 0.0;
  return 0;
}
