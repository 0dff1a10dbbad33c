// Writer of the STEP surface of a neutral-model surface: the elementary and swept surfaces
// when the analytic mask asks for them, a B-spline surface otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "gux_types.h"

namespace stepkit {
class Instance;
}

class G2SUnit;
class G2SCurve;
class G2SPoint;

// The three helpers are held as plain pointers and not deleted here, so they must outlive the
// writer. A null unit means factor 1, a null curve writer makes the swept surfaces fall back to
// B-splines, and a null point writer makes ConvertSurface return null.
class G2SSurface {
 public:
  using Entity = stepkit::Instance*;

  // The bits add up to the analytic mask: planes and spheres together are 3.
  static constexpr std::int32_t kPlaneBit = 1;
  static constexpr std::int32_t kSphereBit = 2;
  static constexpr std::int32_t kCylinderBit = 4;
  static constexpr std::int32_t kConeBit = 8;
  static constexpr std::int32_t kTorusBit = 16;
  // Works only together with kTorusBit: with 32 alone a torus fails the test of its kind bit, 32 &
  // 16 = 0, and becomes a B-spline.
  static constexpr std::int32_t kDegenerateTorusBit = 32;
  static constexpr std::int32_t kRevolutionBit = 64;
  static constexpr std::int32_t kExtrusionBit = 128;

  G2SSurface(G2SUnit* unit, G2SCurve* curve, G2SPoint* point) : unit_(unit), curve_(curve), point_(point) {}
  virtual ~G2SSurface() = default;

  Entity ConvertSurface(LmSurface* surface, std::int32_t mask, bool unspecifiedForm, bool curveUnspecifiedForm,
                        const char* name, std::int32_t debugLevel);

  // The analytic writers read data that recognition has put on the surface. ConvertSurface takes
  // care of that; a direct caller has to do it first. Null means the kind does not fit or a part
  // could not be made.
  Entity CreatePlane(const LmSurface* surface, const char* name);
  Entity CreateInfinitePlane(const LmSurface* surface, const char* name);
  Entity CreateCylindricalSurface(const LmSurface* surface, const char* name);
  Entity CreateConicalSurface(const LmSurface* surface, const char* name);
  Entity CreateSphericalSurface(const LmSurface* surface, const char* name);
  Entity CreateToroidalSurface(const LmSurface* surface, std::int32_t mask, const char* name);
  Entity CreateSurfaceOfRevolution(const LmSurface* surface, bool curveUnspecifiedForm, const char* name);
  Entity CreateLinearExtrusion(const LmSurface* surface, bool curveUnspecifiedForm, const char* name);
  Entity CreateBSplineSurface(const LmSurface* surface, bool unspecifiedForm, const char* name);
  Entity CreateRationalBSplineSurface(const LmSurface* surface, bool unspecifiedForm, const char* name);
  // Rows of control points (nu rows of nv); false when the net cannot be written.
  bool GetControlPoints(const LmSurface* surface, std::vector<std::vector<Entity>>& rows,
                        std::vector<std::vector<double>>* weights);
  // Index 0 of both arrays is u, index 1 is v.
  static bool GetKnots(const LmSurface* surface, std::vector<double> knots[2],
                       std::vector<std::int64_t> multiplicities[2]);
  static const char* GetSurfaceForm(const LmSurface* surface);

 private:
  Entity WriteBSpline(const LmSurface* surface, bool unspecifiedForm, const char* name, bool rational);
  Entity Position(const double* origin, const double* axis, const double* reference);
  double Factor() const;
  G2SUnit* unit_;
  G2SCurve* curve_;
  G2SPoint* point_;
};
