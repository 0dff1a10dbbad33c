#include "S2GPolygonConverter.h"

#include <cstddef>
#include <string>

#include "S2GImportState.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

bool S2GPolygonPoint::AddPoint(Entity item, int position, const std::array<double, 3>& xyz) {
  if (position < 0) return false;
  // An item's points come one after another: its list is looked up once for them all.
  bool known = item == lastItem_;
  int id = lastListId_;
  if (!known) {
    auto list = listOfItem_.find(item);
    known = list != listOfItem_.end();
    if (known) id = list->second;
  }
  if (known && (id < 0 || id >= static_cast<int>(lists_.size()))) return false;
  if (known && GetPointIndex(&lists_[static_cast<std::size_t>(id)], position) >= 0) return false;
  // One search: where the point is, or where it goes (a presentation's points are mostly new).
  auto found = byCoordinates_.lower_bound(xyz);
  int index;
  if (found == byCoordinates_.end() || byCoordinates_.key_comp()(xyz, found->first)) {
    index = static_cast<int>(points_.size());
    points_.push_back(xyz);
    setIndex_.push_back(-1);
    byCoordinates_.emplace_hint(found, xyz, index);
  } else {
    index = found->second;
  }
  if (!known) {
    id = static_cast<int>(lists_.size());
    listOfItem_.emplace(item, id);
    lists_.emplace_back();
  }
  lastItem_ = item;
  lastListId_ = id;
  Positions& positions = lists_[static_cast<std::size_t>(id)];
  if (static_cast<std::size_t>(position) >= positions.size()) positions.resize(static_cast<std::size_t>(position) + 1, -1);
  positions[static_cast<std::size_t>(position)] = index;
  return true;
}

void S2GPolygonPoint::RegisterCoordinatesList(Entity item, std::pair<uint64_t, uint64_t> listKey) {
  auto list = listOfItem_.find(item);
  if (list != listOfItem_.end()) listOfCoordinates_.emplace(listKey, list->second);
}

int S2GPolygonPoint::FindCoordinatesList(std::pair<uint64_t, uint64_t> listKey) const {
  auto found = listOfCoordinates_.find(listKey);
  return found == listOfCoordinates_.end() ? -1 : found->second;
}

const S2GPolygonPoint::Positions* S2GPolygonPoint::PositionsOf(Entity item) const {
  auto list = listOfItem_.find(item);
  if (list == listOfItem_.end() || list->second < 0 || list->second >= static_cast<int>(lists_.size())) return nullptr;
  return &lists_[list->second];
}

int S2GPolygonPoint::GetPointIndex(Entity item, int position) const {
  return GetPointIndex(PositionsOf(item), position);
}

int S2GPolygonPoint::GetPointIndex(const Positions* positions, int position) {
  if (!positions || position < 0 || static_cast<std::size_t>(position) >= positions->size()) return -1;
  return (*positions)[static_cast<std::size_t>(position)];
}

int S2GPolygonPoint::FindPointIndex(const std::array<double, 3>& xyz) const {
  auto found = byCoordinates_.find(xyz);
  return found == byCoordinates_.end() ? -1 : found->second;
}

void S2GPolygonPoint::SetPolygonSetIndex(int pointIndex, int64_t index) {
  if (pointIndex >= 0 && pointIndex < static_cast<int>(setIndex_.size()) && setIndex_[pointIndex] < 0)
    setIndex_[pointIndex] = index;
}

int64_t S2GPolygonPoint::GetPolygonSetIndex(Entity item, int position) const {
  return GetPolygonSetIndex(PositionsOf(item), position);
}

int64_t S2GPolygonPoint::GetPolygonSetIndex(const Positions* positions, int position) const {
  const int point = GetPointIndex(positions, position);
  return point < 0 ? -1 : setIndex_[static_cast<std::size_t>(point)];
}

