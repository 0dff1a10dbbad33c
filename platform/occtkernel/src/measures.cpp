// Measures of volumes, faces, wires and curves, integrated by Open CASCADE over shapes built
// from the model.
#include <cmath>
#include <optional>
#include <limits>
#include <utility>
#include <vector>

#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Sinert.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Builder.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GProp_GProps.hxx>
#include <NCollection_DataMap.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Precision.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>

#include "face_rule.h"
#include "occt_ops.h"
#include "occt_shape.h"

namespace occtkernel {
namespace {
// Relative accuracy asked of the adaptive integration of free-form faces. Validation values are
// compared by readers within fractions of a per cent; 1e-6 gives the values of 1e-9 to about
// nine digits (NIST files).
constexpr double kEps = 1e-6;

// Faces on planes, cylinders, cones, spheres and tori bounded by lines, circles and ellipses
// of their parameter plane have integrands smooth enough for the fixed Gauss rule to give the
// adaptive rule's digits at a fraction of its work. Free-form surfaces and boundaries (a
// projected B-spline edge has many spans, which the fixed rule does not follow: 4e-5 off on a
// bolt's head) are integrated adaptively.
bool FixedRuleSuffices(const TopoDS_Face& face) {
  switch (BRepAdaptor_Surface(face, Standard_False).GetType()) {
    case GeomAbs_Plane:
    case GeomAbs_Cylinder:
    case GeomAbs_Cone:
    case GeomAbs_Sphere:
    case GeomAbs_Torus:
      break;
    default:
      return false;
  }
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    double first = 0, last = 0;
    Handle(Geom2d_Curve) uv = BRep_Tool::CurveOnSurface(TopoDS::Edge(ex.Current()), face, first, last);
    if (uv.IsNull()) return false;
    switch (Geom2dAdaptor_Curve(uv).GetType()) {
      case GeomAbs_Line:
      case GeomAbs_Circle:
      case GeomAbs_Ellipse:
        break;
      default:
        return false;
    }
  }
  return true;
}

// The point every face's volume is taken about: the mean of the shape's vertices, so that far
// from the origin no digits cancel. Contributions about different points would not add up.
gp_XYZ ReferencePoint(const TopoDS_Shape& shape) {
  gp_XYZ sum(0, 0, 0);
  int vertices = 0;
  for (TopExp_Explorer vx(shape, TopAbs_VERTEX); vx.More(); vx.Next(), ++vertices)
    sum += BRep_Tool::Pnt(TopoDS::Vertex(vx.Current())).XYZ();
  return vertices > 0 ? sum / vertices : sum;
}

// A face by Open CASCADE's own rules, for what the one-pass rule does not take: the fixed rule
// where its integrands are smooth enough, else the adaptive one.
FaceIntegrals KernelIntegrals(const TopoDS_Face& face, const gp_XYZ& reference) {
  const gp_Pnt at(reference);
  const bool fixed = FixedRuleSuffices(face);
  BRepGProp_Face bf(face, !fixed);
  BRepGProp_Sinert s;
  s.SetLocation(at);
  BRepGProp_Vinert v;
  v.SetLocation(at);
  // A face without wires spans its whole surface.
  if (!TopoDS_Iterator(face).More()) {
    if (fixed) {
      s.Perform(bf);
      v.Perform(bf, at);
    } else {
      s.Perform(bf, kEps);
      v.Perform(bf, at, kEps);
    }
  } else {
    // The domain is a walk over the face's edges: each measure starts it again.
    BRepGProp_Domain bd(face);
    if (fixed) s.Perform(bf, bd);
    else s.Perform(bf, bd, kEps);
    bd.Init(face);
    if (fixed) v.Perform(bf, bd, at);
    else v.Perform(bf, bd, at, kEps);
  }
  FaceIntegrals out;
  out.area = s.Mass();
  out.areaMoment = (s.CentreOfMass().XYZ() - reference) * out.area;
  out.volume = v.Mass();
  out.volumeMoment = (v.CentreOfMass().XYZ() - reference) * out.volume;
  return out;
}

FaceIntegrals Integrals(const TopoDS_Face& face, const gp_XYZ& reference) {
  FaceIntegrals out;
  if (!integrateFace(face, reference, out)) out = KernelIntegrals(face, reference);
  return out;
}

// A face turned over: the same area, the volume it closes off turned.
FaceIntegrals Turned(FaceIntegrals f) {
  f.volume = -f.volume;
  f.volumeMoment.Reverse();
  return f;
}

// The integrals of a volume's faces, each face integrated once: the signed volumes of a solid's
// shells, which orient its voids, are the sums of its faces' volumes, and the measure takes the
// same faces again, as the solid turns them.
class FaceIntegralsOnce {
 public:
  // About the mean of the shells' vertices, as the measure of the solid they make takes it.
  std::vector<double> shellVolumes(const std::vector<TopoDS_Shell>& shells) {
    TopoDS_Compound all;
    BRep_Builder b;
    b.MakeCompound(all);
    for (const TopoDS_Shell& shell : shells) b.Add(all, shell);
    reference_ = ReferencePoint(all);
    std::vector<double> volumes;
    for (const TopoDS_Shell& shell : shells) {
      double volume = 0.0;
      for (TopExp_Explorer fx(shell, TopAbs_FACE); fx.More(); fx.Next())
        volume += of(TopoDS::Face(fx.Current()), *reference_).volume;
      volumes.push_back(volume);
    }
    return volumes;
  }
  // A face's integrals, turned as the face is; about the shape's reference point unless the
  // shells' volumes set it.
  FaceIntegrals of(const TopoDS_Face& face, const TopoDS_Shape& shape) { return of(face, reference(shape)); }
  const gp_XYZ& reference(const TopoDS_Shape& shape) {
    if (!reference_) reference_ = ReferencePoint(shape);
    return *reference_;
  }

