// Annotation functions whose signatures or meaning go beyond one field: creation, kinds,
// colour, related elements, the reference-plane projection, leaders, tolerance rows, graphic
// data. The plain field accessors are made from the table (ann_fields.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ann/ann_internal.h"
#include "gux_poly.h"
#include "gux_v3.h"
#include "v3/v3_internal.h"

namespace gux::ann {

// Checks handles and arguments, then reads or changes annotation objects in the store. An
// annotation is a shared GxAnnotation plus, for types that have one, a detail object that part<K>
// finds behind the same handle; creation makes both. Setters mark a bit in setBits beside the
// value they store, and getters report an absent value through the set flag while still returning
// 0. Some calls depend on earlier ones: related elements must be in place before the pattern
// offsets that index them. The functions in gux::ann serve the accessor templates of
// ann_internal.h as well as the code below.
GxAnnGdtRow* row(GxHandle h, int r, bool make) {
  auto* g = part<GxAnnGdt>(h);
  if (!g || r < 0 || r >= V3_ANN_MAX_ROWS) return nullptr;
  // Rows are made in order without gaps: asking for row 2 of an empty tolerance makes rows 0, 1
  // and 2. The range test above bounds the loop.
  while (make && static_cast<int>(g->rows.size()) <= r) {
    auto* row = create<GxAnnGdtRow>(h);
    if (!row) return nullptr;
    g->rows.push_back(row);
  }
  // Null covers both an index past the end and a row that is no longer alive but still takes up
  // its index.
  return r < static_cast<int>(g->rows.size()) && alive(g->rows[r]) ? g->rows[r] : nullptr;
}

// The length is optional and counts the bytes of the string without its terminator. Result 2 means
// no text could be handed out, and the length is then left alone.
int handOutText(const std::string& s, char** text, int* length) {
  *text = gux::handOutText(s);
  if (!*text) return 2;
  if (length) *length = static_cast<int>(s.size());
  return 0;
}

int handOutDoubles(const GxDoubleList& v, int* count, double** out) { return handOut(v, count, out); }

// count is the number of doubles, not of points: with per = 3, 6 values pass as two points and 7
// are refused. A null pointer is accepted only with count 0.
int checkPoints(const double* v, int count, int per) {
  if (count < 0 || count > kMaxValues || count % per != 0 || (count > 0 && !v)) return 1;
  return finiteAll(v, static_cast<std::size_t>(count)) ? 0 : 1;
}

int handOutObjects(const std::vector<GxObject*>& v, int* count, GxHandle** out) {
  return gux::v3::handOutObjects(v, count, out);
}

// Setters run this over the whole list before touching the stored one, so a single wrong entry
// leaves the old list as it was.
int checkList(const GxHandle* v, int count, int type) {
  if (count < 0 || count > kMaxValues || (count > 0 && !v)) return 1;
  for (int i = 0; i < count; ++i)
    if (!isOfType(v[i], type)) return 1;
  return 0;
}

}  // namespace gux::ann

using namespace gux;
using namespace gux::ann;

// ---- creation and kinds ----------------------------------------------------------------------
namespace {

// Returns 2 for an unknown type and 3 when an object cannot be made. Both callers have checked the
// owner and nulled *out, so a handle comes back only on full success.
int createAnnotation(int type, GxObject* owner, GxHandle* out) {
  int dk = detailKind(type);
  if (dk < 0) return 2;
  auto* a = create<GxAnnotation>(owner);
  if (!a) return 3;
  a->type = type;
  // A kind of 0 means the type has no detail; such an annotation keeps detail null, and part<K>
  // answers null for every K other than GxAnnotation.
  if (dk > 0) {
    a->detail = createKind(static_cast<std::uint16_t>(dk), a);
    if (!a->detail) return 3;
  }
  // Annotations proper are listed among the owner's attributes; sub-objects only belong to it.
  if (type >= V3_ANN_NOTE) owner->attrs.push_back(a);
  *out = a;
  return 0;
}

// False means a null flag or a handle that is not an annotation, and nothing is written then. A
// type mismatch is a valid answer: true, with *flag 0.
bool isType(GxHandle h, int type, int* flag) {
  if (!flag) return false;
  GxAnnotation* a = annotation(h);
  if (!a) return false;
  *flag = a->type == type;
  return true;
}

}  // namespace

