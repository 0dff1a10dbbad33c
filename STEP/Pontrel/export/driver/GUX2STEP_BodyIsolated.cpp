// Isolated geometry of a body (faces, trimmed surfaces, wire edges and points that belong to no
// volume) and its reference geometry: datum planes, datum axes, infinite lines and datum
// coordinate systems, written as supplemental geometry (a constructive_geometry_representation
// "supplemental geometry" related to the part's shape), as the CAx-IF practice describes it.
//
// Containers are made on their first item, so that no set is ever written empty.
#include <cstdio>
#include <cstring>
#include <map>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SCurve.h"
#include "G2SPoint.h"
#include "G2SStyle.h"
#include "GUX2STEP.h"
#include "NotConverted.h"
#include "STEPUtil.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "lumo.h"

using Entity = GUX2STEP::Entity;

namespace {

std::string Numbered(const char* kind, std::uint64_t* counter) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s %llu", kind, static_cast<unsigned long long>(++*counter));
  return buffer;
}

Entity NewSet(stepkit::Design* design, std::string_view type, const char* name) {
  Entity set = design->create(type);
  set->set(stepkit::attr::name, name);
  set->newAgg(stepkit::attr::elements);
  return set;
}

void AddElement(Entity set, Entity element) {
  const_cast<stepkit::Aggregate*>(set->agg(stepkit::attr::elements))->push(element);
}

// The element's own name (its name property), else its identification; empty when neither.
std::string ElementName(int (*nameProperty)(GxHandle, int, int*, char*, int*), GxHandle element) {
  char buffer[256] = {};
  int length = 0, set = 0;
  if (nameProperty(element, sizeof buffer, &length, buffer, &set) == 0 && set && length > 0 && buffer[0])
    return buffer;
  char id[256] = {};
  if (ax_GetIdentification(element, id) == 0) return id;
  return {};
}

// The body's isolated elements of one kind, read with the call given and released with its
// deleter; held: how many the body holds, -1 when unknown (none: nothing to ask).
int QueryIsolated(GxHandle body, int held, int (*query)(GxHandle, int*, GxHandle**), int (*deleter)(GxHandle**),
                  std::vector<GxHandle>* out) {
  if (held == 0) return 0;
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items, deleter);
  const int rc = query(body, &count, &items);
  if (rc == 0 && items && count > 0) out->assign(items, items + count);
  return rc;
}

// What a query gave (rc, items), checked as ReadIsolated checks it.
bool TakeIsolated(GxHandle body, int rc, const std::vector<GxHandle>& items, const char* hook, const char* what,
                  std::vector<GxHandle>* out) {
  if (rc != 0 || ForcedFailureHook(hook)) {
    LogBrepElementConversionError(nullptr, body, (std::string(what) + " in body").c_str(), "", rc);
    return false;
  }
  *out = items;
  return true;
}

// A failing query or the kind's failure hook is reported ("<what> in body") and gives false:
// nothing of the kind is converted.
bool ReadIsolated(GxHandle body, int held, int (*query)(GxHandle, int*, GxHandle**), int (*deleter)(GxHandle**),
                  const char* hook, const char* what, std::vector<GxHandle>* out) {
  std::vector<GxHandle> items;
  const int rc = QueryIsolated(body, held, query, deleter, &items);
  return TakeIsolated(body, rc, items, hook, what, out);
}

// The placement of a datum plane's surface (location p, x direction, normal z); false when the
// surface is not flat (a reference surface is then written as its own surface).
bool DatumPlanePlacement(GxHandle surfaceElement, double p[3], double x[3], double z[3]) {
  LmSurface* lumo = nullptr;
  int type = -1;
  double y[3], bounds[4];
  if (!surfaceElement || ax_GetSurfGeometryPtr(surfaceElement, &lumo) != 0 || !lumo || ac_GetNbfType(lumo, &type) != 0)
    return false;
  const LmGeom* plane = nullptr;
  if (type == 1) return ac_GetNbfPlane(lumo, &plane) == 0 && plane && ac_GetPlaneAll(plane, p, x, y, z, bounds) == 0;
  if (type == 8)
    return ac_GetNbfInfinitePlane(lumo, &plane) == 0 && plane && ac_GetInfinitePlaneAll(plane, p, x, y, z) == 0;
  return false;
}

