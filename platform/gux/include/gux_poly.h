#pragma once
// Polygon (tessellated) representation of the version-3 model: polygon volumes with their
// default polygon set and faces, polyline elements and point elements, and their presentation.
//
// Numbering, all 0-based and stable: vertices, normal vectors, polygons, polygon groups, fans
// and strips of a set; loops of a polygon (0 = outer); corners of a loop; vertices and
// polylines of a polyline element. Index arrays are int64 and released with ax_free.
#include <cstdint>

#include "gux_types.h"

// Normal modes of a default polygon set (the mode it was created with):
// 0 corner normals are stored, 2 none.
constexpr int V3_POLYGON_SET_WITH_NORMALS = 0;
constexpr int V3_POLYGON_SET_NO_NORMALS = 2;

// ---------------------------------------------------------------------------------------------
// Polygon volumes and faces
int v3_CreatePolygonRepVolume(GxHandle polygonRep, GxHandle* volume);
int v3_GetPolygonRepAllVolume(GxHandle polygonRep, int* count, GxHandle** volumes);
// Gives the volume its own default polygon set (mode: normal mode above); a second call
// hands back the existing set.
int v3_InitializePolygonVolumeByDefaultPolygonSet(GxHandle volume, int mode, GxHandle* set);
int v3_GetPolygonVolumePolygonSet(GxHandle volume, GxHandle* set);
int v3_GetPolygonVolumeName(GxHandle volume, int bufferSize, int* length, char* buffer);
int v3_SetPolygonVolumeName(GxHandle volume, const char* name);
// 1 when the volume was closed in its originating system, else 0.
int v3_GetPolygonVolumeOrgOpenCloseFlag(GxHandle volume, int* flag);
int v3_GetPolygonVolumeAllFace(GxHandle volume, int* count, GxHandle** faces);

// A face stands for one polygon group of the volume's set.
int v3_CreatePolygonVolumeFace(GxHandle volume, std::int64_t group, GxHandle* face);
int v3_GetPolygonFacePolygonGroupIndex(GxHandle face, std::int64_t* group);
int v3_GetPolygonFaceVolume(GxHandle face, GxHandle* volume);
GxHandle v3_GetPolygonFaceVolume(GxHandle face);
GxHandle v3_CastPolygonFaceToElement(GxHandle face);

// ---------------------------------------------------------------------------------------------
// Default polygon sets
// A free-standing set (annotation presentation), released with v3_DeleteDefaultPolygonSet.
int v3_CreateDefaultPolygonSet(int mode, GxHandle* set);
int v3_DeleteDefaultPolygonSet(GxHandle set);
GxHandle v3_CastDefaultPolygonSetToPolygonSet(GxHandle set);

// Makes room for that many more vertices and normal vectors, so that a large tessellation is
// stored in its pools without their being regrown (and copied) on the way.
int v3_ReserveDefaultPolygonSet(GxHandle set, std::int64_t vertexCount, std::int64_t normalCount);
int v3_AddDefaultPolygonSetVertex(GxHandle set, const double xyz[3], std::int64_t* index);
int v3_AddDefaultPolygonSetVector(GxHandle set, const double xyz[3], std::int64_t* index);
// normals: one per vertex, or null. Every index must name an existing vertex or normal.
int v3_AddDefaultPolygonSetPolygon(GxHandle set, int count, const std::int64_t* vertices,
                                   const std::int64_t* normals, std::int64_t* polygon);
int v3_AddDefaultPolygonSetInnerLoopToLastPolygon(GxHandle set, int count, const std::int64_t* vertices,
                                                  const std::int64_t* normals, std::int64_t* loop);
// A fan or strip of triangleCount triangles over triangleCount + 2 vertices; it is stored as
// that many triangle polygons, listed by v3_GetPolygonSetTriFanPolygon / ...TriStripPolygon.
// Fewer than one triangle is refused.
int v3_AddDefaultPolygonSetTriFan(GxHandle set, int triangleCount, const std::int64_t* vertices,
                                  const std::int64_t* normals, std::int64_t* fan);
int v3_AddDefaultPolygonSetTriStrip(GxHandle set, int triangleCount, const std::int64_t* vertices,
                                    const std::int64_t* normals, std::int64_t* strip);
int v3_AddDefaultPolygonSetPolygonGroup(GxHandle set, int count, const std::int64_t* polygons,
                                        std::int64_t* group);

int v3_GetPolygonSetTriFanPolygon(GxHandle set, std::int64_t fan, int* count, std::int64_t** polygons);
int v3_GetPolygonSetTriStripPolygon(GxHandle set, std::int64_t strip, int* count, std::int64_t** polygons);
int v3_GetPolygonSetAllPolygonIndex(GxHandle set, int* count, std::int64_t** polygons);
int v3_GetPolygonSetAllPolygonIndexInPolygonGroup(GxHandle set, std::int64_t group, int* count,
                                                  std::int64_t** polygons);
int v3_GetPolygonSetAllLoopIndexInPolygon(GxHandle set, std::int64_t polygon, int* count, std::int64_t** loops);
int v3_GetPolygonSetAllTVertexIndexInLoop(GxHandle set, std::int64_t polygon, std::int64_t loop, int* count,
                                          std::int64_t** corners);
int v3_GetPolygonSetTVertexVertexIndex(GxHandle set, std::int64_t polygon, std::int64_t loop,
                                       std::int64_t corner, std::int64_t* vertex);
// Non-zero when the corner has no normal.
int v3_GetPolygonSetTVertexNormalVectorIndex(GxHandle set, std::int64_t polygon, std::int64_t loop,
                                             std::int64_t corner, std::int64_t* normal);