int v3_CreateAnnotation3(int type, GxHandle owner, GxHandle* annotation) {
  gux::noteWrite(__func__);
  if (!annotation) return 1;
  *annotation = nullptr;
  // Only a GxCompRep or a GxOccTree may own an annotation made here. Result 2 is shared with the
  // unknown type that createAnnotation refuses.
  if (!cast<GxCompRep>(owner) && !cast<GxOccTree>(owner)) return 2;
  return createAnnotation(type, owner, annotation);
}

int v3_CreateAnnotation(int type, GxHandle m, GxHandle* annotation) {
  gux::noteWrite(__func__);
  if (!annotation) return 1;
  *annotation = nullptr;
  // The handle is only tested for being a model; the owner used is what model() returns.
  if (!v3::isModel(m)) return 2;
  return createAnnotation(type, model(), annotation);
}

// The type has no flag to test because creation stores it, so set is 1 for any annotation.
int v3_GetAnnType(GxHandle h, int* type, int* set) {
  GxAnnotation* a = annotation(h);
  if (!a || !type || !set) return 1;
  *type = a->type;
  *set = 1;
  return 0;
}

// Result 2 stands for a handle that is not an annotation as well as for an owner no longer alive;
// *owner is null in both cases.
int v3_GetAnnotationOwner(GxHandle h, GxHandle* owner) {
  GxAnnotation* a = annotation(h);
  if (!owner) return 1;
  *owner = nullptr;
  if (!a || !alive(a->owner)) return 2;
  *owner = a->owner;
  return 0;
}

// Relies on the numbering of types: V3_ANN_NOTE is the same boundary from which createAnnotation
// lists an annotation in the owner's attrs. A new sub-object type therefore has to be numbered
// below it. The detailKind test leaves out unknown numbers.
int v3_IsCompletedCompositeAnnotation(GxHandle h, int* flag) {
  GxAnnotation* a = annotation(h);
  if (!a || !flag) return 1;
  *flag = a->type >= V3_ANN_NOTE && detailKind(a->type) >= 0;
  return 0;
}

// Each use makes one query over isType. Asking IsAnnDatum about a note returns 0 with flag 0; a
// return of 1 means the question could not be answered at all.
#define GUX_ANN_IS(Name, type) \
  int v3_IsAnn##Name(GxHandle h, int* flag) { return isType(h, type, flag) ? 0 : 1; }
GUX_ANN_IS(Note, V3_ANN_NOTE)
GUX_ANN_IS(Datum, V3_ANN_DATUM)
GUX_ANN_IS(DatumTarget, V3_ANN_DATUM_TARGET)
GUX_ANN_IS(Roughness, V3_ANN_ROUGHNESS)
GUX_ANN_IS(Gdt, V3_ANN_GDT)
GUX_ANN_IS(Dimension, V3_ANN_DIMENSION)
GUX_ANN_IS(Locator, V3_ANN_LOCATOR)
GUX_ANN_IS(SpotWeld, V3_ANN_SPOT_WELD)
GUX_ANN_IS(LineWeld, V3_ANN_LINE_WELD)
GUX_ANN_IS(GraphicDataPmi, V3_ANN_GRAPHIC_PMI)
#undef GUX_ANN_IS