// An isolated edge written as a datum axis: reference status 1, with its curve.
LmCurve* DatumAxisCurve(GxHandle edge) {
  int status = -1;
  LmCurve* lumo = nullptr;
  if (!edge || ax_GetEdgeReferenceStatus(edge, &status) != 0 || status != 1 || ax_GetEdgeGeometryPtr(edge, &lumo) != 0)
    return nullptr;
  return lumo;
}

// A text the element keeps as a property; empty when it has none.
std::string TextProperty(GxHandle element, const char* key) {
  char* text = nullptr;
  AxFreeGuard<char> guard(&text);
  if (v3_GetElementTextProperty(element, key, &text) != 0 || !text) return {};
  return text;
}

// The geometric set a reference edge came in, by its number within the body; false for an edge
// that came alone.
bool ReferenceSetNumber(GxHandle edge, int* number) {
  return v3_GetElementIntegerProperty(edge, STEPUtil::kReferenceSetNumberKey, number) == 0;
}

// The infinite lines the body owns. Asked of the body alone, so that no other body loads.
std::vector<GxHandle> BodyInfiniteLines(GxHandle body) {
  std::vector<GxHandle> owned;
  int count = 0;
  GxHandle* lines = nullptr;
  AxFreeGuard<GxHandle> guard(&lines);
  if (v3_GetElementAllRelatedAttributeOfType(body, GX_ATTR_INFINITE_LINE, &count, &lines) != 0 || !lines) return owned;
  for (int i = 0; i < count; ++i) {
    unsigned char ownerType = 255;
    GxHandle owner = nullptr;
    if (lines[i] && ax_GetAttrOwner(lines[i], &ownerType, &owner) == 0 && ownerType == 10 && owner == body)
      owned.push_back(lines[i]);
  }
  return owned;
}

// The axis attributes of a part representation written as datum coordinate systems: their
// version-2 axes whose origin reads.
std::vector<GxHandle> DatumCoordinateSystemAxes(GxHandle partRepresentation) {
  std::vector<GxHandle> axes;
  int count = 0;
  GxHandle* attributes = nullptr;
  AxFreeGuard<GxHandle> guard(&attributes);
  if (!partRepresentation ||
      v3_GetCompRepAllAttributeOfTypeInMainOwner(partRepresentation, 1, &count, &attributes) != 0 || !attributes)
    return axes;
  for (int i = 0; i < count; ++i) {
    GxHandle axis = attributes[i] ? v3_GetVzt2Attribute(attributes[i]) : nullptr;
    double origin[3];
    if (axis && ax_GetAxisOrigin(axis, origin) == 0) axes.push_back(axis);
  }
  return axes;
}

}  // namespace

