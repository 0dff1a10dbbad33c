// Tessellated items: a tessellated solid or shell becomes one polygon volume of the part's
// polygon representation, one polygon face per triangulated face; a tessellated wire becomes a
// polyline element and a tessellated point set a point element.
//
// The faces of one volume share its default polygon set: each coordinates list the faces use is
// added to the set once, straight from the values read (the pools are sized first, so they are
// never regrown), and the triangles refer to it by index. Normals are added per face.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "S2GImportState.h"
#include "S2GStyle.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

namespace {

using Instance = stepkit::Instance;
using I64 = std::int64_t;

// The three values of a point or direction written as a list, unscaled.
bool Triple(const stepkit::Value& value, double xyz[3]) {
  const stepkit::Aggregate* list = value.untyped().asAggregate();
  if (!list || list->size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    const std::optional<double> v = list->at(i).untyped().asReal();
    if (!v) return false;
    xyz[i] = *v;
  }
  return true;
}

const stepkit::Aggregate* Points(const Instance* coordinates) {
  return coordinates ? coordinates->agg(stepkit::attr::position_coords) : nullptr;
}

// Point number (1-based) of a coordinates list, in model units; false for a number outside the
// list or a point that cannot be read.
bool PointOf(const S2GRunContext& run, const stepkit::Aggregate* points, I64 number, double xyz[3]) {
  if (!points || number < 1 || number > static_cast<I64>(points->size())) return false;
  if (!Triple(points->at(static_cast<size_t>(number - 1)), xyz)) return false;
  for (int i = 0; i < 3; ++i) xyz[i] *= run.units.lengthFactor;
  return true;
}

// The set's vertex index of each point of one coordinates list (-1 for a point that could
// not be read).
using VertexMap = std::vector<I64>;

VertexMap AddCoordinates(const S2GRunContext& run, GxHandle set, const Instance* coordinates) {
  const stepkit::Aggregate* points = Points(coordinates);
  VertexMap map(points ? points->size() : 0, -1);
  // Lists of triples are read in one go, without a value per number.
  std::vector<double> xyz;
  if (points && points->numberRows(3, xyz)) {
    for (double& x : xyz) x *= run.units.lengthFactor;
    for (size_t i = 0; i < map.size(); ++i) v3_AddDefaultPolygonSetVertex(set, &xyz[3 * i], &map[i]);
    return map;
  }
  for (size_t i = 0; i < map.size(); ++i) {
    double xyz[3];
    if (PointOf(run, points, static_cast<I64>(i) + 1, xyz)) v3_AddDefaultPolygonSetVertex(set, xyz, &map[i]);
  }
  return map;
}

// One tessellated face as strips, fans and separate triangles over the shared pools. Positions
// in the index lists are 1-based into pnindex, or into the coordinates list when pnindex is
// empty; normals follow the same positions, or one normal stands for the whole face.
class FaceBuilder {
 public:
  FaceBuilder(GxHandle set, const Instance* face, const VertexMap& vertices) : set_(set), face_(face), vertices_(vertices) {
    if (const stepkit::Aggregate* p = face->agg(stepkit::attr::pnindex)) pnindex_ = p->integers();
    for (const stepkit::Aggregate* lists : Lists()) rows_.push_back(Rows(lists));
    ReadsPointsDirectly();
    const size_t positions = pnindex_.empty() ? vertices.size() : pnindex_.size();
    const stepkit::Aggregate* normals = face->agg(stepkit::attr::normals);
    const size_t normalCount = normals ? normals->size() : 0;
    if (normalCount != 1 && normalCount != positions) return;  // none given, or not one per position
    normals_.assign(normalCount, -1);
    std::vector<double> xyz;
    if (normals->numberRows(3, xyz)) {
      for (size_t i = 0; i < normalCount; ++i) v3_AddDefaultPolygonSetVector(set, &xyz[3 * i], &normals_[i]);
      return;
    }
    for (size_t i = 0; i < normalCount; ++i) {
      double xyz[3];
      if (Triple(normals->at(i), xyz)) v3_AddDefaultPolygonSetVector(set, xyz, &normals_[i]);
    }
  }