// ---- common data -----------------------------------------------------------------------------
int v3_GetAnnColor(GxHandle h, double* r, double* g, double* b, double* opacity, int* set) {
  GxAnnotation* a = annotation(h);
  if (!a || !r || !g || !b || !opacity || !set) return 1;
  *set = isSet(a, GxAnnotationBits::colour);
  // The colour bit also vouches for the opacity, since v3_SetAnnColor marks both together. When it
  // is clear, the caller's four values stay untouched.
  if (*set) {
    *r = a->colour[0];
    *g = a->colour[1];
    *b = a->colour[2];
    *opacity = a->opacity;
  }
  return 0;
}

int v3_SetAnnColor(GxHandle h, double r, double g, double b, double opacity) {
  gux::noteWrite(__func__);
  GxAnnotation* a = annotation(h);
  const double v[4] = {r, g, b, opacity};
  // Checked before anything is stored, so a refused call keeps the old colour. std::clamp would
  // not catch a NaN: it passes through unchanged.
  if (!a || !finiteAll(v, 4)) return 1;
  // Callers pass 1 - transparency, which is 2 when no transparency was given: opaque.
  for (int i = 0; i < 3; ++i) a->colour[i] = std::clamp(v[i], 0.0, 1.0);
  a->opacity = std::clamp(opacity, 0.0, 1.0);
  markSet(a, GxAnnotationBits::colour);
  markSet(a, GxAnnotationBits::opacity);
  return 0;
}

int v3_GetAnnPolylineType(GxHandle h, int* type, int* set) { return v3_GetAnnLineType(h, type, set); }
int v3_GetAnnPolylineThicknessType(GxHandle h, int* type, int* set) {
  return v3_GetAnnLineThicknessType(h, type, set);
}