// What the conversion of the body and the part representation writes as supplemental geometry,
// decided by the same tests without writing: the header claims it up front. A body whose file
// section shows no reference geometry is not loaded for it.
bool GUX2STEP::WritesSupplementalGeometry(GxHandle body, GxHandle partRepresentation, bool* looked,
                                          const std::function<int(int* may)>& mayHold) const {
  if (looked) *looked = false;
  if (!accessor_.IsNotAP203FirstEdition()) return false;
  if (options_->ConvertDatumCoordinateSystem && !DatumCoordinateSystemAxes(partRepresentation).empty()) return true;
  int may = 1;
  if (!body || !(options_->ConvertDatumPlane || options_->ConvertDatumAxis) ||
      ((mayHold ? mayHold(&may) : ax_BodyMayHoldReferenceGeometry(body, &may)) == 0 && !may))
    return false;
  if (looked) *looked = true;
  if (options_->ConvertDatumPlane) {
    int count = 0;
    GxHandle* tsurs = nullptr;
    AxFreeGuard<GxHandle> guard(&tsurs);
    if (ax_GetAllIsoTSur(body, &count, &tsurs) == 0 && tsurs)
      for (int i = 0; i < count; ++i) {
        GxHandle surfaceElement = nullptr;
        int status = -1;
        double p[3], x[3], z[3];
        LmSurface* lumo = nullptr;
        // flat or not, a reference surface is supplemental geometry
        if (tsurs[i] && ax_GetTSurReferenceStatus(tsurs[i], &status) == 0 && status == 1 &&
            ax_GetTSurSurface(tsurs[i], &surfaceElement) == 0 &&
            (DatumPlanePlacement(surfaceElement, p, x, z) ||
             (ax_GetSurfGeometryPtr(surfaceElement, &lumo) == 0 && lumo)))
          return true;
      }
  }
  if (!options_->ConvertDatumAxis) return false;
  int count = 0;
  GxHandle* edges = nullptr;
  AxFreeGuard<GxHandle> guard(&edges, ax_free_edge);
  if (ax_GetAllIsoEdge(body, &count, &edges) == 0 && edges)
    for (int i = 0; i < count; ++i)
      if (DatumAxisCurve(edges[i])) return true;
  if (options_->ConvertInfiniteLine)
    for (GxHandle line : BodyInfiniteLines(body)) {
      char* name = nullptr;
      double p[3], d[3];
      const bool reads = ax_GetInfiniteLineData(line, &name, p, d) == 0;
      if (name) ax_free(&name);
      if (reads) return true;
    }
  return false;
}

Entity GUX2STEP::CreateSupplementalGeometryRepresentation(Entity main, std::vector<Entity>* items) {
  if (!design_ || !main || !items) return nullptr;
  Entity representation = design_->create(stepkit::entity::constructive_geometry_representation);
  representation->set(stepkit::attr::name, "supplemental geometry");
  representation->set(stepkit::attr::context_of_items, main->ref(stepkit::attr::context_of_items));
  stepkit::Aggregate& list = representation->newAgg(stepkit::attr::items);
  for (Entity item : *items) list.push(item);
  Entity relationship = design_->create(stepkit::entity::constructive_geometry_representation_relationship);
  relationship->set(stepkit::attr::name, "");
  relationship->set(stepkit::attr::description, "");
  relationship->set(stepkit::attr::rep_1, main);
  relationship->set(stepkit::attr::rep_2, representation);
  return relationship;
}

void GUX2STEP::WriteIsolatedSurface(GxHandle tsur, GxHandle surfaceElement, const std::string& name,
                                    Entity* geometricSet, std::vector<GxHandle>& elements) {
  elements.push_back(surfaceElement);
  Entity surface = ConvertSurfaceElement(surfaceElement, name.c_str());
  if (!surface || ForcedFailureHook("IsoSurface")) {
    LogBrepElementConversionError(nullptr, tsur, "an isolated surface", "", 0);
  } else {
    if (!*geometricSet) *geometricSet = NewSet(design_, stepkit::entity::geometric_set, "isolated_surface");
    AddElement(*geometricSet, surface);
    G2SStyle(options_, &modelStore_).ConvertSurfaceStyle(surfaceElement, surface, true);
    ++conversionStore_->IsolatedSurfaceCount;
  }
  progress_.Increment();
}

// ---- isolated faces ------------------------------------------------------------------------------

Entity GUX2STEP::ConvertIsolatedFaces(GxHandle body, const GxIsolatedNum* held, std::vector<GxHandle>& elements) {
  std::vector<GxHandle> faces;
  if (!body ||
      !ReadIsolated(body, held ? held->faces : -1, ax_GetAllIsoFace, ax_free_face, "BodyIsoFaces", "isolated faces",
                    &faces) ||
      faces.empty())
    return nullptr;
  const auto count = static_cast<std::int32_t>(faces.size());
  Entity made = nullptr;
  if (options_->ConvertIsolatedFacesToAdvancedFace)
    ConvertIsolatedFacesAsShells(body, count, faces.data(), &made, elements);
  else
    ConvertIsolatedFacesAsSurfaces(body, count, faces.data(), &made, elements);
  return made;
}

