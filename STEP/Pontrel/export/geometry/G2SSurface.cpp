/*
 * Writes the STEP entity of one neutral-model surface, as an elementary or swept surface where
 * that is wanted and possible, as a B-spline otherwise. ConvertSurface drives the work: the
 * surface is first recognised as an analytic kind, the kind's mask bit decides whether its Create
 * method runs, and a null from that method falls through to the B-spline writers, which share
 * WriteBSpline. The Create methods read the parameters of the kind, build a placement or axis
 * through point_ and create the entity in point_'s design. Origins and control points are handed
 * to point_ unscaled, while radii are set here directly and so are multiplied by Factor().
 */
#include "G2SSurface.h"

#include <cmath>

#include <stepkit/stepkit.h>

#include "G2SCurve.h"
#include "G2SPoint.h"
#include "G2SUnit.h"
#include "STEPErrorReporter.h"
#include "gux.h"

namespace {
// Limit for the half angle of a cone: from here on the tangent gives no usable radius.
constexpr double kHalfPi = 1.5707963267938965;
// Degrees per radian, 180 / pi: 0.7853981634 times this is 45.
constexpr double kDegrees = 57.29577951308232;

void PushReals(stepkit::Aggregate& agg, const std::vector<double>& values) {
  for (double v : values) agg.push(v);
}
void PushIntegers(stepkit::Aggregate& agg, const std::vector<std::int64_t>& values) {
  for (std::int64_t v : values) agg.push(v);
}

// Covers the same types as KindBit gives a bit for. ConvertSurface asks for a message only when
// that bit is not 0, so it never passes null on; a type added to one switch has to be added to the
// other.
const char* SwitchedOffMessage(int type) {
  switch (type) {
    case LM_PLANE: return "VZT Plane is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_INFPLANE: return "VZT Infinite Plane is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_CYLINDER: return "VZT Cylinder is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_CONE: return "VZT Cone is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_SPHERE: return "VZT Sphere is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_TORUS: return "VZT Torus is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_REVOLUTION: return "VZT Revolution is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    case LM_TABCYL: return "VZT Tabcyl is converted to B_SPLINE_SURFACE_WITH_KNOTS";
    default: return nullptr;
  }
}

// Both kinds of plane share one bit. 0 means the type has no analytic writer, and the surface
// becomes a B-spline without a message. A degenerate torus is still LM_TORUS here; its extra bit
// is tested in CreateToroidalSurface, once the data has been read.
std::int32_t KindBit(int type) {
  switch (type) {
    case LM_PLANE:
    case LM_INFPLANE: return G2SSurface::kPlaneBit;
    case LM_SPHERE: return G2SSurface::kSphereBit;
    case LM_CYLINDER: return G2SSurface::kCylinderBit;
    case LM_CONE: return G2SSurface::kConeBit;
    case LM_TORUS: return G2SSurface::kTorusBit;
    case LM_REVOLUTION: return G2SSurface::kRevolutionBit;
    case LM_TABCYL: return G2SSurface::kExtrusionBit;
    default: return 0;
  }
}
}  // namespace

// Without a unit object lengths are written as they are in the model.
double G2SSurface::Factor() const { return unit_ ? unit_->GetGeometryFactor() : 1.0; }

// The axis is the local z and the reference the local x, as in a STEP axis2_placement_3d. The
// getters return x first, so callers pass origin, third direction, first direction; swapping the
// last two would tilt the surface.
G2SSurface::Entity G2SSurface::Position(const double* origin, const double* axis, const double* reference) {
  return point_->CreateAxis2Placement3D(origin, axis, reference);
}

