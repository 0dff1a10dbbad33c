#pragma once
// NURBS curves and surfaces with remembered analytic forms.
//
// Conventions (see docs/geometry-forms.md for the parameterisation and orientation of
// every analytic form):
// - Every function returns 0 on success and a non-zero value on failure; results come
//   through out-parameters, which are left untouched on failure.
// - Order = degree + 1. Control points are homogeneous (w x, w y, w z, w) with w > 0.
//   A curve has n + order knots; a surface net is stored row by row, nu rows of nv points
//   (index i * nv + j), u along the rows.
// - A tolerance record is three doubles: point tolerance, parameter tolerance, and
//   approximation tolerance. A null record means the kernel's current tolerances
//   (nfGetTol / nfSetTol).
// - Closed flags: 1 closed, 0 open, -1 not decided.
#include "lumo_handles.h"

// Analytic record: one of the kinds below, with its placement, sizes and ranges.
// Made by the ac_Create* constructors (release with nfFreGeo) or read from a NURBS with
// the ac_GetNbc* / ac_GetNbf* data getters (then owned by the NURBS, never released).
struct LmGeom;

// Curve kinds (ac_GetNbcType).
enum { LM_LINE = 1, LM_CIRCLE = 3, LM_ELLIPSE = 4, LM_PARABOLA = 5, LM_HYPERBOLA = 6 };
// Surface kinds (ac_GetNbfType); -1 unknown. LM_FREEFORM marks a surface declared free
// form by its source: it keeps its NURBS and is never recognised as an analytic kind.
enum {
  LM_FREEFORM = 0,
  LM_PLANE = 1, LM_CYLINDER = 2, LM_CONE = 3, LM_SPHERE = 4, LM_TORUS = 5,
  LM_REVOLUTION = 6, LM_TABCYL = 7, LM_INFPLANE = 8
};

// ---- construction -------------------------------------------------------------------
// Fails on order < 2, n < order, a non-positive or non-finite weight, decreasing knots,
// a knot multiplicity above the order, or an empty parameter range.
int nwStNURB(int order, int n, const double* cpHom, const double* knots, LmCurve** out);
int nfStNURB(int orderU, int orderV, int nu, int nv, const double* netHom,
             const double* knotsU, const double* knotsV, LmSurface** out);
// Straight degree-1 curve from a to b, parameter 0 at a and |b - a| at b, typed as a line.
// tol may be null; fails when the points are within the point tolerance.
int nwCvLnNb(const double* tol, int mode, const double a[3], const double b[3], LmCurve** out);

// ---- curve getters and setters -----------------------------------------------------
int ac_GetNbcOrder(const LmCurve* c, int* order);
int ac_GetNbcNumCpt(const LmCurve* c, int* count);
int ac_GetNbcCptHom(const LmCurve* c, int index, double hom[4]);
int ac_GetNbcKnot(const LmCurve* c, int index, double* knot);
int ac_GetNbcRational(const LmCurve* c, int* rational);
int ac_GetNbcOpnCls(const LmCurve* c, int* closed);
int ac_GetNbcType(const LmCurve* c, int* type);
int ac_GetNbcStartParam(const LmCurve* c, double* t);
int ac_GetNbcEndParam(const LmCurve* c, double* t);
// Types 1, 3, 4, 5, 6, 0 (declared free form: never recognised as an analytic kind) or -1
// (not known: may be recognised). A type that differs from the remembered analytic form drops
// that form.
int ac_SetNbcType(LmCurve* c, int type);
int ac_SetNbcOpnCls(LmCurve* c, int closed);

