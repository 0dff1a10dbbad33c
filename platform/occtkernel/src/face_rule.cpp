// Face integrals by Green's theorem in the parameter plane: for a loop running counter-clockwise
// about the face, int_D g du dv = sum over the loop of G(u, v) dv, with G(u, v) the integral of
// g from a fixed u0 to u along v = const. Both integrals use Gauss points on pieces that the
// integrand is smooth over: between the surface's knots (a B-spline's integrand is a polynomial
// or a ratio of them there) or within a quarter turn of an angle.
#include "face_rule.h"
#include "surface_trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Iterator.hxx>
#include <math.hxx>
#include <math_Vector.hxx>

namespace occtkernel {
namespace {

constexpr int kMaxPoints = 24;
// Angles are cut every eighth of a turn (sines of the angle twice over, as a sphere's or a
// torus's integrands hold), or every quarter where they hold sines once or squared (cylinder,
// cone): eight points give every digit there.
constexpr double kQuarterTurn = M_PI / 4;
constexpr double kHalfTurn = M_PI / 2;
// A boundary piece is cut no finer than this: beyond it the piece is a sliver that Gauss points
// cover anyway.
constexpr int kMaxCuts = 256;

// Gauss-Legendre points and weights on [0, 1], by number of points.
struct Rule {
  int n = 0;
  std::array<double, kMaxPoints> x{}, w{};
};
const Rule& GaussRule(int n) {
  static const std::array<Rule, kMaxPoints + 1> rules = [] {
    std::array<Rule, kMaxPoints + 1> r{};
    for (int k = 1; k <= kMaxPoints; ++k) {
      math_Vector p(1, k), w(1, k);
      math::GaussPoints(k, p);
      math::GaussWeights(k, w);
      r[k].n = k;
      for (int i = 0; i < k; ++i) {
        r[k].x[i] = 0.5 * (p(i + 1) + 1.0);
        r[k].w[i] = 0.5 * w(i + 1);
      }
    }
    return r;
  }();
  return rules[std::clamp(n, 1, kMaxPoints)];
}

// Where the integrand along one parameter of the surface stops being smooth: at knots, or
// every `step` of an angle; `points` Gauss points suffice between two.
struct Axis {
  std::vector<double> knots;  // sorted
  double step = 0.0;          // > 0: every multiple of step is a cut
  int points = 4;

