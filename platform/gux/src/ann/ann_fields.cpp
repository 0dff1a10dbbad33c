// The accessor pair of every annotation field, made from the field table.
#include "ann/ann_internal.h"

using namespace gux::ann;

// Turns the field table into the public v3_Get and v3_Set functions, one pair per GUX_ANN or
// GUX_ANN_ROW entry. The shape named in an entry picks one of the macros below: the DEF family
// finds its object with part<K>, the RDEF family goes through rowGet and rowSet to a tolerance
// row. Both end in the templates of ann_internal.h, which check the arguments and keep the set bit
// K##Bits::name in step with the value. The bits come from the same table, expanded in that
// header, so an entry's position decides its bit number.
#define GUX_ANN_DEF_INT(K, name, Api, init)                                                      \
  int v3_Get##Api(GxHandle h, int* v, int* set) { return getInt(part<K>(h), &K::name, K##Bits::name, v, set); } \
  int v3_Set##Api(GxHandle h, int v) { return setInt(part<K>(h), &K::name, K##Bits::name, v); }
// A value that is not finite is refused with 1, and the stored one stays.
#define GUX_ANN_DEF_REAL(K, name, Api, init)                                                     \
  int v3_Get##Api(GxHandle h, double* v, int* set) { return getReal(part<K>(h), &K::name, K##Bits::name, v, set); } \
  int v3_Set##Api(GxHandle h, double v) { return setReal(part<K>(h), &K::name, K##Bits::name, v); }
// v must point to three doubles in both directions; the setter stores either all three or none.
#define GUX_ANN_DEF_XYZ(K, name, Api, init)                                                      \
  int v3_Get##Api(GxHandle h, double* v, int* set) { return getXyz(part<K>(h), &K::name, K##Bits::name, v, set); } \
  int v3_Set##Api(GxHandle h, const double* v) { return setXyz(part<K>(h), &K::name, K##Bits::name, v); }
