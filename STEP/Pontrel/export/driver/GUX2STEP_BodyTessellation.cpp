// Tessellated geometry of a part: its polygon representation (made from the B-rep when asked)
// written as tessellated solids and shells, wires and point sets, linked to the exact faces and
// solids when both are written; and, on request, the same polygons as a faceted B-rep.
//
// Tessellated entities exist only in AP242: under the other protocols a polygon representation
// is written only as a faceted B-rep.
#include "NotConverted.h"
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SPoint.h"
#include "G2SPolygonConverter.h"
#include "G2SStyle.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;
using I64 = std::int64_t;

namespace {

std::vector<GxHandle> PolygonVolumes(GxHandle polygonRep) { return HandleList(polygonRep, v3_GetPolygonRepAllVolume); }
std::vector<GxHandle> PolygonFaces(GxHandle volume) { return HandleList(volume, v3_GetPolygonVolumeAllFace); }

// The look of a polygon element read through its own layer, display and colour calls.
struct PolygonLookCalls {
  int (*layer)(GxHandle, int*);
  int (*display)(GxHandle, int*);
  int (*colour)(GxHandle, void*);
};
constexpr PolygonLookCalls kVolumeLook{v3_GetPolygonVolumeLayer, v3_GetPolygonVolumeDisplay, v3_GetPolygonVolumeColor};
constexpr PolygonLookCalls kFaceLook{v3_GetPolygonFaceLayer, v3_GetPolygonFaceDisplay, v3_GetPolygonFaceColor};
constexpr PolygonLookCalls kPolylineLook{v3_GetPolylineElementLayer, v3_GetPolylineElementDisplay,
                                         v3_GetPolylineElementColor};
constexpr PolygonLookCalls kPointLook{v3_GetPointElementLayer, v3_GetPointElementDisplay, v3_GetPointElementColor};

// Colour, transparency, visibility and layer of a polygon element; false when it shows
// nothing of its own (no colour, shown).
bool ReadPolygonLook(const PolygonLookCalls& calls, GxHandle element, ov_TzDispAtrr& a) {
  int layer = -1, display = 1;
  if (calls.layer(element, &layer) == 0 && layer >= 0) a.layer = layer;
  if (calls.display(element, &display) == 0) a.visibility = display == 0 ? 0 : 1;
  GxColorRecord record{};
  const bool coloured = calls.colour(element, &record) == 0 && record.kind != 0;
  if (coloured) {
    double rgb[3];
    G2SStyle::ColorToRgb(&record, rgb);
    a.red = rgb[0];
    a.green = rgb[1];
    a.blue = rgb[2];
    a.transparency = G2SStyle::ColorToTransparency(&record);
    if (a.transparency <= 0.0) a.transparency = -1.0;
  }
  return coloured || a.visibility == 0;
}

enum class LookKind { Surface, Curve, Point };

// The element's layer, and its style when it has a look of its own; the styled item or null.
// A face whose look is its volume's shows the volume's style.
Entity WritePolygonLook(G2SStyle& style, const ov_TzVztToStepOpt& options, const PolygonLookCalls& calls,
                        GxHandle element, Entity item, LookKind kind, bool withLayer,
                        const ov_TzDispAtrr* volumeLook = nullptr) {
  if (!element || !item || !style.IsStyleWritable()) return nullptr;
  ov_TzDispAtrr a;
  const bool own = ReadPolygonLook(calls, element, a);
  if (withLayer && options.ConvertLayer != 0 && a.layer >= 0) style.AddItemToLayer(a.layer, nullptr, item);
  if (!own) return nullptr;
  if (volumeLook && a.visibility == volumeLook->visibility && a.red == volumeLook->red &&
      a.green == volumeLook->green && a.blue == volumeLook->blue && a.transparency == volumeLook->transparency)
    return nullptr;
  Entity assignment = kind == LookKind::Surface ? style.CreateSurfaceStyle(a, a.visibility == 0)
                      : kind == LookKind::Curve ? style.CreateCurveStyle(a)
                                                : style.CreatePointStyle(a);
  return assignment ? style.CreateStyledItem(item, assignment, a.visibility, true, false) : nullptr;
}

}  // namespace

bool GUX2STEP::HasPolygonContent(GxHandle polygonRep) {
  for (auto query : {v3_GetPolygonRepAllVolume, v3_GetPolygonRepAllPolylineElement, v3_GetPolygonRepAllPointElement})
    if (!HandleList(polygonRep, query).empty()) return true;
  return false;
}