// A mask of 0 skips recognition altogether. Otherwise the kind's bit must be in the mask: with
// mask 5 (plane 1 + cylinder 4) a cylinder has 5 & 4 = 4 and is written as such, while a sphere
// has 5 & 2 = 0, becomes a B-spline and is reported from debug level 3 up. Null comes back without
// a surface or a point writer, or when the B-spline cannot be written either.
G2SSurface::Entity G2SSurface::ConvertSurface(LmSurface* surface, std::int32_t mask, bool unspecifiedForm,
                                              bool curveUnspecifiedForm, const char* name, std::int32_t debugLevel) {
  if (!surface || !point_) return nullptr;
  if (mask != 0) {
    double tol[3] = {0.0, 0.0, 0.0};
    ax_GetTol(tol);
    int type = 0;
    // The type is asked for only after recognition has returned 0. Recognition takes the surface
    // non-const, which is why this method does too, while the Create methods read it const.
    if (gm_AttachAnalyticSurface(tol, surface) == 0 && ac_GetNbfType(surface, &type) == 0) {
      const std::int32_t bit = KindBit(type);
      if (bit != 0 && (mask & bit)) {
        Entity written = nullptr;
        switch (type) {
          case LM_PLANE: written = CreatePlane(surface, name); break;
          case LM_INFPLANE: written = CreateInfinitePlane(surface, name); break;
          case LM_CYLINDER: written = CreateCylindricalSurface(surface, name); break;
          case LM_CONE: written = CreateConicalSurface(surface, name); break;
          case LM_SPHERE: written = CreateSphericalSurface(surface, name); break;
          // The torus writer gets the whole mask because a self-intersecting torus needs a second
          // bit besides kTorusBit.
          case LM_TORUS: written = CreateToroidalSurface(surface, mask, name); break;
          case LM_REVOLUTION: written = CreateSurfaceOfRevolution(surface, curveUnspecifiedForm, name); break;
          case LM_TABCYL: written = CreateLinearExtrusion(surface, curveUnspecifiedForm, name); break;
          default: break;
        }
        // A null here is not a failure of the export: a cylinder whose radius is 0, for instance,
        // is refused by its writer and goes on to the B-spline below. The message above belongs to
        // kinds switched off by the mask, so this case is not reported.
        if (written) return written;
      } else if (bit != 0 && debugLevel >= 3) {
        ShowMessageLine(STEP_MSG_STATUS, 3, SwitchedOffMessage(type));
      }
    }
  }
  // Being rational in one direction is enough to need weights, since both directions share one net
  // of weighted points.
  int ru = 0, rv = 0;
  ac_GetNbfRational(surface, 0, &ru);
  ac_GetNbfRational(surface, 1, &rv);
  return (ru || rv) ? CreateRationalBSplineSurface(surface, unspecifiedForm, name)
                    : CreateBSplineSurface(surface, unspecifiedForm, name);
}

// The in-plane y direction and the bounds are read because the getter returns them together, but
// they are not written: a STEP plane is unbounded and gets its y from the axis and the reference.
G2SSurface::Entity G2SSurface::CreatePlane(const LmSurface* surface, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfPlane(surface, &data) != 0 || !data) return nullptr;
  double o[3], x[3], y[3], z[3], bounds[4];
  if (ac_GetPlaneAll(data, o, x, y, z, bounds) != 0) return nullptr;
  Entity position = Position(o, z, x);
  // The placement is made and checked before the entity is created, so a failed placement leaves
  // no plane without a position in the design. The other elementary surfaces keep the same order.
  if (!position) return nullptr;
  Entity plane = point_->GetDesign()->create(stepkit::entity::plane);
  plane->set(stepkit::attr::name, name ? name : "");
  plane->set(stepkit::attr::position, position);
  return plane;
}

// Gives the same plane entity as CreatePlane; only the data differs, as an infinite plane comes
// without bounds.
G2SSurface::Entity G2SSurface::CreateInfinitePlane(const LmSurface* surface, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfInfinitePlane(surface, &data) != 0 || !data) return nullptr;
  double o[3], x[3], y[3], z[3];
  if (ac_GetInfinitePlaneAll(data, o, x, y, z) != 0) return nullptr;
  Entity position = Position(o, z, x);
  if (!position) return nullptr;
  Entity plane = point_->GetDesign()->create(stepkit::entity::plane);
  plane->set(stepkit::attr::name, name ? name : "");
  plane->set(stepkit::attr::position, position);
  return plane;
}

