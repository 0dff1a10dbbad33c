// The annotation store: every field of every annotation kind set through its setter and read
// back through its getter, in memory and through a neutral-file write and read (the table of
// cases comes from the field table itself), the functions with more to them than one field,
// element references across a body's release, and damaged annotation data in a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ann/ann_internal.h"
#include "file/vzt_file.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_image.h"
#include "gux_builder.h"
#include "gux_env.h"
#include "gux_poly.h"
#include "gux_v3.h"
#include "model_bodies.h"

namespace {

// An annotation type whose data lives in each kind (the note for the common data).
int typeOfKind(int kind) {
  // These two kinds are answered before the search: the common data sits in the annotation itself
  // and a row is reached through a tolerance, so neither is looked up as a type's detail data.
  if (kind == GxAnnotation::kKind || kind == GxAnnGdtRow::kKind)
    return kind == GxAnnotation::kKind ? V3_ANN_NOTE : V3_ANN_GDT;
  // When several types share one kind of data, the lowest type number wins, so a kind gives the
  // same type on each call.
  for (int t = 1; t < 200; ++t)
    if (gux::ann::detailKind(t) == kind) return t;
  // A kind that no type uses gives -1, which stops the field test at its check that the type is
  // above 0.
  return -1;
}

// Annotations of the model by type, the first of each (after a read the handles are new).
std::map<int, GxHandle> firstOfType() {
  // The order of gux::allObjects decides which annotation is first; the count test keeps a later
  // one of the same type from replacing it. The field test relies on this, because its cases make
  // more annotations of the same types after the holders.
  std::map<int, GxHandle> out;
  for (GxObject* o : gux::allObjects())
    if (auto* a = gux::cast<GxAnnotation>(o); a && !out.count(a->type)) out[a->type] = a;
  return out;
}

// Referenced annotations are told apart by their feature name.
std::string nameOf(GxHandle h) {
  // A failed call or an unset name gives "?", which can't equal a name built by refName, since
  // those contain a '#'.
  char* t = nullptr;
  int n = 0, set = 0;
  if (v3_GetAnnFeatureName(h, &t, &n, &set) != 0 || !set) return "?";
  std::string s(t, static_cast<std::size_t>(n));
  // The text is the caller's to free, so it is copied into s first.
  ax_free(&t);
  return s;
}

// A target annotation of the type, named: made once per type and name.
GxHandle target(GxHandle owner, int type, const std::string& name) {
  // The search comes before the creation, so asking twice for the same type and name gives the
  // same handle and names stay unique within a type.
  for (GxObject* o : gux::allObjects())
    if (auto* a = gux::cast<GxAnnotation>(o); a && a->type == type && a->featureName == name) return a;
  GxHandle h = nullptr;
  // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that returns
  // void.
  EXPECT_EQ(v3_CreateAnnotation3(type, owner, &h), 0);
  EXPECT_EQ(v3_SetAnnFeatureName(h, name.c_str()), 0);
  return h;
}

// One field: set(annotation, seed) through the setter, check(annotation, seed) through the
// getter. The owner is where referenced annotations are made.
struct Case {
  // Picks the annotation the case runs on: the field test maps the kind to a type and takes the
  // holder of that type.
  int kind;
  // Printed when the case fails; the generated cases also build their texts and reference names
  // from it.
  std::string api;
  // Returns the setter's own code, 0 for success.
  std::function<int(GxHandle owner, GxHandle h, int seed)> set;
  // Takes no owner and no stored handle: it must work from the seed alone, because it runs again
  // on the objects read from the file.
  std::function<bool(GxHandle h, int seed)> check;
};

// A field that gives 0 as its type gets a note, since target needs a real type to create.
int refType(int t) { return t == 0 ? V3_ANN_NOTE : t; }
// Joins the three parts into a name that differs per field, seed and list position: refName("gr",
// 7) is "gr#7.0".
std::string refName(const std::string& api, int seed, int i = 0) {
  return api + "#" + std::to_string(seed) + "." + std::to_string(i);
}
// Six numbers make three points in 2D or two in 3D, so one list serves both sorts of field. Seed 3
// gives 3, 2.5, -3, 4, 8, 6.25. All are exact in binary, which is why the checks can compare with
// ==.
std::vector<double> coords(int seed) { return {1.0 * seed, 2.5, -3.0, 4.0, 5.0 + seed, 6.25}; }

// Row fields go to this row (rows before it are made with it).
constexpr int kRow = 2;

// The accessor's signature decides at compile time whether a row is passed, so one template covers
// plain and row fields. In setters the row comes last; in getters it follows the handle. The seed
// is the case's index, so each integer field holds its own number and a getter that reads another
// field is caught.
template <class Get, class Set> Case intCase(int k, const char* api, Set s, Get g, bool row) {
  return {k, api,
          [=](GxHandle, GxHandle h, int seed) {
            if constexpr (std::is_invocable_v<Set, GxHandle, int, int>) return s(h, 1000 + seed, kRow);
            else return s(h, 1000 + seed);
          },
          [=](GxHandle h, int seed) {
            // The start values can't pass the check, so a getter that returns 0 without writing
            // its outputs fails.
            int v = -1, set = 0, rc;
            if constexpr (std::is_invocable_v<Get, GxHandle, int, int*, int*>) rc = g(h, kRow, &v, &set);
            else rc = g(h, &v, &set);
            return rc == 0 && set && v == 1000 + seed;
          }};
  (void)row;
}
// Works as intCase does, with halves as values: seed 12 stores 12.5, which is exact in binary and
// survives an == comparison.
template <class Get, class Set> Case realCase(int k, const char* api, Set s, Get g) {
  return {k, api,
          [=](GxHandle, GxHandle h, int seed) {
            if constexpr (std::is_invocable_v<Set, GxHandle, double, int>) return s(h, 0.5 + seed, kRow);
            else return s(h, 0.5 + seed);
          },
          [=](GxHandle h, int seed) {
            double v = -1;
            int set = 0, rc;
            if constexpr (std::is_invocable_v<Get, GxHandle, int, double*, int*>) rc = g(h, kRow, &v, &set);
            else rc = g(h, &v, &set);
            return rc == 0 && set && v == 0.5 + seed;
          }};
}
template <class Get, class Set> Case xyzCase(int k, const char* api, Set s, Get g) {
  // Only the first three of the six coordinates are used. The temporary vector lives until the
  // setter returns, so the pointer is valid for the whole call.
  return {k, api, [=](GxHandle, GxHandle h, int seed) { return s(h, coords(seed).data()); },
          [=](GxHandle h, int seed) {
            double v[3] = {};
            int set = 0;
            auto c = coords(seed);
            return g(h, v, &set) == 0 && set && v[0] == c[0] && v[1] == c[1] && v[2] == c[2];
          }};
}
template <class Get, class Set> Case textCase(int k, const char* api, Set s, Get g) {
  // The lambda keeps the bare pointer api, which must outlive the case; the generated cases pass
  // string literals.
  auto value = [api](int seed) { return std::string(api) + " text " + std::to_string(seed); };
  return {k, api,
          [=](GxHandle, GxHandle h, int seed) {
            // The temporary string is gone once the setter returns, so the later check succeeds
            // only if the text was copied.
            if constexpr (std::is_invocable_v<Set, GxHandle, const char*, int>) return s(h, value(seed).c_str(), kRow);
            else return s(h, value(seed).c_str());
          },
          [=](GxHandle h, int seed) {
            char* t = nullptr;
            int n = 0, set = 0, rc;
            if constexpr (std::is_invocable_v<Get, GxHandle, int, char**, int*, int*>) rc = g(h, kRow, &t, &n, &set);
            else rc = g(h, &t, &n, &set);
            // The pointer is tested before a string is built from it, because std::string can't be
            // built from null.
            bool ok = rc == 0 && set && t && std::string(t, std::size_t(n)) == value(seed);
            // Freed outside the condition, so a wrong text is released too.
            ax_free(&t);
            return ok;
          }};
}
template <class Get, class Set> Case pointsCase(int k, const char* api, Set s, Get g) {
  // The count passed is of numbers, not of points.
  return {k, api, [=](GxHandle, GxHandle h, int seed) { return s(h, coords(seed).data(), 6); },
          [=](GxHandle h, int seed) {
            double* v = nullptr;
            int n = 0, set = 0;
            // The order of the tests matters: the vector is built from v and n only once the
            // getter has succeeded and reported the field as set.
            bool ok = g(h, &n, &v, &set) == 0 && set && std::vector<double>(v, v + n) == coords(seed);
            ax_free(&v);
            return ok;
          }};
}
template <class Get, class Set> Case refCase(int k, const char* api, Set s, Get g, int type) {
  return {k, api,
          [=](GxHandle owner, GxHandle h, int seed) {
            // The referenced annotation is made on the same owner as the holder, with a name from
            // the field and the seed; the check later finds it by that name alone.
            GxHandle r = target(owner, refType(type), refName(api, seed));
            if constexpr (std::is_invocable_v<Set, GxHandle, GxHandle, int>) return s(h, r, kRow);
            else return s(h, r);
          },
          [=](GxHandle h, int seed) {
            GxHandle r = nullptr;
            int set = 0, rc;
            if constexpr (std::is_invocable_v<Get, GxHandle, int, GxHandle*, int*>) rc = g(h, kRow, &r, &set);
            else rc = g(h, &r, &set);
            return rc == 0 && set && nameOf(r) == refName(api, seed);
          }};
}
template <class Get, class Set> Case listCase(int k, const char* api, Set s, Get g, int type) {
  return {k, api,
          [=](GxHandle owner, GxHandle h, int seed) {
            // The two targets differ in their last number, so the check sees a swapped order as
            // well as a wrong count.
            GxHandle l[2] = {target(owner, refType(type), refName(api, seed, 0)),
                             target(owner, refType(type), refName(api, seed, 1))};
            if constexpr (std::is_invocable_v<Set, GxHandle, const GxHandle*, int, int>) return s(h, l, 2, kRow);
            else return s(h, l, 2);
          },
          [=](GxHandle h, int seed) {
            GxHandle* l = nullptr;
            int n = 0, set = 0, rc;
            if constexpr (std::is_invocable_v<Get, GxHandle, int, int*, GxHandle**, int*>) rc = g(h, kRow, &n, &l, &set);
            else rc = g(h, &n, &l, &set);
            // n is compared with 2 before l[0] and l[1] are read, so a shorter list fails instead
            // of being read past its end.
            bool ok = rc == 0 && set && n == 2 && nameOf(l[0]) == refName(api, seed, 0) &&
                      nameOf(l[1]) == refName(api, seed, 1);
            ax_free(&l);
            return ok;
          }};
}

// Every field with generated accessors, from the field table.
std::vector<Case> generatedCases() {
  std::vector<Case> v;
// The field table is included further down as a list of macro calls, and these definitions decide
// what each entry turns into. Kind headers, plain fields and transient fields expand to nothing;
// only annotation fields produce a case.
#define GUX_KIND(K, code, since)
#define GUX_FIELD(T, name, ...)
#define GUX_TRANSIENT(T, name, ...)
#define GUX_END
// From Api come both the name in the messages and the two functions, v3_Set and v3_Get followed by
// it. A table entry whose functions are not declared therefore fails to compile.
#define GUX_CASE_INT(K, Api, init) v.push_back(intCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api, false));
#define GUX_CASE_REAL(K, Api, init) v.push_back(realCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api));
#define GUX_CASE_XYZ(K, Api, init) v.push_back(xyzCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api));
#define GUX_CASE_TEXT(K, Api, init) v.push_back(textCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api));
#define GUX_CASE_POINTS(K, Api, init) v.push_back(pointsCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api));
// For references and lists the last argument is not a start value but the type of annotation the
// field may point to.
#define GUX_CASE_REF(K, Api, type) v.push_back(refCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api, type));
#define GUX_CASE_LIST(K, Api, type) v.push_back(listCase(K::kKind, #Api, &v3_Set##Api, &v3_Get##Api, type));
// S chooses the macro by pasting: an entry with INT becomes GUX_CASE_INT.
#define GUX_ANN(K, S, name, Api, init) GUX_CASE_##S(K, Api, init)
// Row fields need no macros of their own, because the case templates recognise row accessors by
// their signature.
#define GUX_ANN_ROW(K, S, name, Api, init) GUX_CASE_##S(K, Api, init)
// These fields have no generated accessors to name, so they give nothing here. Each needs an entry
// in ownCases, or the flag count at the end of the field test falls short.
#define GUX_ANN_OWN(K, S, name, init)
#include "gux_ann_fields.def"
#include "gux_ann_fields_end.inc"
  return v;
}

// Fields whose accessors are written by hand.
std::vector<Case> ownCases() {
  std::vector<Case> v;
  const int ann = GxAnnotation::kKind;
  // Colours are limited to 0 to 1 when stored, so the seed is divided by 1000: seed 250 stores a
  // blue of 0.25. A seed above 1000 would be cut to 1 and fail the check.
  v.push_back({ann, "AnnColor", [](GxHandle, GxHandle h, int s) { return v3_SetAnnColor(h, 0.25, 0.5, s / 1000.0, 0.75); },
               [](GxHandle h, int s) {
                 double r = 0, g = 0, b = 0, o = 0;
                 int set = 0;
                 return v3_GetAnnColor(h, &r, &g, &b, &o, &set) == 0 && set && r == 0.25 && g == 0.5 &&
                        b == s / 1000.0 && o == 0.75;
               }});
  // The check looks only at the first element and accepts more, because the pattern case adds two
  // behind it before any check runs.
  v.push_back({ann, "AnnRelElem3",
               [](GxHandle owner, GxHandle h, int s) {
                 GxHandle l[1] = {target(owner, V3_ANN_NOTE, refName("rel", s))};
                 return v3_SetAnnRelElem3(h, l, 1);
               },
               [](GxHandle h, int s) {
                 GxHandle* l = nullptr;
                 int n = 0, set = 0;
                 bool ok = v3_GetAnnAllRelElem3(h, &n, &l, &set) == 0 && set && n >= 1 && nameOf(l[0]) == refName("rel", s);
                 ax_free(&l);
                 return ok;
               }});
  // after the related elements it groups: two more added behind the one that case set
  v.push_back({ann, "AnnPatternFeatureOffsets",
               [](GxHandle owner, GxHandle h, int s) {
                 // Needs the AnnRelElem3 case to have run on the same annotation: with any count
                 // but 1 it reports failure.
                 GxHandle* l = nullptr;
                 int n = 0, set = 0;
                 if (v3_GetAnnAllRelElem3(h, &n, &l, &set) != 0 || n != 1) return 1;
                 GxHandle all[3] = {l[0], target(owner, V3_ANN_NOTE, refName("feature", s, 1)),
                                    target(owner, V3_ANN_NOTE, refName("feature", s, 2))};
                 // The first handle has already been copied into all, so the list can go.
                 ax_free(&l);
                 // The last offset equals the number of related elements. An even seed gives 0, 1,
                 // 3, groups of one and two elements; an odd seed gives 0, 2, 3, groups of two and
                 // one.
                 const int offsets[3] = {0, 1 + s % 2, 3};
                 return v3_SetAnnRelElem3(h, all, 3) | v3_SetAnnPatternFeatureOffsets(h, offsets, 3);
               },
               [](GxHandle h, int s) {
                 int* l = nullptr;
                 int n = 0, set = 0;
                 bool ok = v3_GetAnnPatternFeatureOffsets(h, &n, &l, &set) == 0 && set && n == 3 && l[0] == 0 &&
                           l[1] == 1 + s % 2 && l[2] == 3;
                 ax_free(&l);
                 return ok;
               }});
  // The setter adds to the elements already there, so the count of 1 in the check holds only while
  // this is the one case that gives the holder graphic elements.
  v.push_back({ann, "GraphicDataElem",
               [](GxHandle owner, GxHandle h, int s) {
                 GxHandle e = target(owner, V3_ANN_GRAPHIC_ELEM, refName("gr", s));
                 return v3_SetGraphicDataElem(h, &e, 1);
               },
               [](GxHandle h, int s) {
                 GxHandle* l = nullptr;
                 int n = 0, set = 0;
                 bool ok = v3_GetGraphicDataElem(h, &n, &l, &set) == 0 && set && n == 1 && nameOf(l[0]) == refName("gr", s);
                 ax_free(&l);
                 return ok;
               }});
  // The setter takes a single datum but the getter returns a list, so none of the templates above
  // fits.
  v.push_back({GxAnnDataCell::kKind, "DataCellRefDatum",
               [](GxHandle owner, GxHandle h, int s) {
                 return v3_SetDataCellRefDatum(h, target(owner, V3_ANN_REF_DATUM, refName("cell", s)));
               },
               [](GxHandle h, int s) {
                 GxHandle* l = nullptr;
                 int n = 0, set = 0;
                 bool ok = v3_GetDataCellRefDatum(h, &n, &l, &set) == 0 && set && n == 1 && nameOf(l[0]) == refName("cell", s);
                 ax_free(&l);
                 return ok;
               }});
  // The span cycles through 1, 2 and 3: seed 40 gives 1 + 40 % 3 = 2.
  v.push_back({GxAnnGdtRow::kKind, "GdtRowSpan", [](GxHandle, GxHandle h, int s) { return v3_SetGdtRowSpan(h, 1 + s % 3, 0, kRow); },
               [](GxHandle h, int s) {
                 int n = 0, set = 0;
                 return v3_GetGdtRowSpan(h, kRow, &n, &set) == 0 && set && n == 1 + s % 3;
               }});
  // Each lambda captures three by value, since it runs long after the loop variable is gone.
  for (bool three : {true, false})
    v.push_back({GxAnnGraphicElem::kKind, three ? "AnnRaw3DPolyline" : "AnnRaw2DPolyline",
                 [three](GxHandle, GxHandle h, int s) {
                   auto c = coords(s);
                   return three ? v3_AddAnnRaw3DPolyline(h, c.data(), 6) : v3_AddAnnRaw2DPolyline(h, c.data(), 6);
                 },
                 [three](GxHandle h, int s) {
                   int polylines = 0, n = 0;
                   double* c = nullptr;
                   // Polylines are added, not replaced. The count must be exactly 1 before
                   // polyline 0 is read, so setting a case twice on one annotation would fail
                   // here.
                   if ((three ? v3_GetAnnRaw3DPolylineNumData(h, &polylines) : v3_GetAnnRaw2DPolylineNumData(h, &polylines)) ||
                       polylines != 1)
                     return false;
                   int rc = three ? v3_GetAnnRaw3DPolyline(h, 0, &c, &n) : v3_GetAnnRaw2DPolyline(h, 0, &c, &n);
                   bool ok = rc == 0 && std::vector<double>(c, c + n) == coords(s);
                   ax_free(&c);
                   return ok;
                 }});
  // The set holds one triangle with the corners (0, s, 0), (1, s, 0) and (2, 1 + s, 0). That makes
  // nine vertex numbers, of which index 7 is the y of the third corner, 1 + s.
  v.push_back({GxAnnGraphicElem::kKind, "AnnRawPolygonSet",
               [](GxHandle, GxHandle h, int s) {
                 GxHandle set = nullptr;
                 if (v3_CreateDefaultPolygonSet(2, &set) != 0) return 1;
                 std::int64_t idx[3], poly = 0;
                 for (int i = 0; i < 3; ++i) {
                   const double p[3] = {double(i), double(i == 2) + s, 0};
                   v3_AddDefaultPolygonSetVertex(set, p, &idx[i]);
                 }
                 v3_AddDefaultPolygonSetPolygon(set, 3, idx, nullptr, &poly);
                 // From here the element owns the set, so the setter side doesn't delete it.
                 return v3_SetAnnRawPolygonSet(h, set);
               },
               [](GxHandle h, int s) {
                 // The getter makes a new set on each call, which is why the check deletes it
                 // before returning.
                 GxHandle set = v3_GetAnnRawPolygonSet(h);
                 if (!set) return false;
                 bool ok = gux::cast<GxPolySet>(set)->vertices.size() == 9 && gux::cast<GxPolySet>(set)->vertices[7] == 1.0 + s;
                 v3_DeleteDefaultPolygonSet(set);
                 return ok;
               }});
  return v;
}

// Set flags of every annotation kind: a full kind has them all.
std::map<int, int> bitCounts() {
  std::map<int, int> out;
  // The tag is used for its type only and is never dereferenced.
  gux::forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    // A negative count marks a kind without set flags, which is left out and so needs no holder.
    if (int n = gux::ann::flagCount(K::kKind); n >= 0) out[K::kKind] = n;
  });
  return out;
}

