#pragma once
// An edge's curve on a cylinder, cone, sphere or torus, read in the surface's parameters: at each parameter of
// the edge's own curve, the parameters of the surface's closest point, in closed form. The
// healing fits a B-spline of many short spans through such points (the dearest part of building
// a measured face with free-form edges, and of integrating over it); this is the curve it fits,
// without the fitting's error, on the 3D curve's own knot spans.
#include <vector>

#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Standard_DefineHandle.hxx>
#include <gp_Ax3.hxx>
#include <gp_XY.hxx>

namespace occtkernel {

class SurfaceTrace;
DEFINE_STANDARD_HANDLE(SurfaceTrace, Geom2d_Curve)

class SurfaceTrace : public Geom2d_Curve {
 public:
  // The trace of c over [first, last] on s; null when s is not a surface turned about an
  // axis, or c is farther than gap from it somewhere along the range (its closest point is
  // then a guess), comes within a hundred gaps of the axis (the angle about it is lost there:
  // a cone's apex, a sphere's poles), or turns too fast about the axis to follow.
  // A trace keeps the last knot span of c it evaluated: one thread reads it at a time.
  static Handle(SurfaceTrace) make(const Handle(Geom_Surface)& s, const Handle(Geom_Curve)& c, double first, double last,
                                   double gap);

  // The 3D curve traced, on whose parameter the trace runs.
  const Handle(Geom_Curve)& curve() const { return curve_; }
  // The trace's parameter at the curve's parameter t (and back: the map is its own inverse).
  double ownParameter(double t) const { return reversed_ ? mirror_ - t : t; }
  // Points of the trace from its parameter a to b, either way round: both ends, and between
  // them the samples it was made with (no farther apart than an eighth of a turn, eight at
  // least over the curve), in the order of travel.
  void walk(double a, double b, std::vector<gp_Pnt2d>& out) const;
  // Moves the trace by (du, dv), whole periods, to continue a neighbour's curve.
  void shift(double du, double dv);

  void Reverse() override;
  Standard_Real ReversedParameter(const Standard_Real u) const override;
  Standard_Real FirstParameter() const override;
  Standard_Real LastParameter() const override;
  Standard_Boolean IsClosed() const override;
  Standard_Boolean IsPeriodic() const override { return Standard_False; }
  GeomAbs_Shape Continuity() const override;
  Standard_Boolean IsCN(const Standard_Integer n) const override;
  void D0(const Standard_Real t, gp_Pnt2d& p) const override;
  void D1(const Standard_Real t, gp_Pnt2d& p, gp_Vec2d& d) const override;
  // Higher derivatives are not kept: the measures walk a boundary by its first one. These
  // throw Standard_NotImplemented.
  void D2(const Standard_Real t, gp_Pnt2d& p, gp_Vec2d& d1, gp_Vec2d& d2) const override;
  void D3(const Standard_Real t, gp_Pnt2d& p, gp_Vec2d& d1, gp_Vec2d& d2, gp_Vec2d& d3) const override;
  gp_Vec2d DN(const Standard_Real t, const Standard_Integer n) const override;
  // Translations only (whole periods, as the healing shifts curves); anything else throws
  // Standard_NotImplemented.
  void Transform(const gp_Trsf2d& t) override;
  Handle(Geom2d_Geometry) Copy() const override;

  DEFINE_STANDARD_RTTI_INLINE(SurfaceTrace, Geom2d_Curve)

 private:
  enum class Kind { Cylinder, Cone, Sphere, Torus };
  SurfaceTrace() = default;
  // Local coordinates of the curve's point (and derivative) at the curve's parameter t.
  void local(double t, gp_XYZ& p, gp_XYZ* d) const;
  // The surface parameters of a local point, u in (-pi, pi] (and v too on a sphere or torus),
  // with their derivatives along d when given.
  void raw(const gp_XYZ& p, const gp_XYZ* d, double& u, double& v, double* du, double* dv) const;
  // How far a local point lies off the surface, and from its axis.
  void offsets(const gp_XYZ& p, double& off, double& axis) const;
  // The trace at the curve's parameter t, placed by the samples.
  void at(double t, const gp_XYZ& p, const gp_XYZ* d, gp_Pnt2d& out, gp_Vec2d* dout) const;
  // Where the trace runs near t, from the samples it was made with: the raw parameters are
  // taken in the period nearest to it.
  void guide(double t, double& u, double& v) const;

  Kind kind_ = Kind::Cylinder;
  gp_Ax3 frame_;
  double major_ = 0, minor_ = 0;  // radius (torus: both; cone: its reference radius)
  double sin_ = 0, cos_ = 1;      // of a cone's semi-angle
  Handle(Geom_Curve) curve_;
  mutable GeomAdaptor_Curve eval_;  // keeps the B-spline span last evaluated
  double first_ = 0, last_ = 0;     // the range traced, on the curve's parameter
  bool reversed_ = false;
  double mirror_ = 0;  // first_ + last_: a reversed trace runs the curve from the other end
  // Samples of the trace on the curve's parameter, in order, each period unwrapped from the one
  // before.
  std::vector<double> t_, u_, v_;
  gp_XY offset_{0, 0};  // whole periods the trace was moved by
};

}  // namespace occtkernel
