#pragma once
// Loops followed in their face's parameter plane, through Open CASCADE's projection onto the
// surface: whether a loop runs around a closed surface, which way it turns, and whether one
// loop lies inside another.
#include <optional>
#include <vector>

#include <ShapeAnalysis_Surface.hxx>
#include <gp_Pnt2d.hxx>

#include "store/store.h"

namespace gux::heal {

// A loop's points in the parameter plane, each the continuation of the one before (no jump
// of a period on a periodic surface), closed back to its first point.
struct UvTrace {
  std::vector<gp_Pnt2d> points;
  bool wraps = false;  // ends a period away from where it began: runs around the surface
  double area = 0;     // signed area it encloses (positive counter-clockwise); 0 when it wraps
};

// The surface of a face as Open CASCADE sees it, for tracing its loops; reversed is set when
// its normal is opposite to the model surface's own.
struct FaceSurface {
  Handle(Geom_Surface) surface;
  bool reversed = false;
  std::optional<ShapeAnalysis_Surface> analysis;
};
bool faceSurface(const GxFace* face, FaceSurface& out);

// samplesPerUse points along each use; false when the loop has too few points to trace.
bool traceLoop(FaceSurface& fs, const GxLoop* loop, int samplesPerUse, double tol, UvTrace& out);

// Whether point p lies inside the closed polygon (even-odd rule).
bool insidePolygon(const std::vector<gp_Pnt2d>& polygon, const gp_Pnt2d& p);

// Whether inner lies inside outer (most of its points: loops may touch at a vertex), after moving inner by whole periods of the
// surface to where it lies nearest outer.
bool loopInside(const FaceSurface& fs, const UvTrace& outer, const UvTrace& inner);

}  // namespace gux::heal
