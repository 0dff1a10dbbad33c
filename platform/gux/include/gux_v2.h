#pragma once
// Version-2 (body) model of the neutral model: bodies, volumes, shells, faces, loops, edges,
// vertices, curves, surfaces, isolated geometry, infinite lines, datum axes, feature groups,
// and their presentation (colour, layer, layer text, display attributes, opacity).
//
// Conventions: every function returns 0 on success and a non-zero code on failure, with its
// results in out-parameters (left untouched on failure), except where noted. Arrays and texts
// handed out are released by the caller with ax_free. NURBS pointers read from the model stay
// owned by the model. A null handle or a handle of the wrong kind is a failure, never a crash.
//
// Model rules worth knowing:
// - Ids live per body. A creator given an id that is already taken by an element of the same
//   kind, or -1, gives the element the next free id instead of failing.
// - The first loop of a face is its outer loop. ax_CreateFullBoundaryFace builds that loop
//   from the four borders of the surface's parameter rectangle.
// - A shell made with closed flag -1 is closed when every edge its faces use (degenerate ones
//   aside) is used exactly twice; a volume is solid when it has shells and all are closed.
// - Isolated elements are derived: edges used by no loop, faces in no shell, trimmed surfaces
//   carrying no face, vertices bounding no edge.
// - ax_delfac mode 1 also removes what only the face used (its trimmed surface and surface,
//   edges no other loop uses and their free vertices), so nothing of it remains as loose
//   geometry; other modes remove the face, its uses and its loops only.
#include <cstdint>
#include "gux_types.h"

// ---------------------------------------------------------------------------------------------
// Codes

// Element types reported by ax_GetElementType.
enum GxElementType : unsigned char {
  GX_ET_VERTEX = 0,
  GX_ET_POINT = 1,        // point element carried by a vertex
  GX_ET_EDGE = 2,
  GX_ET_EDGE_USE = 3,     // uv-curve: use of an edge in a loop
  GX_ET_SURFACE = 4,
  GX_ET_LOOP = 5,
  GX_ET_FACE = 6,
  GX_ET_FACE_USE = 7,
  GX_ET_SHELL = 8,
  GX_ET_VOLUME = 9,
  GX_ET_BODY = 10,
  GX_ET_CURVE = 11,
  GX_ET_TRIMMED_SURFACE = 12,
  GX_ET_ATTRIBUTE = 14,   // feature group, datum axis, infinite line, note, user attribute, ...
  GX_ET_ASSEMBLY = 16,
};

// Attribute types reported by ax_GetAttrType.
enum : int {
  GX_ATTR_AXIS = 1,
  GX_ATTR_INFINITE_LINE = 10,
  GX_ATTR_CAMERA = 26,
  GX_ATTR_FEATURE_GROUP = 50,
  GX_ATTR_NOTE = 60,
  GX_ATTR_USER_ATTRIBUTE = 61,
  GX_ATTR_ELEMENT_PROPERTY = 62,
  GX_ATTR_ANNOTATION = 30001,
  GX_ATTR_CAPTURE = 30026,
};

// Display attribute kinds of the ax_Get/Set...DispAttr functions.
enum : int { GX_DISP_VISIBLE = 1, GX_DISP_FONT = 3, GX_DISP_WIDTH = 4 };

// Where the colour of a face or curve came from, so that a writer can give it back where the
// source had it. Unknown: made before the mark existed, or by a caller that does not say.
enum : int {
  GX_COLOUR_SOURCE_UNKNOWN = 0,
  GX_COLOUR_SOURCE_OWN = 1,        // the element's own
  GX_COLOUR_SOURCE_INHERITED = 2,  // shown in the colour of what holds it (its volume or body)
  GX_COLOUR_SOURCE_GEOMETRY = 3,   // given to the curve's geometry, not to the edge (curves only)
};

// Walk kinds of ax_DoForAllPB / ax_DoForAllWithDataPB.
enum : int {
  GX_WALK_VERTICES = 0,
  GX_WALK_EDGES = 2,
  GX_WALK_FACES = 6,
  GX_WALK_SHELLS = 8,
  GX_WALK_VOLUMES = 9,
  GX_WALK_TRIMMED_SURFACES = 10,
  GX_WALK_BODIES = 31,
};

