#pragma once
// Annotations (PMI) of the component model: one store read by the export and written by the
// import. Conventions as in gux_v3.h, and for every annotation getter a trailing set flag: a
// value is there only when the result is 0 and the flag is non-zero; when it is not set the
// out value is left as the caller preset it. Texts and arrays handed out are released with
// ax_free. Decisions on what the functions mean are in docs/annotations.md.
#include "gux_types.h"

// Annotation types.
enum : int {
  V3_ANN_PLANE = 1, V3_ANN_LEADER = 2, V3_ANN_TEXT = 3, V3_ANN_TEXT_PROP = 4, V3_ANN_WITNESS = 7,
  V3_ANN_TERM_SYMBOL = 8, V3_ANN_STRUCT_VALUE = 9, V3_ANN_DATA_CELL = 10, V3_ANN_GRAPHIC_ELEM = 12,
  V3_ANN_REF_DATUM = 15, V3_ANN_VALUE = 16, V3_ANN_RESTRICTED_ZONE = 17,
  V3_ANN_NOTE = 100, V3_ANN_DATUM = 101, V3_ANN_DATUM_TARGET = 102, V3_ANN_ROUGHNESS = 103,
  V3_ANN_GDT = 104, V3_ANN_DIMENSION = 105, V3_ANN_LOCATOR = 106, V3_ANN_SPOT_WELD = 107,
  V3_ANN_LINE_WELD = 108, V3_ANN_FREE_SYMBOL = 110, V3_ANN_TABLE = 111,
  V3_ANN_GRAPHIC_PMI = 198, V3_ANN_NOT_SUPPORTED = 199,
};
// Tolerance rows are indexed 0 .. V3_ANN_MAX_ROWS - 1.
constexpr int V3_ANN_MAX_ROWS = 256;

// ---------------------------------------------------------------------------------------------
// The accessor pair of every annotation field of the table, by its shape:
//   INT     int v3_GetX(h, int* value, int* set)                 int v3_SetX(h, int value)
//   REAL    int v3_GetX(h, double* value, int* set)              int v3_SetX(h, double value)
//   XYZ     int v3_GetX(h, double xyz[3], int* set)              int v3_SetX(h, const double xyz[3])
//   TEXT    int v3_GetX(h, char** text, int* length, int* set)   int v3_SetX(h, const char* text)
//   POINTS  int v3_GetX(h, int* count, double** coords, int* set) int v3_SetX(h, const double*, int count)
//   REF     int v3_GetX(h, GxHandle* annotation, int* set)       int v3_SetX(h, GxHandle annotation)
//   LIST    int v3_GetX(h, int* count, GxHandle** list, int* set) int v3_SetX(h, const GxHandle*, int count)
// Rows of a geometric tolerance: the getter takes the row after the handle, the setter takes
// it last: v3_GetGdtValue(h, row, &value, &set), v3_SetGdtValue(h, value, row).
// Counts of coordinates are 3 x points. A reference setter takes null to clear.
#define GUX_ANN_DECL_INT(Api) int v3_Get##Api(GxHandle, int*, int*); int v3_Set##Api(GxHandle, int);
#define GUX_ANN_DECL_REAL(Api) int v3_Get##Api(GxHandle, double*, int*); int v3_Set##Api(GxHandle, double);
#define GUX_ANN_DECL_XYZ(Api) int v3_Get##Api(GxHandle, double*, int*); int v3_Set##Api(GxHandle, const double*);
#define GUX_ANN_DECL_TEXT(Api) \
  int v3_Get##Api(GxHandle, char**, int*, int*); int v3_Set##Api(GxHandle, const char*);
#define GUX_ANN_DECL_POINTS(Api) \
  int v3_Get##Api(GxHandle, int*, double**, int*); int v3_Set##Api(GxHandle, const double*, int);
#define GUX_ANN_DECL_REF(Api) int v3_Get##Api(GxHandle, GxHandle*, int*); int v3_Set##Api(GxHandle, GxHandle);
#define GUX_ANN_DECL_LIST(Api) \
  int v3_Get##Api(GxHandle, int*, GxHandle**, int*); int v3_Set##Api(GxHandle, const GxHandle*, int);