// Gives each test a store with one box part in it. Tests hang their annotations on the part's
// B-rep and look objects up again after roundTrip.
class AnnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is shared by the whole process, so it is emptied before the part is made as well
    // as after the test.
    ax_clrall();
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part_), 0);
  }
  void TearDown() override { ax_clrall(); }

  // Replaces the model in memory with what the written bytes give back. The handles in part_ and
  // any taken earlier belong to the old model, so a test must not use them afterwards.
  static void roundTrip() {
    auto bytes = model_bodies::encode();
    std::string err;
    // A failed ASSERT leaves only this function; the calling test goes on and may report further
    // failures.
    ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err), 0) << err;
  }

  // The B-rep is the owner the tests give their annotations; the body is refused as one. The tree
  // supplies the root occurrence and the faces serve as related elements.
  GxbPart part_;
};

// Makes one holder per kind, runs all setters, then all checks, twice: on the model in memory and
// on the one read from the file. A failure in the second pass alone points to the writing or
// reading.
TEST_F(AnnTest, EveryFieldOfEveryKindReadsBackInMemoryAndThroughAFile) {
  auto cases = generatedCases();
  auto own = ownCases();
  // The hand-written cases go behind the generated ones in their own order, which the pattern case
  // depends on.
  cases.insert(cases.end(), own.begin(), own.end());
  // One annotation per kind to hold the fields, made first so that firstOfType finds it.
  std::map<int, int> typeOf;
  for (auto& [kind, bits] : bitCounts()) {
    typeOf[kind] = typeOfKind(kind);
    ASSERT_GT(typeOf[kind], 0) << gux::kindName(static_cast<std::uint16_t>(kind));
    GxHandle h = nullptr;
    // Two kinds can lead to one type, as a tolerance and its rows may; the annotation already made
    // then holds the data of both.
    if (!firstOfType().count(typeOf[kind])) {
      ASSERT_EQ(v3_CreateAnnotation3(typeOf[kind], part_.brep, &h), 0);
    }
  }
  // Looked up once, before any setter runs, because the setters create further annotations of
  // these types.
  auto holders = firstOfType();
  // All setters run before the first check, so one that disturbs a field set earlier is found too.
  for (std::size_t i = 0; i < cases.size(); ++i)
    ASSERT_EQ(cases[i].set(part_.brep, holders[typeOf[cases[i].kind]], int(i)), 0) << cases[i].api;
  auto checkAll = [&](const char* when) {
    // Looked up afresh on each call, since the handles change with the file. This relies on the
    // first annotation of each type still being the holder after the read.
    auto now = firstOfType();
    for (std::size_t i = 0; i < cases.size(); ++i)
      EXPECT_TRUE(cases[i].check(now[typeOf[cases[i].kind]], int(i))) << cases[i].api << " " << when;
    // Every tracked field of every kind was set: a field added without a case shows here.
    auto counts = bitCounts();
    for (auto& [kind, bits] : counts) {
      GxHandle h = now[typeOf[kind]];
      // The flags sit in three places: in the annotation itself for the common data, in row kRow
      // for row fields, and in the detail object for the rest.
      GxObject* o = kind == GxAnnotation::kKind ? h
                    : kind == GxAnnGdtRow::kKind ? static_cast<GxObject*>(gux::ann::row(h, kRow, false))
                                                 : gux::cast<GxAnnotation>(h)->detail;
      ASSERT_NE(o, nullptr) << kind;
      // One bit per tracked field, counted from the lowest: 5 fields give (1 << 5) - 1 = 31. The
      // count must stay below 63 for the signed 64-bit shift.
      std::int64_t mask = (std::int64_t(1) << bits) - 1, got = 0;
      // withKind passes the object as its concrete type. The requires test keeps the lambda
      // compiling for kinds that have no setBits; they would leave got at 0.
      gux::withKind(*o, [&](auto& k) {
        if constexpr (requires { k.setBits; }) got = k.setBits;
      });
      EXPECT_EQ(got, mask) << gux::kindName(static_cast<std::uint16_t>(kind)) << " " << when;
    }
  };
  checkAll("in memory");
  roundTrip();
  checkAll("after a file");
}

