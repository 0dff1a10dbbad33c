#pragma once
// One pass over a face for every measure the validation values need: its area and the volume
// it closes off with a reference point, each with its first moment. Both come from the same
// surface points, so a face is integrated once whatever is asked of it.
#include <TopoDS_Face.hxx>
#include <gp_XYZ.hxx>

namespace occtkernel {

// Integrals over a face about a reference point r (y = x - r, n the face's outward normal):
// area = int dA, areaMoment = int y dA, volume = int (y.n)/3 dA (the cone from r over the face),
// volumeMoment = int y (y.n)/4 dA. Over the faces of a closed shell the volumes and moments add
// up to the solid's, whatever r is; r near the shape keeps the digits.
struct FaceIntegrals {
  double area = 0.0;
  double volume = 0.0;
  gp_XYZ areaMoment{0, 0, 0};
  gp_XYZ volumeMoment{0, 0, 0};

  void add(const FaceIntegrals& o) {
    area += o.area;
    volume += o.volume;
    areaMoment += o.areaMoment;
    volumeMoment += o.volumeMoment;
  }
};

// Integrates a bounded face with a fixed Gauss rule: over its boundary in the parameter plane,
// each piece of a boundary curve cut where it crosses a knot (or a quarter turn) of the surface,
// and from the boundary across the surface, cut at each knot in the same way. False, with out
// untouched, for a face this rule does not take (no boundary, a surface kind without knots to
// follow, a boundary curve without its parameter curve); the caller then integrates it
// adaptively.
bool integrateFace(const TopoDS_Face& face, const gp_XYZ& reference, FaceIntegrals& out);

}  // namespace occtkernel
