// The closest point of a surface turned about an axis to a point p, in the surface's frame: u is
// p's angle about the axis; v its height on a cylinder, its distance along the cone's line in
// p's meridian, its angle about the centre (sphere) or the core circle (torus) in that meridian.
// Each is exact for any point off the axis, and its derivative along a curve follows from the
// curve's by the chain rule.
#include "surface_trace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Geom_BSplineCurve.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Precision.hxx>
#include <Standard_NotImplemented.hxx>
#include <gp_Trsf2d.hxx>

namespace occtkernel {
namespace {

constexpr double kPeriod = 2 * std::numbers::pi;
// Samples of a trace lie within this of each other along either angle, so that between two of
// them the trace stays far nearer their chord than half a period.
constexpr double kStep = std::numbers::pi / 4;
// Samples a trace may take; a curve that needs more turns about the axis too fast to follow.
constexpr std::size_t kMaxSamples = 4096;
constexpr int kSamplesPerSpan = 2;
constexpr int kMinSamples = 8;
// How many gaps off the axis a trace keeps: nearer, the angle about it is ill-conditioned.
constexpr double kAxisGaps = 100;

double Nearest(double x, double to) { return x + kPeriod * std::round((to - x) / kPeriod); }

}  // namespace

Handle(SurfaceTrace) SurfaceTrace::make(const Handle(Geom_Surface)& s, const Handle(Geom_Curve)& c, double first,
                                        double last, double gap) {
  if (s.IsNull() || c.IsNull() || !(last > first) || Precision::IsInfinite(first) || Precision::IsInfinite(last) ||
      !(gap > 0))
    return nullptr;
  Handle(SurfaceTrace) out = new SurfaceTrace();
  if (Handle(Geom_CylindricalSurface) cyl = Handle(Geom_CylindricalSurface)::DownCast(s)) {
    out->kind_ = Kind::Cylinder;
    out->frame_ = cyl->Position();
    out->major_ = cyl->Radius();
  } else if (Handle(Geom_ConicalSurface) cone = Handle(Geom_ConicalSurface)::DownCast(s)) {
    out->kind_ = Kind::Cone;
    out->frame_ = cone->Position();
    out->major_ = cone->RefRadius();
    out->sin_ = std::sin(cone->SemiAngle());
    out->cos_ = std::cos(cone->SemiAngle());
  } else if (Handle(Geom_SphericalSurface) sphere = Handle(Geom_SphericalSurface)::DownCast(s)) {
    out->kind_ = Kind::Sphere;
    out->frame_ = sphere->Position();
    out->minor_ = sphere->Radius();
  } else if (Handle(Geom_ToroidalSurface) tor = Handle(Geom_ToroidalSurface)::DownCast(s)) {
    out->kind_ = Kind::Torus;
    out->frame_ = tor->Position();
    out->major_ = tor->MajorRadius();
    out->minor_ = tor->MinorRadius();
  } else {
    return nullptr;
  }
  out->curve_ = c;
  out->eval_.Load(c);
  out->first_ = first;
  out->last_ = last;
  out->mirror_ = first + last;

  // Samples: each knot span of a B-spline cut in two, other curves in even steps, at least
  // kMinSamples in all (they also stand for the trace where its shape is judged, walk); then
  // halved wherever the trace moves more than kStep between two.
  std::vector<double> start{first};
  std::vector<double> knots{first};
  if (Handle(Geom_BSplineCurve) b = Handle(Geom_BSplineCurve)::DownCast(c))
    for (int i = 1; i <= b->NbKnots(); ++i)
      if (b->Knot(i) > first && b->Knot(i) < last) knots.push_back(b->Knot(i));
  knots.push_back(last);
  const int pieces = std::max(kSamplesPerSpan, kMinSamples / static_cast<int>(knots.size() - 1));
  for (std::size_t i = 0; i + 1 < knots.size(); ++i)
    for (int j = 1; j <= pieces; ++j) start.push_back(knots[i] + (knots[i + 1] - knots[i]) * j / pieces);
  // The surface's parameters at the curve's point at t; false when that point is farther than
  // gap from the surface or too near its axis.
  auto sample = [&](double t, double& u, double& v) {
    gp_XYZ p;
    out->local(t, p, nullptr);
    double off = 0, axis = 0;
    out->offsets(p, off, axis);
    if (!(std::fabs(off) <= gap) || !(axis >= kAxisGaps * gap)) return false;
    out->raw(p, nullptr, u, v, nullptr, nullptr);
    return true;
  };
  double u = 0, v = 0;
  if (!sample(first, u, v)) return nullptr;
  out->t_.push_back(first), out->u_.push_back(u), out->v_.push_back(v);
  const bool vAngle = out->kind_ == Kind::Sphere || out->kind_ == Kind::Torus;
  std::vector<double> pending;  // the parameters still to reach, nearest last
  for (std::size_t i = 1; i < start.size(); ++i) {
    pending.assign(1, start[i]);
    while (!pending.empty()) {
      const double t = pending.back();
      if (!sample(t, u, v)) return nullptr;
      u = Nearest(u, out->u_.back());
      if (vAngle) v = Nearest(v, out->v_.back());
      if (std::fabs(u - out->u_.back()) > kStep || (vAngle && std::fabs(v - out->v_.back()) > kStep)) {
        const double mid = 0.5 * (out->t_.back() + t);
        if (!(mid > out->t_.back() && mid < t) || out->t_.size() + pending.size() >= kMaxSamples) return nullptr;
        pending.push_back(mid);
        continue;
      }
      out->t_.push_back(t), out->u_.push_back(u), out->v_.push_back(v);
      pending.pop_back();
    }
  }
  return out;
}

void SurfaceTrace::local(double t, gp_XYZ& p, gp_XYZ* d) const {
  gp_Pnt point;
  gp_Vec tangent;
  if (d)
    eval_.D1(t, point, tangent);
  else
    eval_.D0(t, point);
  const gp_XYZ y = point.XYZ() - frame_.Location().XYZ();
  const gp_XYZ &x = frame_.XDirection().XYZ(), &w = frame_.YDirection().XYZ(), &z = frame_.Direction().XYZ();
  p.SetCoord(y.Dot(x), y.Dot(w), y.Dot(z));
  if (d) d->SetCoord(tangent.XYZ().Dot(x), tangent.XYZ().Dot(w), tangent.XYZ().Dot(z));
}

void SurfaceTrace::offsets(const gp_XYZ& p, double& off, double& axis) const {
  const double rho = std::hypot(p.X(), p.Y());
  axis = rho;
  switch (kind_) {
    case Kind::Cylinder:
      off = rho - major_;
      break;
    case Kind::Cone:
      off = (rho - major_) * cos_ - p.Z() * sin_;
      // The closest point of the cone's line in p's meridian must lie on p's side of the axis.
      axis = std::min(rho, major_ + ((rho - major_) * sin_ + p.Z() * cos_) * sin_);
      break;
    case Kind::Sphere:
      off = std::hypot(rho, p.Z()) - minor_;
      break;
    case Kind::Torus:
      off = std::hypot(rho - major_, p.Z()) - minor_;
      break;
  }
}

void SurfaceTrace::raw(const gp_XYZ& p, const gp_XYZ* d, double& u, double& v, double* du, double* dv) const {
  u = std::atan2(p.Y(), p.X());
  const double r2 = p.X() * p.X() + p.Y() * p.Y();
  const double rho = std::sqrt(r2);
  // In p's meridian: rho from the axis, z along it.
  switch (kind_) {
    case Kind::Cylinder:
      v = p.Z();
      break;
    case Kind::Cone:
      v = (rho - major_) * sin_ + p.Z() * cos_;
      break;
    case Kind::Sphere:
      v = std::atan2(p.Z(), rho);
      break;
    case Kind::Torus:
      v = std::atan2(p.Z(), rho - major_);
      break;
  }
  if (!d) return;
  *du = (p.X() * d->Y() - p.Y() * d->X()) / r2;
  const double drho = (p.X() * d->X() + p.Y() * d->Y()) / rho;
  switch (kind_) {
    case Kind::Cylinder:
      *dv = d->Z();
      break;
    case Kind::Cone:
      *dv = drho * sin_ + d->Z() * cos_;
      break;
    case Kind::Sphere:
      *dv = (rho * d->Z() - p.Z() * drho) / (r2 + p.Z() * p.Z());
      break;
    case Kind::Torus: {
      const double a = rho - major_;
      *dv = (a * d->Z() - p.Z() * drho) / (a * a + p.Z() * p.Z());
      break;
    }
  }
}

void SurfaceTrace::guide(double t, double& u, double& v) const {
  const auto it = std::upper_bound(t_.begin(), t_.end(), t);
  if (it == t_.begin() || it == t_.end()) {
    const std::size_t i = it == t_.begin() ? 0 : t_.size() - 1;
    u = u_[i], v = v_[i];
    return;
  }
  const std::size_t i = static_cast<std::size_t>(it - t_.begin());
  const double f = (t - t_[i - 1]) / (t_[i] - t_[i - 1]);
  u = u_[i - 1] + f * (u_[i] - u_[i - 1]);
  v = v_[i - 1] + f * (v_[i] - v_[i - 1]);
}

void SurfaceTrace::at(double t, const gp_XYZ& p, const gp_XYZ* d, gp_Pnt2d& out, gp_Vec2d* dout) const {
  double u = 0, v = 0, du = 0, dv = 0, gu = 0, gv = 0;
  raw(p, d, u, v, &du, &dv);
  guide(t, gu, gv);
  u = Nearest(u, gu);
  if (kind_ == Kind::Sphere || kind_ == Kind::Torus) v = Nearest(v, gv);
  out.SetCoord(u + offset_.X(), v + offset_.Y());
  if (dout) {
    const double sense = reversed_ ? -1.0 : 1.0;
    dout->SetCoord(sense * du, sense * dv);
  }
}

void SurfaceTrace::walk(double a, double b, std::vector<gp_Pnt2d>& out) const {
  out.push_back(Value(a));
  const double ta = ownParameter(a), tb = ownParameter(b);
  const auto lo = std::upper_bound(t_.begin(), t_.end(), std::min(ta, tb));
  const auto hi = std::lower_bound(t_.begin(), t_.end(), std::max(ta, tb));
  const std::size_t from = static_cast<std::size_t>(lo - t_.begin()), to = static_cast<std::size_t>(hi - t_.begin());
  for (std::size_t k = 0; k < to - std::min(from, to); ++k) {
    const std::size_t i = ta < tb ? from + k : to - 1 - k;
    out.emplace_back(u_[i] + offset_.X(), v_[i] + offset_.Y());
  }
  out.push_back(Value(b));
}

void SurfaceTrace::D0(const Standard_Real s, gp_Pnt2d& p) const {
  const double t = ownParameter(s);
  gp_XYZ q;
  local(t, q, nullptr);
  at(t, q, nullptr, p, nullptr);
}

void SurfaceTrace::D1(const Standard_Real s, gp_Pnt2d& p, gp_Vec2d& d) const {
  const double t = ownParameter(s);
  gp_XYZ q, dq;
  local(t, q, &dq);
  at(t, q, &dq, p, &d);
}

void SurfaceTrace::D2(const Standard_Real, gp_Pnt2d&, gp_Vec2d&, gp_Vec2d&) const {
  throw Standard_NotImplemented("SurfaceTrace::D2: a surface trace keeps its first derivative only");
}

void SurfaceTrace::D3(const Standard_Real, gp_Pnt2d&, gp_Vec2d&, gp_Vec2d&, gp_Vec2d&) const {
  throw Standard_NotImplemented("SurfaceTrace::D3: a surface trace keeps its first derivative only");
}

gp_Vec2d SurfaceTrace::DN(const Standard_Real s, const Standard_Integer n) const {
  if (n != 1) throw Standard_NotImplemented("SurfaceTrace::DN: a surface trace keeps its first derivative only");
  gp_Pnt2d p;
  gp_Vec2d d;
  D1(s, p, d);
  return d;
}

void SurfaceTrace::shift(double du, double dv) { offset_ += gp_XY(du, dv); }

void SurfaceTrace::Reverse() { reversed_ = !reversed_; }

Standard_Real SurfaceTrace::ReversedParameter(const Standard_Real u) const { return mirror_ - u; }

Standard_Real SurfaceTrace::FirstParameter() const { return first_; }

Standard_Real SurfaceTrace::LastParameter() const { return last_; }

Standard_Boolean SurfaceTrace::IsClosed() const {
  return Value(first_).Distance(Value(last_)) <= Precision::PConfusion();
}

GeomAbs_Shape SurfaceTrace::Continuity() const { return curve_->Continuity(); }

Standard_Boolean SurfaceTrace::IsCN(const Standard_Integer n) const { return curve_->IsCN(n); }

void SurfaceTrace::Transform(const gp_Trsf2d& t) {
  if (t.Form() != gp_Translation && t.Form() != gp_Identity)
    throw Standard_NotImplemented("SurfaceTrace::Transform: a surface trace only moves by whole periods");
  offset_ += t.TranslationPart();
}

Handle(Geom2d_Geometry) SurfaceTrace::Copy() const {
  Handle(SurfaceTrace) c = new SurfaceTrace(*this);
  c->curve_ = Handle(Geom_Curve)::DownCast(curve_->Copy());
  c->eval_.Load(c->curve_);
  return c;
}

}  // namespace occtkernel
