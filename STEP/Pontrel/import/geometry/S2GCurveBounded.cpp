// Bounded curves: B-splines, polylines, trimmed and composite curves, and the trimming of
// a curve to the end points of its edge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "S2GCurve.h"
#include "S2GImportState.h"
#include "S2GPoint.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

// Tells LoadBSplineKind where the knot vector comes from: the file for kWithKnots, or values
// generated from the point count and degree for the other three.
enum BSplineKind { kWithKnots, kBezier, kQuasiUniform, kUniform };

double Dist(const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}

// Puts next in place of the curve and frees the old one, so the slot owns exactly one curve
// afterwards. A null next, or the curve already held, changes nothing, so the result of a failed
// operation can be passed in without losing what was there.
void Replace(LmCurve** curve, LmCurve* next) {
  if (next == nullptr || next == *curve) return;
  nwFreNbs(*curve);
  *curve = next;
}

void ReportId(const char* context, int code, uint64_t id) {
  char detail[32];
  std::snprintf(detail, sizeof detail, "%lu", static_cast<unsigned long>(id));
  ReportMessage(context, code, detail);
}

// Homogeneous control points of a list of cartesian points; false when one is missing or
// not finite.
bool ReadControlPoints(const stepkit::Aggregate* list, const stepkit::Aggregate* weights, std::vector<double>& out) {
  // The result holds four doubles a point, so callers get the point count as size / 4. An empty
  // list fails, and so does a weight list shorter than the points; surplus weights are ignored.
  if (list == nullptr || list->empty()) return false;
  if (weights != nullptr && weights->size() < list->size()) return false;
  out.clear();
  out.reserve(list->size() * 4);
  for (size_t i = 0; i < list->size(); ++i) {
    stepkit::Instance* p = list->at(i).asRef();
    if (p == nullptr || !p->isa(stepkit::entity::cartesian_point)) return false;
    double xyz[3] = {0.0, 0.0, 0.0};
    GetCartesianPointCoordinates(p, xyz, -1.0);
    double w = 1.0;
    if (weights != nullptr) {
      std::optional<double> r = weights->at(i).untyped().asReal();
      if (!r) return false;
      w = *r;
    }
    // LoadBSplineKind divides by the weight to get the end points back, so a zero must not pass.
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) || !std::isfinite(w) || !(w > 0.0))
      return false;
    // Coordinates are stored multiplied by their weight: the point (1, 2, 3) with weight 2 becomes
    // 2, 4, 6, 2. Without weights w is 1 and the coordinates stay as read.
    out.push_back(w * xyz[0]);
    out.push_back(w * xyz[1]);
    out.push_back(w * xyz[2]);
    out.push_back(w);
  }
  return true;
}

}  // namespace

// Picks the loader by entity type and records the type in typeName, which LoadBSplineCurve then
// narrows to the subtype. start and end are passed on unchanged and come in three forms: both null
// for the whole curve, two points to trim to, or start alone, whose first two values are trimming
// parameters. An unsupported type is reported and gives null.
LmCurve* S2GCurve::LoadBoundedCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  if (e->isa(stepkit::entity::polyline)) {
    typeName = "polyline";
    return LoadPolyline(e, sense, start, end);
  }
  if (e->isa(stepkit::entity::b_spline_curve)) {
    typeName = "b_spline_curve";
    return LoadBSplineCurve(e, sense, start, end);
  }
  if (e->isa(stepkit::entity::trimmed_curve)) {
    typeName = "trimmed_curve";
    return LoadTrimmedCurve(e, sense, start, end);
  }
  if (e->isa(stepkit::entity::composite_curve)) {
    typeName = "composite_curve";
    return LoadCompositeCurve(e, sense, start, end);
  }
  ReportMessage("LoadBoundedCurve", 2001, "Unknown");
  return nullptr;
}

// The first matching subtype wins, so an instance that carries several is built by the earliest
// test. A b_spline_curve with none of the four gives no rule for its knots and is refused with a
// report.
LmCurve* S2GCurve::LoadBSplineCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  if (e->isa(stepkit::entity::uniform_curve)) {
    typeName = "uniform_curve";
    return LoadUniformCurve(e, sense, start, end);
  }
  if (e->isa(stepkit::entity::quasi_uniform_curve)) {
    typeName = "quasi_uniform_curve";
    return LoadQuasiUniformCurve(e, sense, start, end);
  }
  if (e->isa(stepkit::entity::bezier_curve)) {
    typeName = "bezier_curve";
    return LoadBezierCurve(e, sense, start, end);
  }
  if (e->isa(stepkit::entity::b_spline_curve_with_knots)) {
    typeName = "b_spline_curve_with_knots";
    return LoadBSplineCurveWithKnots(e, sense, start, end);
  }
  ReportMessage("LoadBSplineCurve", 2001, "Unknown");
  return nullptr;
}

// This loader and the three after it only fix the kind; checks, weights, reversal and trimming are
// shared in LoadBSplineKind.
LmCurve* S2GCurve::LoadBSplineCurveWithKnots(const stepkit::Instance* e, bool sense, const double* start,
                                             const double* end) {
  return LoadBSplineKind(e, kWithKnots, sense, start, end);
}
LmCurve* S2GCurve::LoadBezierCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  return LoadBSplineKind(e, kBezier, sense, start, end);
}
LmCurve* S2GCurve::LoadQuasiUniformCurve(const stepkit::Instance* e, bool sense, const double* start,
                                         const double* end) {
  return LoadBSplineKind(e, kQuasiUniform, sense, start, end);
}
LmCurve* S2GCurve::LoadUniformCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  return LoadBSplineKind(e, kUniform, sense, start, end);
}

