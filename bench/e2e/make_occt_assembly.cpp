// Builds an assembly of machined parts with Open CASCADE's modelling and Boolean operations and
// writes it with Open CASCADE's XDE STEP writer: the kind of file other systems send us, with
// fillets, chamfers, counterbored holes, keyways, cones, truncated spheres and torus elbows.
// Parts are placed more than once, so the file has shared representations and several
// placements per product. Every part has a name and a colour of its own, as a CAD system's
// assembly has. With "pmi" the file is AP242 and every block carries semantic PMI: a datum on its
// bottom face (A for the first block, B for the next, ..., then AA), the distance from there to
// its top face and the diameter of its first hole with their tolerances, a flatness of the top
// face and its parallelism to the datum.
// Usage: make_occt_assembly parts placements output.stp [214|242|pmi]
// Prints "parts=N placements=M solids=S volume=V" (the volume of every placed solid).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GProp_GProps.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <XCAFDimTolObjects_GeomToleranceObject.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_GeomTolerance.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

namespace {

// A fixed sequence, so that one count always gives the same file.
class Lcg {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
  }
  double Between(double lo, double hi) { return lo + (hi - lo) * Next(); }

 private:
  std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  BRepAlgoAPI_Cut cut(a, b);
  return cut.IsDone() ? cut.Shape() : a;
}

TopoDS_Shape Fuse(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  BRepAlgoAPI_Fuse fuse(a, b);
  return fuse.IsDone() ? fuse.Shape() : a;
}

// A vertical hole through z = 0 .. h at (x, y), with a counterbore from the top.
TopoDS_Shape CounterboredHole(double x, double y, double h, double r, double boreR, double boreDepth) {
  TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, -1), gp::DZ()), r, h + 2).Shape();
  TopoDS_Shape bore =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, h - boreDepth), gp::DZ()), boreR, boreDepth + 1).Shape();
  return Fuse(hole, bore);
}

// What the PMI of a block refers to: its top at z = height, and its first hole's axis.
struct BlockSizes {
  double height = 0, holeX = 0, holeY = 0;
};

// Filleted vertical edges and chamfered top edges, holes counterbored from the top.
TopoDS_Shape Block(Lcg& rnd, BlockSizes* sizes) {
  double l = rnd.Between(40, 80), w = rnd.Between(30, 50), h = rnd.Between(12, 25);
  TopoDS_Shape box = BRepPrimAPI_MakeBox(l, w, h).Shape();
  BRepFilletAPI_MakeFillet fillet(box);
  for (TopExp_Explorer e(box, TopAbs_EDGE); e.More(); e.Next()) {
    TopoDS_Edge edge = TopoDS::Edge(e.Current());
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(edge, v1, v2);
    gp_Pnt p1 = BRep_Tool::Pnt(v1), p2 = BRep_Tool::Pnt(v2);
    if (std::fabs(p1.X() - p2.X()) < 1e-9 && std::fabs(p1.Y() - p2.Y()) < 1e-9) fillet.Add(rnd.Between(2, 5), edge);
  }
  TopoDS_Shape shape = fillet.IsDone() || (fillet.Build(), fillet.IsDone()) ? fillet.Shape() : box;
  int holes = 2 + static_cast<int>(rnd.Next() * 3);
  *sizes = {h, l / (holes + 1), w / 2};
  for (int i = 0; i < holes; ++i) {
    double x = l * (i + 1) / (holes + 1);
    shape = Cut(shape, CounterboredHole(x, w / 2, h, rnd.Between(2, 3.5), rnd.Between(4, 5.5), rnd.Between(2, 4)));
  }
  // A chamfer on the top face's long edges.
  BRepFilletAPI_MakeChamfer chamfer(shape);
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
  for (int i = 1; i <= edgeFaces.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edgeFaces.FindKey(i));
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(edge, v1, v2);
    if (v1.IsNull() || v2.IsNull()) continue;
    gp_Pnt p1 = BRep_Tool::Pnt(v1), p2 = BRep_Tool::Pnt(v2);
    bool topLong = std::fabs(p1.Z() - h) < 1e-6 && std::fabs(p2.Z() - h) < 1e-6 && std::fabs(p1.Y() - p2.Y()) < 1e-9 &&
                   std::fabs(p1.X() - p2.X()) > l / 2;
    if (topLong && edgeFaces(i).Extent() > 0) chamfer.Add(1.0, 1.0, edge, TopoDS::Face(edgeFaces(i).First()));
  }
  chamfer.Build();
  return chamfer.IsDone() ? chamfer.Shape() : shape;
}

