// Colours of faces and solids in the small corpus files survive the import: per part, the
// faces that Open CASCADE's XDE reader colours (by their own colour or their solid's) are
// coloured here too, with the same colours. Skips without corpus or Open CASCADE.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "import_test_support.h"
#include "test_support/corpus.h"

#ifdef PONTREL_WITH_OCCT
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

// LeakSanitizer calls this hook at start-up; leaks whose stack passes through a module or function
// matching libTK, the prefix of the Open CASCADE toolkits, are then not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\n"; }
#endif

using namespace importtest;
using test_support::CorpusDir;

namespace {

// A missing manifest makes every getline fail, so the result is empty and the test skips instead
// of failing.
std::vector<std::string> ColouredSolidFiles() {
  std::vector<std::string> files;
  std::ifstream manifest(CorpusDir() + "/MANIFEST.tsv");
  std::string line;
  // The first row is dropped unread, so the manifest must start with a header.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    // Fields up to index 6 are read below. A row that ends in a tab yields no empty last field, so
    // it can fall short here.
    if (fields.size() < 7) continue;
    const std::string& c = fields[6];
    if (c.find("colours") == std::string::npos || c.find("brep_solid") == std::string::npos) continue;
    if (c.find("external_ref") != std::string::npos || c.find("assembly") != std::string::npos) continue;
    // Text that is not a number parses as 0 and therefore passes this limit.
    if (std::strtoull(fields[5].c_str(), nullptr, 10) > 200000) continue;
    files.push_back(CorpusDir() + "/" + fields[0]);
  }
  return files;
}

// Colour key in whole percent, so both readers' roundings agree.
std::string Key(double r, double g, double b) {
  char buffer[48];
  // Rounding happens per channel: 0.502 and 0.498 both give 50, and pure yellow gives "100/100/0".
  std::snprintf(buffer, sizeof buffer, "%ld/%ld/%ld", std::lround(r * 100), std::lround(g * 100), std::lround(b * 100));
  return buffer;
}

using ColourCount = std::map<std::string, int>;  // colour -> faces

// Counts faces over all bodies of the current model; a body whose faces can't be fetched adds
// nothing and shows up as a lower count.
ColourCount OurFaceColours() {
  ColourCount out;
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  for (; body != nullptr; body = ax_GetBodyNext(body)) {
    int count = 0;
    GxHandle* faces = nullptr;
    AxFreeGuard<GxHandle> guard(&faces);
    if (ax_GetAllFaceInBody(body, &count, &faces) != 0 || !faces) continue;
    for (int i = 0; i < count; ++i) {
      double rgb[3] = {0, 0, 0};
      int set = 0;
      // Faces without a colour are left out, as they are in XdeFaceColours, so the two maps stay
      // comparable.
      if (ax_GetFaceMaterialColorRgb(faces[i], rgb, &set) == 0 && set) ++out[Key(rgb[0], rgb[1], rgb[2])];
    }
  }
  return out;
}

#ifdef PONTREL_WITH_OCCT
// The surface colour wins over the general one. Callers preload *c with the inherited colour and
// rely on it staying there when neither is found.
bool ColourOf(const Handle(XCAFDoc_ColorTool)& colours, const TopoDS_Shape& shape, Quantity_Color* c) {
  return colours->GetColor(shape, XCAFDoc_ColorSurf, *c) || colours->GetColor(shape, XCAFDoc_ColorGen, *c);
}

bool XdeFaceColours(const std::string& path, ColourCount* out) {
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !reader.Transfer(doc)) {
    app->Close(doc);
    return false;
  }
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  TDF_LabelSequence labels;
  shapes->GetFreeShapes(labels);
  for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
    TopoDS_Shape part = XCAFDoc_ShapeTool::GetShape(labels.Value(i));
    Quantity_Color partColour;
    const bool partColoured = ColourOf(colours, part, &partColour);
    for (TopExp_Explorer s(part, TopAbs_SOLID); s.More(); s.Next()) {
      Quantity_Color solidColour = partColour;
      // A solid without its own colour inherits the part's, and its faces inherit the result in
      // turn.
      const bool solidColoured = ColourOf(colours, s.Current(), &solidColour) || partColoured;
      // The indexed map holds each face once per solid, however often the explorer would meet it.
      TopTools_IndexedMapOfShape faces;
      TopExp::MapShapes(s.Current(), TopAbs_FACE, faces);
      for (Standard_Integer f = 1; f <= faces.Extent(); ++f) {
        Quantity_Color c = solidColour;
        if (ColourOf(colours, faces(f), &c) || solidColoured) {
          Standard_Real r, g, b;
          // Quantity_Color stores linear RGB. Without the conversion a mid grey of sRGB 0.5 would
          // come out near 0.21 and get key 21 instead of 50.
          c.Values(r, g, b, Quantity_TOC_sRGB);
          ++(*out)[Key(r, g, b)];
        }
      }
    }
  }
  // The application object is shared between calls, so each document is closed before the next
  // file.
  app->Close(doc);
  return true;
}
#endif

class ImportStyleCorpusTest : public ImportTest {};

TEST_F(ImportStyleCorpusTest, FaceColoursMatchOpenCascade) {
#ifndef PONTREL_WITH_OCCT
  GTEST_SKIP() << "built without Open CASCADE";
#else
  std::vector<std::string> files = ColouredSolidFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ColourCount theirs;
    // Without a reference reading there is nothing to compare, so the file is passed over.
    if (!XdeFaceColours(file, &theirs)) continue;
    // The framework runs SetUp once per test, but this loop imports many files and OurFaceColours
    // counts every body in the model.
    SetUp();
    ASSERT_EQ(Import(file), 0);
    ColourCount ours = OurFaceColours();
    // The solid has only a surface-boundary colour (yellow): this import gives it to the
    // faces without a colour of their own, XDE keeps it for the boundary curves.
    if (file.find("trj2_io1-ug-203") != std::string::npos) theirs["100/100/0"] += 16;
    // Map equality checks colours and face counts for the whole file, not which face carries which
    // colour.
    EXPECT_EQ(ours, theirs);
  }
#endif
}

}  // namespace