// Works in fixed stages: control points, knots for the kind, kernel curve, flags, reversal and,
// last, trimming. Trimming follows the reversal because start and end are matched to the curve in
// its direction of use. The caller owns the result; null means that the data was refused or the
// kernel could not build the curve.
LmCurve* S2GCurve::LoadBSplineKind(const stepkit::Instance* e, int kind, bool sense, const double* start,
                                   const double* end) {
  std::optional<int64_t> degree = e->integer(stepkit::attr::degree);
  // The degree is bounded before it is narrowed to int and used in the knot counts.
  if (!degree || *degree < 1 || *degree > 64) return nullptr;
  const int p = static_cast<int>(*degree);
  // Being rational is tested apart from the knot kind, so each kind can come with weights. A
  // rational curve without its weights is refused, as building it without them would give another
  // shape.
  const stepkit::Aggregate* weights =
      e->isa(stepkit::entity::rational_b_spline_curve) ? e->agg(stepkit::attr::weights_data) : nullptr;
  if (e->isa(stepkit::entity::rational_b_spline_curve) && weights == nullptr) return nullptr;
  std::vector<double> cp;
  if (!ReadControlPoints(e->agg(stepkit::attr::control_points_list), weights, cp)) return nullptr;
  const int n = static_cast<int>(cp.size() / 4);
  // Degree p needs at least p + 1 points: a cubic needs four.
  if (n < p + 1) return nullptr;

  std::vector<double> knots;
  switch (kind) {
    case kWithKnots: {
      const stepkit::Aggregate* mult = e->agg(stepkit::attr::knot_multiplicities);
      const stepkit::Aggregate* kv = e->agg(stepkit::attr::knots);
      if (mult == nullptr || kv == nullptr) return nullptr;
      // Each value is repeated by its multiplicity: 0, 1, 2 with multiplicities 4, 1, 4 give the
      // nine knots 0 0 0 0 1 2 2 2 2, which fit five points of degree 3. If the lists differ in
      // length the surplus is dropped, and the length check below decides.
      const size_t m = std::min(mult->size(), kv->size());
      for (size_t i = 0; i < m; ++i) {
        int64_t k = mult->at(i).untyped().asInteger();
        std::optional<double> v = kv->at(i).untyped().asReal();
        if (!v || !std::isfinite(*v)) {
          ReportId("LoadBSplineCurveWithKnots", 2007, e->id());
          return nullptr;
        }
        // A multiplicity beyond the vector's length is wrong anyway; stop it growing.
        for (int64_t j = 0; j < k && knots.size() <= static_cast<size_t>(n + p + 1); ++j) knots.push_back(*v);
      }
      // Equal neighbours pass, since repeated knots are normal; only a decrease fails.
      bool ordered = knots.size() >= 2;
      for (size_t i = 0; ordered && i + 1 < knots.size(); ++i) ordered = knots[i] <= knots[i + 1];
      // A vector of the wrong length would be read past its end: refused like a decreasing one.
      if (knots.size() != static_cast<size_t>(n + p + 1) || !ordered) {
        ReportId("LoadBSplineCurveWithKnots", 2007, e->id());
        return nullptr;
      }
      // Two points and four knots make a straight piece of degree 1. If both its points and its
      // knots lie within the length tolerance of each other, the knots are spread to 0 and 1 so
      // that the piece keeps a usable parameter range. The distance is taken over all four
      // homogeneous values.
      if (n == 2 && knots.size() == 4) {
        double tol[3];
        STEPUtil::GetDefaultTolerances(run_.units, tol);
        double d = 0.0;
        for (int i = 0; i < 4; ++i) d += (cp[i] - cp[4 + i]) * (cp[i] - cp[4 + i]);
        bool tiny = std::sqrt(d) < tol[0];
        for (int i = 0; tiny && i < 3; ++i) tiny = knots[i + 1] - knots[i] <= tol[0];
        if (tiny) knots = {0.0, 0.0, 1.0, 1.0};
      }
      break;
    }
    case kBezier: {
      // Several segments when the points allow it; anything else has no knot vector.
      if ((n - 1) % p != 0) return nullptr;
      // Neighbouring segments share a point, so s segments have s * p + 1 points. Seven points of
      // degree 3 give s = 2 and the knots 0 0 0 0 1 1 1 2 2 2 2, eleven in all, which equals n + p
      // + 1.
      const int s = (n - 1) / p;
      for (int i = 0; i <= p; ++i) knots.push_back(0.0);
      for (int i = 1; i < s; ++i)
        for (int j = 0; j < p; ++j) knots.push_back(i);
      for (int i = 0; i <= p; ++i) knots.push_back(s);
      break;
    }
    case kQuasiUniform: {
      // The end knots are repeated p + 1 times and the inner ones step by one: six points of
      // degree 3 give 0 0 0 0 1 2 3 3 3 3. With n = p + 1 there are no inner knots.
      for (int i = 0; i <= p; ++i) knots.push_back(0.0);
      for (int i = 1; i <= n - p - 1; ++i) knots.push_back(i);
      for (int i = 0; i <= p; ++i) knots.push_back(n - p);
      break;
    }
    default:
      // No end knot is repeated, so the curve need not begin or end on its outer control points.
      // Starting at -p puts the usable range at 0 to n - p: four points of degree 3 give the knots
      // -3 to 4, with the curve on 0 to 1.
      for (int i = 0; i <= n + p; ++i) knots.push_back(i - p);
      break;
  }

  LmCurve* c = nullptr;
  // The kernel takes the order, which is the degree plus one.
  if (nwStNURB(p + 1, n, cp.data(), knots.data(), &c) != 0 || c == nullptr) return nullptr;
  SetBSplineCurveFlags(e, &c, analyticCurveMask);
  double pair[2];
  const double* s = start;
  // The direction is applied to the finished curve, and a parameter pair has to be mirrored with
  // it. On a range of 0 to 4 the pair 3, 1 becomes 1, 3, so a trim that runs against the basis
  // curve comes out increasing. The mirrored values go to a local array and leave the caller's
  // alone.
  if (!sense) {
    double ts = 0.0, te = 0.0;
    ac_GetNbcStartParam(c, &ts);
    ac_GetNbcEndParam(c, &te);
    LmCurve* r = nullptr;
    if (nwRevNbs(c, &r) == 0) Replace(&c, r);
    if (start != nullptr && end == nullptr) {
      // the reversed curve runs t -> ts + te - t
      pair[0] = ts + te - start[0];
      pair[1] = ts + te - start[1];
      s = pair;
    }
  }
  bool rotate = false;
  // Decides whether a closed curve is to begin anew at the start vertex. That needs a curve
  // declared closed, first and last control points that agree within 1e-6, and both vertices away
  // from them. Dividing by the weight turns the homogeneous values back into positions.
  if (kind == kWithKnots && start != nullptr && end != nullptr) {
    std::optional<stepkit::Logical> closed = e->logical(stepkit::attr::closed_curve);
    double first[3], last[3];
    for (int i = 0; i < 3; ++i) {
      first[i] = cp[i] / cp[3];
      last[i] = cp[(n - 1) * 4 + i] / cp[(n - 1) * 4 + 3];
    }
    rotate = closed && *closed == stepkit::Logical::True && Dist(first, last) <= 1e-6 && Dist(start, first) > 1e-6 &&
             Dist(end, last) > 1e-6;
  }
  TrimToPoints(&c, s, end, rotate);
  return c;
}

