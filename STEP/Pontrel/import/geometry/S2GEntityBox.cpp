/*
 * Measures axis-aligned boxes of STEP edges, loops and faces by widening a box of six numbers, the
 * low corner first. A face walks its bounds, and an edge contributes its vertices and, unless it
 * is a line, its converted curve trimmed to them. With an edge cache, faces that share an edge
 * measure it once, and the converted curve can be kept there for the edge's loading to take over.
 * The Get functions empty the box first, while the Add functions widen the one they are given,
 * which must already hold valid values.
 */
#include "S2GEntityBox.h"

#include <cmath>

#include "S2GCurve.h"
#include "S2GImportState.h"
#include "S2GPoint.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "lumo.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

bool LoadPoint(S2GRunContext& run, const stepkit::Instance* point, double* xyz) {
  return point != nullptr && LoadPointCoordinates(run, point, xyz) == 0;
}

void AddPoint(const double* p, double* box) {
  double b[6];
  qoxBoxPnt(1, p, b);
  qoxBoxAdd(box, b, box);
}

// Gives the two corners opposite values of one constant, so that the box holds nothing and the
// first union sets it. If nothing is added it stays that way, which callers must expect.
void EmptyBox(double* box) {
  for (int i = 0; i < 3; ++i) {
    box[i] = STEPUtil::kEmptyBoxMin;
    box[i + 3] = -STEPUtil::kEmptyBoxMin;
  }
}

bool Finite(const double* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// Widens box by the edge; with keep, the converted curve is kept there for the edge's loading.
void AddEdge(S2GRunContext& run, const stepkit::Instance* edge, double* box, const ov_TzStepToVztOpt* options,
             S2G::MeasuredEdge* keep) {
  if (edge == nullptr || box == nullptr) return;
  const stepkit::Instance* start = edge->ref(stepkit::attr::edge_start);
  const stepkit::Instance* end = edge->ref(stepkit::attr::edge_end);
  // Both vertices must be readable or neither counts; the curve is then converted without trimming
  // and its box covers its full length.
  double points[6];
  bool havePoints = false;
  if (start && end && start->isa(stepkit::entity::vertex_point) && end->isa(stepkit::entity::vertex_point) &&
      LoadPoint(run, start->ref(stepkit::attr::vertex_geometry), points) &&
      LoadPoint(run, end->ref(stepkit::attr::vertex_geometry), points + 3)) {
    havePoints = true;
    double b[6];
    qoxBoxPnt(2, points, b);
    qoxBoxAdd(box, b, box);
  }
  const stepkit::Instance* curve = edge->ref(stepkit::attr::edge_geometry);
  // A straight edge is covered by its end points, so no curve is converted for it.
  if (curve == nullptr || curve->isa(stepkit::entity::line)) return;
  // A curved edge reaches beyond its vertices: its box is the converted curve's, trimmed to
  // the vertices as the body will hold it.
  bool sameSense = edge->boolean(stepkit::attr::same_sense).value_or(true);
  const unsigned long reportsBefore = SuppressedReportCount();
  S2GCurve converted(run, curve, sameSense, havePoints ? points : nullptr, havePoints ? points + 3 : nullptr, options);
  if (converted.curve != nullptr) {
    double tol[3], b[6];
    STEPUtil::GetDefaultTolerances(run.units, tol);
    if (nwBoxNbs(tol, converted.curve, b) == 0) qoxBoxAdd(box, b, box);
  }
  // The edge's loading trims only to finite vertices: a curve trimmed to others is not its own.
  const bool quiet = IsReportSuppressed() && SuppressedReportCount() == reportsBefore;
  if (keep != nullptr && converted.curve != nullptr && quiet && (!havePoints || Finite(points, 6))) {
    // Ownership moves to the cache entry, so the pointer must not stay in converted as well.
    keep->curve.reset(converted.curve);
    keep->trimmedToVertices = havePoints;
    converted.curve = nullptr;
  }
}

}  // namespace

