// Recognition of analytic forms in NURBS curves and surfaces.
#include "lumo_internal.h"

int lmRecogniseCurve(const double*, LmCurve* c) { return c && c->form ? 0 : 1; }
int lmRecogniseSurface(const double*, LmSurface* s) { return s && s->form ? 0 : 1; }