  // The cuts strictly inside (a, b), a < b, appended in order.
  void cuts(double a, double b, std::vector<double>& out) const {
    if (step > 0) {
      for (double c = (std::floor(a / step) + 1) * step; c < b && out.size() < kMaxCuts; c += step) out.push_back(c);
      return;
    }
    auto it = std::upper_bound(knots.begin(), knots.end(), a);
    for (; it != knots.end() && *it < b; ++it) out.push_back(*it);
  }
  // How many cuts lie inside (a, b), for a < b.
  int count(double a, double b) const {
    if (step > 0) return static_cast<int>(std::max(0.0, std::ceil(b / step) - std::floor(a / step) - 1));
    return static_cast<int>(std::lower_bound(knots.begin(), knots.end(), b) -
                            std::upper_bound(knots.begin(), knots.end(), a));
  }
};

// A rational piece's weights bend it unevenly, and a ratio of polynomials needs more than a
// polynomial's points: each knot span of a rational spline is cut in this many.
constexpr int kRationalPieces = 4;
// Points beyond a traced B-spline's degree on each of its knot spans. A trace's integrand is
// smooth over a span (taken whole only within an eighth of a turn): six points on a cubic give
// the faces of a part full of fillets as eleven do, to 1e-12 of their measures.
constexpr int kTracePoints = 3;
// A boundary curve of at least this many knot spans has them short beside a spline surface's pieces.
constexpr int kManySpans = 8;

std::vector<double> KnotsOf(const TColStd_Array1OfReal& k, bool rational) {
  std::vector<double> out;
  for (int i = k.Lower(); i <= k.Upper(); ++i) {
    if (rational && i > k.Lower())
      for (int j = 1; j < kRationalPieces; ++j) out.push_back(k(i - 1) + (k(i) - k(i - 1)) * j / kRationalPieces);
    out.push_back(k(i));
  }
  return out;
}

// The axes of the surface kinds the rule takes; false for the others.
bool SurfaceAxes(const BRepAdaptor_Surface& s, Axis& u, Axis& v) {
  switch (s.GetType()) {
    case GeomAbs_Plane:
      u.points = v.points = 3;
      return true;
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
      u.step = kHalfTurn;
      u.points = 8;
      v.points = 4;
      return true;
    case GeomAbs_Sphere:
    case GeomAbs_Torus:
      u.step = v.step = kQuarterTurn;
      u.points = v.points = 8;
      return true;
    case GeomAbs_BSplineSurface: {
      Handle(Geom_BSplineSurface) b = s.BSpline();
      if (b.IsNull()) return false;
      // Either flag: weights that vary along one parameter divide the integrand along both.
      const bool rational = b->IsURational() || b->IsVRational();
      u.knots = KnotsOf(b->UKnots(), rational);
      v.knots = KnotsOf(b->VKnots(), rational);
      // A polynomial piece of degree p gives integrands of degree up to 3p; rational ones and
      // the area's root need a few more.
      u.points = std::min(kMaxPoints, 3 * b->UDegree() + 5);
      v.points = std::min(kMaxPoints, 3 * b->VDegree() + 5);
      return true;
    }
    case GeomAbs_BezierSurface: {
      Handle(Geom_BezierSurface) b = s.Bezier();
      if (b.IsNull()) return false;
      u.points = std::min(kMaxPoints, 3 * b->UDegree() + 5);
      v.points = std::min(kMaxPoints, 3 * b->VDegree() + 5);
      return true;
    }
    default:
      return false;
  }
}

// A point of the boundary: where it lies and its weight (Gauss weight times dv/dt).
struct BoundaryPoint {
  double u, v, w;
  double wu;  // the weight of the same point integrated across along v: minus Gauss weight times du/dt
};

// A surface swept by turning a profile about an axis: P(u, v) = O + rho(v) (cos u X + sin u Y)
// + h(v) Z (cylinder, cone, sphere, torus). Along u at a fixed v every integrand is a sum of
// cos u, sin u and their products with each other, whose integrals are closed: the integral
// across the face from the boundary costs a few sines rather than Gauss points on every
// quarter turn it crosses.
class Revolution {
 public:
  bool load(const BRepAdaptor_Surface& s) {
    gp_Ax3 frame;
    switch (s.GetType()) {
      case GeomAbs_Cylinder: {
        const gp_Cylinder c = s.Cylinder();
        frame = c.Position();
        kind_ = Kind::Cylinder;
        a_ = c.Radius();
        break;
      }
      case GeomAbs_Cone: {
        const gp_Cone c = s.Cone();
        frame = c.Position();
        kind_ = Kind::Cone;
        a_ = c.RefRadius();
        sin_ = std::sin(c.SemiAngle());
        cos_ = std::cos(c.SemiAngle());
        break;
      }
      case GeomAbs_Sphere: {
        const gp_Sphere c = s.Sphere();
        frame = c.Position();
        kind_ = Kind::Sphere;
        b_ = c.Radius();
        break;
      }
      case GeomAbs_Torus: {
        const gp_Torus c = s.Torus();
        frame = c.Position();
        kind_ = Kind::Torus;
        a_ = c.MajorRadius();
        b_ = c.MinorRadius();
        break;
      }
      default:
        return false;
    }
    origin_ = frame.Location().XYZ();
    x_ = frame.XDirection().XYZ();
    y_ = frame.YDirection().XYZ();
    z_ = frame.Direction().XYZ();
    // Pu x Pv = rho (h' radial - rho' Z) in a right-handed frame, the opposite in a left-handed.
    hand_ = frame.Direct() ? 1.0 : -1.0;
    return true;
  }

  // The integrals of a FaceIntegrals' integrands over u from u0 to u1 at v, times weight, with
  // sign turning the surface's normal over, about reference.
  void across(double u0, double u1, double v, double weight, double sign, const gp_XYZ& reference,
              FaceIntegrals& sum) const {
    double rho = 0, drho = 0, h = 0, dh = 0;
    switch (kind_) {
      case Kind::Cylinder:
        rho = a_, h = v, dh = 1.0;
        break;
      case Kind::Cone:
        rho = a_ + v * sin_, drho = sin_, h = v * cos_, dh = cos_;
        break;
      case Kind::Sphere:
        rho = b_ * std::cos(v), drho = -b_ * std::sin(v), h = b_ * std::sin(v), dh = b_ * std::cos(v);
        break;
      case Kind::Torus:
        rho = a_ + b_ * std::cos(v), drho = -b_ * std::sin(v), h = b_ * std::sin(v), dh = b_ * std::cos(v);
        break;
    }
    const gp_XYZ c = origin_ - reference;
    const double cx = c.Dot(x_), cy = c.Dot(y_), cz = c.Dot(z_);
    const double m = std::fabs(rho) * std::sqrt(drho * drho + dh * dh);  // |Pu x Pv|
    const double k = sign * hand_ * rho;
    // y.n = a0 + a1 cos u + a2 sin u, y = e + rho (cos u X + sin u Y)
    const double a0 = k * (dh * rho - drho * (cz + h)), a1 = k * dh * cx, a2 = k * dh * cy;
    const gp_XYZ e = c + z_ * h;
    if (u0 != u0_) {  // every point of a face is taken across from the same u0
      u0_ = u0;
      s0_ = std::sin(u0);
      c0_ = std::cos(u0);
    }
    const double s0 = s0_, c0 = c0_, s1 = std::sin(u1), c1 = std::cos(u1);
    const double d = u1 - u0;
    const double ic = s1 - s0, is = c0 - c1;                       // cos, sin
    const double half = 0.5 * (s1 * c1 - s0 * c0);                   // (sin 2u) / 4 between the ends
    const double icc = 0.5 * d + half, iss = 0.5 * d - half;          // cos^2, sin^2
    const double isc = 0.5 * (s1 * s1 - s0 * s0);                    // sin cos
    const double cone = a0 * d + a1 * ic + a2 * is;
    const double area = m * d * weight;
    sum.area += area;
    sum.areaMoment += (e * d + x_ * (rho * ic) + y_ * (rho * is)) * (m * weight);
    sum.volume += cone * weight / 3.0;
    sum.volumeMoment += (e * cone + x_ * (rho * (a0 * ic + a1 * icc + a2 * isc)) +
                         y_ * (rho * (a0 * is + a1 * isc + a2 * iss))) *
                        (weight / 4.0);
  }