TEST_F(AnnTest, UnsetFieldsLeaveThePresetAndWrongKindsFail) {
  GxHandle note = nullptr, gdt = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GDT, part_.brep, &gdt), 0);
  // Odd start values show who wrote what: set must change from 7 to 0, while layer must keep its
  // -1.
  int layer = -1, set = 7;
  EXPECT_EQ(v3_GetAnnLayerNum(note, &layer, &set), 0);
  EXPECT_EQ(set, 0);
  EXPECT_EQ(layer, -1);
  double projected = 1.0;
  EXPECT_EQ(v3_GetGdtProjectedValue(gdt, 5, &projected, &set), 0);  // a row never made
  EXPECT_EQ(set, 0);
  int rows = 0;
  // Still unset after the read of row 5 above, so reading a row doesn't make it.
  EXPECT_EQ(v3_GetGdtNumRows(gdt, &rows, &set), 0);
  EXPECT_EQ(set, 0);
  // Setting row 3 also makes the rows 0 to 2 before it, hence the count of 4.
  EXPECT_EQ(v3_SetGdtValue(gdt, 0.1, 3), 0);
  EXPECT_EQ(v3_GetGdtNumRows(gdt, &rows, &set), 0);
  EXPECT_EQ(rows, 4);
  // Data of another type, rows outside the frame, values no setter takes.
  EXPECT_NE(v3_SetGdtValue(note, 0.1, 0), 0);
  EXPECT_NE(v3_SetDatumLabelString(note, "A"), 0);
  // Rows count from 0, so V3_ANN_MAX_ROWS is the first index outside the frame.
  EXPECT_NE(v3_SetGdtValue(gdt, 0.1, V3_ANN_MAX_ROWS), 0);
  EXPECT_NE(v3_SetGdtValue(gdt, 0.1, -1), 0);
  EXPECT_NE(v3_SetGdtValue(gdt, std::nan(""), 0), 0);
  EXPECT_NE(v3_SetAnnRefPlane(note, gdt), 0);  // not a plane
  const double bad[3] = {1, INFINITY, 0};
  EXPECT_NE(v3_SetAnnXYZ(note, bad), 0);
  EXPECT_NE(v3_SetLeaderPoints(note, bad, 3), 0);
  GxHandle leader = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_LEADER, part_.brep, &leader), 0);
  const double two[4] = {1, 2, 3, 4};
  EXPECT_NE(v3_SetLeaderPoints(leader, two, 4), 0);  // not whole points
  EXPECT_NE(v3_CreateAnnotation3(55, part_.brep, &leader), 0);
  EXPECT_NE(v3_CreateAnnotation3(V3_ANN_NOTE, part_.body, &leader), 0);  // not an element owner
}

