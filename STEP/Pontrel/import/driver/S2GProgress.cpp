// Progress display of the import and the report of a STEP entity that failed to convert.
#include <cstdio>
#include <string>

#include "ProgressLine.h"
#include "S2GEntityBox.h"
#include "S2GImportState.h"
#include "STEPErrorReporter.h"
#include "STEP2GUX.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {
void SetMeters(int32_t mainValue, int32_t subValue) {
  ax_ActivateProcessMeterMain(1);
  ax_SetProcessMeterMain(mainValue);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(1);
  ax_SetProcessMeterSub(subValue);
  ax_ActivateProcessMeterSub(0);
}
}  // namespace

int32_t ReadProgressCallback(S2GRunContext& run, bool reading, int32_t count) {
  // a total of 0 reads as done
  const int32_t percent = NextPercent(count, run.totalEntityCount, reading ? 100 : 1, run.lastShownPercent,
                                      run.fullPercentShown);
  if (percent < 0) return 0;
  int32_t mainValue, subValue;
  if (reading) {
    ShowProgressF("\rSTATUS : Read %3d%c of STEP file      ", percent, '%');
    mainValue = run.fixedMainMeter >= 0 ? run.fixedMainMeter : percent * 9 / 20 + 5;
    if (percent == 100) ShowProgressText("\n");
    subValue = percent;
  } else {
    int32_t shown = percent * 3 / 4;
    ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", shown, '%');
    mainValue = run.fixedMainMeter >= 0 ? run.fixedMainMeter * 3 / 4 : percent / 4 + 50;
    subValue = shown;
  }
  SetMeters(mainValue, subValue);
  return 0;
}

int32_t ConvertedEntityCount(const S2GRunContext& run) {
  return run.productsDone + run.facesDone + run.edgesDone + run.loopsDone + run.verticesDone;
}

int32_t CountedEntityTotal(const S2GRunContext& run) {
  return run.productCount + run.faceCount + run.edgeCount + run.orientedEdgeCount + run.vertexCount;
}

void ProgressTick(S2GRunContext& run) {
  if (run.tickElsewhere) {
    run.tickElsewhere(ConvertedEntityCount(run));
    return;
  }
  if (++run.tickCount < 100) return;
  run.tickCount = 0;
  ReadProgressCallback(run, false, ConvertedEntityCount(run));
}

void STEP2GUX::ShowTranslatedPercent(int32_t percent) {
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", percent, '%');
  if (percent == 100) ShowProgressText("\n");
  SetMeters(percent, percent);
}

void ReportEntityFailure(S2GRunContext& run, GxHandle element, EntityFailureKind kind, const stepkit::Instance* entity,
                         const char* text) {
  std::string typeText = "Unknown";
  std::string idText;
  if (entity) {
    idText = std::to_string(static_cast<unsigned long>(entity->id()));
    std::string_view type = entity->typeName();
    if (!type.empty()) typeText = std::string(type.substr(0, 128));
  }
  std::string line = "Failed to convert STEP entity. Entity Type : " + typeText + " / Entity ID : " + idText;
  ax_ShowMessageString(STEP_MSG_ERROR, 0, line.c_str());
  const char* reason = text ? text : "";
  if (!element) {
    ax_LogC2EFailedComponent(ax_GetModel(), kind, typeText.c_str(), idText.c_str(), reason);
    return;
  }
  GxHandle body = nullptr;
  unsigned char type = 255;
  ax_GetElementType(element, &type);
  if (type == 2 || type == 6 || type == 8 || type == 9)
    ax_GetElementBody(element, &body);
  else if (type == 10)
    body = element;
  double box[6];
  bool hasBox = false;
  if (entity && entity->isa(stepkit::entity::face)) {
    S2G::GetFaceBoundingBox(run, entity, box, nullptr);
    hasBox = true;
  } else if (entity && entity->isa(stepkit::entity::edge_curve)) {
    S2G::GetEdgeBoundingBox(run, entity, box, nullptr);
    hasBox = true;
  }
  if (hasBox) {
    double centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
    ax_LogC2EFailedEntity2(body, kind, typeText.c_str(), idText.c_str(), reason, 1, centre);
  } else {
    ax_LogC2EFailedEntity(body, kind, typeText.c_str(), idText.c_str(), reason);
  }
}
