#include "G2SPmiPlaceholderConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPmiRefPlane.h"
#include "G2SPoint.h"
#include "G2SUnit.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "qox.h"

using Entity = G2SPmiPlaceholderConverter::Entity;
using Point = G2SPmiPlaceholderConverter::Point;

namespace {

constexpr const char* kSymbolNames[] = {"circle", "dot", "internal_pair_forward_arrowhead",
                                        "internal_pair_reverse_arrowhead", "none", "positive_arrowhead", "triangle"};

using LeaderGetter = int (*)(GxHandle, int*, GxHandle**, int*);

LeaderGetter LeaderGetterOf(int kind) {
  switch (kind) {
    case V3_ANN_NOTE: return v3_GetNoteLeader;
    case V3_ANN_DATUM: return v3_GetDatumLeader;
    case V3_ANN_DATUM_TARGET: return v3_GetDatumTargetLeader;
    case V3_ANN_ROUGHNESS: return v3_GetRoughnessLeader;
    case V3_ANN_GDT: return v3_GetGdtLeader;
    case V3_ANN_LOCATOR: return v3_GetLocatorLeader;
    case V3_ANN_LINE_WELD: return v3_GetLineWeldLeader;
    default: return nullptr;
  }
}

int KindOf(GxHandle annotation) {
  int kind = 0, set = 0;
  if (v3_GetAnnType(annotation, &kind, &set) != 0 || !set) return 0;
  return kind;
}

double Distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The end point of a leader or witness line, in plane coordinates.
bool EndPoint(int (*getter)(GxHandle, int*, double**, int*), GxHandle line, Point& end) {
  int count = 0, set = 0;
  double* coords = nullptr;
  AxFreeGuard<double> guard(&coords);
  if (getter(line, &count, &coords, &set) != 0 || !set || count <= 2 || !coords) return false;
  end = {coords[count - 3], coords[count - 2], coords[count - 1]};
  return true;
}

}  // namespace

G2SPmiPlaceholderConverter::G2SPmiPlaceholderConverter(G2SUnit* unit, G2SModelStore* store,
                                                       const G2SOptionAccessor* accessor, int defaultPointSymbol)
    : unit_(unit), store_(store), accessor_(accessor), defaultPointSymbol_(defaultPointSymbol) {
  if (unit_) lengthFactor_ = unit_->GetGeometryFactor();
}

int G2SPmiPlaceholderConverter::SymbolOfTerminatorType(int type, int defaultSymbol) {
  switch (type) {
    case 0: case 9: case 10: case 14: case 15: case 16: case 17: case 21: case 22: case 27: return kNone;
    case 1: case 2: case 3: case 4: case 13: case 18: case 19: case 20: case 23: case 24: case 25: case 26:
      return kPositiveArrowhead;
    case 5: case 6: case 7: case 8: return kCircle;
    case 11: case 12: return kTriangle;
    default: return defaultSymbol;
  }
}

int G2SPmiPlaceholderConverter::GetPointSymbol(GxHandle terminator) const {
  int type = 0, set = 0;
  if (!terminator || v3_GetTermSymbolType(terminator, &type, &set) != 0 || !set) return defaultPointSymbol_;
  return SymbolOfTerminatorType(type, defaultPointSymbol_);
}

