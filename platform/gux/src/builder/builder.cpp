// Test models built through the library's creation functions.
#include "gux_builder.h"

#include <algorithm>
#include <map>
#include <utility>

#include "gux_attr.h"
#include "gux_camera.h"
#include "gux_env.h"
#include "gux_poly.h"
#include "gux_v2.h"
#include "gux_v3.h"
#include "lumo.h"
#include "log/log_internal.h"
#include "v3/v3_internal.h"

using namespace gux;

namespace {

// Unit-cube corners; scaled and moved by the caller's corner and size.
const int kUnit[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Corners of each face, counter-clockwise seen from outside.
const int kFaceCorners[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// The two constants happen to be equal but belong to different calls: one is passed to
// ac_SetNbcType for curves, the other to ac_SetNbfType for surfaces.
constexpr int kLine = 1;
constexpr int kPlane = 1;

// Bilinear NURBS over the face's corners: u along the first edge, v along the last.
LmSurface* planeThrough(const double* p0, const double* pu, const double* pv) {
  // Four poles of x, y, z and weight. They are ordered with v running fastest: p0, pv, pu, then
  // the corner opposite p0.
  double net[16];
  const double* pts[3] = {p0, pv, pu};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) net[4 * k + i] = pts[k][i];
    net[4 * k + 3] = 1.0;
  }
  // The fourth corner completes the parallelogram, which holds for the faces of a box. With p0
  // (0,0,0), pu (1,0,0) and pv (0,1,0) it is (1,1,0).
  for (int i = 0; i < 3; ++i) net[12 + i] = pu[i] + pv[i] - p0[i];
  net[15] = 1.0;
  // Order 2 with two poles needs four knots; doubling the ends makes the patch start and end on
  // its corners, with parameters from 0 to 1.
  const double knots[4] = {0, 0, 1, 1};
  LmSurface* s = nullptr;
  if (nfStNURB(2, 2, 2, 2, net, knots, knots, &s) != 0) return nullptr;
  ac_SetNbfType(s, kPlane, 0);
  return s;
}

}  // namespace

int gxbCreateBoxPart(const char* name, const double corner[3], const double size[3], GxbPart* part) {
  if (!part) return 1;
  *part = GxbPart{};
  // The size is checked before the component is created, so a bad one leaves nothing in the model.
  // The negated form also refuses NaN.
  if (size && !(size[0] > 0.0 && size[1] > 0.0 && size[2] > 0.0)) return 2;
  GxbPart b;
  // A failure to create the component becomes 3, because 2 already stands for a bad size here.
  if (const int rc = gxbCreatePartComponent(name, &b); rc != 0) return rc == 1 ? 1 : 3;
  if (const int rc = gxbAddBoxBrep(name, corner, size, &b); rc != 0) return rc;
  *part = b;
  return 0;
}

int gxbCreatePartComponent(const char* name, GxbPart* part) {
  if (!part) return 1;
  *part = GxbPart{};
  // The handle is written straight into the cleared part; the other handles stay empty until
  // gxbAddBoxBrep fills them.
  if (v3_CreateComponent(ax_GetModel(), 3, &part->component) != 0) return 2;
  if (name) v3_SetComponentName(part->component, name);
  return 0;
}

