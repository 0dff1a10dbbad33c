#include "G2SPmiGeometricPresentation.h"

#include <cmath>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SPmiRefPlane.h"
#include "G2SStyle.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_poly.h"
#include "PmiResult.h"

namespace {

void ReadAttributes(GxHandle handle, bool element, ov_TzDispAtrr& a) {
  double r = -1, g = -1, b = -1, opacity = 1.0;
  int set = 0;
  if (v3_GetAnnColor(handle, &r, &g, &b, &opacity, &set) == 0 && set) {
    a.red = r;
    a.green = g;
    a.blue = b;
    a.transparency = 1.0 - opacity;
  }
  int value = 0;
  set = 0;
  if ((element ? v3_GetAnnPolylineType(handle, &value, &set) : v3_GetAnnLineType(handle, &value, &set)) == 0 && set)
    a.lineFont = value;
  set = 0;
  if ((element ? v3_GetAnnPolylineThicknessType(handle, &value, &set)
               : v3_GetAnnLineThicknessType(handle, &value, &set)) == 0 &&
      set)
    a.lineWidth = value;
  set = 0;
  if (v3_GetAnnVisibleFlag(handle, &value, &set) == 0 && set) a.visibility = value;
  set = 0;
  if (v3_GetAnnLayerNum(handle, &value, &set) == 0 && set) a.layer = value;
}

stepkit::Instance* CoordinatesList(stepkit::Design& design, const std::string& name,
                                   const std::vector<G2SPmiPoint>& points) {
  stepkit::Instance* list = design.create(stepkit::entity::coordinates_list);
  list->set(stepkit::attr::name, name);
  list->set(stepkit::attr::npoints, static_cast<std::int64_t>(points.size()));
  stepkit::Aggregate& coords = list->newAgg(stepkit::attr::position_coords);
  for (const G2SPmiPoint& p : points) coords.newAgg().push(p[0]).push(p[1]).push(p[2]);
  return list;
}

// The unit normal of a polygon by Newell's method; +z for a degenerate one.
G2SPmiPoint NewellNormal(const G2SPolyline& outline) {
  G2SPmiPoint n{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const G2SPmiPoint& a = outline[i];
    const G2SPmiPoint& b = outline[(i + 1) % outline.size()];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 1e-12)) return {0.0, 0.0, 1.0};
  return {n[0] / length, n[1] / length, n[2] / length};
}

}  // namespace

void G2SPmiGeometricPresentation::SetStyle(GxHandle annotation, GxHandle element) {
  try {
    if (annotation) ReadAttributes(annotation, false, attributes_);
    if (element) ReadAttributes(element, true, attributes_);
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGeometricPresentation::SetStyle");
  }
}

bool G2SPmiGeometricPresentation::SetPolyline(const G2SPmiRefPlane& plane, GxHandle element, bool threeD) {
  bool complete = true;
  try {
    int count = 0;
    if ((threeD ? v3_GetAnnRaw3DPolylineNumData(element, &count) : v3_GetAnnRaw2DPolylineNumData(element, &count)) !=
        0)
      return true;
    const int stride = threeD ? 3 : 2;
    for (int i = 0; i < count; ++i) {
      double* coords = nullptr;
      AxFreeGuard<double> guard(&coords);
      int n = 0;
      if ((threeD ? v3_GetAnnRaw3DPolyline(element, i, &coords, &n) : v3_GetAnnRaw2DPolyline(element, i, &coords, &n)) !=
              0 ||
          !coords)
        break;
      const int points = n / stride;
      if (points < 2) continue;
      G2SPolyline line;
      line.reserve(points);
      bool placed = true;
      for (int k = 0; k < points && placed; ++k) {
        G2SPmiPoint p{coords[k * stride], coords[k * stride + 1], threeD ? coords[k * stride + 2] : 0.0};
        // A 2D point lies in the plane; without one it has no place in the model, and the
        // polyline is left out rather than drawn at the origin.
        if (!threeD) placed = plane.FrameToModel(G2SPmiPoint(p), p);
        for (double& c : p) c *= lengthFactor_;
        line.push_back(p);
      }
      if (placed)
        polylines_.push_back(std::move(line));
      else
        complete = false;
    }
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGeometricPresentation::SetPolyline");
  }
  return complete;
}