Entity G2SPmiPlaceholderConverter::Convert(G2SPmiPlaceholderRequest request) {
  if (!request.Annotation || !request.Style || !request.Points || !store_ || !store_->GetDesign()) return nullptr;
  stepkit::Design& design = *store_->GetDesign();
  const G2SPmiRefPlane plane(request.Annotation);
  Entity placement = CreatePlacement(request.Annotation, plane, *request.Points);
  if (!placement) return nullptr;
  const double spacing = lengthFactor_ * GetTextFontSize(request.Annotation);

  // Anchors: where the leaders end, else where the witness lines end.
  std::vector<Point> anchors;
  Point end{};
  for (GxHandle leader : GetLeaders(request.Annotation))
    if (EndPoint(v3_GetLeaderPoints, leader, end)) anchors.push_back(end);
  if (anchors.empty())
    for (GxHandle witness : GetWitnessLines(request.Annotation))
      if (EndPoint(v3_GetWitnessPoints, witness, end)) anchors.push_back(end);

  Entity set = design.create(stepkit::entity::geometric_set);
  set->set(stepkit::attr::name, request.GeometricSetName);
  stepkit::Aggregate& elements = set->newAgg(stepkit::attr::elements);
  elements.push(placement);
  for (const Point& anchor : anchors) {
    const Point global = plane.LocalToGlobal(anchor);
    if (Entity point = request.Points->GetCartesianPoint(global.data())) elements.push(point);
  }

  std::vector<Entity> leaderLines;
  if (accessor_ && accessor_->IsAP242Ed3OrLater()) leaderLines = CreateLeaderLines(request.Annotation, plane);
  Entity placeholder =
      design.create(leaderLines.empty() ? stepkit::entity::annotation_placeholder_occurrence
                                        : stepkit::entity::annotation_placeholder_occurrence_with_leader_line);
  placeholder->set(stepkit::attr::name, request.PlaceholderName);
  placeholder->newAgg(stepkit::attr::styles).push(request.Style);
  placeholder->set(stepkit::attr::item, set);
  placeholder->setEnum(stepkit::attr::role, "gps_data");
  placeholder->set(stepkit::attr::line_spacing, spacing > 0.0 ? spacing : lengthFactor_);
  if (!leaderLines.empty()) {
    stepkit::Aggregate& lines = placeholder->newAgg(stepkit::attr::leader_line);
    for (Entity line : leaderLines) lines.push(line);
  }
  return placeholder;
}

Entity G2SPmiPlaceholderConverter::CreatePlacement(GxHandle annotation, const G2SPmiRefPlane& plane,
                                                   G2SPoint& points) const {
  std::array<double, 3> reference = plane.U;
  double angle = 0.0;
  int set = 0;
  // An orientation that cannot be read leaves the text along U: the placeholder is kept.
  if (v3_GetAnnOrientation(annotation, &angle, &set) == 0 && set) {
    const double turned[3] = {plane.U[0] * std::cos(angle) + plane.V[0] * std::sin(angle),
                              plane.U[1] * std::cos(angle) + plane.V[1] * std::sin(angle),
                              plane.U[2] * std::cos(angle) + plane.V[2] * std::sin(angle)};
    double unit[3];
    if (qoxVecNrm(1e-6, turned, unit) > 0.0) reference = {unit[0], unit[1], unit[2]};
  }
  std::array<double, 3> local{};
  set = 0;
  if (v3_GetAnnXYZ(annotation, local.data(), &set) != 0 || !set) {
    GxHandle value = nullptr;
    int valueSet = 0;
    if (KindOf(annotation) != V3_ANN_DIMENSION ||
        v3_GetDimensionStructuredValue(annotation, &value, &valueSet) != 0 || !valueSet || !value)
      return nullptr;
    set = 0;
    if (v3_GetAnnXYZ(value, local.data(), &set) != 0 || !set) return nullptr;
  }
  const Point location = plane.LocalToGlobal(local);
  return points.CreateAxis2Placement3D(location.data(), plane.W.data(), reference.data());
}

double G2SPmiPlaceholderConverter::GetTextFontSize(GxHandle annotation) const {
  GxHandle property = nullptr;
  int set = 0;
  if (v3_GetAnnTextProp(annotation, &property, &set) != 0 || !set || !property) return 1.0;
  double size = 1.0;
  set = 0;
  if (v3_GetTextPropFontSize(property, &size, &set) != 0 || !set || !(size > 0.0)) return 1.0;
  return size;
}

std::vector<GxHandle> G2SPmiPlaceholderConverter::GetLeaders(GxHandle annotation) const {
  std::vector<GxHandle> leaders;
  LeaderGetter getter = LeaderGetterOf(KindOf(annotation));
  if (!getter) return leaders;
  for (GxHandle leader : HandleList(annotation, getter))
    if (leader) leaders.push_back(leader);
  return leaders;
}