// Settles closedness, analytic type, rationality and end knots of a new curve. The curve is passed
// by address because the last step may put a different one in its place.
void S2GCurve::SetBSplineCurveFlags(const stepkit::Instance* e, LmCurve** curve, int mask) {
  if (e == nullptr || curve == nullptr || *curve == nullptr) return;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run_.units, tol);
  // A curve declared closed is taken at its word; otherwise the geometry is tested within the
  // tolerance.
  std::optional<stepkit::Logical> closed = e->logical(stepkit::attr::closed_curve);
  if (closed && *closed == stepkit::Logical::True)
    ac_SetNbcOpnCls(*curve, 1);
  else
    gm_CheckNbcOpnCls(tol, *curve);

  std::optional<std::string_view> form = e->enumName(stepkit::attr::curve_form);
  // A B-spline not declared a conic stays the B-spline it is (free form, never recognised
  // later): a conic found within the point tolerance would write a slightly different curve.
  int type = 0;
  // mask says which kinds are wanted: 1 for a two-point curve, 2 circular, 4 elliptic, 8
  // hyperbolic, 16 parabolic. A conic whose bit is clear falls to the last branch and ends as type
  // 0, unless it has just two points and bit 1 is set.
  if (form && *form == "circular_arc" && (mask & 2)) type = 3;
  else if (form && *form == "elliptic_arc" && (mask & 4)) type = 4;
  else if (form && *form == "parabolic_arc" && (mask & 16)) type = 5;
  else if (form && *form == "hyperbolic_arc" && (mask & 8)) type = 6;
  else {
    int count = 0;
    ac_GetNbcNumCpt(*curve, &count);
    if (count == 2 && (mask & 1)) type = 1;
  }
  ac_SetNbcType(*curve, type);
  // A type the geometry does not bear out would be written as that kind: the form must be
  // found, else the curve stays free form.
  if (type > 0 && gm_AttachAnalyticCurve(tol, *curve) != 0) ac_SetNbcType(*curve, 0);
  gm_CheckNbcRational(1e-12, *curve);
  int changed = 0;
  LmCurve* next = nullptr;
  if (nwMltTermKnt(tol, *curve, &changed, &next) == 0 && changed && next != nullptr) Replace(curve, next);
}

// Turns the polyline into a curve of degree 1 through the same points, so that later steps can
// treat it like other curves. One missing or unreadable point refuses the whole polyline.
LmCurve* S2GCurve::LoadPolyline(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  const stepkit::Aggregate* pts = e->agg(stepkit::attr::points);
  std::vector<double> cp;
  if (!ReadControlPoints(pts, nullptr, cp)) return nullptr;
  const int n = static_cast<int>(cp.size() / 4);
  if (n < 2) return nullptr;
  // Turning the points round before the curve is built saves a kernel reversal. Swapping the first
  // n / 2 points with their counterparts is enough; an odd middle point stays.
  if (!sense) {
    for (int i = 0; i < n / 2; ++i)
      for (int k = 0; k < 4; ++k) std::swap(cp[i * 4 + k], cp[(n - 1 - i) * 4 + k]);
  }
  // Only the end knots are doubled, so corner i lies at parameter i: four points give 0 0 1 2 3 3,
  // which is n + 2 knots.
  std::vector<double> knots;
  knots.push_back(0.0);
  for (int i = 0; i < n; ++i) knots.push_back(i);
  knots.push_back(n - 1);
  LmCurve* c = nullptr;
  if (nwStNURB(2, n, cp.data(), knots.data(), &c) != 0 || c == nullptr) return nullptr;
  TrimToPoints(&c, start, end, false);
  return c;
}

