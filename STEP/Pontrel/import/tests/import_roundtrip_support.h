// What the round-trip tests share: a scratch folder, Open CASCADE's reading of a STEP file
// (solids, faces, measures) and the comparison of two files' surfaces point by point.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

namespace roundtrip {

// A folder of its own for a test's files, removed with it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pontrel_roundtrip_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct Shape {
  bool read = false;
  bool valid = false;
  int solids = 0;
  int faces = 0;
  double volume = 0;
  double area = 0;
  int freeShells = 0;  // shells outside solids: surface models
  int freeShellFaces = 0;
  double freeShellArea = 0;
  int looseFaces = 0;  // faces outside solids, in shells or alone
  double looseArea = 0;
  int invalidSolids = 0;
  std::vector<TopoDS_Face> faceList;      // of the solids, then the others, in the order read
  std::vector<TopoDS_Face> freeFaceList;  // of the shells outside solids
};

// integration: adaptive to `eps` (the fixed-order one is off by 1e-5 on some curved faces)
inline Shape ReadShape(const std::string& path, double eps = 1e-9) {
  Shape s;
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return s;
  reader.TransferRoots();
  TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return s;
  s.read = true;
  s.valid = BRepCheck_Analyzer(shape).IsValid();
  // placed instances count once each, as the volume and area do
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
    ++s.solids;
    if (!BRepCheck_Analyzer(e.Current()).IsValid()) ++s.invalidSolids;
    GProp_GProps volume, area;
    BRepGProp::VolumeProperties(e.Current(), volume, eps);
    BRepGProp::SurfaceProperties(e.Current(), area, eps);
    s.volume += volume.Mass();
    s.area += area.Mass();
    for (TopExp_Explorer f(e.Current(), TopAbs_FACE); f.More(); f.Next()) {
      ++s.faces;
      s.faceList.push_back(TopoDS::Face(f.Current()));
    }
  }
  for (TopExp_Explorer e(shape, TopAbs_SHELL, TopAbs_SOLID); e.More(); e.Next()) {
    ++s.freeShells;
    GProp_GProps area;
    BRepGProp::SurfaceProperties(e.Current(), area, eps);
    s.freeShellArea += area.Mass();
    for (TopExp_Explorer f(e.Current(), TopAbs_FACE); f.More(); f.Next()) {
      ++s.freeShellFaces;
      s.freeFaceList.push_back(TopoDS::Face(f.Current()));
    }
  }
  for (TopExp_Explorer e(shape, TopAbs_FACE, TopAbs_SOLID); e.More(); e.Next()) {
    ++s.looseFaces;
    GProp_GProps area;
    BRepGProp::SurfaceProperties(e.Current(), area, eps);
    s.looseArea += area.Mass();
    s.faceList.push_back(TopoDS::Face(e.Current()));
  }
  return s;
}

// Points spread over a face: the centres of a grid over its parameter box, kept where they
// fall inside it.
inline std::vector<gp_Pnt> SamplePoints(const TopoDS_Face& face, int n = 4) {
  std::vector<gp_Pnt> points;
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  BRepAdaptor_Surface surface(face, false);
  const double tol = BRep_Tool::Tolerance(face);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const gp_Pnt2d uv(u0 + (i + 0.5) / n * (u1 - u0), v0 + (j + 0.5) / n * (v1 - v0));
      BRepClass_FaceClassifier inside(face, uv, tol);
      if (inside.State() == TopAbs_IN) points.push_back(surface.Value(uv.X(), uv.Y()));
    }
  return points;
}

// Distance from a point to a bounded face: the foot on its surface when that lies inside the
// face, else the exact distance to the face. On a periodic surface the foot comes in one
// period and the face's parameter curves may lie in the next (a face across a torus's
// seam): the foot is tried in the neighbouring periods too, as the exact distance to such
// a face can miss it by far.
inline double DistanceToFace(const gp_Pnt& p, const TopoDS_Face& face) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  GeomAPI_ProjectPointOnSurf foot(p, surface);
  if (foot.IsDone() && foot.NbPoints() > 0) {
    double u = 0, v = 0;
    foot.LowerDistanceParameters(u, v);
    const double du = surface->IsUPeriodic() ? surface->UPeriod() : 0.0;
    const double dv = surface->IsVPeriodic() ? surface->VPeriod() : 0.0;
    for (int i : {0, -1, 1})
      for (int j : {0, -1, 1}) {
        if ((i != 0 && du == 0.0) || (j != 0 && dv == 0.0)) continue;
        BRepClass_FaceClassifier inside(face, gp_Pnt2d(u + i * du, v + j * dv), BRep_Tool::Tolerance(face));
        if (inside.State() == TopAbs_IN) return foot.LowerDistance();
      }
  }
  BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(p).Vertex(), face);
  return d.IsDone() && d.NbSolution() > 0 ? d.Value() : std::numeric_limits<double>::infinity();
}

// How far the points sampled on the faces of `from` lie from the faces of `to` at most, in
// millimetres. Each face is compared with the face in its place first, as a round trip
// keeps the order of faces, and with the nearest face where that one is not it.
inline double SurfaceDeviation(const std::vector<TopoDS_Face>& from, const std::vector<TopoDS_Face>& to) {
  std::vector<Bnd_Box> boxes(to.size());
  for (size_t i = 0; i < to.size(); ++i) BRepBndLib::Add(to[i], boxes[i]);
  double worst = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    try {
      for (const gp_Pnt& p : SamplePoints(from[i])) {
        double best = i < to.size() ? DistanceToFace(p, to[i]) : std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < to.size() && best > 1e-7; ++k)
          if (k != i && boxes[k].Distance(Bnd_Box(p, p)) < best) best = std::min(best, DistanceToFace(p, to[k]));
        worst = std::max(worst, best);
      }
    } catch (const Standard_Failure&) {
      worst = std::numeric_limits<double>::infinity();
    }
  }
  return worst;
}

// Surfaces of the written file lie on the original's within this, in millimetres.
constexpr double kSurfaceTolerance = 1e-6;

}  // namespace roundtrip