// The 144-byte colour record. kind: 0 none, 1 RGB (c[0..2]), 2 opacity only (c[0]),
// 3 and 4 RGB (c[0..2]) and opacity (c[3]). Functions take it as an untyped pointer so that
// callers may keep their own 144-byte buffers.
struct GxColorRecord {
  std::int32_t kind;
  std::int32_t reserved;
  double c[4];
  unsigned char rest[104];
};
static_assert(sizeof(GxColorRecord) == 144, "colour record is 144 bytes");

// Walker callbacks.
typedef int (*GxElementWalkFn)(GxHandle element, void* arg1, void* arg2);
typedef int (*GxDataWalkFn)(GxHandle element, void* data);

// ---------------------------------------------------------------------------------------------
// Bodies

int ax_GetModelFirstBody(GxHandle model, GxHandle* body);
GxHandle ax_GetBodyNext(GxHandle body);                      // returns directly; null at the end
int ax_SetCurrentBody(GxHandle body);
int ax_GetCurrentBody(GxHandle* body);
int ax_GetBodyName(GxHandle body, char* buffer256);
int ax_SetBodyName(GxHandle body, const char* name);
int ax_SetBodyType(GxHandle body, int type);
int ax_GetBodyOrgCadId(GxHandle body, int* cadId);
int ax_IsEmptyBody(GxHandle body, int* empty);
// Removes a body and everything in it from the model (the handle stays harmless).
int ax_DeleteBody(GxHandle body);

// Counts and collections of a body.
int ax_GetBodyVolumeNum(GxHandle body, int* count);
int ax_GetBodyFaceNum(GxHandle body, int* count);
int ax_GetBodyEdgeNum(GxHandle body, int* count);
int ax_GetAllVolume(GxHandle body, int* count, GxHandle** volumes);
int ax_GetAllFaceInBody(GxHandle body, int* count, GxHandle** faces);
int ax_GetAllEdgeInBody(GxHandle body, int* count, GxHandle** edges);
int ax_GetAllIsoEdge(GxHandle body, int* count, GxHandle** edges);       // edges used by no loop
int ax_GetAllIsoFace(GxHandle body, int* count, GxHandle** faces);       // faces in no shell
int ax_GetAllIsoTSur(GxHandle body, int* count, GxHandle** tsurs);       // trimmed surfaces of no face
int ax_GetAllIsoVertex(GxHandle body, int* count, GxHandle** vertices);  // vertices of no edge
// How many elements each of the four queries above would list, from one walk of the body.
struct GxIsolatedNum {
  int faces = 0, tsurs = 0, edges = 0, vertices = 0;
};
int ax_GetBodyIsolatedNum(GxHandle body, GxIsolatedNum* num);
int ax_GetAllTopFeatureGroup(GxHandle body, int* count, GxHandle** groups);
int ax_GetAllInfiniteLineInModel(int* count, GxHandle** lines);
// Whether a body may hold reference geometry: trimmed surfaces or edges of reference status 1
// (datum planes and axes) or infinite lines. *may is 0 only when it surely holds none. A body
// not loaded is told from its section without being loaded; when its section does not tell
// (damaged), the body is loaded to tell, except in a read phase of the model, which forbids
// the load: then 2, and *may is left as it was, for the caller to ask once the phase is over.
int ax_BodyMayHoldReferenceGeometry(GxHandle body, int* may);

// Ids: volume (9) and shell (8) indexes, and any element type for the largest id in use.
int ax_GetBodyMaxElementIndex(GxHandle body, int elementType, long* maxIndex);
int ax_SearchElementByIdInBody(GxHandle body, int elementType, long id, GxHandle* element);
int ax_getidx(GxHandle element, long* id);
int ax_ckshid(long id, GxHandle* shell, GxHandle body, GxHandle volume);   // 0 = id taken
int ax_ckvxid(long id, GxHandle* vertex, int layer, int visible);          // 0, vertex or null
int ax_ckegid(long id, GxHandle* edge, int layer, int visible);            // 0, edge or null
int ax_ckfcid(long id, GxHandle* face);                                    // 0, face or null
int ax_mxegid2(GxHandle bodyOrModel, long* maxId);
int ax_mxvxid2(GxHandle bodyOrModel, long* maxId);