// ---- finding and making the polygon representation ----------------------------------------------

void GUX2STEP::GetMainBrepAndPolygonRep(GxHandle component, GxHandle* brep, GxHandle* polygonRep,
                                        bool* belongsToBrep, bool tessellate) {
  if (brep) *brep = nullptr;
  if (polygonRep) *polygonRep = nullptr;
  if (belongsToBrep) *belongsToBrep = false;
  if (!component) return;
  int count = 0;
  GxHandle* ownReps = nullptr;
  AxFreeGuard<GxHandle> guard(&ownReps);
  if (v3_GetComponentAllCompRep(component, &count, &ownReps) != 0) return;
  GxHandle* reps = ownReps;
  // A part with no representation of its own uses another part's, through its root occurrence.
  GxHandle used = nullptr;
  if (!reps || count <= 0) {
    used = STEPUtil::GetComponentUsedRepresentation(component);
    if (!used) return;
    reps = &used;
    count = 1;
  }
  GxHandle firstBrep = nullptr, mainBrep = nullptr, polygon = nullptr;
  for (int i = 0; i < count; ++i) {
    GxHandle mainB = nullptr, mainP = nullptr;
    if (!reps[i] || v3_GetCompRepMainCompRep(reps[i], &mainB, &mainP) != 0) continue;
    if (!firstBrep) firstBrep = v3_CastCompRepToBrep(reps[i]);
    if (!mainBrep && mainB) mainBrep = v3_CastCompRepToBrep(mainB);
    if (!polygon && mainP) polygon = v3_CastCompRepToPolygonRep(mainP);
  }
  // A polygon representation of its own (not the tessellation of a B-rep) is found directly.
  if (!polygon)
    for (int i = 0; i < count && !polygon; ++i) polygon = reps[i] ? v3_CastCompRepToPolygonRep(reps[i]) : nullptr;
  if (brep) *brep = firstBrep;
  if (!mainBrep) {
    if (polygonRep) *polygonRep = polygon;
    return;
  }
  // Only a caller that will write the tessellation makes it; the tessellation joins the
  // B-rep's group, so every later call finds it instead of tessellating again.
  if (!polygon && tessellate && polygonRep && options_->ConvertGeometryType != 1 && options_->TessellateGeometry)
    polygon = MakePolygonFromBrep(mainBrep);
  if (polygonRep) *polygonRep = polygon;
  if (!polygon) return;
  // Linking reads the B-rep body, which a plan or a count must not load.
  GxHandle body = nullptr;
  if (tessellate && v3_GetBrepVzt2Body(mainBrep, &body) == 0 && body) LinkPolygonFacesToBrepFaces(body, polygon);
  if (!belongsToBrep) return;
  int equalCount = 0;
  GxHandle* equals = nullptr;
  AxFreeGuard<GxHandle> equalGuard(&equals);
  if (v3_GetCompRepAllEqualCompRep(mainBrep, &equalCount, &equals) != 0 || !equals) return;
  for (int i = 0; i < equalCount && !*belongsToBrep; ++i) {
    GxHandle mainP = nullptr;
    if (equals[i] && v3_GetCompRepMainCompRep(equals[i], nullptr, &mainP) == 0 && mainP &&
        v3_CastCompRepToPolygonRep(mainP) == polygon)
      *belongsToBrep = true;
  }
}

