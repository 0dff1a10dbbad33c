// Presentation geometry, style and reference plane of imported annotations.
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

#include "S2GCurve.h"
#include "S2GImportState.h"
#include "S2GPmiConverterBase.h"
#include "S2GStyle.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux_gm.h"
#include "lumo.h"
#include "qox.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {

using Entity = stepkit::Instance*;

struct Placement {
  bool present = false;
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  explicit Placement(Entity placement) {
    if (placement && placement->isa(stepkit::entity::axis2_placement_3d)) {
      present = true;
      STEPUtil::GetAxis2Placement3D(placement, origin, x, y, z);
    }
  }
  // p in model units (already scaled); the origin is scaled here
  void Apply(double* p, double factor) const {
    if (!present) return;
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = origin[i] * factor + p[0] * x[i] + p[1] * y[i] + p[2] * z[i];
    for (int i = 0; i < 3; ++i) p[i] = q[i];
  }
};

}  // namespace

int S2GPmiGeometricPresentation::GetGeometryOfPolyline(const S2GRunContext& run, Entity polyline) {
  try {
    if (!polyline) return PMI_NO_INPUT;
    const double factor = run.units.lengthFactor;
    S2GPolyline line;
    if (const stepkit::Aggregate* points = polyline->agg(stepkit::attr::points)) {
      for (Entity point : points->refs()) {
        const stepkit::Aggregate* c = point ? point->agg(stepkit::attr::coordinates) : nullptr;
        if (!c) continue;
        std::vector<double> xyz = c->reals();
        xyz.resize(3, 0.0);
        line.Add(xyz[0] * factor, xyz[1] * factor, xyz[2] * factor);
      }
    }
    Polylines.push_back(std::move(line));
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGeometricPresentation::GetGeometry");
    return PMI_EXCEPTION;
  }
}

namespace {
// Segments drawn per span of a curve of higher degree: a circle's quarter in 16 steps, so that
// a radius of 25 mm stays within 0.05 mm of its chords.
constexpr int kSegmentsPerSpan = 16;
// No curve of a presentation is drawn with more points.
constexpr int kMostCurvePoints = 1 << 16;

// The points along one NURBS piece, appended to the line (its first point skipped when the line
// ends there already).
bool AddCurvePoints(const LmCurve* c, const double* tol, double factor, S2GPolyline& line) {
  int order = 0, count = 0;
  if (!c || ac_GetNbcOrder(c, &order) != 0 || ac_GetNbcNumCpt(c, &count) != 0 || order < 2 || count < order)
    return false;
  double start = 0, end = 0;
  ac_GetNbcStartParam(c, &start);
  ac_GetNbcEndParam(c, &end);
  std::vector<double> knots;
  for (int i = order - 1; i <= count; ++i) {
    double k = 0;
    if (ac_GetNbcKnot(c, i, &k) != 0) return false;
    if (k >= start && k <= end && (knots.empty() || k > knots.back())) knots.push_back(k);
  }
  if (knots.empty() || knots.front() > start) knots.insert(knots.begin(), start);
  if (knots.back() < end) knots.push_back(end);
  const int steps = order == 2 ? 1 : kSegmentsPerSpan;
  if (static_cast<double>(knots.size()) * steps + line.PointCount() > kMostCurvePoints) return false;
  auto add = [&](double t) {
    double p[3];
    if (ax_gtptvc(tol, c, t, p, nullptr) != 0) return false;
    line.Add(p[0] * factor, p[1] * factor, p[2] * factor);
    return true;
  };
  if (line.PointCount() == 0 && !add(knots.front())) return false;
  for (std::size_t span = 1; span < knots.size(); ++span)
    for (int k = 1; k <= steps; ++k)
      if (!add(knots[span - 1] + (knots[span] - knots[span - 1]) * k / steps)) return false;
  return true;
}
}  // namespace

int S2GPmiGeometricPresentation::GetGeometryOfCurve(S2GRunContext& run, Entity curve) {
  try {
    if (!curve) return PMI_NO_INPUT;
    // curves without bounds of their own draw nothing of a length one could tell
    if (curve->isa(stepkit::entity::line) || curve->isa(stepkit::entity::parabola) ||
        curve->isa(stepkit::entity::hyperbola))
      return PMI_STAGE_2;
    const S2GCurve converted(run, curve, true, nullptr, nullptr, nullptr);
    double tol[3];
    STEPUtil::GetDefaultTolerances(run.units, tol);
    const double factor = run.units.lengthFactor;
    S2GPolyline line;
    bool ok = converted.curve != nullptr;
    if (ok && converted.pieceCount > 0) {
      for (int i = 0; ok && i < converted.pieceCount; ++i) ok = AddCurvePoints(converted.GetPiece(i), tol, factor, line);
    } else if (ok) {
      ok = AddCurvePoints(converted.curve, tol, factor, line);
    }
    if (!ok || line.PointCount() < 2) return PMI_STAGE_2;
    Polylines.push_back(std::move(line));
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGeometricPresentation::GetGeometry");
    return PMI_EXCEPTION;
  }
}