// ---- related elements ------------------------------------------------------------------------
namespace {

// Keeps first-seen order and drops duplicates by a linear search, so the cost grows with the
// square of the list length.
void addOnce(std::vector<GxObject*>& out, GxObject* o) {
  if (alive(o) && std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
}

void addRelated(std::vector<GxObject*>& out, const GxAnnotation* a) {
  if (!alive(a)) return;
  for (GxObject* o : a->related) addOnce(out, o);
}

}  // namespace

int v3_SetAnnRelElem3(GxHandle h, const GxHandle* elements, int count) {
  gux::noteWrite(__func__);
  GxAnnotation* a = annotation(h);
  if (!a || count < 0 || count > kMaxValues || (count > 0 && !elements)) return 1;
  // Every element is checked before the assignment, so result 2 leaves the earlier list and its
  // pattern offsets intact.
  for (int i = 0; i < count; ++i)
    if (!alive(elements[i])) return 2;
  a->related.assign(elements, elements + count);
  // Setting an empty list clears the flag, which makes the field count as unset again.
  markSet(a, GxAnnotationBits::related, count > 0);
  // a pattern the new list cannot hold is gone
  if (!a->featureOffsets.empty() && a->featureOffsets.back() > count) {
    a->featureOffsets.clear();
    markSet(a, GxAnnotationBits::featureOffsets, false);
  }
  return 0;
}

// Stores strictly ascending offsets into the related list as it stands now, so the elements must
// be set first. Count 0 removes the pattern, and a single offset is refused.
int v3_SetAnnPatternFeatureOffsets(GxHandle h, const int* offsets, int count) {
  gux::noteWrite(__func__);
  GxAnnotation* a = annotation(h);
  if (!a || count < 0 || count == 1 || count > kMaxValues || (count > 0 && !offsets)) return 1;
  // An offset may equal the list size, as an end position. With 5 related elements {0, 2, 5}
  // passes, while {0, 2, 2} repeats a value and {0, 6} lies past the end; both return 2.
  for (int i = 0; i < count; ++i)
    if (offsets[i] < 0 || offsets[i] > static_cast<int>(a->related.size()) || (i > 0 && offsets[i] <= offsets[i - 1]))
      return 2;
  a->featureOffsets.assign(offsets, offsets + count);
  markSet(a, GxAnnotationBits::featureOffsets, count > 0);
  return 0;
}

int v3_GetAnnPatternFeatureOffsets(GxHandle h, int* count, int** offsets, int* set) {
  GxAnnotation* a = annotation(h);
  if (!a || !count || !offsets || !set) return 1;
  *set = !a->featureOffsets.empty();
  // Whether the pattern is set is read from the list itself, not from the bit; count and offsets
  // stay unwritten when it is empty.
  if (!*set) return 0;
  std::vector<int> out(a->featureOffsets.begin(), a->featureOffsets.end());
  return handOut(out, count, offsets);
}

int v3_SetAnnRelElem(GxHandle h, const GxHandle* elements, int count) {
  gux::noteWrite(__func__);
  return v3_SetAnnRelElem3(h, elements, count);
}

// Collects the annotation's own elements first, then those of its leaders and, for a dimension, of
// both witness lines, each object once. Element references are handed out as they are, not
// resolved as in v3_GetAnnRelElem.
int v3_GetAnnAllRelElem3(GxHandle h, int* count, GxHandle** elements, int* set) {
  GxAnnotation* a = annotation(h);
  if (!a || !count || !elements || !set) return 1;
  std::vector<GxObject*> out;
  addRelated(out, a);
  for (GxAnnotation* l : a->leaders) addRelated(out, l);
  if (auto* d = part<GxAnnDimension>(a)) {
    addRelated(out, d->witnessR);
    addRelated(out, d->witnessL);
  }
  *set = !out.empty();
  return *set ? handOutObjects(out, count, elements) : 0;
}

// Looks only at the annotation's own list and replaces each GxElementRef by the elements its alias
// yields. If nothing alive results, set is 0 even though the stored list has entries.
int v3_GetAnnRelElem(GxHandle h, int* count, GxHandle** elements, int* set) {
  GxAnnotation* a = annotation(h);
  if (!a || !count || !elements || !set) return 1;
  std::vector<GxObject*> out;
  for (GxObject* o : a->related) {
    if (auto* r = cast<GxElementRef>(o)) {
      for (GxObject* e : v3::aliasElements(r->alias)) addOnce(out, e);
    } else {
      addOnce(out, o);
    }
  }
  *set = !out.empty();
  return *set ? handOutObjects(out, count, elements) : 0;
}

// ---- reference plane -------------------------------------------------------------------------
int v3_GetProjectionMatrixOntoRefPlane(GxHandle h, double m[16]) {
  GxAnnotation* a = annotation(h);
  if (!a || !m) return 1;
  auto* p = isSet(a, GxAnnotationBits::refPlane) ? part<GxAnnPlane>(a->refPlane.p) : nullptr;
  if (!p) return 2;
  auto dot = [](const GxVec3& x, const GxVec3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  // The comparison is false for a NaN length, so null, NaN and infinite vectors all come back with
  // ok false.
  auto unit = [&](GxVec3 x, bool* ok) {
    double n = std::sqrt(dot(x, x));
    *ok = n > 1e-12 && std::isfinite(n);
    if (*ok)
      for (double& c : x) c /= n;
    return x;
  };
  auto crossOf = [](const GxVec3& x, const GxVec3& y) {
    return GxVec3{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  };
  bool okU = false, okN = false;
  // Builds a right-handed orthonormal frame: u keeps its direction, n is normal to the plane, and
  // v is rebuilt from both, so a skewed v is straightened. For u = (2,0,0) and v = (1,1,0), the
  // cross product (0,0,2) gives n = (0,0,1), and v becomes (0,1,0).
  GxVec3 u = unit(p->u, &okU);
  GxVec3 n = unit(crossOf(p->u, p->v), &okN);
  if (!okU || !okN) return 3;  // U null, or V null or along U
  GxVec3 v = crossOf(n, u);
  const GxVec3* rows[3] = {&u, &v, &n};
  // The matrix is row-major with the translation in m[3], m[7] and m[11]. Each is minus the axis
  // times the origin, so the plane's origin maps to zero: with the axes above and origin (1,2,3)
  // they are -1, -2 and -3.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r * 4 + c] = (*rows[r])[c];
    m[r * 4 + 3] = -dot(*rows[r], p->origin);
  }
  m[12] = m[13] = m[14] = 0.0;
  m[15] = 1.0;
  return 0;
}

// ---- leaders and polylines -------------------------------------------------------------------
#define GUX_ANN_LEADERS(Name, type)                                                              \
  int v3_Get##Name##Leader(GxHandle h, int* count, GxHandle** leaders, int* set) {              \
    return isOfType(h, type) ? v3_GetAnnLeader(h, count, leaders, set) : 1;                      \
  }                                                                                              \
  int v3_Set##Name##Leader(GxHandle h, const GxHandle* leaders, int count) {                     \
    return isOfType(h, type) ? v3_SetAnnLeader(h, leaders, count) : 1;                           \
  }
