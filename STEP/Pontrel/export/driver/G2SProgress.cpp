#include "G2SProgress.h"

#include "G2SConversionStore.h"
#include "MessageRecord.h"
#include "ProgressLine.h"
#include "gux_log.h"

void G2SProgress::CountInto(G2SConversionStore* job) {
  job_ = job;
  jobTaken_ = {};
  ticks_.reset();
}

void G2SProgress::TakeJobCounts(const Counts& counted) {
  std::int32_t* const shared[4] = {&store_->VolumeCount, &store_->FaceCount, &store_->IsolatedSurfaceCount,
                                   &store_->CurveCount};
  for (std::size_t k = 0; k < 4; ++k) *shared[k] += counted[k] - jobTaken_[k];
  jobTaken_ = counted;
}

void G2SProgress::TakeJobCounts() {
  if (job_ && store_)
    TakeJobCounts({job_->VolumeCount, job_->FaceCount, job_->IsolatedSurfaceCount, job_->CurveCount});
}

void G2SProgress::Increment() {
  if (job_ && store_) {
    if (MessageRecord* record = ThreadMessageRecord()) {
      if (!ticks_ || record->Size() != ticksAt_) {
        ticks_ = std::make_shared<std::vector<Counts>>();
        record->KeepAction([into = replayInto_ ? replayInto_ : this, ticks = ticks_] {
          G2SConversionStore* job = into->job_;
          into->job_ = nullptr;
          // Only every hundredth increment shows anything, with the counts of its tick (the
          // ticks' counts only grow): the others are counted, not taken one by one.
          const std::vector<Counts>& all = *ticks;
          for (std::size_t at = 0; at < all.size();) {
            const std::size_t quiet = std::size_t(99 - into->count_);
            if (all.size() - at <= quiet) {
              into->TakeJobCounts(all.back());
              into->count_ += std::int32_t(all.size() - at);
              break;
            }
            at += quiet;
            into->count_ = 99;
            into->TakeJobCounts(all[at]);
            into->Increment();
            ++at;
          }
          into->job_ = job;
        });
        ticksAt_ = record->Size();
      }
      ticks_->push_back({job_->VolumeCount, job_->FaceCount, job_->IsolatedSurfaceCount, job_->CurveCount});
      return;
    }
  }
  if (++count_ < 100) return;
  std::int64_t done = 0;
  if (store_)
    done = std::int64_t(store_->VolumeCount) + store_->FaceCount + store_->IsolatedSurfaceCount + store_->CurveCount;
  ShowProgress(run_, nullptr, done);
  count_ = 0;
}

int ShowProgress(G2SRunContext& run, const void* writer, std::int64_t done) {
  const std::int32_t percent = NextPercent(done, run.progressTotal, writer ? 100 : 1, run.lastShownPercent,
                                           run.fullPercentShown);
  if (percent < 0) return 0;
  if (writer)
    ShowProgressF("\rSTATUS : Wrote %3d%c of STEP file    ", percent, '%');
  else
    ShowProgressF("\rSTATUS : Translated %3d%c of VZT file", percent, '%');
  std::int32_t main;
  if (run.progressWeight >= 0)
    main = run.progressWeight;
  else
    main = writer ? 9 * percent / 20 + 50 : percent / 4 + 25;
  if (percent == 100) ShowProgressText("\n");
  run.lastMainMeter = main;
  ax_ActivateProcessMeterMain(1);
  ax_SetProcessMeterMain(main);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(1);
  ax_SetProcessMeterSub(percent);
  ax_ActivateProcessMeterSub(0);
  return 0;
}
