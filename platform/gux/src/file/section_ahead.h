#pragma once
// Bodies decoded ahead: while the converting thread works on one body, workers decode the next
// few sections of the file into objects the store does not know yet, in room the store set
// aside; the load of a body takes them over as they are, or, whenever anything is amiss, drops
// them and decodes the section itself, so that what it reports comes where and as it always did.
// The workers also give back the file's pages no section still to come is on.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <runtime/exec.h>

#include "file/section_decode.h"
#include "file/section_pages.h"
#include "file/vzt_sections.h"

namespace gux::vzt {

// A section as the file has it, which the workers read while the loads change the entries.
struct FileSection {
  std::size_t at, bytes;
  std::uint32_t count;
};

class AheadDecoder {
 public:
  enum : int { kQueued, kRunning, kDone };
  struct Job {
    std::uint32_t index;  // its section's
    std::uint32_t count;
    std::size_t at, bytes;
    GxObject* body;
    GxObject* model;
    std::vector<std::uint16_t> kinds;
    unsigned char* room;
    std::size_t roomBytes;
    std::vector<GxObject*> members;  // made by the worker; empty until then
    std::unique_ptr<GxBody> fields;  // the body's stored fields, moved into the body on adoption
    std::size_t firstSerial;  // where the object list is expected to end when it is adopted
    ContentIds ids;           // what its adoption files without reading the members
    std::vector<std::uint8_t> image;
    bool ok = false;
    int state = kQueued;  // under lock_
    bool asked = false;   // what its adoption reads asked for (prefetchNext); the converting thread's
  };

  // The file's sections' area (areaBytes long; mappedArea: a mapped file's, which stays mapped),
  // the kinds' plans and the kinds the sections may hold by them (plansOwn: every kind laid out
  // as this library does), all fixed while the decoder lives.
  AheadDecoder(const std::uint8_t* area, std::size_t areaBytes, bool mappedArea,
               const std::unordered_map<std::uint16_t, KindPlan>& plans, const KindSet& kinds, bool plansOwn,
               std::vector<FileSection> table);
  // Stops the workers; the jobs left are dropped.
  ~AheadDecoder();
  AheadDecoder(const AheadDecoder&) = delete;
  AheadDecoder& operator=(const AheadDecoder&) = delete;

  // Drops what was decoded for sections before index, which were passed over, and the jobs
  // overtaken whose workers are done.
  void passOver(std::uint32_t index);
  // Sets workers decoding the sections that follow section index in the file, as far as the
  // window goes: those whose bodies are still to load (toLoad) from the file's bytes.
  void queueAfter(std::uint32_t index, const std::vector<SectionEntry>& secs,
                  const std::unordered_map<const GxObject*, std::uint32_t>& toLoad);
  // The job of section index, out of the window; null when there is none, or when a worker is
  // still on it: a worker put off by a busy machine may not be back for milliseconds, while
  // this thread decodes a body in a fraction of one. The job is then dropped once done. A job
  // wanted now is waited for a while first: its worker is mostly part of the way through it.
  std::unique_ptr<Job> take(std::uint32_t index, bool wanted = false);
  // Drops a job done with; what is left of it, mostly made on a worker, goes to be freed
  // elsewhere a few jobs at a time: freed here, it waited on that worker's heap lock. So does the
  // image of a body given back, made with its job (spend).
  void retire(std::unique_ptr<Job> job);
  void spend(std::vector<std::uint8_t> image);
  // Waits for the workers still on overtaken jobs, on the file's pages and on its tables of
  // kinds, then drops those jobs: the file's bytes are about to go.
  void finishOvertaken();
  // The next bodies' adoptions read what their workers wrote and the index's slots they file
  // into, each a miss of the cache that the adoption waited for in turn, most of its time: asked
  // for as this load ends, they come in while the conversion goes on. Bodies are mostly loaded in
  // the file's order, a window's one after another: the next are the window's first jobs, and
  // the second gets a load's lead as well.
  void prefetchNext();
  // A page of the file no section still to come is on, handed to a worker to give back; false
  // when there is no worker to take it.
  bool handPage(void* page);