int gxbAddBoxBrep(const char* name, const double corner[3], const double size[3], GxbPart* part) {
  // The part needs a component and must not have a B-rep yet, so a part takes one box.
  if (!part || !part->component || part->brep) return 1;
  // A null corner puts the box at the origin and a null size gives 10 by 20 by 30.
  const double origin[3] = {corner ? corner[0] : 0.0, corner ? corner[1] : 0.0, corner ? corner[2] : 0.0};
  const double extent[3] = {size ? size[0] : 10.0, size ? size[1] : 20.0, size ? size[2] : 30.0};
  if (!(extent[0] > 0.0 && extent[1] > 0.0 && extent[2] > 0.0)) return 2;
  // Corner number times extent plus origin: with the defaults corner 1 lies at (10,0,0) and corner
  // 6 at (10,20,30).
  double p[8][3];
  for (int c = 0; c < 8; ++c)
    for (int i = 0; i < 3; ++i) p[c][i] = origin[i] + kUnit[c][i] * extent[i];

  // Handles are collected in a local copy, so the caller's part is unchanged if a later step
  // fails.
  GxbPart b;
  b.component = part->component;
  if (v3_CreateBrep(b.component, &b.brep) != 0 || v3_GetBrepVzt2Body(b.brep, &b.body) != 0) return 4;
  if (v3_CreateComponentOccTree(b.component, b.brep, &b.tree) != 0) return 5;
  // Keep this order: the shell and vertex calls below are not given a body or volume handle.
  if (ax_SetCurrentBody(b.body) != 0) return 6;
  if (ax_addvol3(b.body, 1, -1, 1, 1, nullptr, -1.0, -1.0, name ? name : "", &b.volume) != 0) return 7;
  if (ax_addshl(1, 1, 1, &b.shell) != 0) return 8;
  for (int c = 0; c < 8; ++c)
    if (ax_addvtx(1 + c, -1, 1, 1, 1, -1, p[c], &b.vertices[c]) != 0) return 9;

  // Each box edge borders two faces, so the loops meet 24 sides for 12 edges. The map, keyed by
  // the lower and the higher corner, creates each edge once, with ids 101 to 112. Side 0 to 3 of
  // the first face and side 3 to 0 of the last share the key (0,3).
  std::map<std::pair<int, int>, GxHandle> edges;
  long edgeId = 101;
  for (const auto& fc : kFaceCorners)
    for (int k = 0; k < 4; ++k) {
      const int a = fc[k], c = fc[(k + 1) % 4];
      const auto key = std::make_pair(std::min(a, c), std::max(a, c));
      if (edges.count(key)) continue;
      LmCurve* line = nullptr;
      // The line runs from the lower to the higher corner, and the vertices are attached in that
      // order too. The direction given to ax_adduv2 further down depends on this.
      if (nwCvLnNb(nullptr, 0, p[key.first], p[key.second], &line) != 0 || !line) return 10;
      ac_SetNbcType(line, kLine);
      GxHandle curve = nullptr, edge = nullptr;
      const int rc = ax_crecrv2(-1, 1, 1, nullptr, 1, 1, 0, line, &curve);
      // The line is released before rc is tested, so the error return does not leak it. The plane
      // below is handled the same way.
      nwFreNbs(line);
      if (rc != 0 || ax_creedg(edgeId, curve, &edge) != 0) return 11;
      if (ax_AttachVertexToEdge(edge, b.vertices[key.first], b.vertices[key.second]) != 0) return 12;
      b.edges[edgeId - 101] = edge;
      edges[key] = edge;
      ++edgeId;
    }

  for (int f = 0; f < 6; ++f) {
    const int* fc = kFaceCorners[f];
    // The first corner and its two neighbours span the face. As the corners run counter-clockwise
    // from outside, u cross v points outward: for {4,5,6,7} u is +x, v is +y and the normal +z.
    LmSurface* plane = planeThrough(p[fc[0]], p[fc[1]], p[fc[3]]);
    if (!plane) return 13;
    GxHandle surface = nullptr, tsur = nullptr, loop = nullptr;
    const int rc = ax_cresrf(-1, 1, 1, -1, 1, plane, &surface);
    nfFreNbf(plane);
    if (rc != 0 || ax_cretsr(201 + f, surface, &tsur) != 0) return 14;
    if (ax_addfac3(b.shell, tsur, 201 + f, 1, -1, 1, 1, 1, nullptr, &b.faces[f]) != 0) return 15;
    if (ax_addlop2(b.faces[f], -1, &loop) != 0 || ax_SetLoopType(loop, 0) != 0) return 16;
    for (int k = 0; k < 4; ++k) {
      const int a = fc[k], c = fc[(k + 1) % 4];
      GxHandle use = nullptr;
      // The lookup finds an edge each time because the first loop went over the same faces.
      GxHandle edge = edges[{std::min(a, c), std::max(a, c)}];
      // 1 if the loop follows the edge from lower to higher corner, otherwise -1. The first face
      // {0,3,2,1} gives 1, -1, -1, -1. The two faces at an edge run through it in opposite
      // directions.
      if (ax_adduv2(tsur, edge, 0, a < c ? 1 : -1, -1, 0, 0, 0, nullptr, nullptr, &use) != 0) return 17;
      if (ax_atlpuv2(loop, use) != 0) return 18;
    }
  }
  *part = b;
  return 0;
}

