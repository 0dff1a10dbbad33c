/*
 * Curves of the neutral model become STEP instances in the design that point_ hands out.
 * ConvertCurve first tries the analytic writers the mask allows and falls back to a B-spline; both
 * trimmed-curve writers build on its result. Points, vectors and placements come from point_,
 * while radii, semi axes and focal distances are scaled here by Factor(). The B-spline writers
 * read order, control points and knots before they create the spline. A null result means that
 * nothing usable could be written, though points already made by then are not taken back here.
 */
#include "G2SCurve.h"

#include <cmath>
#include <cstring>

#include <stepkit/stepkit.h>

#include "G2SPoint.h"
#include "G2SUnit.h"
#include "gux.h"
#include "qox.h"

namespace {
// Absolute, not relative to the knot range, so it means the same parameter step for a range of 0
// to 1 as for 0 to 1000.
constexpr double kKnotTolerance = 1e-12;
// Compared with the magnitude of a weight, so a negative weight passes and only one near zero is
// refused.
constexpr double kWeightTolerance = 1e-12;

// Callers start their flag at -1, so a query that leaves it unset ends up as Unknown rather than
// as a claim that the curve is open.
stepkit::Logical ClosedLogical(int flag) {
  if (flag == 1) return stepkit::Logical::True;
  if (flag == 0) return stepkit::Logical::False;
  return stepkit::Logical::Unknown;
}

void PushReals(stepkit::Aggregate& agg, const std::vector<double>& values) {
  for (double v : values) agg.push(v);
}
void PushIntegers(stepkit::Aggregate& agg, const std::vector<std::int64_t>& values) {
  for (std::int64_t v : values) agg.push(v);
}
void PushRefs(stepkit::Aggregate& agg, const std::vector<stepkit::Instance*>& values) {
  for (stepkit::Instance* v : values) agg.push(v);
}

// The entity and the attributes of its two semi axes, of an ellipse or a hyperbola.
struct ConicForm {
  const char* entity;
  const char* first;
  const char* second;
};

// An ellipse or hyperbola of the model: centre c, first axis along u, the second along v, so
// that the placement's z is u x v; its semi axes a and b in the file's length unit.
stepkit::Instance* CentredConic(G2SPoint* point, double factor, const ConicForm& form, const double* c,
                                const double* u, const double* v, double a, double b, const char* name) {
  // With u = (1,0,0) and v = (0,1,0) the axis is (0,0,1). Swapping the operands would flip the
  // placement's z, and with it the direction in which the conic runs.
  double axis[3];
  qoxVecCrs(u, v, axis);
  // The centre goes in unscaled; of the values handled here only the two semi axes are multiplied
  // by the factor.
  stepkit::Instance* position = point->CreateAxis2Placement(c, axis, u);
  if (!position) return nullptr;
  stepkit::Instance* conic = point->GetDesign()->create(form.entity);
  conic->set(stepkit::attr::name, name ? name : "");
  conic->set(stepkit::attr::position, position);
  // The attribute names come from the caller's ConicForm, so a must belong to the axis along u and
  // b to the one along v.
  conic->set(form.first, a * factor);
  conic->set(form.second, b * factor);
  return conic;
}

}  // namespace

// Compares neighbours only, so the input must be in ascending order: equal knots that are apart
// would form two runs. {0, 0, 0, 0.5, 1, 1, 1} gives knots {0, 0.5, 1} and multiplicities {3, 1,
// 3}. The multiplicities add up to the size of the input, which keeps the count that degree and
// control points call for.
void MergeKnots(const std::vector<double>& all, std::vector<double>& knots, std::vector<std::int64_t>& multiplicities) {
  knots.clear();
  multiplicities.clear();
  for (double k : all) {
    // Measuring from the start of the run, not from the previous knot, stops a chain of tiny steps
    // from drifting into one long run.
    if (!knots.empty() && std::fabs(k - knots.back()) <= kKnotTolerance) {
      ++multiplicities.back();
    } else {
      knots.push_back(k);
      multiplicities.push_back(1);
    }
  }
}

// Without a unit object lengths are written as the model holds them.
double G2SCurve::Factor() const { return unit_ ? unit_->GetGeometryFactor() : 1.0; }