// Reads the two trims, then lets a second S2GCurve convert the basis curve and trim it by them.
// Both ends are trimmed in the same way: points are used only if each trim has one and nothing has
// asked for parameters.
LmCurve* S2GCurve::LoadTrimmedCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  const stepkit::Aggregate* trim1 = e->agg(stepkit::attr::trim_1);
  const stepkit::Aggregate* trim2 = e->agg(stepkit::attr::trim_2);
  bool paramMode = trim1 == nullptr || trim2 == nullptr;
  const stepkit::Instance* p1 = nullptr;
  const stepkit::Instance* p2 = nullptr;
  std::optional<double> t1, t2;
  // A trim may hold a point, a parameter or both. A later entry of the same sort overwrites an
  // earlier one, and a parameter or an unset value in either trim switches both to parameters.
  auto scan = [&](const stepkit::Aggregate* a, const stepkit::Instance*& point, std::optional<double>& t) {
    if (a == nullptr) return;
    for (const stepkit::Value& v : *a) {
      stepkit::Instance* r = v.asRef();
      if (r != nullptr && r->isa(stepkit::entity::cartesian_point)) {
        point = r;
      } else if (v.kind() == stepkit::Value::Kind::Typed && v.typeName() == "parameter_value") {
        std::optional<double> x = v.untyped().asReal();
        if (x) t = *x;
        paramMode = true;
      } else if (v.isUnset()) {
        paramMode = true;
      }
    }
  };
  scan(trim1, p1, t1);
  scan(trim2, p2, t2);
  if (!paramMode && (p1 == nullptr || p2 == nullptr)) paramMode = true;
  std::optional<bool> agreement = e->boolean(stepkit::attr::sense_agreement);
  const bool along = agreement.value_or(true);
  std::unique_ptr<S2GCurve> basis;
  ov_TzStepToVztOpt* none = nullptr;
  if (paramMode) {
    // A start without an end is what marks the array as a parameter pair. A trim without a
    // readable value falls back to 0 at the start and 1 at the end.
    double pair[3] = {t1.value_or(0.0), t2.value_or(1.0), 0.0};
    basis = std::make_unique<S2GCurve>(run_, e->ref(stepkit::attr::basis_curve), along, pair, nullptr, none);
  } else {
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    GetCartesianPointCoordinates(p1, a, -1.0);
    GetCartesianPointCoordinates(p2, b, -1.0);
    basis = std::make_unique<S2GCurve>(run_, e->ref(stepkit::attr::basis_curve), along, a, b, none);
  }
  // The curve is taken out of basis before basis is destroyed, so this function owns it from here.
  LmCurve* c = basis->curve;
  basis->curve = nullptr;
  if (c == nullptr) return nullptr;
  // The basis curve has already been trimmed in the direction of sense_agreement, so the direction
  // of use is a plain reversal and the trims need no mirroring here.
  if (!sense) {
    LmCurve* r = nullptr;
    if (nwRevNbs(c, &r) == 0) Replace(&c, r);
  }
  // An edge on a trimmed curve covers only the part between its vertices.
  if (start != nullptr && end != nullptr) TrimToPoints(&c, start, end, false);
  return c;
}

