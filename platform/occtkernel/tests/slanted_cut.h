#pragma once
// Shapes for the measure tests: a solid cut by a box turned about a slanted axis, whose bottom
// face lies at `bottom` before the turn. The cut leaves an ellipse on a cylinder or cone, a
// circle tilted to a sphere's axis and a quartic on a torus: Open CASCADE fits their parameter
// curves as B-splines of many short spans.
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax1.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>

inline TopoDS_Shape CutAslant(const TopoDS_Shape& s, double bottom) {
  gp_Trsf t;
  t.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 1, 0)), 0.6);
  const TopoDS_Shape box =
      BRepBuilderAPI_Transform(BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, bottom), 40, 40, 30).Shape(), t, true).Shape();
  return BRepAlgoAPI_Cut(s, box).Shape();
}