G2SSurface::Entity G2SSurface::CreateCylindricalSurface(const LmSurface* surface, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfCylinder(surface, &data) != 0 || !data) return nullptr;
  double o[3], d1[3], d2[3], d3[3], r = 0.0;
  // Written as !(r > 0.0) so that a NaN radius is refused along with zero and negative ones.
  if (ac_GetCylinderAll(data, o, d1, d2, d3, &r) != 0 || !(r > 0.0)) return nullptr;
  Entity position = Position(o, d3, d1);
  if (!position) return nullptr;
  Entity cylinder = point_->GetDesign()->create(stepkit::entity::cylindrical_surface);
  cylinder->set(stepkit::attr::name, name ? name : "");
  cylinder->set(stepkit::attr::position, position);
  // The radius is a length set directly on the entity, so it is scaled here: with a factor of 0.5
  // a radius of 10 is written as 5.
  cylinder->set(stepkit::attr::radius, r * Factor());
  return cylinder;
}

// Works like the cylinder. The directions do not change the shape of a sphere, but they fix where
// its poles and its parameter origin lie, so they are written as well.
G2SSurface::Entity G2SSurface::CreateSphericalSurface(const LmSurface* surface, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfSphere(surface, &data) != 0 || !data) return nullptr;
  double o[3], d1[3], d2[3], d3[3], r = 0.0;
  if (ac_GetSphereAll(data, o, d1, d2, d3, &r) != 0 || !(r > 0.0)) return nullptr;
  Entity position = Position(o, d3, d1);
  if (!position) return nullptr;
  Entity sphere = point_->GetDesign()->create(stepkit::entity::spherical_surface);
  sphere->set(stepkit::attr::name, name ? name : "");
  sphere->set(stepkit::attr::position, position);
  sphere->set(stepkit::attr::radius, r * Factor());
  return sphere;
}

// The model gives a cone by its apex, half angle a and a distance t along d3; STEP wants a point
// on the axis, the radius there and an axis along which the radius grows. For an apex at the
// origin, d3 = (0,0,1), a = 45 degrees and t = -10 the result is the point (0,0,-10), axis
// (0,0,-1) and radius 10.
G2SSurface::Entity G2SSurface::CreateConicalSurface(const LmSurface* surface, const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfCone(surface, &data) != 0 || !data) return nullptr;
  double apex[3], d1[3], d2[3], d3[3], a = 0.0, t = 0.0;
  if (ac_GetConeAll(data, apex, d1, d2, d3, &a, &t) != 0) return nullptr;
  const double p[3] = {apex[0] + t * d3[0], apex[1] + t * d3[1], apex[2] + t * d3[2]};
  // For a negative t the point lies behind the apex, where the radius grows against d3. The axis
  // is turned over so that it still points away from the apex; without that the written cone would
  // narrow where the model's widens.
  const double axis[3] = {t < 0 ? -d3[0] : d3[0], t < 0 ? -d3[1] : d3[1], t < 0 ? -d3[2] : d3[2]};
  const double radius = a < kHalfPi ? std::fabs(t) * std::tan(a) : 0.0;
  Entity position = Position(p, axis, d1);
  if (!position) return nullptr;
  Entity cone = point_->GetDesign()->create(stepkit::entity::conical_surface);
  cone->set(stepkit::attr::name, name ? name : "");
  cone->set(stepkit::attr::position, position);
  cone->set(stepkit::attr::radius, radius * Factor());
  // An angle, so the length factor does not apply; it goes out in degrees, 0.5235987756 as 30.
  cone->set(stepkit::attr::semi_angle, a * kDegrees);
  return cone;
}