// Generic element queries.
int ax_GetElementType(GxHandle element, unsigned char* type);
int ax_GetElementBody(GxHandle element, GxHandle* body);
int ax_GetVertexBody(GxHandle vertex, GxHandle* body);
int ax_GetElementRelatedVolume(GxHandle element, GxHandle* volume);
// kind 1: the feature groups that hold the element; elements may be null for a count only.
int ax_GetAllElement(GxHandle element, int kind, int* count, GxHandle** elements);

// Walkers with progress: the callback gets each element of the kind; a non-zero callback
// result stops the walk and is returned.
int ax_DoForAllPB(GxHandle body, int kind, GxElementWalkFn fn, void* arg1, void* arg2, int progressMax);
int ax_DoForAllWithDataPB(GxHandle model, int kind, GxDataWalkFn fn, int reserved1, void* data,
                          int reserved2, int progressMax);

// ---------------------------------------------------------------------------------------------
// Volumes and shells

// id: volume index; -1 asks for the next free one. reserved values are accepted and ignored.
int ax_addvol2(GxHandle body, long id, int layer, int visible, int lineFont, int reserved,
               double reserved1, double reserved2, const char* name, GxHandle* volume);
int ax_addvol3(GxHandle body, long id, int layer, int visible, int reserved, const void* colorRecord,
               double reserved1, double reserved2, const char* name, GxHandle* volume);
int ax_GetBodyFirstVolume(GxHandle body, GxHandle* volume);
int ax_GetVolNextInBody(GxHandle volume, GxHandle* next);                  // circular
int ax_GetVolName2(GxHandle volume, int bufferSize, int* length, char* buffer);
int ax_GetVolOpenClose(GxHandle volume, int* closed);  // 1 solid (all shells closed), 0 sheet
int ax_GetVolAllShell(GxHandle volume, int* count, GxHandle** shells);
int ax_GetVolFirstShell(GxHandle volume, GxHandle* shell);

// Adds a shell to the volume of the current body with the given index. closed: 1 / 0 / -1.
int ax_addshl(long volumeIndex, long id, int closed, GxHandle* shell);
int ax_GetShellNextInVolume(GxHandle shell, GxHandle* next);               // circular
int ax_GetShellOpenClose(GxHandle shell, int* closed);
int ax_IsClosedShell(GxHandle shell, int* closed);
int ax_GetShellAllTFace(GxHandle shell, int* count, GxHandle** faceUses);

// ---------------------------------------------------------------------------------------------
// Faces, face uses, trimmed surfaces, surfaces

// shell null: an isolated face of the current body.
int ax_addfac3(GxHandle shell, GxHandle tsur, long id, int orientation, int layer, int visible,
               int reserved, int lineFont, const void* colorRecord, GxHandle* face);
int ax_addtfc(GxHandle face, GxHandle shell, int direction, GxHandle* faceUse);
int ax_CreateFullBoundaryFace(const double* tolerances, GxHandle tsur, GxHandle* face);
int ax_delfac(int mode, GxHandle face);
int ax_GetTFaceFace(GxHandle faceUse, GxHandle* face);
int ax_GetTFaceDirection(GxHandle faceUse, int* direction);
int ax_GetFaceFirstTFace(GxHandle face, GxHandle* faceUse);
int ax_GetBodyFirstFace(GxHandle body, GxHandle* face);
int ax_GetFaceNextInBody(GxHandle face, GxHandle* next);                   // circular
int ax_GetFaceTSur(GxHandle face, GxHandle* tsur);
int ax_GetFaceName(GxHandle face, int bufferSize, int* length, char* buffer, int* set);
int ax_SetFaceName(GxHandle face, const char* name);
int ax_GetFaceAllLoop(GxHandle face, int* count, GxHandle** loops);        // first = outer
int ax_GetFaceSurfGeometryPtr(GxHandle face, LmSurface** surface);
int ax_GetFaceAllAroundEdge(GxHandle face, int* count, GxHandle** edges);
int ax_GetFaceAllConnectedFaces(GxHandle face, int* count, GxHandle** faces);
int ax_GetEdgesAllConnectedFaces(int edgeCount, const GxHandle* edges, int reserved, int* count,
                                 GxHandle** faces);

