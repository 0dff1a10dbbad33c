// Analytic forms of surfaces that came without one.
#include <vector>

#include "gux_heal.h"
#include "heal/heal_internal.h"
#include "lumo.h"

namespace gux::heal {
namespace {

// Mask bit of an analytic surface kind; 0 for kinds the check does not give.
int maskBit(int kind) {
  switch (kind) {
    case LM_PLANE: return 1;
    case LM_SPHERE: return 2;
    case LM_CYLINDER: return 4;
    case LM_CONE: return 8;
    case LM_TORUS: return 16;
    case LM_REVOLUTION: return 32;
    case LM_TABCYL: return 64;
    default: return 0;
  }
}

void checkBody(GxBody* b, const double tol[3], int typeMask) {
  const std::vector<GxFace*> faces(b->faces.begin(), b->faces.end());
  for (GxFace* f : faces) {
    if (!gux::alive(f) || !gux::alive(f->tsur.p) || !gux::alive(f->tsur->surface.p)) continue;
    LmSurface* s = f->tsur->surface->nurbs.get();
    int type = 0, rational = 0;
    // Only surfaces of no known kind: a kind found or declared stays, and so does a
    // surface its source declared free form (type 0).
    if (!s || ac_GetNbfType(s, &type) != 0 || type != -1) continue;
    ac_GetNbfRational(s, 0, &rational);
    // The form changes what the face is built on: measured like every other change, and
    // dropped again when the face comes out worse or the kind is not wanted.
    const FaceState before = measureFace(f);
    int found = -1;
    if (lmRecogniseSurface(tol, s) != 0 || ac_GetNbfType(s, &found) != 0) continue;
    if ((maskBit(found) & typeMask) == 0 ||
        !noWorse(before, measureFace(f)))
      ac_SetNbfType(s, -1, rational);
  }
}

}  // namespace
}  // namespace gux::heal

int ax_CheckSurfacefTypeAll(double tolerance, int, int typeMask) {
  if (!(tolerance > 0)) return 1;
  const double tol[3] = {tolerance, 1e-12, tolerance};
  return gux::heal::forEachBody([&](GxBody* b) {
    gux::heal::checkBody(b, tol, typeMask);
    return 0;
  });
}

int ax_CheckSurfaceTypeInBody(GxHandle body, double tolerance, int typeMask) {
  auto* b = gux::cast<GxBody>(body);
  if (!b || !(tolerance > 0)) return 1;
  const double tol[3] = {tolerance, 1e-12, tolerance};
  gux::heal::checkBody(b, tol, typeMask);
  return 0;
}
