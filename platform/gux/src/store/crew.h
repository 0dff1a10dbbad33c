#pragma once
// The threads that stay with a store and take its work in pieces beside the model's thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <runtime/exec.h>

namespace gux {

struct Store;

// Work the crew's threads share with the model's thread, each taking pieces until none is left.
struct CrewTask {
  virtual void work(Store& s) = 0;

 protected:
  ~CrewTask() = default;
};

// Threads that stay with a store and encode its batches of bodies given back beside the
// model's thread, and walk the model for a batch with it: one started per batch cost more than
// a small batch's encoding.
class Crew {
 public:
  // Sets up to n threads on r, started on first need and kept.
  void start(CrewTask* r, Store& s, std::size_t n);
  // No thread takes r up from now on; returns once each one on it is done.
  void finish(const CrewTask* r) {
    CrewTask* was = const_cast<CrewTask*>(r);
    task_.compare_exchange_strong(was, nullptr);
    for (std::uint32_t b; (b = busy_.load()) != 0;) busy_.wait(b);
  }
  ~Crew() {
    stop_.store(true);
    round_.fetch_add(1);
    round_.notify_all();
    threads_.Join();
  }

 private:
  // Each task takes its own failures (a body that does not encode stays): one escaping would
  // leave a task half done, and ends the process.
  void serve(Store& s, std::uint32_t seen) noexcept;
  // Each start moves the round on; a thread done with a task looks for the next one a while
  // before it sleeps. A batch's walk is followed within some tens of microseconds by its
  // encoding: woken from their sleep, with a system call per thread on this machine's virtual
  // processors, the threads cost the model's thread more than a tenth of a millisecond, twice a
  // batch, and came late to a walk it then did most of itself. Looking a fifth of a millisecond
  // after each round was most of the crew's processor time in an export that bounds it to one
  // helper, whose one wake costs the model's thread a few microseconds: a twentieth.
  static constexpr std::chrono::microseconds kLookAhead{50};
  std::atomic<std::uint32_t> round_{0};
  std::atomic<CrewTask*> task_{nullptr};
  std::atomic<std::ptrdiff_t> seats_{0};  // threads still to take task_ up
  std::atomic<std::uint32_t> busy_{0};    // threads that took a round up and are not done
  std::atomic<std::uint32_t> asleep_{0};
  std::atomic<bool> stop_{false};
  runtime::Crew threads_;                 // started and joined by the model's thread alone
};

}  // namespace gux