int ax_cretsr(long id, GxHandle surface, GxHandle* tsur);
int ax_GetTSurSurface(GxHandle tsur, GxHandle* surface);
int ax_GetSurfTSur(GxHandle surface, GxHandle* tsur);
int ax_GetTSurReferenceStatus(GxHandle tsur, int* status);
int ax_SetTSurReferenceStatus(GxHandle tsur, int status);
int ax_stdsrf(const double* tolerances, GxHandle tsur);

// The model keeps its own copy of the NURBS surface.
int ax_cresrf(int layer, int visible, int reserved, int colorId, int lineFont, const LmSurface* nurbs,
              GxHandle* surface);
int ax_GetSurfGeometryPtr(GxHandle surface, LmSurface** nurbs);

// ---------------------------------------------------------------------------------------------
// Loops and edge uses

int ax_addlop2(GxHandle face, long id, GxHandle* loop);
int ax_SetLoopType(GxHandle loop, int type);        // 0 outer, 1 inner, -1 left to the model
int ax_GetLoopType(GxHandle loop, int* type);
int ax_dellop(int mode, GxHandle loop);             // the loop must be empty unless mode is 1
int ax_GetLoopNextInFace(GxHandle loop, GxHandle* next);                   // circular
int ax_PushFront(GxHandle loop, GxHandle face, int listKind);              // listKind 4: loops
int ax_RemoveFromList(GxHandle loop, int listKind, long* reserved);

// pcurveKind 4: a 2D NURBS is given (order, count, knots[count+order], homogeneous control
// points of four doubles each); 0: none.
int ax_adduv2(GxHandle tsur, GxHandle edge, int reserved1, int direction, int reserved2, int pcurveKind,
              int order, int count, const double* knots, const double* controlPoints, GxHandle* edgeUse);
int ax_atlpuv2(GxHandle loop, GxHandle edgeUse);
int ax_GetLoopFirstUvc(GxHandle loop, GxHandle* edgeUse);
int ax_GetUvcNextInLoop(GxHandle edgeUse, GxHandle* next);                 // circular
int ax_GetUvcEdge(GxHandle edgeUse, GxHandle* edge);
int ax_GetUvcDirectionFlag(GxHandle edgeUse, int* direction);
int ax_GetUvc2DCurveGeometryPtr(GxHandle edgeUse, int* set, LmCurve** curve);

// ---------------------------------------------------------------------------------------------
// Edges, curves, vertices, points

// The model keeps its own copy of the NURBS curve.
int ax_crecrv2(int layer, int visible, int reserved, const void* colorRecord, int lineFont, int widthClass,
               int degenerate, const LmCurve* nurbs, GxHandle* curve);
int ax_creedg(long id, GxHandle curve, GxHandle* edge);
int ax_GetEdgeCurve(GxHandle edge, GxHandle* curve);
int ax_GetEdgeGeometryPtr(GxHandle edgeOrCurve, LmCurve** nurbs);
int ax_GetCurveType(GxHandle curve, int* type);     // analytic kind of the NURBS (1 line, 3 circle)
int ax_GetCurveDegenerate(GxHandle edgeOrCurve, int* degenerate);  // 1: collapsed to a point (a pole)
int ax_GetEdgeStartVertex(GxHandle edge, GxHandle* vertex);
int ax_GetEdgeEndVertex(GxHandle edge, GxHandle* vertex);
int ax_AttachVertexToEdge(GxHandle edge, GxHandle start, GxHandle end);
int ax_CreateVertexForEdge(const double* tolerances, GxHandle edge);
int ax_GetEdgeReferenceStatus(GxHandle edge, int* status);
int ax_SetEdgeReferenceStatus(GxHandle edge, int status);

