// Progress of one export run: converted items and the toolkit's write progress, shown as a
// percentage on standard output and on the neutral-model library's meters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "G2SRunContext.h"
#include "ov_TzVztToStepOpt.h"

class G2SConversionStore;

class G2SProgress {
 public:
  G2SProgress(const ov_TzVztToStepOpt* options, G2SConversionStore* store, G2SRunContext& run)
      : options_(options), store_(store), run_(run) {}
  virtual ~G2SProgress() = default;

  static int GetStepSize() { return 100; }
  // Called by a converter after it incremented its counter in the conversion store.
  void Increment();
  // While a part's job counts into a store of its own (null: no more): each increment, said
  // through the job's message record, adds what the job counted since the one before to this
  // store's counters and is then taken here, at the adoption, as on the converting thread.
  void CountInto(G2SConversionStore* job);
  // A job converted by a driver of its own, ahead of its part's turn: its increments, replayed,
  // are the progress of owner (the converting driver's), counted where one thread counts them.
  void ReplayInto(G2SProgress* owner) { replayInto_ = owner; }
  // What the job counted since its last increment, added to this store's counters.
  void TakeJobCounts();

 private:
  const ov_TzVztToStepOpt* options_;
  G2SConversionStore* store_;
  G2SRunContext& run_;
  std::int32_t count_ = 0;
  // Volumes, faces, isolated surfaces, curves.
  using Counts = std::array<std::int32_t, 4>;
  void TakeJobCounts(const Counts& counted);
  G2SConversionStore* job_ = nullptr;
  Counts jobTaken_{};  // of the job's counters, what was added here
  // The job's counts at each of its increments since the last thing it said, taken in one
  // action kept in its record (one per increment would cost more than the conversion).
  std::shared_ptr<std::vector<Counts>> ticks_;
  std::size_t ticksAt_ = 0;  // the record's size once that action was kept
  G2SProgress* replayInto_ = nullptr;
};

// writer: the toolkit's writer during a save, or null for conversion progress. Always 0. The
// run's progress total, weight and what was shown last decide what is shown.
int ShowProgress(G2SRunContext& run, const void* writer, std::int64_t done);