G2SCurve::Entity G2SCurve::ConvertCurve(LmCurve* curve, std::int32_t mask, bool unspecifiedForm, const char* name) {
  if (!curve || !point_) return nullptr;
  // With no analytic bit set, the attempt to attach an analytic form is skipped and the curve goes
  // straight to the B-spline writers.
  if (mask & (kLineBit | kCircleBit | kEllipseBit | kHyperbolaBit | kParabolaBit)) {
    double tol[3] = {0.0, 0.0, 0.0};
    ax_GetTol(tol);
    int type = 0;
    if (gm_AttachAnalyticCurve(tol, curve) == 0 && ac_GetNbcType(curve, &type) == 0) {
      Entity written = nullptr;
      // A type whose bit is not set, or whose writer returns null, leaves this null. The curve
      // then falls through to the B-spline below instead of being lost.
      if (type == LM_LINE && (mask & kLineBit)) written = CreateLine(curve, name);
      else if (type == LM_CIRCLE && (mask & kCircleBit)) written = CreateCircle(curve, name);
      else if (type == LM_ELLIPSE && (mask & kEllipseBit)) written = CreateEllipse(curve, name);
      else if (type == LM_HYPERBOLA && (mask & kHyperbolaBit)) written = CreateHyperbola(curve, name);
      else if (type == LM_PARABOLA && (mask & kParabolaBit)) written = CreateParabola(curve, name);
      if (written) return written;
    }
  }
  int rational = 0;
  ac_GetNbcRational(curve, &rational);
  return rational ? CreateRationalBSplineCurve(curve, unspecifiedForm, name)
                  : CreateBSplineCurve(curve, unspecifiedForm, name);
}

// Relies on point_ being set, which ConvertCurve checks before it calls here.
G2SCurve::Entity G2SCurve::CreateLine(const LmCurve* curve, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbcLine(curve, &data) != 0 || !data) return nullptr;
  double p[3], d[3], s1 = 0.0, s2 = 0.0;
  if (ac_GetLineParam(data, p, d, &s1, &s2) != 0) return nullptr;
  // A STEP line is pnt + t * dir, so the length of the vector fixes the parametrisation. With d =
  // (1,0,0), s1 = 0 and s2 = 5 the span is (5,0,0), and t = 1 lies one whole span from p.
  const double span[3] = {d[0] * (s2 - s1), d[1] * (s2 - s1), d[2] * (s2 - s1)};
  Entity pnt = point_->GetCartesianPoint(p);
  Entity dir = point_->CreateVector(span);
  if (!pnt || !dir) return nullptr;
  Entity line = point_->GetDesign()->create(stepkit::entity::line);
  // Function-local statics: the keys are built on the first call and reused for every later line.
  static const stepkit::AttrKey kName(stepkit::entity::line, stepkit::attr::name),
      kPnt(stepkit::entity::line, stepkit::attr::pnt), kDir(stepkit::entity::line, stepkit::attr::dir);
  line->set(kName, name ? name : "");
  line->set(kPnt, pnt);
  line->set(kDir, dir);
  return line;
}

G2SCurve::Entity G2SCurve::CreateCircle(const LmCurve* curve, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbcCircle(curve, &data) != 0 || !data) return nullptr;
  double c[3], u[3], v[3], r = 0.0;
  if (ac_GetCircleParam(data, c, u, v, &r) != 0) return nullptr;
  double axis[3];
  // The normal is u x v, as for the other centred conics, so the circle runs from u towards v.
  qoxVecCrs(u, v, axis);
  Entity position = point_->CreateAxis2Placement(c, axis, u);
  if (!position) return nullptr;
  Entity circle = point_->GetDesign()->create(stepkit::entity::circle);
  static const stepkit::AttrKey kName(stepkit::entity::circle, stepkit::attr::name),
      kPosition(stepkit::entity::circle, stepkit::attr::position),
      kRadius(stepkit::entity::circle, stepkit::attr::radius);
  circle->set(kName, name ? name : "");
  circle->set(kPosition, position);
  // The radius is a plain number to the placement's maker, so it has to be scaled here.
  circle->set(kRadius, r * Factor());
  return circle;
}

G2SCurve::Entity G2SCurve::CreateEllipse(const LmCurve* curve, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbcEllipse(curve, &data) != 0 || !data) return nullptr;
  double c[3], u[3], v[3], a = 0.0, b = 0.0;
  if (ac_GetEllipseParam(data, c, u, v, &a, &b) != 0) return nullptr;
  // The axis along u is semi_axis_1 whether or not it is the longer one; no sorting takes place.
  return CentredConic(point_, Factor(), {"ellipse", "semi_axis_1", "semi_axis_2"}, c, u, v, a, b, name);
}