namespace S2G {

void AddEdgeToBox(S2GRunContext& run, const stepkit::Instance* edge, double* box, const ov_TzStepToVztOpt* options) {
  AddEdge(run, edge, box, options, nullptr);
}

// Hands out a kept curve once: release empties the entry, so a second call for the edge gets null,
// while its box stays usable. A curve trimmed otherwise than asked for is not given out.
LmCurve* TakeMeasuredEdgeCurve(EdgeBoxCache& edges, const stepkit::Instance* edge, bool trimmedToVertices) {
  auto it = edges.find(edge);
  if (it == edges.end() || it->second.curve == nullptr || it->second.trimmedToVertices != trimmedToVertices)
    return nullptr;
  return it->second.curve.release();
}

void AddPolyLoopToBox(S2GRunContext& run, const stepkit::Instance* polyLoop, double* box) {
  if (polyLoop == nullptr || box == nullptr) return;
  const stepkit::Aggregate* polygon = polyLoop->agg(stepkit::attr::polygon);
  if (polygon == nullptr) return;
  for (stepkit::Instance* p : polygon->refs()) {
    double xyz[3];
    if (LoadPoint(run, p, xyz)) AddPoint(xyz, box);
  }
}

void AddFaceBoundsToBox(S2GRunContext& run, const stepkit::Instance* face, double* box,
                        const ov_TzStepToVztOpt* options, EdgeBoxCache* edgeBoxes) {
  if (face == nullptr || box == nullptr) return;
  const stepkit::Aggregate* bounds = face->agg(stepkit::attr::bounds);
  if (bounds == nullptr) return;
  for (stepkit::Instance* bound : bounds->refs()) {
    const stepkit::Instance* loop = bound->ref(stepkit::attr::bound);
    if (loop == nullptr) continue;
    if (loop->isa(stepkit::entity::edge_loop)) {
      if (const stepkit::Aggregate* edges = loop->agg(stepkit::attr::edge_list))
        for (stepkit::Instance* oriented : edges->refs()) {
          const stepkit::Instance* e = oriented->ref(stepkit::attr::edge_element);
          if (e == nullptr || !e->isa(stepkit::entity::edge_curve)) continue;
          if (edgeBoxes == nullptr) {
            AddEdgeToBox(run, e, box, options);
            continue;
          }
          // The edge is measured into a box of its own, since one already widened by this face
          // could not serve its neighbour. The options of the first call decide the stored result.
          auto [it, added] = edgeBoxes->try_emplace(e);
          if (added) {
            EmptyBox(it->second.box.data());
            AddEdge(run, e, it->second.box.data(), options, &it->second);
          }
          qoxBoxAdd(box, it->second.box.data(), box);
        }
    } else if (loop->isa(stepkit::entity::poly_loop)) {
      AddPolyLoopToBox(run, loop, box);
    } else if (loop->isa(stepkit::entity::vertex_loop)) {
      const stepkit::Instance* v = loop->ref(stepkit::attr::loop_vertex);
      double xyz[3];
      if (v != nullptr && v->isa(stepkit::entity::vertex_point) &&
          LoadPoint(run, v->ref(stepkit::attr::vertex_geometry), xyz))
        AddPoint(xyz, box);
    }
  }
}

void GetEdgeBoundingBox(S2GRunContext& run, const stepkit::Instance* edge, double* box,
                        const ov_TzStepToVztOpt* options) {
  if (edge == nullptr || box == nullptr) return;
  EmptyBox(box);
  AddEdgeToBox(run, edge, box, options);
}

// Null arguments leave box as it was; a face without bounds gives the empty box.
void GetFaceBoundingBox(S2GRunContext& run, const stepkit::Instance* face, double* box,
                        const ov_TzStepToVztOpt* options, EdgeBoxCache* edgeBoxes) {
  if (face == nullptr || box == nullptr) return;
  EmptyBox(box);
  AddFaceBoundsToBox(run, face, box, options, edgeBoxes);
}

}  // namespace S2G
