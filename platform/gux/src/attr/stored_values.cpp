// Stored density, volume, surface area and centroid of part representations and assemblies,
// volume, surface area and centroid of assembly instances, and the count and centre of a part's
// independent points.
// The fields live in the component model's kinds; they are reached by name so that the two
// families build independently.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "gux_attr.h"
#include "store/store.h"

namespace {

// Selects a flag and value pair in Field. The centroid is not among them because it has three
// numbers and gets its own functions.
enum class Which { Density, Volume, Area };

bool isKind(const GxObject* o, const char* name) {
  return gux::alive(o) && std::strcmp(gux::kindName(o->kind), name) == 0;
}

// Calls f(object) with the typed object when it is of the named kind and has the fields.
template <class F> bool withMass(GxHandle h, const char* kindName, F&& f) {
  // Testing the name first makes a handle of another kind fail even if that kind has the same
  // fields, so a tree cannot be used where a representation is expected.
  if (!isKind(h, kindName)) return false;
  bool done = false;
  gux::withKind(*h, [&](auto& k) {
    // The lambda is compiled for each kind that withKind can pass, including those without these
    // fields. The requires test turns it into a no-op for them; without it the field accesses
    // inside f would not compile.
    if constexpr (requires { k.hasVolume; k.volume; k.hasArea; k.area; k.hasCentroid; k.centroid; }) {
      f(k);
      done = true;
    }
  });
  return done;
}

// The presence flag and value of one quantity; null for a density the kind does not keep.
template <class K> std::pair<int32_t*, double*> Field(K& k, Which w) {
  // The pointers lead into the object itself, so writing through them changes the stored value.
  if (w == Which::Volume) return {&k.hasVolume, &k.volume};
  if (w == Which::Area) return {&k.hasArea, &k.area};
  // withMass has already ensured the volume and area fields, but not density. A kind without it
  // falls through to the null pair, which callers must test before use.
  if constexpr (requires { k.hasDensity; k.density; }) return {&k.hasDensity, &k.density};
  return {nullptr, nullptr};
}

int getValue(GxHandle h, const char* kindName, Which w, double* out) {
  if (!out) return 1;
  // The code starts at 1 and stays so when withMass does not run the lambda, which covers dead
  // handles and wrong kinds.
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    if (auto [has, v] = Field(k, w); has && *has) {
      *out = *v;
      rc = 0;
    } else {
      // 2 means that the kind keeps this quantity but none is stored; 1 means that the kind has no
      // such field.
      rc = has ? 2 : 1;
    }
  });
  return rc;
}

int setValue(GxHandle h, const char* kindName, Which w, double value) {
  // Zero is allowed. checkStoredValues applies the same limits, so a change here has to be made
  // there too.
  if (!std::isfinite(value) || value < 0) return 1;
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    if (auto [has, v] = Field(k, w); has) {
      *has = 1;
      *v = value;
      rc = 0;
    }
  });
  return rc;
}

int removeValue(GxHandle h, const char* kindName, Which w) {
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    // Clearing the flag is enough. The old number stays in its field, but getValue does not read
    // it without the flag. Removing a value that was not set also returns 0.
    if (auto [has, v] = Field(k, w); has) {
      *has = 0;
      rc = 0;
    }
  });
  return rc;
}

int getCentroid(GxHandle h, const char* kindName, double* p) {
  if (!p) return 1;
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    // Without a stored centroid p keeps its old content.
    if (!k.hasCentroid) {
      rc = 2;
      return;
    }
    for (int i = 0; i < 3; ++i) p[i] = k.centroid[i];
    rc = 0;
  });
  return rc;
}

int setCentroid(GxHandle h, const char* kindName, const double* p) {
  // Coordinates may be negative, so they just have to be finite, unlike volume, area and density.
  if (!p || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return 1;
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    for (int i = 0; i < 3; ++i) k.centroid[i] = p[i];
    k.hasCentroid = 1;
    rc = 0;
  });
  return rc;
}