GxHandle GUX2STEP::MakePolygonFromBrep(GxHandle brep) {
  if (!brep) return nullptr;
  // The body is loaded before the tessellator reads it.
  GxHandle body = nullptr;
  if (v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return nullptr;
  GxHandle polygonRep = nullptr;
  if (v3_MakePolygonFromBrep3(brep, options_->TessellateLengthTol, options_->TessellateAngularTol, 0, 1, 1, 1, 1, 1,
                              1.0, 0, &polygonRep) != 0)
    return nullptr;
  return polygonRep;
}

void GUX2STEP::LinkPolygonFacesToBrepFaces(GxHandle body, GxHandle polygonRep) {
  if (!body || !polygonRep) return;
  for (GxHandle volume : PolygonVolumes(polygonRep)) {
    if (!volume) continue;
    for (GxHandle face : PolygonFaces(volume)) {
      if (!face) continue;
      int count = 0;
      GxHandle* attributes = nullptr;
      AxFreeGuard<GxHandle> guard(&attributes);
      if (v3_GetElementAllRelatedAttributeOfType(v3_CastPolygonFaceToElement(face), 1000061, &count, &attributes) !=
              0 ||
          count != 1 || !attributes || !attributes[0])
        continue;
      int id = -1;
      if (v3_GetElementIntegerProperty(v3_CastAttributeToElement(attributes[0]), "$Id", &id) != 0) continue;
      GxHandle brepFace = nullptr;
      if (ax_SearchElementByIdInBody(body, 6, id, &brepFace) != 0 || !brepFace) continue;
      modelStore_.BrepFaceToPolygonFace[brepFace] = face;
      modelStore_.PolygonFaceToBrepFace[face] = brepFace;
    }
  }
}

// ---- tessellated solids and shells ----------------------------------------------------------------

Entity GUX2STEP::ConvertPolygonVolume(GxHandle polygonVolume, const std::string& name) {
  if (!polygonVolume || !design_ || options_->ConvertGeometryType == 1 || !accessor_.IsAP242()) return nullptr;
  int closed = -1;
  const bool solid = v3_GetPolygonVolumeOrgOpenCloseFlag(polygonVolume, &closed) == 0 && closed == 1;
  Entity item = design_->create(solid ? stepkit::entity::tessellated_solid : stepkit::entity::tessellated_shell);
  item->set(stepkit::attr::name, name);
  if (!ConvertPolygonVolumeFaces(polygonVolume, item, name, nullptr)) {
    // A volume without a single triangle is no tessellated item (its items may not be empty).
    design_->remove(item);
    return nullptr;
  }
  G2SStyle style(options_, &modelStore_);
  WritePolygonLook(style, *options_, kVolumeLook, polygonVolume, item, LookKind::Surface, true);
  modelStore_.PolygonVolumes[polygonVolume] = item;
  return item;
}

// The faces are styled before the volume is: a face shows a style of its own only where its look
// differs from its volume's.
Entity GUX2STEP::ConvertPolygonVolumeFaces(GxHandle polygonVolume, Entity item, const std::string& name, Entity) {
  if (!polygonVolume || !item) return nullptr;
  GxHandle set = nullptr;
  if (v3_GetPolygonVolumePolygonSet(polygonVolume, &set) != 0 || !set) return nullptr;

  G2SPolygonConverter converter(unit_.GetLengthFactor());
  const std::vector<GxHandle> faces = PolygonFaces(polygonVolume);
  if (faces.empty())
    converter.AddPolygonSet(set);
  else
    for (GxHandle face : faces) converter.AddPolygonSetFace(set, face);
  if (converter.PointCount() == 0) return nullptr;

  Entity coordinates = design_->create(stepkit::entity::coordinates_list);
  coordinates->set(stepkit::attr::name, name);
  converter.CreatePositionCoordinates(coordinates->newAgg(stepkit::attr::position_coords));
  coordinates->set(stepkit::attr::npoints, static_cast<I64>(converter.PointCount()));

  // The volume's look, which its faces show unless they have one of their own.
  ov_TzDispAtrr volumeLook;
  ReadPolygonLook(kVolumeLook, polygonVolume, volumeLook);
  G2SStyle style(options_, &modelStore_);
  stepkit::Aggregate& items = item->newAgg(stepkit::attr::items);
  std::vector<I64> pnindex;
  std::size_t skipped = 0;
  for (const G2SPolygonSet& loaded : converter.Sets()) {
    skipped += loaded.Skipped();
    Entity face = design_->create(stepkit::entity::triangulated_face);
    face->set(stepkit::attr::name, name);
    face->set(stepkit::attr::coordinates, coordinates);
    if (!converter.CreateTriangleIndexLists(loaded, face->newAgg(stepkit::attr::triangles), pnindex)) {
      design_->remove(face);
      continue;
    }
    face->set(stepkit::attr::pnmax, static_cast<I64>(pnindex.size()));
    converter.CreateNormals(loaded, pnindex, face->newAgg(stepkit::attr::normals));
    stepkit::Aggregate& positions = face->newAgg(stepkit::attr::pnindex);
    for (I64 p : pnindex) positions.push(p);
    if (GxHandle polygonFace = loaded.GetFace()) {
      WritePolygonLook(style, *options_, kFaceLook, polygonFace, face, LookKind::Surface, options_->ConvertLayer == 2,
                       &volumeLook);
      modelStore_.PolygonFaces[polygonFace] = face;
    }
    items.push(face);
  }
  if (skipped > 0)
    ShowMessageLineF(STEP_MSG_WARNING, 0, "%zu polygons of tessellated volume \"%s\" could not be read: left out.",
                     skipped, name.c_str());
  if (items.empty()) {
    design_->remove(coordinates);
    return nullptr;
  }

  // The boundary of an open mesh, as edges along its free loops; a solid has none (and finding
  // them walks every edge of the mesh).
  if (item->isa(stepkit::entity::tessellated_solid)) return item;
  int loopCount = 0;
  int* sizes = nullptr;
  I64* vertices = nullptr;
  AxFreeGuard<int> sizeGuard(&sizes);
  AxFreeGuard<I64> vertexGuard(&vertices);
  if (v3_GetPolygonSetAllFreeEdgeLoops(set, 1, &loopCount, &sizes, &vertices) == 0 && sizes && vertices) {
    std::size_t at = 0;
    for (int l = 0; l < loopCount; ++l) {
      std::vector<I64> strip;
      for (int k = 0; k < sizes[l]; ++k, ++at) {
        const std::int32_t output = converter.OutputIndexOfVertex(vertices[at]);
        if (output > 0) strip.push_back(output);
      }
      if (strip.size() < 2) continue;
      Entity edge = design_->create(stepkit::entity::tessellated_edge);
      edge->set(stepkit::attr::name, name);
      edge->set(stepkit::attr::coordinates, coordinates);
      stepkit::Aggregate& line = edge->newAgg(stepkit::attr::line_strip);
      for (I64 p : strip) line.push(p);
      items.push(edge);
    }
  }
  return item;
}

void GUX2STEP::LinkTessellatedToExactGeometry(GxHandle polygonRep) {
  for (GxHandle volume : PolygonVolumes(polygonRep)) {
    auto tessellated = modelStore_.PolygonVolumes.find(volume);
    if (tessellated == modelStore_.PolygonVolumes.end()) continue;
    GxHandle brepVolume = nullptr;
    for (GxHandle face : PolygonFaces(volume)) {
      auto written = modelStore_.PolygonFaces.find(face);
      auto brepFace = modelStore_.PolygonFaceToBrepFace.find(face);
      if (written == modelStore_.PolygonFaces.end() || brepFace == modelStore_.PolygonFaceToBrepFace.end()) continue;
      auto exact = modelStore_.Faces.find(brepFace->second);
      if (exact == modelStore_.Faces.end() || !exact->second) continue;
      if (exact->second->isa(stepkit::entity::face_surface))
        written->second->set(stepkit::attr::geometric_link, exact->second);
      if (!brepVolume) ax_GetElementRelatedVolume(brepFace->second, &brepVolume);
    }
    if (!brepVolume || !tessellated->second->isa(stepkit::entity::tessellated_solid)) continue;
    auto solid = modelStore_.Volumes.find(brepVolume);
    if (solid != modelStore_.Volumes.end() && solid->second && solid->second->isa(stepkit::entity::manifold_solid_brep))
      tessellated->second->set(stepkit::attr::geometric_link, solid->second);
  }
}

// ---- wires and point sets ------------------------------------------------------------------------------

std::vector<Entity> GUX2STEP::ConvertPolygonRepElements(GxHandle polygonRep, std::vector<GxHandle>& elements) {
  if (!polygonRep || !accessor_.IsAP242()) return {};
  std::vector<Entity> items = ConvertPolylineElements(polygonRep, elements);
  for (Entity pointSet : ConvertPointElements(polygonRep)) items.push_back(pointSet);
  return items;
}

std::vector<Entity> GUX2STEP::ConvertPolylineElements(GxHandle polygonRep, std::vector<GxHandle>& elements) {
  std::vector<Entity> wires;
  int count = 0;
  GxHandle* polylines = nullptr;
  AxFreeGuard<GxHandle> guard(&polylines);
  if (!design_ || v3_GetPolygonRepAllPolylineElement(polygonRep, &count, &polylines) != 0 || !polylines) return wires;
  const double factor = unit_.GetLengthFactor();
  G2SStyle style(options_, &modelStore_);
  for (int e = 0; e < count; ++e) {
    GxHandle element = polylines[e];
    if (!element) continue;
    int vertexCount = 0;
    I64* vertexIndices = nullptr;
    AxFreeGuard<I64> vertexGuard(&vertexIndices);
    if (v3_GetPolylineElementAllVertexIndex(element, &vertexCount, &vertexIndices) != 0 || !vertexIndices) continue;
    // The element's vertices in order; a polyline names them by 1-based position, so one that
    // cannot be read would shift every later position: the element is then left out whole.
    std::vector<double> points;
    points.reserve(static_cast<std::size_t>(vertexCount) * 3);
    bool readable = true;
    for (int v = 0; v < vertexCount && readable; ++v) {
      double xyz[3];
      readable = v3_GetPolylineElementVertexCoord(element, vertexIndices[v], xyz) == 0;
      for (double x : xyz) points.push_back(x * factor);
    }
    int lineCount = 0;
    I64* lineIndices = nullptr;
    AxFreeGuard<I64> lineGuard(&lineIndices);
    if (!readable || vertexCount <= 0 ||
        v3_GetPolylineElementAllPolylineIndex(element, &lineCount, &lineIndices) != 0 || !lineIndices)
      continue;
    std::vector<std::vector<I64>> strips;
    for (int l = 0; l < lineCount; ++l) {
      int n = 0;
      I64* positions = nullptr;
      AxFreeGuard<I64> positionGuard(&positions);
      if (v3_GetPolylineElementAllVertexIndexInPolyline(element, lineIndices[l], &n, &positions) != 0 || !positions)
        continue;
      std::vector<I64> strip;
      for (int k = 0; k < n; ++k)
        if (positions[k] >= 1 && positions[k] <= vertexCount) strip.push_back(positions[k]);
      // A line strip runs through two points at least.
      if (strip.size() >= 2) strips.push_back(std::move(strip));
    }
    if (strips.empty()) continue;
    Entity coordinates = design_->create(stepkit::entity::coordinates_list);
    coordinates->set(stepkit::attr::name, "");
    coordinates->newAgg(stepkit::attr::position_coords).addRows(points.data(), 3, points.size() / 3);
    coordinates->set(stepkit::attr::npoints, static_cast<I64>(vertexCount));
    Entity wire = design_->create(stepkit::entity::tessellated_wire);
    wire->set(stepkit::attr::name, "");
    stepkit::Aggregate& items = wire->newAgg(stepkit::attr::items);
    for (const auto& strip : strips) {
      Entity edge = design_->create(stepkit::entity::tessellated_edge);
      edge->set(stepkit::attr::name, "");
      edge->set(stepkit::attr::coordinates, coordinates);
      stepkit::Aggregate& line = edge->newAgg(stepkit::attr::line_strip);
      for (I64 p : strip) line.push(p);
      items.push(edge);
    }
    WritePolygonLook(style, *options_, kPolylineLook, element, wire, LookKind::Curve, true);
    elements.push_back(element);
    wires.push_back(wire);
  }
  return wires;
}

std::vector<Entity> GUX2STEP::ConvertPointElements(GxHandle polygonRep) {
  std::vector<Entity> sets;
  int count = 0;
  GxHandle* pointElements = nullptr;
  AxFreeGuard<GxHandle> guard(&pointElements);
  if (!design_ || v3_GetPolygonRepAllPointElement(polygonRep, &count, &pointElements) != 0 || !pointElements)
    return sets;
  const double factor = unit_.GetLengthFactor();
  Entity coordinates = nullptr;
  stepkit::Aggregate* coords = nullptr;
  I64 position = 0;
  G2SStyle style(options_, &modelStore_);
  for (int e = 0; e < count; ++e) {
    GxHandle element = pointElements[e];
    int n = 0;
    double* xyz = nullptr;
    AxFreeGuard<double> pointGuard(&xyz);
    // A point set holds one point at least.
    if (!element || v3_GetPointElementAllPoint(element, &n, &xyz) != 0 || !xyz || n <= 0) continue;
    if (!coordinates) {
      // One coordinates list for every point set of the representation.
      coordinates = design_->create(stepkit::entity::coordinates_list);
      coordinates->set(stepkit::attr::name, "");
      coords = &coordinates->newAgg(stepkit::attr::position_coords);
    }
    Entity pointSet = design_->create(stepkit::entity::tessellated_point_set);
    pointSet->set(stepkit::attr::name, "");
    pointSet->set(stepkit::attr::coordinates, coordinates);
    stepkit::Aggregate& list = pointSet->newAgg(stepkit::attr::point_list);
    for (int p = 0; p < n; ++p) {
      const double scaled[3] = {xyz[3 * p] * factor, xyz[3 * p + 1] * factor, xyz[3 * p + 2] * factor};
      coords->addRows(scaled, 3);
      list.push(++position);
    }
    WritePolygonLook(style, *options_, kPointLook, element, pointSet, LookKind::Point, true);
    sets.push_back(pointSet);
  }
  if (coordinates) coordinates->set(stepkit::attr::npoints, position);
  return sets;
}

// ---- faceted B-rep ------------------------------------------------------------------------------------

// A part whose only shape is its polygons would come out of AP203 or AP214 as an empty shape:
// its polygons are written as the faceted B-rep those protocols hold, as ConvertPolygon would
// write them. A part with a B-rep of its own keeps that, and its polygons are left out.
void GUX2STEP::ReportTessellationLeftOut(GxHandle component, GxHandle brep) {
  int volumes = 0;
  GxHandle body = nullptr;
  if (brep && v3_GetBrepVzt2Body(brep, &body) == 0 && body) {
    GxHandle* array = nullptr;
    AxFreeGuard<GxHandle> guard(&array);
    if (ax_GetAllVolume(body, &volumes, &array) != 0) volumes = 0;
  }
  const char* protocol = options_->Protocol == 3 ? "AP214" : "AP203";
  char text[400];
  if (volumes == 0) {
    facetedInPlaceOfTessellation_.insert(component);
    std::snprintf(text, sizeof text,
                  "Tessellated geometry cannot be written under %s: parts whose only shape is tessellated are "
                  "written as faceted B-reps (as ConvertPolygon=1 asks); -f242 writes them as tessellated geometry",
                  protocol);
    ReportLeftOut("Tessellated geometry as faceted B-rep", text);
  } else {
    std::snprintf(text, sizeof text,
                  "Tessellated geometry not written beside the exact shape: %s cannot hold it; ConvertPolygon=1 "
                  "writes it as a faceted B-rep as well, -f242 as tessellated geometry",
                  protocol);
    ReportLeftOut("Tessellated geometry", text);
  }
}

// Every vertex of a polygon volume is one cartesian point for all the faces of its volume.
struct GUX2STEP::PolygonPoints {
  GxHandle set = nullptr;
  G2SPoint* writer = nullptr;
  std::unordered_map<I64, std::pair<Entity, std::array<double, 3>>> points;

  Entity Of(I64 vertex, std::array<double, 3>* xyz) {
    auto found = points.find(vertex);
    if (found != points.end()) {
      *xyz = found->second.second;
      return found->second.first;
    }
    double model[3];
    if (v3_GetPolygonSetVertexCoord(set, vertex, model) != 0) return nullptr;
    Entity point = writer->GetCartesianPoint(model);
    if (!point) return nullptr;
    *xyz = {model[0], model[1], model[2]};
    points.emplace(vertex, std::make_pair(point, *xyz));
    return point;
  }
};

// The faceted B-rep the polygons of a part become, made on the first face written.
struct GUX2STEP::FacetedPolygons {
  Entity shell = nullptr;
  Entity brep = nullptr;
  std::string name;
  std::size_t skipped = 0;
  // whether every face lies on one layer, the first face's
  bool uniform = true;
  std::int32_t firstLayer = -1;
};

namespace {

// The loops' points of one polygon, the outer loop's coordinates apart; a loop of fewer than
// three distinct points bounds nothing. false when a corner could not be read.
// pointOf(vertex, &xyz): the vertex's point, null when it cannot be read.
template <class PointOf>
bool ReadPolygonLoops(GxHandle set, I64 polygon, const I64* loops, int loopCount, PointOf&& pointOf,
                      std::vector<std::vector<Entity>>& loopPoints, std::vector<std::array<double, 3>>& outer) {
  bool whole = true;
  for (int l = 0; l < loopCount && whole; ++l) {
    int cornerCount = 0;
    I64* corners = nullptr;
    AxFreeGuard<I64> cornerGuard(&corners);
    if (v3_GetPolygonSetAllTVertexIndexInLoop(set, polygon, loops[l], &cornerCount, &corners) != 0 ||
        !corners) {
      whole = false;
      break;
    }
    std::vector<Entity> loop;
    for (int c = 0; c < cornerCount; ++c) {
      I64 vertex = -1;
      std::array<double, 3> xyz{};
      Entity point = nullptr;
      if (v3_GetPolygonSetTVertexVertexIndex(set, polygon, loops[l], corners[c], &vertex) != 0 ||
          !(point = pointOf(vertex, &xyz))) {
        whole = false;
        break;
      }
      if (!loop.empty() && loop.back() == point) continue;
      loop.push_back(point);
      if (l == 0) outer.push_back(xyz);
    }
    while (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
    if (loop.size() < 3) whole = l != 0 && whole;  // a degenerate hole is dropped, not the face
    if (loop.size() >= 3) loopPoints.push_back(std::move(loop));
  }
  return whole;
}

// The plane through the outer loop: Newell's normal, and the first edge, made perpendicular to
// it, as the reference direction, both of unit length; false when the loop spans no plane.
bool OuterLoopPlane(const std::vector<std::array<double, 3>>& outer, double* n, double* ref) {
  n[0] = n[1] = n[2] = 0;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    const auto& a = outer[i];
    const auto& b = outer[(i + 1) % outer.size()];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  ref[0] = ref[1] = ref[2] = 0;
  double refLength = 0;
  if (length > 1e-12)
    for (std::size_t i = 1; i < outer.size() && refLength <= 1e-9; ++i) {
      double d[3] = {outer[i][0] - outer[0][0], outer[i][1] - outer[0][1], outer[i][2] - outer[0][2]};
      const double along = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / (length * length);
      for (int k = 0; k < 3; ++k) ref[k] = d[k] - along * n[k];
      refLength = std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]);
    }
  if (length <= 1e-12 || refLength <= 1e-9) return false;
  for (int k = 0; k < 3; ++k) n[k] /= length;
  for (int k = 0; k < 3; ++k) ref[k] /= refLength;
  return true;
}

}  // namespace