// A disc with a hub, a keyway in the bore and a bolt circle.
TopoDS_Shape Flange(Lcg& rnd) {
  double r = rnd.Between(30, 60), t = rnd.Between(6, 12), hubR = r * 0.45, hubH = rnd.Between(10, 20);
  double bore = hubR * 0.5;
  TopoDS_Shape shape = Fuse(BRepPrimAPI_MakeCylinder(r, t).Shape(),
                            BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, t), gp::DZ()), hubR, hubH).Shape());
  shape = Cut(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -1), gp::DZ()), bore, t + hubH + 2).Shape());
  double keyW = bore * 0.4;
  shape = Cut(shape, BRepPrimAPI_MakeBox(gp_Pnt(bore - 1, -keyW / 2, -1), bore * 0.3 + 1, keyW, t + hubH + 2).Shape());
  int bolts = 4 + 2 * static_cast<int>(rnd.Next() * 3);
  double boltR = (r + hubR) / 2, holeR = rnd.Between(2.5, 4.5);
  for (int i = 0; i < bolts; ++i) {
    double a = 2 * M_PI * i / bolts;
    shape = Cut(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(boltR * std::cos(a), boltR * std::sin(a), -1), gp::DZ()),
                                                holeR, t + 2)
                           .Shape());
  }
  return shape;
}

// A stepped shaft with conical ends and a cross hole.
TopoDS_Shape Shaft(Lcg& rnd) {
  double r1 = rnd.Between(8, 15), r2 = r1 * rnd.Between(0.6, 0.85), l1 = rnd.Between(40, 90), l2 = rnd.Between(20, 50);
  double cone = rnd.Between(3, 8);
  TopoDS_Shape shape = BRepPrimAPI_MakeCylinder(r1, l1).Shape();
  shape = Fuse(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, l1), gp::DZ()), r2, l2).Shape());
  shape = Fuse(shape, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 0, l1 + l2), gp::DZ()), r2, r2 * 0.5, cone).Shape());
  shape = Fuse(shape, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 0, 0), -gp::DZ()), r1, r1 * 0.6, cone).Shape());
  double z = l1 * rnd.Between(0.3, 0.7);
  shape = Cut(shape,
              BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-r1 - 1, 0, z), gp::DX()), r1 * 0.3, 2 * r1 + 2).Shape());
  return shape;
}

// A sphere cut flat top and bottom, with a through hole.
TopoDS_Shape TruncatedSphere(Lcg& rnd) {
  double r = rnd.Between(10, 25), cutTop = r * rnd.Between(0.5, 0.8), cutBottom = r * rnd.Between(0.4, 0.8);
  TopoDS_Shape shape = BRepPrimAPI_MakeSphere(r).Shape();
  shape = Cut(shape, BRepPrimAPI_MakeBox(gp_Pnt(-r - 1, -r - 1, cutTop), 2 * r + 2, 2 * r + 2, r).Shape());
  shape = Cut(shape, BRepPrimAPI_MakeBox(gp_Pnt(-r - 1, -r - 1, -cutBottom - r), 2 * r + 2, 2 * r + 2, r).Shape());
  shape = Cut(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -r - 1), gp::DZ()), r * 0.25, 2 * r + 2).Shape());
  return shape;
}

// A quarter-torus pipe elbow with its bore, and straight stubs at both ends.
TopoDS_Shape Elbow(Lcg& rnd) {
  double bend = rnd.Between(30, 60), r = bend * rnd.Between(0.2, 0.35), bore = r * 0.7, stub = rnd.Between(5, 15);
  TopoDS_Shape shape = BRepPrimAPI_MakeTorus(gp_Ax2(), bend, r, M_PI / 2).Shape();
  shape = Fuse(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(bend, 0, 0), -gp::DY()), r, stub).Shape());
  shape = Fuse(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, bend, 0), -gp::DX()), r, stub).Shape());
  TopoDS_Shape hole = BRepPrimAPI_MakeTorus(gp_Ax2(), bend, bore, M_PI / 2).Shape();
  hole = Fuse(hole, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(bend, 1, 0), -gp::DY()), bore, stub + 2).Shape());
  hole = Fuse(hole, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, bend, 0), -gp::DX()), bore, stub + 2).Shape());
  return Cut(shape, hole);
}

// A colour of its own for each of up to 2^24 parts: the index times an odd number modulo 2^24 is
// a different 24-bit value for every index, read as red, green and blue bytes.
Quantity_Color PartColour(int part) {
  const std::uint32_t rgb = (static_cast<std::uint32_t>(part) * 2654435761u) & 0xffffffu;
  return Quantity_Color((rgb >> 16) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, Quantity_TOC_RGB);
}

