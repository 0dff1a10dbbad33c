// Measures of volumes, faces, wires and curves, integrated by Open CASCADE (the kernel
// module, lumo_kernel.h) over shapes built from the model.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "gux_env.h"
#include "gux_ops.h"
#include "gux_v2.h"
#include "lumo.h"
#include "lumo_kernel.h"
#include "lumo_kernel_table.h"
#include "ops/ops_internal.h"
#include "v2/v2_internal.h"

namespace gux::ops {
namespace {
std::atomic<std::uint64_t> volumeIntegrations{0};
}  // namespace

bool measureVolume(GxVolume* v, VolumeMeasures* out, std::vector<std::pair<GxFace*, double>>* faces) {
  if (!alive(v) || !out) return false;
  const OkKernelTable* k = lmKernel();
  if (!k) return false;
  volumeIntegrations.fetch_add(1, std::memory_order_relaxed);
  OkVolumeMeasures m{};
  const int rc = faces ? k->measureVolumeFaces(
                             v, &m,
                             [](void* ctx, GxFace* f, double area) {
                               static_cast<std::vector<std::pair<GxFace*, double>>*>(ctx)->emplace_back(f, area);
                             },
                             faces)
                       : k->measureVolume(v, &m);
  if (rc != 0) return false;
  out->hasVolume = m.hasVolume != 0;
  out->volume = m.volume;
  out->area = m.area;
  std::copy(m.centroid, m.centroid + 3, out->centroid);
  return true;
}

int faceDirection(const GxFace* f) {
  for (GxFaceUse* u : f->uses)
    if (alive(u)) return u->direction < 0 ? -1 : 1;
  return 1;
}

}  // namespace gux::ops

std::uint64_t ax_GetVolumeIntegrationCount() {
  return gux::ops::volumeIntegrations.load(std::memory_order_relaxed);
}

using gux::alive;
using gux::cast;

int ax_CalculateFaceArea(const double*, GxHandle face, double* area) {
  auto* f = cast<GxFace>(face);
  if (!f || !area) return 1;
  const OkKernelTable* k = lmKernel();
  return k ? k->faceArea(f, area) : 5;
}

int ax_OrientVoidsInBody(GxHandle body, int* turned) {
  gux::noteWrite(__func__);
  auto* b = cast<GxBody>(body);
  if (!b) return 1;
  if (turned) *turned = 0;
  for (GxVolume* v : b->volumes) {
    // Most volumes have one shell: they cost no list.
    if (!alive(v) || std::count_if(v->shells.begin(), v->shells.end(), [](GxShell* s) { return alive(s); }) < 2)
      continue;
    const std::vector<GxShell*> shells = gux::liveOf(v->shells);
    const OkKernelTable* k = lmKernel();
    if (!k) return 5;
    std::vector<int> senses(shells.size() - 1, -1);
    if (k->voidSenses(v, senses.data(), static_cast<int>(senses.size())) != 0) continue;
    for (std::size_t i = 0; i < senses.size(); ++i) {
      if (senses[i] != 1) continue;
      for (GxFaceUse* u : shells[i + 1]->uses)
        if (alive(u)) u->direction = u->direction < 0 ? 1 : -1;
      if (turned) ++*turned;
    }
  }
  return 0;
}

int ax_CalculateBodyWireLengthAndGravityPoint(GxHandle body, int, int* count, double* length, double* point) {
  auto* b = cast<GxBody>(body);
  if (!b || !count) return 1;
  GxHandle* iso = nullptr;
  int n = 0;
  if (ax_GetAllIsoEdge(b, &n, &iso) != 0) return 2;
  int wires = 0;
  double total = 0, sum[3] = {0, 0, 0};
  int rc = 0;
  if (const OkKernelTable* k = n > 0 ? lmKernel() : nullptr) {
    rc = k->wireMeasures(iso, n, &wires, &total, sum);
  } else {
    for (int i = 0; i < n; ++i)
      if (auto* e = cast<GxEdge>(iso[i]); e && e->refStatus == 0) rc = 5;
  }
  ax_free(&iso);
  if (rc != 0) return rc;
  *count = wires;
  if (length) *length = total;
  if (point) {
    for (int i = 0; i < 3; ++i) point[i] = total > 0 ? sum[i] / total : 0.0;
  }
  return 0;
}

int ax_clcvln(GxHandle curveOrEdge, double* length) {
  GxCurve* c = cast<GxCurve>(curveOrEdge);
  if (auto* e = cast<GxEdge>(curveOrEdge)) c = e->curve;
  if (!alive(c) || !length || !c->nurbs.get()) return 1;
  const OkKernelTable* k = lmKernel();
  return k ? k->curveLength(c->nurbs.get(), length) : 4;
}

int ax_GetVertexSurfGap2(GxHandle vertex, GxHandle face, double* gap) {
  auto* v = cast<GxVertex>(vertex);
  auto* f = cast<GxFace>(face);
  if (!v || !f || !gap) return 1;
  double xyz[3];
  if (ax_GetVertexGeometry(v, xyz) != 0) return 2;
  GxTSur* t = f->tsur;
  if (!alive(t) || !alive(t->surface) || !t->surface->nurbs.get()) return 3;
  const OkKernelTable* k = lmKernel();
  return k ? k->vertexFaceGap(f, xyz, gap) : 7;
}

namespace {
void growBox(double box[6], const double b[6]) {
  for (int i = 0; i < 3; ++i) {
    box[i] = std::min(box[i], b[i]);
    box[3 + i] = std::max(box[3 + i], b[3 + i]);
  }
}
}  // namespace

int ax_CalcRoughMinMaxBoxInModel(GxHandle model, double box[6]) {
  if (!box || model != ax_GetModel()) return 1;
  const double inf = std::numeric_limits<double>::infinity();
  double acc[6] = {inf, inf, inf, -inf, -inf, -inf};
  bool any = false;
  for (GxBody* b : gux::v2::root()->bodies) {
    if (!alive(b)) continue;
    for (GxVertex* v : b->vertices) {
      double p[3];
      if (!alive(v) || ax_GetVertexGeometry(v, p) != 0) continue;
      const double pb[6] = {p[0], p[1], p[2], p[0], p[1], p[2]};
      growBox(acc, pb);
      any = true;
    }
    for (GxEdge* e : b->edges) {
      double cb[6];
      if (!alive(e) || !alive(e->curve) || !e->curve->nurbs.get()) continue;
      if (nwBoxNbs(nullptr, e->curve->nurbs.get(), cb) != 0) continue;
      growBox(acc, cb);
      any = true;
    }
    for (GxFace* f : b->faces) {
      double sb[6];
      if (!alive(f) || !alive(f->tsur) || !alive(f->tsur->surface) || !f->tsur->surface->nurbs.get()) continue;
      if (nfBoxNbf(nullptr, f->tsur->surface->nurbs.get(), sb) != 0) continue;
      growBox(acc, sb);
      any = true;
    }
  }
  if (!any) return 2;
  std::copy(acc, acc + 6, box);
  return 0;
}