 private:
  enum class Kind { Cylinder, Cone, Sphere, Torus };
  Kind kind_ = Kind::Cylinder;
  double a_ = 0, b_ = 0, sin_ = 0, cos_ = 1, hand_ = 1;
  gp_XYZ origin_, x_, y_, z_;
  mutable double u0_ = std::numeric_limits<double>::quiet_NaN(), s0_ = 0, c0_ = 1;
};

constexpr int kMaxOrder = 26;  // OCCT's B-splines go to degree 25

// The knots of one parameter of a B-spline, flat (each as often as its multiplicity), with the
// reciprocals of the knot differences each span's basis divides by, taken once: Open CASCADE's
// own evaluation of the basis, its matrix and knot search included, and then the divisions,
// cost as much as the rows' sums the basis fed.
class FlatKnots {
 public:
  void load(const TColStd_Array1OfReal& flat, int n, int p) {
    k_.assign(&flat(flat.Lower()), &flat(flat.Lower()) + flat.Length());
    n_ = n;
    p_ = p;
    const int perSpan = p * (p + 1) / 2;
    inverse_.assign(static_cast<std::size_t>(n) * perSpan, 0.0);
    for (int s = p; s < n; ++s)
      for (int j = 1, at = 0; j <= p; ++j)
        for (int r = 0; r < j; ++r, ++at) {
          const double d = k_[s + r + 1] - k_[s + 1 - j + r];
          inverse_[static_cast<std::size_t>(s) * perSpan + at] = d > 0 ? 1.0 / d : 0.0;
        }
  }

  // The p + 1 basis functions of degree p that do not vanish at x, and their derivatives, by the
  // triangle of Cox and de Boor; the first one's pole index (from 1), or 0 where the span has no
  // length. Outside the knots the end span's polynomials go on.
  int basis(double x, double* basis, double* derivative) const {
    const int p = p_;
    // The span [k[s], k[s + 1]) that holds x, from p to n - 1.
    const int s = static_cast<int>(std::upper_bound(k_.begin() + p + 1, k_.begin() + n_, x) - k_.begin()) - 1;
    if (p > 0 && !(k_[s + 1] > k_[s])) return 0;
    const double* inverse = inverse_.data() + static_cast<std::size_t>(s) * (p * (p + 1) / 2);
    double left[kMaxOrder], right[kMaxOrder], lower[kMaxOrder];
    basis[0] = 1.0;
    for (int j = 1; j <= p; ++j, inverse += j - 1) {
      if (j == p) std::copy(basis, basis + p, lower);
      left[j] = x - k_[s + 1 - j];
      right[j] = k_[s + j] - x;
      double saved = 0.0;
      for (int r = 0; r < j; ++r) {
        const double t = basis[r] * inverse[r];
        basis[r] = saved + right[r + 1] * t;
        saved = left[j - r] * t;
      }
      basis[j] = saved;
    }
    // N'(i, p) = p (N(i, p - 1) / (k[i + p] - k[i]) - N(i + 1, p - 1) / (k[i + p + 1] - k[i + 1])),
    // of the p functions of degree p - 1 that do not vanish, lower[0] that of index s - p + 1: the
    // differences are those of the triangle's last row.
    const double* last = inverse_.data() + static_cast<std::size_t>(s) * (p * (p + 1) / 2) + (p - 1) * p / 2;
    for (int r = 0; r <= p; ++r) {
      double d = 0.0;
      if (r >= 1) d += lower[r - 1] * last[r - 1];
      if (r < p) d -= lower[r] * last[r];
      derivative[r] = p * d;
    }
    return s - p + 1;
  }


