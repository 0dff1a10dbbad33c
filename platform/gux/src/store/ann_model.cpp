// What makes an annotation object sound: the detail kind of each type, and the checks of the
// annotation objects of a file just read. The file's checksum only tells that the bytes are
// those written; a file made by other means can still hold what no setter would store, and the
// accessors trust what they find. Made from the field table like the rest. It sits with the
// store since the file reader needs it, and nothing else of the annotation functions.
#include <algorithm>
#include <string>

#include "ann/ann_internal.h"

namespace gux::ann {

// Three kinds of answer, which structureProblem tells apart: the kind of the detail object a type
// must have, 0 for a known type that must have none, and -1 for a type not known here, which gets
// the file refused.
int detailKind(int type) {
  switch (type) {
    case V3_ANN_PLANE: return GxAnnPlane::kKind;
    case V3_ANN_LEADER: return GxAnnLeader::kKind;
    case V3_ANN_TEXT: return GxAnnText::kKind;
    case V3_ANN_TEXT_PROP: return GxAnnTextProp::kKind;
    case V3_ANN_WITNESS: return GxAnnWitness::kKind;
    case V3_ANN_TERM_SYMBOL: return GxAnnTermSymbol::kKind;
    case V3_ANN_STRUCT_VALUE: return GxAnnStructValue::kKind;
    case V3_ANN_DATA_CELL: return GxAnnDataCell::kKind;
    case V3_ANN_GRAPHIC_ELEM: return GxAnnGraphicElem::kKind;
    case V3_ANN_REF_DATUM: return GxAnnRefDatum::kKind;
    case V3_ANN_VALUE: return GxAnnValue::kKind;
    case V3_ANN_RESTRICTED_ZONE: return GxAnnRestrictedZone::kKind;
    case V3_ANN_NOTE: return GxAnnNote::kKind;
    case V3_ANN_DATUM: return GxAnnDatum::kKind;
    case V3_ANN_DATUM_TARGET: return GxAnnDatumTarget::kKind;
    case V3_ANN_GDT: return GxAnnGdt::kKind;
    case V3_ANN_DIMENSION: return GxAnnDimension::kKind;
    case V3_ANN_GRAPHIC_PMI: return GxAnnGraphicPmi::kKind;
    case V3_ANN_NOT_SUPPORTED: return GxAnnNotSupported::kKind;
    case V3_ANN_ROUGHNESS: case V3_ANN_LOCATOR: case V3_ANN_SPOT_WELD: case V3_ANN_LINE_WELD:
    case 109: case V3_ANN_FREE_SYMBOL: case V3_ANN_TABLE:
      return 0;
    default:
      return -1;
  }
}

GxAnnotation* annotation(GxHandle h) { return cast<GxAnnotation>(h); }

// Type 0 accepts an annotation of any type. The const_cast only serves cast's signature; the
// object is just read.
bool isOfType(const GxObject* o, int type) {
  auto* a = cast<GxAnnotation>(const_cast<GxObject*>(o));
  return a && (type == 0 || a->type == type);
}

// The field table is read with its field macros empty, so each kind leaves a single if that
// returns its number of flags. A kind outside the table gives -1.
int flagCount(std::uint16_t kind) {
#define GUX_KIND(K, code, since) \
  if (kind == K::kKind) return K##Bits::kCount;
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
#define GUX_ANN(K, S, name, Api, init)
#define GUX_ANN_ROW(K, S, name, Api, init)
#define GUX_ANN_OWN(K, S, name, init)
#include "gux_ann_fields.def"
#include "gux_ann_fields_end.inc"
  return -1;
}

bool finiteAll(const double* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

namespace {

// True when no bit at or above count is set: with count 3, 7 passes and 8 leaves 1 after the
// shift. From 63 up the shift is skipped, since shifting by the full 64 bits would be undefined.
bool fits(const std::int64_t bits, int count) { return count >= 63 || (bits >> count) == 0; }

// The field's C++ type picks the overload. Integers, texts and object lists pass with any value
// here; the second argument matters only to annotation references and lists, as the type they must
// point to.
bool shapeOk(const std::int32_t&, int) { return true; }
bool shapeOk(const double& v, int) { return std::isfinite(v); }
bool shapeOk(const GxVec3& v, int) { return finiteAll(v.data(), 3); }
bool shapeOk(const GxText&, int) { return true; }
bool shapeOk(const GxRefs&, int) { return true; }
bool shapeOk(const GxRef<GxPolySet>&, int) { return true; }
bool shapeOk(const GxInt64List&, int) { return true; }  // checked against their lists below
// The values must make whole points: 7 of them with per 3 leave 1 over and fail. An empty list
// passes.
bool pointsOk(const GxDoubleList& v, int per) { return v.size() % per == 0 && finiteAll(v.data(), v.size()); }
// An unset reference is sound; a set one must lead to an annotation of the wanted type.
bool shapeOk(const GxRef<GxAnnotation>& r, int type) { return !r.p || isOfType(r.p, type); }
bool shapeOk(const GxList<GxAnnotation>& l, int type) {
  for (GxAnnotation* a : l)
    if (!isOfType(a, type)) return false;
  return true;
}

// Polyline starts: from 0, increasing, inside the coordinates, on a point boundary.
bool startsOk(const GxInt64List& s, const GxDoubleList& v, int per) {
  // Coordinates without a start would belong to no polyline, so no starts go only with no
  // coordinates.
  if (s.empty()) return v.empty();
  if (s[0] != 0) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A start equal to the size fails too, so the last polyline has at least one point. With per 3
    // and 12 values, starts 0 and 6 give two polylines of two points, while 12 is refused.
    if (s[i] < 0 || static_cast<std::size_t>(s[i]) >= v.size() || s[i] % per != 0) return false;
    if (i > 0 && s[i] <= s[i - 1]) return false;
  }
  return true;
}

// Offsets into a list of n: none, or at least two, ascending within it.
bool offsetsOk(const GxInt64List& s, std::size_t n) {
  if (s.empty()) return true;
  // A lone offset bounds no range.
  if (s.size() == 1) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unlike a polyline start, an offset may equal n, as the end of the last range: for n = 5, 0 2
    // 5 passes and 0 2 6 fails.
    if (s[i] < 0 || static_cast<std::size_t>(s[i]) > n) return false;
    if (i > 0 && s[i] <= s[i - 1]) return false;
  }
  return true;
}

// Why o breaks a check, or null.
const char* fieldProblem(GxObject* o) {
  const char* why = nullptr;
// Opens a block that GUX_END closes, so the checks of a kind's fields, listed between the two in
// the table, run only on an object of that kind, through k.
#define GUX_KIND(K, code, since) \
  if (o->kind == K::kKind) {     \
    [[maybe_unused]] auto* k = static_cast<K*>(o);
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END }
// S, pasted into the macro name, picks the check. The first failure stays, and its text is a
// literal such as "Kind.field", so the pointer outlives the call.
#define GUX_ANN_CHECK(K, S, name, init) \
  if (!why && !GUX_ANN_OK_##S(k->name, init)) why = #K "." #name;
#define GUX_ANN_OK_INT(v, init) shapeOk(v, 0)
#define GUX_ANN_OK_REAL(v, init) shapeOk(v, 0)
#define GUX_ANN_OK_XYZ(v, init) shapeOk(v, 0)
#define GUX_ANN_OK_TEXT(v, init) shapeOk(v, 0)
// Points and pairs go by S and not by overload: both are lists of doubles, and only the table
// tells whether 3 or 2 make a point.
#define GUX_ANN_OK_POINTS(v, init) pointsOk(v, 3)
#define GUX_ANN_OK_PAIRS(v, init) pointsOk(v, 2)
// One list alone cannot show whether starts are right; structureProblem compares them with their
// coordinates.
#define GUX_ANN_OK_STARTS(v, init) shapeOk(v, 0)
#define GUX_ANN_OK_REF(v, type) shapeOk(v, type)
#define GUX_ANN_OK_LIST(v, type) shapeOk(v, type)
#define GUX_ANN_OK_OBJS(v, init) shapeOk(v, 0)
#define GUX_ANN_OK_POLYSET(v, init) shapeOk(v, 0)
#define GUX_ANN(K, S, name, Api, init) GUX_ANN_CHECK(K, S, name, init)
#define GUX_ANN_ROW(K, S, name, Api, init) GUX_ANN_CHECK(K, S, name, init)
#define GUX_ANN_OWN(K, S, name, init) GUX_ANN_CHECK(K, S, name, init)
#include "gux_ann_fields.def"
#include "gux_ann_fields_end.inc"
  return why;
}

// Set flags beyond the kind's fields.
bool bitsOk(GxObject* o) {
  bool ok = true;
  // withKind hands over the object as its own type, so the requires test drops kinds without
  // setBits at compile time; those stay ok.
  withKind(*o, [&](auto& k) {
    if constexpr (requires { k.setBits; }) ok = fits(k.setBits, flagCount(o->kind));
  });
  return ok;
}

bool isAnnotationKind(std::uint16_t k) { return k >= GxAnnotation::kKind && k < 1000; }

// Why the object's place among the annotations is wrong, or null.
const char* structureProblem(GxObject* o) {
  if (auto* a = cast<GxAnnotation>(o)) {
    int dk = detailKind(a->type);
    if (dk < 0) return "unknown annotation type";
    if (a->owner != model() && !cast<GxCompRep>(a->owner) && !cast<GxOccTree>(a->owner))
      return "annotation owned by neither a representation, a tree nor the model";
    // The link must hold both ways: the detail has the kind its type calls for and names this
    // annotation as owner. The detail's own pass, below, tests it from the other end.
    if (dk == 0 ? a->detail != nullptr : (!a->detail || a->detail->kind != dk || a->detail->owner != a))
      return "annotation data of another type";
    if (!offsetsOk(a->featureOffsets, a->related.size())) return "pattern feature offsets";
    return nullptr;
  }
  auto* owner = cast<GxAnnotation>(o->owner);
  // Rows come before the general detail test, which they would fail: a row is owned by the
  // annotation, whose detail is the tolerance holding the row in its list.
  if (auto* r = cast<GxAnnGdtRow>(o)) {
    auto* g = owner ? cast<GxAnnGdt>(owner->detail) : nullptr;
    if (!g || std::find(g->rows.begin(), g->rows.end(), r) == g->rows.end()) return "tolerance row outside its tolerance";
    return nullptr;
  }
  if (!owner || owner->detail != o) return "annotation data without its annotation";
  if (auto* g = cast<GxAnnGdt>(o)) {
    if (g->rows.size() > static_cast<std::size_t>(V3_ANN_MAX_ROWS)) return "too many tolerance rows";
    // With the search above, this ties rows and tolerance from both sides: a row listed by two
    // annotations' tolerances fails for one of them, having a single owner.
    for (GxAnnGdtRow* r : g->rows)
      if (!r || r->owner != owner) return "tolerance row of another tolerance";
  }
  if (auto* e = cast<GxAnnGraphicElem>(o)) {
    if (!startsOk(e->raw3dStart, e->raw3d, 3) || !startsOk(e->raw2dStart, e->raw2d, 2)) return "polyline starts";
    // A polygon set may be absent. If there, it belongs to the graphic element itself, not to the
    // annotation, and must have no volume.
    if (e->polygons.p && (e->polygons->owner != e || e->polygons->volume)) return "polygon set of another owner";
  }
  return nullptr;
}

}  // namespace

// Stops at the first damaged object and describes it in err, which may be null and is left alone
// on success. Deleted objects and other kinds are passed over.
bool checkLoaded(std::string* err) {
  for (GxObject* o : allObjects()) {
    if (!exists(o) || !isAnnotationKind(o->kind)) continue;
    const char* why = structureProblem(o);
    // Each later check runs only if the earlier ones found nothing, so a misplaced object is
    // reported as such before its flags or fields are looked at.
    if (!why && !bitsOk(o)) why = "unknown set flags";
    if (!why) why = fieldProblem(o);
    if (why) {
      if (err)
        *err = std::string("damaged annotation data: ") + why + " (object " + std::to_string(o->serial + 2) +
               ", " + kindName(o->kind) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace gux::ann
