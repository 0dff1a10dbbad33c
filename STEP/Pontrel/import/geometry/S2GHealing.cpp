// Healing of the imported model once every product is converted: model tolerances from the
// options and their report, loop topology, surface kinds, seams on faces of closed surfaces
// by the policy the header analysis chose, outer-loop separation and the full healing.
#include "S2GHealing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "AxFreeGuard.h"
#include "PontrelRunContext.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_heal.h"
#include "gux_ops.h"
#include "lumo.h"

namespace {

// The full healing runs on the switches of the library's defaults and the environment.
int FullHealing() {
  ax_SetDefaultSwitch();
  ax_SetSwitchByEnv();
  return ax_chkswt();
}

const S2GHealOps kDefaultOps = {
    ax_SetDefaultTolerance,
    ax_FixLoopTopologyInBody,
    ax_FixLoopDirectionInBody,
    ax_CheckSurfaceTypeInBody,
    ax_CreateDegenerateCurvesInBody,
    ax_AdjustSeamOfRevSrfInBody,
    ax_CreateSeamInBody,
    ax_CreateSeamOfFace4,
    ax_NormalizeSurfInBody,
    ax_BreakEdgePassPoleInTSur2,
    ax_CheckFaceBaseSurfIsClosed,
    ax_CheckEdgeSurfaceGapInFace,
    ax_SeparateOuterLoopsInBody,
    FullHealing,
};


// Error line of a failed call inside a named step.
void StepError(const char* call, int code, const char* step) {
  char text[512];
  std::snprintf(text, sizeof text, "%s() = %d in %s()", call, code, step);
  ShowMessageLine(STEP_MSG_ERROR, 0, text);
}

void StepException(const char* step) {
  char text[512];
  std::snprintf(text, sizeof text, "Exception in %s", step);
  ShowMessageLine(STEP_MSG_ERROR, 0, text);
}

int TrimmedSurfaceAtPoles(GxHandle tsur, void* arg1, void* arg2) {
  return ActiveS2GHealOps().BreakEdgePassPoleInTSur2(tsur, 1, arg1, arg2);
}

}  // namespace

const S2GHealOps& ActiveS2GHealOps() {
  const S2GHealOps* ops = CurrentPontrelRun().knobs.healOps;
  return ops ? *ops : kDefaultOps;
}
const S2GHealOps& DefaultS2GHealOps() { return kDefaultOps; }

void SeamTolerancesFromGap(double gap, double coefficient, double tolerances[3]) {
  const double t = coefficient * gap;
  if (t < 1e-4) {
    tolerances[0] = 1e-4;
    tolerances[1] = 0.001;
    tolerances[2] = 0.01;
  } else if (t > 0.1) {
    tolerances[0] = 0.1;
    tolerances[1] = 0.1 * 0.1;
    tolerances[2] = 0.001;
  } else {
    tolerances[0] = t;
    tolerances[1] = t * 0.5;
    tolerances[2] = t * 2;
  }
  for (int i = 0; i < 3; ++i) tolerances[i] = std::clamp(tolerances[i], 1e-4, 0.1);
}

double SeamToleranceCoefficient() {
  constexpr double kDefault = 1.5;
  const char* text = std::getenv("ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT");
  if (!text) return kDefault;
  char* end = nullptr;
  errno = 0;
  const double k = std::strtod(text, &end);
  // A misspelt value would make every face take the smallest seam tolerances: say so.
  while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(k) || !(k > 0)) {
    if (CurrentPontrelRun().warnedKinds.insert("ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT").second) {
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "ORV_STEP2_CREATE_SEAM_TOLERANCE_COEFFICIENT \"%s\" is not a positive number; 1.5 is used.",
                       text);
    }
    return kDefault;
  }
  return k;
}

int32_t FindStepEntityIdOfElement(const S2GEntityElementMap* map, GxHandle element) {
  int32_t found = -1;
  try {
    if (map && element) {
      for (const auto& [entity, made] : *map) {
        if (made != element || !entity) continue;
        const auto id = static_cast<int32_t>(entity->id());
        if (found < 0 || id < found) found = id;
      }
    }
  } catch (...) {
    found = -1;
  }
  if (found < 0) ShowMessageLine(STEP_MSG_WARNING, 5, "STEP entity was not found for a GUX entity.");
  return found;
}