 private:
  std::vector<double> k_, inverse_;
  int n_ = 0, p_ = 0;
};

// A B-spline surface along u at one v, as the integrals across the face take it: the row of
// poles at that v (homogeneous, with its derivative in v) is summed once per boundary point,
// and every point across is then a curve's evaluation. The surface's own evaluation builds its
// span's polynomial again at each span a row crosses, which made the integrals of rational
// faces of many spans most of an export's time.
class SplineRows {
 public:
  // Rows along u, or along v where `alongV` (u and v below are then the surface's v and u).
  bool load(const Handle(Geom_BSplineSurface)& b, bool alongV) {
    if (b.IsNull() || b->IsUPeriodic() || b->IsVPeriodic()) return false;
    pu_ = alongV ? b->VDegree() : b->UDegree();
    pv_ = alongV ? b->UDegree() : b->VDegree();
    if (pu_ + 1 > kMaxOrder || pv_ + 1 > kMaxOrder) return false;
    nu_ = alongV ? b->NbVPoles() : b->NbUPoles();
    nv_ = alongV ? b->NbUPoles() : b->NbVPoles();
    TColStd_Array1OfReal uk(1, nu_ + pu_ + 1), vk(1, nv_ + pv_ + 1);
    if (alongV) {
      b->VKnotSequence(uk);
      b->UKnotSequence(vk);
    } else {
      b->UKnotSequence(uk);
      b->VKnotSequence(vk);
    }
    uFlat_.load(uk, nu_, pu_);
    vFlat_.load(vk, nv_, pv_);
    net_.resize(static_cast<std::size_t>(nu_) * nv_ * 4);
    const bool rational = b->IsURational() || b->IsVRational();
    for (int i = 1; i <= nu_; ++i)
      for (int j = 1; j <= nv_; ++j) {
        const int iu = alongV ? j : i, iv = alongV ? i : j;
        const double w = rational ? b->Weight(iu, iv) : 1.0;
        const gp_Pnt& p = b->Pole(iu, iv);
        double* h = &net_[(static_cast<std::size_t>(i - 1) * nv_ + (j - 1)) * 4];
        h[0] = w * p.X(), h[1] = w * p.Y(), h[2] = w * p.Z(), h[3] = w;
      }
    row_.assign(static_cast<std::size_t>(nu_) * 4, 0.0);
    rowV_.assign(static_cast<std::size_t>(nu_) * 4, 0.0);
    return true;
  }

  // The row at v; false when v has no basis.
  bool at(double v) {
    double n[kMaxOrder], dn[kMaxOrder];
    const int first = vFlat_.basis(v, n, dn);
    if (first < 1) return false;
    for (int i = 0; i < nu_; ++i) {
      double* r = &row_[static_cast<std::size_t>(i) * 4];
      double* rv = &rowV_[static_cast<std::size_t>(i) * 4];
      for (int c = 0; c < 4; ++c) r[c] = rv[c] = 0.0;
      for (int k = 0; k <= pv_; ++k) {
        const double* h = &net_[(static_cast<std::size_t>(i) * nv_ + (first - 1 + k)) * 4];
        for (int c = 0; c < 4; ++c) {
          r[c] += n[k] * h[c];
          rv[c] += dn[k] * h[c];
        }
      }
    }
    return true;
  }

  // Rows across a face all start at the same u0 and cross the same pieces, at the same points,
  // but for the last: the basis at a point of a whole piece (`piece` of the pieces from u0, `node`
  // of its Gauss points) is kept for the other rows. A new u0 or rule starts afresh.
  void pieces(double u0, int nodes) {
    if (u0 == u0_ && nodes == nodes_) return;
    u0_ = u0;
    nodes_ = nodes;
    kept_.clear();
  }