#define GUX_ANN_RDECL_INT(Api) int v3_Get##Api(GxHandle, int, int*, int*); int v3_Set##Api(GxHandle, int, int);
#define GUX_ANN_RDECL_REAL(Api) \
  int v3_Get##Api(GxHandle, int, double*, int*); int v3_Set##Api(GxHandle, double, int);
#define GUX_ANN_RDECL_TEXT(Api) \
  int v3_Get##Api(GxHandle, int, char**, int*, int*); int v3_Set##Api(GxHandle, const char*, int);
#define GUX_ANN_RDECL_REF(Api) \
  int v3_Get##Api(GxHandle, int, GxHandle*, int*); int v3_Set##Api(GxHandle, GxHandle, int);
#define GUX_ANN_RDECL_LIST(Api) \
  int v3_Get##Api(GxHandle, int, int*, GxHandle**, int*); int v3_Set##Api(GxHandle, const GxHandle*, int, int);
#define GUX_KIND(K, code, since)
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
#define GUX_ANN(K, S, name, Api, init) GUX_ANN_DECL_##S(Api)
#define GUX_ANN_ROW(K, S, name, Api, init) GUX_ANN_RDECL_##S(Api)
#define GUX_ANN_OWN(K, S, name, init)
#include "gux_ann_fields.def"
#include "gux_ann_fields_end.inc"

// ---------------------------------------------------------------------------------------------
// Creation and kinds
// Owner: a component representation or occurrence tree (the element owner), or the model.
// Annotations (100 and up) are listed among the owner's attributes (type 30001); sub-objects
// (types 1-17) only belong to it.
int v3_CreateAnnotation3(int type, GxHandle owner, GxHandle* annotation);
int v3_CreateAnnotation(int type, GxHandle model, GxHandle* annotation);
int v3_GetAnnType(GxHandle annotation, int* type, int* set);
int v3_GetAnnotationOwner(GxHandle annotation, GxHandle* owner);
// 1 for every stored annotation of a known type (100 and up).
int v3_IsCompletedCompositeAnnotation(GxHandle annotation, int* flag);
int v3_IsAnnNote(GxHandle annotation, int* flag);
int v3_IsAnnDatum(GxHandle annotation, int* flag);
int v3_IsAnnDatumTarget(GxHandle annotation, int* flag);
int v3_IsAnnRoughness(GxHandle annotation, int* flag);
int v3_IsAnnGdt(GxHandle annotation, int* flag);
int v3_IsAnnDimension(GxHandle annotation, int* flag);
int v3_IsAnnLocator(GxHandle annotation, int* flag);
int v3_IsAnnSpotWeld(GxHandle annotation, int* flag);
int v3_IsAnnLineWeld(GxHandle annotation, int* flag);
int v3_IsAnnGraphicDataPmi(GxHandle annotation, int* flag);

// ---------------------------------------------------------------------------------------------
// Common data (annotations and graphic elements)
// r, g, b and opacity are kept within [0, 1] (clamped); the opacity getter's preset stays when
// no colour was set.
int v3_GetAnnColor(GxHandle annotation, double* r, double* g, double* b, double* opacity, int* set);
int v3_SetAnnColor(GxHandle annotation, double r, double g, double b, double opacity);
// Line type and thickness of a graphic element: the annotation's own (v3_SetAnnLineType ...).
int v3_GetAnnPolylineType(GxHandle element, int* type, int* set);
int v3_GetAnnPolylineThicknessType(GxHandle element, int* type, int* set);
// Related elements: components, occurrences, elements, element references (annotations,
// leaders, witness lines). The setter replaces the list.
int v3_SetAnnRelElem3(GxHandle annotation, const GxHandle* elements, int count);
// The annotation's own related elements followed by those of its leaders and witness lines,
// each once.
int v3_GetAnnAllRelElem3(GxHandle annotation, int* count, GxHandle** elements, int* set);
// Version-2 view of the same list: element references are given as the elements they name.
int v3_SetAnnRelElem(GxHandle annotation, const GxHandle* elements, int count);
int v3_GetAnnRelElem(GxHandle annotation, int* count, GxHandle** elements, int* set);
// A pattern of features: the annotation's own related elements grouped into features, feature i
// being the elements from offsets[i] up to offsets[i + 1] (count - 1 features). The offsets
// ascend within the own related elements, set before them; an empty list clears the pattern,
// and so does a related-element list too short for it.
int v3_SetAnnPatternFeatureOffsets(GxHandle annotation, const int* offsets, int count);
int v3_GetAnnPatternFeatureOffsets(GxHandle annotation, int* count, int** offsets, int* set);

