// One STEP curve entity as one NURBS curve of the geometry library, in the file's length
// unit. The conversion runs in the constructor; the object owns the result (callers that
// keep it take `curve` and clear the member).
//
// Point arguments select the bounds: start and end both given: trimmed to (or, for lines,
// bounded by the box of) the two points; only start: start[0], start[1] are a parameter pair
// in the STEP curve's own units; none: the natural bounds.
#pragma once

#include <cstdint>
#include <string>

#include "lumo.h"

namespace stepkit {
class Instance;
}
struct ov_TzStepToVztOpt;
struct S2GRunContext;

class S2GCurve {
 public:
  using Entity = stepkit::Instance*;

  S2GCurve(S2GRunContext& run, const stepkit::Instance* entity, bool sense, const double* start, const double* end,
           const ov_TzStepToVztOpt* options);
  virtual ~S2GCurve();
  S2GCurve(const S2GCurve&) = delete;
  S2GCurve& operator=(const S2GCurve&) = delete;

  // Dispatch by kind; null on failure (reported as 2006).
  LmCurve* LoadCurve(const stepkit::Instance* entity, bool sense, const double* start, const double* end);

  double GetStartParameter(int i) const;
  double GetEndParameter(int i) const;
  int GetStartPoint(double* xyz, int i) const;
  int GetEndPoint(double* xyz, int i) const;
  int GetPointAt(double t, double* xyz) const;
  LmCurve* GetPiece(int i) const;
  int GetCurveType() const;
  double GetLength() const;
  int ProjectPoint(const double* point, double* t, double* foot, double* distance) const;
  void StandardizeKnots();
  void TrimToPoints(const double* start, const double* end);
  bool TrimToBox(const double* min, const double* max);

  // Bounded curves.
  LmCurve* LoadBoundedCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadBSplineCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadBSplineCurveWithKnots(const stepkit::Instance* e, bool sense, const double* start,
                                     const double* end);
  LmCurve* LoadBezierCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadQuasiUniformCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadUniformCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadPolyline(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadTrimmedCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadCompositeCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  void SetBSplineCurveFlags(const stepkit::Instance* e, LmCurve** curve, int mask);
  // Cuts *curve to the part between the two points (or the parameter pair in start).
  void TrimToPoints(LmCurve** curve, const double* start, const double* end, bool rotateClosed);

  const stepkit::Instance* entity = nullptr;
  LmCurve* curve = nullptr;
  LmCurve** pieces = nullptr;
  int32_t pieceCount = 0;
  bool shortArcKept = false;
  bool hasInvalidSegment = false;
  std::string typeName = "unknown";
  int32_t entityId = 0;
  int32_t shortArcAsFull = 0;
  int32_t analyticCurveMask = 7;

 private:
  S2GRunContext& run_;
  LmCurve* LoadLine(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadCircle(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadEllipse(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadHyperbola(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadParabola(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadPcurve(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadCurveReplica(const stepkit::Instance* e, bool sense, const double* start, const double* end);
  LmCurve* LoadBSplineKind(const stepkit::Instance* e, int kind, bool sense, const double* start,
                           const double* end);
  // The short-arc policy: true when a span within the tolerance angle becomes the full curve.
  bool ShortArcAsFullCurve();
};

// Trims *curve to the box (min, max): true when it was shortened.
bool TrimToBox(const S2GRunContext& run, LmCurve** curve, const double* min, const double* max);

// The parameter-space B-spline of an edge on a face's surface (order, control points as
// homogeneous quadruples, knots expanded): the pcurve on that surface, the first of a seam's two
// for a use along the edge. 0 done or nothing to read; see the codes in the source. The
// caller frees the arrays with delete[].
int GetUVParameter(S2GRunContext& run, const stepkit::Instance* edge, const stepkit::Instance* surface, bool alongEdge,
                   int* order, int* count, double** knots, double** controlPoints);