G2SCurve::Entity G2SCurve::CreateHyperbola(const LmCurve* curve, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbcHyperbola(curve, &data) != 0 || !data) return nullptr;
  double c[3], u[3], v[3], a = 0.0, b = 0.0;
  if (ac_GetHyperbolaParam(data, c, u, v, &a, &b) != 0) return nullptr;
  // The real semi axis lies along u and the imaginary one along v, matching the order of the
  // attribute names.
  return CentredConic(point_, Factor(), {"hyperbola", "semi_axis", "semi_imag_axis"}, c, u, v, a, b, name);
}

G2SCurve::Entity G2SCurve::CreateParabola(const LmCurve* curve, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbcParabora(curve, &data) != 0 || !data) return nullptr;
  double vertex[3], u[3], v[3], a = 0.0;
  // A coefficient of 0 describes no parabola and would divide by zero in the focal distance below.
  if (ac_GetParaboraParam(data, vertex, u, v, &a) != 0 || a == 0.0) return nullptr;
  double axis[3];
  // STEP measures a parabola along the placement's x, its axis of symmetry, which here is v. The
  // normal is therefore v x u: with u = (1,0,0) and v = (0,1,0) it is (0,0,-1), and z cross x
  // gives back u as the placement's y.
  qoxVecCrs(v, u, axis);
  Entity position = point_->CreateAxis2Placement(vertex, axis, v);
  if (!position) return nullptr;
  Entity parabola = point_->GetDesign()->create(stepkit::entity::parabola);
  parabola->set(stepkit::attr::name, name ? name : "");
  parabola->set(stepkit::attr::position, position);
  // For y = a * x^2 the focal distance is 1 / (4a): a = 0.5 gives 0.5. It is a length, hence the
  // factor.
  parabola->set(stepkit::attr::focal_dist, (0.25 / a) * Factor());
  return parabola;
}

// Returns string literals, so the caller neither frees nor copies them. A null curve, a failed
// type query and a type without a case all give "unspecified".
const char* G2SCurve::GetCurveForm(const LmCurve* curve) {
  int type = 0;
  if (!curve || ac_GetNbcType(curve, &type) != 0) return "unspecified";
  switch (type) {
    case 1: return "polyline_form";
    case 3: return "circular_arc";
    case 4: return "elliptic_arc";
    case 5: return "parabolic_arc";
    case 6: return "hyperbolic_arc";
    default: return "unspecified";
  }
}

// Appends to both vectors without clearing them, so callers pass empty ones. After a false result
// they may hold the points read so far and must not be used.
bool G2SCurve::GetControlPoints(const LmCurve* curve, std::vector<Entity>& points, std::vector<double>* weights) {
  int count = 0;
  if (ac_GetNbcNumCpt(curve, &count) != 0 || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    double hom[4];
    if (ac_GetNbcCptHom(curve, i, hom) != 0) return false;
    // Without its weight the point cannot be placed; dropping it would leave a curve whose
    // knots no longer match its points.
    if (std::fabs(hom[3]) < kWeightTolerance) return false;
    // The model returns points multiplied by their weight, while STEP wants them plain with the
    // weight apart: (2, 4, 0, 2) becomes (1, 2, 0) with weight 2.
    const double xyz[3] = {hom[0] / hom[3], hom[1] / hom[3], hom[2] / hom[3]};
    Entity p = point_->GetControlPoint(xyz);
    if (!p) return false;
    points.push_back(p);
    if (weights) weights->push_back(hom[3]);
  }
  return true;
}

// The parameter-space counterpart of GetControlPoints: only the first two coordinates count, the
// third is ignored. It appends and fails in the same way.
bool G2SCurve::GetControlPoints2D(const LmCurve* curve, std::vector<Entity>& points, std::vector<double>* weights,
                                  bool lengthParameters) {
  int count = 0;
  if (ac_GetNbcNumCpt(curve, &count) != 0 || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    double hom[4];
    if (ac_GetNbcCptHom(curve, i, hom) != 0) return false;
    if (std::fabs(hom[3]) < kWeightTolerance) return false;
    Entity p = point_->CreateUVPoint(hom[0] / hom[3], hom[1] / hom[3], lengthParameters);
    if (!p) return false;
    points.push_back(p);
    if (weights) weights->push_back(hom[3]);
  }
  return true;
}