// ---- surface getters and setters (dir 0 = u, 1 = v) ---------------------------------
int ac_GetNbfOrder(const LmSurface* s, int dir, int* order);
int ac_GetNbfNumCpt(const LmSurface* s, int dir, int* count);
int ac_GetNbfCntrolPoint(const LmSurface* s, int i, int j, double hom[4]);
int ac_GetNbfKnot(const LmSurface* s, int dir, int index, double* knot);
int ac_GetNbfRational(const LmSurface* s, int dir, int* rational);
int ac_GetNbfOpnCls(const LmSurface* s, int dir, int* closed);
int ac_GetNbfType(const LmSurface* s, int* type);
int ac_GetNbfStartParam(const LmSurface* s, int dir, double* t);
int ac_GetNbfEndParam(const LmSurface* s, int dir, double* t);
// 1 when the parametric normal (dS/du x dS/dv) is the natural normal of the analytic form
// as it is written out, 0 when it is the opposite; -1 when not known.
int ac_GetNbfNormalDirection(const LmSurface* s, int* value);
// Swept surfaces only. Revolution: 1 when the parametric normal is opposite to the natural
// normal of the remembered (axis, profile), else 0. Linear extrusion: 1 when the parametric
// normal is the natural normal of (directrix, direction), 0 when opposite. -1 otherwise.
int ac_GetNbfRotationParam(const LmSurface* s, int* value);
// Types 1..8 or -1 (free form); rational 0/1 applies to both directions.
int ac_SetNbfType(LmSurface* s, int type, int rational);
int ac_SetNbfNormalDirection(LmSurface* s, int value);
// Flags only (the geometry stays): rational 0/1, closed 1/0/-1 in u and v.
int lmSetCurveRational(LmCurve* c, int rational);
int lmSetSurfaceFlags(LmSurface* s, int rationalU, int rationalV, int closedU, int closedV);
// The larger order minus one in u and in v (the degrees).
int nfGetInt(const LmSurface* s, int* degreeU, int* degreeV);

// ---- analytic constructors (release with nfFreGeo) ----------------------------------
// Directions need not be unit; they are normalised (curves: Y is made orthogonal to X;
// surfaces: X is made orthogonal to Z and Y = Z x X). Zero-length or parallel directions,
// non-positive sizes, empty or non-finite ranges fail.
int ac_CreateLine(const double o[3], const double d[3], double s1, double s2, LmGeom** out);
int ac_CreateCircle(const double o[3], const double x[3], const double y[3], double r,
                    double t1, double t2, LmGeom** out);
int ac_CreateEllipse(const double o[3], const double x[3], const double y[3], double a,
                     double b, double t1, double t2, LmGeom** out);
int ac_CreateHyperbola(const double o[3], const double x[3], const double y[3], double a,
                       double b, double p1, double p2, LmGeom** out);
int ac_CreateParabola(const double o[3], const double a[3], const double b[3], double k,
                      double s1, double s2, LmGeom** out);
int ac_CreatePlane(const double o[3], const double x[3], const double y[3], const double z[3],
                   double u1, double u2, double v1, double v2, LmGeom** out);
int ac_CreateInfinitePlane(const double o[3], const double x[3], const double y[3],
                           const double z[3], LmGeom** out);
int ac_CreateCylinder(const double o[3], const double x[3], const double y[3],
                      const double z[3], double r, double u1, double u2, double v1, double v2,
                      LmGeom** out);
// apex, axes, half-angle (0 < alpha < pi/2), u range, v range measured from the apex.
int ac_CreateCone(const double apex[3], const double x[3], const double y[3],
                  const double z[3], double alpha, double u1, double u2, double v1, double v2,
                  LmGeom** out);
// Optional: the signed distance from the apex of the placement written out for the cone
// (ac_GetConeAll's t). Without it t is v1.
int ac_SetConeRefDistance(LmGeom* cone, double t);
int ac_CreateSphere(const double o[3], const double x[3], const double y[3], const double z[3],
                    double r, double u1, double u2, double v1, double v2, LmGeom** out);
int ac_CreateTorus(const double o[3], const double x[3], const double y[3], const double z[3],
                   double major, double minor, double u1, double u2, double v1, double v2,
                   LmGeom** out);
// The profile is copied; u is the rotation angle in [a0, a1], v the profile parameter.
int ac_CreateRevolution(const double o[3], const double x[3], const double y[3],
                        const double z[3], double a0, double a1, double ts, double te,
                        const LmCurve* profile, LmGeom** out);
// Surface C(t) + s D for t in [ts, te] and s in [s0, s1]; the directrix C is copied.
int ac_CreateTabCyl(const double d[3], const LmCurve* directrix, double s0, double s1,
                    double ts, double te, LmGeom** out);
void nfFreGeo(LmGeom* geom);
// Kind of a record and whether it is a surface kind.
int ac_GetGeomKind(const LmGeom* g, int* kind, int* isSurface);