// A pattern groups the related elements there are: offsets that leave them, or do not ascend,
// are refused, and a shorter list of related elements ends the pattern.
TEST_F(AnnTest, PatternFeatureOffsetsStayWithinTheRelatedElements) {
  GxHandle gdt = nullptr, a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GDT, part_.brep, &gdt), 0);
  for (GxHandle* h : {&a, &b, &c}) ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, h), 0);
  const GxHandle three[3] = {a, b, c};
  ASSERT_EQ(v3_SetAnnRelElem3(gdt, three, 3), 0);
  // Against three related elements: {0} is a single offset and bounds no group, {0, 4} runs past
  // the third element, {1, 1} and {2, 1} do not rise, and {-1, 2} starts before the first.
  const std::vector<std::vector<int>> refused = {{0}, {0, 4}, {1, 1}, {2, 1}, {-1, 2}};
  for (const std::vector<int>& offsets : refused)
    EXPECT_NE(v3_SetAnnPatternFeatureOffsets(gdt, offsets.data(), static_cast<int>(offsets.size())), 0)
        << offsets.size();
  // An unset pattern comes back as an empty vector: the length is then taken as 0 whatever n
  // holds.
  auto offsets = [&]() {
    int* l = nullptr;
    int n = 0, set = 0;
    v3_GetAnnPatternFeatureOffsets(gdt, &n, &l, &set);
    std::vector<int> out(l, l + (set ? n : 0));
    ax_free(&l);
    return out;
  };
  // The refused calls above must have stored nothing.
  EXPECT_TRUE(offsets().empty());
  // Two groups: a alone from 0 to 1, then b and c from 1 to 3.
  const int two[3] = {0, 1, 3};
  ASSERT_EQ(v3_SetAnnPatternFeatureOffsets(gdt, two, 3), 0);
  EXPECT_EQ(offsets(), (std::vector<int>{0, 1, 3}));
  // The same element may appear twice in the list.
  const GxHandle more[4] = {a, b, c, a};
  ASSERT_EQ(v3_SetAnnRelElem3(gdt, more, 4), 0);  // an element added behind keeps the pattern
  EXPECT_EQ(offsets(), (std::vector<int>{0, 1, 3}));
  // With two elements left, the last offset of 3 lies beyond the list, so the whole pattern goes
  // rather than being shortened.
  ASSERT_EQ(v3_SetAnnRelElem3(gdt, three, 2), 0);
  EXPECT_TRUE(offsets().empty());
}