int removeCentroid(GxHandle h, const char* kindName) {
  int rc = 1;
  // The coordinates are left in place and ignored while the flag is 0.
  withMass(h, kindName, [&](auto& k) {
    k.hasCentroid = 0;
    rc = 0;
  });
  return rc;
}

// These texts must equal what kindName returns for the kinds; a mismatch would make every function
// using the constant return 1.
const char kRep[] = "GxCompRep";
const char kTree[] = "GxOccTree";
const char kInstance[] = "GxOccInst";

}  // namespace

// The functions below fix the kind and the quantity and leave the checks to the helpers. Setters
// and removers note the write first, so a refused call is noted as well.
int v3_GetCompRepDensity(GxHandle r, double* d) { return getValue(r, kRep, Which::Density, d); }
int v3_SetCompRepDensity(GxHandle r, double d) { gux::noteWrite(__func__); return setValue(r, kRep, Which::Density, d); }
int v3_GetCompRepVolume(GxHandle r, double* d) { return getValue(r, kRep, Which::Volume, d); }
int v3_SetCompRepVolume(GxHandle r, double d) { gux::noteWrite(__func__); return setValue(r, kRep, Which::Volume, d); }
int v3_RemoveCompRepVolume(GxHandle r) { gux::noteWrite(__func__); return removeValue(r, kRep, Which::Volume); }
int v3_GetCompRepSurfaceArea(GxHandle r, double* d) { return getValue(r, kRep, Which::Area, d); }
int v3_SetCompRepSurfaceArea(GxHandle r, double d) { gux::noteWrite(__func__); return setValue(r, kRep, Which::Area, d); }
int v3_RemoveCompRepSurfaceArea(GxHandle r) { gux::noteWrite(__func__); return removeValue(r, kRep, Which::Area); }
int v3_GetCompRepGravityPoint(GxHandle r, double* p) { return getCentroid(r, kRep, p); }
int v3_SetCompRepGravityPoint(GxHandle r, const double* p) { gux::noteWrite(__func__); return setCentroid(r, kRep, p); }
int v3_RemoveCompRepGravityPoint(GxHandle r) { gux::noteWrite(__func__); return removeCentroid(r, kRep); }
int v3_GetOccTreeDensity(GxHandle t, double* d) { return getValue(t, kTree, Which::Density, d); }
int v3_SetOccTreeDensity(GxHandle t, double d) { gux::noteWrite(__func__); return setValue(t, kTree, Which::Density, d); }
int v3_GetOccTreeVolume(GxHandle t, double* d) { return getValue(t, kTree, Which::Volume, d); }
int v3_SetOccTreeVolume(GxHandle t, double d) { gux::noteWrite(__func__); return setValue(t, kTree, Which::Volume, d); }
int v3_GetOccTreeSurfaceArea(GxHandle t, double* d) { return getValue(t, kTree, Which::Area, d); }
int v3_SetOccTreeSurfaceArea(GxHandle t, double d) { gux::noteWrite(__func__); return setValue(t, kTree, Which::Area, d); }
int v3_GetOccTreeGravityPoint(GxHandle t, double* p) { return getCentroid(t, kTree, p); }
int v3_SetOccTreeGravityPoint(GxHandle t, const double* p) { gux::noteWrite(__func__); return setCentroid(t, kTree, p); }
// An instance has its own values. They are not derived from the tree it places, so a volume set on
// the tree does not show up here.
int v3_GetOccInstVolume(GxHandle i, double* d) { return getValue(i, kInstance, Which::Volume, d); }
int v3_SetOccInstVolume(GxHandle i, double d) { gux::noteWrite(__func__); return setValue(i, kInstance, Which::Volume, d); }
int v3_GetOccInstSurfaceArea(GxHandle i, double* d) { return getValue(i, kInstance, Which::Area, d); }
int v3_SetOccInstSurfaceArea(GxHandle i, double d) { gux::noteWrite(__func__); return setValue(i, kInstance, Which::Area, d); }
int v3_GetOccInstGravityPoint(GxHandle i, double* p) { return getCentroid(i, kInstance, p); }
int v3_SetOccInstGravityPoint(GxHandle i, const double* p) { gux::noteWrite(__func__); return setCentroid(i, kInstance, p); }