  // The point at u of the row and the surface's derivatives there, along the row and across it;
  // piece -1 for a point no other row shares.
  bool d1(double u, int piece, int node, gp_Pnt& p, gp_Vec& du, gp_Vec& dv) {
    const int stride = 2 * (pu_ + 1) + 1;  // first index, the basis, its derivative
    double fresh[2 * kMaxOrder + 1];
    const double* basis = fresh;
    if (piece >= 0) {
      const std::size_t at = (static_cast<std::size_t>(piece) * nodes_ + node) * stride;
      if (kept_.size() < at + stride) kept_.resize((static_cast<std::size_t>(piece) + 1) * nodes_ * stride, 0.0);
      if (kept_[at] == 0.0 && !Basis(u, &kept_[at])) return false;
      basis = &kept_[at];
    } else if (!Basis(u, fresh)) {
      return false;
    }
    const int first = static_cast<int>(basis[0]);
    const double* n = basis + 1;
    const double* dn = basis + 2 + pu_;
    double a[4] = {0, 0, 0, 0}, au[4] = {0, 0, 0, 0}, av[4] = {0, 0, 0, 0};
    for (int k = 0; k <= pu_; ++k) {
      const std::size_t at = static_cast<std::size_t>(first - 1 + k) * 4;
      for (int c = 0; c < 4; ++c) {
        a[c] += n[k] * row_[at + c];
        au[c] += dn[k] * row_[at + c];
        av[c] += n[k] * rowV_[at + c];
      }
    }
    const double w = a[3];
    if (!(w != 0.0)) return false;
    const gp_XYZ x(a[0] / w, a[1] / w, a[2] / w);
    p.SetXYZ(x);
    du.SetXYZ((gp_XYZ(au[0], au[1], au[2]) - x * au[3]) / w);
    dv.SetXYZ((gp_XYZ(av[0], av[1], av[2]) - x * av[3]) / w);
    return true;
  }

 private:

  // out: the first pole's index (from 1, so never 0), the basis at u and its derivative.
  bool Basis(double u, double* out) const {
    const int first = uFlat_.basis(u, out + 1, out + 2 + pu_);
    out[0] = first;
    return first >= 1;
  }

  int pu_ = 0, pv_ = 0, nu_ = 0, nv_ = 0;
  FlatKnots uFlat_, vFlat_;
  std::vector<double> net_, row_, rowV_;
  double u0_ = std::numeric_limits<double>::quiet_NaN();
  int nodes_ = 0;
  std::vector<double> kept_;
};

class FaceRule {
 public:
  FaceRule(const TopoDS_Face& forward, bool reversed, const gp_XYZ& reference)
      : face_(forward), surface_(forward, Standard_False), sign_(reversed ? -1.0 : 1.0), reference_(reference) {}

  bool run(FaceIntegrals& out) {
    if (!SurfaceAxes(surface_, u_, v_)) return false;
    revolution_ = rev_.load(surface_);
    plane_ = surface_.GetType() == GeomAbs_Plane;
    if (plane_) {
      const gp_Ax3 frame = surface_.Plane().Position();
      origin_ = frame.Location().XYZ();
      x_ = frame.XDirection().XYZ();
      y_ = frame.YDirection().XYZ();
      normal_ = x_.Crossed(y_) * sign_;
    }
    spline_ = surface_.GetType() == GeomAbs_BSplineSurface || surface_.GetType() == GeomAbs_BezierSurface;
    if (surface_.GetType() == GeomAbs_BSplineSurface) {
      Handle(Geom_BSplineSurface) b = surface_.BSpline();
      rational_ = b->IsURational() || b->IsVRational();
      rowsLoaded_ = rowsOf_.load(b, false) && rowsAlongV_.load(b, true);
    } else if (surface_.GetType() == GeomAbs_BezierSurface) {
      Handle(Geom_BezierSurface) b = surface_.Bezier();
      rational_ = b->IsURational() || b->IsVRational();
    }
    if (!TopoDS_Iterator(face_).More()) return false;
    FaceIntegrals fine, coarse;
    Scale fineScale, coarseScale;
    if (!pass(false, fine, fineScale)) return false;
    // On a spline the rule checks itself against one with fewer points per piece: where
    // they part, the integrand is not smooth over the pieces (a patch whose normal vanishes
    // along a side, say) and the face is left to the adaptive rule. The analytic surfaces'
    // integrands are smooth over every piece, poles and apexes included.
    if (spline_) {
      if (!pass(true, coarse, coarseScale)) return false;
      if (std::fabs(fine.area - coarse.area) > kAgree * fineScale.area ||
          std::fabs(fine.volume - coarse.volume) > kAgree * fineScale.volume)
        return false;
    }
    out = fine;
    return true;
  }

 private:
  // The sums of the integrands' magnitudes, against which two rules' results are compared.
  struct Scale {
    double area = 0.0, volume = 0.0;
  };
  static constexpr double kAgree = 1e-8;

  // The coarse rule of the check: a third fewer points, where a spline's integrand converges
  // fast enough for that to tell a sound piece from one that is not; two fewer on rational
  // splines, whose integrands converge slower.
  int points(int n) const {
    if (!coarse_) return n;
    return std::max(2, rational_ ? n - 2 : 2 * n / 3);
  }