void G2SPmiGeometricPresentation::SetPolygon(GxHandle element) {
  try {
    // Read where it lies: a part's conversion changes nothing of the model it reads.
    GxHandle set = v3_CastDefaultPolygonSetToPolygonSet(v3_GetAnnRawPolygonSetInPlace(element));
    if (!set) return;
    int count = 0;
    std::int64_t* polygons = nullptr;
    AxFreeGuard<std::int64_t> polygonGuard(&polygons);
    if (v3_GetPolygonSetAllPolygonIndex(set, &count, &polygons) != 0 || !polygons) return;
    for (int i = 0; i < count; ++i) {
      int loops = 0;
      std::int64_t* loopIndex = nullptr;
      AxFreeGuard<std::int64_t> loopGuard(&loopIndex);
      if (v3_GetPolygonSetAllLoopIndexInPolygon(set, polygons[i], &loops, &loopIndex) != 0 || loops < 1 || !loopIndex)
        continue;
      int corners = 0;
      std::int64_t* cornerIndex = nullptr;
      AxFreeGuard<std::int64_t> cornerGuard(&cornerIndex);
      if (v3_GetPolygonSetAllTVertexIndexInLoop(set, polygons[i], loopIndex[0], &corners, &cornerIndex) != 0 ||
          corners < 3 || !cornerIndex)
        continue;
      G2SPolyline outline;
      for (int c = 0; c < corners; ++c) {
        std::int64_t vertex = 0;
        G2SPmiPoint p{};
        if (v3_GetPolygonSetTVertexVertexIndex(set, polygons[i], loopIndex[0], cornerIndex[c], &vertex) != 0 ||
            v3_GetPolygonSetVertexCoord(set, vertex, p.data()) != 0)
          break;
        for (double& v : p) v *= lengthFactor_;
        outline.push_back(p);
      }
      if (outline.size() == static_cast<std::size_t>(corners)) polygons_.push_back(std::move(outline));
    }
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGeometricPresentation::SetPolygon");
  }
}

std::vector<G2SPmiPoint> G2SPmiGeometricPresentation::GetPoints() const {
  std::vector<G2SPmiPoint> points;
  for (const G2SPolyline& line : polylines_) points.insert(points.end(), line.begin(), line.end());
  for (const G2SPolyline& outline : polygons_) points.insert(points.end(), outline.begin(), outline.end());
  return points;
}

int G2SPmiGeometricPresentation::CreateStpStyle(G2SModelStore& store, const ov_TzVztToStepOpt* options,
                                                Entity styledItem, Entity geometricItem) const {
  if (!styledItem || !geometricItem || !options) return PMI_NO_INPUT;
  try {
    G2SStyle style(options, &store);
    if (Entity assignment = style.IsStyleWritable() ? style.CreateCurveStyle(attributes_) : nullptr)
      styledItem->newAgg(stepkit::attr::styles).push(assignment);
    else
      styledItem->newAgg(stepkit::attr::styles);
    styledItem->set(stepkit::attr::item, geometricItem);
    if (G2SStyleStore* styles = G2SStyle::GetStyleStore(&store)) {
      if (attributes_.layer >= 0) styles->AddItemToLayer(attributes_.layer, nullptr, styledItem);
      if (attributes_.visibility == 0) styles->MarkInvisible(styledItem);
    }
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGeometricPresentation::CreateStpStyle");
    return PMI_EXCEPTION;
  }
}

int G2SPmiGeometricPresentation::CreateStpTessGeomSet(G2SModelStore& store, const G2SPmiRefPlane& plane,
                                                      const std::string& name, Entity* curveSet,
                                                      Entity* surfaceSet) const {
  if (curveSet) *curveSet = nullptr;
  if (surfaceSet) *surfaceSet = nullptr;
  stepkit::Design* design = store.GetDesign();
  if (!design) return PMI_NO_INPUT;
  try {
    if (!polylines_.empty() && curveSet) {
      std::vector<G2SPmiPoint> points;
      for (const G2SPolyline& line : polylines_) points.insert(points.end(), line.begin(), line.end());
      Entity set = design->create(stepkit::entity::tessellated_curve_set);
      set->set(stepkit::attr::name, name);
      set->set(stepkit::attr::coordinates, CoordinatesList(*design, name, points));
      stepkit::Aggregate& curves = set->newAgg(stepkit::attr::line_strips);
      std::int64_t next = 1;  // indices run on across the polylines
      for (const G2SPolyline& line : polylines_) {
        stepkit::Aggregate& indices = curves.newAgg();
        for (std::size_t k = 0; k < line.size(); ++k) indices.push(next++);
      }
      *curveSet = set;
    }
    if (!polygons_.empty() && surfaceSet) {
      std::vector<G2SPmiPoint> points;
      for (const G2SPolyline& outline : polygons_) points.insert(points.end(), outline.begin(), outline.end());
      Entity set = design->create(stepkit::entity::complex_triangulated_surface_set);
      set->set(stepkit::attr::name, name);
      set->set(stepkit::attr::coordinates, CoordinatesList(*design, name, points));
      set->set(stepkit::attr::pnmax, static_cast<std::int64_t>(points.size()));
      // Annotation polygons are flat: one normal, the plane's (the first polygon's without a plane).
      G2SPmiPoint normal = plane.UnitNormal();
      if (normal == G2SPmiPoint{0.0, 0.0, 0.0}) normal = NewellNormal(polygons_.front());
      set->newAgg(stepkit::attr::normals).newAgg().push(normal[0]).push(normal[1]).push(normal[2]);
      set->newAgg(stepkit::attr::pnindex);
      set->newAgg(stepkit::attr::triangle_strips);
      stepkit::Aggregate& fans = set->newAgg(stepkit::attr::triangle_fans);
      std::int64_t next = 1;
      for (const G2SPolyline& outline : polygons_) {
        stepkit::Aggregate& fan = fans.newAgg();
        for (std::size_t k = 0; k < outline.size(); ++k) fan.push(next++);
      }
      *surfaceSet = set;
    }
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiGeometricPresentation::CreateStpTessGeomSet");
    return PMI_EXCEPTION;
  }
}