int gxbCreateAssemblyOfTwo(const char* name, const GxbPart& part, const double first[16], const double second[16],
                           GxbAssembly* assembly) {
  if (!assembly) return 1;
  *assembly = GxbAssembly{};
  GxbAssembly a;
  if (v3_CreateComponent(ax_GetModel(), 2, &a.component) != 0) return 2;
  if (name) v3_SetComponentName(a.component, name);
  if (v3_CreateComponentRepresentation(a.component, &a.representation) != 0) return 3;
  if (v3_CreateComponentOccTree(a.component, a.representation, &a.tree) != 0) return 4;
  if (v3_AttachModelOccTree(ax_GetModel(), a.tree) != 0) return 5;
  GxHandle root = nullptr;
  if (v3_GetOccTreeRootOccurrence(a.tree, &root) != 0) return 6;
  // A null placement skips the transform call and leaves the instance as it was created.
  const double* placements[2] = {first, second};
  const char* names[2] = {"1", "2"};
  for (int i = 0; i < 2; ++i) {
    // Both instances come from the same part tree; they are told apart by the names "1" and "2"
    // and by their transforms.
    if (v3_AddOccurrenceChildFromOccTree(root, part.tree, &a.instances[i]) != 0) return 7;
    v3_SetOccInstName(a.instances[i], names[i]);
    if (placements[i] && v3_SetOccInstTransform(a.instances[i], placements[i]) != 0) return 8;
  }
  *assembly = a;
  return 0;
}

int gxbAddCamera(GxHandle owner, const char* name, GxHandle* camera) {
  if (!camera) return 1;
  // Unit axes with the eye 100 along z from a target at the origin.
  const double orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double eye[3] = {0, 0, 100};
  const double target[3] = {0, 0, 0};
  if (v3_CreateCamera3(owner, 0, 0, orientation, eye, 1, camera) != 0) return 2;
  if (name) ax_AddCameraName(*camera, name);
  ax_AddCameraTarget(*camera, target);
  ax_AddCameraZoom2Dir(*camera, 80.0, 60.0);
  return 0;
}

int gxbAddCapture(GxHandle owner, const char* name, const char* category, GxHandle* capture) {
  if (!capture) return 1;
  *capture = nullptr;
  // The casts also prove that the handle is usable before owner->attrs is touched below.
  if (!cast<GxComponent>(owner) && !cast<GxCompRep>(owner) && !cast<GxOccTree>(owner)) return 2;
  auto* c = create<GxCapture>(owner);
  if (!c) return 3;
  // Besides passing the owner to create, the capture must be entered in this list, since the
  // attribute walks read it.
  owner->attrs.push_back(c);
  if (name) c->name = name;
  if (category) c->category = category;
  *capture = c;
  return 0;
}

