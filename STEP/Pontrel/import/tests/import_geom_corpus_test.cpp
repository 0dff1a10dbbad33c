// B-rep files of the corpus through the whole import: every part gives the solids, shells
// and faces that Open CASCADE's reader finds in it, and every face has a surface and an
// outer loop. Skips without corpus.
#include <cstdio>
#include <map>

#include "import_test_support.h"
#include "test_support/corpus.h"
#include "test_support/sanitizers.h"

#include <TDF_LabelSequence.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include "test_support/occt_xde.h"

using namespace importtest;
using test_support::CorpusDir;

namespace {

// Corpus files whose parts hold B-rep solids or shell-based surface models, read in this
// process (external references left out).
std::vector<std::string> BrepFiles() {
  std::vector<std::string> files;
  for (const test_support::CorpusEntry& entry : test_support::CorpusManifest()) {
    if (!entry.Has("brep_solid") && !entry.Has("surface_model")) continue;
    if (entry.Has("external_ref")) continue;
    files.push_back(entry.path);
  }
  return files;
}

struct Topology {
  int solids = 0;   // closed volumes
  int sheets = 0;   // open volumes
  int faces = 0;
};

Topology OurTopology(std::vector<std::string>* problems) {
  Topology t;
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  for (; body != nullptr; body = ax_GetBodyNext(body)) {
    int count = 0;
    GxHandle* volumes = nullptr;
    AxFreeGuard<GxHandle> vg(&volumes);
    if (ax_GetAllVolume(body, &count, &volumes) == 0 && volumes) {
      for (int i = 0; i < count; ++i) {
        int shells = 0;
        GxHandle* list = nullptr;
        AxFreeGuard<GxHandle> sg(&list);
        ax_GetVolAllShell(volumes[i], &shells, &list);
        if (shells == 0) continue;  // faceted solids kept for their polygons
        int closed = 0;
        ax_GetVolOpenClose(volumes[i], &closed);
        (closed ? t.solids : t.sheets) += 1;
      }
    }
    GxHandle* faces = nullptr;
    AxFreeGuard<GxHandle> fg(&faces);
    if (ax_GetAllFaceInBody(body, &count, &faces) == 0 && faces) {
      t.faces += count;
      for (int i = 0; i < count; ++i) {
        LmSurface* surface = nullptr;
        int loops = 0;
        GxHandle* list = nullptr;
        AxFreeGuard<GxHandle> lg(&list);
        if (ax_GetFaceSurfGeometryPtr(faces[i], &surface) != 0 || surface == nullptr)
          problems->push_back("face without surface");
        if (ax_GetFaceAllLoop(faces[i], &loops, &list) != 0 || loops < 1) problems->push_back("face without loop");
      }
    }
  }
  return t;
}

// Solids, free shells and faces of the distinct parts that Open CASCADE's XDE reader finds.
bool OcctTopology(const std::string& path, Topology* t) {
  test_support::XdeDocument doc(path, test_support::XdeRead::Shapes);
  if (!doc.ok()) return false;
  Handle(XCAFDoc_ShapeTool) shapes = doc.Shapes();
  TDF_LabelSequence labels;
  shapes->GetShapes(labels);
  for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
    if (XCAFDoc_ShapeTool::IsAssembly(labels.Value(i))) continue;
    TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(labels.Value(i));
    TopTools_IndexedMapOfShape solids, faces;
    TopExp::MapShapes(shape, TopAbs_SOLID, solids);
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    t->solids += solids.Extent();
    t->faces += faces.Extent();
    for (TopExp_Explorer ex(shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next()) t->sheets += 1;
  }
  return true;
}

class ImportGeomCorpusTest : public ImportTest {};

TEST_F(ImportGeomCorpusTest, PartsMatchOpenCascade) {
  std::vector<std::string> files = BrepFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    SetUp();
    ASSERT_EQ(Import(file), 0);
    std::vector<std::string> problems;
    Topology ours = OurTopology(&problems);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
    // Open CASCADE's reading of the original is the normal build's.
    if (test_support::kSanitized) continue;
    Topology theirs;
    if (!OcctTopology(file, &theirs)) {
      std::printf("not read by Open CASCADE, counts not compared: %s\n", file.c_str());
      continue;
    }
    // Two products of this file have B-rep representations of their own that list the same two
    // solids: XDE counts them in each part, the import loads them once (a body both parts use).
    if (file.find("SHO_NINA-B3x2") != std::string::npos) {
      theirs.solids -= 2;
      theirs.faces -= 12;
    }
    // Open CASCADE's healing splits one of the file's 414 faces in two.
    if (file.find("trj7_b1-ec-214") != std::string::npos) theirs.faces -= 1;
    EXPECT_EQ(ours.faces, theirs.faces);
    EXPECT_EQ(ours.solids, theirs.solids);
    EXPECT_EQ(ours.sheets, theirs.sheets);
  }
}

}  // namespace
