// The full healing: every repair of this library on every body, each one left out when its
// switch is set.
#include <algorithm>

#include "gux_env.h"
#include "gux_heal.h"
#include "heal/heal_internal.h"
#include "log/log_internal.h"

int ax_chkswt() {
  auto wanted = [](int sw) { return gux::switchValue(sw) == 0; };
  double tol[3] = {0, 0, 0};
  if (ax_GetTol(tol) != 0) return 1;
  const double seam = std::max(tol[0], 1e-3);
  return gux::heal::forEachBody([&](GxBody* b) -> int {
    // In healing order, as the import runs them; a repair that fails gives its switch number.
    if (wanted(GX_SWITCH_HEAL_LOOP_TOPOLOGY) && ax_FixLoopTopologyInBody(b, 3) != 0) return GX_SWITCH_HEAL_LOOP_TOPOLOGY;
    if (wanted(GX_SWITCH_HEAL_LOOP_DIRECTIONS) && ax_FixLoopDirectionInBody(b, 2) != 0)
      return GX_SWITCH_HEAL_LOOP_DIRECTIONS;
    if (wanted(GX_SWITCH_HEAL_SURFACE_KINDS) && ax_CheckSurfaceTypeInBody(b, 1e-4, 127) != 0)
      return GX_SWITCH_HEAL_SURFACE_KINDS;
    if (wanted(GX_SWITCH_HEAL_DEGENERATE_EDGES) && ax_CreateDegenerateCurvesInBody(b, tol) != 0)
      return GX_SWITCH_HEAL_DEGENERATE_EDGES;
    if (wanted(GX_SWITCH_HEAL_REVOLUTION_SEAMS) && ax_AdjustSeamOfRevSrfInBody(b, 1) != 0)
      return GX_SWITCH_HEAL_REVOLUTION_SEAMS;
    if (wanted(GX_SWITCH_HEAL_SEAMS) && ax_CreateSeamInBody(b, seam, 0) != 0) return GX_SWITCH_HEAL_SEAMS;
    if (wanted(GX_SWITCH_HEAL_OUTER_LOOPS) && ax_SeparateOuterLoopsInBody(b) != 0) return GX_SWITCH_HEAL_OUTER_LOOPS;
    return 0;
  });
}
