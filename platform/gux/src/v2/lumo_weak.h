#pragma once
// The geometry library functions the body model calls, referenced weakly so that the model
// builds and loads without it (a NURBS operation then fails with a result code).
#include "lumo_handles.h"

int nwStNURB(int order, int n, const double* cpHom, const double* knots, LmCurve** out);
int nfStNURB(int orderU, int orderV, int nu, int nv, const double* netHom, const double* knotsU,
             const double* knotsV, LmSurface** out);
int nwCvLnNb(const double* tol, int mode, const double a[3], const double b[3], LmCurve** out);
int ac_GetNbcType(const LmCurve* c, int* type);
int ac_GetNbcStartParam(const LmCurve* c, double* t);
int ac_GetNbcEndParam(const LmCurve* c, double* t);
int ac_GetNbfOrder(const LmSurface* s, int dir, int* order);
int ac_GetNbfNumCpt(const LmSurface* s, int dir, int* count);
int ac_GetNbfCntrolPoint(const LmSurface* s, int i, int j, double hom[4]);
int ac_GetNbfKnot(const LmSurface* s, int dir, int index, double* knot);
int nwGtPtVc(const double* tol, const LmCurve* c, double t, double p[3], double d1[3], double d2[3]);

#pragma weak nwStNURB
#pragma weak nfStNURB
#pragma weak nwCvLnNb
#pragma weak ac_GetNbcType
#pragma weak ac_GetNbcStartParam
#pragma weak ac_GetNbcEndParam
#pragma weak nwGtPtVc
#pragma weak ac_GetNbfOrder
#pragma weak ac_GetNbfNumCpt
#pragma weak ac_GetNbfCntrolPoint
#pragma weak ac_GetNbfKnot
#pragma weak nwCpyNbs
#pragma weak nfCpyNbf
#pragma weak nwFreNbs
#pragma weak nfFreNbf
#pragma weak lmCurveEqual
#pragma weak lmSurfaceEqual