int gxbAddPolygonBox(const GxbPart& part, GxHandle* polygonRep, GxHandle* volume) {
  if (!polygonRep || !volume) return 1;
  *polygonRep = *volume = nullptr;
  GxHandle rep = nullptr, vol = nullptr, set = nullptr;
  if (v3_CreatePolygonRep(part.component, &rep) != 0) return 2;
  // Declaring the two representations equal puts them in one group, which the lookup of a main
  // representation works on.
  if (v3_AddCompRepEqualCompRep(rep, part.brep) != 0) return 3;
  if (v3_CreatePolygonRepVolume(rep, &vol) != 0) return 4;
  if (v3_InitializePolygonVolumeByDefaultPolygonSet(vol, V3_POLYGON_SET_NO_NORMALS, &set) != 0) return 5;
  // Vertices are added in corner order because the triangles below use corner numbers as vertex
  // indices. Changing the order would connect the wrong points.
  for (GxHandle v : part.vertices) {
    double xyz[3];
    std::int64_t index = -1;
    if (ax_GetVertexGeometry(v, xyz) != 0 || v3_AddDefaultPolygonSetVertex(set, xyz, &index) != 0) return 6;
  }
  for (int f = 0; f < 6; ++f) {
    const int* c = kFaceCorners[f];
    // The face is split along the diagonal from its first to its third corner: {4,5,6,7} becomes
    // 4,5,6 and 4,6,7. Both keep the counter-clockwise order.
    const std::int64_t t1[3] = {c[0], c[1], c[2]};
    const std::int64_t t2[3] = {c[0], c[2], c[3]};
    std::int64_t polygons[2] = {-1, -1}, group = -1;
    if (v3_AddDefaultPolygonSetPolygon(set, 3, t1, nullptr, &polygons[0]) != 0) return 7;
    if (v3_AddDefaultPolygonSetPolygon(set, 3, t2, nullptr, &polygons[1]) != 0) return 7;
    // One group per box face, so that each polygon face matches exactly one B-rep face.
    if (v3_AddDefaultPolygonSetPolygonGroup(set, 2, polygons, &group) != 0) return 8;
    GxHandle face = nullptr;
    if (v3_CreatePolygonVolumeFace(vol, group, &face) != 0) return 9;
    long id = 0;
    if (ax_getidx(part.faces[f], &id) != 0) return 10;
    auto* link = create<GxFaceLink>(face);
    if (!link) return 11;
    face->attrs.push_back(link);
    // The id of the B-rep face is stored on the link, not on the polygon face, so a reader goes
    // from the face to its link and then to the "$Id" property.
    if (v3_SetElementIntegerProperty(link, "$Id", static_cast<int>(id)) != 0) return 12;
  }
  *polygonRep = rep;
  *volume = vol;
  return 0;
}

int gxbAddLayerFilter(const char* name, GxHandle* filter) {
  if (!filter) return 1;
  auto* f = create<GxLayerFilter>(model());
  if (!f) {
    *filter = nullptr;
    return 2;
  }
  auto& list = v3::root()->layerFilters;
  // The index is the position in the list, so it must be taken before the append: the first filter
  // gets 0, the third gets 2.
  f->index = static_cast<std::int32_t>(list.size());
  if (name) f->name = name;
  list.push_back(f);
  *filter = f;
  return 0;
}

int gxbSetAppearance(GxHandle element, const void* colourRecord, int visible, int lineFont, int width) {
  GxObject* o = live(element);
  if (!o) return 1;
  bool known = false;
  withKind(*o, [&](auto& e) {
    // Kinds without visibility and colour leave known false and return 2. A null colour or a
    // negative number leaves that setting unchanged.
    if constexpr (requires { e.visible; e.color; }) {
      known = true;
      if (colourRecord) e.color.assign(colourRecord);
      if (visible >= 0) e.visible = visible;
      if constexpr (requires { e.lineFont; })
        if (lineFont >= 0) e.lineFont = lineFont;
      // Kinds with a marker take it from the lineFont argument, as there is no parameter of its
      // own for it.
      if constexpr (requires { e.marker; })
        if (lineFont >= 0) e.marker = lineFont;
      if constexpr (requires { e.width; })
        if (width >= 0) e.width = width;
    }
  });
  return known ? 0 : 2;
}

int gxbSetVolumeMaterial(GxHandle volume, const char* material) {
  auto* v = cast<GxVolume>(volume);
  if (!v || !material) return 1;
  // ax_GetVolumeMaterial reads this field; an empty text makes it answer 2, as if no material were
  // set.
  v->material = material;
  return 0;
}

int gxbSetTargetFileName(GxHandle component, const char* name) {
  auto* c = cast<GxComponent>(component);
  if (!c || !name) return 1;
  c->targetFileName = name;
  return 0;
}

int gxbSetModelHistory(int switchNumber, int switchValue, int healedForCadId) {
  const std::size_t size = switchTable().size();
  if (switchNumber < 0 || static_cast<std::size_t>(switchNumber) >= size) return 1;
  GxModel* m = model();
  // The whole list is reset to zeros of the table's length first, so values from an earlier call
  // are lost and at most one switch differs from 0.
  m->orgSwitches.assign(size, 0);
  m->orgSwitches[static_cast<std::size_t>(switchNumber)] = switchValue;
  m->healTargetCadId = healedForCadId;
  return 0;
}
