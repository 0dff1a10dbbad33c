// Reads a STEP file with Open CASCADE and transfers every root. Prints "shapes=N solids=M
// faces=F" and exits 0 when at least one shape came out, 1 when nothing did, 2 when the file
// could not be read.
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: programs_occt_check file.stp\n");
    return 2;
  }
  STEPControl_Reader reader;
  if (reader.ReadFile(argv[1]) != IFSelect_RetDone) {
    std::printf("unreadable\n");
    return 2;
  }
  reader.TransferRoots();
  int shapes = reader.NbShapes();
  int solids = 0, faces = 0;
  for (int i = 1; i <= shapes; ++i) {
    TopoDS_Shape s = reader.Shape(i);
    for (TopExp_Explorer e(s, TopAbs_SOLID); e.More(); e.Next()) ++solids;
    for (TopExp_Explorer e(s, TopAbs_FACE); e.More(); e.Next()) ++faces;
  }
  std::printf("shapes=%d solids=%d faces=%d\n", shapes, solids, faces);
  return shapes > 0 ? 0 : 1;
}