bool G2SCurve::GetKnots(const LmCurve* curve, std::vector<double>& knots, std::vector<std::int64_t>& multiplicities) {
  int count = 0, order = 0;
  if (!curve || ac_GetNbcNumCpt(curve, &count) != 0 || ac_GetNbcOrder(curve, &order) != 0) return false;
  // A B-spline has as many knots as control points plus its order. Four points of order 4 give
  // eight knots; 0 four times and 1 four times merge to {0, 1} with multiplicities {4, 4}.
  std::vector<double> all(static_cast<size_t>(count + order));
  for (int i = 0; i < count + order; ++i)
    if (ac_GetNbcKnot(curve, i, &all[static_cast<size_t>(i)]) != 0) return false;
  MergeKnots(all, knots, multiplicities);
  return true;
}

G2SCurve::Entity G2SCurve::WriteBSpline(const LmCurve* curve, bool unspecifiedForm, const char* name, bool rational) {
  if (!curve || !point_) return nullptr;
  int closed = -1, order = 0;
  ac_GetNbcOpnCls(curve, &closed);
  // Degree is order minus one, so an order below 2 would give degree 0 or less.
  if (ac_GetNbcOrder(curve, &order) != 0 || order < 2) return nullptr;
  const char* form = unspecifiedForm ? "unspecified" : GetCurveForm(curve);
  std::vector<Entity> points;
  std::vector<double> weights;
  // A plain spline asks for no weights, yet its points are still divided by theirs, so a weight
  // near zero ends this case too.
  if (!GetControlPoints(curve, points, rational ? &weights : nullptr)) return nullptr;
  std::vector<double> knots;
  std::vector<std::int64_t> multiplicities;
  if (!GetKnots(curve, knots, multiplicities)) return nullptr;

  stepkit::Design* design = point_->GetDesign();
  // The weights belong to the rational entity and the knots to the other, so a rational spline
  // must be one instance of both types.
  Entity spline = rational ? design->createComplex(
                                 {stepkit::entity::b_spline_curve_with_knots, stepkit::entity::rational_b_spline_curve})
                           : design->create(stepkit::entity::b_spline_curve_with_knots);
  if (!spline) return nullptr;
  spline->set(stepkit::attr::name, name ? name : "");
  spline->set(stepkit::attr::degree, order - 1);
  PushRefs(spline->newAgg(stepkit::attr::control_points_list), points);
  spline->setEnum(stepkit::attr::curve_form, form);
  spline->set(stepkit::attr::closed_curve, ClosedLogical(closed));
  spline->set(stepkit::attr::self_intersect, rational ? stepkit::Logical::False : stepkit::Logical::Unknown);
  PushIntegers(spline->newAgg(stepkit::attr::knot_multiplicities), multiplicities);
  PushReals(spline->newAgg(stepkit::attr::knots), knots);
  spline->setEnum(stepkit::attr::knot_spec, "unspecified");
  // Weights pair with control points by position, so both lists must keep the order in which
  // GetControlPoints filled them.
  if (rational) PushReals(spline->newAgg(stepkit::attr::weights_data), weights);
  return spline;
}

G2SCurve::Entity G2SCurve::CreateBSplineCurve(const LmCurve* curve, bool unspecifiedForm, const char* name) {
  return WriteBSpline(curve, unspecifiedForm, name, false);
}

G2SCurve::Entity G2SCurve::CreateRationalBSplineCurve(const LmCurve* curve, bool unspecifiedForm, const char* name) {
  return WriteBSpline(curve, unspecifiedForm, name, true);
}

G2SCurve::Entity G2SCurve::CreateBSplineCurve2D(const LmCurve* curve, bool unspecifiedForm, bool lengthParameters) {
  if (!curve || !point_) return nullptr;
  int closed = -1, order = 0, rational = 0;
  ac_GetNbcOpnCls(curve, &closed);
  ac_GetNbcRational(curve, &rational);
  if (ac_GetNbcOrder(curve, &order) != 0 || order < 2) return nullptr;
  std::vector<Entity> points;
  std::vector<double> weights;
  if (!GetControlPoints2D(curve, points, &weights, lengthParameters)) return nullptr;
  std::vector<double> knots;
  std::vector<std::int64_t> multiplicities;
  if (!GetKnots(curve, knots, multiplicities)) return nullptr;
  // A rational parameter-space curve (a circle on a plane) keeps its weights: without them
  // it would be another curve.
  bool keepWeights = false;
  // A weight shared by all points cancels out: 2, 2, 2 draws the same curve as 1, 1, 1, and the
  // plain entity is enough. Weights of 1, 0.7071, 1 differ and are kept. front() is valid because
  // GetControlPoints2D fails for a curve without points.
  if (rational)
    for (double w : weights)
      if (std::fabs(w - weights.front()) > 1e-12) keepWeights = true;
  stepkit::Design* design = point_->GetDesign();
  Entity spline = keepWeights ? design->createComplex({stepkit::entity::b_spline_curve_with_knots,
                                                       stepkit::entity::rational_b_spline_curve})
                              : design->create(stepkit::entity::b_spline_curve_with_knots);
  if (!spline) return nullptr;
  spline->set(stepkit::attr::name, "");
  spline->set(stepkit::attr::degree, order - 1);
  PushRefs(spline->newAgg(stepkit::attr::control_points_list), points);
  spline->setEnum(stepkit::attr::curve_form, unspecifiedForm ? "unspecified" : GetCurveForm(curve));
  spline->set(stepkit::attr::closed_curve, ClosedLogical(closed));
  spline->set(stepkit::attr::self_intersect, stepkit::Logical::Unknown);
  PushIntegers(spline->newAgg(stepkit::attr::knot_multiplicities), multiplicities);
  PushReals(spline->newAgg(stepkit::attr::knots), knots);
  spline->setEnum(stepkit::attr::knot_spec, "piecewise_bezier_knots");
  if (keepWeights) PushReals(spline->newAgg(stepkit::attr::weights_data), weights);
  return spline;
}

