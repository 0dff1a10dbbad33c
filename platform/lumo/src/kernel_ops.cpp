// Operations that need a full geometry kernel: done by the Open CASCADE module, loaded on
// first use; without it they fail (1) and the callers keep what they had.
#include "lumo_internal.h"
#include "lumo_kernel.h"
#include "lumo_kernel_table.h"

int lmCurveOnSurface(const double* tol, const LmSurface* s, const LmCurve* uv, int formParams, LmCurve** out) {
  if (!s || !uv || !out) return 1;
  const OkKernelTable* k = lmKernel();
  return k ? k->curveOnSurface(tol, s, uv, formParams, out) : 1;
}

int lmElevateCurve(const LmCurve* c, int order, LmCurve** out) {
  if (!c || !out) return 1;
  const OkKernelTable* k = lmKernel();
  return k ? k->elevateCurve(c, order, out) : 1;
}

int mkApNb40(const double* tol, double angTol, int mode, const LmSurface* s, LmSurface** out) {
  if (!s || !out) return 1;
  const OkKernelTable* k = lmKernel();
  return k ? k->approximateSurface(tol, angTol, mode, s, out) : 1;
}

int lmOffsetSurface(const LmSurface* s, int side, double distance, LmSurface** out) {
  if (!s || !out) return 1;
  const OkKernelTable* k = lmKernel();
  return k ? k->offsetSurface(s, side, distance, out) : 1;
}

int lmKernelAdoptCurveForm(LmCurve* to, const LmCurve* from) {
  if (!to || !from) return 1;
  to->version = lumo::freshVersion();
  to->closed = from->closed;
  to->type = from->type;
  to->form = from->form ? lumo::cloneGeom(*from->form) : nullptr;
  return 0;
}
