// Writes a neutral file holding one assembly of N different mesh parts laid out on a grid: each
// part a polygon representation only (no exact geometry), one closed volume of a triangulated
// sphere with corner normals, its two halves two polygon faces.
// Usage: make_mesh_model parts output.vzt [rings=40]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gux.h"

namespace {

// Builds an assembly of sphere meshes and writes it to a neutral file. main sets up the
// environment, makes the assembly with its root occurrence, then for each part makes a component,
// has AddSphere fill its polygon set, and places it under the root. The first failing call ends
// the program with status 1, and the file is written only once all parts are placed.
constexpr double kPi = 3.14159265358979323846;

bool AddSphere(GxHandle set, GxHandle volume, double radius, int rings) {
  // Twice as many segments as rings gives the same angular step both ways. With 40 rings there are
  // 80 segments, 3122 vertices and 6240 triangles.
  const int segments = 2 * rings;
  std::vector<std::int64_t> vertex, normal;
  auto add = [&](double theta, double phi) {
    // On a sphere about the origin the unit normal is also the direction of the point, so p is
    // just n scaled.
    const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    const double p[3] = {radius * n[0], radius * n[1], radius * n[2]};
    std::int64_t v = -1, w = -1;
    if (v3_AddDefaultPolygonSetVertex(set, p, &v) != 0 || v3_AddDefaultPolygonSetVector(set, n, &w) != 0) return false;
    vertex.push_back(v);
    normal.push_back(w);
    return true;
  };
  // the poles, then the rings between them
  if (!add(0, 0) || !add(kPi, 0)) return false;
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s)
      if (!add(kPi * r / rings, 2 * kPi * s / segments)) return false;
  // Maps a ring and segment to a position in vertex and normal, which are filled in step: 0 and 1
  // are the poles, the rings follow. The remainder joins the last segment to the first: with 80
  // segments, at(1, 80) is at(1, 0), which is 2.
  auto at = [&](int r, int s) -> std::size_t {
    if (r == 0) return 0;
    if (r == rings) return 1;
    return 2 + static_cast<std::size_t>((r - 1) * segments + (s % segments));
  };
  std::vector<std::int64_t> halves[2];
  auto triangle = [&](std::size_t a, std::size_t b, std::size_t c, int half) {
    const std::int64_t v[3] = {vertex[a], vertex[b], vertex[c]}, n[3] = {normal[a], normal[b], normal[c]};
    std::int64_t polygon = -1;
    if (v3_AddDefaultPolygonSetPolygon(set, 3, v, n, &polygon) != 0) return false;
    halves[half].push_back(polygon);
    return true;
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // The division rounds down, so 5 rings split into 2 bands and 3. At least 2 rings are needed
      // for both halves to have triangles.
      const int half = r < rings / 2 ? 0 : 1;
      // Each cell is two triangles, but at a pole two of its corners coincide, so the first band
      // leaves out this one and the last band the other. The corner order turns counterclockwise
      // seen from outside, in agreement with the normals.
      if (r > 0 && !triangle(at(r, s), at(r + 1, s), at(r, s + 1), half)) return false;
      if (r + 1 < rings && !triangle(at(r, s + 1), at(r + 1, s), at(r + 1, s + 1), half)) return false;
    }
  // The group must exist before the face, which refers to it by its index.
  for (auto& polygons : halves) {
    std::int64_t group = -1;
    GxHandle face = nullptr;
    if (v3_AddDefaultPolygonSetPolygonGroup(set, static_cast<int>(polygons.size()), polygons.data(), &group) != 0 ||
        v3_CreatePolygonVolumeFace(volume, group, &face) != 0)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_mesh_model parts output.vzt [rings=40]\n");
    return 2;
  }
  const long parts = std::strtol(argv[1], nullptr, 10);
  const long rings = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 40;
  // Text that is no number parses as 0 and is refused here. The upper limit on rings keeps the int
  // index arithmetic in AddSphere in range: 2000 rings make about 8 million vertices.
  if (parts < 1 || parts > 1000000 || rings < 2 || rings > 2000) {
    std::fprintf(stderr, "parts must be between 1 and 1000000, rings between 2 and 2000\n");
    return 2;
  }
  if (ax_inienv() != 0) return 1;
  GxHandle model = ax_GetModel(), model3 = nullptr;
  GxHandle assembly = nullptr, representation = nullptr, tree = nullptr, root = nullptr;
  if (v3_GetModel(model, &model3) != 0 || v3_CreateComponent(model, 2, &assembly) != 0 ||
      v3_SetComponentName(assembly, "Meshes") != 0 ||
      v3_CreateComponentRepresentation(assembly, &representation) != 0 ||
      v3_CreateComponentOccTree(assembly, representation, &tree) != 0 || v3_AttachModelOccTree(model, tree) != 0 ||
      v3_GetOccTreeRootOccurrence(tree, &root) != 0) {
    std::fprintf(stderr, "cannot create the assembly\n");
    return 1;
  }
  // The smallest square grid that holds all parts, found in integers so no root is rounded: 10
  // parts give a side of 4.
  long side = 1;
  while (side * side < parts) ++side;
  for (long i = 0; i < parts; ++i) {
    GxHandle component = nullptr, brep = nullptr, polygonRep = nullptr, partTree = nullptr, volume = nullptr,
             set = nullptr;
    const std::string name = "Mesh" + std::to_string(i);
    // The brep is given no geometry here; it is what the polygon representation is tied to and
    // what the occurrence tree is built on. Radii run from 10 to 26, so even the widest sphere, 52
    // across, fits the grid step of 60.
    if (v3_CreateComponent(model, 3, &component) != 0 || v3_SetComponentName(component, name.c_str()) != 0 ||
        v3_CreateBrep(component, &brep) != 0 || v3_CreatePolygonRep(component, &polygonRep) != 0 ||
        v3_AddCompRepEqualCompRep(polygonRep, v3_CastBrepToCompRep(brep)) != 0 ||
        v3_CreateComponentOccTree(component, v3_CastBrepToCompRep(brep), &partTree) != 0 ||
        v3_CreatePolygonRepVolume(polygonRep, &volume) != 0 ||
        v3_InitializePolygonVolumeByDefaultPolygonSet(volume, V3_POLYGON_SET_WITH_NORMALS, &set) != 0 ||
        v3_SetPolygonVolumeName(volume, name.c_str()) != 0 ||
        !AddSphere(set, volume, 10.0 + static_cast<double>(i % 17), static_cast<int>(rings))) {
      std::fprintf(stderr, "cannot create part %ld\n", i);
      return 1;
    }
    GxHandle instance = nullptr;
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Elements 3 and 7 hold the x and y shift. With a side of 4, part 5 lands at (60, 60).
    m[3] = 60.0 * static_cast<double>(i % side);
    m[7] = 60.0 * static_cast<double>(i / side);
    if (v3_AddOccurrenceChildFromOccTree(root, partTree, &instance) != 0 ||
        v3_SetOccInstName(instance, std::to_string(i + 1).c_str()) != 0 || v3_SetOccInstTransform(instance, m) != 0) {
      std::fprintf(stderr, "cannot place part %ld\n", i);
      return 1;
    }
  }
  if (ax_WriteVzt(argv[2]) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