// Each pair forwards to the general leader accessors after a type check, so a handle of another
// type gives 1 and its leaders are neither read nor changed.
GUX_ANN_LEADERS(Note, V3_ANN_NOTE)
GUX_ANN_LEADERS(Datum, V3_ANN_DATUM)
GUX_ANN_LEADERS(DatumTarget, V3_ANN_DATUM_TARGET)
GUX_ANN_LEADERS(Roughness, V3_ANN_ROUGHNESS)
GUX_ANN_LEADERS(Gdt, V3_ANN_GDT)
GUX_ANN_LEADERS(Locator, V3_ANN_LOCATOR)
GUX_ANN_LEADERS(LineWeld, V3_ANN_LINE_WELD)
#undef GUX_ANN_LEADERS

int v3_GetPolylinePoints(GxHandle h, int* count, double** coords, int* set) {
  // Leaders and witness lines keep their points in different detail kinds; whatever is not a
  // leader is passed on to the witness accessor.
  if (part<GxAnnLeader>(h)) return v3_GetLeaderPoints(h, count, coords, set);
  return v3_GetWitnessPoints(h, count, coords, set);
}

// ---- geometric tolerances --------------------------------------------------------------------
int v3_GetGdtNumRows(GxHandle h, int* rows, int* set) {
  auto* g = part<GxAnnGdt>(h);
  if (!g || !rows || !set) return 1;
  *set = !g->rows.empty();
  // Counts rows made only to fill a gap too: a tolerance whose first write went to row 2 reports
  // 3.
  if (*set) *rows = static_cast<int>(g->rows.size());
  return 0;
}

int v3_GetGdtZoneType(GxHandle h, int* zoneType, int* set) {
  GxAnnotation* a = annotation(h);
  if (!part<GxAnnGdt>(h) || !zoneType || !set) return 1;
  *set = 0;
  // The zone type is stored on the leaders, so the first leader that has one decides. Using a here
  // is fine because part<GxAnnGdt>(h) is non-null only when h is an annotation.
  for (GxAnnotation* l : a->leaders)
    if (auto* d = part<GxAnnLeader>(l); d && isSet(d, GxAnnLeaderBits::zoneType)) {
      *zoneType = d->zoneType;
      *set = 1;
      break;
    }
  return 0;
}

int v3_SetGdtRowSpan(GxHandle h, int length, int, int first) {
  gux::noteWrite(__func__);
  // Written as a subtraction so that a large length cannot overflow first + length. A span that
  // ends exactly at the row limit is accepted.
  if (length < 0 || first < 0 || first >= V3_ANN_MAX_ROWS || length > V3_ANN_MAX_ROWS - first) return 1;
  return rowSet(h, first, [&](GxAnnGdtRow* r) {
    r->span = length;
    markSet(r, GxAnnGdtRowBits::span);
    return 0;
  });
}

