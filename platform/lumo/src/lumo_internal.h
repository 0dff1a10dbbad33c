#pragma once
// Internal representation of NURBS objects and analytic records.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumo.h"

using Vec3 = std::array<double, 3>;

namespace lumo {
// A number no curve or surface had before: the one an object gets when it is made and again
// each time a public function changes it in place (lmCurveVersion).
std::uint64_t freshVersion();
}  // namespace lumo

struct LmGeom {
  int isSurface = 0;
  int kind = 0;
  Vec3 o{}, x{}, y{}, z{};  // origin (apex, vertex, centre) and right-handed axes
  double r1 = 0, r2 = 0;    // radius / semi-axes / major, minor / half-angle / coefficient
  double t = 0;             // cone: signed distance of the written placement from the apex
  double u1 = 0, u2 = 0, v1 = 0, v2 = 0;  // ranges (curves use u1, u2)
  std::unique_ptr<LmCurve> profile;       // revolution generatrix, extrusion directrix
};

struct LmCurve {
  int order = 0;
  int n = 0;
  std::vector<double> cp;     // 4 * n, homogeneous
  std::vector<double> knots;  // n + order
  int rational = 0;
  int closed = -1;
  int type = -1;
  std::unique_ptr<LmGeom> form;
  std::uint64_t version = lumo::freshVersion();
};

struct LmSurface {
  int order[2] = {0, 0};
  int n[2] = {0, 0};
  std::vector<double> cp;  // 4 * nu * nv, row by row
  std::vector<double> knots[2];
  int rational[2] = {0, 0};
  int closed[2] = {-1, -1};
  int type = -1;
  int normalDir = -1;
  int rotParam = -1;
  std::unique_ptr<LmGeom> form;
  std::uint64_t version = lumo::freshVersion();
};

namespace lumo {

constexpr int kMaxOrder = 64;
constexpr long kMaxPoints = 1L << 24;

// Validation of the B-spline data shared by construction and deserialisation.
bool validKnots(int order, int n, const double* knots);
bool validHom(const double* hom, long count);
bool validCurve(const LmCurve& c);
bool validSurface(const LmSurface& s);
bool validGeom(const LmGeom& g);

std::unique_ptr<LmGeom> cloneGeom(const LmGeom& g);
std::unique_ptr<LmCurve> cloneCurve(const LmCurve& c);
std::unique_ptr<LmSurface> cloneSurface(const LmSurface& s);
bool geomEqual(const LmGeom* a, const LmGeom* b);

// Rational flag from the weights (all equal within rtol means polynomial).
int weightsRational(const std::vector<double>& cp, double rtol);

// Current kernel tolerances, or the record's.
struct Tol {
  double point, param, approx, angle;
};
Tol tolOf(const double* tol);

// Basis: span index and the order non-zero basis functions with nd derivatives.
int findSpan(int order, int n, const std::vector<double>& knots, double t);
void basisDerivs(int order, const std::vector<double>& knots, int span, double t, int nd,
                 double* ders /* (nd+1) x order */);

// Evaluation of a curve: up to nd (<= 2) derivatives of the Cartesian point.
void evalCurve(const LmCurve& c, double t, int nd, Vec3* out);
void evalSurface(const LmSurface& s, double u, double v, int nd, Vec3* out /* S, Su, Sv */);
// Points of a curve, bit for bit as evalCurve(c, t, 0) gives them, for callers that sample many
// nearby parameters: the span is walked from the previous parameter's instead of searched, and
// only the point basis is formed.
class CurvePoints {
 public:
  explicit CurvePoints(const LmCurve& c);
  Vec3 at(double t);

 private:
  const LmCurve& c_;
  double lo_, hi_;
  int first_, last_, span_;
};
double startParam(const LmCurve& c);
double endParam(const LmCurve& c);
double surfStart(const LmSurface& s, int dir);
double surfEnd(const LmSurface& s, int dir);

// Geometry helpers.
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 mul(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a);
bool unit(const Vec3& a, Vec3& out);
// Parameter of a point of a line or conic record in the record's own terms, before any range:
// the distance along a line or parabola axis, the angle of a circle or ellipse in (-pi, pi],
// atan(y / r2) on a hyperbola; other kinds give the ellipse angle.
double conicParam(const LmGeom& g, const Vec3& p);
inline Vec3 v3(const double* p) { return {p[0], p[1], p[2]}; }
inline void put(const Vec3& a, double* p) { p[0] = a[0]; p[1] = a[1]; p[2] = a[2]; }

// Builds a curve/surface object from raw data after validation (nullptr when invalid).
std::unique_ptr<LmCurve> makeCurve(int order, int n, std::vector<double> cp,
                                   std::vector<double> knots);
std::unique_ptr<LmSurface> makeSurface(int ou, int ov, int nu, int nv, std::vector<double> cp,
                                       std::vector<double> ku, std::vector<double> kv);

// Exact NURBS of records.
std::unique_ptr<LmCurve> curveOfGeom(const LmGeom& g);
std::unique_ptr<LmSurface> surfaceOfGeom(const LmGeom& g);
void transposeInPlace(LmSurface& s);
void reverseInPlace(LmCurve& c);
}  // namespace lumo

// Degree elevation to the given order (a new curve with the same form).
int lmElevateCurve(const LmCurve* c, int order, LmCurve** out);

namespace lumo {

}  // namespace lumo