// Converts the segments one by one, keeps them in pieces and builds a separate joined curve from
// them. The joined curve goes to the caller, while the pieces stay with this object. A segment
// that cannot be converted or joined sets hasInvalidSegment and the loop goes on, so a non-null
// result does not mean that the composite is complete.
LmCurve* S2GCurve::LoadCompositeCurve(const stepkit::Instance* e, bool sense, const double* start, const double* end) {
  const stepkit::Aggregate* segments = e->agg(stepkit::attr::segments);
  if (segments == nullptr) return nullptr;
  // The pieces of an earlier load are freed first. The new array has a null slot for each segment,
  // and pieceCount counts only the filled ones, so skipped segments leave no gaps.
  if (pieces != nullptr) {
    for (int32_t i = 0; i < pieceCount; ++i)
      if (pieces[i] != nullptr) nwFreNbs(pieces[i]);
    delete[] pieces;
  }
  const size_t count = segments->size();
  pieces = new LmCurve*[count > 0 ? count : 1]();
  pieceCount = 0;
  LmCurve* joined = nullptr;
  double base[3];
  STEPUtil::GetDefaultTolerances(run_.units, base);
  // The factor sets the limit of the joining loop below; one that is zero, negative or not a
  // number counts as 1.
  double lf = run_.units.lengthFactor;
  if (!(lf > 0.0)) lf = 1.0;
  bool reported = false;
  for (const stepkit::Value& v : *segments) {
    stepkit::Instance* seg = v.asRef();
    if (seg == nullptr) {
      hasInvalidSegment = true;
      continue;
    }
    std::optional<bool> same = seg->boolean(stepkit::attr::same_sense);
    S2GCurve part(run_, seg->ref(stepkit::attr::parent_curve), same.value_or(true), nullptr, nullptr, nullptr);
    if (part.curve == nullptr) {
      hasInvalidSegment = true;
      continue;
    }
    part.StandardizeKnots();
    gm_CheckNbcOpnCls(base, part.curve);
    // Clearing part.curve moves the ownership to pieces before part is destroyed at the end of the
    // pass.
    LmCurve* piece = part.curve;
    part.curve = nullptr;
    pieces[pieceCount++] = piece;
    // The join starts from a copy, because joined is replaced and freed as it grows and the kept
    // piece must survive that.
    if (joined == nullptr) {
      nwCpyNbs(piece, &joined);
      continue;
    }
    double t[3] = {base[0], base[1], base[2]};
    LmCurve* next = nullptr;
    // The tolerance is doubled until the join works or a try above 0.01 in scaled length has
    // failed. From 0.001 with a factor of 1 the tries are 0.001, 0.002, 0.004, 0.008 and 0.016. t
    // starts afresh for each segment, so one wide gap does not loosen the next join.
    for (;;) {
      if (nwConNbs(t, joined, piece, &next) == 0 && next != nullptr) break;
      next = nullptr;
      const bool last = t[0] * lf > 0.01;
      t[0] *= 2.0;
      t[2] *= 2.0;
      if (last) break;
    }
    // The piece stays in pieces but is left out of the joined curve, which goes on from the last
    // good join. The report comes once per composite, however many joins fail.
    if (next == nullptr) {
      hasInvalidSegment = true;
      if (!reported) {
        ReportId("LoadCompositeCurve", 2004, e->id());
        reported = true;
      }
      continue;
    }
    Replace(&joined, next);
    int changed = 0;
    LmCurve* merged = nullptr;
    if (gm_MakeNbcC0Con(base, joined, &changed, &merged) == 0 && changed && merged != nullptr) Replace(&joined, merged);
  }
  // Running the other way changes both the order of the pieces and the direction of each: A, B, C
  // becomes C, B, A, each one reversed.
  if (!sense) {
    std::reverse(pieces, pieces + pieceCount);
    for (int32_t i = 0; i < pieceCount; ++i) {
      LmCurve* r = nullptr;
      if (nwRevNbs(pieces[i], &r) == 0) Replace(&pieces[i], r);
    }
  }
  if (joined == nullptr) return nullptr;
  if (!sense) {
    LmCurve* r = nullptr;
    if (nwRevNbs(joined, &r) == 0) Replace(&joined, r);
  }
  // Only the joined curve is cut to the end points; the entries in pieces keep their full length.
  // A cut can open a closed curve, so closedness is tested again afterwards.
  TrimToPoints(&joined, start, end, false);
  gm_CheckNbcOpnCls(base, joined);
  return joined;
}

// ---- trimming to end points -------------------------------------------------------------------

namespace {

// Cut at the parameters start[0] and start[1], where they fall inside the curve.
void TrimToParameterPair(const S2GRunContext& run, LmCurve*& c, const double* start) {
  double U[3];
  STEPUtil::GetDefaultTolerances(run.units, U);
  double ts = 0.0, te = 0.0, S[3], E[3];
  ac_GetNbcStartParam(c, &ts);
  ac_GetNbcEndParam(c, &te);
  if (gm_GetNbcTerminals(c, S, E) != 0) return;
  const double t1 = start[0], t2 = start[1];
  // P1 begins as the curve's own start and is evaluated only for a parameter strictly inside the
  // range. A parameter on or beyond an end therefore gives distance zero and no cut, and a point
  // within tolerance of the start causes none either.
  double P1[3] = {S[0], S[1], S[2]};
  if (ts < t1 && t1 < te) nwGtPtVc(U, c, t1, P1, nullptr, nullptr);
  if (Dist(S, P1) > U[0]) {
    LmCurve *a = nullptr, *b = nullptr;
    // The part after t1 is kept. If the break fails, whatever came back is freed and the curve
    // stays uncut.
    if (nwBrkNb3(U, c, t1, &a, &b) == 0 && b != nullptr) {
      nwFreNbs(a);
      Replace(&c, b);
    } else {
      if (a) nwFreNbs(a);
      if (b) nwFreNbs(b);
    }
  }
  // The second cut works on what the first one left, with t2 still in the original parameters, and
  // keeps the front part.
  double P2[3] = {E[0], E[1], E[2]};
  if (ts < t2 && t2 < te) nwGtPtVc(U, c, t2, P2, nullptr, nullptr);
  if (Dist(E, P2) > U[0]) {
    LmCurve *a = nullptr, *b = nullptr;
    if (nwBrkNb3(U, c, t2, &a, &b) == 0 && a != nullptr) {
      if (b) nwFreNbs(b);
      Replace(&c, a);
    } else {
      if (a) nwFreNbs(a);
      if (b) nwFreNbs(b);
    }
  }
}

// A closed curve whose trimming points run across its start is joined there: the piece
// from t1 to its end, then the piece from its start to t2.
void TrimClosedAcrossStart(LmCurve*& c, double* T, double ts, double te, double& t1, double& t2, bool& inner1,
                           bool& inner2, bool& replaced, bool& rotateClosed) {
  // On a closed curve ts and te are the same point. A start parameter within T1 of te is moved to
  // ts, and an end parameter within T1 of ts to te, so that no sliver is cut off there.
  const double T1 = T[1];
  if (te <= t1 + T1) {
    t1 = ts;
    inner1 = false;
  }
  if (ts >= t2 - T1) {
    t2 = te;
    inner2 = false;
  }
  // The wanted part passes through the closing point. On a range of 0 to 10 with t1 = 8 and t2 =
  // 3, the pieces 8 to 10 and 0 to 3 are joined in that order. The inner flags are then cleared,
  // as the new curve already runs from vertex to vertex and must not be cut again.
  if (t1 > t2) {
    LmCurve *a = nullptr, *b = nullptr, *j = nullptr;
    if (nwTrmNbs(T, c, t1, te, &a) == 0 && nwTrmNbs(T, c, ts, t2, &b) == 0 && nwConNb1(T, a, b, &j) == 0 &&
        j != nullptr) {
      Replace(&c, j);
      inner1 = inner2 = false;
      replaced = true;
    }
    if (a) nwFreNbs(a);
    if (b) nwFreNbs(b);
  }
  // Both vertices project to one inner point, so cutting at both would leave next to nothing of
  // the loop. Rotation is switched on instead, to keep the whole loop and start it at that point,
  // unless the environment variable is set to 1. A successful join above has cleared inner1 and
  // does not get here.
  if (std::fabs(t1 - t2) < T1 && inner1 && !rotateClosed) {
    std::string text = "Found an irregular closed curve.";
    const std::string env = EnvironmentValue("ORV_STEP2_TRIM_IRREGULAR_CLOSED_CURVE");
    if (env.empty() || std::atof(env.c_str()) != 1.0) {
      text += " Force to replace the closed curve.";
      rotateClosed = true;
    }
    ax_ShowMessageString(STEP_MSG_INFO, 3, text.c_str());
  }
}

}  // namespace