void GUX2STEP::ConvertIsolatedFacesAsShells(GxHandle, std::int32_t count, GxHandle* faces, Entity* model,
                                            std::vector<GxHandle>& elements) {
  if (!faces || !model || !design_) return;
  G2SStyle style(options_, &modelStore_);
  for (std::int32_t i = 0; i < count; ++i) {
    GxHandle face = faces[i];
    if (!face) continue;
    const std::string name = Numbered("Isolated Face", &isolatedFaceCount_);
    elements.push_back(face);
    GxHandle surfaceElement = nullptr;
    style.BeginIsolatedFace(face);
    Entity converted = ConvertFace(face, 1, name.c_str(), &surfaceElement);
    style.EndVolume();
    if (!converted || ForcedFailureHook("IsoFace")) {
      LogBrepElementConversionError(nullptr, face, "an isolated face", "", 0);
      continue;
    }
    Entity shell = design_->create(stepkit::entity::open_shell);
    shell->set(stepkit::attr::name, name);
    shell->newAgg(stepkit::attr::cfs_faces).push(converted);
    int layer = -1;
    if (options_->ConvertLayer != 0 && ax_GetFaceLayer(face, &layer) == 0 && layer >= 0)
      style.AddItemToLayer(layer, nullptr, shell);
    if (!*model) {
      *model = design_->create(stepkit::entity::shell_based_surface_model);
      (*model)->set(stepkit::attr::name, "isolated_face");
      (*model)->newAgg(stepkit::attr::sbsm_boundary);
    }
    const_cast<stepkit::Aggregate*>((*model)->agg(stepkit::attr::sbsm_boundary))->push(shell);
  }
}

void GUX2STEP::ConvertIsolatedFacesAsSurfaces(GxHandle, std::int32_t count, GxHandle* faces, Entity* geometricSet,
                                              std::vector<GxHandle>& elements) {
  if (!faces || !geometricSet || count <= 0 || !design_) return;
  for (std::int32_t i = 0; i < count; ++i) {
    GxHandle face = faces[i];
    if (!face) continue;
    const std::string name = Numbered("Isolated Surface", &isolatedSurfaceCount_);
    GxHandle tsur = nullptr, surfaceElement = nullptr;
    if (ax_GetFaceTSur(face, &tsur) != 0 || ax_GetTSurSurface(tsur, &surfaceElement) != 0 || !surfaceElement) continue;
    WriteIsolatedSurface(tsur, surfaceElement, name, geometricSet, elements);
  }
}

// ---- isolated surfaces, datum planes and axes, infinite lines -------------------------------------

GUX2STEP::IsolatedEdges GUX2STEP::ReadIsolatedEdges(GxHandle body, const GxIsolatedNum* held) {
  IsolatedEdges read;
  read.rc = QueryIsolated(body, held ? held->edges : -1, ax_GetAllIsoEdge, ax_free_edge, &read.edges);
  return read;
}