namespace {
// The cast is valid because the kind has been checked by name just before.
GxCompRep* liveRep(GxHandle h) { return isKind(h, kRep) ? static_cast<GxCompRep*>(h) : nullptr; }
bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }
}  // namespace

int v3_GetCompRepIndependentPoints(GxHandle r, int* count) {
  GxCompRep* rep = liveRep(r);
  if (!rep || !count) return 1;
  // A negative count means not set and gives 2, while 0 is a real count.
  if (rep->independentPoints < 0) return 2;
  *count = rep->independentPoints;
  return 0;
}
int v3_SetCompRepIndependentPoints(GxHandle r, int count) {
  gux::noteWrite(__func__);
  GxCompRep* rep = liveRep(r);
  // Here -1 is accepted as the way to unset the count, after which the getter returns 2. Anything
  // lower, such as -2, is refused.
  if (!rep || count < -1) return 1;
  rep->independentPoints = count;
  return 0;
}
int v3_GetCompRepIndependentCentre(GxHandle r, double* p) {
  GxCompRep* rep = liveRep(r);
  if (!rep || !p) return 1;
  if (!rep->hasIndependentCentre) return 2;
  for (int i = 0; i < 3; ++i) p[i] = rep->independentCentre[i];
  return 0;
}
int v3_SetCompRepIndependentCentre(GxHandle r, const double* p) {
  gux::noteWrite(__func__);
  GxCompRep* rep = liveRep(r);
  if (!rep) return 1;
  // A null point removes the stored centre instead of being an error. The representation is
  // checked first, so null with a bad handle still returns 1.
  if (!p) {
    rep->hasIndependentCentre = 0;
    return 0;
  }
  if (!finite3(p)) return 1;
  for (int i = 0; i < 3; ++i) rep->independentCentre[i] = p[i];
  rep->hasIndependentCentre = 1;
  return 0;
}

namespace gux {

// A stored value the setters would have refused: a presence flag other than 0 or 1, a negative
// or non-finite volume, area or density, a non-finite centroid.
bool checkStoredValues(std::string* err) {
  for (GxObject* o : allObjects()) {
    if (!exists(o) || (o->kind != GxCompRep::kKind && o->kind != GxOccTree::kKind && o->kind != GxOccInst::kKind))
      continue;
    // Later tests overwrite the reason, so an object with several damaged values is reported with
    // the last one found.
    const char* why = nullptr;
    withMass(o, kindName(o->kind), [&](auto& k) {
      auto flagOk = [](int32_t f) { return f == 0 || f == 1; };
      // A number counts only while its flag is set. Flag 0 with a leftover number passes, as it
      // must after a removal; flag 1 with -3 fails, and so does a flag of 2.
      auto valueOk = [&](int32_t has, double v) { return flagOk(has) && (!has || (std::isfinite(v) && v >= 0)); };
      if (!valueOk(k.hasVolume, k.volume) || !valueOk(k.hasArea, k.area)) why = "stored volume or area";
      if constexpr (requires { k.hasDensity; k.density; })
        if (!valueOk(k.hasDensity, k.density)) why = "stored density";
      if (!flagOk(k.hasCentroid) ||
          (k.hasCentroid && !(std::isfinite(k.centroid[0]) && std::isfinite(k.centroid[1]) &&
                              std::isfinite(k.centroid[2]))))
        why = "stored centroid";
      // Kinds without these fields skip the test. The lower limit is -1 because that is the legal
      // unset count.
      if constexpr (requires { k.independentPoints; k.hasIndependentCentre; k.independentCentre; })
        if (k.independentPoints < -1 || !flagOk(k.hasIndependentCentre) ||
            (k.hasIndependentCentre && !finite3(k.independentCentre.data())))
          why = "stored independent points";
    });
    // The scan ends at the first damaged object; err may be null if the caller needs no text.
    if (why) {
      if (err)
        *err = std::string("damaged stored values: ") + why + " (object " + std::to_string(o->serial + 2) + ", " +
               kindName(o->kind) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace gux