// The length n may be null. A null text is refused by the setter and does not clear the field.
#define GUX_ANN_DEF_TEXT(K, name, Api, init)                                                     \
  int v3_Get##Api(GxHandle h, char** t, int* n, int* set) {                                      \
    return getText(part<K>(h), &K::name, K##Bits::name, t, n, set);                              \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, const char* t) { return setText(part<K>(h), &K::name, K##Bits::name, t); }
// n counts doubles and must be a multiple of 3. The setter marks the field whatever the count, so
// an empty list still counts as set. Pointer and count swap places between getter and setter.
#define GUX_ANN_DEF_POINTS(K, name, Api, init)                                                   \
  int v3_Get##Api(GxHandle h, int* n, double** v, int* set) {                                    \
    return getPoints(part<K>(h), &K::name, K##Bits::name, n, v, set);                            \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, const double* v, int n) { return setPoints(part<K>(h), &K::name, K##Bits::name, v, n); }
// Setting null clears the field. The getter also answers unset when the annotation referred to is
// no longer alive, though the bit is still on.
#define GUX_ANN_DEF_REF(K, name, Api, type)                                                      \
  int v3_Get##Api(GxHandle h, GxHandle* v, int* set) { return getRef(part<K>(h), &K::name, K##Bits::name, v, set); } \
  int v3_Set##Api(GxHandle h, GxHandle v) { return setRef(part<K>(h), &K::name, K##Bits::name, type, v); }
// The setter replaces the whole list, and n = 0 clears the field. The getter leaves out entries
// that are no longer alive, so it may return fewer than were set.
#define GUX_ANN_DEF_LIST(K, name, Api, type)                                                     \
  int v3_Get##Api(GxHandle h, int* n, GxHandle** v, int* set) {                                  \
    return getList(part<K>(h), &K::name, K##Bits::name, n, v, set);                              \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, const GxHandle* v, int n) {                                        \
    return setList(part<K>(h), &K::name, K##Bits::name, type, v, n);                             \
  }

// The row index comes before the value in the getter but last in the setter. Reading a row that
// was never made returns 0 with set 0, while writing makes it and the rows before it.
#define GUX_ANN_RDEF_INT(K, name, Api, init)                                                     \
  int v3_Get##Api(GxHandle h, int r, int* v, int* set) {                                         \
    return rowGet(h, r, set, [&](K* o) { return getInt(o, &K::name, K##Bits::name, v, set); });  \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, int v, int r) {                                                    \
    return rowSet(h, r, [&](K* o) { return setInt(o, &K::name, K##Bits::name, v); });            \
  }
// setReal tests the value too, but only after rowSet has made the row. Testing first keeps a
// refused value from leaving new empty rows behind.
#define GUX_ANN_RDEF_REAL(K, name, Api, init)                                                    \
  int v3_Get##Api(GxHandle h, int r, double* v, int* set) {                                      \
    return rowGet(h, r, set, [&](K* o) { return getReal(o, &K::name, K##Bits::name, v, set); }); \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, double v, int r) {                                                 \
    if (!std::isfinite(v)) return 1;                                                             \
    return rowSet(h, r, [&](K* o) { return setReal(o, &K::name, K##Bits::name, v); });           \
  }
// Null text is refused up front, in the setter so that no row is made for it, and in the getter
// even if the row does not exist.
#define GUX_ANN_RDEF_TEXT(K, name, Api, init)                                                    \
  int v3_Get##Api(GxHandle h, int r, char** t, int* n, int* set) {                               \
    if (!t) return 1;                                                                            \
    return rowGet(h, r, set, [&](K* o) { return getText(o, &K::name, K##Bits::name, t, n, set); }); \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, const char* t, int r) {                                            \
    if (!t) return 1;                                                                            \
    return rowSet(h, r, [&](K* o) { return setText(o, &K::name, K##Bits::name, t); });           \
  }
// The type test comes before rowSet so that a wrong reference makes no row. Null passes it and
// clears the field in the row.
#define GUX_ANN_RDEF_REF(K, name, Api, type)                                                     \
  int v3_Get##Api(GxHandle h, int r, GxHandle* v, int* set) {                                    \
    return rowGet(h, r, set, [&](K* o) { return getRef(o, &K::name, K##Bits::name, v, set); });  \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, GxHandle v, int r) {                                               \
    if (v && !isOfType(v, type)) return 1;                                                       \
    return rowSet(h, r, [&](K* o) { return setRef(o, &K::name, K##Bits::name, type, v); });      \
  }
// checkList runs ahead of rowSet for the same reason; setList then repeats it on the row it is
// given.
#define GUX_ANN_RDEF_LIST(K, name, Api, type)                                                    \
  int v3_Get##Api(GxHandle h, int r, int* n, GxHandle** v, int* set) {                           \
    return rowGet(h, r, set, [&](K* o) { return getList(o, &K::name, K##Bits::name, n, v, set); }); \
  }                                                                                              \
  int v3_Set##Api(GxHandle h, const GxHandle* v, int n, int r) {                                 \
    if (checkList(v, n, type)) return 1;                                                         \
    return rowSet(h, r, [&](K* o) { return setList(o, &K::name, K##Bits::name, type, v, n); });  \
  }

// Kinds, plain fields and transient fields expand to nothing, since only annotation entries get
// accessors here.
#define GUX_KIND(K, code, since)
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
// S is pasted as written, without macro expansion: an entry with shape INT becomes
// GUX_ANN_DEF_INT. The table must therefore name the shape literally.
#define GUX_ANN(K, S, name, Api, init) GUX_ANN_DEF_##S(K, name, Api, init)
// Row entries can use INT, REAL, TEXT, REF and LIST; XYZ and POINTS have no RDEF macro, so such an
// entry would not compile.
#define GUX_ANN_ROW(K, S, name, Api, init) GUX_ANN_RDEF_##S(K, name, Api, init)
// These entries have a set bit from the header but get no generated accessor.
#define GUX_ANN_OWN(K, S, name, init)
#include "gux_ann_fields.def"