std::vector<GxHandle> G2SPmiPlaceholderConverter::GetWitnessLines(GxHandle annotation) const {
  std::vector<GxHandle> lines;
  if (KindOf(annotation) != V3_ANN_DIMENSION) return lines;
  for (auto getter : {v3_GetDimensionWitnessR, v3_GetDimensionWitnessL}) {
    GxHandle line = nullptr;
    int set = 0;
    if (getter(annotation, &line, &set) == 0 && line) lines.push_back(line);
  }
  return lines;
}

std::vector<Point> G2SPmiPlaceholderConverter::GetPolylinePoints(const G2SPmiRefPlane& plane,
                                                                 GxHandle polyline) const {
  std::vector<Point> points;
  int count = 0, set = 0;
  double* coords = nullptr;
  AxFreeGuard<double> guard(&coords);
  if (!polyline || v3_GetPolylinePoints(polyline, &count, &coords, &set) != 0 || !set || count < 3 || count % 3 ||
      !coords)
    return points;
  for (int i = 0; i < count; i += 3) points.push_back(plane.LocalToGlobal({coords[i], coords[i + 1], coords[i + 2]}));
  return points;
}

namespace {

// The distance from the point to the middle of the face's vertices: rough, but enough to tell
// which of an annotation's faces a line ends on. A face without vertices is far.
double DistanceToFace(GxHandle face, const std::array<double, 3>& point) {
  double sum[3] = {0, 0, 0};
  int vertices = 0;
  for (GxHandle edge : HandleList(face, ax_GetFaceAllAroundEdge))
    for (auto end : {ax_GetEdgeStartVertex, ax_GetEdgeEndVertex}) {
      GxHandle vertex = nullptr;
      double xyz[3];
      if (!edge || end(edge, &vertex) != 0 || !vertex || ax_GetVertexGeometry(vertex, xyz) != 0) continue;
      for (int k = 0; k < 3; ++k) sum[k] += xyz[k];
      ++vertices;
    }
  if (vertices == 0) return std::numeric_limits<double>::max();
  return std::hypot(sum[0] / vertices - point[0], sum[1] / vertices - point[1], sum[2] / vertices - point[2]);
}

}  // namespace

std::pair<bool, Entity> G2SPmiPlaceholderConverter::GetLeaderTarget(GxHandle line, GxHandle annotation,
                                                                   const Point* end) const {
  std::pair<bool, Entity> target = GetRelatedTarget(line, nullptr);
  if (target.first || target.second || !annotation) return target;
  // A line that names nothing (files whose leader points carry no surface, the NIST ones among
  // them) ends on a face the annotation names: its only one, else the one nearest the line's
  // end.
  std::vector<std::pair<Entity, GxHandle>> faces;
  GetRelatedTarget(annotation, &faces);
  if (faces.size() == 1) {
    target.second = faces.begin()->first;
  } else if (end && !faces.empty()) {
    double best = std::numeric_limits<double>::max();
    for (const auto& [entity, face] : faces)
      if (const double d = DistanceToFace(face, *end); d < best) {
        best = d;
        target.second = entity;
      }
  }
  return target;
}

std::pair<bool, Entity> G2SPmiPlaceholderConverter::GetRelatedTarget(
    GxHandle line, std::vector<std::pair<Entity, GxHandle>>* faces) const {
  std::pair<bool, Entity> target{false, nullptr};
  auto examine = [&](GxHandle element) {
    GxHandle element2 = nullptr;
    unsigned char type = 0;
    if (!element || v3_GetElementVzt2Element(element, &element2) != 0 || !element2 ||
        ax_GetElementType(element2, &type) != 0 || type != 6)
      return;
    auto it = store_->Faces.find(element2);
    if (it == store_->Faces.end()) return;
    // in the order the elements are named, each face once: the nearest of equals is the first
    if (faces && std::none_of(faces->begin(), faces->end(), [&](const auto& f) { return f.first == it->second; }))
      faces->emplace_back(it->second, element2);
    if (!target.second) target.second = it->second;
  };
  for (GxHandle e : HandleList(line, v3_GetAnnAllRelElem3)) {
    if (!e) continue;
    if (GxHandle reference = v3_CastElementToElementReference(e)) {
      GxHandle occurrence = nullptr, alias = nullptr;
      if (v3_GetElementReferenceOccurrence(reference, &occurrence) == 0 && occurrence) {
        if (v3_GetElementReferenceAlias(reference, &alias) != 0 || !alias) continue;
        for (GxHandle element : HandleList(alias, v3_ResolveElementAlias)) examine(element);
      } else {
        examine(v3_CastElementReferenceToElement(reference));
      }
      continue;
    }
    examine(e);
    GxHandle attribute = v3_CastElementToAttribute(e), attribute2 = nullptr;
    int completed = 0;
    if (attribute && v3_GetAttributeVzt2Attribute(attribute, &attribute2) == 0 && attribute2 &&
        v3_IsCompletedCompositeAnnotation(attribute2, &completed) == 0 && completed)
      target.first = true;
  }
  return target;
}

