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
int32_t lastShownPercent = -1;
bool fullPercentShown = false;
int32_t tickCount = 0;

void SetMeters(int32_t mainValue, int32_t subValue) {
  ax_ActivateProcessMeterMain(1);
  ax_SetProcessMeterMain(mainValue);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(1);
  ax_SetProcessMeterSub(subValue);
  ax_ActivateProcessMeterSub(0);
}
}  // namespace

namespace S2G {
void ResetProgressDisplay() {
  lastShownPercent = -1;
  fullPercentShown = false;
  tickCount = 0;
}
}  // namespace S2G

int32_t ReadProgressCallback(const void* reader, int32_t count) {
  const int32_t total = S2G::TotalEntityCount;
  const int32_t threshold = reader ? 100 : 1;
  int32_t percent;
  // a total of 0 reads as done; 64-bit so that huge files do not wrap
  const int64_t ratio = total > 0 ? static_cast<int64_t>(count) * 100 / total : 101;
  if (total - count < threshold || ratio > 100) {
    percent = 100;
    lastShownPercent = -1;
  } else {
    percent = static_cast<int32_t>(ratio);
    if (percent < 100) fullPercentShown = false;
  }
  if (percent == 100 && fullPercentShown) {
    lastShownPercent = -1;
    return 0;
  }
  if (lastShownPercent >= percent) return 0;
  lastShownPercent = percent;
  if (percent == 100) {
    lastShownPercent = -1;
    fullPercentShown = true;
  }
  int32_t mainValue, subValue;
  if (reader) {
    ShowProgressF("\rSTATUS : Read %3d%c of STEP file      ", percent, '%');
    mainValue = S2G::FixedMainMeter >= 0 ? S2G::FixedMainMeter : percent * 9 / 20 + 5;
    if (fullPercentShown) ShowProgressText("\n");
    subValue = percent;
  } else {
    int32_t shown = percent * 3 / 4;
    ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", shown, '%');
    mainValue = S2G::FixedMainMeter >= 0 ? S2G::FixedMainMeter * 3 / 4 : percent / 4 + 50;
    subValue = shown;
  }
  SetMeters(mainValue, subValue);
  return 0;
}

int32_t ConvertedEntityCount() {
  return S2G::ProductsDone + S2G::FacesDone + S2G::EdgesDone + S2G::LoopsDone + S2G::VerticesDone;
}

int32_t CountedEntityTotal() {
  return S2G::ProductCount + S2G::FaceCount + S2G::EdgeCount + S2G::OrientedEdgeCount + S2G::VertexCount;
}

void ProgressTick() {
  if (++tickCount < 100) return;
  tickCount = 0;
  ReadProgressCallback(nullptr, ConvertedEntityCount());
}

void STEP2GUX::ShowTranslatedPercent(int32_t percent) {
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", percent, '%');
  if (percent == 100) ShowProgressText("\n");
  SetMeters(percent, percent);
}

void ReportEntityFailure(GxHandle element, EntityFailureKind kind, const stepkit::Instance* entity, const char* text) {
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
  if (entity && entity->isa("face")) {
    S2G::GetFaceBoundingBox(entity, box, nullptr);
    hasBox = true;
  } else if (entity && entity->isa("edge_curve")) {
    S2G::GetEdgeBoundingBox(entity, box, nullptr);
    hasBox = true;
  }
  if (hasBox) {
    double centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
    ax_LogC2EFailedEntity2(body, kind, typeText.c_str(), idText.c_str(), reason, 1, centre);
  } else {
    ax_LogC2EFailedEntity(body, kind, typeText.c_str(), idText.c_str(), reason);
  }
}
