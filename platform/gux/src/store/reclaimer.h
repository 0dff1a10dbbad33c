#pragma once
// The shared store's freeing thread: what the model no longer reaches, destroyed and zeroed off
// the model's thread, and the grains it leaves returned to the system.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <runtime/exec.h>

#include "store/store.h"

namespace gux {

// What the model no longer reaches, to be destroyed and zeroed off the model's thread.
struct Discard {
  std::vector<GxObject*> objs;
  // The kinds of objects given back, whose headers the model's thread has zeroed already (a
  // stale handle may still read them): only their fields are left to destroy. Empty: objects
  // the store never knew, destroyed whole.
  std::vector<std::uint16_t> kinds;
  std::vector<std::unique_ptr<GxAttrList::List>> attrs;   // taken from the zeroed headers
  std::vector<std::pair<unsigned char*, std::size_t>> regions;
  std::size_t bytes = 0;  // of the regions
  std::unique_ptr<Disposable> extra;
  // Grains no region uses once these objects are freed, returned to the system after that.
  std::vector<std::pair<unsigned char*, std::size_t>> away;
};

// Destroys what d holds and zeroes its objects: their regions then read as zeros, as a region
// given back must. Touches nothing of the store: runs on any thread.
void discardNow(Discard& d);

// One thread that stays with the shared store and frees what bodies given back and contents
// decoded ahead leave behind. Their objects were mostly made on the decoding threads, whose
// heap locks every free waits on while those threads allocate: the model's thread only unhooks
// them (ids, headers) and goes on. It also returns the grains their regions leave unused to the
// system, once their objects are freed: each return stops every processor while its
// translations go, which the model's thread waited for (the grains are never carved again, and
// the address space is given up only once this thread is idle).
class Reclaimer {
 public:
  // Takes d (emptied) to free, waiting while more than a bound of regions waits to be freed;
  // false, d as it was, when no thread is to be had.
  bool post(Discard& d);
  // Returns once everything posted is freed, held or not: what holds no region too, which the
  // bytes waiting do not count.
  void drain() {
    std::unique_lock<std::mutex> hold(lock_);
    held_ = false;
    work_.notify_one();
    room_.wait(hold, [&] { return queue_.empty() && !busy_; });
  }
  // Bytes of regions posted and not yet freed.
  std::size_t queued() {
    const std::lock_guard<std::mutex> hold(lock_);
    return queued_;
  }
  void hold(bool on) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      held_ = on;
    }
    work_.notify_one();
  }
  void bound(std::size_t bytes) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      bound_ = bytes ? bytes : kBound;
    }
    room_.notify_all();
  }
  ~Reclaimer() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      held_ = false;
    }
    work_.notify_one();
    thread_.Wait();
  }
  // A few batches of a large model: the memory they hold waits no longer than that.
  static constexpr std::size_t kBound = std::size_t(16) << 20;
  static constexpr std::size_t kWakeAt = 4;

 private:
  // The thread's loop; discardNow runs destructors only, which throw nothing.
  void serve() noexcept;
  std::mutex lock_;
  std::condition_variable work_, room_;
  std::deque<Discard> queue_;
  std::size_t queued_ = 0;  // bytes of the regions posted and not yet freed
  std::size_t bound_ = kBound;
  bool stop_ = false, held_ = false;
  bool busy_ = false;  // on what it took from the queue
  runtime::Beside thread_;
};

}  // namespace gux