  // Adds every strip, fan and triangle of the face; the polygons made, in order.
  std::vector<I64> Build() {
    std::vector<I64> polygons;
    if (rows_.size() == 2) {
      AddLists(rows_[0], 1, &polygons);
      AddLists(rows_[1], 2, &polygons);
    } else {
      AddLists(rows_[0], 0, &polygons);
    }
    return polygons;
  }

  size_t Skipped() const { return skipped_; }
  bool PointsNamedDirectly() const { return !positionOfPoint_.empty(); }

 private:
  std::vector<const stepkit::Aggregate*> Lists() const {
    if (face_->isa(stepkit::entity::complex_triangulated_face))
      return {face_->agg(stepkit::attr::triangle_strips), face_->agg(stepkit::attr::triangle_fans)};
    return {face_->agg(stepkit::attr::triangles)};
  }

  // The index lists of one attribute as rows of integers (a member that is no integer reads as
  // 0, which names no point; a member that is no list gives no row). Triangles read flat are
  // taken in one go, without a value per number.
  struct IndexRows {
    std::vector<I64> values;
    std::vector<size_t> start{0};  // row i is values[start[i], start[i + 1])
    size_t size() const { return start.size() - 1; }
    const I64* row(size_t i) const { return values.data() + start[i]; }
    size_t width(size_t i) const { return start[i + 1] - start[i]; }
  };
  static IndexRows Rows(const stepkit::Aggregate* lists) {
    IndexRows rows;
    if (!lists) return rows;
    if (const stepkit::Aggregate::Rows kind = lists->rows(); kind != stepkit::Aggregate::Rows::None) {
      const size_t width = lists->width();
      if (kind == stepkit::Aggregate::Rows::Integer) {
        rows.values.assign(lists->integerRows(), lists->integerRows() + lists->size() * width);
      } else {
        rows.values.assign(lists->size() * width, 0);
      }
      for (size_t i = 1; i <= lists->size(); ++i) rows.start.push_back(i * width);
      return rows;
    }
    for (const stepkit::Value& entry : *lists) {
      const stepkit::Aggregate* list = entry.untyped().asAggregate();
      if (!list) continue;
      for (const stepkit::Value& value : *list) rows.values.push_back(value.untyped().asInteger());
      rows.start.push_back(rows.values.size());
    }
    return rows;
  }

  // Some writers give pnindex and then number the triangles by point, not by position in
  // pnindex. When a list names a position pnindex does not have while every index is a point
  // pnindex lists, the face is read that way (normals still follow the pnindex positions).
  void ReadsPointsDirectly() {
    if (pnindex_.empty()) return;
    std::unordered_map<I64, I64> position;
    for (size_t i = 0; i < pnindex_.size(); ++i) position.emplace(pnindex_[i], static_cast<I64>(i) + 1);
    bool outside = false;
    for (const IndexRows& rows : rows_)
      for (const I64 index : rows.values) {
        if (index < 1 || !position.count(index)) return;
        outside = outside || index > static_cast<I64>(pnindex_.size());
      }
    if (outside) positionOfPoint_ = std::move(position);
  }

  // kind: 0 a separate triangle, 1 a strip, 2 a fan.
  void AddLists(const IndexRows& rows, int kind, std::vector<I64>* polygons) {
    for (size_t r = 0; r < rows.size(); ++r) {
      if (!Map(rows.row(r), rows.width(r))) {
        ++skipped_;
        continue;
      }
      const int n = static_cast<int>(v_.size());
      const I64* normals = n_.empty() ? nullptr : n_.data();
      if (kind == 0) {
        I64 polygon = -1;
        if (v3_AddDefaultPolygonSetPolygon(set_, n, v_.data(), normals, &polygon) == 0) polygons->push_back(polygon);
        continue;
      }
      I64 piece = -1;
      const GxHandle set = v3_CastDefaultPolygonSetToPolygonSet(set_);
      int count = 0;
      I64* made = nullptr;
      if (kind == 1 && v3_AddDefaultPolygonSetTriStrip(set_, n - 2, v_.data(), normals, &piece) == 0)
        v3_GetPolygonSetTriStripPolygon(set, piece, &count, &made);
      else if (kind == 2 && v3_AddDefaultPolygonSetTriFan(set_, n - 2, v_.data(), normals, &piece) == 0)
        v3_GetPolygonSetTriFanPolygon(set, piece, &count, &made);
      if (made) polygons->insert(polygons->end(), made, made + count);
      ax_free(&made);
    }
  }

