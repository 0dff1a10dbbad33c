// What one import may expand its input to: the occurrences its assemblies hold, the STEP
// instances read, the bytes inflated from gzip and zip containers (every level of every file
// together) and the process's peak memory. A small file must not make the import work or take
// memory out of proportion to it, however it nests or repeats what it holds.
//
// One budget per run: the import driver owns it and hands it to what spends it, and the file
// named and every file it names draw from it. A figure the settings leave at 0 grows with the
// STEP input read so far (the bytes of every file as stored):
//   occurrences  1 per byte of input, at least 1,000,000
//   instances    1 per byte of input, at least 1,000,000
//   inflated     100 bytes per byte of input, at least 64 MB
//   memory       8 bytes per byte of input and of content inflated, at least 1 GB; each
//                occurrence placed is taken from it beforehand at what it will cost
// Past a figure the input is refused (the run's InputGuard) with a message naming the budget, the
// figure and the setting that raises it, and the read fails.
#pragma once

#include <cstdint>

#include "S2GInputLimits.h"
#include "stepkit/stepkit.h"

struct ov_TzStepToVztOpt;

namespace S2G {

class ExpansionBudget {
 public:
  // Figures fixed by the settings; 0 leaves the default.
  struct Settings {
    uint64_t occurrences = 0;
    uint64_t instances = 0;
    uint64_t inflatedBytes = 0;
    uint64_t memoryBytes = 0;
  };
  static Settings FromOptions(const ov_TzStepToVztOpt& options);

  // Refusals go to `guard`, which must outlive the budget.
  ExpansionBudget(const Settings& settings, InputGuard& guard);
  // Starts a run: nothing read, nothing spent.
  void Reset();
  // A STEP file of that many bytes is read: the defaults grow with it.
  void AddInput(uint64_t bytes);
  // The bytes of STEP input read so far.
  uint64_t InputBytes() const { return input_; }
  // The part the readers spend (inflated bytes, instances, memory), with its limits up to date.
  stepkit::ReadBudget& Reads();
  // After a failed read: when a limit of the readers stopped it, refuses the input naming the
  // setting that raises it. True when it did.
  bool RefuseForReads();

  uint64_t OccurrenceLimit() const;
  uint64_t OccurrencesLeft() const;
  // Takes n occurrences placed at the entity; false, with the input refused, past the budget.
  bool TakeOccurrences(uint64_t n, const stepkit::Instance* at);
  // False, with the input refused, once the process's peak memory is past the budget; looked at
  // once every kProductsPerMemoryLook calls, the first included.
  bool MemoryWithin();
  static constexpr uint64_t kProductsPerMemoryLook = 16;
  // The same, looked at now: after work that may have taken much at once.
  bool MemoryWithinNow();
  // What one occurrence placed costs at the import's peak (the model, and the neutral file's
  // writing; structures of 2^16 to 2^19 occurrences took some 1.2 kB each), taken from the
  // memory budget before it is placed.
  static constexpr uint64_t kOccurrenceBytes = 1280;

 private:
  uint64_t InstanceLimit() const;
  uint64_t InflatedLimit() const;
  uint64_t MemoryLimit() const;

  Settings settings_;
  InputGuard& guard_;
  uint64_t input_ = 0;
  uint64_t occurrences_ = 0;
  uint64_t memoryLooks_ = 0;
  stepkit::ReadBudget reads_;
};

}  // namespace S2G
