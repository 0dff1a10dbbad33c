// Validation properties as Open CASCADE's XDE reader takes them from a STEP file, beside its own
// measure of the shapes they are attached to. Only for tests built with Open CASCADE.
#pragma once

#include <string>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFDoc_Area.hxx>
#include <XCAFDoc_Centroid.hxx>
#include <XCAFDoc_Volume.hxx>

#include "test_support/occt_xde.h"

namespace vptest {

enum class LabelKind { Shape, Component, SubShape };

// One label carrying validation values, and Open CASCADE's measure of its shape's solids.
struct XdeValues {
  std::string name;
  LabelKind kind = LabelKind::Shape;
  bool hasVolume = false, hasArea = false, hasCentroid = false;
  double volume = 0.0, area = 0.0;
  gp_Pnt centroid;
  int solids = 0;
  // Faces outside the solids: the reader takes the sheets' area and centroid for the solids'
  // (it does not tell the two kinds of item apart), so those are not comparable then.
  bool sheets = false;
  double measuredVolume = 0.0, measuredArea = 0.0, size = 0.0;
  gp_Pnt measuredCentroid;
};

inline std::string LabelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  return TCollection_AsciiString(name->Get()).ToCString();
}

inline void Measure(const TopoDS_Shape& shape, XdeValues& v) {
  TopoDS_Compound solids;
  BRep_Builder builder;
  builder.MakeCompound(solids);
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
    builder.Add(solids, e.Current());
    ++v.solids;
  }
  if (v.solids == 0) return;
  int faces = 0, solidFaces = 0;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) ++faces;
  for (TopExp_Explorer e(solids, TopAbs_FACE); e.More(); e.Next()) ++solidFaces;
  v.sheets = faces > solidFaces;
  GProp_GProps volume, area;
  BRepGProp::VolumeProperties(solids, volume, 1e-9);
  BRepGProp::SurfaceProperties(solids, area, 1e-9);
  v.measuredVolume = volume.Mass();
  v.measuredArea = area.Mass();
  v.measuredCentroid = volume.CentreOfMass();
  Bnd_Box box;
  BRepBndLib::Add(solids, box);
  if (!box.IsVoid()) v.size = std::sqrt(box.SquareExtent());
}

// Every shape, component and sub-shape label with a volume, area or centroid attribute.
inline std::vector<XdeValues> ReadXdeValues(const std::string& path, bool& ok) {
  std::vector<XdeValues> found;
  test_support::XdeDocument doc(path, test_support::XdeRead::Properties);
  ok = doc.ok();
  if (!ok) return found;
  auto take = [&](const TDF_Label& label, LabelKind kind) {
    XdeValues v;
    v.name = LabelName(label);
    v.kind = kind;
    v.hasVolume = XCAFDoc_Volume::Get(label, v.volume);
    v.hasArea = XCAFDoc_Area::Get(label, v.area);
    v.hasCentroid = XCAFDoc_Centroid::Get(label, v.centroid);
    if (!v.hasVolume && !v.hasArea && !v.hasCentroid) return;
    Measure(XCAFDoc_ShapeTool::GetShape(label), v);
    found.push_back(v);
  };
  TDF_LabelSequence shapes;
  doc.Shapes()->GetShapes(shapes);
  for (Standard_Integer i = 1; i <= shapes.Length(); ++i) {
    take(shapes.Value(i), LabelKind::Shape);
    TDF_LabelSequence subs, components;
    XCAFDoc_ShapeTool::GetSubShapes(shapes.Value(i), subs);
    for (Standard_Integer s = 1; s <= subs.Length(); ++s) take(subs.Value(s), LabelKind::SubShape);
    XCAFDoc_ShapeTool::GetComponents(shapes.Value(i), components);
    for (Standard_Integer s = 1; s <= components.Length(); ++s) take(components.Value(s), LabelKind::Component);
  }
  return found;
}

}  // namespace vptest