int ax_addvtx(long id, int layer, int visible, int reserved1, int reserved2, int colorId, const double* xyz,
              GxHandle* vertex);
int ax_GetVertexGeometry(GxHandle vertex, double* xyz);
int ax_GetVertexPoint(GxHandle vertex, GxHandle* point);

// ---------------------------------------------------------------------------------------------
// Infinite lines, datum axes, feature groups

int ax_CreateInfiniteLine(long id, GxHandle body, const char* name, const double* point,
                          const double* direction, GxHandle* line);
int ax_GetInfiniteLineData(GxHandle line, char** name, double* point, double* direction);

// owner: a body or any element (the axis joins the owner's attributes, type 1).
int v3_CreateAxis(GxHandle owner, int reserved1, long id, int visible, int reserved2, int lineFont,
                  const void* colorRecord, int widthClass, const char* name, const double* origin,
                  const double* x, const double* y, const double* z, GxHandle* axis);
int ax_GetAxisName(GxHandle axis, char* buffer256);
int ax_GetAxisOrigin(GxHandle axis, double* origin);
int ax_GetAxisVector(GxHandle axis, int kind, double* vector);  // kind 0 X, 1 Y, 2 Z

int ax_CreateFeatureGroup(long id, GxHandle body, int type, int count, const GxHandle* elements,
                          const char* name, GxHandle* group);
int ax_GetFeatureGroupType(GxHandle group, int* type);
int ax_GetFeatureGroupName(GxHandle group, char** name);
int ax_GetFeatureGroupUserDefinedTypeName(GxHandle group, char** name);
// kinds: one element type byte per child (a nested group is 14).
int ax_GetFeatureGroupChildren(GxHandle group, int* count, unsigned char** kinds, GxHandle** children);

// ---------------------------------------------------------------------------------------------
// Presentation

// Layers (layer number, layer text: an allocated copy, or failure when none is set).
int ax_GetVolLayer(GxHandle volume, int* layer);
int ax_SetVolLayer(GxHandle volume, int layer);
int ax_GetVolLayerText(GxHandle volume, char** text);
int ax_SetVolLayerText(GxHandle volume, const char* text);
int ax_GetFaceLayer(GxHandle face, int* layer);
int ax_SetFaceLayer(GxHandle face, int layer);
int ax_GetFaceLayerText(GxHandle face, char** text);
int ax_SetFaceLayerText(GxHandle face, const char* text);
int ax_GetSurfLayer(GxHandle surface, int* layer);
int ax_SetSurfLayer(GxHandle surface, int layer);
int ax_GetSurfLayerText(GxHandle surface, char** text);
int ax_SetSurfLayerText(GxHandle surface, const char* text);
int ax_GetCurveLayer(GxHandle curve, int* layer);
int ax_SetCurveLayer(GxHandle curve, int layer);
int ax_GetCurveLayerText(GxHandle curve, char** text);
int ax_SetCurveLayerText(GxHandle curve, const char* text);
int ax_SetEdgeLayer(GxHandle edge, int layer);
int ax_SetEdgeLayerText(GxHandle edge, const char* text);
int ax_GetVertexLayer(GxHandle vertex, int* layer);
int ax_SetVertexLayer(GxHandle vertex, int layer);
int ax_GetVertexLayerText(GxHandle vertex, char** text);
int ax_SetVertexLayerText(GxHandle vertex, const char* text);
int ax_GetInfiniteLineLayer(GxHandle line, int* layer);
int ax_SetInfiniteLineLayer(GxHandle line, int layer);
int ax_GetAxisLayer(GxHandle axis, int* layer);
int ax_SetAxisLayer(GxHandle axis, int layer);
int ax_GetAxisLayerText(GxHandle axis, char** text);
int ax_SetAxisLayerText(GxHandle axis, const char* text);
// Hidden through its layer: 1 when an element is hidden because the layer it is on is, not by
// itself (volumes, faces, surfaces, curves, vertices; 0 otherwise). The setter refuses other
// element kinds with 1 and a value other than 0 or 1 with 2.
int ax_GetElementLayerHidden(GxHandle element, int* hidden);
int ax_SetElementLayerHidden(GxHandle element, int hidden);
// Further layers: an element listed on several layers keeps the first as its layer and the
// others here, each a number (0 or more) and a text (may be empty), in the order added (volumes,
// faces, surfaces, curves, vertices; other kinds have none and refuse the adder with 1). Adding
// the element's own layer or a layer already listed (same number and text) changes nothing;
// a negative number is refused with 2. The getter's text is an allocated copy; an index out of
// range gives 2.
int ax_AddElementExtraLayer(GxHandle element, int layer, const char* text);
int ax_GetElementExtraLayerCount(GxHandle element, int* count);
int ax_GetElementExtraLayer(GxHandle element, int index, int* layer, char** text);