 private:
  FaceIntegrals of(const TopoDS_Face& face, const gp_XYZ& reference) {
    const bool turned = face.Orientation() == TopAbs_REVERSED;
    if (!turned && face.Orientation() != TopAbs_FORWARD) return Integrals(face, reference);
    if (const FaceIntegrals* kept = kept_.Seek(face)) return turned ? Turned(*kept) : *kept;
    const FaceIntegrals one = Integrals(face, reference);
    kept_.Bind(face, turned ? Turned(one) : one);
    return one;
  }
  std::optional<gp_XYZ> reference_;
  NCollection_DataMap<TopoDS_Shape, FaceIntegrals, TopTools_ShapeMapHasher> kept_;  // as the face runs forward
};
}  // namespace

int measureVolumeFaces(GxVolume* v, OkVolumeMeasures* out, void (*faceArea)(void* ctx, GxFace* f, double area),
                       void* ctx) {
  ShapeBuilder builder(ShapeBuilder::Use::Measure);
  bool closed = false;
  int skipped = 0;
  std::vector<std::pair<GxFace*, TopoDS_Face>> faces;
  FaceIntegralsOnce integrals;
  const ShapeBuilder::ShellVolumes shellVolumes = [&](const std::vector<TopoDS_Shell>& shells) {
    return integrals.shellVolumes(shells);
  };
  TopoDS_Shape shape = builder.volume(v, &closed, &skipped, &faces, &shellVolumes);
  // A face that does not build has an area nobody measured: the sum of the others is no
  // measure of the volume (a part's area came out a tenth low, with its volume left out).
  if (shape.IsNull() || skipped > 0) return 1;
  const gp_XYZ reference = integrals.reference(shape);
  FaceIntegrals sum;
  for (const auto& [model, face] : faces) {
    const FaceIntegrals one = integrals.of(face, shape);
    if (faceArea && std::isfinite(one.area) && one.area >= 0) faceArea(ctx, model, one.area);
    sum.add(one);
  }
  OkVolumeMeasures m{};
  m.area = sum.area;
  if (!(m.area > 0) || !std::isfinite(m.area)) return 1;
  gp_XYZ c = reference + sum.areaMoment / sum.area;
  if (closed) {
    const double vol = std::fabs(sum.volume);
    if (vol > 0 && std::isfinite(vol)) {
      m.hasVolume = 1;
      m.volume = vol;
      c = reference + sum.volumeMoment / sum.volume;  // the sign of the volume cancels out
    }
  }
  m.centroid[0] = c.X();
  m.centroid[1] = c.Y();
  m.centroid[2] = c.Z();
  if (!std::isfinite(m.centroid[0]) || !std::isfinite(m.centroid[1]) || !std::isfinite(m.centroid[2])) return 1;
  *out = m;
  return 0;
}

