// Memory of annotations in the neutral model: 10,000 annotations (by default) of the usual mix
// made with the setters as an import makes them, then written to a neutral file and read back.
// An annotation is counted with its sub-objects: a tolerance with its leader, terminator, row,
// data cell and reference datum; a dimension with its value and witness lines; a note with its
// text and leader.
// Usage: ann_mem [annotations=10000] [work file=/tmp/pontrel-ann-mem.vzt]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gux_ann.h"
#include "gux_builder.h"
#include "gux_env.h"

namespace {

// Measures how much resident memory annotations take, by reading the process's own figure from
// /proc before and after each stage. main makes a box part, hangs the annotations on it through
// make, common and leader, writes the model, clears it and reads the file back. Each stage has its
// own starting figure, and the growth is divided by the number of annotations. An unreadable
// status file counts as 0.
long rssKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kb;
}

// Ends the program on failure, so callers use the handle without a check.
GxHandle make(int type, GxHandle owner) {
  GxHandle h = nullptr;
  if (v3_CreateAnnotation3(type, owner, &h) != 0) std::exit(1);
  return h;
}

void common(GxHandle a, int i, GxHandle plane, GxHandle face) {
  const double xyz[3] = {1.0 * i, 2.0, 0.0};
  v3_SetAnnXYZ(a, xyz);
  v3_SetAnnFeatureName(a, ("PMI " + std::to_string(i)).c_str());
  v3_SetAnnRefPlane(a, plane);
  v3_SetAnnColor(a, 0.1, 0.2, 0.3, 1.0);
  v3_SetAnnRelElem3(a, &face, 1);
}

// The leader and its terminator are both made under the same owner and then linked; the caller
// still has to attach the leader to its annotation.
GxHandle leader(GxHandle owner) {
  GxHandle l = make(V3_ANN_LEADER, owner), t = make(V3_ANN_TERM_SYMBOL, owner);
  // The count passed with these is of coordinates, not points: 6 for two points.
  const double pts[6] = {0, 0, 0, 10, 5, 0};
  v3_SetLeaderPoints(l, pts, 6);
  v3_SetTermSymbolType(t, 2);
  v3_SetLeaderTermSymbolHead(l, t);
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string path = argc > 2 ? argv[2] : "/tmp/pontrel-ann-mem.vzt";
  // Text that is no number becomes 0 and is refused here.
  if (n <= 0 || ax_inienv() != 0) return 2;
  GxbPart part;
  if (gxbCreateBoxPart("Block", nullptr, nullptr, &part) != 0) return 1;
  GxHandle plane = make(V3_ANN_PLANE, part.brep);
  // Taken after the box and the shared plane exist, so neither is counted.
  const long before = rssKb();
  for (int i = 0; i < n; ++i) {
    GxHandle owner = part.brep, face = part.faces[i % 6];
    // The default 10000 gives 3334 tolerances, 3333 dimensions and 3333 notes. As faces go round
    // by 6 and kinds by 3, a kind meets just two faces: tolerances get 0 and 3.
    switch (i % 3) {
      case 0: {
        // With the leader and terminator added below, a tolerance comes to five objects; a
        // dimension or a note comes to four.
        GxHandle g = make(V3_ANN_GDT, owner), cell = make(V3_ANN_DATA_CELL, owner), rd = make(V3_ANN_REF_DATUM, owner);
        common(g, i, plane, face);
        v3_SetGdtType(g, 5, 0);
        v3_SetGdtValue(g, 0.05, 0);
        v3_SetGdtDecimal(g, 2, 0);
        v3_SetRefDatumLabel(rd, "A");
        v3_SetDataCellRefDatum(cell, rd);
        v3_SetGdtDataCell(g, &cell, 1, 0);
        GxHandle l = leader(owner);
        v3_SetGdtLeader(g, &l, 1);
        break;
      }
      case 1: {
        GxHandle d = make(V3_ANN_DIMENSION, owner), v = make(V3_ANN_STRUCT_VALUE, owner);
        common(d, i, plane, face);
        v3_SetDimensionType(d, 1);
        v3_SetStructuredValueValue(v, 12.5);
        v3_SetStructuredValueDecimal(v, 1);
        v3_SetStructuredValueToleranceRep(v, 2);
        v3_SetStructuredValueToleranceUpper(v, 0.1);
        v3_SetStructuredValueToleranceLower(v, -0.1);
        v3_SetDimensionStructuredValue(d, v);
        // The first pass sets the R witness line, the second the L one, through a function chosen
        // by side.
        for (int side = 0; side < 2; ++side) {
          GxHandle w = make(V3_ANN_WITNESS, owner);
          const double pts[6] = {0, 0, 0, 0, 10, 0};
          v3_SetWitnessPoints(w, pts, 6);
          (side ? v3_SetDimensionWitnessL : v3_SetDimensionWitnessR)(d, w);
        }
        break;
      }
      default: {
        GxHandle note = make(V3_ANN_NOTE, owner), text = make(V3_ANN_TEXT, owner);
        common(note, i, plane, face);
        v3_SetTextString(text, "DEBURR ALL EDGES");
        v3_SetNoteLabelText(note, text);
        GxHandle l = leader(owner);
        v3_SetNoteLeader(note, &l, 1);
        break;
      }
    }
  }
  const long made = rssKb() - before;
  if (ax_WriteVzt(path.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  ax_clrall();
  // A fresh baseline: memory still resident after the clear is in it, so the next figure shows
  // only growth beyond that.
  const long cleared = rssKb();
  // The second call runs only if the first succeeded, and both must return 0 before memory is
  // read.
  if (ax_stflrd(path.c_str()) != 0 || v3_rednut() != 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const long read = rssKb() - cleared;
  std::printf("annotations  %d\n", n);
  // Figures are in kB, hence the 1024: 20000 kB over 10000 annotations is 2048 bytes each.
  std::printf("made         %8ld kB resident, %.0f bytes per annotation\n", made, made * 1024.0 / n);
  std::printf("read back    %8ld kB resident, %.0f bytes per annotation\n", read, read * 1024.0 / n);
  std::remove(path.c_str());
  return 0;
}
