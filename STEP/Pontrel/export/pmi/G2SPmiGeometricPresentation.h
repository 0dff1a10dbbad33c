// One piece of an annotation's graphic presentation (one graphic element of the neutral
// model): its display attributes, its polylines and its filled polygons, in model space (in
// the output's length unit), and the tessellated entities written for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "gux_types.h"
#include "ov_TzDispAtrr.h"

namespace stepkit {
class Instance;
}
class G2SModelStore;
class G2SPmiRefPlane;
struct ov_TzVztToStepOpt;

using G2SPmiPoint = std::array<double, 3>;
using G2SPolyline = std::vector<G2SPmiPoint>;

class G2SPmiGeometricPresentation {
 public:
  using Entity = stepkit::Instance*;

  explicit G2SPmiGeometricPresentation(double lengthFactor) : lengthFactor_(lengthFactor) {}

  // Display attributes of the annotation, overridden by those the element sets.
  void SetStyle(GxHandle annotation, GxHandle element);
  // The element's 3D polylines, or its 2D polylines placed by the annotation plane. A 2D
  // polyline without a plane to place it is left out and false is returned.
  bool SetPolyline(const G2SPmiRefPlane& plane, GxHandle element, bool threeD);
  // The element's filled polygons (outer boundaries).
  void SetPolygon(GxHandle element);

  // Every point of the piece: polylines, then polygon vertices.
  std::vector<G2SPmiPoint> GetPoints() const;
  bool IsEmpty() const { return polylines_.empty() && polygons_.empty(); }

  // The curve style (and layer) of the attributes on the styled item, whose item becomes the
  // geometric item. 0, 10 (a null argument), 999.
  int CreateStpStyle(G2SModelStore& store, const ov_TzVztToStepOpt* options, Entity styledItem,
                     Entity geometricItem) const;
  // The tessellated_curve_set of the polylines and the complex_triangulated_surface_set of the
  // polygons (each null when there is none), whose one normal is the plane's. 0 or 999.
  int CreateStpTessGeomSet(G2SModelStore& store, const G2SPmiRefPlane& plane, const std::string& name,
                           Entity* curveSet, Entity* surfaceSet) const;

  const ov_TzDispAtrr& Attributes() const { return attributes_; }
  const std::vector<G2SPolyline>& Polylines() const { return polylines_; }
  // Comparison key of the attributes: red, green, blue, font, width, layer, visibility,
  // transparency.
  static std::tuple<double, double, double, int, int, int, int, double> StyleKey(const ov_TzDispAtrr& a) {
    return {a.red, a.green, a.blue, a.lineFont, a.lineWidth, a.layer, a.visibility, a.transparency};
  }

 private:
  double lengthFactor_;
  ov_TzDispAtrr attributes_;
  std::vector<G2SPolyline> polylines_;
  std::vector<G2SPolyline> polygons_;  // outer boundary of each filled polygon
};