// Display attributes (kinds GX_DISP_*; points: 1 visibility, 3 marker).
int ax_GetVolDispAttr(GxHandle volume, int kind, int* value);
int ax_GetFaceDispAttr(GxHandle face, int kind, int* value);
int ax_GetSurfDispAttr(GxHandle surface, int kind, int* value);
int ax_GetCurveDispAttr(GxHandle curve, int kind, int* value);
int ax_GetInfiniteLineDispAttr(GxHandle line, int kind, int* value);
int ax_SetInfiniteLineDispAttr(GxHandle line, int kind, int value);
int ax_GetPointDispAttr(GxHandle point, int kind, int* value);
int ax_SetPointDispAttr(GxHandle point, int kind, int value);
int ax_GetAxisAttribute(GxHandle axis, int kind, int* value);    // kind 2: visibility

// Colours: rgb receives three doubles in 0..1; set is 1 when the element has a colour.
int ax_GetVolMaterialColorRgb(GxHandle volume, double* rgb, int* set);
int ax_GetFaceMaterialColorRgb(GxHandle face, double* rgb, int* set);
int ax_SetFaceMaterialColor(GxHandle face, const void* colorRecord);
int ax_GetSurfMaterialColorRgb(GxHandle surface, double* rgb, int* set);
int ax_SetSurfMaterialColor(GxHandle surface, const void* colorRecord);
int ax_GetCurveMaterialColorRgb(GxHandle curve, double* rgb, int* set);
int ax_GetPointMaterialColorRgb(GxHandle point, double* rgb, int* set);
int ax_SetPointMaterialColor(GxHandle point, const void* colorRecord);
int ax_GetInfiniteLineMaterialColorRgb(GxHandle line, double* rgb, int* set);
int ax_SetInfiniteLineMaterialColor(GxHandle line, const void* colorRecord);
int ax_GetAxisMaterialColorRgb(GxHandle axis, double* rgb, int* set);
// Colour source (GX_COLOUR_SOURCE_*); a setter refuses a value outside them with 2.
int ax_GetFaceColorSource(GxHandle face, int* source);
int ax_SetFaceColorSource(GxHandle face, int source);
int ax_GetCurveColorSource(GxHandle curve, int* source);
int ax_SetCurveColorSource(GxHandle curve, int source);
// Colour record of the boundary a volume or face is drawn with, beside its fill colour; all
// zero (none) by default. Other elements have none: 1.
int ax_GetElementBoundaryColor(GxHandle element, void* colorRecord);
int ax_SetElementBoundaryColor(GxHandle element, const void* colorRecord);

// Opacity in 0..1 (1 opaque); set is 1 when the colour record carries one.
int ax_GetVolOpacity(GxHandle volume, double* opacity, int* set);
int ax_GetFaceOpacity(GxHandle face, double* opacity, int* set);
int ax_GetSurfOpacity(GxHandle surface, double* opacity, int* set);

// Palette: a colour id encodes a percent RGB triple exactly (id = r*10201 + g*101 + b).
int ConvertRgbToId(int redPercent, int greenPercent, int bluePercent, int* colorId);
int ax_ConvertVzt2ColorIdToMaterialColorRgb(int colorId, void* colorRecord);
int ax_GetElementDefaultColor(int elementType, int* colorId);
