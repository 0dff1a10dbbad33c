// Tessellation of a B-rep body into a polygon representation, meshed by Open CASCADE over
// shapes built from the body model.
#include <cmath>
#include <numbers>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "gux_attr.h"
#include "gux_kernel.h"
#include "gux_ops.h"
#include "gux_poly.h"
#include "gux_v2.h"
#include "gux_v3.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Surface.hxx>
#include <Poly_Triangulation.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>

#include "occt_ops.h"
#include "occt_shape.h"

namespace {

struct MeshedFace {
  GxFace* face;
  TopoDS_Face shape;
};

// Vertices of one polygon volume. Faces meshed together share the nodes of their common
// edges point for point, so equal coordinates are one vertex and the mesh stays closed.
class VertexPool {
 public:
  explicit VertexPool(GxHandle set) : set_(set) {}
  bool add(const gp_Pnt& p, std::int64_t* index) {
    const auto key = std::make_tuple(p.X(), p.Y(), p.Z());
    auto it = index_.find(key);
    if (it != index_.end()) {
      *index = it->second;
      return true;
    }
    const double xyz[3] = {p.X(), p.Y(), p.Z()};
    if (v3_AddDefaultPolygonSetVertex(set_, xyz, index) != 0) return false;
    index_[key] = *index;
    return true;
  }

 private:
  GxHandle set_;
  std::map<std::tuple<double, double, double>, std::int64_t> index_;
};

// Adds one meshed face as a polygon group and a polygon face linked to its B-rep face.
// False when the face has no triangles or the set refuses them.
bool addFace(GxHandle volume, GxHandle set, VertexPool& pool, const MeshedFace& mf) {
  TopLoc_Location loc;
  Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(mf.shape, loc);
  if (tri.IsNull() || tri->NbTriangles() == 0) return false;
  const bool reversed = mf.shape.Orientation() == TopAbs_REVERSED;
  const gp_Trsf trsf = loc.Transformation();
  // Corner normals from the surface; from the triangles where it has none (poles).
  Handle(Geom_Surface) surface = BRep_Tool::Surface(mf.shape);
  if (!tri->HasNormals()) tri->ComputeNormals();
  std::vector<std::int64_t> vertex(tri->NbNodes() + 1), normal(tri->NbNodes() + 1, -1);
  for (int i = 1; i <= tri->NbNodes(); ++i) {
    if (!pool.add(tri->Node(i).Transformed(trsf), &vertex[i])) return false;
    gp_Vec n;
    if (tri->HasUVNodes() && !surface.IsNull()) {
      gp_Pnt p;
      gp_Vec du, dv;
      const gp_Pnt2d uv = tri->UVNode(i);
      surface->D1(uv.X(), uv.Y(), p, du, dv);
      n = du.Crossed(dv);
    }
    if (n.Magnitude() <= 1e-12 && tri->HasNormals()) n = gp_Vec(tri->Normal(i));
    if (n.Magnitude() <= 1e-12) n = gp_Vec(0, 0, 1);
    n.Normalize();
    n.Transform(trsf);
    if (reversed) n.Reverse();
    const double xyz[3] = {n.X(), n.Y(), n.Z()};
    if (v3_AddDefaultPolygonSetVector(set, xyz, &normal[i]) != 0) return false;
  }
  std::vector<std::int64_t> polygons;
  for (int t = 1; t <= tri->NbTriangles(); ++t) {
    int a, b, c;
    tri->Triangle(t).Get(a, b, c);
    if (reversed) std::swap(b, c);
    if (vertex[a] == vertex[b] || vertex[b] == vertex[c] || vertex[a] == vertex[c]) continue;
    const std::int64_t vs[3] = {vertex[a], vertex[b], vertex[c]};
    const std::int64_t ns[3] = {normal[a], normal[b], normal[c]};
    std::int64_t polygon = -1;
    if (v3_AddDefaultPolygonSetPolygon(set, 3, vs, ns, &polygon) != 0) return false;
    polygons.push_back(polygon);
  }
  if (polygons.empty()) return false;
  std::int64_t group = -1;
  if (v3_AddDefaultPolygonSetPolygonGroup(set, static_cast<int>(polygons.size()), polygons.data(), &group) != 0)
    return false;
  GxHandle face = nullptr;
  if (v3_CreatePolygonVolumeFace(volume, group, &face) != 0) return false;
  long id = 0;
  if (ax_getidx(gxkObject(mf.face), &id) != 0) return true;  // a face without id cannot be linked
  return gxkLinkPolygonFace(face, id) == 0;
}
}  // namespace

namespace occtkernel {

int tessellate(GxCompRep* rep, GxBody* body, double lengthTol, double angleTol, GxObject** polygonRep) {
  if (!(lengthTol > 0) || !std::isfinite(lengthTol)) lengthTol = 1.0;
  if (!(angleTol > 0) || !std::isfinite(angleTol) || angleTol >= 180) angleTol = 15.0;
  // Every face of every volume is built with shared edges and meshed in one go, so that
  // neighbouring faces get the same nodes along their common edges.
  ShapeBuilder builder;
  std::vector<std::pair<GxVolume*, std::vector<MeshedFace>>> volumes;
  BRep_Builder B;
  TopoDS_Compound all;
  B.MakeCompound(all);
  int faceCount = 0;
  for (GxVolume* v : gxkBodyVolumes(body)) {
    std::vector<MeshedFace> faces;
    for (const GxkFaceUse& u : gxkVolumeFaceUses(v)) {
      TopoDS_Face f = builder.face(u.face);
      if (f.IsNull()) continue;
      faces.push_back({u.face, f});
      B.Add(all, f);
      ++faceCount;
    }
    volumes.emplace_back(v, std::move(faces));
  }
  if (faceCount == 0) return 4;
  BRepMesh_IncrementalMesh mesh(all, lengthTol, Standard_False, angleTol * std::numbers::pi / 180.0, Standard_False);
  if (!mesh.IsDone()) return 5;

  GxHandle out = nullptr;
  if (v3_CreatePolygonRep(gxkRepComponent(rep), &out) != 0) return 6;
  int made = 0;
  for (auto& [v, faces] : volumes) {
    if (faces.empty()) continue;
    GxHandle volume = nullptr, set = nullptr;
    if (v3_CreatePolygonRepVolume(out, &volume) != 0 ||
        v3_InitializePolygonVolumeByDefaultPolygonSet(volume, V3_POLYGON_SET_WITH_NORMALS, &set) != 0)
      break;
    v3_SetPolygonVolumeName(volume, gxkVolumeName(v).c_str());
    gxkSetPolygonVolumeClosed(volume, volumeClosed(v));
    VertexPool pool(set);
    for (const MeshedFace& mf : faces)
      if (addFace(volume, set, pool, mf)) ++made;
  }
  if (made == 0) {
    v3_DeletePolygonRep(out);
    return 7;
  }
  v3_AddCompRepEqualCompRep(out, gxkObject(rep));
  *polygonRep = out;
  return 0;
}

}  // namespace occtkernel
