#pragma once
// Small models for tests, in a few lines and without files. Everything is made through the
// library's own creation functions, in the current model (ax_GetModel), as an import would.
//
//   GxbPart part;        gxbCreateBoxPart("Block", nullptr, nullptr, &part);
//   GxbAssembly asm_;    gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &asm_);
//   GxHandle camera;     gxbAddCamera(asm_.tree, "Front", &camera);
#include "gux_types.h"

// A part whose B-rep holds one closed box volume: 8 vertices (ids 1-8), 12 line edges
// (ids 101-112), 6 planar faces (ids 201-206) on one closed shell; the geometry is NURBS of the
// geometry library tagged as lines and planes.
struct GxbPart {
  GxHandle component = nullptr;
  GxHandle brep = nullptr;          // component representation (B-rep)
  GxHandle body = nullptr;          // its version-2 body
  GxHandle volume = nullptr;
  GxHandle shell = nullptr;
  GxHandle tree = nullptr;          // occurrence tree; not attached to the model
  GxHandle vertices[8] = {};
  GxHandle edges[12] = {};
  GxHandle faces[6] = {};
};

// Corner and sizes default to the origin and a 10 x 20 x 30 box.
int gxbCreateBoxPart(const char* name, const double corner[3], const double size[3], GxbPart* part);
// The same in two steps: the part's component alone, and later its B-rep with the box. Bodies
// are written to a file in the order they were made, parts converted in the order their
// components were: parts given their B-reps in another order than they were made have their
// bodies used out of the file's order.
int gxbCreatePartComponent(const char* name, GxbPart* part);
int gxbAddBoxBrep(const char* name, const double corner[3], const double size[3], GxbPart* part);

// An assembly placing the part twice, with instances "1" and "2" at the given transforms
// (16 doubles row by row, translation in the last column; null = identity). Its tree is
// attached to the model as a top tree.
struct GxbAssembly {
  GxHandle component = nullptr;
  GxHandle representation = nullptr;
  GxHandle tree = nullptr;
  GxHandle instances[2] = {};
};
int gxbCreateAssemblyOfTwo(const char* name, const GxbPart& part, const double first[16], const double second[16],
                           GxbAssembly* assembly);

// A parallel camera looking at the origin from +z (eye (0,0,100), target (0,0,0), window
// 80 x 60), owned by a component, representation or tree.
int gxbAddCamera(GxHandle owner, const char* name, GxHandle* camera);

// A capture (attribute 30026) with its category text (normally "capture").
int gxbAddCapture(GxHandle owner, const char* name, const char* category, GxHandle* capture);

// A polygon representation equal to the part's B-rep with one closed volume: the box as 8
// vertices and 12 triangles, one polygon group and polygon face per B-rep face, each face
// linked to its B-rep face (attribute 1000061 with "$Id").
int gxbAddPolygonBox(const GxbPart& part, GxHandle* polygonRep, GxHandle* volume);

// Appends a layer filter to the model; its index is its position.
int gxbAddLayerFilter(const char* name, GxHandle* filter);

// The appearance of a B-rep element (volume, face, surface, curve or point) as a read file
// would give it: the 144-byte colour record (null: unchanged), visibility (1 shown, 0 hidden),
// line font (points: marker type) and line width (curves); -1 leaves a value unchanged.
int gxbSetAppearance(GxHandle element, const void* colourRecord, int visible, int lineFont, int width);

// The material name of a volume, as a read file would give it.
int gxbSetVolumeMaterial(GxHandle volume, const char* material);

// A component's target file name, as a read file would give it.
int gxbSetTargetFileName(GxHandle component, const char* name);

// The model's history as a read file would give it: the switch table it was made under (the
// given switch at the given value, every other one 0) and the CAD system it was healed for
// (-1: never healed). Non-zero for a switch number outside the table.
int gxbSetModelHistory(int switchNumber, int switchValue, int healedForCadId);