  // Turns one index list into vertex and normal indices of the set. A list with a position
  // that names no point is left out whole: dropping one index would shift every later triangle
  // of a strip or fan onto the wrong vertices.
  bool Map(const I64* list, size_t size) {
    v_.clear();
    n_.clear();
    if (size < 3) return false;
    for (size_t k = 0; k < size; ++k) {
      I64 position = list[k];
      I64 point = position;
      if (PointsNamedDirectly()) {
        const auto found = positionOfPoint_.find(point);
        if (found == positionOfPoint_.end()) return false;
        position = found->second;
      } else if (!pnindex_.empty()) {
        if (position < 1 || position > static_cast<I64>(pnindex_.size())) return false;
        point = pnindex_[static_cast<size_t>(position - 1)];
      }
      if (point < 1 || point > static_cast<I64>(vertices_.size())) return false;
      const I64 vertex = vertices_[static_cast<size_t>(point - 1)];
      if (vertex < 0) return false;
      v_.push_back(vertex);
      if (normals_.size() == 1) {
        n_.push_back(normals_[0]);
      } else if (!normals_.empty()) {
        const I64 normal = normals_[static_cast<size_t>(position - 1)];
        if (normal >= 0) n_.push_back(normal);
      }
    }
    if (n_.size() != v_.size()) n_.clear();
    return true;
  }

  GxHandle set_;
  const Instance* face_;
  const VertexMap& vertices_;
  std::vector<I64> pnindex_;
  std::vector<IndexRows> rows_;  // per attribute of Lists()
  std::unordered_map<I64, I64> positionOfPoint_;  // filled only for a face read by point
  std::vector<I64> normals_;
  std::vector<I64> v_, n_;
  size_t skipped_ = 0;
};

std::string Decoded(std::string_view text) { return STEPUtil::DecodeStepText(std::string(text).c_str()); }

// The style record an element takes: its own, or the boundary record when it has no colour.
S2GDisplayStyle ElementStyle(const S2GDisplayStyle* set, int kind) {
  S2GDisplayStyle style = set[kind];
  if (style.ColorId < 0) style = set[S2G_STYLE_SURFACE_BOUNDARY];
  return style;
}

}  // namespace

void STEP2GUX::LoadTessellatedSolidOrShell(Entity item, GxHandle polygonRep) {
  if (!item || !polygonRep) return;
  if (!item->isa(stepkit::entity::tessellated_solid) && !item->isa(stepkit::entity::tessellated_shell)) return;
  const stepkit::Aggregate* items = item->agg(stepkit::attr::items);
  if (!items || items->empty()) {
    ShowMessageLineF(STEP_MSG_INFO, 1, "Skipped an empty tessellated item. (ID:%d)", static_cast<int>(item->id()));
    return;
  }
  GxHandle volume = nullptr, set = nullptr;
  if (v3_CreatePolygonRepVolume(polygonRep, &volume) != 0 || !volume) return;
  if (v3_InitializePolygonVolumeByDefaultPolygonSet(volume, V3_POLYGON_SET_WITH_NORMALS, &set) != 0 || !set) return;
  const std::string_view name = item->str(stepkit::attr::name).value_or("");
  if (!name.empty()) v3_SetPolygonVolumeName(volume, Decoded(name).c_str());

  ReadItemStyleSet(run_.layerTexts, item, Store.Styles, -1, nullptr);
  const S2GDisplayStyle style = ElementStyle(Store.Styles, S2G_STYLE_SURFACE);
  if (Options->ConvertLayer && style.Layer >= 0) v3_SetPolygonVolumeLayer(volume, style.Layer);
  if (Options->ConvertVisibility && style.Visible == 0) v3_SetPolygonVolumeDisplay(volume, 0);
  v3_SetPolygonVolumeColor(volume, &style.Colour);

  std::vector<Entity> faces;
  for (Entity face : items->refs())
    if (face && face->isa(stepkit::entity::tessellated_face)) faces.push_back(face);
  LoadTessellatedFaces(faces, volume, set, style.Layer);
}

