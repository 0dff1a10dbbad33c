#include "S2GPoint.h"

#include <algorithm>

#include "S2GCurve.h"
#include "S2GImportState.h"
#include "S2GInputLimits.h"
#include "S2GSurface.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

// Removes the last guard entry on every path.
struct GuardPop {
  std::vector<stepkit::Instance*>& list;
  ~GuardPop() {
    if (!list.empty()) list.pop_back();
  }
};

}  // namespace

void GetCartesianPointCoordinates(const stepkit::Instance* point, double* xyz, double scale) {
  if (point == nullptr || xyz == nullptr) return;
  const stepkit::Aggregate* c = point->agg(stepkit::attr::coordinates);
  if (c == nullptr) return;
  for (size_t i = 0; i < 3; ++i) {
    double v = 0.0;
    if (i < c->size()) {
      std::optional<double> r = c->at(i).untyped().asReal();
      if (r) v = *r;
    }
    xyz[i] = scale > 0.0 ? v * scale : v;
  }
}

int S2GPoint::LoadPoint(S2GRunContext& run, const stepkit::Instance* point, double* xyz) {
  if (point == nullptr || xyz == nullptr) return 1;
  S2G::GeometryNesting nesting(run.input, point);
  if (nesting.TooDeep()) return 1;
  if (point->isa(stepkit::entity::cartesian_point)) {
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    GetCartesianPointCoordinates(point, xyz, -1.0);
    return 0;
  }
  if (point->isa(stepkit::entity::point_on_curve)) {
    S2GCurve curve(run, point->ref(stepkit::attr::basis_curve), true, nullptr, nullptr, nullptr);
    std::optional<double> t = point->real(stepkit::attr::point_parameter);
    if (!t) return 1;
    return curve.GetPointAt(*t, xyz);
  }
  if (point->isa(stepkit::entity::point_on_surface)) {
    S2GSurface surface(run, point->ref(stepkit::attr::basis_surface), true, nullptr, nullptr, 127, true, nullptr);
    std::optional<double> u = point->real(stepkit::attr::point_parameter_u);
    std::optional<double> v = point->real(stepkit::attr::point_parameter_v);
    if (!u || !v) return 1;
    return surface.GetPointAt(*u, *v, xyz);
  }
  if (point->isa(stepkit::entity::point_replica)) {
    auto& guard = run.pointReplicaGuard;
    guard.push_back(const_cast<stepkit::Instance*>(point));
    GuardPop pop{guard};
    stepkit::Instance* parent = point->ref(stepkit::attr::parent_pt);
    if (parent == nullptr || std::find(guard.begin(), guard.end(), parent) != guard.end()) return 1;
    double p[4] = {0.0, 0.0, 0.0, 1.0};
    if (LoadPoint(run, parent, p) != 0) return 1;
    p[3] = 1.0;
    double m[16];
    STEPUtil::GetCartesianTransformation(point->ref(stepkit::attr::transformation), m);
    double r[4];
    qoxMtxPrd(4, 4, 1, m, p, r);
    for (int i = 0; i < 3; ++i) xyz[i] = r[i];
    return 0;
  }
  if (point->isa(stepkit::entity::degenerate_pcurve)) {
    if (point->isa(stepkit::entity::evaluated_degenerate_pcurve)) {
      stepkit::Instance* eq = point->ref(stepkit::attr::equivalent_point);
      if (eq == nullptr || !eq->isa(stepkit::entity::cartesian_point)) return 1;
      xyz[0] = xyz[1] = xyz[2] = 0.0;
      GetCartesianPointCoordinates(eq, xyz, -1.0);
      return 0;
    }
    ReportMessage("S2GPoint::LoadPoint", 2001, "degenerate_pcurve");
    return 1;
  }
  return 1;
}

int LoadPointCoordinates(S2GRunContext& run, const stepkit::Instance* point, double* xyz) {
  return S2GPoint::LoadPoint(run, point, xyz);
}

void ExtendBoxByPoint(S2GRunContext& run, const stepkit::Instance* point, double* box) {
  if (point == nullptr || box == nullptr) return;
  double p[3] = {0.0, 0.0, 0.0};
  // An unreadable point must not pull the box to the origin.
  if (LoadPointCoordinates(run, point, p) != 0) return;
  for (int i = 0; i < 3; ++i) {
    box[i] = std::min(box[i], p[i]);
    box[i + 3] = std::max(box[i + 3], p[i]);
  }
}

void GetVectorDirection(const stepkit::Instance* vector, double* xyz) {
  if (vector == nullptr || xyz == nullptr) return;
  stepkit::Instance* d = vector->ref(stepkit::attr::orientation);
  const stepkit::Aggregate* r = d ? d->agg(stepkit::attr::direction_ratios) : nullptr;
  if (r == nullptr) return;
  for (size_t i = 0; i < 3; ++i) {
    std::optional<double> v = i < r->size() ? r->at(i).untyped().asReal() : std::nullopt;
    xyz[i] = v ? *v : 0.0;
  }
}
