// Writer of the STEP curve of a neutral-model curve: lines and conics as their analytic
// entities when the analytic mask asks for them, every other curve as a B-spline; also the
// 2D B-splines of parameter-space curves, trimmed curves and the lines of infinite lines.
#pragma once

#include <cstdint>
#include <vector>

#include "gux_types.h"

namespace stepkit {
class Instance;
}

class G2SUnit;
class G2SPoint;

class G2SCurve {
 public:
  using Entity = stepkit::Instance*;

  // Bits of the analytic mask.
  static constexpr std::int32_t kLineBit = 1;
  static constexpr std::int32_t kCircleBit = 2;
  static constexpr std::int32_t kEllipseBit = 4;
  static constexpr std::int32_t kHyperbolaBit = 8;
  static constexpr std::int32_t kParabolaBit = 16;

  G2SCurve(G2SUnit* unit, G2SPoint* point) : unit_(unit), point_(point) {}
  virtual ~G2SCurve() = default;

  // unspecifiedForm: every B-spline gets curve_form unspecified.
  Entity ConvertCurve(LmCurve* curve, std::int32_t mask, bool unspecifiedForm, const char* name);
  // lengthParameters: the curve lies on a plane (parameters scaled like lengths), else on a
  // B-spline surface (parameters written unscaled, like its knots).
  Entity CreateBSplineCurve2D(const LmCurve* curve, bool unspecifiedForm, bool lengthParameters = true);
  Entity CreateTrimmedCurveByParameters(LmCurve* curve, std::int32_t mask, bool unspecifiedForm, bool sense,
                                        const char* name);
  Entity CreateTrimmedCurveByPoints(LmCurve* curve, std::int32_t mask, bool unspecifiedForm, bool sense,
                                    const double* start, const double* end, const char* name);
  Entity CreateInfiniteLine(GxHandle line);

  Entity CreateLine(const LmCurve* curve, const char* name);
  Entity CreateCircle(const LmCurve* curve, const char* name);
  Entity CreateEllipse(const LmCurve* curve, const char* name);
  Entity CreateHyperbola(const LmCurve* curve, const char* name);
  Entity CreateParabola(const LmCurve* curve, const char* name);
  Entity CreateBSplineCurve(const LmCurve* curve, bool unspecifiedForm, const char* name);
  Entity CreateRationalBSplineCurve(const LmCurve* curve, bool unspecifiedForm, const char* name);
  // false: a control point cannot be written (unreadable, or a weight of 0).
  bool GetControlPoints(const LmCurve* curve, std::vector<Entity>& points, std::vector<double>* weights);
  bool GetControlPoints2D(const LmCurve* curve, std::vector<Entity>& points, std::vector<double>* weights,
                          bool lengthParameters = true);
  // Distinct knots and their multiplicities; false when the knots cannot be read.
  static bool GetKnots(const LmCurve* curve, std::vector<double>& knots, std::vector<std::int64_t>& multiplicities);
  static const char* GetCurveForm(const LmCurve* curve);

 private:
  Entity WriteBSpline(const LmCurve* curve, bool unspecifiedForm, const char* name, bool rational);
  double Factor() const;
  G2SUnit* unit_;
  G2SPoint* point_;
};

// Merges a knot vector into distinct values and multiplicities (values within 1e-12 of a
// run's first knot join that run).
void MergeKnots(const std::vector<double>& all, std::vector<double>& knots, std::vector<std::int64_t>& multiplicities);