 private:
  // Two windows of the export's parts ahead, and at most 2 MB of sections: what is decoded and
  // not yet taken stays within a few megabytes. A window's bodies are loaded together; with one
  // window ahead, the next one's were queued only then, and had one window's conversion to be
  // decoded in, which two workers on a machine busy with the conversion's own workers did not
  // always get (one body in fifteen of a 1,500-part export decoded on the converting thread).
  // Two workers keep ahead of one converting thread.
  static constexpr std::size_t kAheadBodies = 32, kAheadBytes = 2 << 20, kLookFurther = 64;
  static constexpr unsigned kWorkers = 2;
  // Jobs waiting before a worker asleep is woken for them, unless one is within so many sections
  // of the load.
  static constexpr std::size_t kWakeAtJobs = 4, kWantedSoon = 8;
  static constexpr std::size_t kPrefetchJobs = 2;
  // The longest a load waits for the worker on its body's job (a worker decodes a body in about a
  // tenth of a millisecond) before it decodes the body itself.
  static constexpr std::chrono::microseconds kWorkerWait{150};
  // About the sections of two windows of the export's parts, and each fault's pages.
  static constexpr std::size_t kTouchAhead = 1 << 20, kTouchStep = 16 << 10;
  // Sections past a worker's job whose room it works out: past those the loads will queue by
  // the time its job is taken.
  static constexpr std::size_t kRoomsAhead = kLookFurther;

  void serve() noexcept;
  void decodeApart(Job& job);
  void touchAhead(std::size_t from) const;
  std::size_t tableRoom(const FileSection& sec) const;
  std::size_t roomOf(std::size_t k) const;
  void dropPages(std::unique_lock<std::mutex>& hold);
  void dropOvertaken();
  void drop(Job& job);
  struct Spent final : Disposable {
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::vector<std::uint8_t>> images;
  };
  static constexpr std::size_t kSpentAtOnce = 16;
  template <class T>
  void keepSpent(std::vector<T> Spent::*list, T item);

  const std::uint8_t* area_;
  std::size_t areaBytes_;
  bool mappedArea_;
  const std::unordered_map<std::uint16_t, KindPlan>& plans_;
  const KindSet& kinds_;
  bool plansOwn_;
  // By section, in order: the window. A few dozen at most, looked up at every load: in a tree
  // each look was a walk of nodes the cache had lost.
  using Jobs = std::vector<std::pair<std::uint32_t, std::unique_ptr<Job>>>;
  Jobs jobs_;
  Jobs::iterator jobOf(std::uint32_t index) {
    auto it = std::lower_bound(jobs_.begin(), jobs_.end(), index,
                               [](const auto& e, std::uint32_t i) { return e.first < i; });
    return it != jobs_.end() && it->first == index ? it : jobs_.end();
  }
  std::size_t aheadBytes_ = 0;                           // the window's section bytes
  std::size_t aheadMembers_ = 0;                         // and their members
  // The file's sections as the file has them, which workers read while secs_ changes.
  std::vector<FileSection> fileTable_;
  // Each file section's room worked out by a worker (0: not yet, else the room + 1).
  std::unique_ptr<std::atomic<std::size_t>[]> rooms_;
  std::size_t roomsNext_ = 0;  // under lock_: the first section no worker took for its room
  unsigned reading_ = 0;       // under lock_: workers reading tables of kinds for their rooms
  // guards queue_, overtaken_, states, stop_, pageDrops_, dropping_, idle_, woken_, roomsNext_, reading_
  std::mutex lock_;
  std::condition_variable work_, done_;
  bool waiting_ = false;                                 // the converting thread waits on done_
  std::vector<void*> pageDrops_;                         // the file's pages a worker is to give back
  unsigned dropping_ = 0;                                // workers giving pages back
  std::deque<Job*> queue_;                               // jobs no worker has begun, in order
  std::vector<std::unique_ptr<Job>> overtaken_;          // taken while a worker was on them
  std::unique_ptr<Spent> spent_;                         // jobs done with, to be freed elsewhere
  unsigned idle_ = 0, woken_ = 0;                        // workers asleep, and woken but not yet up
  bool stop_ = false;
  runtime::Crew workers_;  // last: they stop before what they read goes
};

}  // namespace gux::vzt
