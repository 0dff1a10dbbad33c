// Writes a neutral file holding one assembly of N different box parts laid out on a grid,
// each part its own B-rep, each placed once. The faces carry their analytic planes, as a CAD
// system's model (or one imported from STEP) does: the test builder only tags its NURBS. Parts
// are coloured as CAD models are: each solid in a colour of its own, one face in one of a few.
// Usage: make_large_model parts output.vzt
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gux.h"
#include "gux_builder.h"
#include "lumo.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_large_model parts output.vzt\n");
    return 2;
  }
  long parts = std::strtol(argv[1], nullptr, 10);
  if (parts < 1 || parts > 10000000) {
    std::fprintf(stderr, "parts must be between 1 and 10000000\n");
    return 2;
  }
  if (ax_inienv() != 0) return 1;
  GxHandle model = ax_GetModel();
  GxHandle assembly = nullptr, representation = nullptr, tree = nullptr, root = nullptr;
  if (v3_CreateComponent(model, 2, &assembly) != 0 || v3_SetComponentName(assembly, "Grid") != 0 ||
      v3_CreateComponentRepresentation(assembly, &representation) != 0 ||
      v3_CreateComponentOccTree(assembly, representation, &tree) != 0 || v3_AttachModelOccTree(model, tree) != 0 ||
      v3_GetOccTreeRootOccurrence(tree, &root) != 0) {
    std::fprintf(stderr, "cannot create the assembly\n");
    return 1;
  }
  long side = 1;
  while (side * side < parts) ++side;
  for (long i = 0; i < parts; ++i) {
    // Sizes differ per part, so every part is its own geometry.
    const double size[3] = {10.0 + static_cast<double>(i % 7), 20.0 + static_cast<double>(i % 11),
                            30.0 + static_cast<double>(i % 13)};
    GxbPart part;
    std::string name = "Part" + std::to_string(i);
    if (gxbCreateBoxPart(name.c_str(), nullptr, size, &part) != 0) {
      std::fprintf(stderr, "cannot create part %ld\n", i);
      return 1;
    }
    for (GxHandle face : part.faces) {
      LmSurface* surface = nullptr;
      if (ax_GetFaceSurfGeometryPtr(face, &surface) != 0 || !surface || lmRecogniseSurface(nullptr, surface) != 0) {
        std::fprintf(stderr, "cannot give part %ld its planes\n", i);
        return 1;
      }
    }
    // The faces' handful of colours is shared over all parts, as the export must share it; the
    // solids' colours are the index times an odd number modulo 2^24, a different 24-bit value for
    // every part below 2^24, read as red, green and blue bytes.
    static const double kPalette[5][3] = {{0.8, 0.1, 0.1}, {0.1, 0.6, 0.2}, {0.2, 0.3, 0.9}, {0.7, 0.7, 0.7},
                                          {0.9, 0.8, 0.1}};
    const unsigned long rgb = (static_cast<unsigned long>(i) * 2654435761ul) & 0xfffffful;
    GxColorRecord solid{}, face{};
    solid.kind = face.kind = 1;
    for (int c = 0; c < 3; ++c) {
      solid.c[c] = static_cast<double>((rgb >> (16 - 8 * c)) & 0xff) / 255.0;
      face.c[c] = kPalette[(i + 2) % 5][c];
    }
    if (gxbSetAppearance(part.volume, &solid, -1, -1, -1) != 0 ||
        gxbSetAppearance(part.faces[0], &face, -1, -1, -1) != 0) {
      std::fprintf(stderr, "cannot colour part %ld\n", i);
      return 1;
    }
    GxHandle instance = nullptr;
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[3] = 50.0 * static_cast<double>(i % side);
    m[7] = 50.0 * static_cast<double>(i / side);
    if (v3_AddOccurrenceChildFromOccTree(root, part.tree, &instance) != 0 ||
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