  bool pass(bool coarse, FaceIntegrals& out, Scale& scale) {
    coarse_ = coarse;
    points_.clear();
    for (TopExp_Explorer ex(face_, TopAbs_EDGE); ex.More(); ex.Next())
      if (!addEdge(TopoDS::Edge(ex.Current()))) return false;
    FaceIntegrals sum;
    if (!points_.empty()) {
      double u0 = points_.front().u, v0 = points_.front().v;
      for (const BoundaryPoint& p : points_) u0 = std::min(u0, p.u), v0 = std::min(v0, p.v);
      if (!coarse) alongV_ = rowsLoaded_ && CostAlong(v_, v0, true) < CostAlong(u_, u0, false);
      for (const BoundaryPoint& p : points_)
        if (alongV_) alongRow(true, v0, p, sum, scale);
        else across(u0, p, sum, scale);
    }
    if (!std::isfinite(sum.area) || !std::isfinite(sum.volume)) return false;
    out = sum;
    return true;
  }

  // The Gauss points of one boundary edge, as the face uses it.
  bool addEdge(const TopoDS_Edge& edge) {
    double first = 0, last = 0;
    Handle(Geom2d_Curve) c = BRep_Tool::CurveOnSurface(edge, face_, first, last);
    if (c.IsNull()) return false;
    if (!(last > first)) return true;
    const double direction = edge.Orientation() == TopAbs_REVERSED ? -1.0 : 1.0;
    Geom2dAdaptor_Curve a(c, first, last);
    std::vector<double> cuts{first};
    int points = 8;
    // A straight curve of one span (a B-spline patch's side) is a line of the parameter plane.
    const bool straight = a.GetType() == GeomAbs_Line || (a.GetType() == GeomAbs_BSplineCurve && a.Degree() == 1 &&
                                                          a.NbPoles() == 2);
    // A trace follows its 3D curve: smooth between that curve's knots, whatever it crosses.
    const Handle(SurfaceTrace) trace = Handle(SurfaceTrace)::DownCast(c);
    const Handle(Geom_BSplineCurve) traced = trace.IsNull() ? nullptr : Handle(Geom_BSplineCurve)::DownCast(trace->curve());
    if (!traced.IsNull()) {
      std::vector<double> knots = KnotsOf(traced->Knots(), traced->IsRational());
      for (double& k : knots) k = trace->ownParameter(k);
      std::sort(knots.begin(), knots.end());
      Axis{std::move(knots), 0.0, 0}.cuts(first, last, cuts);
      points = std::min(kMaxPoints, traced->Degree() + kTracePoints);
    } else if (!trace.IsNull()) {
      // A circle's or an ellipse's parameter is an angle; a line is one piece, cut below where
      // it turns about the axis.
      if (trace->curve()->IsPeriodic()) Axis{{}, kQuarterTurn, 0}.cuts(first, last, cuts);
      points = 12;
    } else if (straight) {
      // Exact cuts where the line crosses the surface's knots. Along v alone the integrand
      // varies as the surface does along v.
      lineCuts(a, first, last, cuts);
      points = a.Value(first).X() == a.Value(last).X() ? v_.points + 1 : std::max(u_.points, v_.points) + 2;
    } else switch (a.GetType()) {
      case GeomAbs_Circle:
      case GeomAbs_Ellipse:
        Axis{{}, kQuarterTurn, 0}.cuts(first, last, cuts);
        points = 12;
        break;
      case GeomAbs_BSplineCurve: {
        Handle(Geom2d_BSplineCurve) b = a.BSpline();
        if (b.IsNull()) return false;
        Axis{KnotsOf(b->Knots(), b->IsRational()), 0.0, 0}.cuts(first, last, cuts);
        // Across a spline surface the integrand is a polynomial of the surface's degrees in
        // the curve's; across a surface turned about an axis it is smooth whatever the curve.
        // A curve of many spans (the healing fits a couple of dozen through points it projects)
        // has each short beside the surface's pieces, the integrand smooth along it: the
        // curve's degree and three points give a part of 150 such faces as twice its degree and
        // six did, to 1e-9, at half the boundary's points (the corpus's other files to 1e-11).
        const bool shortSpans = revolution_ || b->NbKnots() - 1 >= kManySpans;
        points = std::min(kMaxPoints, shortSpans ? b->Degree() + 3 : 2 * b->Degree() + 6);
        break;
      }
      default:
        cuts.push_back(first + 0.5 * (last - first));
        points = 12;
        break;
    }
    cuts.push_back(last);
    const Rule& rule = GaussRule(this->points(points));
    // Adds the Gauss points of one piece; whether they lie within an eighth of a turn of each
    // other along both parameters.
    auto piece = [&](double t0, double h) {
      double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
      for (int j = 0; j < rule.n; ++j) {
        gp_Pnt2d p;
        gp_Vec2d d;
        a.D1(t0 + rule.x[j] * h, p, d);
        lo[0] = std::min(lo[0], p.X()), hi[0] = std::max(hi[0], p.X());
        lo[1] = std::min(lo[1], p.Y()), hi[1] = std::max(hi[1], p.Y());
        if (d.Y() == 0.0 && d.X() == 0.0) continue;
        const double w = direction * rule.w[j] * h;
        points_.push_back({p.X(), p.Y(), w * d.Y(), -w * d.X()});
      }
      return hi[0] - lo[0] < kQuarterTurn / 2 && hi[1] - lo[1] < kQuarterTurn / 2;
    };
    // Across a surface turned about an axis the integrand is smooth whatever the angle: a
    // spline's knot span whose points lie within an eighth of a turn is taken whole (a fitted
    // parameter curve has many short spans, each searched for crossings at a dozen points).
    const bool shortSpans = revolution_ && (a.GetType() == GeomAbs_BSplineCurve || !trace.IsNull());
    std::vector<double> pieces{first};
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double h = cuts[i + 1] - cuts[i];
      if (!(h > 0)) continue;
      if (shortSpans) {
        const std::size_t mark = points_.size();
        if (piece(cuts[i], h)) continue;
        points_.resize(mark);
      }
      // Each piece of a curve cut again where it crosses the surface's cuts.
      pieces.assign(1, cuts[i]);
      if (!straight) crossings(a, cuts[i], cuts[i + 1], pieces);
      pieces.push_back(cuts[i + 1]);
      for (size_t k = 0; k + 1 < pieces.size(); ++k)
        if (const double step = pieces[k + 1] - pieces[k]; step > 0) piece(pieces[k], step);
    }
    return true;
  }