GxHandle STEP2GUX::CreateStyledPolygonFace(Entity face, GxHandle volume, GxHandle polygonSet,
                                           const std::vector<int64_t>& polygons, int32_t defaultLayer,
                                           bool colourAlways) {
  I64 group = -1;
  GxHandle made = nullptr;
  if (v3_AddDefaultPolygonSetPolygonGroup(polygonSet, static_cast<int>(polygons.size()), polygons.data(), &group) != 0 ||
      v3_CreatePolygonVolumeFace(volume, group, &made) != 0 || !made)
    return nullptr;
  const S2GDisplayStyle style = GetStpItemStyle(run_.layerTexts, face, S2G_STYLE_SURFACE, -1, nullptr, false);
  const int32_t layer = style.Layer >= 0 ? style.Layer : defaultLayer;
  if (Options->ConvertLayer && layer >= 0) v3_SetPolygonFaceLayer(made, layer);
  if (Options->ConvertVisibility && style.Visible == 0) v3_SetPolygonFaceDisplay(made, 0);
  if (colourAlways || style.ColorId >= 0) v3_SetPolygonFaceColor(made, &style.Colour);
  if (OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[face] = made;
  return made;
}

void STEP2GUX::LoadTessellatedFaceItems(const std::vector<Entity>& faces, GxHandle polygonRep) {
  if (faces.empty() || !polygonRep) return;
  GxHandle volume = nullptr, set = nullptr;
  if (v3_CreatePolygonRepVolume(polygonRep, &volume) != 0 || !volume) return;
  if (v3_InitializePolygonVolumeByDefaultPolygonSet(volume, V3_POLYGON_SET_WITH_NORMALS, &set) != 0 || !set) return;
  // the faces stand alone: a surface, never a solid, styled each by its own style
  LoadTessellatedFaces(faces, volume, set, -1);
}

void STEP2GUX::LoadTessellatedFaces(const std::vector<Entity>& faces, GxHandle volume, GxHandle polygonSet,
                                    int32_t defaultLayer) {
  if (faces.empty() || !volume || !polygonSet) return;
  // every coordinates list once, in the order the faces meet them (never in the order of their
  // addresses, which the read's threads decide), with room made for all their points and the
  // faces' normals
  std::unordered_map<const Instance*, VertexMap> vertexMaps;
  std::vector<const Instance*> met;
  I64 pointCount = 0, normalCount = 0;
  for (Entity face : faces) {
    const Instance* coordinates = face->ref(stepkit::attr::coordinates);
    if (const stepkit::Aggregate* normals = face->agg(stepkit::attr::normals))
      normalCount += static_cast<I64>(normals->size());
    if (coordinates && vertexMaps.emplace(coordinates, VertexMap()).second) {
      met.push_back(coordinates);
      if (const stepkit::Aggregate* points = Points(coordinates)) pointCount += static_cast<I64>(points->size());
    }
  }
  v3_ReserveDefaultPolygonSet(polygonSet, pointCount, normalCount);
  for (const Instance* coordinates : met) vertexMaps[coordinates] = AddCoordinates(run_, polygonSet, coordinates);

  for (Entity face : faces) {
    if (!face->isa(stepkit::entity::triangulated_face) && !face->isa(stepkit::entity::complex_triangulated_face))
      continue;
    const auto found = vertexMaps.find(face->ref(stepkit::attr::coordinates));
    if (found == vertexMaps.end()) continue;
    FaceBuilder builder(polygonSet, face, found->second);
    const std::vector<I64> polygons = builder.Build();
    if (builder.PointsNamedDirectly())
      ShowMessageLineF(STEP_MSG_WARNING, 1,
                       "Tessellated face #%llu numbers its triangles by point, not by position in pnindex: read so.",
                       static_cast<unsigned long long>(face->id()));
    if (builder.Skipped() > 0)
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "Skipped %zu triangle lists of tessellated face #%llu: they name points the face does not have.",
                       builder.Skipped(), static_cast<unsigned long long>(face->id()));
    // a face that gave nothing is left out; the faces after it are still built
    if (polygons.empty() || !CreateStyledPolygonFace(face, volume, polygonSet, polygons, defaultLayer, false)) continue;
    ++run_.facesDone;
    ProgressTick(run_);
  }
}