int S2GPmiGeometricPresentation::GetGeometryOfCurveSet(const S2GRunContext& run, Entity curveSet, Entity placement) {
  try {
    if (!curveSet) return PMI_NO_INPUT;
    Entity coordinates = curveSet->ref(stepkit::attr::coordinates);
    if (!coordinates) return PMI_STAGE_2;
    const double factor = run.units.lengthFactor;
    const Placement frame(placement);
    const stepkit::Aggregate* positions = coordinates->agg(stepkit::attr::position_coords);
    const int64_t npoints = coordinates->integer(stepkit::attr::npoints).value_or(0);
    const int64_t available = positions ? static_cast<int64_t>(positions->size()) : 0;
    // the first three numbers of a point; a list held flat is read in place, not made nested
    const double* realRows = positions ? positions->realRows() : nullptr;
    const int64_t* integerRows = positions ? positions->integerRows() : nullptr;
    const size_t width = positions ? positions->width() : 0;
    auto point = [&](size_t row, double* xyz) {
      if (realRows || integerRows) {
        if (width < 3) return false;
        for (size_t i = 0; i < 3; ++i)
          xyz[i] = realRows ? realRows[row * width + i] : static_cast<double>(integerRows[row * width + i]);
        return true;
      }
      const stepkit::Aggregate* numbers = positions->at(row).asAggregate();
      if (!numbers || numbers->rows() != stepkit::Aggregate::Rows::None) return false;
      size_t found = 0;
      for (const stepkit::Value& number : *numbers)
        if (std::optional<double> r = number.untyped().asReal(); r && found < 3) xyz[found++] = *r;
      return found == 3;
    };
    auto add = [&](S2GPolyline& line, int64_t k) {
      double xyz[3];
      if (k < 1 || k > npoints || k > available || !point(static_cast<size_t>(k - 1), xyz)) return;
      double p[3] = {xyz[0] * factor, xyz[1] * factor, xyz[2] * factor};
      frame.Apply(p, factor);
      line.Add(p[0], p[1], p[2]);
    };
    if (const stepkit::Aggregate* strips = curveSet->agg(stepkit::attr::line_strips)) {
      if (const int64_t* rows = strips->integerRows()) {
        // strips of one length may be held flat as well
        const size_t length = strips->width();
        for (size_t row = 0; row < strips->size(); ++row) {
          S2GPolyline line;
          for (size_t i = 0; i < length; ++i) add(line, rows[row * length + i]);
          Polylines.push_back(std::move(line));
        }
      } else {
        for (const stepkit::Value& strip : *strips) {
          S2GPolyline line;
          if (const stepkit::Aggregate* indices = strip.asAggregate())
            for (const stepkit::Value& index : *indices) add(line, index.untyped().asInteger());
          Polylines.push_back(std::move(line));
        }
      }
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGeometricPresentation::GetGeometry");
    return PMI_EXCEPTION;
  }
}

int S2GPmiGeometricPresentation::GetGeometryOfSurfaceSet(const S2GRunContext& run, Entity surfaceSet, Entity placement) {
  try {
    if (!surfaceSet) return PMI_NO_INPUT;
    if (!surfaceSet->ref(stepkit::attr::coordinates)) return PMI_STAGE_2;
    Polygons.LoadTessellatedItem(run, surfaceSet, placement);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGeometricPresentation::GetGeometry");
    return PMI_EXCEPTION;
  }
}

int S2GPmiGeometricPresentation::GetPresentationStyle(Entity occurrence) {
  try {
    if (!occurrence) return PMI_NO_INPUT;
    const stepkit::Value* value = occurrence->get(stepkit::attr::item);
    if (!value) return PMI_STAGE_2;
    Entity item = value->asRef();
    if (!item) return value->isUnset() ? 30 : 20;
    if (!item->isa(stepkit::entity::geometric_representation_item)) return PMI_STAGE_2;
    S2GKeptTexts texts;  // the record's text is not used past this call
    S2GDisplayStyle style = GetStpItemStyle(texts, item, S2G_STYLE_PMI, -1, nullptr, false);
    Display.layer = style.Layer;
    Display.visibility = style.Visible;
    Display.lineFont = style.LineFont;
    Display.lineWidth = style.WidthClass;
    // a colour given with an opacity is still a colour
    if (style.Colour.Kind == 1 || style.Colour.Kind == 3) {
      Display.red = style.Colour.Red;
      Display.green = style.Colour.Green;
      Display.blue = style.Colour.Blue;
      if (style.Colour.Kind == 3) Display.transparency = 1.0 - style.Colour.Opacity;
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGeometricPresentation::GetPresentationStyle");
    return PMI_EXCEPTION;
  }
}

int S2GPmiRefPlane::GetPlane(const S2GRunContext& run, Entity annotationPlane) {
  try {
    if (!annotationPlane) return PMI_NO_INPUT;
    Entity item = annotationPlane->ref(stepkit::attr::item);
    if (!item) return PMI_STAGE_2;
    if (!item->isa(stepkit::entity::plane)) return PMI_STAGE_3;
    Entity position = item->ref(stepkit::attr::position);
    if (!position) return PMI_STAGE_4;
    // a placement without axis or reference direction takes the defaults of a placement
    double xAxis[3], yAxis[3];
    STEPUtil::GetAxis2Placement3D(position, Origin, xAxis, yAxis, N);
    const double factor = run.units.lengthFactor;
    for (int i = 0; i < 3; ++i) {
      Origin[i] *= factor;
      U[i] = xAxis[i];
    }
    V[0] = N[1] * U[2] - N[2] * U[1];
    V[1] = N[2] * U[0] - N[0] * U[2];
    V[2] = N[0] * U[1] - N[1] * U[0];
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiRefPlane::GetPlane");
    return PMI_EXCEPTION;
  }
}

void S2GPmiRefPlane::ToPlaneCoordinates(const double* point, double* uvw) const {
  const double m[9] = {U[0], U[1], U[2], V[0], V[1], V[2], N[0], N[1], N[2]};
  double inverse[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  qoxMtxInv(1e-6, 3, m, inverse);
  const double d[3] = {point[0] - Origin[0], point[1] - Origin[1], point[2] - Origin[2]};
  for (int j = 0; j < 3; ++j) uvw[j] = inverse[0 * 3 + j] * d[0] + inverse[1 * 3 + j] * d[1] + inverse[2 * 3 + j] * d[2];
}
