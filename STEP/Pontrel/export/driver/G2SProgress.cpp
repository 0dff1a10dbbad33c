#include "G2SProgress.h"

#include "G2SConversionStore.h"
#include "ProgressLine.h"
#include "gux_log.h"

namespace {
std::uint32_t g_total = 0;
std::int32_t g_weight = -1;
std::int32_t g_lastShown = -1;
bool g_finished = false;
std::int32_t g_lastMain = -1;
}  // namespace

void SetProgressTotal(std::uint32_t total) { g_total = total; }
std::uint32_t GetProgressTotal() { return g_total; }
void SetProgressWeight(std::int32_t weight) { g_weight = weight; }
std::int32_t GetProgressWeight() { return g_weight; }
std::int32_t GetLastMainMeter() { return g_lastMain; }
std::int32_t GetLastShownPercentage() { return g_lastShown; }
void ResetProgressState() {
  g_total = 0;
  g_weight = -1;
  g_lastShown = -1;
  g_finished = false;
  g_lastMain = -1;
}

void G2SProgress::Increment() {
  if (++count_ < 100) return;
  std::int64_t done = 0;
  if (store_)
    done = std::int64_t(store_->VolumeCount) + store_->FaceCount + store_->IsolatedSurfaceCount + store_->CurveCount;
  ShowProgress(nullptr, done);
  count_ = 0;
}

int ShowProgress(const void* writer, std::int64_t done) {
  const std::int64_t smallest = writer ? 100 : 1;
  const std::int64_t total = g_total;
  std::int32_t percent;
  // 64-bit arithmetic: done * 100 overflows 32 bits on large models.
  if (total - done < smallest || (total > 0 && done * 100 / total > 100)) {
    percent = 100;
    g_lastShown = -1;
  } else {
    percent = static_cast<std::int32_t>(done * 100 / total);
    if (percent < 100) g_finished = false;
  }
  if (percent == 100 && g_finished) {
    g_lastShown = -1;
    return 0;
  }
  if (g_lastShown >= percent) return 0;
  g_lastShown = percent;
  if (writer)
    ShowProgressF("\rSTATUS : Wrote %3d%c of STEP file    ", percent, '%');
  else
    ShowProgressF("\rSTATUS : Translated %3d%c of VZT file", percent, '%');
  std::int32_t main;
  if (g_weight >= 0)
    main = g_weight;
  else
    main = writer ? 9 * percent / 20 + 50 : percent / 4 + 25;
  if (percent == 100) {
    g_lastShown = -1;
    g_finished = true;
    ShowProgressText("\n");
  }
  g_lastMain = main;
  ax_ActivateProcessMeterMain(1);
  ax_SetProcessMeterMain(main);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(1);
  ax_SetProcessMeterSub(percent);
  ax_ActivateProcessMeterSub(0);
  return 0;
}