// ---------------------------------------------------------------------------------------------
// Reference plane: the matrix (16 doubles, row by row) takes a model point to plane
// coordinates along U, V and U x V from the origin, U and V made orthonormal (U kept).
int v3_GetProjectionMatrixOntoRefPlane(GxHandle annotation, double matrix[16]);

// ---------------------------------------------------------------------------------------------
// Leaders of each annotation type that has them, and polyline points of leaders and witness
// lines.
int v3_GetNoteLeader(GxHandle note, int* count, GxHandle** leaders, int* set);
int v3_SetNoteLeader(GxHandle note, const GxHandle* leaders, int count);
int v3_GetDatumLeader(GxHandle datum, int* count, GxHandle** leaders, int* set);
int v3_SetDatumLeader(GxHandle datum, const GxHandle* leaders, int count);
int v3_GetDatumTargetLeader(GxHandle target, int* count, GxHandle** leaders, int* set);
int v3_SetDatumTargetLeader(GxHandle target, const GxHandle* leaders, int count);
int v3_GetRoughnessLeader(GxHandle roughness, int* count, GxHandle** leaders, int* set);
int v3_SetRoughnessLeader(GxHandle roughness, const GxHandle* leaders, int count);
int v3_GetGdtLeader(GxHandle gdt, int* count, GxHandle** leaders, int* set);
int v3_SetGdtLeader(GxHandle gdt, const GxHandle* leaders, int count);
int v3_GetLocatorLeader(GxHandle locator, int* count, GxHandle** leaders, int* set);
int v3_SetLocatorLeader(GxHandle locator, const GxHandle* leaders, int count);
int v3_GetLineWeldLeader(GxHandle weld, int* count, GxHandle** leaders, int* set);
int v3_SetLineWeldLeader(GxHandle weld, const GxHandle* leaders, int count);
int v3_GetPolylinePoints(GxHandle leaderOrWitness, int* count, double** coords, int* set);

// ---------------------------------------------------------------------------------------------
// Geometric tolerances
// Rows: the highest row index set + 1.
int v3_GetGdtNumRows(GxHandle gdt, int* rows, int* set);
// The zone type of the first of its leaders that has one.
int v3_GetGdtZoneType(GxHandle gdt, int* zoneType, int* set);
// Row first spans length rows (reserved: 0).
int v3_SetGdtRowSpan(GxHandle gdt, int length, int reserved, int first);
int v3_GetGdtRowSpan(GxHandle gdt, int first, int* length, int* set);
// A data cell's reference datums, in order of adding; the setter adds one.
int v3_SetDataCellRefDatum(GxHandle cell, GxHandle refDatum);
int v3_GetDataCellRefDatum(GxHandle cell, int* count, GxHandle** refDatums, int* set);

// ---------------------------------------------------------------------------------------------
// Graphic data: elements (type 12) of an annotation, added one by one, and their raw polylines
// and polygon set.
int v3_SetGraphicDataElem(GxHandle annotation, const GxHandle* elements, int count);
int v3_GetGraphicDataElem(GxHandle annotation, int* count, GxHandle** elements, int* set);
int v3_AddAnnRaw3DPolyline(GxHandle element, const double* coords, int count);
int v3_GetAnnRaw3DPolylineNumData(GxHandle element, int* polylines);
int v3_GetAnnRaw3DPolyline(GxHandle element, int i, double** coords, int* count);
int v3_AddAnnRaw2DPolyline(GxHandle element, const double* coords, int count);   // x, y pairs
int v3_GetAnnRaw2DPolylineNumData(GxHandle element, int* polylines);
int v3_GetAnnRaw2DPolyline(GxHandle element, int i, double** coords, int* count);
// The element takes the free-standing set over (it goes with the element); the getter hands
// out a copy, released with v3_DeleteDefaultPolygonSet; null when it has none.
int v3_SetAnnRawPolygonSet(GxHandle element, GxHandle set);
GxHandle v3_GetAnnRawPolygonSet(GxHandle element);
// The element's own set, read in place and never changed nor deleted through this handle: what a
// reader of a model nobody changes takes (a copy is a change of the model); null when it has none.
GxHandle v3_GetAnnRawPolygonSetInPlace(GxHandle element);