TEST_F(AnnTest, KindTestsColourAndLeadersByType) {
  // One line per type: its kind test and its leader setter, or null where the table has no setter
  // to try.
  struct Row {
    int type;
    int (*is)(GxHandle, int*);
    int (*setLeaders)(GxHandle, const GxHandle*, int);
  };
  const Row rows[] = {{V3_ANN_NOTE, v3_IsAnnNote, v3_SetNoteLeader},
                      {V3_ANN_DATUM, v3_IsAnnDatum, v3_SetDatumLeader},
                      {V3_ANN_DATUM_TARGET, v3_IsAnnDatumTarget, v3_SetDatumTargetLeader},
                      {V3_ANN_ROUGHNESS, v3_IsAnnRoughness, v3_SetRoughnessLeader},
                      {V3_ANN_GDT, v3_IsAnnGdt, v3_SetGdtLeader},
                      {V3_ANN_DIMENSION, v3_IsAnnDimension, nullptr},
                      {V3_ANN_LOCATOR, v3_IsAnnLocator, v3_SetLocatorLeader},
                      {V3_ANN_SPOT_WELD, v3_IsAnnSpotWeld, nullptr},
                      {V3_ANN_LINE_WELD, v3_IsAnnLineWeld, v3_SetLineWeldLeader},
                      {V3_ANN_GRAPHIC_PMI, v3_IsAnnGraphicDataPmi, nullptr}};
  GxHandle leader = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_LEADER, part_.brep, &leader), 0);
  for (const Row& r : rows) {
    GxHandle a = nullptr;
    ASSERT_EQ(v3_CreateAnnotation3(r.type, part_.brep, &a), 0);
    for (const Row& other : rows) {
      int flag = -1;
      EXPECT_EQ(other.is(a, &flag), 0);
      // Each kind test runs on each type and must say yes only for its own; for the others it
      // still returns 0 and clears the flag.
      EXPECT_EQ(flag, other.type == r.type) << r.type << " " << other.type;
      // The setters of the other types are tried first, while the annotation still has no leaders.
      if (other.setLeaders && other.type != r.type) {
        EXPECT_NE(other.setLeaders(a, &leader, 1), 0);
      }
    }
    if (r.setLeaders) {
      EXPECT_EQ(r.setLeaders(a, &leader, 1), 0) << r.type;
    }
    int complete = 0;
    EXPECT_EQ(v3_IsCompletedCompositeAnnotation(a, &complete), 0);
    EXPECT_EQ(complete, 1);
  }
  // Opacity 2 (no transparency given) is opaque; colours are kept inside [0, 1].
  GxHandle note = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
  EXPECT_EQ(v3_SetAnnColor(note, 1.5, -0.5, 0.5, 2.0), 0);
  double c[4] = {};
  int set = 0;
  EXPECT_EQ(v3_GetAnnColor(note, &c[0], &c[1], &c[2], &c[3], &set), 0);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(c[1], 0.0);
  EXPECT_EQ(c[3], 1.0);
  // Values outside the range are moved to the nearer end, but NaN has no nearer end and is
  // refused.
  EXPECT_NE(v3_SetAnnColor(note, std::nan(""), 0, 0, 1), 0);
  // The element getters read what the annotation setters stored.
  GxHandle elem = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, part_.brep, &elem), 0);
  EXPECT_EQ(v3_SetAnnLineType(elem, 4), 0);
  int type = 0;
  EXPECT_EQ(v3_GetAnnPolylineType(elem, &type, &set), 0);
  EXPECT_EQ(type, 4);
}

