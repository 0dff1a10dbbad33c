#include "PontrelRunContext.h"

#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "gux_env.h"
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
  unsigned threads = asked <= 0 ? cores : std::min(unsigned(asked), cores);
  // Under a limit of address space each thread past the first reserves its stack and the heap
  // of its own (a 64 MB reservation of the C library's) whatever it allocates: eight threads of
  // the export of 120 small parts ran out at 400 MB where one thread ran in 200 MB. Threads
  // that the limit leaves no room for are not started.
  constexpr rlim_t kFirstThread = rlim_t(256) << 20, kThreadMore = rlim_t(96) << 20;
  rlimit limit{};
  if (threads > 1 && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const rlim_t room = limit.rlim_cur > kFirstThread ? (limit.rlim_cur - kFirstThread) / kThreadMore : 0;
    threads = unsigned(std::min<rlim_t>(threads, 1 + room));
  }
  return threads;
}

ExportThreadShares ExportSharesFor(unsigned threads, unsigned volumeWorkers) {
  ExportThreadShares s;
  if (threads <= 1) return s;
  s.decoders = 2;
  if (threads >= 3) s.formatters = 1;
  if (threads >= 4) s.storeHelpers = 1;
  s.volumeWorkers = std::min(volumeWorkers, threads - 1);
  return s;
}

unsigned ExportHeapArenas(unsigned threads) {
  if (threads <= 1) return 1;
  // One for each thread of the share-out, each decoder counted, and one for the store's freeing
  // thread, which frees what the others made.
  const ExportThreadShares s = ExportSharesFor(threads);
  return 2 + s.decoders + s.formatters + s.storeHelpers + s.volumeWorkers;
}

void SetModelHelpers(const ExportThreadShares& shares) {
  ax_SetModelHelpers(int(shares.storeHelpers), int(shares.decoders));
}

unsigned RunThreadsFor(std::int32_t asked) {
  const unsigned held = CurrentPontrelRun().threads;
  return held ? held : ResolveRunThreads(asked);
}