namespace {

using Entity = stepkit::Instance*;

bool Triple(const stepkit::Value& value, std::array<double, 3>& xyz) {
  const stepkit::Aggregate* a = value.asAggregate();
  if (!a || a->size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    std::optional<double> r = a->at(i).untyped().asReal();
    if (!r) return false;
    xyz[i] = *r;
  }
  return true;
}

struct Frame {
  bool present = false;
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  std::array<double, 3> Turn(const std::array<double, 3>& v) const {
    return {v[0] * x[0] + v[1] * y[0] + v[2] * z[0], v[0] * x[1] + v[1] * y[1] + v[2] * z[1],
            v[0] * x[2] + v[1] * y[2] + v[2] * z[2]};
  }
};

// Calls add(number, xyz) for each member of a list of lists of numbers that holds exactly three
// numbers, numbered from 1. The flat form is read in place: going through its members would
// build the nested form of the whole list in the design's memory.
template <typename Add>
void ForEachTriple(const stepkit::Aggregate& list, Add add) {
  if (list.rows() != stepkit::Aggregate::Rows::None) {
    if (list.width() != 3) return;
    const double* reals = list.realRows();
    const int64_t* integers = list.integerRows();
    for (std::size_t row = 0; row < list.size(); ++row) {
      std::array<double, 3> xyz;
      for (std::size_t i = 0; i < 3; ++i)
        xyz[i] = reals ? reals[row * 3 + i] : static_cast<double>(integers[row * 3 + i]);
      add(static_cast<int>(row + 1), xyz);
    }
    return;
  }
  int number = 0;
  for (const stepkit::Value& entry : list) {
    ++number;
    std::array<double, 3> xyz;
    if (Triple(entry, xyz)) add(number, xyz);
  }
}

void AddPolygon(const std::vector<int>& entries, int type, const std::vector<int>& pnindex, int normalCount,
                std::vector<S2GPolygon>& out) {
  if (entries.size() < 3) return;
  S2GPolygon polygon;
  polygon.Type = type;
  polygon.PointPositions.reserve(entries.size());
  if (normalCount > 0) polygon.NormalPositions.reserve(entries.size());
  for (int c : entries) {
    polygon.PointPositions.push_back(!pnindex.empty() && c >= 1 && c <= static_cast<int>(pnindex.size())
                                         ? pnindex[c - 1]
                                         : c);
    if (normalCount == 1)
      polygon.NormalPositions.push_back(1);
    else if (normalCount > 0 && c >= 1 && c <= normalCount)
      polygon.NormalPositions.push_back(c);
  }
  out.push_back(std::move(polygon));
}

void BuildPolygons(const stepkit::Aggregate* lists, int type, const std::vector<int>& pnindex, int normalCount,
                   std::vector<S2GPolygon>& out) {
  if (!lists) return;
  std::vector<int> entries;
  // index rows held flat are read in place (see ForEachTriple)
  if (const int64_t* rows = lists->integerRows()) {
    const std::size_t width = lists->width();
    for (std::size_t row = 0; row < lists->size(); ++row) {
      entries.assign(rows + row * width, rows + (row + 1) * width);
      AddPolygon(entries, type, pnindex, normalCount, out);
    }
    return;
  }
  for (const stepkit::Value& list : *lists) {
    entries.clear();
    if (const stepkit::Aggregate* a = list.asAggregate())
      for (const stepkit::Value& v : *a) entries.push_back(static_cast<int>(v.untyped().asInteger()));
    AddPolygon(entries, type, pnindex, normalCount, out);
  }
}

}  // namespace