TEST_F(AnnTest, ProjectionOntoTheReferencePlane) {
  GxHandle note = nullptr, plane = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
  double m[16];
  EXPECT_NE(v3_GetProjectionMatrixOntoRefPlane(note, m), 0);  // no plane
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_PLANE, part_.brep, &plane), 0);
  // U has length 2 and V leans, so the expected result comes out only if the axes are made unit
  // length and square to each other.
  const double origin[3] = {10, 0, 5}, u[3] = {0, 2, 0}, v[3] = {-1, 1, 0};  // V neither unit nor square to U
  v3_SetRefPlaneOrigin(plane, origin);
  v3_SetRefPlaneU(plane, u);
  v3_SetRefPlaneV(plane, v);
  ASSERT_EQ(v3_SetAnnRefPlane(note, plane), 0);
  ASSERT_EQ(v3_GetProjectionMatrixOntoRefPlane(note, m), 0);
  // Reads the matrix by rows, with the translation in the fourth column; the bottom row is not
  // used.
  auto apply = [&](const double p[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
  };
  // U x V is +z, so the plane's second axis is -x: (7, 4, 8) is 4 along U, 3 along it, 3 above.
  const double p[3] = {7, 4, 8};
  // Relative to the origin (10, 0, 5) the point is (-3, 4, 3). Along U, which is +y, that gives 4,
  // along -x it gives 3, and along +z it gives 3.
  double q[3];
  apply(p, q);
  EXPECT_NEAR(q[0], 4.0, 1e-12);
  EXPECT_NEAR(q[1], 3.0, 1e-12);
  EXPECT_NEAR(q[2], 3.0, 1e-12);
  // Only the plane is changed and the note is left alone: the matrix is worked out from the plane
  // at each call. Parallel U and V have a zero cross product and so no normal.
  v3_SetRefPlaneV(plane, u);  // along U: no plane
  EXPECT_NE(v3_GetProjectionMatrixOntoRefPlane(note, m), 0);
}

TEST_F(AnnTest, ListedPerOccurrenceAndGraphicElementsAdd) {
  GxHandle note = nullptr, leader = nullptr, e1 = nullptr, e2 = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_LEADER, part_.brep, &leader), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, part_.brep, &e1), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, part_.brep, &e2), 0);
  GxHandle root = nullptr;
  ASSERT_EQ(v3_GetOccTreeRootOccurrence(part_.tree, &root), 0);
  int n = 0;
  GxHandle* list = nullptr;
  ASSERT_EQ(v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, 30001, &n, &list), 0);
  ASSERT_EQ(n, 1);  // the note, not its sub-objects
  EXPECT_EQ(list[0], note);
  ax_free(&list);
  // Each call adds its element behind the earlier ones, whereas v3_SetAnnRelElem3 replaces the
  // whole list.
  v3_SetGraphicDataElem(note, &e1, 1);
  v3_SetGraphicDataElem(note, &e2, 1);
  int set = 0;
  ASSERT_EQ(v3_GetGraphicDataElem(note, &n, &list, &set), 0);
  EXPECT_EQ(n, 2);
  ax_free(&list);
  // Related elements of the leader count as the note's.
  ASSERT_EQ(v3_SetAnnRelElem3(leader, &part_.faces[0], 1), 0);
  ASSERT_EQ(v3_SetAnnRelElem3(note, &part_.faces[1], 1), 0);
  ASSERT_EQ(v3_SetNoteLeader(note, &leader, 1), 0);
  ASSERT_EQ(v3_GetAnnAllRelElem3(note, &n, &list, &set), 0);
  ASSERT_EQ(n, 2);
  // The note's own elements come first and those of its leaders follow, although the leader's were
  // stored earlier.
  EXPECT_EQ(list[0], part_.faces[1]);
  EXPECT_EQ(list[1], part_.faces[0]);
  ax_free(&list);
}