G2SSurface::Entity G2SSurface::CreateToroidalSurface(const LmSurface* surface, std::int32_t mask, const char*) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfTorus(surface, &data) != 0 || !data) return nullptr;
  double c[3], d1[3], d2[3], d3[3], major = 0.0, minor = 0.0;
  if (ac_GetTorusAll(data, c, d1, d2, d3, &major, &minor) != 0) return nullptr;
  const int lemon = ac_TorusIsLemon(data);
  // A self-intersecting torus is written only when the mask has kDegenerateTorusBit too. With mask
  // 16 it returns null and ConvertSurface writes a B-spline; with mask 48 (16 + 32) it becomes a
  // degenerate_toroidal_surface.
  if (lemon != 0 && !(mask & kDegenerateTorusBit)) return nullptr;
  Entity position = Position(c, d3, d1);
  if (!position) return nullptr;
  Entity torus = point_->GetDesign()->create(lemon == 0 ? stepkit::entity::toroidal_surface
                                                        : stepkit::entity::degenerate_toroidal_surface);
  torus->set(stepkit::attr::name, "");
  torus->set(stepkit::attr::position, position);
  torus->set(stepkit::attr::major_radius, major * Factor());
  torus->set(stepkit::attr::minor_radius, minor * Factor());
  // A degenerate torus has an outer and an inner sheet, and STEP needs to know which one is meant:
  // a lemon value of 1 gives false, any other non-zero value true. A plain torus has no such
  // attribute.
  if (lemon != 0) torus->set(stepkit::attr::select_outer, lemon != 1);
  return torus;
}

// Writes the generatrix, cut to ts..te, as the swept curve and turns it about the axis through p.
// Needs the curve writer; without one it returns null and the caller goes on to a B-spline. The
// generatrix and the trimmed curve belong to this method and are freed here.
G2SSurface::Entity G2SSurface::CreateSurfaceOfRevolution(const LmSurface* surface, bool curveUnspecifiedForm,
                                                         const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfRevolution(surface, &data) != 0 || !data || !curve_) return nullptr;
  double p[3], axis[3], ts = 0.0, te = 0.0;
  LmCurve* generatrix = nullptr;
  if (ac_GetRevolutionAll(data, p, axis, &generatrix, &ts, &te) != 0 || !generatrix) return nullptr;
  double tol[3] = {0.0, 0.0, 0.0};
  ax_GetTol(tol);
  LmCurve* trimmed = nullptr;
  Entity swept = nullptr;
  if (nwTrmNbs(tol, generatrix, ts, te, &trimmed) == 0 && trimmed) {
    swept = curve_->ConvertCurve(trimmed, 0, curveUnspecifiedForm, "");
    nwFreNbs(trimmed);
  }
  // Freed before swept is tested, so the curve is released on the failing path as well; an early
  // return placed above this line would leak it.
  nwFreNbs(generatrix);
  if (!swept) return nullptr;
  swept->set(stepkit::attr::name, "profile");
  int normal = -1;
  ac_GetNbfNormalDirection(surface, &normal);
  // Reversing the axis reverses the sweep and with it the surface's natural normal, so a surface
  // marked 0 gets axis (0,0,-1) for (0,0,1). The value starts at -1 so that the axis stays as it
  // is unless 0 is reported.
  if (normal == 0)
    for (double& a : axis) a = -a;
  Entity axisPosition = point_->CreateAxis1Placement(p, axis);
  if (!axisPosition) return nullptr;
  Entity revolution = point_->GetDesign()->create(stepkit::entity::surface_of_revolution);
  revolution->set(stepkit::attr::name, name ? name : "");
  revolution->set(stepkit::attr::swept_curve, swept);
  revolution->set(stepkit::attr::axis_position, axisPosition);
  return revolution;
}

// Writes the directrix, cut to ts..te, as the swept curve and moves it along a vector. Ownership
// is as in CreateSurfaceOfRevolution: both curves are freed here.
G2SSurface::Entity G2SSurface::CreateLinearExtrusion(const LmSurface* surface, bool curveUnspecifiedForm,
                                                     const char* name) {
  const LmGeom* data = nullptr;
  if (ac_GetNbfTabCyl(surface, &data) != 0 || !data || !curve_) return nullptr;
  double d[3], s0 = 0.0, s1 = 0.0, ts = 0.0, te = 0.0;
  LmCurve* directrix = nullptr;
  if (ac_GetTabCylAll(data, d, &directrix, &s0, &s1, &ts, &te) != 0 || !directrix) return nullptr;
  // The vector carries the length of the sweep as well as its direction: d = (0,0,1) with s0 = 2
  // and s1 = 7 gives (0,0,5).
  const double extent[3] = {d[0] * (s1 - s0), d[1] * (s1 - s0), d[2] * (s1 - s0)};
  Entity axis = point_->CreateVector(extent);
  double tol[3] = {0.0, 0.0, 0.0};
  ax_GetTol(tol);
  LmCurve* trimmed = nullptr;
  Entity swept = nullptr;
  // A failed axis is tested here instead of returning at once, so that the directrix is still
  // freed below. It leaves swept null, and the one check after the clean-up covers both failures.
  if (axis && nwTrmNbs(tol, directrix, ts, te, &trimmed) == 0 && trimmed) {
    swept = curve_->ConvertCurve(trimmed, 0, curveUnspecifiedForm, "");
    nwFreNbs(trimmed);
  }
  nwFreNbs(directrix);
  if (!swept) return nullptr;
  Entity extrusion = point_->GetDesign()->create(stepkit::entity::surface_of_linear_extrusion);
  extrusion->set(stepkit::attr::name, name ? name : "");
  extrusion->set(stepkit::attr::swept_curve, swept);
  extrusion->set(stepkit::attr::extrusion_axis, axis);
  return extrusion;
}