// Trims in place: the caller's pointer is updated through c and the replaced curve is freed, so a
// copy of the pointer taken before the call must not be used afterwards. Nothing is returned, and
// a kernel step that fails leaves the curve as it was before that step.
void S2GCurve::TrimToPoints(LmCurve** curve, const double* start, const double* end, bool rotateClosed) {
  if (curve == nullptr || *curve == nullptr || start == nullptr) return;
  LmCurve*& c = *curve;
  if (end == nullptr) {
    // parameter pair
    TrimToParameterPair(run_, c, start);
    return;
  }

  double T[3] = {0.0, 0.0, 0.0};
  // T[0] is used as a distance in space and T[1] as a distance in parameter; the two must not be
  // mixed up.
  ax_GetTol(T);
  const double T0 = T[0], T1 = T[1];
  double S[3], E[3], ts = 0.0, te = 0.0;
  if (gm_GetNbcTerminals(c, S, E) != 0) return;
  ac_GetNbcStartParam(c, &ts);
  ac_GetNbcEndParam(c, &te);
  const int closed = gm_CheckNbcOpnCls(T, c);

  // An open curve whose ends meet the vertices crosswise runs the wrong way. One crosswise match
  // is enough, since the other end may still need trimming. Closed curves and coinciding vertices
  // are left out, because there the ends do not tell the direction.
  if (closed == 0 && Dist(start, end) > T0 && (Dist(S, start) > T0 || Dist(E, end) > T0)) {
    if (Dist(S, end) <= T0 || Dist(E, start) <= T0) {
      LmCurve* r = nullptr;
      if (nwRevNbs(c, &r) == 0 && r != nullptr) {
        Replace(&c, r);
        std::swap(S, E);
        // The projections below compare against the range and ends of the reversed curve, so these
        // are refreshed with it.
        ac_GetNbcStartParam(c, &ts);
        ac_GetNbcEndParam(c, &te);
      }
      ReportId("S2GCurve", 4003, entity ? entity->id() : 0);
      // The level is only ever raised here, and only while it is under automatic control.
      if (run_.fixLoopTopologyAuto && run_.fixLoopTopologyLevel < 3) run_.fixLoopTopologyLevel = 3;
    }
  }

  double t1 = ts, t2 = te, foot[3], dist = 0.0;
  bool inner1 = false, inner2 = false;
  // A vertex away from the curve's start is projected onto the curve, and inner1 asks for a cut
  // only if the foot lies more than T1 inside both ends. A vertex already at the start is
  // projected too but needs no cut. If the projection fails ts stands in, which also means no cut.
  if (Dist(S, start) > T0) {
    if (ax_cvprp0(c, start, T, &t1, foot, &dist) != 0) t1 = ts;
    inner1 = ts < t1 - T1 && te > t1 + T1;
  } else if (ax_cvprp1(c, start, ts, T, &t1, foot, &dist) != 0) {
    t1 = ts;
  }
  if (Dist(E, end) > T0) {
    if (ax_cvprp0(c, end, T, &t2, foot, &dist) != 0) t2 = te;
    inner2 = ts < t2 - T1 && te > t2 + T1;
  } else if (ax_cvprp1(c, end, te, T, &t2, foot, &dist) != 0) {
    t2 = te;
  }

  bool replaced = false;
  if (closed == 1) TrimClosedAcrossStart(c, T, ts, te, t1, t2, inner1, inner2, replaced, rotateClosed);
  if (inner1) {
    LmCurve *a = nullptr, *b = nullptr;
    if (nwBrkNb3(T, c, t1, &a, &b) == 0 && b != nullptr) {
      // For a rotation the two parts are joined in the opposite order, so the curve begins at the
      // vertex. On a range of 0 to 10 with t1 = 4, the part 4 to 10 comes first and 0 to 4
      // follows.
      if (rotateClosed) {
        LmCurve* j = nullptr;
        if (nwConNbs(T, b, a, &j) == 0 && j != nullptr) Replace(&c, j);
        nwFreNbs(a);
        nwFreNbs(b);
        // t2 belongs to the curve before the rotation, so the end vertex is projected again onto
        // the rejoined one and the part behind it is dropped. If t1 and t2 agree, the whole loop
        // is wanted and no second cut is made.
        if (std::fabs(t1 - t2) > 1e-6) {
          double u = 0.0;
          if (ax_cvprp0(c, end, T, &u, foot, &dist) == 0) {
            LmCurve *x = nullptr, *y = nullptr;
            if (nwBrkNb3(T, c, u, &x, &y) == 0 && x != nullptr) {
              if (y) nwFreNbs(y);
              Replace(&c, x);
            } else {
              if (x) nwFreNbs(x);
              if (y) nwFreNbs(y);
            }
          }
        }
        gm_CheckNbcOpnCls(T, c);
        return;
      }
      nwFreNbs(a);
      Replace(&c, b);
      replaced = true;
    } else {
      if (a) nwFreNbs(a);
      if (b) nwFreNbs(b);
    }
  }
  // The start was cut first, and t2 is still the value found before that cut. Here the front part
  // is the one to keep.
  if (inner2) {
    LmCurve *a = nullptr, *b = nullptr;
    if (nwBrkNb3(T, c, t2, &a, &b) == 0 && a != nullptr) {
      if (b) nwFreNbs(b);
      Replace(&c, a);
      replaced = true;
    } else {
      if (a) nwFreNbs(a);
      if (b) nwFreNbs(b);
    }
  }
  const int nowClosed = replaced ? gm_CheckNbcOpnCls(T, c) : closed;
  // Both vertices fall on one parameter of an open curve, so there is nothing between them to
  // keep. A straight line from start to end takes the curve's place, and the edge still joins its
  // vertices.
  if (nowClosed == 0 && std::fabs(t2 - t1) <= T1) {
    const double cp[8] = {start[0], start[1], start[2], 1.0, end[0], end[1], end[2], 1.0};
    const double knots[4] = {0.0, 0.0, 1.0, 1.0};
    LmCurve* line = nullptr;
    if (nwStNURB(2, 2, cp, knots, &line) == 0 && line != nullptr) Replace(&c, line);
  }
}