// ---- analytic data getters (non-zero when the NURBS is not of that kind) -------------
int ac_GetNbcLine(const LmCurve* c, const LmGeom** data);
int ac_GetNbcCircle(const LmCurve* c, const LmGeom** data);
int ac_GetNbcEllipse(const LmCurve* c, const LmGeom** data);
int ac_GetNbcParabora(const LmCurve* c, const LmGeom** data);
int ac_GetNbcHyperbola(const LmCurve* c, const LmGeom** data);
int ac_GetNbfPlane(const LmSurface* s, const LmGeom** data);
int ac_GetNbfInfinitePlane(const LmSurface* s, const LmGeom** data);
int ac_GetNbfCylinder(const LmSurface* s, const LmGeom** data);
int ac_GetNbfCone(const LmSurface* s, const LmGeom** data);
int ac_GetNbfSphere(const LmSurface* s, const LmGeom** data);
int ac_GetNbfTorus(const LmSurface* s, const LmGeom** data);
int ac_GetNbfRevolution(const LmSurface* s, const LmGeom** data);
int ac_GetNbfTabCyl(const LmSurface* s, const LmGeom** data);

// ---- analytic parameter getters -----------------------------------------------------
int ac_GetLineParam(const LmGeom* g, double p[3], double d[3], double* s1, double* s2);
int ac_GetCircleParam(const LmGeom* g, double c[3], double u[3], double v[3], double* r);
int ac_GetEllipseParam(const LmGeom* g, double c[3], double u[3], double v[3], double* a,
                       double* b);
int ac_GetHyperbolaParam(const LmGeom* g, double c[3], double u[3], double v[3], double* a,
                         double* b);
// Vertex, parameter direction u, axis direction v, coefficient a: P = vertex + s u + a s^2 v.
int ac_GetParaboraParam(const LmGeom* g, double vertex[3], double u[3], double v[3],
                        double* a);
// Range of a curve record: angles for circle, ellipse and hyperbola, s for line and parabola.
int ac_GetCurveRange(const LmGeom* g, double* t1, double* t2);
int ac_GetPlaneAll(const LmGeom* g, double o[3], double x[3], double y[3], double z[3],
                   double bounds[4]);
int ac_GetInfinitePlaneAll(const LmGeom* g, double o[3], double x[3], double y[3],
                           double z[3]);
int ac_GetCylinderAll(const LmGeom* g, double o[3], double d1[3], double d2[3], double d3[3],
                      double* r);
int ac_GetConeAll(const LmGeom* g, double apex[3], double d1[3], double d2[3], double d3[3],
                  double* alpha, double* t);
int ac_GetSphereAll(const LmGeom* g, double c[3], double d1[3], double d2[3], double d3[3],
                    double* r);
int ac_GetTorusAll(const LmGeom* g, double c[3], double d1[3], double d2[3], double d3[3],
                   double* major, double* minor);
// 0 ordinary torus; 1 lemon (minor > major, the inner spindle); 2 apple (minor > major,
// the outer part); -1 not a torus.
int ac_TorusIsLemon(const LmGeom* g);
// The generatrix is a copy the caller releases with nwFreNbs.
int ac_GetRevolutionAll(const LmGeom* g, double p[3], double axis[3], LmCurve** generatrix,
                        double* ts, double* te);
// The directrix is a copy the caller releases with nwFreNbs.
int ac_GetTabCylAll(const LmGeom* g, double d[3], LmCurve** directrix, double* s0, double* s1,
                    double* ts, double* te);
// Surface ranges (u1, u2, v1, v2) of a surface record.
int ac_GetSurfaceRange(const LmGeom* g, double range[4]);
// Point of a record at its own parameters (curves: t; surfaces: u, v).
int ac_EvalGeom(const LmGeom* g, double u, double v, double p[3]);

// ---- exact NURBS of analytic records, recognition ------------------------------------
// The NURBS remembers a copy of the record. sense 0 reverses the surface normal by
// swapping u and v (normal direction flag 0).
int lmCurveFromGeom(const LmGeom* g, LmCurve** out);
int lmSurfaceFromGeom(const LmGeom* g, int sense, LmSurface** out);
// Finds the analytic form of a NURBS within tol[0] (distance at sample points) and
// remembers it; 0 when a form was found (or one was already remembered).
int lmRecogniseCurve(const double* tol, LmCurve* c);
int lmRecogniseSurface(const double* tol, LmSurface* s);

