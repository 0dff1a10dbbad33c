// Progress of one export run: converted items and the toolkit's write progress, shown as a
// percentage on standard output and on the neutral-model library's meters.
#pragma once

#include <cstdint>

#include "ov_TzVztToStepOpt.h"

class G2SConversionStore;

class G2SProgress {
 public:
  G2SProgress(const ov_TzVztToStepOpt* options, G2SConversionStore* store) : options_(options), store_(store) {}
  virtual ~G2SProgress() = default;

  static int GetStepSize() { return 100; }
  // Called by a converter after it incremented its counter in the conversion store.
  void Increment();

 private:
  const ov_TzVztToStepOpt* options_;
  G2SConversionStore* store_;
  std::int32_t count_ = 0;
};

// writer: the toolkit's writer during a save, or null for conversion progress. Always 0.
int ShowProgress(const void* writer, std::int64_t done);

// Process-wide progress state, shared by every driver of a run.
void SetProgressTotal(std::uint32_t total);
std::uint32_t GetProgressTotal();
void SetProgressWeight(std::int32_t weight);
std::int32_t GetProgressWeight();
// Back to the state of a fresh process (each export run starts from here).
void ResetProgressState();
// The meter values last shown (for tests and the shared progress display).
std::int32_t GetLastMainMeter();
std::int32_t GetLastShownPercentage();