// One polygon as a planar face of poly loops in the faceted B-rep's shell; null (counted as
// skipped) for a degenerate or unreadable polygon.
Entity GUX2STEP::WritePolygonFace(GxHandle set, I64 polygon, PolygonPoints& points, FacetedPolygons& faceted) {
  Entity& shell = faceted.shell;
  Entity& brep = faceted.brep;
  std::string& name = faceted.name;
  std::size_t& skipped = faceted.skipped;
  int loopCount = 0;
  I64* loops = nullptr;
  AxFreeGuard<I64> loopGuard(&loops);
  if (v3_GetPolygonSetAllLoopIndexInPolygon(set, polygon, &loopCount, &loops) != 0 || !loops || loopCount <= 0) {
    ++skipped;
    return nullptr;
  }
  std::vector<std::vector<Entity>> loopPoints;
  std::vector<std::array<double, 3>> outer;
  const bool whole = ReadPolygonLoops(
      set, polygon, loops, loopCount,
      [&points](I64 vertex, std::array<double, 3>* xyz) { return points.Of(vertex, xyz); }, loopPoints, outer);
  double n[3], ref[3];
  const bool planar = OuterLoopPlane(outer, n, ref);
  if (!whole || loopPoints.empty() || !planar) {
    ++skipped;
    return nullptr;
  }

  if (!brep) {
    name = "Polygon " + std::to_string(++polygonCount_);
    shell = design_->create(stepkit::entity::closed_shell);
    shell->set(stepkit::attr::name, name);
    shell->newAgg(stepkit::attr::cfs_faces);
    brep = design_->create(stepkit::entity::faceted_brep);
    brep->set(stepkit::attr::name, name);
    brep->set(stepkit::attr::outer, shell);
  }
  Entity placement = design_->create(stepkit::entity::axis2_placement_3d);
  placement->set(stepkit::attr::name, "");
  placement->set(stepkit::attr::location, loopPoints[0][0]);
  placement->set(stepkit::attr::axis, point_->CreateDirection(n));
  placement->set(stepkit::attr::ref_direction, point_->CreateDirection(ref));
  Entity plane = design_->create(stepkit::entity::plane);
  plane->set(stepkit::attr::name, "");
  plane->set(stepkit::attr::position, placement);
  Entity faceSurface = design_->create(stepkit::entity::face_surface);
  faceSurface->set(stepkit::attr::name, name);
  stepkit::Aggregate& bounds = faceSurface->newAgg(stepkit::attr::bounds);
  for (std::size_t l = 0; l < loopPoints.size(); ++l) {
    Entity loop = design_->create(stepkit::entity::poly_loop);
    loop->set(stepkit::attr::name, "");
    stepkit::Aggregate& polygon = loop->newAgg(stepkit::attr::polygon);
    for (Entity point : loopPoints[l]) polygon.push(point);
    Entity bound = design_->create(l == 0 ? stepkit::entity::face_outer_bound : stepkit::entity::face_bound);
    bound->set(stepkit::attr::name, "");
    bound->set(stepkit::attr::bound, loop);
    bound->set(stepkit::attr::orientation, true);
    bounds.push(bound);
  }
  faceSurface->set(stepkit::attr::face_geometry, plane);
  faceSurface->set(stepkit::attr::same_sense, true);
  const_cast<stepkit::Aggregate*>(shell->agg(stepkit::attr::cfs_faces))->push(faceSurface);
  return faceSurface;
}

