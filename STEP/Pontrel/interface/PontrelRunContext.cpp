#include "PontrelRunContext.h"

#include <algorithm>
#include <vector>

#include "wincompat/crt.h"

namespace {

// Runs bound, the latest last. Pontrel objects may end in any order, so each binding leaves
// the list wherever it is.
std::vector<PontrelRunContext*>& Bound() {
  static std::vector<PontrelRunContext*> bound;
  return bound;
}

}  // namespace

PontrelRunContext& CurrentPontrelRun() {
  if (!Bound().empty()) return *Bound().back();
  static PontrelRunContext outside;
  return outside;
}

PontrelRunBinding::PontrelRunBinding(PontrelRunContext& run) : run_(&run) { Bound().push_back(run_); }

PontrelRunBinding::~PontrelRunBinding() {
  std::vector<PontrelRunContext*>& bound = Bound();
  auto last = std::find(bound.rbegin(), bound.rend(), run_);
  if (last != bound.rend()) bound.erase(std::next(last).base());
}

unsigned ResolveRunThreads(std::int32_t asked) {
  const unsigned cores = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return asked <= 0 ? cores : std::min(unsigned(asked), cores);
}

unsigned RunThreadsFor(std::int32_t asked) {
  const unsigned held = CurrentPontrelRun().threads;
  return held ? held : ResolveRunThreads(asked);
}
