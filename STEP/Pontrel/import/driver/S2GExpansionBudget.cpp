#include "S2GExpansionBudget.h"

#include <algorithm>
#include <string>

#include "S2GInputLimits.h"
#include "ov_TzStepToVztOpt.h"

namespace S2G {

namespace {

constexpr uint64_t kMB = uint64_t(1) << 20;
constexpr uint64_t kMinOccurrences = 1000000, kOccurrencesPerByte = 1;
constexpr uint64_t kMinInstances = 1000000, kInstancesPerByte = 1;
constexpr uint64_t kMinInflated = 64 * kMB, kInflatedPerByte = 100;
#if defined(__SANITIZE_ADDRESS__)
// the address sanitizer's shadow and quarantine take several times what the run itself does
constexpr uint64_t kMinMemory = 4096 * kMB, kMemoryPerByte = 32;
#else
constexpr uint64_t kMinMemory = 1024 * kMB, kMemoryPerByte = 8;
#endif

uint64_t Times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

uint64_t Figure(uint64_t set, uint64_t least, uint64_t perByte, uint64_t bytes) {
  return set != 0 ? set : std::max(least, Times(perByte, bytes));
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMB - 1) / kMB) + " MB"; }

}  // namespace

ExpansionBudget::Settings ExpansionBudget::FromOptions(const ov_TzStepToVztOpt& options) {
  Settings s;
  s.occurrences = options.MaxOccurrences;
  s.instances = options.MaxInstances;
  s.inflatedBytes = Times(options.MaxInflatedMB, kMB);
  s.memoryBytes = Times(options.MaxMemoryMB, kMB);
  return s;
}

ExpansionBudget::ExpansionBudget(const Settings& settings, InputGuard& guard) : settings_(settings), guard_(guard) {
  Reset();
}

void ExpansionBudget::Reset() {
  input_ = 0;
  occurrences_ = 0;
  memoryLooks_ = 0;
  reads_ = stepkit::ReadBudget();
  Reads();
}

void ExpansionBudget::AddInput(uint64_t bytes) { input_ = input_ > UINT64_MAX - bytes ? UINT64_MAX : input_ + bytes; }

uint64_t ExpansionBudget::OccurrenceLimit() const {
  return Figure(settings_.occurrences, kMinOccurrences, kOccurrencesPerByte, input_);
}
uint64_t ExpansionBudget::InstanceLimit() const {
  return Figure(settings_.instances, kMinInstances, kInstancesPerByte, input_);
}
uint64_t ExpansionBudget::InflatedLimit() const {
  return Figure(settings_.inflatedBytes, kMinInflated, kInflatedPerByte, input_);
}
uint64_t ExpansionBudget::MemoryLimit() const {
  // what was inflated is input as much as the files are: a zipped file takes the memory of its content
  const uint64_t content = input_ > UINT64_MAX - reads_.inflated ? UINT64_MAX : input_ + reads_.inflated;
  return Figure(settings_.memoryBytes, kMinMemory, kMemoryPerByte, content);
}

stepkit::ReadBudget& ExpansionBudget::Reads() {
  reads_.maxInstances = InstanceLimit();
  reads_.maxInflated = InflatedLimit();
  // the memory figure grows with what is inflated: the readers look at it as it was when the
  // read began, which is the smaller one
  reads_.maxPeakMemory = MemoryLimit();
  return reads_;
}

bool ExpansionBudget::RefuseForReads() {
  using Limit = stepkit::ReadBudget::Limit;
  switch (reads_.exceeded) {
    case Limit::None:
      return false;
    case Limit::Inflated:
      guard_.Refuse("The input inflates to more than " + Megabytes(reads_.maxInflated) +
                  ", its inflated-bytes budget (MaxInflatedMB or ORV_STEP2_MAX_INFLATED_MB raises it); the file "
                  "is not converted");
      return true;
    case Limit::Instances:
      guard_.Refuse("The input makes more than " + std::to_string(reads_.maxInstances) +
                  " STEP instances, its instance budget (MaxInstances or ORV_STEP2_MAX_INSTANCES raises it); the "
                  "file is not converted");
      return true;
    case Limit::Container:
      // the archive as it is, not a limit: a copy of it would be refused for the same reason
      guard_.Refuse("The input's zip archive is refused: " + reads_.containerFault + "; the file is not converted");
      return true;
    case Limit::Memory:
      guard_.Refuse("The import takes " + Megabytes(stepkit::peakResidentBytes()) +
                  " of memory, more than its memory budget of " + Megabytes(reads_.maxPeakMemory) +
                  " (MaxMemoryMB or ORV_STEP2_MAX_MEMORY_MB raises it); the file is not converted");
      return true;
  }
  return false;
}

uint64_t ExpansionBudget::OccurrencesLeft() const {
  const uint64_t limit = OccurrenceLimit();
  return limit > occurrences_ ? limit - occurrences_ : 0;
}

bool ExpansionBudget::TakeOccurrences(uint64_t n, const stepkit::Instance* at) {
  if (n <= OccurrencesLeft()) {
    // What the occurrences will take is known before they are made: each costs its share of
    // the model and of the neutral file's writing, far past the memory the reading took (a
    // structure doubling 20 times took 2.5 GB). Past the memory budget it is refused now,
    // rather than once the memory is taken.
    const uint64_t placed = occurrences_ + n;
    const uint64_t limit = MemoryLimit();
    if (Times(placed, kOccurrenceBytes) > limit) {
      guard_.Refuse("The assemblies' " + std::to_string(placed) + " occurrences" +
                    (at ? " (at #" + std::to_string(at->id()) + ")" : std::string()) + " would take some " +
                    Megabytes(Times(placed, kOccurrenceBytes)) + " of memory, more than its memory budget of " +
                    Megabytes(limit) + " (MaxMemoryMB or ORV_STEP2_MAX_MEMORY_MB raises it); the file is not converted");
      return false;
    }
    occurrences_ = placed;
    return true;
  }
  guard_.Refuse("The assemblies expand to more than " + std::to_string(OccurrenceLimit()) + " occurrences" +
              (at ? " (at #" + std::to_string(at->id()) + ")" : std::string()) +
              ", the occurrence budget (MaxOccurrences or ORV_STEP2_MAX_OCCURRENCES raises it); the file is not "
              "converted");
  return false;
}

bool ExpansionBudget::MemoryWithin() {
  // The kernel sums the process's peak over every thread: on eight threads each look took some
  // microseconds of the thread every product waits for. One product's turn adds little, so the
  // first product and every 16th after it are looked at.
  if (memoryLooks_++ % kProductsPerMemoryLook != 0) return true;
  return MemoryWithinNow();
}

bool ExpansionBudget::MemoryWithinNow() {
  const uint64_t limit = MemoryLimit();
  const uint64_t peak = stepkit::peakResidentBytes();
  if (peak <= limit) return true;
  guard_.Refuse("The import takes " + Megabytes(peak) + " of memory, more than its memory budget of " +
              Megabytes(limit) + " (MaxMemoryMB or ORV_STEP2_MAX_MEMORY_MB raises it); the file is not converted");
  return false;
}

}  // namespace S2G