// Shortens a curve that runs far beyond a box to the stretch between its outermost crossings with
// the box faces, plus a margin. It returns true only if a cut was made; the old curve has then
// been freed and replaced.
bool TrimToBox(const S2GRunContext& run, LmCurve** curve, const double* min, const double* max) {
  if (curve == nullptr || *curve == nullptr || min == nullptr || max == nullptr) return false;
  LmCurve*& c = *curve;
  double tol[3];
  STEPUtil::GetDefaultTolerances(run.units, tol);
  double ts = 0.0, te = 0.0;
  ac_GetNbcStartParam(c, &ts);
  ac_GetNbcEndParam(c, &te);
  // v and u start at the opposite ends of the range, so the first crossing sets both; after that v
  // falls to the smallest crossing parameter and u rises to the largest.
  double v = te, u = ts;
  const double size[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
  for (int axis = 0; axis < 3; ++axis) {
    // a and b are the two axes that span the face across axis: for axis 1 they are 2 and 0. Side 0
    // lies at min and side 1 at max.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      double o[3] = {min[0], min[1], min[2]};
      if (side) o[axis] = max[axis];
      double x[3] = {0, 0, 0}, y[3] = {0, 0, 0}, z[3] = {0, 0, 0};
      x[a] = 1.0;
      y[b] = 1.0;
      z[axis] = 1.0;
      // A face without extent is skipped: for a box of 10 by 10 by 0 only the two faces across z
      // are tried.
      if (size[a] <= 1e-12 || size[b] <= 1e-12) continue;
      LmGeom* plane = nullptr;
      if (ac_CreatePlane(o, x, y, z, 0.0, size[a], 0.0, size[b], &plane) != 0) continue;
      int count = 0;
      double params[64], points[192];
      if (itPlnCrv(tol, plane, c, &count, params, points, 64) == 0) {
        // The buffers hold 64 crossings, so a larger count must not be followed past them.
        for (int i = 0; i < count && i < 64; ++i) {
          v = std::min(v, params[i]);
          u = std::max(u, params[i]);
        }
      }
      nfFreGeo(plane);
    }
  }
  // no crossing on one side: that side stays where the curve ends
  if (!(v < te - 1e-12)) v = ts;
  if (!(u > ts + 1e-12)) u = te;
  const double D = u - v;
  // The crossings must span no more than a tenth of the parameter range. With a range of 0 to 100
  // and crossings at 40 and 42, D is 2, the ratio 50 and the margin 0.2, so 39.8 to 42.2 is kept.
  // A single inner crossing gives D = 0 and no crossing a ratio of 1; both leave the curve alone.
  if (std::fabs(D) <= 1e-12 || (te - ts) / D < 10.0) return false;
  const double margin = 0.1 * D;
  bool changed = false;
  if (ts < v - margin) {
    LmCurve *first = nullptr, *second = nullptr;
    if (nwBrkNb3(tol, c, v - margin, &first, &second) == 0 && second != nullptr) {
      nwFreNbs(first);
      Replace(&c, second);
      changed = true;
    } else {
      if (first) nwFreNbs(first);
      if (second) nwFreNbs(second);
    }
  }
  if (te > u + margin) {
    LmCurve *first = nullptr, *second = nullptr;
    if (nwBrkNb3(tol, c, u + margin, &first, &second) == 0 && first != nullptr) {
      if (second) nwFreNbs(second);
      Replace(&c, first);
      changed = true;
    } else {
      if (first) nwFreNbs(first);
      if (second) nwFreNbs(second);
    }
  }
  return changed;
}

