#pragma once
// Inside of the annotation store: set flags, the detail object of each type, and the
// accessor templates every generated accessor is made of.
#include <cmath>
#include <type_traits>
#include <cstdint>
#include <string>

#include "gux_ann.h"
#include "store/store.h"

// Set-flag bit of each tracked field: Bits<K>::field.
#define GUX_KIND(K, code, since) struct K##Bits { enum : int {
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END kCount }; };
#define GUX_ANN(K, S, name, Api, init) name,
#define GUX_ANN_ROW(K, S, name, Api, init) name,
#define GUX_ANN_OWN(K, S, name, init) name,
#include "gux_ann_fields.def"
#include "gux_ann_fields_end.inc"

namespace gux::ann {

// Detail kind of an annotation type; 0 when the type has none, -1 for an unknown type.
int detailKind(int type);
// Set flags of an annotation kind (its tracked fields); -1 for another kind.
int flagCount(std::uint16_t kind);
// The annotation object itself (of any type), or null.
GxAnnotation* annotation(GxHandle h);
// K itself, or the detail of an annotation when it is a K.
template <class K> K* part(GxHandle h) {
  if constexpr (std::is_same_v<K, GxAnnotation>) {
    return annotation(h);
  } else {
    GxAnnotation* a = annotation(h);
    return a && a->detail ? cast<K>(a->detail) : nullptr;
  }
}
// Row r of a tolerance; made (with the rows before it) when make is set. Null past the end.
GxAnnGdtRow* row(GxHandle h, int r, bool make);

// Whether o is an annotation of the type (0: of any type) and alive.
bool isOfType(const GxObject* o, int type);
// Whether every value of the field is one the setters would have stored.
bool finiteAll(const double* p, std::size_t n);

template <class K> bool isSet(const K* o, int bit) { return (o->setBits >> bit) & 1; }
template <class K> void markSet(K* o, int bit, bool on = true) {
  if (on) o->setBits |= std::int64_t(1) << bit;
  else o->setBits &= ~(std::int64_t(1) << bit);
}

// ---- values ----------------------------------------------------------------------------------
template <class K> int getInt(K* o, std::int32_t K::*f, int bit, int* out, int* set) {
  if (!o || !out || !set) return 1;
  *set = isSet(o, bit);
  if (*set) *out = o->*f;
  return 0;
}
template <class K> int setInt(K* o, std::int32_t K::*f, int bit, int v) {
  noteWrite("setting an annotation's field");
  if (!o) return 1;
  o->*f = v;
  markSet(o, bit);
  return 0;
}
template <class K> int getReal(K* o, double K::*f, int bit, double* out, int* set) {
  if (!o || !out || !set) return 1;
  *set = isSet(o, bit);
  if (*set) *out = o->*f;
  return 0;
}
template <class K> int setReal(K* o, double K::*f, int bit, double v) {
  noteWrite("setting an annotation's field");
  if (!o || !std::isfinite(v)) return 1;
  o->*f = v;
  markSet(o, bit);
  return 0;
}
template <class K> int getXyz(K* o, GxVec3 K::*f, int bit, double* out, int* set) {
  if (!o || !out || !set) return 1;
  *set = isSet(o, bit);
  if (*set)
    for (int i = 0; i < 3; ++i) out[i] = (o->*f)[i];
  return 0;
}
template <class K> int setXyz(K* o, GxVec3 K::*f, int bit, const double* v) {
  noteWrite("setting an annotation's field");
  if (!o || !v || !finiteAll(v, 3)) return 1;
  for (int i = 0; i < 3; ++i) (o->*f)[i] = v[i];
  markSet(o, bit);
  return 0;
}
int handOutText(const std::string& s, char** text, int* length);
template <class K> int getText(K* o, GxText K::*f, int bit, char** text, int* length, int* set) {
  if (!o || !text || !set) return 1;
  *set = isSet(o, bit);
  return *set ? handOutText(o->*f, text, length) : 0;
}
template <class K> int setText(K* o, GxText K::*f, int bit, const char* v) {
  noteWrite("setting an annotation's field");
  if (!o || !v) return 1;
  o->*f = v;
  markSet(o, bit);
  return 0;
}
int handOutDoubles(const GxDoubleList& v, int* count, double** out);
// Coordinates: a multiple of 3, finite, at most kMaxValues.
constexpr int kMaxValues = 1 << 26;
int checkPoints(const double* v, int count, int per);
template <class K> int getPoints(K* o, GxDoubleList K::*f, int bit, int* count, double** out, int* set) {
  if (!o || !count || !out || !set) return 1;
  *set = isSet(o, bit);
  return *set ? handOutDoubles(o->*f, count, out) : 0;
}
template <class K> int setPoints(K* o, GxDoubleList K::*f, int bit, const double* v, int count) {
  noteWrite("setting an annotation's field");
  if (!o || checkPoints(v, count, 3)) return 1;
  (o->*f).assign(v, v + count);
  markSet(o, bit);
  return 0;
}
template <class K> int getRef(K* o, GxRef<GxAnnotation> K::*f, int bit, GxHandle* out, int* set) {
  if (!o || !out || !set) return 1;
  *set = isSet(o, bit) && alive((o->*f).p);
  if (*set) *out = (o->*f).p;
  return 0;
}
template <class K> int setRef(K* o, GxRef<GxAnnotation> K::*f, int bit, int type, GxHandle v) {
  noteWrite("setting an annotation's field");
  if (!o || (v && !isOfType(v, type))) return 1;
  (o->*f).p = static_cast<GxAnnotation*>(v);
  markSet(o, bit, v != nullptr);
  return 0;
}
int handOutObjects(const std::vector<GxObject*>& v, int* count, GxHandle** out);
template <class K> int getList(K* o, GxList<GxAnnotation> K::*f, int bit, int* count, GxHandle** out, int* set) {
  if (!o || !count || !out || !set) return 1;
  *set = isSet(o, bit);
  if (!*set) return 0;
  std::vector<GxObject*> v;
  for (GxAnnotation* a : o->*f)
    if (alive(a)) v.push_back(a);
  return handOutObjects(v, count, out);
}
// Each entry an annotation of the type (0 any); count 0 clears.
int checkList(const GxHandle* v, int count, int type);
template <class K> int setList(K* o, GxList<GxAnnotation> K::*f, int bit, int type, const GxHandle* v, int count) {
  noteWrite("setting an annotation's field");
  if (!o || checkList(v, count, type)) return 1;
  (o->*f).clear();
  for (int i = 0; i < count; ++i) (o->*f).push_back(static_cast<GxAnnotation*>(v[i]));
  markSet(o, bit, count > 0);
  return 0;
}

// Row accessors: the row's value through f(row); a getter on a row never made answers unset.
template <class F> int rowGet(GxHandle h, int r, int* set, F&& f) {
  if (!set || !part<GxAnnGdt>(h) || r < 0 || r >= V3_ANN_MAX_ROWS) return 1;
  *set = 0;
  GxAnnGdtRow* o = row(h, r, false);
  return o ? f(o) : 0;
}
template <class F> int rowSet(GxHandle h, int r, F&& f) {
  if (r < 0 || r >= V3_ANN_MAX_ROWS) return 1;
  GxAnnGdtRow* o = row(h, r, true);
  return o ? f(o) : 1;
}

// Checks a read file applies to the annotation objects; false with a message on the first
// object that breaks one.
bool checkLoaded(std::string* err);

}  // namespace gux::ann
