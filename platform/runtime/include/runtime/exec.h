// The execution layer: every thread of the process other than the main one is started here.
// Work is handed in as a function; where no thread can be had (a limit of address space or of
// processes) the work still gets done, by fewer threads, or the caller is told so and does it
// itself. Nothing here fails a run for want of a thread.
//
// How many threads a run uses is the run's own choice (its Threads setting, resolved once as it
// begins); the layer only starts what it is asked for.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace runtime {

// The cores the process may run on, at least one: the one place they are counted.
unsigned Cores();
// The threads asked for, or as many as there are cores where none was (0).
inline unsigned ThreadsOrCores(unsigned asked) { return asked ? asked : Cores(); }

// work(k) for every k of [0, count): k = 0 on the calling thread, the others on threads of their
// own as far as threads can be had; a k no thread took runs on the caller after its own. Returns
// once all have run; the first exception any of them threw is thrown again here.
void RunEach(std::size_t count, const std::function<void(std::size_t)>& work);

// work run to its end on a thread of its own while the caller waits, so that what it allocates
// comes from a heap other than the caller's; on the caller when no thread can be had. What it
// throws is thrown again here.
void RunApart(const std::function<void()>& work);

// work left to run by itself, nobody waiting for it (a large file closed or unmapped): true when
// a thread took it, false when none could be had and the caller should do it itself. It must not
// throw; what it throws is dropped.
bool RunDetached(std::function<void()> work);

// One piece of work run beside the caller on a thread of its own (a kernel loaded ahead, pages
// faulted in ahead). Waited for by Wait, by the next Start, and when the object goes.
class Beside {
 public:
  Beside();
  ~Beside();
  Beside(Beside&&) noexcept;
  Beside& operator=(Beside&&) noexcept;  // waits for the work it held first

  // false when no thread could be had: the work is not run, and the caller goes on without it.
  bool Start(std::function<void()> work);
  // Whether work was started and not yet waited for.
  bool Started() const;
  // Waits for the work; what it threw is thrown again here (once).
  void Wait();

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

// Workers of a pool that schedules its own work: Start runs worker(i) on threads of their own for
// i from 0 up, as many as can be had up to count; Join waits for all of them. What a worker
// throws is thrown again by Join.
class Crew {
 public:
  Crew();
  ~Crew();  // joins; an exception not taken by Join is dropped
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // The workers started by this call (fewer than count when threads ran out).
  std::size_t Start(std::size_t count, std::function<void(std::size_t)> worker);
  std::size_t Size() const;
  void Join();

 private:
  struct Threads;
  std::unique_ptr<Threads> threads_;
};

}  // namespace runtime