  void lineCuts(const Geom2dAdaptor_Curve& a, double first, double last, std::vector<double>& cuts) const {
    const gp_Pnt2d p0 = a.Value(first), p1 = a.Value(last);
    std::vector<double> at;
    auto along = [&](const Axis& axis, double s0, double s1) {
      if (s0 == s1) return;
      std::vector<double> c;
      axis.cuts(std::min(s0, s1), std::max(s0, s1), c);
      for (double x : c) at.push_back(first + (last - first) * (x - s0) / (s1 - s0));
    };
    along(u_, p0.X(), p1.X());
    along(v_, p0.Y(), p1.Y());
    std::sort(at.begin(), at.end());
    for (double t : at)
      if (t > cuts.back() && t < last && cuts.size() < kMaxCuts) cuts.push_back(t);
  }

  // Where a curved piece (t0, t1) crosses the surface's cuts, appended in order: found
  // between samples of the piece by bisection.
  void crossings(const Geom2dAdaptor_Curve& a, double t0, double t1, std::vector<double>& out) const {
    // A knot bounds a piece of the integrand and is found to the last digit; an angle's cut
    // only keeps pieces short on a smooth integrand, and near it is as good.
    const int samples = spline_ ? 16 : 4;
    std::vector<double> found;
    gp_Pnt2d prev = a.Value(t0);
    double tp = t0;
    for (int i = 1; i <= samples && found.size() < kMaxCuts; ++i) {
      const double t = t0 + (t1 - t0) * i / samples;
      const gp_Pnt2d p = a.Value(t);
      for (int axis = 0; axis < 2; ++axis) {
        const Axis& ax = axis == 0 ? u_ : v_;
        const double s0 = axis == 0 ? prev.X() : prev.Y(), s1 = axis == 0 ? p.X() : p.Y();
        if (s0 == s1) continue;
        std::vector<double> c;
        ax.cuts(std::min(s0, s1), std::max(s0, s1), c);
        for (double x : c) {
          // s(t) - x changes sign over (tp, t).
          double lo = tp, hi = t;
          const bool rising = s1 > s0;
          const double close = spline_ ? 1e-15 * (1 + std::fabs(hi)) : (t - tp) / 16;
          for (int k = 0; k < 60 && hi - lo > close; ++k) {
            const double mid = 0.5 * (lo + hi);
            const gp_Pnt2d m = a.Value(mid);
            const double s = axis == 0 ? m.X() : m.Y();
            ((s < x) == rising ? lo : hi) = mid;
          }
          found.push_back(0.5 * (lo + hi));
        }
      }
      prev = p;
      tp = t;
    }
    std::sort(found.begin(), found.end());
    for (double t : found)
      if (t > t0 && t < t1 && (out.empty() || t > out.back())) out.push_back(t);
  }