int32_t st_NormalizeSurfaceInBody(GxHandle body) {
  static const char* const kStep = "st_NormalizeSurfaceInBody";
  try {
    double tol[3] = {0, 0, 0};
    if (int rc = ax_GetTol(tol); rc != 0) {
      StepError("ax_GetTol", rc, kStep);
      return 10;
    }
    if (int rc = ActiveS2GHealOps().NormalizeSurfInBody(tol, body); rc != 0) {
      StepError("ax_NormalizeSurfInBody", rc, kStep);
      return 20;
    }
    return 0;
  } catch (...) {
    StepException(kStep);
    return 999;
  }
}

int32_t st_BreakEdgeAtPoleInBody(GxHandle body) {
  return ax_DoForAllPB(body, GX_WALK_TRIMMED_SURFACES, TrimmedSurfaceAtPoles, nullptr, nullptr, 100);
}

int32_t st_CreateGuxSeamBasedOnEdgeSurfGapInBody(GxHandle body, const S2GEntityElementMap* map) {
  static const char* const kStep = "st_CreateGuxSeamBasedOnEdgeSurfGapInBody";
  try {
    const double k = SeamToleranceCoefficient();
    double tol[3] = {0, 0, 0};
    if (int rc = ax_GetTol(tol); rc != 0) {
      StepError("ax_GetTol", rc, kStep);
      return 10;
    }
    int count = 0;
    GxHandle* faces = nullptr;
    AxFreeGuard<GxHandle> facesGuard(&faces);
    if (int rc = ax_GetAllFaceInBody(body, &count, &faces); rc != 0) {
      StepError("ax_GetAllFaceInBody", rc, kStep);
      return 20;
    }
    const S2GHealOps& ops = ActiveS2GHealOps();
    for (int i = 0; i < count; ++i) {
      GxHandle face = faces[i];
      int closed = 0;
      if (int rc = ops.CheckFaceBaseSurfIsClosed(face, &closed); rc != 0) {
        StepError("ax_CheckFaceBaseSurfIsClosed", rc, kStep);
        continue;
      }
      if (!closed) continue;
      // A face bounded by one loop has its seam already or needs none: no gap to measure.
      int loops = 0;
      GxHandle* loopList = nullptr;
      AxFreeGuard<GxHandle> loopsGuard(&loopList);
      if (ax_GetFaceAllLoop(face, &loops, &loopList) != 0 || loops < 2) continue;
      double gap = 0;
      if (int rc = ops.CheckEdgeSurfaceGapInFace(tol, -1, face, 0, &gap); rc != 0) {
        StepError("ax_CheckEdgeSurfaceGapInFace", rc, kStep);
        continue;
      }
      double seam[3];
      SeamTolerancesFromGap(gap, k, seam);
      if (ax_GetDebugLevel(0) > 4)
        ShowMessageLineF(STEP_MSG_STATUS, 3,
                         "Imprinting seams... (STEP Entity ID: %d, Edge-Surface Gap: %.4gmm, Tolerance: %.4gmm)",
                         FindStepEntityIdOfElement(map, face), gap, seam[0]);
      if (int rc = ops.CreateSeamOfFace4(face, 1, 3, seam[0], seam[1], seam[2], -1.0, -1.0, 0, 0, 0); rc != 0)
        StepError("ax_CreateSeamOfFace4", rc, kStep);
    }
    return 0;
  } catch (...) {
    StepException(kStep);
    return 999;
  }
}

int32_t st_CreateGuxSeamBasedOnEdgeSurfGapInBodyWithPreProcess(GxHandle body, const S2GEntityElementMap* map) {
  static const char* const kStep = "st_CreateGuxSeamBasedOnEdgeSurfGapInBodyWithPreProcess";
  try {
    if (int rc = ax_SetCurrentBody(body); rc != 0) {
      StepError("ax_SetCurrentBody", rc, kStep);
      return 10;
    }
    if (int rc = st_NormalizeSurfaceInBody(body); rc != 0) {
      StepError("st_NormalizeSurfaceInBody", rc, kStep);
      return 20;
    }
    if (int rc = st_BreakEdgeAtPoleInBody(body); rc != 0) {
      StepError("st_BreakEdgeAtPoleInBody", rc, kStep);
      return 30;
    }
    if (int rc = st_CreateGuxSeamBasedOnEdgeSurfGapInBody(body, map); rc != 0) {
      StepError("st_CreateGuxSeamBasedOnEdgeSurfGapInBody", rc, kStep);
      return 40;
    }
    return 0;
  } catch (...) {
    StepException(kStep);
    return 999;
  }
}