int v3_GetGdtRowSpan(GxHandle h, int first, int* length, int* set) {
  // The lambda writes through length, and rowGet checks only set, the handle and the row index, so
  // length is tested here.
  if (!length) return 1;
  return rowGet(h, first, set, [&](GxAnnGdtRow* r) {
    *set = isSet(r, GxAnnGdtRowBits::span);
    if (*set) *length = r->span;
    return 0;
  });
}

int v3_SetDataCellRefDatum(GxHandle h, GxHandle refDatum) {
  gux::noteWrite(__func__);
  auto* c = part<GxAnnDataCell>(h);
  if (!c || !isOfType(refDatum, V3_ANN_REF_DATUM)) return 1;
  // Each call appends one datum, and the same datum given twice is stored twice.
  c->refDatums.push_back(static_cast<GxAnnotation*>(refDatum));
  markSet(c, GxAnnDataCellBits::refDatums);
  return 0;
}

int v3_GetDataCellRefDatum(GxHandle h, int* count, GxHandle** refDatums, int* set) {
  return getList(part<GxAnnDataCell>(h), &GxAnnDataCell::refDatums, GxAnnDataCellBits::refDatums, count,
                 refDatums, set);
}

// ---- graphic data ----------------------------------------------------------------------------
int v3_SetGraphicDataElem(GxHandle h, const GxHandle* elements, int count) {
  gux::noteWrite(__func__);
  GxAnnotation* a = annotation(h);
  if (!a || checkList(elements, count, V3_ANN_GRAPHIC_ELEM)) return 1;
  // The import adds one element per call: each call adds.
  for (int i = 0; i < count; ++i) a->graphics.push_back(static_cast<GxAnnotation*>(elements[i]));
  // Count 0 changes nothing here, unlike setList, where it clears the field.
  if (count > 0) markSet(a, GxAnnotationBits::graphics);
  return 0;
}

int v3_GetGraphicDataElem(GxHandle h, int* count, GxHandle** elements, int* set) {
  return getList(annotation(h), &GxAnnotation::graphics, GxAnnotationBits::graphics, count, elements, set);
}