// isolatedEdges: null when datum axes are not written.
Entity GUX2STEP::ConvertIsolatedSurfacesAndAxes(GxHandle body, const GxIsolatedNum* held, Entity main,
                                                const IsolatedEdges* isolatedEdges, std::vector<GxHandle>& elements) {
  if (!body || !design_) return nullptr;
  Entity geometricSet = nullptr;
  std::vector<Entity> supplemental;
  // the elements written as supplemental geometry: the PMI that names them finds it there
  std::vector<GxHandle> supplementalElements;

  // Every isolated trimmed surface; the option for datum planes decides only about datum and
  // default planes, so that a plain isolated surface is never lost with it.
  std::vector<GxHandle> tsurs;
  if (ReadIsolated(body, held ? held->tsurs : -1, ax_GetAllIsoTSur, nullptr, "BodyIsoSurfaces", "isolated surfaces",
                   &tsurs) &&
      !tsurs.empty())
    ConvertIsolatedTrimmedSurfaces(body, static_cast<std::int32_t>(tsurs.size()), tsurs.data(), main,
                                   &supplementalElements, &supplemental, &geometricSet, elements);

  std::vector<GxHandle> edges;
  if (isolatedEdges &&
      TakeIsolated(body, isolatedEdges->rc, isolatedEdges->edges, "BodyIsoWire", "isolated wire", &edges)) {
    G2SStyle style(options_, &modelStore_);
    // reference edges that came in one geometric set go back into one, named as it was
    std::map<int, Entity> sets;
    for (GxHandle edge : edges) {
      int status = -1;
      if (!edge || ax_GetEdgeReferenceStatus(edge, &status) != 0 || status != 1) continue;
      const std::string name = Numbered("Datum Axis", &datumAxisCount_);
      LmCurve* lumo = DatumAxisCurve(edge);
      if (!lumo) continue;
      Entity curve = curve_->CreateTrimmedCurveByParameters(lumo, options_->AnalyticCurve, options_->NoAnalyticCurve,
                                                            true, name.c_str());
      if (!curve) continue;
      GxHandle curveElement = nullptr;
      if (ax_GetEdgeCurve(edge, &curveElement) == 0) style.ConvertCurveStyle(curveElement, curve, false);
      if (int number = 0; ReferenceSetNumber(edge, &number)) {
        Entity& set = sets[number];
        if (!set) {
          set = NewSet(design_, stepkit::entity::geometric_curve_set,
                       TextProperty(edge, STEPUtil::kReferenceSetNameKey).c_str());
          supplemental.push_back(set);
        }
        AddElement(set, curve);
      } else {
        supplemental.push_back(curve);
      }
      supplementalElements.push_back(edge);
      modelStore_.SetIsolatedElementItem(edge, curve);
      if (accessor_.IsConvertPersistentId()) ConvertDatumEntityPersistentId(edge);
      ++conversionStore_->CurveCount;
      progress_.Increment();
    }
  }

  // Infinite lines of this body. AP203 first edition has no supplemental geometry to hold them.
  if (options_->ConvertDatumAxis && options_->ConvertInfiniteLine) {
    for (GxHandle owned : BodyInfiniteLines(body)) {
      if (!accessor_.IsNotAP203FirstEdition()) {
        ReportNotConverted("Infinite lines");
        continue;
      }
      Entity line = curve_->CreateInfiniteLine(owned);
      if (!line) continue;
      G2SStyle(options_, &modelStore_).ConvertInfiniteLineStyle(owned, line);
      supplemental.push_back(line);
      ++conversionStore_->CurveCount;
      progress_.Increment();
    }
  }

  if (!supplemental.empty())
    if (Entity relationship = CreateSupplementalGeometryRepresentation(main, &supplemental))
      for (GxHandle element : supplementalElements)
        modelStore_.SetVolumeItem(element, relationship->ref(stepkit::attr::rep_2));
  return geometricSet;
}