// ---- evaluation and queries ---------------------------------------------------------
// Point and, when asked for, first and second derivatives at t (clamped to the range).
int nwGtPtVc(const double* tol, const LmCurve* c, double t, double p[3], double d1[3],
             double d2[3]);
int nfGtPtVc(const double* tol, const LmSurface* s, double u, double v, double p[3],
             double du[3], double dv[3]);
int nwBoxNbs(const double* tol, const LmCurve* c, double box[6]);
int nfBoxNbf(const double* tol, const LmSurface* s, double box[6]);
int nwLenNbs(const double* tol, const LmCurve* c, double t0, double t1, double* length);
// Intersections of the plane of a plane record (bounded when it is a bounded plane) with a
// curve; writes at most maxCount parameters and points (3 doubles each).
int itPlnCrv(const double* tol, const LmGeom* plane, const LmCurve* c, int* count,
             double* params, double* points, int maxCount);
// Projection of a point onto a curve: global search, or a local one from a start parameter.
int lmProjectPointOnCurve(const double* tol, const LmCurve* c, const double p[3],
                          const double* start, double* t, double foot[3], double* dist);

// ---- operations (new objects unless said otherwise) ---------------------------------
int nwTrmNbs(const double* tol, const LmCurve* c, double t0, double t1, LmCurve** out);
int nwBrkNb3(const double* tol, const LmCurve* c, double t, LmCurve** first, LmCurve** second);
int nfBrkNb2(const double* tol, const LmSurface* s, int dir, double t, LmSurface** lower,
             LmSurface** upper);
// Joins b after a when a's end meets b's start within the point tolerance.
int nwConNbs(const double* tol, const LmCurve* a, const LmCurve* b, LmCurve** out);
// As nwConNbs, and also when b's end meets a's start (b is put first) or the ends meet
// reversed (the second curve is reversed).
int nwConNb1(const double* tol, const LmCurve* a, const LmCurve* b, LmCurve** out);
int nwRevNbs(const LmCurve* c, LmCurve** out);
int nfTrpNbf(const LmSurface* s, LmSurface** out);
// In place: transforms by a row-major 4x4 matrix (translation in the last column).
int nwMtxNbs(const double* tol, LmCurve* c, const double m[16]);
int nfMtxNbf(const double* tol, LmSurface* s, const double m[16]);
// Clamps the ends (end knots of multiplicity order); *changed tells whether a new object
// was made.
int nwMltTermKnt(const double* tol, const LmCurve* c, int* changed, LmCurve** out);
int nfMltTermKnt(const double* tol, const LmSurface* s, int* changed, LmSurface** out);
// In place: maps the knot range onto [0, 1] (curves) or, with mode 2, both surface
// directions onto [0, 1]; the analytic form is dropped since its parameters no longer hold.
int nwStdKnt(const double* tol, LmCurve* c);
int nfStdKnt(const double* tol, int mode, LmSurface* s);
// Non-rational cubic approximation of a surface within tolerance tol[2] (or angTol when
// tol is null).
int mkApNb40(const double* tol, double angTol, int mode, const LmSurface* s, LmSurface** out);
// 3D curve of a parameter-space curve (x = u, y = v) on a surface, fitted within tol[2].
// With formParams set and a remembered form, (u, v) are the form's parameters as written
// to STEP (sphere: latitude; cone: distance along the axis from the written placement).
int lmCurveOnSurface(const double* tol, const LmSurface* s, const LmCurve* uv, int formParams,
                     LmCurve** out);
// Surface offset by distance along side * normal (side +1 / -1).
int lmOffsetSurface(const LmSurface* s, int side, double distance, LmSurface** out);
// Where an interior knot has full multiplicity (the curve may break there) and both sides
// meet within tol[0], the joint is merged; *changed = 1 and *out = the new curve then.
int lmMergeBrokenJoints(const double* tol, const LmCurve* c, int* changed, LmCurve** out);
// 4x4 row-major matrix times a 4-vector.
int vmM44x41(const double m[16], const double in[4], double out[4]);

// ---- kernel tolerances --------------------------------------------------------------
// tol[0] point tolerance, tol[1] parameter tolerance; value = angle tolerance (radians).
// The calling thread's: a new thread starts with the defaults (1e-6, 1e-9, 1e-8).
int nfGetTol(double tol[2], double* value);
int nfSetTol(const double tol[2], double value);