// The polygons of one polygon face, each a face of the faceted B-rep in the face's style.
void GUX2STEP::WritePolygonFaceGroup(GxHandle set, GxHandle face, PolygonPoints& points, G2SStyle& style,
                                     FacetedPolygons& faceted) {
  const bool styled = accessor_.IsNotAP203FirstEdition();
  bool& uniform = faceted.uniform;
  std::int32_t& firstLayer = faceted.firstLayer;
  I64 group = -1;
  int polygonCount = 0;
  I64* polygons = nullptr;
  AxFreeGuard<I64> polygonGuard(&polygons);
  if (!face || v3_GetPolygonFacePolygonGroupIndex(face, &group) != 0 ||
      v3_GetPolygonSetAllPolygonIndexInPolygonGroup(set, group, &polygonCount, &polygons) != 0 || !polygons)
    return;
  ov_TzDispAtrr look;
  bool hasLook = false;
  if (styled) {
    hasLook = ReadPolygonLook(kFaceLook, face, look);
    if (options_->ConvertLayer != 0 && look.layer >= 0 && uniform) {
      if (firstLayer < 0) firstLayer = look.layer;
      else if (firstLayer != look.layer) uniform = false;
    }
  }
  for (int p = 0; p < polygonCount; ++p) {
    Entity faceSurface = WritePolygonFace(set, polygons[p], points, faceted);
    if (!faceSurface) continue;
    if (styled) {
      if (options_->ConvertLayer == 2 && look.layer >= 0) style.AddItemToLayer(look.layer, nullptr, faceSurface);
      if (hasLook)
        if (Entity assignment = style.CreateSurfaceStyle(look, look.visibility == 0))
          style.CreateStyledItem(faceSurface, assignment, look.visibility, true, false);
    }
  }
  ++conversionStore_->FaceCount;
  progress_.Increment();
}

