// Healing of the imported model: the neutral-model operations the import's healing runs,
// reached through one table so that tests can make each of them fail, and the per-body steps
// of the seam imprinting that takes its tolerance from each face's edge-surface gap.
#pragma once

#include <unordered_map>

#include "gux_types.h"
#include "stepkit/stepkit.h"

// Healing runs body by body, in one walk over the model, so that each body is loaded once
// and given back when done.
struct S2GHealOps {
  int (*SetDefaultTolerance)();
  int (*FixLoopTopologyInBody)(GxHandle body, int level);
  int (*FixLoopDirectionInBody)(GxHandle body, int mode);
  int (*CheckSurfaceTypeInBody)(GxHandle body, double tolerance, int typeMask);
  int (*CreateDegenerateCurvesInBody)(GxHandle body, const double* tolerances);
  int (*AdjustSeamOfRevSrfInBody)(GxHandle body, int mode);
  int (*CreateSeamInBody)(GxHandle body, double tolerance, int twoOuterOnly);
  int (*CreateSeamOfFace4)(GxHandle face, int mode, int count, double t0, double t1, double t2, double r1,
                           double r2, int r3, int r4, int r5);
  int (*NormalizeSurfInBody)(const double* tolerances, GxHandle body);
  int (*BreakEdgePassPoleInTSur2)(GxHandle tsur, int mode, void* arg1, void* arg2);
  int (*CheckFaceBaseSurfIsClosed)(GxHandle face, int* closed);
  int (*CheckEdgeSurfaceGapInFace)(const double* tolerances, int edge, GxHandle face, int reserved, double* gap);
  int (*SeparateOuterLoopsInBody)(GxHandle body);
  // The switch-driven full healing: default switches, switches from the environment, run.
  int (*FullHealing)();
};

// The table of the run in force (PontrelRunKnobs::healOps, which tests set), else the defaults,
// which call the neutral-model library.
const S2GHealOps& ActiveS2GHealOps();
const S2GHealOps& DefaultS2GHealOps();

using S2GEntityElementMap = std::unordered_map<stepkit::Instance*, GxHandle>;

// Seam tolerances of a face from its edge-surface gap and the coefficient: the crossing
// tolerance, the vertex tolerance and the second try, each within [1e-4, 0.1] mm.
void SeamTolerancesFromGap(double gap, double coefficient, double tolerances[3]);
// The coefficient from ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT: a positive number, else
// 1.5 (a text that is no positive number is reported once and not used).
double SeamToleranceCoefficient();

// Per-body steps of the gap-based seam imprinting; 0 or the code of the failing step.
int32_t st_CreateGuxSeamBasedOnEdgeSurfGapInBodyWithPreProcess(GxHandle body, const S2GEntityElementMap* map);
int32_t st_NormalizeSurfaceInBody(GxHandle body);
int32_t st_BreakEdgeAtPoleInBody(GxHandle body);
int32_t st_CreateGuxSeamBasedOnEdgeSurfGapInBody(GxHandle body, const S2GEntityElementMap* map);
// Instance number of the STEP entity the map gives this element for (the lowest, when
// several do), -1 when none.
int32_t FindStepEntityIdOfElement(const S2GEntityElementMap* map, GxHandle element);