int v3_GetPolygonSetVertexCoord(GxHandle set, std::int64_t vertex, double xyz[3]);
int v3_GetPolygonSetVector(GxHandle set, std::int64_t normal, double xyz[3]);
int v3_GetPolygonSetNormalVectorMode(GxHandle set, int* mode);
// The whole mesh of a set as the set holds it, read-only and without copies, for a reader that
// walks every polygon (a call per polygon, loop and corner costs more than the walk). Valid
// until the set is changed or the model cleared. Polygon p owns the loops from
// polyLoopStart[p] to the next polygon's start (the last one to loopCount), loop l the corners
// from loopCornerStart[l] to the next loop's (the last one to cornerCount); corner c has the
// vertex cornerVertex[c] and, when c < normalCornerCount, the normal vector cornerNormal[c] (-1:
// none). Indices are as stored: a reader checks them against the counts.
struct GxPolygonSetMesh {
  const double* vertices = nullptr;  // xyz per vertex
  std::int64_t vertexCount = 0;
  const double* normals = nullptr;   // xyz per normal vector
  std::int64_t normalCount = 0;
  const std::int64_t* polyLoopStart = nullptr;
  std::int64_t polygonCount = 0;
  const std::int64_t* loopCornerStart = nullptr;
  std::int64_t loopCount = 0;
  const std::int64_t* cornerVertex = nullptr;
  std::int64_t cornerCount = 0;
  const std::int64_t* cornerNormal = nullptr;
  std::int64_t normalCornerCount = 0;
};
int v3_GetPolygonSetMesh(GxHandle set, GxPolygonSetMesh* mesh);
// Boundary loops: closed chains of the edges used by exactly one polygon, as vertex indices.
// sizes[i] is the length of loop i; vertices holds all loops one after another.
int v3_GetPolygonSetAllFreeEdgeLoops(GxHandle set, int mode, int* loopCount, int** sizes,
                                     std::int64_t** vertices);

// ---------------------------------------------------------------------------------------------
// Polyline and point elements
int v3_CreatePolygonRepPolylineElement(GxHandle polygonRep, int mode, GxHandle* element);
int v3_GetPolygonRepAllPolylineElement(GxHandle polygonRep, int* count, GxHandle** elements);
int v3_AddPolylineElementPolyline(GxHandle element, std::int64_t* polyline);
int v3_AddPolylineElementVertex(GxHandle element, const double xyz[3], std::int64_t* vertex);
int v3_AddPolylineElementVertexIndexForLastPolyline(GxHandle element, std::int64_t vertex);
int v3_GetPolylineElementAllPolylineIndex(GxHandle element, int* count, std::int64_t** polylines);
int v3_GetPolylineElementAllVertexIndex(GxHandle element, int* count, std::int64_t** vertices);
// The polyline's points as 1-based positions in the element's vertex list.
int v3_GetPolylineElementAllVertexIndexInPolyline(GxHandle element, std::int64_t polyline, int* count,
                                                  std::int64_t** positions);
int v3_GetPolylineElementVertexCoord(GxHandle element, std::int64_t vertex, double xyz[3]);

int v3_CreatePolygonRepPointElement(GxHandle polygonRep, GxHandle* element);
int v3_GetPolygonRepAllPointElement(GxHandle polygonRep, int* count, GxHandle** elements);
int v3_AddPointElementPoint(GxHandle element, const double xyz[3]);
// count points as 3 * count doubles.
int v3_GetPointElementAllPoint(GxHandle element, int* count, double** xyz);

// ---------------------------------------------------------------------------------------------
// Presentation. Layer -1 (none) by default; display 1 shown, 0 hidden; colour: 144-byte colour
// record, all zero (no colour) by default.
int v3_GetPolygonVolumeLayer(GxHandle volume, int* layer);
int v3_SetPolygonVolumeLayer(GxHandle volume, int layer);
int v3_GetPolygonVolumeDisplay(GxHandle volume, int* display);
int v3_SetPolygonVolumeDisplay(GxHandle volume, int display);
int v3_GetPolygonVolumeColor(GxHandle volume, void* colourRecord);
int v3_SetPolygonVolumeColor(GxHandle volume, const void* colourRecord);
int v3_GetPolygonFaceLayer(GxHandle face, int* layer);
int v3_SetPolygonFaceLayer(GxHandle face, int layer);
int v3_GetPolygonFaceDisplay(GxHandle face, int* display);
int v3_SetPolygonFaceDisplay(GxHandle face, int display);
int v3_GetPolygonFaceColor(GxHandle face, void* colourRecord);
int v3_SetPolygonFaceColor(GxHandle face, const void* colourRecord);
int v3_GetPolylineElementLayer(GxHandle element, int* layer);
int v3_SetPolylineElementLayer(GxHandle element, int layer);
int v3_GetPolylineElementDisplay(GxHandle element, int* display);
int v3_SetPolylineElementDisplay(GxHandle element, int display);
int v3_GetPolylineElementColor(GxHandle element, void* colourRecord);
int v3_SetPolylineElementColor(GxHandle element, const void* colourRecord);
int v3_GetPointElementLayer(GxHandle element, int* layer);
int v3_SetPointElementLayer(GxHandle element, int layer);
int v3_GetPointElementDisplay(GxHandle element, int* display);
int v3_SetPointElementDisplay(GxHandle element, int display);
int v3_GetPointElementColor(GxHandle element, void* colourRecord);
int v3_SetPointElementColor(GxHandle element, const void* colourRecord);