void S2GPolygonConverter::LoadTessellatedItem(const S2GRunContext& run, Entity item, Entity placement) {
  if (!item) return;
  const bool known = item->isa(stepkit::entity::triangulated_face) ||
                     item->isa(stepkit::entity::complex_triangulated_face) ||
                     item->isa(stepkit::entity::triangulated_surface_set) ||
                     item->isa(stepkit::entity::complex_triangulated_surface_set);
  Entity coordinates = known ? item->ref(stepkit::attr::coordinates) : nullptr;
  const std::string name = S2GQuery::Text(item, stepkit::attr::name);
  if (!coordinates) {
    ShowMessageLineF(STEP_MSG_WARNING, 1, "tessellated_item does not have coordinates_list. (%s)", name.c_str());
    return;
  }
  const stepkit::Aggregate* positions = coordinates->agg(stepkit::attr::position_coords);
  if (positions && static_cast<int64_t>(positions->size()) != coordinates->integer(stepkit::attr::npoints).value_or(-1))
    ShowMessageLineF(STEP_MSG_WARNING, 1, "Polygon set property is invalid. (%s)", name.c_str());

  Frame frame;
  if (placement && placement->isa(stepkit::entity::axis2_placement_3d)) {
    frame.present = true;
    STEPUtil::GetAxis2Placement3D(placement, frame.origin, frame.x, frame.y, frame.z);
  }
  const double factor = run.units.lengthFactor;
  // points: a coordinates list read before with the same placement is shared
  const std::pair<uint64_t, uint64_t> key{coordinates->id(), placement ? placement->id() : 0};
  if (int shared = PointRegistry.FindCoordinatesList(key); shared >= 0) {
    PointRegistry.SetListId(item, shared);
  } else if (positions) {
    ForEachTriple(*positions, [&](int number, std::array<double, 3> p) {
      for (double& c : p) c *= factor;
      if (frame.present) {
        std::array<double, 3> turned = frame.Turn(p);
        for (int i = 0; i < 3; ++i) p[i] = frame.origin[i] * factor + turned[i];
      }
      PointRegistry.AddPoint(item, number, p);
    });
    PointRegistry.RegisterCoordinatesList(item, key);
  }

  // normals (a complex triangulated surface set's are not read): turned with the placement
  const stepkit::Aggregate* normals =
      item->isa(stepkit::entity::complex_triangulated_surface_set) ? nullptr : item->agg(stepkit::attr::normals);
  int normalCount = 0;
  if (normals && !normals->empty()) {
    normalCount = static_cast<int>(normals->size());
    ForEachTriple(*normals, [&](int number, const std::array<double, 3>& n) {
      NormalRegistry.AddPoint(item, number, frame.present ? frame.Turn(n) : n);
    });
  }
  std::vector<int> pnindex;
  if (const stepkit::Aggregate* pn = item->agg(stepkit::attr::pnindex))
    for (const stepkit::Value& v : *pn) pnindex.push_back(static_cast<int>(v.untyped().asInteger()));

  S2GPolygonSet set;
  set.Item = item;
  if (item->has(stepkit::attr::triangles))
    BuildPolygons(item->agg(stepkit::attr::triangles), 0, pnindex, normalCount, set.Polygons);
  if (item->has(stepkit::attr::triangle_strips))
    BuildPolygons(item->agg(stepkit::attr::triangle_strips), 1, pnindex, normalCount, set.Polygons);
  if (item->has(stepkit::attr::triangle_fans))
    BuildPolygons(item->agg(stepkit::attr::triangle_fans), 2, pnindex, normalCount, set.Polygons);
  Sets.push_back(std::move(set));
}

namespace {
template <typename Add>
void AddAll(S2GPolygonPoint& registry, GxHandle set, Add add) {
  const auto& points = registry.Points();
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::int64_t index = -1;
    // a point the set refused gets no index: polygons then leave it out
    if (add(set, points[i].data(), &index) == 0 && index >= 0) registry.SetPolygonSetIndex(static_cast<int>(i), index);
  }
}
}  // namespace

void S2GPolygonConverter::AddVertices(GxHandle set) { AddAll(PointRegistry, set, v3_AddDefaultPolygonSetVertex); }
void S2GPolygonConverter::AddNormals(GxHandle set) { AddAll(NormalRegistry, set, v3_AddDefaultPolygonSetVector); }