// The first face of the shape on the plane z = height (normal along z).
TopoDS_Face PlaneAt(const TopoDS_Shape& shape, double height) {
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    BRepAdaptor_Surface surface(TopoDS::Face(e.Current()));
    if (surface.GetType() != GeomAbs_Plane) continue;
    const gp_Pln pln = surface.Plane();
    if (std::fabs(std::fabs(pln.Axis().Direction().Z()) - 1) < 1e-9 && std::fabs(pln.Location().Z() - height) < 1e-7)
      return TopoDS::Face(e.Current());
  }
  return TopoDS_Face();
}

// The hole about the vertical axis through (x, y): of the cylinders there (the hole and its
// counterbore), the narrowest.
TopoDS_Face HoleAt(const TopoDS_Shape& shape, double x, double y, double* radius) {
  TopoDS_Face hole;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    BRepAdaptor_Surface surface(TopoDS::Face(e.Current()));
    if (surface.GetType() != GeomAbs_Cylinder) continue;
    const gp_Cylinder cylinder = surface.Cylinder();
    const gp_Pnt at = cylinder.Location();
    if (std::fabs(std::fabs(cylinder.Axis().Direction().Z()) - 1) < 1e-9 && std::fabs(at.X() - x) < 1e-7 &&
        std::fabs(at.Y() - y) < 1e-7 && (hole.IsNull() || cylinder.Radius() < *radius)) {
      hole = TopoDS::Face(e.Current());
      *radius = cylinder.Radius();
    }
  }
  return hole;
}

