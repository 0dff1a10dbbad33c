#pragma once
// Geometry conversions of the neutral model: analytic records to exact NURBS, recognition
// of analytic forms, flags, offsets and joins. Thin layer over the geometry library (lumo.h),
// whose conventions hold: 0 on success, a tolerance record is three doubles (point,
// parameter, approximation; null = the kernel's current tolerances).
#include "lumo.h"

// Recognises the analytic form of a NURBS within tol[0] and attaches it, so that
// ac_GetNbcType / ac_GetNbfType and the data getters describe it. 0 when the NURBS has a
// form (found now or remembered), non-zero otherwise.
int gm_AttachAnalyticCurve(const double* tol, LmCurve* curve);
int gm_AttachAnalyticSurface(const double* tol, LmSurface* surface);

// Exact NURBS of an analytic record; the result remembers the record. mode is reserved (0).
int gm_CnvLineToNURB(int mode, const LmGeom* line, LmCurve** out);
int gm_CnvCircleToNURB(int mode, const LmGeom* circle, LmCurve** out);
int gm_CnvEllipseToNURB(int mode, const LmGeom* ellipse, LmCurve** out);
int gm_CnvParabolaToNURB(int mode, const LmGeom* parabola, LmCurve** out);
int gm_CnvHyperbolaToNURB(int mode, const LmGeom* hyperbola, LmCurve** out);
int gm_CnvPlaneToNURB(int mode, const LmGeom* plane, LmSurface** out);
int gm_CnvInfPlaneToNURB(int mode, const LmGeom* plane, LmSurface** out);
// sense 1: parametric normal = the form's natural normal (normal direction flag 1);
// sense 0: the opposite (u and v swapped, flag 0).
int gm_CnvCylinderToNURB(int mode, int sense, const LmGeom* cylinder, LmSurface** out);
int gm_CnvConeToNURB(int mode, int sense, const LmGeom* cone, LmSurface** out);
int gm_CnvSphereToNURB(int mode, int sense, const LmGeom* sphere, LmSurface** out);
int gm_CnvTorusToNURB(int mode, int sense, const LmGeom* torus, LmSurface** out);
int gm_CnvRevolutionToNURB(int mode, const LmGeom* revolution, LmSurface** out);

// Decides from the geometry whether the curve is closed (end points within tol[0]), stores
// the flag and returns it: 1 closed, 0 open, -1 without a curve.
int gm_CheckNbcOpnCls(const double* tol, LmCurve* curve);
// Sets the rational flag: rational when the weights differ by more than tol (relative).
int gm_CheckNbcRational(double tol, LmCurve* curve);
// Recomputes the closed flags in u and v and the rational flags of a surface.
int gm_CheckNbfFlagAll(const double* tol, LmSurface* surface);
int gm_CheckNbfOpnCls(const LmSurface* surface, int* uClosed, int* vClosed);
int gm_CheckNbfRational(double tol, const LmSurface* surface, int* rationalU, int* rationalV);
int gm_GetNbcTerminals(const LmCurve* curve, double start[3], double end[3]);
// Merges the joints of a curve where it is broken (an interior knot of full multiplicity)
// and the two sides meet within tol[0]. *changed = 1 and a new curve when one was merged.
int gm_MakeNbcC0Con(const double* tol, const LmCurve* curve, int* changed, LmCurve** out);
// Offset of a surface by distance along side (+1 / -1) times its parametric normal.
int gm_sfOffSrf(const LmSurface* surface, int side, double distance, int mode, LmSurface** out);

// Evaluation and projection of curves (the model's tolerance record first or last as the
// callers pass it).
int ax_gtptvc(const double* tol, const LmCurve* curve, double t, double point[3],
              double derivative[3]);
int ax_cvprp0(const LmCurve* curve, const double point[3], const double* tol, double* t,
              double foot[3], double* distance);
int ax_cvprp1(const LmCurve* curve, const double point[3], double start, const double* tol,
              double* t, double foot[3], double* distance);
// 3D curve of a parameter-space curve on a surface. kind and flag are reserved (-1, 1); the
// two int outputs receive 0 when the result is a fitted approximation and -1 otherwise.
int ax_CalculateCurveFromUV2(const double* tol, int kind, int flag, const LmSurface* surface,
                             const LmCurve* uvCurve, LmCurve** out, int* approximated,
                             int* reserved);