  // G at one boundary point: the integrands from u0 to its u along its v, by pieces between
  // the surface's cuts, weighted by the point's weight.
  void across(double u0, const BoundaryPoint& b, FaceIntegrals& sum, Scale& scale) {
    if (!(b.u > u0) || b.w == 0.0) return;  // a point of no weight along u: the boundary runs along u there
    if (revolution_) {
      rev_.across(u0, b.u, b.v, b.w, sign_, reference_, sum);
      return;
    }
    if (plane_) {
      // Along u on a plane y = e + u X, and y.n is the same at every u: closed sums.
      const double d = b.u - u0, half = 0.5 * (b.u * b.u - u0 * u0);
      const gp_XYZ e = origin_ - reference_ + y_ * b.v;
      const gp_XYZ moment = (e * d + x_ * half) * b.w;
      const double cone = e.Dot(normal_);
      sum.area += d * b.w;
      sum.areaMoment += moment;
      sum.volume += cone * d * b.w / 3.0;
      sum.volumeMoment += moment * (cone / 4.0);
      return;
    }
    alongRow(false, u0, b, sum, scale);
  }

  // The points the integrals across the face take from the boundary's points, along u from u0
  // or along v from v0: a spline of many more spans one way than the other is integrated the
  // short way.
  double CostAlong(const Axis& axis, double start, bool alongV) const {
    double cost = 0;
    for (const BoundaryPoint& b : points_) {
      const double end = alongV ? b.v : b.u;
      if ((alongV ? b.wu : b.w) != 0.0 && end > start) cost += axis.count(start, end) + 1;
    }
    return cost * axis.points;
  }

  // On a spline, the integrands along one row from start to a boundary point, by pieces between
  // the surface's cuts, weighted by the point's weight that way: along u at its v (G at the
  // point), or along v at its u (H at the point: the integral over the face is minus H's around
  // the boundary, in u).
  void alongRow(bool alongV, double start, const BoundaryPoint& b, FaceIntegrals& sum, Scale& scale) {
    const Axis& axis = alongV ? v_ : u_;
    SplineRows& rows = alongV ? rowsAlongV_ : rowsOf_;
    const double end = alongV ? b.v : b.u, at = alongV ? b.u : b.v, weight = alongV ? b.wu : b.w;
    if (!(end > start) || weight == 0.0) return;
    cuts_.assign(1, start);
    axis.cuts(start, end, cuts_);
    cuts_.push_back(end);
    const Rule& rule = GaussRule(points(axis.points));
    gp_Pnt p;
    gp_Vec du, dv;
    const bool kept = rowsLoaded_ && rows.at(at);
    if (kept) rows.pieces(start, rule.n);
    for (size_t i = 0; i + 1 < cuts_.size(); ++i) {
      const double h = cuts_[i + 1] - cuts_[i];
      const int piece = i + 2 < cuts_.size() ? static_cast<int>(i) : -1;  // the last is the row's own
      for (int j = 0; j < rule.n; ++j) {
        const double t = cuts_[i] + rule.x[j] * h;
        const bool done = kept && (alongV ? rows.d1(t, piece, j, p, dv, du) : rows.d1(t, piece, j, p, du, dv));
        if (!done) {
          if (alongV) surface_.D1(at, t, p, du, dv);
          else surface_.D1(t, at, p, du, dv);
        }
        add(p, du, dv, rule.w[j] * h * weight, sum, scale);
      }
    }
  }

  // One point's share of the integrals, weighted.
  void add(const gp_Pnt& p, const gp_Vec& du, const gp_Vec& dv, double w, FaceIntegrals& sum, Scale& scale) const {
    const gp_XYZ n = du.XYZ().Crossed(dv.XYZ()) * sign_;
    const gp_XYZ y = p.XYZ() - reference_;
    const double dA = n.Modulus() * w;
    const double cone = y.Dot(n) * w;
    sum.area += dA;
    sum.areaMoment += y * dA;
    sum.volume += cone / 3.0;
    sum.volumeMoment += y * (cone / 4.0);
    scale.area += std::fabs(dA);
    scale.volume += std::fabs(cone) / 3.0;
  }

  TopoDS_Face face_;
  BRepAdaptor_Surface surface_;
  double sign_;
  gp_XYZ reference_;
  Axis u_, v_;
  std::vector<BoundaryPoint> points_;
  std::vector<double> cuts_;
  Revolution rev_;
  SplineRows rowsOf_, rowsAlongV_;
  bool rowsLoaded_ = false;
  bool alongV_ = false;  // chosen by the fine rule, kept by the coarse one
  bool revolution_ = false;
  bool plane_ = false;
  gp_XYZ origin_, x_, y_, normal_;  // a plane's frame, and its normal as the face turns it
  bool coarse_ = false;
  bool spline_ = false;
  bool rational_ = false;
};

}  // namespace

bool integrateFace(const TopoDS_Face& face, const gp_XYZ& reference, FaceIntegrals& out) {
  try {
    // The loops as the surface runs (counter-clockwise about its own normal); a face turned
    // over turns its normal, as its measures take it.
    FaceRule rule(TopoDS::Face(face.Oriented(TopAbs_FORWARD)), face.Orientation() == TopAbs_REVERSED, reference);
    return rule.run(out);
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace occtkernel