TEST_F(AnnTest, ZoneTypeFromLeadersPolylinesAndPolygonSetCopies) {
  GxHandle gdt = nullptr, l1 = nullptr, l2 = nullptr, w = nullptr, e = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GDT, part_.brep, &gdt), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_LEADER, part_.brep, &l1), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_LEADER, part_.brep, &l2), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_WITNESS, part_.brep, &w), 0);
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, part_.brep, &e), 0);
  GxHandle leaders[2] = {l1, l2};
  ASSERT_EQ(v3_SetGdtLeader(gdt, leaders, 2), 0);
  int zone = -1, set = 0;
  // Without a zone type on any leader the call succeeds and reports the value as unset.
  EXPECT_EQ(v3_GetGdtZoneType(gdt, &zone, &set), 0);
  EXPECT_EQ(set, 0);
  // Set on the second leader only, so the search has to pass over the first.
  ASSERT_EQ(v3_SetLeaderZoneType(l2, 6), 0);  // the first leader with one counts
  EXPECT_EQ(v3_GetGdtZoneType(gdt, &zone, &set), 0);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(zone, 6);
  // Leaders and witness lines answer the common polyline getter.
  const double pts[6] = {0, 0, 0, 1, 2, 3};
  ASSERT_EQ(v3_SetLeaderPoints(l1, pts, 6), 0);
  ASSERT_EQ(v3_SetWitnessPoints(w, pts, 3), 0);
  // The counts are in numbers: six for the leader's two points, three for the witness line's
  // single point.
  for (auto [h, n] : {std::pair{l1, 6}, std::pair{w, 3}}) {
    double* c = nullptr;
    int count = 0;
    ASSERT_EQ(v3_GetPolylinePoints(h, &count, &c, &set), 0);
    EXPECT_EQ(count, n);
    ax_free(&c);
  }
  // The element owns its set; what the getter hands out is the caller's to delete.
  GxHandle set1 = nullptr, set2 = nullptr;
  ASSERT_EQ(v3_CreateDefaultPolygonSet(2, &set1), 0);
  ASSERT_EQ(v3_SetAnnRawPolygonSet(e, set1), 0);
  GxHandle other = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, part_.brep, &other), 0);
  EXPECT_NE(v3_SetAnnRawPolygonSet(other, set1), 0);  // already the first element's
  GxHandle copy = v3_GetAnnRawPolygonSet(e);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, set1);
  // Deleting a copy must leave the element's set alone; the second copy and the alive test below
  // confirm it.
  EXPECT_EQ(v3_DeleteDefaultPolygonSet(copy), 0);
  set2 = v3_GetAnnRawPolygonSet(e);
  EXPECT_NE(set2, nullptr);
  v3_DeleteDefaultPolygonSet(set2);
  EXPECT_TRUE(gux::alive(set1));
  // Read in place, as readers of a model in a read phase read it: the element's own set, and no
  // object made.
  const std::size_t made = gux::allObjects().size();
  {
    const GxModelReadPhase phase;
    EXPECT_EQ(v3_GetAnnRawPolygonSetInPlace(e), set1);
    // The refused call above left this element without a set, so the answer is null.
    EXPECT_EQ(v3_GetAnnRawPolygonSetInPlace(other), nullptr);
  }
  EXPECT_EQ(gux::allObjects().size(), made);
}

// An element reference names a face by its path: the body can be given back, and the
// reference finds the face loaded again.
TEST_F(AnnTest, ElementReferencesResolveAfterTheBodyIsGivenBack) {
  GxHandle note = nullptr, alias = nullptr, ref = nullptr, root = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
  ASSERT_EQ(v3_GetOccTreeRootOccurrence(part_.tree, &root), 0);
  // The id is kept as a plain number, since the face's handle can't be used after the round trip.
  std::int64_t faceId = part_.faces[2]->id;
  ASSERT_NE(faceId, 0);
  ASSERT_EQ(v3_PrepareElementAliasFor(part_.brep, part_.faces[2], &alias), 0);
  GxHandle again = nullptr;
  // Asking again for the same face gives the alias already made, not a second one.
  ASSERT_EQ(v3_PrepareElementAliasFor(part_.brep, part_.faces[2], &again), 0);
  EXPECT_EQ(again, alias);
  ASSERT_EQ(v3_CreateElementReference(part_.tree, root, alias, &ref), 0);
  // The note holds the reference, not the face, so the related element doesn't tie the note to a
  // loaded body.
  ASSERT_EQ(v3_SetAnnRelElem3(note, &ref, 1), 0);
  roundTrip();  // the body comes back in a section of its own
  auto bodies = model_bodies::bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // Everything is loaded first, so that the release below has a body in memory to give back.
  gux::loadAll();
  auto before = gux::releaseCounts();
  ASSERT_EQ(ax_ReleaseBody(bodies[0]), 0);
  // A null body is accepted and does nothing; the count below rises by one for the real body only.
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  EXPECT_EQ(gux::releaseCounts().released, before.released + 1);  // nothing pins it
  ASSERT_TRUE(bodies[0]->flags & GX_LAZY);
  GxHandle n2 = firstOfType()[V3_ANN_NOTE];
  int n = 0, set = 0;
  GxHandle* list = nullptr;
  // The body is out of memory at this point, so finding the face has to load it again.
  ASSERT_EQ(v3_GetAnnRelElem(n2, &n, &list, &set), 0);  // the version-2 view resolves it
  ASSERT_EQ(n, 1);
  // Compared by id, because the face is a new object after the reload.
  EXPECT_EQ(list[0]->id, faceId);
  EXPECT_EQ(list[0]->kind, GxFace::kKind);
  EXPECT_TRUE(gux::alive(list[0]));
  ax_free(&list);
}

