#pragma once
// Loops followed in their face's parameter plane, through Open CASCADE's projection onto the
// surface: whether a loop runs around a closed surface and which way it turns (their nesting
// is the neutral model's, gux_kernel.h).
#include <optional>
#include <vector>

#include <ShapeAnalysis_Surface.hxx>

#include "gux_kernel.h"
#include "lumo.h"

namespace occtkernel {

// A loop's points in the parameter plane, each the continuation of the one before (no jump
// of a period on a periodic surface), closed back to its first point.
struct UvTrace {
  GxkUvPolygon points;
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

// Periods of the surface in u and v: 0 where it does not close on itself.
void surfacePeriods(const FaceSurface& fs, double* uPeriod, double* vPeriod);

}  // namespace occtkernel