G2SCurve::Entity G2SCurve::CreateTrimmedCurveByParameters(LmCurve* curve, std::int32_t mask, bool unspecifiedForm,
                                                          bool sense, const char* name) {
  Entity basis = ConvertCurve(curve, mask, unspecifiedForm, name);
  // A basis also proves that point_ is set, since ConvertCurve returns null without it.
  if (!basis) return nullptr;
  Entity trimmed = point_->GetDesign()->create(stepkit::entity::trimmed_curve);
  trimmed->set(stepkit::attr::name, name ? name : "");
  trimmed->set(stepkit::attr::basis_curve, basis);
  // A trim may hold a point or a number, so the number needs its type name. For a basis from
  // CreateLine, 0 is its point and 1 the end of its span.
  trimmed->newAgg(stepkit::attr::trim_1).pushTyped("parameter_value", stepkit::Value::real(0.0));
  trimmed->newAgg(stepkit::attr::trim_2).pushTyped("parameter_value", stepkit::Value::real(1.0));
  trimmed->set(stepkit::attr::sense_agreement, sense);
  trimmed->setEnum(stepkit::attr::master_representation, "parameter");
  return trimmed;
}

G2SCurve::Entity G2SCurve::CreateTrimmedCurveByPoints(LmCurve* curve, std::int32_t mask, bool unspecifiedForm,
                                                      bool sense, const double* start, const double* end,
                                                      const char* name) {
  // Tested before the basis is made, so a call lacking an end point adds nothing to the design.
  if (!start || !end) return nullptr;
  Entity basis = ConvertCurve(curve, mask, unspecifiedForm, name);
  if (!basis) return nullptr;
  Entity first = point_->GetCartesianPoint(start);
  Entity second = point_->GetCartesianPoint(end);
  if (!first || !second) return nullptr;
  Entity trimmed = point_->GetDesign()->create(stepkit::entity::trimmed_curve);
  trimmed->set(stepkit::attr::name, name ? name : "");
  trimmed->set(stepkit::attr::basis_curve, basis);
  // The ends are given as point instances, and master_representation must say "cartesian" to
  // match; the variant by parameters says "parameter".
  trimmed->newAgg(stepkit::attr::trim_1).push(first);
  trimmed->newAgg(stepkit::attr::trim_2).push(second);
  trimmed->set(stepkit::attr::sense_agreement, sense);
  trimmed->setEnum(stepkit::attr::master_representation, "cartesian");
  return trimmed;
}

G2SCurve::Entity G2SCurve::CreateInfiniteLine(GxHandle element) {
  if (!element || !point_) return nullptr;
  char* name = nullptr;
  double p[3] = {0.0, 0.0, 0.0};
  double d[3] = {1.0, 0.0, 0.0};
  if (ax_GetInfiniteLineData(element, &name, p, d) != 0) return nullptr;
  Entity pnt = point_->GetCartesianPoint(p);
  Entity dir = point_->CreateVector(d);
  Entity line = nullptr;
  // No return between here and ax_free: the name belongs to this method and would leak if a
  // missing point or vector left early.
  if (pnt && dir) {
    line = point_->GetDesign()->create(stepkit::entity::line);
    line->set(stepkit::attr::name, name ? name : "");
    line->set(stepkit::attr::pnt, pnt);
    line->set(stepkit::attr::dir, dir);
  }
  if (name) ax_free(&name);
  return line;
}