// 0 done (or nothing to read), 1 null edge or outputs, 2/3/5 an entity not readable as its
// kind, 4 pcurve not resolved, 10 no control points, 20 no knots, 30 decreasing or
// inconsistent knots.
int GetUVParameter(S2GRunContext& run, const stepkit::Instance* edge, const stepkit::Instance* surface, bool alongEdge,
                   int* order, int* count, double** knots, double** controlPoints) {
  // Several cases with nothing to read return 0 and leave the outputs untouched, so a caller must
  // preset the pointers to tell them from a real result.
  if (edge == nullptr || order == nullptr || count == nullptr || knots == nullptr || controlPoints == nullptr) return 1;
  if (!edge->isa(stepkit::entity::edge_curve)) return 0;
  stepkit::Instance* sc = edge->ref(stepkit::attr::edge_geometry);
  if (sc == nullptr || !sc->isa(stepkit::entity::surface_curve)) return 0;
  std::optional<std::string_view> master = sc->enumName(stepkit::attr::master_representation);
  const stepkit::Aggregate* assoc = sc->agg(stepkit::attr::associated_geometry);
  if (!master || assoc == nullptr) return 0;
  // The master representation only decides whether a pcurve is read at all; which one is read
  // depends on surface and alongEdge below.
  if (!((*master == "pcurve_s1" && assoc->size() >= 1) || (*master == "pcurve_s2" && assoc->size() >= 2))) return 0;
  // A surface curve between two faces holds a pcurve on each face's surface: the use takes the
  // one on its own face's surface, as the other one's parameters mean nothing there. A seam
  // has both on the one surface: the use along the edge takes the first.
  std::vector<stepkit::Instance*> onSurface;
  for (size_t i = 0; i < assoc->size(); ++i) {
    stepkit::Instance* member = assoc->at(i).asRef();
    if (member == nullptr) return 4;
    if (member->isa(stepkit::entity::pcurve) && surface != nullptr &&
        member->ref(stepkit::attr::basis_surface) == surface)
      onSurface.push_back(member);
  }
  // Without a surface nothing can match, so that case ends here too.
  if (onSurface.empty()) return 0;
  // With two pcurves on the surface, a use against the edge takes the second; with one, both uses
  // share it.
  stepkit::Instance* pc = onSurface[!alongEdge && onSurface.size() > 1 ? 1 : 0];
  stepkit::Instance* rep = pc->ref(stepkit::attr::reference_to_curve);
  const stepkit::Aggregate* items = rep ? rep->agg(stepkit::attr::items) : nullptr;
  if (items == nullptr || items->empty()) return 0;
  stepkit::Instance* bs = items->at(0).asRef();
  if (bs == nullptr || !bs->isa(stepkit::entity::b_spline_curve_with_knots)) return 0;
  std::optional<int64_t> degree = bs->integer(stepkit::attr::degree);
  if (!degree || *degree < 1 || *degree > 64) return 5;
  const stepkit::Aggregate* weights =
      bs->isa(stepkit::entity::rational_b_spline_curve) ? bs->agg(stepkit::attr::weights_data) : nullptr;
  std::vector<double> cp;
  if (!ReadControlPoints(bs->agg(stepkit::attr::control_points_list), weights, cp)) return 10;
  const int n = static_cast<int>(cp.size() / 4);
  const int p = static_cast<int>(*degree);
  *order = p + 1;
  // order has been written by now, so a return of 20 or 30 leaves it set while the arrays stay
  // untouched.
  const stepkit::Aggregate* mult = bs->agg(stepkit::attr::knot_multiplicities);
  const stepkit::Aggregate* kv = bs->agg(stepkit::attr::knots);
  if (mult == nullptr || kv == nullptr) return 20;
  std::vector<double> k;
  for (size_t i = 0; i < std::min(mult->size(), kv->size()); ++i) {
    std::optional<double> x = kv->at(i).untyped().asReal();
    if (!x) return 30;
    for (int64_t j = 0; j < mult->at(i).untyped().asInteger() && k.size() <= static_cast<size_t>(n + p + 1); ++j)
      k.push_back(*x);
  }
  bool ordered = k.size() >= 2;
  for (size_t i = 0; ordered && i + 1 < k.size(); ++i) ordered = k[i] <= k[i + 1];
  // The report names the 3D curve, or 0 if there is none, and not the pcurve.
  uint64_t id3 = sc->ref(stepkit::attr::curve_3d) ? sc->ref(stepkit::attr::curve_3d)->id() : 0;
  // The kernel is handed count + order knots: a vector of another length is refused.
  if (k.size() != static_cast<size_t>(n + p + 1) || !ordered) {
    ReportId("GetUVParameter", 2007, id3);
    return 30;
  }
  // A tiny straight piece gets the knots 0 0 1 1, as in LoadBSplineKind.
  if (n == 2 && k.size() == 4) {
    double tol[3];
    STEPUtil::GetDefaultTolerances(run.units, tol);
    double d = 0.0;
    for (int i = 0; i < 4; ++i) d += (cp[i] - cp[4 + i]) * (cp[i] - cp[4 + i]);
    bool tiny = std::sqrt(d) < tol[0];
    for (int i = 0; tiny && i < 3; ++i) tiny = k[i + 1] - k[i] <= tol[0];
    if (tiny) k = {0.0, 0.0, 1.0, 1.0};
  }
  *count = n;
  *knots = new double[k.size()];
  // Both arrays come from new[] and pass to the caller, who must release them with delete[]. They
  // hold count + order knots and four values for each control point.
  std::copy(k.begin(), k.end(), *knots);
  *controlPoints = new double[cp.size()];
  std::copy(cp.begin(), cp.end(), *controlPoints);
  return 0;
}