std::vector<Entity> G2SPmiPlaceholderConverter::CreateLeaderLines(GxHandle annotation,
                                                                  const G2SPmiRefPlane& plane) const {
  std::vector<Entity> lines;
  auto add = [&](GxHandle line, std::vector<Point> points, GxHandle tail, GxHandle head) {
    if (points.empty()) return;
    const Point end = points.back();
    if (Entity made = CreateLeaderLine(points, GetLeaderTarget(line, annotation, &end), GetPointSymbol(tail),
                                       GetPointSymbol(head)))
      lines.push_back(made);
  };
  for (GxHandle leader : GetLeaders(annotation)) {
    std::vector<Point> points = GetPolylinePoints(plane, leader);
    if (points.empty()) continue;
    Point anchor{};
    int set = 0;
    if (v3_GetLeaderAnchorPosition(leader, anchor.data(), &set) != 0) continue;
    if (set) {
      const Point global = plane.LocalToGlobal(anchor);
      if (Distance(global, points.front()) > 1e-6) points.insert(points.begin(), global);
    }
    GxHandle tail = nullptr, head = nullptr;
    int s = 0;
    v3_GetLeaderTermSymbolTail(leader, &tail, &s);
    v3_GetLeaderTermSymbolHead(leader, &head, &s);
    add(leader, std::move(points), tail, head);
  }
  for (GxHandle witness : GetWitnessLines(annotation)) {
    GxHandle tail = nullptr, head = nullptr;
    int s = 0;
    v3_GetWitnessTermSymbolTail(witness, &tail, &s);
    v3_GetWitnessTermSymbolHead(witness, &head, &s);
    add(witness, GetPolylinePoints(plane, witness), tail, head);
  }
  return lines;
}

Entity G2SPmiPlaceholderConverter::CreateLeaderLine(const std::vector<Point>& points,
                                                    const std::pair<bool, Entity>& target, int first,
                                                    int last) const {
  // A leader line holds at least two points. One that ends on the model must end on one of
  // its faces; without a face written for its target it cannot be told, and is left out (the
  // graphics still show it).
  if (points.size() < 2) return nullptr;
  if (!target.first && !target.second) return nullptr;
  stepkit::Design& design = *store_->GetDesign();
  Entity line = design.create(target.first ? stepkit::entity::annotation_to_annotation_leader_line
                                           : stepkit::entity::annotation_to_model_leader_line);
  line->set(stepkit::attr::name, "");
  stepkit::Aggregate& elements = line->newAgg(stepkit::attr::geometric_elements);
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int symbol = i == 0 ? first : (i == n - 1 ? last : defaultPointSymbol_);
    const bool onSurface = i == n - 1 && !target.first && target.second;
    Entity point = design.create(onSurface ? stepkit::entity::apll_point_with_surface : stepkit::entity::apll_point);
    point->set(stepkit::attr::name, "");
    stepkit::Aggregate& coords = point->newAgg(stepkit::attr::coordinates);
    for (double c : points[i]) coords.push(c * lengthFactor_);
    point->setEnum(stepkit::attr::symbol_applied, kSymbolNames[symbol >= 0 && symbol <= 6 ? symbol : kNone]);
    if (onSurface) point->set(stepkit::attr::associated_surface, target.second);
    elements.push(point);
  }
  return line;
}