// The result is a b_spline_surface_form value. It is a label for the reader of the file; the shape
// itself lies in the net and the knots. A null surface, a failed query or an unlisted type gives
// "unspecified".
const char* G2SSurface::GetSurfaceForm(const LmSurface* surface) {
  int type = 0;
  if (!surface || ac_GetNbfType(surface, &type) != 0) return "unspecified";
  switch (type) {
    case 1: return "plane_surf";
    case 2: return "cylindrical_surf";
    case 3: return "conical_surf";
    case 4: return "spherical_surf";
    case 5: return "toroidal_surf";
    case 6: return "surf_of_revolution";
    case 7: return "surf_of_linear_extrusion";
    default: return "unspecified";
  }
}

// Rows run along u and the entries of a row along v. When false comes back, rows and weights may
// be partly filled and must not be used.
bool G2SSurface::GetControlPoints(const LmSurface* surface, std::vector<std::vector<Entity>>& rows,
                                  std::vector<std::vector<double>>* weights) {
  int nu = 0, nv = 0;
  if (ac_GetNbfNumCpt(surface, 0, &nu) != 0 || ac_GetNbfNumCpt(surface, 1, &nv) != 0 || nu <= 0 || nv <= 0)
    return false;
  // Assigning empty rows drops what an earlier call left, so the push_backs below start from
  // nothing and keep points and weights at the same [i][j].
  rows.assign(static_cast<size_t>(nu), {});
  if (weights) weights->assign(static_cast<size_t>(nu), {});
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      double hom[4];
      if (ac_GetNbfCntrolPoint(surface, i, j, hom) != 0) return false;
      // A weight of 0 has no place in a valid surface: the net is not written.
      if (!(std::fabs(hom[3]) > 1e-12)) return false;
      // The model holds the coordinates multiplied by the weight, STEP wants them plain with the
      // weight apart: (2, 4, 6, 2) becomes the point (1, 2, 3) with weight 2.
      const double xyz[3] = {hom[0] / hom[3], hom[1] / hom[3], hom[2] / hom[3]};
      Entity p = point_->GetControlPoint(xyz);
      if (!p) return false;
      rows[static_cast<size_t>(i)].push_back(p);
      if (weights) (*weights)[static_cast<size_t>(i)].push_back(hom[3]);
    }
  return true;
}

// A direction with count control points has count + order knots, repeats included; STEP wants
// distinct values with their multiplicities. For 4 points of order 4 the 8 knots 0,0,0,0,1,1,1,1
// become values 0, 1 and multiplicities 4, 4.
bool G2SSurface::GetKnots(const LmSurface* surface, std::vector<double> knots[2],
                          std::vector<std::int64_t> multiplicities[2]) {
  for (int dir = 0; dir < 2; ++dir) {
    int count = 0, order = 0;
    if (ac_GetNbfNumCpt(surface, dir, &count) != 0 || ac_GetNbfOrder(surface, dir, &order) != 0) return false;
    std::vector<double> all(static_cast<size_t>(count + order));
    for (int i = 0; i < count + order; ++i)
      if (ac_GetNbfKnot(surface, dir, i, &all[static_cast<size_t>(i)]) != 0) return false;
    MergeKnots(all, knots[dir], multiplicities[dir]);
  }
  return true;
}