void STEP2GUX::LoadTessellatedWire(Entity wire, GxHandle polygonRep) {
  if (!wire || !polygonRep) return;
  GxHandle element = nullptr;
  if (v3_CreatePolygonRepPolylineElement(polygonRep, 1, &element) != 0 || !element) return;
  ReadItemStyleSet(run_.layerTexts, wire, Store.Styles, -1, nullptr);
  const S2GDisplayStyle style = ElementStyle(Store.Styles, S2G_STYLE_CURVE);
  if (Options->ConvertLayer && style.Layer >= 0) v3_SetPolylineElementLayer(element, style.Layer);
  if (Options->ConvertVisibility && style.Visible == 0) v3_SetPolylineElementDisplay(element, 0);
  if (style.ColorId >= 0) v3_SetPolylineElementColor(element, &style.Colour);
  const stepkit::Aggregate* items = wire->agg(stepkit::attr::items);
  if (!items) return;
  for (Entity edge : items->refs()) {
    if (!edge || !edge->isa(stepkit::entity::tessellated_edge)) continue;  // vertices carry no line
    LoadTessellatedEdge(edge, element);
    ++run_.edgesDone;
    ProgressTick(run_);
  }
}

void STEP2GUX::LoadTessellatedEdge(Entity edge, GxHandle polylineElement) {
  if (!edge || !polylineElement) return;
  const Instance* coordinates = edge->ref(stepkit::attr::coordinates);
  const stepkit::Aggregate* points = Points(coordinates);
  const stepkit::Aggregate* strip = edge->agg(stepkit::attr::line_strip);
  if (!points || !strip) return;
  if (coordinates->integer(stepkit::attr::npoints).value_or(-1) != static_cast<int64_t>(points->size()))
    ShowMessageLineF(STEP_MSG_WARNING, 1, "Polygon set property is invalid. (%s)",
                     std::string(edge->str(stepkit::attr::name).value_or("")).c_str());
  std::vector<I64> vertices;
  for (const stepkit::Value& value : *strip) {
    double xyz[3];
    if (!PointOf(run_, points, value.untyped().asInteger(), xyz)) continue;
    I64 vertex = -1;
    if (v3_AddPolylineElementVertex(polylineElement, xyz, &vertex) == 0) vertices.push_back(vertex);
  }
  I64 polyline = -1;
  if (vertices.empty() || v3_AddPolylineElementPolyline(polylineElement, &polyline) != 0) return;
  for (I64 vertex : vertices) v3_AddPolylineElementVertexIndexForLastPolyline(polylineElement, vertex);
}

void STEP2GUX::LoadTessellatedPointSet(Entity pointSet, GxHandle polygonRep) {
  if (!pointSet || !polygonRep) return;
  GxHandle element = nullptr;
  if (v3_CreatePolygonRepPointElement(polygonRep, &element) != 0 || !element) return;
  ReadItemStyleSet(run_.layerTexts, pointSet, Store.Styles, -1, nullptr);
  const S2GDisplayStyle style = ElementStyle(Store.Styles, S2G_STYLE_POINT);
  if (Options->ConvertLayer && style.Layer >= 0) v3_SetPointElementLayer(element, style.Layer);
  if (Options->ConvertVisibility && style.Visible == 0) v3_SetPointElementDisplay(element, 0);
  if (style.ColorId >= 0) v3_SetPointElementColor(element, &style.Colour);
  const stepkit::Aggregate* points = Points(pointSet->ref(stepkit::attr::coordinates));
  const stepkit::Aggregate* indices = pointSet->agg(stepkit::attr::point_list);
  if (!points || !indices) return;
  for (const stepkit::Value& value : *indices) {
    double xyz[3];
    if (!PointOf(run_, points, value.untyped().asInteger(), xyz) || v3_AddPointElementPoint(element, xyz) != 0) continue;
    ++run_.verticesDone;
    ProgressTick(run_);
  }
}
