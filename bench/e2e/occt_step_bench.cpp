// Open CASCADE as its users run it on a STEP file: through XDE (STEPCAFControl_Reader and
// _Writer, colours, names, layers and GD&T on), one file to another, so that a whole run of this
// program pairs with a whole run of STEP2vzt or vzt2STEP.
//   read FILE [OUT.xbf]  the STEP file into an XDE document, saved in Open CASCADE's own binary
//                        format when OUT is given (as STEP2vzt saves its .vzt)
//   write IN.xbf OUT     the saved document written as STEP (as vzt2STEP writes its .vzt)
//   measure FILE         the STEP file's solids and their volume (plain reader, no timing)
// read and write print one line "occt <mode> shapes=N read=S transfer=S save=S seconds=S cpu=C":
// the wall seconds of each step and the whole run's processor time, for a look at where it went;
// the benchmarks time the whole process from outside.
#include <BRepGProp.hxx>
#include <BinXCAFDrivers.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <PCDM_StoreStatus.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int Shapes(const Handle(TDocStd_Document)& doc) {
  TDF_LabelSequence free;
  XCAFDoc_DocumentTool::ShapeTool(doc->Main())->GetFreeShapes(free);
  return free.Length();
}

int Measure(const char* file) {
  STEPControl_Reader reader;
  if (reader.ReadFile(file) != IFSelect_RetDone) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 1;
  }
  reader.TransferRoots();
  int solids = 0;
  double volume = 0;
  for (TopExp_Explorer e(reader.OneShape(), TopAbs_SOLID); e.More(); e.Next(), ++solids) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(e.Current(), props);
    volume += props.Mass();
  }
  std::printf("solids=%d volume=%.9g\n", solids, volume);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "measure" && argc == 3) return Measure(argv[2]);
  if (!((mode == "read" && (argc == 3 || argc == 4)) || (mode == "write" && argc == 4))) {
    std::fprintf(stderr, "usage: occt_step_bench read FILE [OUT.xbf] | write IN.xbf OUT | measure FILE\n");
    return 2;
  }
  const auto start = Clock::now();
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  BinXCAFDrivers::DefineFormat(app);
  Handle(TDocStd_Document) doc;
  double readS = 0, transferS = 0, saveS = 0;
  if (mode == "read") {
    app->NewDocument("BinXCAF", doc);
    STEPCAFControl_Reader reader;
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    reader.SetLayerMode(true);
    reader.SetGDTMode(true);
    auto t = Clock::now();
    if (reader.ReadFile(argv[2]) != IFSelect_RetDone) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    readS = Since(t);
    t = Clock::now();
    if (!reader.Transfer(doc)) {
      std::fprintf(stderr, "cannot transfer %s\n", argv[2]);
      return 1;
    }
    transferS = Since(t);
    if (argc == 4) {
      t = Clock::now();
      if (app->SaveAs(doc, TCollection_ExtendedString(argv[3])) != PCDM_SS_OK) {
        std::fprintf(stderr, "cannot save %s\n", argv[3]);
        return 1;
      }
      saveS = Since(t);
    }
  } else {
    auto t = Clock::now();
    if (app->Open(TCollection_ExtendedString(argv[2]), doc) != PCDM_RS_OK) {
      std::fprintf(stderr, "cannot open %s\n", argv[2]);
      return 1;
    }
    readS = Since(t);
    // The document does not keep the schema of the file it came from: AP242 when it holds GD&T
    // (AP214 cannot carry it semantically), else AP214, as the models of the benchmarks are.
    TDF_LabelSequence dimTol;
    XCAFDoc_DocumentTool::DimTolTool(doc->Main())->GetDimensionLabels(dimTol);
    TDF_LabelSequence tolerances;
    XCAFDoc_DocumentTool::DimTolTool(doc->Main())->GetGeomToleranceLabels(tolerances);
    // The controller registers the setting; the writer's model takes its schema when it is made.
    STEPCAFControl_Controller::Init();
    Interface_Static::SetCVal("write.step.schema",
                              dimTol.IsEmpty() && tolerances.IsEmpty() ? "AP214IS" : "AP242DIS");
    STEPCAFControl_Writer writer;
    writer.SetColorMode(true);
    writer.SetNameMode(true);
    writer.SetLayerMode(true);
    writer.SetDimTolMode(true);
    t = Clock::now();
    if (!writer.Transfer(doc, STEPControl_AsIs)) {
      std::fprintf(stderr, "cannot transfer %s\n", argv[2]);
      return 1;
    }
    transferS = Since(t);
    t = Clock::now();
    if (writer.Write(argv[3]) != IFSelect_RetDone) {
      std::fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
    saveS = Since(t);
  }
  std::printf("occt %s shapes=%d read=%.3f transfer=%.3f save=%.3f seconds=%.3f cpu=%.3f\n", mode.c_str(),
              Shapes(doc), readS, transferS, saveS, Since(start), double(std::clock()) / CLOCKS_PER_SEC);
  // Left to the process's end, as a program that writes its file and ends leaves it.
  return 0;
}
