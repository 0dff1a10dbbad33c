#include "spline_sides.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Extrema_LocateExtPC.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Precision.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>

namespace occtkernel {
namespace {

// How near, as a part of their range, where two ends lie along two sides across from each other
// must be for the line from one to the other to be a parameter line.
constexpr double kSameLine = 1e-9;
// Points of a curve checked between its ends: enough that a curve leaving a parameter line
// between two of them would have to bend back onto it, as no edge of a patch does.
constexpr int kChecks = 8;

// The segment from a to b on the parameter [first, last].
Handle(Geom2d_Curve) Straight(const gp_Pnt2d& a, const gp_Pnt2d& b, double first, double last) {
  TColgp_Array1OfPnt2d poles(1, 2);
  poles.SetValue(1, a);
  poles.SetValue(2, b);
  TColStd_Array1OfReal knots(1, 2);
  knots.SetValue(1, first);
  knots.SetValue(2, last);
  TColStd_Array1OfInteger mults(1, 2);
  mults.Init(2);
  return new Geom2d_BSplineCurve(poles, knots, mults, 1);
}

// The point of a line nearest p, by Newton's method from at, the line's parameter there; false
// when the method leaves the line or does not settle (the caller's search then takes over).
bool Closest(const GeomAdaptor_Curve& line, const gp_Pnt& p, double& at, gp_Pnt& foot) {
  const double lo = line.FirstParameter(), hi = line.LastParameter();
  for (int i = 0; i < 20; ++i) {
    gp_Vec d1, d2;
    line.D2(at, foot, d1, d2);
    const gp_XYZ r = foot.XYZ() - p.XYZ();
    const double slope = d1.SquareMagnitude() + r.Dot(d2.XYZ());
    if (!(slope > 0)) return false;
    const double step = r.Dot(d1.XYZ()) / slope;
    at -= step;
    if (!(at >= lo && at <= hi)) return false;
    if (std::fabs(step) <= 1e-12 * (hi - lo)) {
      foot = line.Value(at);
      return true;
    }
  }
  return false;
}

}  // namespace

bool SplineSides::load(const Handle(Geom_Surface)& s, double gap, double near) {
  gap_ = gap;
  near_ = std::max(gap, near);
  surface_ = Handle(Geom_BSplineSurface)::DownCast(s);
  if (surface_.IsNull() || surface_->IsUClosed() || surface_->IsVClosed() || surface_->IsUPeriodic() ||
      surface_->IsVPeriodic())
    return false;
  surface_->Bounds(bounds_[0], bounds_[1], bounds_[2], bounds_[3]);
  for (Side& side : sides_) side = Side{};
  return true;
}

Handle(Geom2d_Curve) SplineSides::curve(const Handle(Geom_Curve)& c, double first, double last) {
  if (surface_.IsNull() || c.IsNull() || !(last > first) || Precision::IsInfinite(first) ||
      Precision::IsInfinite(last))
    return nullptr;
  const gp_Pnt p0 = c->Value(first), p1 = c->Value(last);
  double at0[4], at1[4];  // where each end lies along each side; NaN: off it
  for (int k = 0; k < 4; ++k) {
    at0[k] = at1[k] = std::numeric_limits<double>::quiet_NaN();
    Side& s = side(k);
    if (!s.box.IsOut(p0)) on(k, p0, at0[k]);
    if (!s.box.IsOut(p1)) on(k, p1, at1[k]);
  }
  for (int k = 0; k < 4; ++k) {
    // Sides 0 and 1 have u fixed and run along v; 2 and 3 the other way.
    auto uv = [&](double fixed, double along) { return k < 2 ? gp_Pnt2d(fixed, along) : gp_Pnt2d(along, fixed); };
    const int across = k ^ 1;
    const double lo = k < 2 ? bounds_[2] : bounds_[0], hi = k < 2 ? bounds_[3] : bounds_[1];
    if (!std::isnan(at0[k]) && !std::isnan(at1[k]) && at0[k] != at1[k]) {
      if (follows(c, first, last, side(k).adaptor, k < 2, bounds_[k], at0[k], at1[k]))
        return Straight(uv(bounds_[k], at0[k]), uv(bounds_[k], at1[k]), first, last);
    } else if (!std::isnan(at0[k]) && !std::isnan(at1[across]) &&
               std::fabs(at0[k] - at1[across]) <= kSameLine * (hi - lo)) {
      // From side k to the side across, along the parameter line through where it starts.
      const Handle(Geom_Curve) line = k < 2 ? surface_->VIso(at0[k]) : surface_->UIso(at0[k]);
      const GeomAdaptor_Curve adaptor(line, std::min(bounds_[k], bounds_[across]), std::max(bounds_[k], bounds_[across]));
      if (follows(c, first, last, adaptor, k >= 2, at0[k], bounds_[k], bounds_[across]))
        return Straight(uv(bounds_[k], at0[k]), uv(bounds_[across], at1[across]), first, last);
    }
  }
  return nullptr;
}

SplineSides::Side& SplineSides::side(int k) {
  Side& s = sides_[k];
  if (s.made) return s;
  s.made = true;
  s.curve = k < 2 ? surface_->UIso(bounds_[k]) : surface_->VIso(bounds_[k]);
  s.adaptor.Load(s.curve, k < 2 ? bounds_[2] : bounds_[0], k < 2 ? bounds_[3] : bounds_[1]);
  if (Handle(Geom_BSplineCurve) b = Handle(Geom_BSplineCurve)::DownCast(s.curve))
    for (int i = 1; i <= b->NbPoles(); ++i) s.box.Add(b->Pole(i));
  s.box.Enlarge(near_);
  return s;
}

void SplineSides::on(int k, const gp_Pnt& p, double& at) {
  const Side& side = sides_[k];
  const double lo = side.adaptor.FirstParameter(), hi = side.adaptor.LastParameter();
  // The search finds the side's points square to p's, which a corner is not.
  double best = HUGE_VAL, s = lo;
  for (const double end : {lo, hi})
    if (const double d = side.adaptor.Value(end).Distance(p); d < best) best = d, s = end;
  if (best > 0) {
    GeomAPI_ProjectPointOnCurve projection(p, side.curve, lo, hi);
    if (projection.NbPoints() > 0 && projection.LowerDistance() < best)
      best = projection.LowerDistance(), s = projection.LowerDistanceParameter();
  }
  if (best > near_ || (best > gap_ && !close(p, side.adaptor.Value(s), k < 2, bounds_[k], s)))
    return;
  const double snap = 1e-9 * (hi - lo);
  if (s - lo < snap) s = lo;
  if (hi - s < snap) s = hi;
  at = s;
}

bool SplineSides::close(const gp_Pnt& p, const gp_Pnt& foot, bool uFixed, double fixed, double s) const {
  const gp_XYZ off = p.XYZ() - foot.XYZ();
  if (off.SquareModulus() <= gap_ * gap_) return true;
  if (off.SquareModulus() > near_ * near_) return false;
  // Off the line along the surface's normal p has the same closest point on the surface; across
  // the line within the tangent plane, one that far from the line.
  gp_Pnt point;
  gp_Vec du, dv;
  surface_->D1(uFixed ? fixed : s, uFixed ? s : fixed, point, du, dv);
  const gp_XYZ along = (uFixed ? dv : du).XYZ(), other = (uFixed ? du : dv).XYZ();
  gp_XYZ across = along.Crossed(other).Crossed(along);  // in the tangent plane, square to the line
  if (across.Modulus() <= 0) return false;
  across.Normalize();
  return std::fabs(off.Dot(across)) <= gap_;
}

bool SplineSides::follows(const Handle(Geom_Curve)& c, double first, double last, const GeomAdaptor_Curve& line,
                          bool uFixed, double fixed, double s0, double s1) const {
  const double lo = line.FirstParameter(), hi = line.LastParameter();
  double previous = s0;
  for (int i = 1; i < kChecks; ++i) {
    const gp_Pnt p = c->Value(first + (last - first) * i / kChecks);
    double at = s0 + (s1 - s0) * i / kChecks;
    gp_Pnt foot;
    if (!Closest(line, p, at, foot)) {
      Extrema_LocateExtPC near(p, line, at, lo, hi, 1e-12 * (hi - lo));
      if (!near.IsDone()) return false;
      at = near.Point().Parameter(), foot = near.Point().Value();
    }
    if (!close(p, foot, uFixed, fixed, at)) return false;
    if (!((at - previous) * (s1 - s0) > 0 && (s1 - at) * (s1 - s0) > 0)) return false;
    previous = at;
  }
  return true;
}

}  // namespace occtkernel
