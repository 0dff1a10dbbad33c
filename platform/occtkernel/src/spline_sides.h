#pragma once
// The sides of a B-spline patch (its first and last parameter lines either way). Patches of a
// surface model meet along their sides, or a face takes a band of its patch between two of its
// parameter lines, side to side: an edge along either has a straight parameter curve, from
// where its one end lies on a side to where the other does, which the healing would fit through
// a couple of dozen spans of projected points. The straight curve runs the edge's parameter
// evenly, which the edge's own curve need not (a circle's angle is no polynomial of a rational
// patch's parameter): it is the edge's on the face only where the parameter matters not, in
// the measures, integrals over the region of the parameter plane it bounds. An edge may lie off
// the line along the surface's normal by up to the tolerance, where its points' closest points
// on the surface, and so the healing's projected curve, stay on the line; across the line only
// as far as the healing's own fit would.
#include <Bnd_Box.hxx>
#include <Geom2d_Curve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>

namespace occtkernel {

class SplineSides {
 public:
  // False for any surface but a B-spline patch, and for a patch closed on itself, whose seam is
  // one edge on two sides (the healing's to place). An edge's points may lie up to gap across a
  // line, and up to near (at least gap) off it along the surface's normal.
  bool load(const Handle(Geom_Surface)& s, double gap, double near);

  // The straight parameter curve of c over [first, last] when c runs along a side, or along a
  // parameter line from a side to the one across, to within the gap (its ends and points
  // between checked), on c's parameter: a B-spline of degree 1 and one span. Null otherwise.
  Handle(Geom2d_Curve) curve(const Handle(Geom_Curve)& c, double first, double last);

 private:
  struct Side {
    Handle(Geom_Curve) curve;
    GeomAdaptor_Curve adaptor;
    Bnd_Box box;  // the side's poles, widened by near: a point outside is off the side
    bool made = false;
  };

  // Sides 0 to 3: u first, u last, v first, v last.
  Side& side(int k);
  // Where p lies along side k, its ends snapped to the side's ends; at is left as it was when p
  // is off the side.
  void on(int k, const gp_Pnt& p, double& at);
  // Whether c's points between its ends lie on the parameter line (u = fixed when uFixed, else
  // v = fixed), in order from s0 to s1 along it.
  bool follows(const Handle(Geom_Curve)& c, double first, double last, const GeomAdaptor_Curve& line, bool uFixed,
               double fixed, double s0, double s1) const;
  // Whether p, whose closest point on the line is foot, at s along it, lies close enough to it.
  bool close(const gp_Pnt& p, const gp_Pnt& foot, bool uFixed, double fixed, double s) const;

  Handle(Geom_BSplineSurface) surface_;
  double bounds_[4] = {0, 0, 0, 0};
  Side sides_[4];
  double gap_ = 0, near_ = 0;
};

}  // namespace occtkernel