// Orders, knots and control points are read before the spline is created, so a failed read leaves
// no half-filled spline in the design. An order below 2 is refused, as it would mean a degree
// below 1.
G2SSurface::Entity G2SSurface::WriteBSpline(const LmSurface* surface, bool unspecifiedForm, const char* name,
                                            bool rational) {
  if (!surface || !point_) return nullptr;
  int orderU = 0, orderV = 0, closedU = 0, closedV = 0;
  if (ac_GetNbfOrder(surface, 0, &orderU) != 0 || ac_GetNbfOrder(surface, 1, &orderV) != 0 || orderU < 2 ||
      orderV < 2)
    return nullptr;
  ac_GetNbfOpnCls(surface, 0, &closedU);
  ac_GetNbfOpnCls(surface, 1, &closedV);
  std::vector<double> knots[2];
  std::vector<std::int64_t> multiplicities[2];
  if (!GetKnots(surface, knots, multiplicities)) return nullptr;
  std::vector<std::vector<Entity>> rows;
  std::vector<std::vector<double>> weights;
  // The points come out divided by their weight in both cases; a null pointer just means that the
  // weights are not collected.
  if (!GetControlPoints(surface, rows, rational ? &weights : nullptr)) return nullptr;

  stepkit::Design* design = point_->GetDesign();
  // In STEP the weights belong to rational_b_spline_surface and the knots to
  // b_spline_surface_with_knots. A surface that has both is one complex instance of the two types.
  Entity spline = rational ? design->createComplex({stepkit::entity::b_spline_surface_with_knots,
                                                    stepkit::entity::rational_b_spline_surface})
                           : design->create(stepkit::entity::b_spline_surface_with_knots);
  if (!spline) return nullptr;
  spline->set(stepkit::attr::name, name ? name : "");
  // STEP counts the degree, the model the order: order 4 is written as degree 3.
  spline->set(stepkit::attr::u_degree, orderU - 1);
  spline->set(stepkit::attr::v_degree, orderV - 1);
  stepkit::Aggregate& net = spline->newAgg(stepkit::attr::control_points_list);
  for (const auto& row : rows) {
    stepkit::Aggregate& r = net.newAgg();
    for (Entity p : row) r.push(p);
  }
  spline->setEnum(stepkit::attr::surface_form, unspecifiedForm ? "unspecified" : GetSurfaceForm(surface));
  spline->set(stepkit::attr::u_closed, closedU == 1);
  spline->set(stepkit::attr::v_closed, closedV == 1);
  // Self-intersection is not examined, so no claim is made either way.
  spline->set(stepkit::attr::self_intersect, stepkit::Logical::Unknown);
  PushIntegers(spline->newAgg(stepkit::attr::u_multiplicities), multiplicities[0]);
  PushIntegers(spline->newAgg(stepkit::attr::v_multiplicities), multiplicities[1]);
  // Knots are parameters and not lengths, so Factor() is not applied: a change of unit leaves the
  // parametrisation alone.
  PushReals(spline->newAgg(stepkit::attr::u_knots), knots[0]);
  PushReals(spline->newAgg(stepkit::attr::v_knots), knots[1]);
  spline->setEnum(stepkit::attr::knot_spec, "unspecified");
  if (rational) {
    // The weights have the same shape as the net above, one list per u row, since a reader pairs
    // them by position.
    stepkit::Aggregate& data = spline->newAgg(stepkit::attr::weights_data);
    for (const auto& row : weights) PushReals(data.newAgg(), row);
  }
  return spline;
}

// Writes no weights, so it suits surfaces that are rational in neither direction; ConvertSurface
// checks this before choosing.
G2SSurface::Entity G2SSurface::CreateBSplineSurface(const LmSurface* surface, bool unspecifiedForm, const char* name) {
  return WriteBSpline(surface, unspecifiedForm, name, false);
}

G2SSurface::Entity G2SSurface::CreateRationalBSplineSurface(const LmSurface* surface, bool unspecifiedForm,
                                                            const char* name) {
  return WriteBSpline(surface, unspecifiedForm, name, true);
}