void GUX2STEP::ConvertIsolatedTrimmedSurfaces(GxHandle, std::int32_t count, GxHandle* surfaces, Entity,
                                              std::vector<GxHandle>* supplementalElements,
                                              std::vector<Entity>* supplemental, Entity* geometricSet,
                                              std::vector<GxHandle>& elements) {
  if (!surfaces || !supplementalElements || !supplemental || !geometricSet || !design_) return;
  const bool datums = accessor_.IsNotAP203FirstEdition();
  for (std::int32_t i = 0; i < count; ++i) {
    GxHandle tsur = surfaces[i];
    if (!tsur) continue;
    GxHandle surfaceElement = nullptr;
    int status = -1;
    ax_GetTSurSurface(tsur, &surfaceElement);
    ax_GetTSurReferenceStatus(tsur, &status);
    // Datum and default planes are reference geometry: written only when asked for.
    if ((status == 1 || status == 2) && !options_->ConvertDatumPlane) continue;
    if (status == 1 && datums && surfaceElement) {
      // A reference surface is supplemental geometry: a flat one as a plane, any other as its
      // surface (an extended cylinder, say), under the name it came with.
      std::string name = Numbered("Datum Plane", &datumPlaneCount_);
      if (std::string own = TextProperty(tsur, STEPUtil::kReferenceNameKey); !own.empty()) name = std::move(own);
      double p[3], x[3], z[3];
      Entity item = nullptr;
      if (DatumPlanePlacement(surfaceElement, p, x, z)) {
        item = design_->create(stepkit::entity::plane);
        item->set(stepkit::attr::name, name);
        item->set(stepkit::attr::position, point_->CreateAxis2Placement3D(p, z, x));
      } else {
        item = ConvertSurfaceElement(surfaceElement, name.c_str());
      }
      if (item) {
        G2SStyle(options_, &modelStore_).ConvertSurfaceStyle(surfaceElement, item, true);
        supplemental->push_back(item);
        supplementalElements->push_back(tsur);
        modelStore_.DatumPlanes[tsur] = item;
        ++conversionStore_->IsolatedSurfaceCount;
      }
      progress_.Increment();
      continue;
    }
    const std::string name = status == 1   ? Numbered("Datum Plane", &datumPlaneCount_)
                             : status == 2 ? Numbered("Default Plane", &defaultPlaneCount_)
                                           : Numbered("Isolated Surface", &isolatedSurfaceCount_);
    if (!surfaceElement) continue;
    WriteIsolatedSurface(tsur, surfaceElement, name, geometricSet, elements);
  }
}

// ---- isolated curves and points ----------------------------------------------------------------------