void GUX2STEP::ConvertPolygonRep(GxHandle component, const char* description, Entity productDefinition,
                                 Entity context) {
  if (!(options_->ConvertPolygon || facetedInPlaceOfTessellation_.count(component) != 0) || !design_) return;
  GxHandle polygonRep = nullptr;
  GetMainBrepAndPolygonRep(component, nullptr, &polygonRep, nullptr, true);
  if (!polygonRep) return;
  // a second part using the same polygons names the faceted B-rep written for the first
  Entity& representation = modelStore_.FacetedRepresentations[polygonRep];
  Entity brep = representation ? nullptr : ConvertFacetedBrep(polygonRep);
  if (!representation && !brep) return;
  Entity shape = nullptr;
  CreateProductDefinitionShape(&shape);
  if (!shape) return;
  shape->set(stepkit::attr::name, "");
  if (description) shape->set(stepkit::attr::description, description);
  shape->set(stepkit::attr::definition, productDefinition);
  if (!representation) {
    representation = design_->create(stepkit::entity::faceted_brep_shape_representation);
    representation->set(stepkit::attr::name, "");
    representation->newAgg(stepkit::attr::items).push(brep);
    if (context) representation->set(stepkit::attr::context_of_items, context);
  }
  Entity definitionRepresentation = design_->create(stepkit::entity::shape_definition_representation);
  definitionRepresentation->set(stepkit::attr::definition, shape);
  definitionRepresentation->set(stepkit::attr::used_representation, representation);
}

Entity GUX2STEP::ConvertFacetedBrep(GxHandle polygonRep) {
  FacetedPolygons faceted;
  G2SStyle style(options_, &modelStore_);
  const bool styled = accessor_.IsNotAP203FirstEdition();

  for (GxHandle volume : PolygonVolumes(polygonRep)) {
    GxHandle set = nullptr;
    if (!volume || v3_GetPolygonVolumePolygonSet(volume, &set) != 0 || !set) continue;
    PolygonPoints points;
    points.set = set;
    points.writer = point_.get();
    for (GxHandle face : PolygonFaces(volume)) WritePolygonFaceGroup(set, face, points, style, faceted);
  }
  const std::size_t skipped = faceted.skipped;
  Entity brep = faceted.brep;
  if (skipped > 0)
    ShowMessageLineF(STEP_MSG_WARNING, 0, "%zu degenerate or unreadable polygons left out of the faceted B-rep.",
                     skipped);
  if (!brep) return nullptr;
  if (styled && options_->ConvertLayer != 0 && faceted.uniform && faceted.firstLayer >= 0)
    style.AddItemToLayer(faceted.firstLayer, nullptr, brep);
  return brep;
}