namespace {

// Appends one polyline to a flat coordinate list and records where it starts. At least one point
// is required, so no polyline is empty and the starts strictly ascend.
int addPolyline(GxHandle h, const double* coords, int count, int per, bool threeD) {
  auto* e = part<GxAnnGraphicElem>(h);
  if (!e || count < per || checkPoints(coords, count, per)) return 1;
  GxDoubleList& v = threeD ? e->raw3d : e->raw2d;
  GxInt64List& s = threeD ? e->raw3dStart : e->raw2dStart;
  // The limit applies to all polylines of the element together, which keeps the total within int
  // range.
  if (v.size() + static_cast<std::size_t>(count) > static_cast<std::size_t>(kMaxValues)) return 2;
  // The start has to be taken before the insert, while the size is still the index of the first
  // new value. Adding 6 and then 9 values gives starts {0, 6} and 15 values in all.
  s.push_back(static_cast<std::int64_t>(v.size()));
  v.insert(v.end(), coords, coords + count);
  markSet(e, threeD ? GxAnnGraphicElemBits::raw3d : GxAnnGraphicElemBits::raw2d);
  markSet(e, threeD ? GxAnnGraphicElemBits::raw3dStart : GxAnnGraphicElemBits::raw2dStart);
  return 0;
}

// Counts polylines, one per recorded start, not coordinates.
int polylineCount(GxHandle h, int* n, bool threeD) {
  auto* e = part<GxAnnGraphicElem>(h);
  if (!e || !n) return 1;
  *n = static_cast<int>((threeD ? e->raw3dStart : e->raw2dStart).size());
  return 0;
}

int polyline(GxHandle h, int i, double** coords, int* count, bool threeD) {
  auto* e = part<GxAnnGraphicElem>(h);
  if (!e || !coords || !count) return 1;
  const GxDoubleList& v = threeD ? e->raw3d : e->raw2d;
  const GxInt64List& s = threeD ? e->raw3dStart : e->raw2dStart;
  if (i < 0 || static_cast<std::size_t>(i) >= s.size()) return 2;
  auto from = static_cast<std::size_t>(s[i]);
  // A polyline ends where the next one starts, and the last ends with the list. With starts {0, 6}
  // and 15 values, polyline 0 is [0, 6) and polyline 1 is [6, 15).
  auto to = static_cast<std::size_t>(i) + 1 < s.size() ? static_cast<std::size_t>(s[i + 1]) : v.size();
  GxDoubleList part(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
  return handOut(part, count, coords);
}

}  // namespace

// n counts doubles: four 3D points are passed as 12, and four 2D points below as 8.
int v3_AddAnnRaw3DPolyline(GxHandle h, const double* c, int n) { gux::noteWrite(__func__); return addPolyline(h, c, n, 3, true); }
int v3_AddAnnRaw2DPolyline(GxHandle h, const double* c, int n) { gux::noteWrite(__func__); return addPolyline(h, c, n, 2, false); }
int v3_GetAnnRaw3DPolylineNumData(GxHandle h, int* n) { return polylineCount(h, n, true); }
int v3_GetAnnRaw2DPolylineNumData(GxHandle h, int* n) { return polylineCount(h, n, false); }
int v3_GetAnnRaw3DPolyline(GxHandle h, int i, double** c, int* n) { return polyline(h, i, c, n, true); }
int v3_GetAnnRaw2DPolyline(GxHandle h, int i, double** c, int* n) { return polyline(h, i, c, n, false); }

// The element takes over the set itself, not a copy. It accepts a set without a volume that
// belongs to the model or already to this element, so one owned by another element is refused.
int v3_SetAnnRawPolygonSet(GxHandle h, GxHandle set) {
  gux::noteWrite(__func__);
  auto* e = part<GxAnnGraphicElem>(h);
  auto* s = cast<GxPolySet>(set);
  if (!e || !s || s->volume || (s->owner != model() && s->owner != e)) return 1;
  // The replaced set is destroyed, which ends any handle to it from v3_GetAnnRawPolygonSetInPlace.
  // The comparison with s keeps a set that is assigned again from destroying itself.
  if (alive(e->polygons.p) && e->polygons.p != s) destroy(e->polygons.p);
  s->owner = e;
  e->polygons = s;
  markSet(e, GxAnnGraphicElemBits::polygons);
  return 0;
}

// Hands out the element's own set, so changes made through it show in the annotation, and it lasts
// only until another set replaces it.
GxHandle v3_GetAnnRawPolygonSetInPlace(GxHandle h) {
  auto* e = part<GxAnnGraphicElem>(h);
  if (!e || !isSet(e, GxAnnGraphicElemBits::polygons) || !alive(e->polygons.p)) return nullptr;
  return e->polygons.p;
}

GxHandle v3_GetAnnRawPolygonSet(GxHandle h) {
  auto* e = part<GxAnnGraphicElem>(h);
  if (!e || !isSet(e, GxAnnGraphicElemBits::polygons) || !alive(e->polygons.p)) return nullptr;
  // A copy: the export gives back what it gets.
  GxHandle out = nullptr;
  if (v3_CreateDefaultPolygonSet(e->polygons->mode, &out) != 0) return nullptr;
  auto* c = static_cast<GxPolySet*>(out);
  // The whole-object assignment below also overwrites the GxObject base, so the new object's own
  // base is saved first and put back afterwards. Without that the copy would carry the identity
  // and owner of the source.
  GxObject header = *c;
  *c = *e->polygons.p;
  static_cast<GxObject&>(*c) = header;
  // The assignment copied this pointer as well; the copy must not refer to the source's volume.
  c->volume = nullptr;
  return c;
}