int measureVolume(GxVolume* v, OkVolumeMeasures* out) { return measureVolumeFaces(v, out, nullptr, nullptr); }

// Only the voids are built: the outer shell is as the file gave it, and is the larger by far.
int voidSenses(GxVolume* v, int* senses, int n) {
  const std::vector<std::vector<GxkFaceUse>> shells = gxkVolumeShellUses(v);
  ShapeBuilder builder(ShapeBuilder::Use::Measure);
  for (std::size_t i = 1; i < shells.size() && i <= static_cast<std::size_t>(n); ++i) {
    const double enclosed = builder.enclosedVolume(v, shells[i]);
    senses[i - 1] = !std::isfinite(enclosed) || enclosed == 0 ? -1 : (enclosed > 0 ? 1 : 0);
  }
  return 0;
}

int faceArea(GxFace* f, double* area) {
  ShapeBuilder builder(ShapeBuilder::Use::Measure);
  TopoDS_Face shape = builder.face(f);
  if (shape.IsNull()) return 2;
  const double a = Integrals(shape, ReferencePoint(shape)).area;
  if (!std::isfinite(a) || a < 0) return 3;
  *area = a;
  return 0;
}

int wireMeasures(GxObject* const* iso, int n, int* wires, double* length, double sum[3]) {
  *wires = 0;
  *length = 0;
  sum[0] = sum[1] = sum[2] = 0;
  ShapeBuilder builder;
  for (int i = 0; i < n; ++i) {
    GxEdge* e = gxkAsEdge(iso[i]);
    GxkEdge model{};
    if (!e || !gxkEdge(e, &model) || model.refStatus != 0) continue;  // datum axes are no wire geometry
    TopoDS_Edge edge = builder.edge(e);
    if (edge.IsNull()) {
      if (model.degenerate) continue;
      return 3;
    }
    GProp_GProps props;
    BRepGProp::LinearProperties(edge, props);
    const double l = props.Mass();
    if (!std::isfinite(l)) return 3;
    const gp_Pnt c = props.CentreOfMass();
    ++*wires;
    *length += l;
    sum[0] += l * c.X();
    sum[1] += l * c.Y();
    sum[2] += l * c.Z();
  }
  return 0;
}

int curveLength(const LmCurve* nurbs, double* length) {
  double t0 = 0, t1 = 0;
  Handle(Geom_Curve) g = toCurve(nurbs, &t0, &t1);
  if (g.IsNull()) return 2;
  GeomAdaptor_Curve a(g, t0, t1);
  const double l = GCPnts_AbscissaPoint::Length(a, t0, t1, 1e-10);
  if (!std::isfinite(l) || l < 0) return 3;
  *length = l;
  return 0;
}

int vertexFaceGap(GxFace* f, const double xyz[3], double* gap) {
  Handle(Geom_Surface) s = toSurface(gxkFaceSurface(f), nullptr);
  if (s.IsNull()) return 4;
  const gp_Pnt p(xyz[0], xyz[1], xyz[2]);
  // Measured to the face as bounded, so that a point on the plane of a neighbouring face
  // does not count as lying on it; the bare surface when the face cannot be built.
  ShapeBuilder builder;
  TopoDS_Face shape = builder.face(f);
  double best = std::numeric_limits<double>::infinity();
  if (!shape.IsNull()) {
    TopoDS_Vertex tv;
    BRep_Builder().MakeVertex(tv, p, Precision::Confusion());
    BRepExtrema_DistShapeShape d(tv, shape);
    if (d.IsDone() && d.NbSolution() > 0) best = d.Value();
  }
  if (!std::isfinite(best)) {
    GeomAPI_ProjectPointOnSurf proj(p, s);
    if (proj.IsDone() && proj.NbPoints() > 0) best = proj.LowerDistance();
  }
  if (!std::isfinite(best)) return 5;
  *gap = best;
  return 0;
}

}  // namespace occtkernel
