#pragma once
// Open CASCADE shapes of the body model, for the measures, the tessellation and the healing
// checks. Nothing of it leaves the module.
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include "gux_kernel.h"
#include "lumo.h"

namespace occtkernel {

// Exact curve of a NURBS: the analytic curve when it has a line, circle or ellipse form,
// else a B-spline. Null when the NURBS cannot be represented.
Handle(Geom_Curve) toCurve(const LmCurve* c, double* first, double* last);
// Exact surface: plane, cylinder, cone, sphere or torus when it has that form, else a
// B-spline. reversed is set when that surface's normal is opposite to the NURBS's own.
Handle(Geom_Surface) toSurface(const LmSurface* s, bool* reversed);

// Builds shapes of one body, in its part's length unit; edges and vertices are shared between
// the faces it builds, so the faces of a shell meet along common edges.
class ShapeBuilder {
 public:
  // For measures alone a face needs its parameter curves fitted closely, not the checks that
  // make it fit to mesh or to judge as valid (self-intersecting and crossing wires).
  enum class Use { Any, Measure };
  explicit ShapeBuilder(Use use = Use::Any);
  // Face with its loops, oriented as its first use in a shell (or as its surface when it
  // has none). Null face when it has no surface or no usable boundary.
  TopoDS_Face face(GxFace* f);
  // Shell (or solid when closed) of a volume, one shell per set of faces joined by edges
  // (several in a compound when open); faces that cannot be built are left out and counted in
  // *skipped. Null when no face could be built. built, when given, gets each face built with
  // the model face it was built from, in the volume's order, turned as the solid uses it.
  // shellVolumes, when given, tells the signed volumes of a closed volume's shells in its place
  // (a measure integrates their faces anyway).
  using ShellVolumes = std::function<std::vector<double>(const std::vector<TopoDS_Shell>&)>;
  TopoDS_Shape volume(GxVolume* v, bool* closed, int* skipped,
                      std::vector<std::pair<GxFace*, TopoDS_Face>>* built = nullptr,
                      const ShellVolumes* shellVolumes = nullptr);
  // The volume the faces of one shell of v enclose, positive when the faces, as they are used,
  // point out of it; NaN when a face does not build or the faces do not close.
  double enclosedVolume(GxVolume* v, const std::vector<GxkFaceUse>& uses);
  TopoDS_Edge edge(GxEdge* e);     // null for degenerate or unusable edges
  TopoDS_Vertex vertex(GxVertex* v);
  double tolerance() const { return tol_; }

 private:
  TopoDS_Face buildFace(GxFace* f, int direction);
  bool joinPole(const TopoDS_Face& face, const Handle(Geom_Surface)& s, const std::vector<TopoDS_Edge>& run,
                GxVertex* pole, TopoDS_Wire& out);
  void adoptUnitOf(GxObject* element);
  void orientVoids(std::vector<TopoDS_Shell>& shells, const ShellVolumes* shellVolumes) const;
  double tol_;
  double mm_ = 1.0;  // a millimetre in the unit of the body being built
  bool unitAdopted_ = false;
  Use use_;
  std::unordered_map<GxEdge*, TopoDS_Edge> edges_;
  std::unordered_map<GxVertex*, TopoDS_Vertex> vertices_;
};

// Closed state of a volume as the model states it (all shells closed).
bool volumeClosed(GxVolume* v);

}  // namespace occtkernel