TEST_F(AnnTest, DamagedAnnotationDataIsRefused) {
  // Each entry breaks one rule by writing to the objects directly, past the setters that would
  // refuse such values.
  struct Damage {
    const char* what;
    std::function<void(GxAnnotation* note, GxAnnotation* gdt, GxAnnotation* elem)> apply;
  };
  const Damage damages[] = {
      {"unknown type", [](GxAnnotation* a, GxAnnotation*, GxAnnotation*) { a->type = 42; }},
      {"owned by a face", [](GxAnnotation* a, GxAnnotation*, GxAnnotation*) {
         GxObject* face = nullptr;
         // Takes the last face that exists; any would do, as no face may own an annotation.
         for (GxObject* o : gux::allObjects())
           if (o->kind == GxFace::kKind && gux::exists(o)) face = o;
         a->owner = face;
       }},
      {"data of another type", [](GxAnnotation* a, GxAnnotation* g, GxAnnotation*) { std::swap(a->detail, g->detail); }},
      {"not finite", [](GxAnnotation* a, GxAnnotation*, GxAnnotation*) { a->xyz[1] = std::nan(""); }},
      {"plane of another type", [](GxAnnotation* a, GxAnnotation* g, GxAnnotation*) { a->refPlane = g; }},
      {"unknown set flags", [](GxAnnotation* a, GxAnnotation*, GxAnnotation*) { a->setBits |= std::int64_t(1) << 60; }},
      {"points not whole",
       [](GxAnnotation*, GxAnnotation*, GxAnnotation* e) { static_cast<GxAnnGraphicElem*>(e->detail)->raw3d.push_back(1); }},
      {"polyline starts",
       [](GxAnnotation*, GxAnnotation*, GxAnnotation* e) { static_cast<GxAnnGraphicElem*>(e->detail)->raw3dStart.push_back(99); }},
      {"pattern beyond the related elements",
       [](GxAnnotation* a, GxAnnotation*, GxAnnotation*) { a->featureOffsets = {0, 5}; }},
      {"row of another tolerance",
       [](GxAnnotation*, GxAnnotation* g, GxAnnotation*) {
         GxHandle other = nullptr;
         v3_CreateAnnotation3(V3_ANN_GDT, g->owner, &other);
         v3_SetGdtValue(other, 0.2, 0);
         // The row stays in the other tolerance too, so two tolerances now list the same row. The
         // value set above is what made row 0.
         static_cast<GxAnnGdt*>(g->detail)->rows.push_back(gux::ann::row(other, 0, false));
       }},
  };
  for (const Damage& d : damages) {
    // Each damage starts from a fresh model, so one can't hide or cause the refusal of the next.
    ax_clrall();
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part_), 0);
    GxHandle note = nullptr, gdt = nullptr, elem = nullptr;
    ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
    ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GDT, part_.brep, &gdt), 0);
    ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, part_.brep, &elem), 0);
    ASSERT_EQ(v3_SetGdtValue(gdt, 0.1, 0), 0);
    // Two whole 3D points, so that one extra number makes seven and breaks the multiple of three.
    const double pts[6] = {0, 0, 0, 1, 1, 1};
    ASSERT_EQ(v3_AddAnnRaw3DPolyline(elem, pts, 6), 0);
    d.apply(gux::cast<GxAnnotation>(note), gux::cast<GxAnnotation>(gdt), gux::cast<GxAnnotation>(elem));
    std::vector<std::uint8_t> bytes;
    std::string err;
    gux::VztHeader h;
    // Either side may catch the damage. If the writer accepts it, the reader has to refuse the
    // bytes.
    if (gux::encodeModel(h, bytes, &err) != 0) {
      continue;  // the writer itself refused it
    }
    EXPECT_NE(gux::decodeModel(bytes.data(), bytes.size(), &err), 0) << d.what;
    // The message must speak of an annotation, which shows that the file was refused for the
    // damage and not for something unrelated.
    EXPECT_NE(err.find("annotation"), std::string::npos) << d.what << ": " << err;
    // A refused file must leave the store empty, not half filled.
    EXPECT_TRUE(gux::allObjects().empty()) << d.what;
  }
}

TEST_F(AnnTest, PropertyLossEntriesKeepTheirAnnotationThroughAFile) {
  GxHandle gdt = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_GDT, part_.brep, &gdt), 0);
  // The name is what identifies the annotation after the file, when its handle is a new one.
  ASSERT_EQ(v3_SetAnnFeatureName(gdt, "Position 1"), 0);
  ASSERT_EQ(v3_LogPmiPropertyLoss(gdt, "Conditional Modifier", "no STEP counterpart"), 0);
  roundTrip();
  ASSERT_EQ(gux::model()->propertyLoss.size(), 1u);
  auto* p = gux::cast<GxPropertyLoss>(gux::model()->propertyLoss[0]);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->property, "Conditional Modifier");
  EXPECT_EQ(nameOf(p->annotation), "Position 1");
}

// The fuzz target's seed with annotations must stay a file this library reads, with every
// annotation type in it, or the fuzzer no longer reaches the annotation data.
TEST_F(AnnTest, FuzzSeedWithAnnotationsReads) {
  std::string err;
  ASSERT_EQ(gux::readModelFile(std::string(TEST_DATA_DIR) + "/fuzz/seed-annotations.vzt", &err), 0) << err;
  auto types = firstOfType();
  // A new annotation type has to be added both to this list and to the seed file, or the fuzzer's
  // coverage of it goes unchecked.
  for (int t : {1, 2, 3, 4, 7, 8, 9, 10, 12, 15, 16, 17, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 198, 199})
    EXPECT_TRUE(types.count(t)) << t;
  int rows = 0, set = 0;
  // Two rows in the seed make sure that the row data is reached as well.
  EXPECT_EQ(v3_GetGdtNumRows(types[V3_ANN_GDT], &rows, &set), 0);
  EXPECT_EQ(rows, 2);
}

TEST_F(AnnTest, OlderVersionsLeaveAnnotationsOutAndStillRead) {
  GxHandle note = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_NOTE, part_.brep, &note), 0);
  // Written as version 13, which carries no annotations: the note must be dropped without making
  // the file unreadable.
  auto bytes = model_bodies::encode(13);
  std::string err;
  ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err), 0) << err;
  EXPECT_TRUE(firstOfType().empty());
}

}  // namespace
