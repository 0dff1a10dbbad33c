// Stored density, volume, surface area and centroid of part representations and assemblies.
// The fields live in the component model's kinds; they are reached by name so that the two
// families build independently.
#include <cmath>
#include <cstring>

#include "gux_attr.h"
#include "store/store.h"

namespace {

enum class Which { Density, Volume, Area };

bool isKind(const GxObject* o, const char* name) {
  return gux::alive(o) && std::strcmp(gux::kindName(o->kind), name) == 0;
}

// Calls f(object) with the typed object when it is of the named kind and has the fields.
template <class F> bool withMass(GxHandle h, const char* kindName, F&& f) {
  if (!isKind(h, kindName)) return false;
  bool done = false;
  gux::withKind(*h, [&](auto& k) {
    if constexpr (requires { k.hasDensity; k.density; k.hasVolume; k.volume; k.hasArea; k.area;
                             k.hasCentroid; k.centroid; }) {
      f(k);
      done = true;
    }
  });
  return done;
}

int getValue(GxHandle h, const char* kindName, Which w, double* out) {
  if (!out) return 1;
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    int has = w == Which::Density ? k.hasDensity : (w == Which::Volume ? k.hasVolume : k.hasArea);
    double v = w == Which::Density ? k.density : (w == Which::Volume ? k.volume : k.area);
    if (!has) {
      rc = 2;
      return;
    }
    *out = v;
    rc = 0;
  });
  return rc;
}

int setValue(GxHandle h, const char* kindName, Which w, double value) {
  if (!std::isfinite(value) || value < 0) return 1;
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    if (w == Which::Density) k.hasDensity = 1, k.density = value;
    else if (w == Which::Volume) k.hasVolume = 1, k.volume = value;
    else k.hasArea = 1, k.area = value;
    rc = 0;
  });
  return rc;
}

int removeValue(GxHandle h, const char* kindName, Which w) {
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
    if (w == Which::Density) k.hasDensity = 0;
    else if (w == Which::Volume) k.hasVolume = 0;
    else k.hasArea = 0;
    rc = 0;
  });
  return rc;
}

int getCentroid(GxHandle h, const char* kindName, double* p) {
  if (!p) return 1;
  int rc = 1;
  withMass(h, kindName, [&](auto& k) {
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
  withMass(h, kindName, [&](auto& k) {
    k.hasCentroid = 0;
    rc = 0;
  });
  return rc;
}

const char kRep[] = "GxCompRep";
const char kTree[] = "GxOccTree";

}  // namespace

int v3_GetCompRepDensity(GxHandle r, double* d) { return getValue(r, kRep, Which::Density, d); }
int v3_SetCompRepDensity(GxHandle r, double d) { return setValue(r, kRep, Which::Density, d); }
int v3_GetCompRepVolume(GxHandle r, double* d) { return getValue(r, kRep, Which::Volume, d); }
int v3_SetCompRepVolume(GxHandle r, double d) { return setValue(r, kRep, Which::Volume, d); }
int v3_RemoveCompRepVolume(GxHandle r) { return removeValue(r, kRep, Which::Volume); }
int v3_GetCompRepSurfaceArea(GxHandle r, double* d) { return getValue(r, kRep, Which::Area, d); }
int v3_SetCompRepSurfaceArea(GxHandle r, double d) { return setValue(r, kRep, Which::Area, d); }
int v3_RemoveCompRepSurfaceArea(GxHandle r) { return removeValue(r, kRep, Which::Area); }
int v3_GetCompRepGravityPoint(GxHandle r, double* p) { return getCentroid(r, kRep, p); }
int v3_SetCompRepGravityPoint(GxHandle r, const double* p) { return setCentroid(r, kRep, p); }
int v3_RemoveCompRepGravityPoint(GxHandle r) { return removeCentroid(r, kRep); }
int v3_GetOccTreeDensity(GxHandle t, double* d) { return getValue(t, kTree, Which::Density, d); }
int v3_SetOccTreeDensity(GxHandle t, double d) { return setValue(t, kTree, Which::Density, d); }
int v3_GetOccTreeVolume(GxHandle t, double* d) { return getValue(t, kTree, Which::Volume, d); }
int v3_SetOccTreeVolume(GxHandle t, double d) { return setValue(t, kTree, Which::Volume, d); }
int v3_GetOccTreeSurfaceArea(GxHandle t, double* d) { return getValue(t, kTree, Which::Area, d); }
int v3_SetOccTreeSurfaceArea(GxHandle t, double d) { return setValue(t, kTree, Which::Area, d); }
int v3_GetOccTreeGravityPoint(GxHandle t, double* p) { return getCentroid(t, kTree, p); }
int v3_SetOccTreeGravityPoint(GxHandle t, const double* p) { return setCentroid(t, kTree, p); }
