/*
 * Runs work on helper threads and brings a failure back to the thread that waits. TryStart turns a
 * refused thread into false, so that RunEach and RunApart can do the work on the calling thread
 * instead. What the work throws is kept in a FirstFailure and thrown again only after the join;
 * detached work has no such way back. Beside and Crew join in their destructors too, but a failure
 * not collected by then is lost.
 */
#include "runtime/exec.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace runtime {
namespace {
// The first exception of several threads, thrown again on the one that waits for them.
class FirstFailure {
 public:
  void Catch(const std::function<void()>& work) noexcept {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!failed_) failed_ = std::current_exception();
    }
  }
  void Rethrow() {
    std::exception_ptr failed;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      // Swapping empties the slot, so a failure is thrown once and the next round of work can
      // record its own.
      failed.swap(failed_);
    }
    if (failed) std::rethrow_exception(failed);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr failed_;
};

// A thread for work, or none when the system has none to give (std::system_error, or no memory
// for its stack).
template <class F>
bool TryStart(std::thread& thread, F&& work) {
  try {
    thread = std::thread(std::forward<F>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  threads.clear();
}
}  // namespace

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Index 0 is kept for the calling thread. With count 4 and a thread refused at k = 2, one helper
// runs 1 while the caller runs 0, 2 and 3 in turn. An index that throws does not stop the others.
void RunEach(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  FirstFailure failure;
  std::vector<std::thread> helpers;
  std::size_t k = 1;
  try {
    // Room is made before a thread starts: if push_back threw with t running, destroying t would
    // end the process.
    helpers.reserve(count - 1);
    for (; k < count; ++k) {
      std::thread t;
      if (!TryStart(t, [&work, &failure, k] { failure.Catch([&] { work(k); }); })) break;
      helpers.push_back(std::move(t));
    }
  } catch (const std::bad_alloc&) {
    // no room to keep more threads: this one takes the rest
  }
  failure.Catch([&] { work(0); });
  for (std::size_t rest = k; rest < count; ++rest) failure.Catch([&] { work(rest); });
  JoinAll(helpers);
  failure.Rethrow();
}

void RunApart(const std::function<void()>& work) {
  FirstFailure failure;
  std::thread t;
  if (!TryStart(t, [&] { failure.Catch(work); })) {
    work();
    return;
  }
  t.join();
  failure.Rethrow();
}

bool RunDetached(std::function<void()> work) {
  std::thread t;
  if (!TryStart(t, [work = std::move(work)]() noexcept {
        try {
          work();
        } catch (...) {
          // nobody waits for it: nothing to tell
        }
      }))
    return false;
  t.detach();
  return true;
}

// Held by pointer, so that its address, which the running thread uses, stays the same when a
// Beside is moved.
struct Beside::Thread {
  std::thread thread;
  FirstFailure failure;
};

Beside::Beside() = default;
Beside::~Beside() {
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
}
Beside::Beside(Beside&&) noexcept = default;
Beside& Beside::operator=(Beside&& other) noexcept {
  if (this != &other) {
    if (thread_ && thread_->thread.joinable()) thread_->thread.join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool Beside::Start(std::function<void()> work) {
  // Earlier work is waited for, but its failure stays stored until Wait and wins over one from the
  // new work.
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
  if (!thread_) thread_ = std::make_unique<Thread>();
  Thread* const at = thread_.get();
  return TryStart(at->thread, [at, work = std::move(work)] { at->failure.Catch(work); });
}

// Stays true after the work has ended, until the thread is joined.
bool Beside::Started() const { return thread_ && thread_->thread.joinable(); }

void Beside::Wait() {
  if (!thread_) return;
  if (thread_->thread.joinable()) thread_->thread.join();
  thread_->failure.Rethrow();
}

struct Crew::Threads {
  std::vector<std::thread> threads;
  FirstFailure failure;
};

Crew::Crew() : threads_(std::make_unique<Threads>()) {}
Crew::~Crew() { JoinAll(threads_->threads); }

// Indexes start from 0 at each call. The result may be less than count, and the indexes from it on
// were not run.
std::size_t Crew::Start(std::size_t count, std::function<void(std::size_t)> worker) {
  auto shared = std::make_shared<const std::function<void(std::size_t)>>(std::move(worker));
  Threads* const at = threads_.get();
  std::size_t started = 0;
  try {
    at->threads.reserve(at->threads.size() + count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (; started < count; ++started) {
    std::thread t;
    if (!TryStart(t, [at, shared, started] { at->failure.Catch([&] { (*shared)(started); }); })) break;
    at->threads.push_back(std::move(t));
  }
  return started;
}

std::size_t Crew::Size() const { return threads_->threads.size(); }

void Crew::Join() {
  JoinAll(threads_->threads);
  threads_->failure.Rethrow();
}

}  // namespace runtime