Entity GUX2STEP::ConvertIsolatedWiresAndPoints(GxHandle body, const GxIsolatedNum* held,
                                               const IsolatedEdges& isolatedEdges, std::vector<GxHandle>& elements) {
  if (!body || !design_) return nullptr;
  Entity set = nullptr;
  G2SStyle style(options_, &modelStore_);
  {
    std::vector<GxHandle> edges;
    TakeIsolated(body, isolatedEdges.rc, isolatedEdges.edges, "BodyIsoWire", "isolated wire", &edges);
    for (GxHandle edge : edges) {
      if (!edge) continue;
      int status = -1;
      ax_GetEdgeReferenceStatus(edge, &status);
      const bool axis = status == 1;
      // Datum axes are supplemental geometry, except in AP203 first edition, which has none.
      if (axis && (accessor_.IsNotAP203FirstEdition() || !options_->ConvertDatumAxis)) continue;
      std::string name = options_->ConvertIsolatedCurveName ? ElementName(ax_GetEdgeNameProperty, edge) : "";
      if (name.empty()) name = axis ? Numbered("Datum Axis", &datumAxisCount_) : Numbered("Isolated Curve", &isolatedCurveCount_);
      LmCurve* lumo = nullptr;
      GxHandle start = nullptr, end = nullptr;
      ax_GetEdgeGeometryPtr(edge, &lumo);
      ax_GetEdgeStartVertex(edge, &start);
      ax_GetEdgeEndVertex(edge, &end);
      Entity curve = nullptr;
      if (lumo && start && end) {
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        ax_GetVertexGeometry(start, a);
        ax_GetVertexGeometry(end, b);
        curve = curve_->CreateTrimmedCurveByPoints(lumo, options_->AnalyticCurve, options_->NoAnalyticCurve, true, a, b,
                                                   name.c_str());
        if (curve && curve->isa(stepkit::entity::trimmed_curve)) {
          auto trimPoint = [&](const char* attribute) -> Entity {
            const stepkit::Aggregate* trim = curve->agg(attribute);
            if (!trim) return nullptr;
            for (Entity item : trim->refs())
              if (item && item->isa(stepkit::entity::cartesian_point)) return item;
            return nullptr;
          };
          if (Entity p = trimPoint("trim_1")) modelStore_.IsolatedEdgeTrimPoints[start] = p;
          if (Entity p = trimPoint("trim_2")) modelStore_.IsolatedEdgeTrimPoints[end] = p;
        }
      } else if (lumo) {
        curve = curve_->ConvertCurve(lumo, options_->AnalyticCurve, options_->NoAnalyticCurve, name.c_str());
      }
      if (!curve || ForcedFailureHook("IsoCurve")) {
        LogBrepElementConversionError(nullptr, edge, "an isolated curve", "", 0);
        continue;
      }
      GxHandle curveElement = nullptr;
      if (ax_GetEdgeCurve(edge, &curveElement) == 0) style.ConvertCurveStyle(curveElement, curve, false);
      if (!set) set = NewSet(design_, stepkit::entity::geometric_curve_set, "wire");
      AddElement(set, curve);
      elements.push_back(edge);
      modelStore_.SetIsolatedElementItem(edge, curve);
      ++conversionStore_->CurveCount;
      progress_.Increment();
    }
  }

  std::vector<GxHandle> vertices;
  if (!ReadIsolated(body, held ? held->vertices : -1, ax_GetAllIsoVertex, ax_free_vertex, "BodyIsoPoints",
                    "isolated points", &vertices))
    return set;
  for (GxHandle vertex : vertices) {
    if (!vertex) continue;
    double xyz[3] = {0, 0, 0};
    ax_GetVertexGeometry(vertex, xyz);
    const std::string name = options_->ConvertIsolatedPointName ? ElementName(ax_GetVertexNameProperty, vertex) : "";
    Entity point = point_->GetCartesianPoint(xyz, &isolatedPointCount_, name.empty() ? nullptr : name.c_str());
    if (!point || ForcedFailureHook("IsoPoint")) {
      LogBrepElementConversionError(nullptr, vertex, "an isolated point", "", 0);
      continue;
    }
    if (style.IsStyleWritable()) {
      int layer = -1, layerHidden = 0;
      // a point its layer hides is on the layer's invisible assignment, not hidden by itself
      const bool layerHides = (options_->ConvertVisibility & 2) && ax_GetElementLayerHidden(vertex, &layerHidden) == 0 &&
                              layerHidden == 1;
      bool onLayer = false;
      if (options_->ConvertLayer != 0 && ax_GetVertexLayer(vertex, &layer) == 0 && layer >= 0) {
        char* text = nullptr;
        AxFreeGuard<char> textGuard(&text);
        std::string description;
        const bool hasText = ax_GetVertexLayerText(vertex, &text) == 0 && text && *text;
        if (hasText) description = text;
        style.AddItemToLayer(layer, hasText ? &description : nullptr, point, layerHides);
        onLayer = true;
      }
      GxHandle pointElement = nullptr;
      if (ax_GetVertexPoint(vertex, &pointElement) == 0 && pointElement)
        style.ConvertPointStyle(pointElement, point, onLayer && layerHides);
    }
    if (!set) set = NewSet(design_, stepkit::entity::geometric_curve_set, "point");
    AddElement(set, point);
    elements.push_back(vertex);
    modelStore_.IsolatedPoints[vertex] = point;
  }
  return set;
}

// ---- datum coordinate systems ------------------------------------------------------------------------

void GUX2STEP::ConvertDatumCoordinateSystems(GxHandle partRepresentation, Entity main) {
  if (!partRepresentation || !main || !options_->ConvertDatumCoordinateSystem || !accessor_.IsNotAP203FirstEdition())
    return;
  std::vector<Entity> placements;
  for (GxHandle axis : DatumCoordinateSystemAxes(partRepresentation)) {
    double origin[3], z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    ax_GetAxisOrigin(axis, origin);
    char name[256] = {};
    ax_GetAxisName(axis, name);
    ax_GetAxisVector(axis, 2, z);
    ax_GetAxisVector(axis, 0, x);
    Entity placement = point_->CreateAxis2Placement3D(origin, z, x, name);
    if (!placement) continue;
    G2SStyle(options_, &modelStore_).ConvertAxisStyle(axis, placement);
    placements.push_back(placement);
    modelStore_.AxisPlacements[axis] = placement;
  }
  // A representation of its own, apart from the datum planes and axes.
  if (!placements.empty()) CreateSupplementalGeometryRepresentation(main, &placements);
}