namespace {

// Seam settings of a run: the tolerance of mode 2 when one is used for all faces, and the
// legacy one (by the uncertainty of the context read last).
double LegacySeamTolerance(const S2GRunContext& run) { return run.units.pointTolerance < 1e-4 ? 0.006 : 0.016; }

bool DebugDumpsAsked() {
  for (const char* name : {"ORV_STEP2_WRITE_VZT_BEFORE_SEAM", "ORV_STEP2_WRITE_VZT_AFTER_SEAM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

void STEP2GUX::HealPartBodies(GxHandle part) {
  // The debug dumps show the model before and after all seams: then everything heals at the end.
  if (Options->HealLevel0Flag || !part || DebugDumpsAsked()) return;
  for (GxHandle body : PartBodies(part)) HealBody(body);
}

void STEP2GUX::HealBody(GxHandle body) {
  if (!body || !HealedBodies.insert(body).second) return;
  const S2GHealOps& ops = ActiveS2GHealOps();
  // Steps in healing order; where several fail, the latest in that order decides, as the codes
  // grow with it.
  auto failed = [this](int32_t code) { HealingResult = std::max(HealingResult, code); };
  const int level = run_.fixLoopTopologyLevel;
  if (level > 0) {
    ops.FixLoopTopologyInBody(body, level);
    if (level == 3) ops.FixLoopDirectionInBody(body, 2);
  }
  if (ops.CheckSurfaceTypeInBody(body, Options->CheckSurfaceTolerance, Options->NurbsPromotionSurfaceType) != 0)
    failed(110);
  double tol[3] = {0, 0, 0};
  ax_GetTol(tol);
  if (ops.CreateDegenerateCurvesInBody(body, tol) != 0) failed(210);
  if (SeamMode == 0) {
    if (ops.AdjustSeamOfRevSrfInBody(body, 210) != 0) failed(310);
  } else {
    if (ops.AdjustSeamOfRevSrfInBody(body, 1) != 0) failed(320);
    if (SeamMode == 1) {
      if (ops.CreateSeamInBody(body, 0, 1) != 0) failed(330);
    } else if (SeamMode == 2) {
      double seam = Options->CreateSeamTolerance;
      const bool gapBased = !(seam > 0) && !Options->CreateSeamToleranceInLegacyMode;
      if (!(seam > 0)) seam = LegacySeamTolerance(run_);
      bool done = false;
      if (gapBased) {
        if (const int rc = st_CreateGuxSeamBasedOnEdgeSurfGapInBodyWithPreProcess(body, &Store.EntityElementMap);
            rc == 0) {
          done = true;
        } else {
          StepError("st_CreateGuxSeamBasedOnEdgeSurfGapInBodyWithPreProcess", rc, "STEP2GUX::HealBody");
          if (!GapSeamsFellBack) {
            GapSeamsFellBack = true;
            ShowMessageLine(STEP_MSG_WARNING, 0, "Failed in imprinting seams. Retry with legacy method...");
            ShowMessageLineF(STEP_MSG_STATUS, 0, "Imprinting seams... (Tolerance: %.4gmm)", seam);
          }
        }
      }
      if (!done && ops.CreateSeamInBody(body, seam, 0) != 0) failed(340);
    }
  }
  if (Options->CheckLoopType != 0 && ops.SeparateOuterLoopsInBody(body) != 0) failed(410);
  // Once its faces are whole: a void read turned over twice (faces pointing into the void, and
  // its shell turned as well) would be written pointing into the material.
  ax_OrientVoidsInBody(body, nullptr);
}

int32_t STEP2GUX::PostProcessHealing() {
  if (Options->HealLevel0Flag) return 0;
  const S2GHealOps& ops = ActiveS2GHealOps();
  int32_t result = 0;
  ShowMessageLine(STEP_MSG_STATUS, 0, "Postprocess healing...");
  ax_ShowMessageInStatusLog("Healing...");
  if (ops.SetDefaultTolerance() != 0) result = 10;

  // Model tolerances from the options.
  GxHandle model = ax_GetModel();
  double point = 0;
  if (Options->PointTolerance <= -0.5) {
    // The tolerance of the file itself: the uncertainty of its (last read) context.
    point = run_.units.lengthFactor * run_.units.pointTolerance;
    ax_SetModelTolerance(model, 0, point);
    ax_SetModelTolerance(model, 2, point * 0.5);
  } else if (Options->PointTolerance >= 1e-6) {
    point = Options->PointTolerance;
    ax_SetModelTolerance(model, 0, point);
  } else {
    point = 0.01;  // the library's point tolerance stays
  }
  if (Options->ApproximationTolerance >= 5e-7) ax_SetModelTolerance(model, 2, Options->ApproximationTolerance);
  else if (point >= 1e-6) ax_SetModelTolerance(model, 2, point * 0.5);
  if (Options->AngleTolerance > 0) ax_SetModelTolerance(model, 3, Options->AngleTolerance);
  if (Options->ShortCurveTolerance >= 1e-6) ax_SetModelTolerance(model, 5, Options->ShortCurveTolerance);
  if (Options->MergeTolerance >= 1e-6) ax_SetModelTolerance(model, 6, Options->MergeTolerance);
  if (Options->ShortSegmentTolerance >= 1e-6) ax_SetModelTolerance(model, 7, Options->ShortSegmentTolerance);

  ShowMessageLine(STEP_MSG_INFO, 2, "  Used Tolerance ");
  static const struct {
    const char* format;
    int index;
  } kReport[] = {{"  Point Tolerance = %lf", 0},         {"  Approximate Tolerance = %lf", 2},
                 {"  Merge Tolerance = %lf", 6},         {"  Short Curve Tolerance = %lf", 5},
                 {"  Small Segment Tolerance = %lf", 7}, {"  Angle Tolerance = %lf", 3}};
  for (const auto& line : kReport) {
    double value = 0;
    ax_GetModelTolerance(model, line.index, &value);
    char text[50];
    std::snprintf(text, sizeof text, line.format, value);
    ShowMessageLine(STEP_MSG_INFO, 2, text);
  }

  // What healing does, in its order. Bodies of parts healed as their part was converted; the
  // others heal here, body by body.
  const int level = run_.fixLoopTopologyLevel;
  if (level > 0) ShowMessageLineF(STEP_MSG_STATUS, 0, "Fix loop topology(%d)... ", level);
  double tol[3] = {0, 0, 0};
  ax_GetTol(tol);
  nfSetTol(tol, tol[2]);
  bool gapBased = false;
  if (SeamMode != 0) {
    ax_ShowMessageInStatusLog("Imprinting seam...");
    ShowTranslatedPercent(85);
    if (SeamMode == 1) {
      ShowMessageLine(STEP_MSG_STATUS, 0, "Imprinting seams only between 2 outer loops.");
    } else if (SeamMode == 2) {
      const double seam = Options->CreateSeamTolerance;
      gapBased = !(seam > 0) && !Options->CreateSeamToleranceInLegacyMode;
      if (gapBased)
        ShowMessageLine(STEP_MSG_STATUS, 0,
                        "Imprinting seams using a tolerance based on edge-surface gap for each face...");
      else
        ShowMessageLineF(STEP_MSG_STATUS, 0, "Imprinting seams... (Tolerance: %.4gmm)",
                         seam > 0 ? seam : LegacySeamTolerance(run_));
    }
  }
  if (Options->CheckLoopType != 0) ShowMessageLine(STEP_MSG_STATUS, 0, "Separating loops...");
  if (gapBased)
    if (const char* before = std::getenv("ORV_STEP2_WRITE_VZT_BEFORE_SEAM"); before && *before) ax_WriteVzt(before);

  int count = 0;
  GxHandle* bodies = nullptr;
  int* givenBack = nullptr;
  AxFreeGuard<GxHandle> bodiesGuard(&bodies);
  AxFreeGuard<int> givenBackGuard(&givenBack);
  if (ax_GetAllBodyInModel(&count, &bodies, &givenBack) == 0 && bodies && givenBack) {
    for (int i = 0; i < count; ++i) {
      if (HealedBodies.count(bodies[i])) continue;
      HealBody(bodies[i]);
      if (givenBack[i]) ax_ReleaseBody(bodies[i]);  // loaded for healing only
    }
  }
  if (gapBased && !GapSeamsFellBack)
    if (const char* after = std::getenv("ORV_STEP2_WRITE_VZT_AFTER_SEAM"); after && *after) ax_WriteVzt(after);
  result = std::max(result, HealingResult);

  if (Options->HealLevel2Flag) {
    ax_ShowMessageInStatusLog("Full GUX Healing...");
    if (ops.FullHealing() != 0) result = 910;
  }
  return result;
}
