#include "test_support/occt_read.h"

#include <algorithm>
#include <sstream>

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>

namespace test_support {

OcctShape ReadShape(const std::string& path) {
  OcctShape r;
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return r;
  Interface_CheckIterator checks = reader.WS()->ModelCheckList(Standard_False);
  for (checks.Start(); checks.More(); checks.Next()) r.fails += checks.Value()->NbFails();
  if (r.fails) {
    std::ostringstream log;
    reader.PrintCheckLoad(log, Standard_True, IFSelect_ItemsByEntity);
    r.failLog = log.str();
  }
  reader.TransferRoots();
  TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return r;
  r.loaded = true;
  r.valid = BRepCheck_Analyzer(shape).IsValid();
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) ++r.faces;
  for (TopExp_Explorer e(shape, TopAbs_SHELL); e.More(); e.Next()) ++r.shells;
  for (TopExp_Explorer e(shape, TopAbs_EDGE, TopAbs_FACE); e.More(); e.Next()) ++r.freeEdges;
  for (TopExp_Explorer e(shape, TopAbs_VERTEX, TopAbs_EDGE); e.More(); e.Next()) ++r.freeVertices;
  GProp_GProps area;
  BRepGProp::SurfaceProperties(shape, area, 1e-10);
  r.area = area.Mass();
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
    ++r.solids;
    GProp_GProps volume;
    BRepGProp::VolumeProperties(e.Current(), volume, 1e-10);
    r.volume += volume.Mass();
    const gp_Pnt c = volume.CentreOfMass();
    r.centres.push_back({c.X(), c.Y(), c.Z()});
  }
  return r;
}

namespace {

std::string LabelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  TCollection_AsciiString ascii(name->Get());
  return ascii.ToCString();
}

}  // namespace

OcctProducts ReadProducts(const std::string& path) {
  OcctProducts view;
  {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return view;
    std::ostringstream log;
    reader.PrintCheckLoad(log, Standard_False, IFSelect_ItemsByEntity);
    Interface_CheckIterator checks = reader.WS()->ModelCheckList(Standard_False);
    for (checks.Start(); checks.More(); checks.Next())
      view.checkMessages += checks.Value()->NbWarnings() + checks.Value()->NbFails();
    view.checkLog = log.str();
  }
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !reader.Transfer(doc)) {
    app->Close(doc);
    return view;
  }
  view.loaded = true;
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  TDF_LabelSequence labels;
  tool->GetShapes(labels);
  view.shapes = labels.Length();
  for (int i = 1; i <= labels.Length(); ++i) view.names.push_back(LabelName(labels.Value(i)));
  std::sort(view.names.begin(), view.names.end());
  TDF_LabelSequence free;
  tool->GetFreeShapes(free);
  view.freeShapes = free.Length();
  for (int i = 1; i <= free.Length(); ++i) {
    TDF_LabelSequence comps;
    tool->GetComponents(free.Value(i), comps, Standard_True);
    view.components += comps.Length();
  }
  app->Close(doc);
  return view;
}

}  // namespace test_support