// A datum's letters: A to Z, then AA to ZZ, and so on. Open CASCADE's writer makes one datum of
// all those of a file with the same letters, whatever part they are on, so each block has its own.
std::string DatumLetters(int index) {
  std::string letters;
  for (int n = index + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

// The semantic PMI of a block (see the top of the file); false when a face it refers to is not
// found.
bool AddBlockPmi(const Handle(XCAFDoc_ShapeTool)& shapes, const Handle(XCAFDoc_DimTolTool)& pmi, const TDF_Label& part,
                 const TopoDS_Shape& shape, const BlockSizes& sizes, const std::string& datumLetters) {
  double holeRadius = 0;
  const TopoDS_Face bottom = PlaneAt(shape, 0), top = PlaneAt(shape, sizes.height);
  const TopoDS_Face hole = HoleAt(shape, sizes.holeX, sizes.holeY, &holeRadius);
  if (bottom.IsNull() || top.IsNull() || hole.IsNull()) return false;
  const TDF_Label bottomL = shapes->AddSubShape(part, bottom), topL = shapes->AddSubShape(part, top);
  const TDF_Label holeL = shapes->AddSubShape(part, hole);
  if (bottomL.IsNull() || topL.IsNull() || holeL.IsNull()) return false;

  const TDF_Label datumL = pmi->AddDatum();
  Handle(XCAFDimTolObjects_DatumObject) datum = new XCAFDimTolObjects_DatumObject();
  datum->SetName(new TCollection_HAsciiString(datumLetters.c_str()));
  datum->SetPosition(1);
  XCAFDoc_Datum::Set(datumL)->SetObject(datum);
  TDF_LabelSequence datumFaces;
  datumFaces.Append(bottomL);
  pmi->SetDatum(datumFaces, datumL);

  auto dimension = [&](XCAFDimTolObjects_DimensionType type, double value, double tolerance) {
    Handle(XCAFDimTolObjects_DimensionObject) object = new XCAFDimTolObjects_DimensionObject();
    object->SetType(type);
    object->SetValue(value);
    object->SetUpperTolValue(tolerance);
    object->SetLowerTolValue(-tolerance);
    const TDF_Label label = pmi->AddDimension();
    XCAFDoc_Dimension::Set(label)->SetObject(object);
    return label;
  };
  pmi->SetDimension(bottomL, topL,
                    dimension(XCAFDimTolObjects_DimensionType_Location_LinearDistance, sizes.height, 0.1));
  pmi->SetDimension(holeL, dimension(XCAFDimTolObjects_DimensionType_Size_Diameter, 2 * holeRadius, 0.02));

  auto tolerance = [&](XCAFDimTolObjects_GeomToleranceType type, double value) {
    Handle(XCAFDimTolObjects_GeomToleranceObject) object = new XCAFDimTolObjects_GeomToleranceObject();
    object->SetType(type);
    object->SetValue(value);
    const TDF_Label label = pmi->AddGeomTolerance();
    XCAFDoc_GeomTolerance::Set(label)->SetObject(object);
    pmi->SetGeomTolerance(topL, label);
    return label;
  };
  tolerance(XCAFDimTolObjects_GeomToleranceType_Flatness, 0.05);
  pmi->SetDatumToGeomTol(datumL, tolerance(XCAFDimTolObjects_GeomToleranceType_Parallelism, 0.1));
  return true;
}

double Volume(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props);
  return props.Mass();
}

int Solids(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape solids;
  TopExp::MapShapes(shape, TopAbs_SOLID, solids);
  return solids.Extent();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s parts placements output.stp [214|242|pmi]\n", argv[0]);
    return 2;
  }
  const int parts = std::atoi(argv[1]);
  const int placements = std::atoi(argv[2]);
  const std::string output = argv[3];
  const std::string protocol = argc > 4 ? argv[4] : "214";
  if (parts < 1 || parts > (1 << 24) || placements < parts) {
    std::fprintf(stderr, "need 1 to 2^24 parts and as many placements as parts or more\n");
    return 2;
  }
  if (protocol != "214" && protocol != "242" && protocol != "pmi") {
    std::fprintf(stderr, "the protocol is 214, 242 or pmi (AP242 with semantic PMI), not '%s'\n", protocol.c_str());
    return 2;
  }
  const bool withPmi = protocol == "pmi";

  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  Handle(XCAFDoc_DimTolTool) pmi = XCAFDoc_DocumentTool::DimTolTool(doc->Main());

  Lcg rnd;
  TDF_Label assembly = tool->NewShape();
  TDataStd_Name::Set(assembly, "MACHINE");
  std::vector<TDF_Label> partLabels;
  std::vector<double> partVolumes;
  std::vector<int> partSolids;
  static const char* kFamily[] = {"BLOCK", "FLANGE", "SHAFT", "BALL", "ELBOW"};
  for (int i = 0; i < parts; ++i) {
    int family = i % 5;
    TopoDS_Shape shape;
    BlockSizes block;
    switch (family) {
      case 0: shape = Block(rnd, &block); break;
      case 1: shape = Flange(rnd); break;
      case 2: shape = Shaft(rnd); break;
      case 3: shape = TruncatedSphere(rnd); break;
      default: shape = Elbow(rnd); break;
    }
    TDF_Label label = tool->AddShape(shape, false);
    TDataStd_Name::Set(label, (std::string(kFamily[family]) + "_" + std::to_string(i + 1)).c_str());
    colours->SetColor(label, PartColour(i), XCAFDoc_ColorSurf);
    if (withPmi && family == 0 && !AddBlockPmi(tool, pmi, label, shape, block, DatumLetters(i / 5))) {
      std::fprintf(stderr, "part %d: a face its PMI refers to is missing\n", i + 1);
      return 1;
    }
    partLabels.push_back(label);
    partVolumes.push_back(Volume(shape));
    partSolids.push_back(Solids(shape));
  }

  // Every part once, then the rest of the placements spread over the parts.
  double volume = 0;
  long solids = 0;
  int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(placements))));
  for (int p = 0; p < placements; ++p) {
    int part = p < parts ? p : static_cast<int>(rnd.Next() * parts);
    gp_Trsf move;
    move.SetRotation(gp_Ax1(gp_Pnt(), gp_Dir(rnd.Between(-1, 1), rnd.Between(-1, 1), 1)), rnd.Between(0, 2 * M_PI));
    gp_Trsf shift;
    shift.SetTranslation(gp_Vec(200.0 * (p % columns), 200.0 * (p / columns), 0));
    tool->AddComponent(assembly, partLabels[part], TopLoc_Location(shift * move));
    volume += partVolumes[part];
    solids += partSolids[part];
  }
  tool->UpdateAssemblies();

  // The controller registers the setting; the writer's model takes its schema when it is made.
  STEPCAFControl_Controller::Init();
  Interface_Static::SetCVal("write.step.schema", protocol == "214" ? "AP214IS" : "AP242DIS");
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  writer.SetDimTolMode(true);
  if (!writer.Transfer(doc, STEPControl_AsIs) || writer.Write(output.c_str()) != IFSelect_RetDone) {
    std::fprintf(stderr, "writing %s failed\n", output.c_str());
    return 1;
  }
  std::printf("parts=%d placements=%d solids=%ld volume=%.9g\n", parts, placements, solids, volume);
  return 0;
}
