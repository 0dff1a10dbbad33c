// Parts' B-rep volumes converted on worker threads ahead of their turn. The converting thread
// takes the parts in windows of a few per worker: it loads the bodies of the window after the
// one it converts next (the model changes only between windows), hands each of those parts'
// volumes out as a job of a driver of its own, and converts the window's parts under a read
// phase of the model, recording what it says, while the workers run the jobs of this window
// left and then those of the next: the first parts of a window find their jobs done. At a
// part's turn the finished job is adopted in place of converting the volumes, as the job on
// the converting thread would be (GUX2STEP_Body.cpp): what the part's turn made before the
// volumes (its shape, its representation context, its presentation) replaces the job's
// stand-ins, and what the job took for made before must still stand, else the job is thrown
// away and the part converts its volumes then. At the window's end the record is said and the
// parts' bodies given back.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "AxFreeGuard.h"
#include "G2SStyleStore.h"
#include "GUX2STEP_VolumesJob.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_image.h"
#include "runtime/exec.h"
#include "runtime/memory.h"

using Entity = GUX2STEP::Entity;

struct GUX2STEP::AheadJob {
  GxHandle part = nullptr;
  // The window whose conversion takes it.
  std::size_t window = 0;
  // The part's B-rep and polygons as the hand-out found them.
  GxHandle brep = nullptr, polygonRep = nullptr;
  GxHandle body = nullptr;
  GxHandle partRepresentation = nullptr;
  std::string name;
  std::vector<GxHandle> volumes;
  // The names its shells are given, each or with a number.
  std::vector<std::string> shellNames;
  // What was made before when it was handed out: the job looks it up while it lives.
  std::shared_ptr<const MadeBefore> before;
  // The converting driver, and its counters' store as the job was handed out: the job's runner
  // is made of them on the thread that runs it.
  GUX2STEP* owner = nullptr;
  G2SConversionStore* counts = nullptr;
  std::unique_ptr<GUX2STEP> runner;
  // Before the runner goes: the job refers to it.
  std::unique_ptr<VolumesJob> job;
  // Made in the job's fragment, first, in place of the part's shape, representation context
  // and presentation (when the protocol has one), which its turn makes. On the job's thread:
  // the fragment's first instances bring in its memory.
  bool withPresentation = false;
  Entity shape = nullptr;
  Entity context = nullptr;
  Entity presentation = nullptr;
  BodyRepresentations reps;
  bool started = false;
  // Set under the workers' lock.
  std::atomic<bool> done{false};
  bool broken = false;
};

namespace {
// One task at a time on a thread of its own, begun and waited for by the converting thread.
class BesideTask {
 public:
  BesideTask() = default;
  ~BesideTask() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.Join();
  }
  BesideTask(const BesideTask&) = delete;
  BesideTask& operator=(const BesideTask&) = delete;

  // False, and nothing begun, when no thread can be had.
  bool Begin(std::function<void()> task) {
    if (thread_.Size() == 0 && thread_.Start(1, [this](std::size_t) {
                                 runtime::ThreadHeapOnHugePages();
                                 Serve();
                               }) == 0)
      return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
      failure_ = nullptr;
      busy_ = true;
      taken_ = false;
    }
    wake_.notify_one();
    return true;
  }
  // Until the task begun is done; what it threw is thrown here. A task its thread has not taken
  // up yet is run here: on a busy machine that thread was often not yet woken when the task was
  // wanted, half a window after it was begun, and the task takes some tens of microseconds.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_ && !taken_) {
      if (std::exception_ptr failed = RunTaken(lock)) std::rethrow_exception(failed);
      return;
    }
    done_.wait(lock, [&] { return !busy_; });
    if (std::exception_ptr failed = std::exchange(failure_, nullptr)) std::rethrow_exception(failed);
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || (busy_ && !taken_); });
      if (!busy_ || taken_) return;
      failure_ = RunTaken(lock);
      done_.notify_one();
    }
  }

  // The task begun, taken up and run outside the lock (held again on return): what it threw.
  std::exception_ptr RunTaken(std::unique_lock<std::mutex>& lock) {
    taken_ = true;
    std::function<void()> task = std::move(task_);
    lock.unlock();
    std::exception_ptr failed;
    try {
      task();
    } catch (...) {
      failed = std::current_exception();
    }
    task = nullptr;
    lock.lock();
    busy_ = false;
    return failed;
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void()> task_;
  std::exception_ptr failure_;
  bool busy_ = false;
  // The task begun is run, here or where it is waited for.
  bool taken_ = false;
  bool stopping_ = false;
  runtime::Crew thread_;  // of one
};
}  // namespace

class GUX2STEP::VolumesAhead {
 public:
  VolumesAhead(unsigned workers, std::size_t window) : window_(window) {
    // Fewer when threads run out: the converting thread runs the jobs no worker takes.
    crew_.Start(workers, [this](std::size_t) {
      runtime::ThreadHeapOnHugePages();
      Work();
    });
  }
  ~VolumesAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    crew_.Join();
    // The fragments go on the converting thread, before the phase ends.
    jobs_.clear();
    spent_.clear();
    phase_.reset();
    recorder_.reset();
  }
  VolumesAhead(const VolumesAhead&) = delete;
  VolumesAhead& operator=(const VolumesAhead&) = delete;

  std::size_t Window() const { return window_; }
  bool Open() const { return phase_.has_value(); }

  // What the converting thread says is recorded from now on, and the model is only read; the
  // jobs join those of the windows still held, after them, and the workers may run any.
  void Begin(std::vector<std::unique_ptr<AheadJob>> jobs) {
    said_.emplace();
    recorder_.emplace(*said_);
    phase_.emplace();
    Rousing wakes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& job : jobs) jobs_.push_back(std::move(job));
      open_ = true;
      // A worker for each job not begun, the next window's too, at once. Woken one by another,
      // the last began when the window's first parts already wanted their jobs; the next
      // window's jobs waking one worker, each that took one waking the next, a short window
      // ended before the workers were up and the next began with all its jobs to do, at every
      // other window (8 threads, 1,500 parts, 8 runs: 49 ms waited for jobs at the parts'
      // turns, median; woken at once, 25 ms).
      wakes = Rouses(Wakes());
    }
    Rouse(wakes);
  }

  // The job of part, done: run by the converting thread itself when no worker took it yet.
  // Null when the part has none.
  std::unique_ptr<AheadJob> Take(GxHandle part) {
    // Only this thread changes the list of jobs: found without the workers' lock.
    auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job->part == part; });
    if (found == jobs_.end()) return nullptr;
    AheadJob* job = found->get();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!job->started) {
      job->started = true;
      lock.unlock();
      Run(*job, false);
      lock.lock();
      job->done = true;
    }
    // Asleep until it is done: looked on awake (up to 150 us at each part whose job still ran)
    // the converting thread spent more of the processors than the wake-ups it saved.
    done_.wait(lock, [&] { return job->done.load(); });
    std::unique_ptr<AheadJob> taken = std::move(*found);
    jobs_.erase(found);
    return taken;
  }

  // A job taken, done with: its fragment gone (on this thread, the design's), what is left of
  // it, made on a worker, is freed on one, as it next begins or ends a job.
  void Dispose(std::unique_ptr<AheadJob> job) {
    if (crew_.Size() == 0) return;  // no worker to free it: freed here, now
    std::lock_guard<std::mutex> lock(mutex_);
    spent_.push_back(std::move(job));
  }

  bool Holds(GxHandle part) const { return Held(part) != nullptr; }

  // What the hand-out found of part's representations: set before the job is held, never after.
  bool HandedOutReps(GxHandle part, GxHandle* brep, GxHandle* polygonRep) const {
    const AheadJob* job = Held(part);
    if (!job) return false;
    *brep = job->brep;
    *polygonRep = job->polygonRep;
    return true;
  }

  // The end of window: no job is handed out any more and those running are waited for, so
  // that the model may change; the window's jobs not taken are dropped (their count), those of
  // later windows kept for the next phase. The phase ends and what was recorded is said. While
  // jobs run, meanwhile is run first (ran set; what it throws kept in failed).
  std::size_t End(std::size_t window, const std::function<void()>& meanwhile, bool& ran, std::exception_ptr& failed) {
    std::vector<std::unique_ptr<AheadJob>> left;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      open_ = false;
      if (meanwhile && std::any_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->started && !j->done; })) {
        lock.unlock();
        ran = true;
        try {
          meanwhile();
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
      }
      // None begins now: those running are all there is to wait for.
      done_.wait(lock, [&] {
        return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j->started || j->done; });
      });
      auto kept = std::stable_partition(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j->window > window; });
      std::move(kept, jobs_.end(), std::back_inserter(left));
      jobs_.erase(kept, jobs_.end());
    }
    const std::size_t count = left.size();
    left.clear();
    phase_.reset();
    recorder_.reset();
    if (said_) said_->Replay();
    said_.reset();
    return count;
  }

  // The number of the window being converted; the one after it, loaded and handed out already:
  // its first part's index and its end (none when they are equal).
  std::size_t converting = 0;
  std::size_t nextFrom = 0, nextEnd = 0;
  // The parts converted in the window, whose bodies are given back at its end.
  std::vector<GxHandle> converted;
  // The parts of the window loaded ahead: loaded again at its turn, once those before are
  // given back.
  std::vector<GxHandle> loaded;
  // The design's directions copied for an earlier window: the later ones look up that copy
  // and those made since, which are few, rather than a copy of all each.
  std::shared_ptr<const G2SPoint::DirectionCache> directions;
  // Where a window's copy of the directions is made while its bodies load.
  BesideTask beside;
  // How the parts' volumes went, for the debug report.
  std::map<std::string, std::size_t> roads;

 private:
  // Only the converting thread changes the list of jobs, and a job's hand-out is fixed before
  // it is listed: there, no lock.
  const AheadJob* Held(GxHandle part) const {
    auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job->part == part; });
    return found == jobs_.end() ? nullptr : found->get();
  }

  // Under the lock: the first job waiting for a thread, in the parts' order.
  AheadJob* NextWaiting() const {
    if (!open_) return nullptr;
    for (const auto& held : jobs_)
      if (!held->started) return held.get();
    return nullptr;
  }

  // Under the lock: how many sleeping workers the jobs not begun want. Those looking for a job
  // need none; those woken and not yet up are not counted, as a wake-up on a busy machine took
  // up to milliseconds.
  std::size_t Wakes() const {
    if (!open_ || sleeping_ == 0) return 0;
    const auto waiting = std::size_t(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return !job->started; }));
    return waiting <= looking_ ? 0 : std::min(waiting - looking_, sleeping_);
  }
  // Under the lock: the wake-ups, all sleepers woken by one call when they are all wanted (a
  // call each cost the caller more).
  struct Rousing {
    std::size_t count = 0;
    bool all = false;
  };
  Rousing Rouses(std::size_t count) const { return {count, count > 0 && count >= sleeping_}; }
  // Outside it.
  void Rouse(Rousing wakes) {
    if (wakes.all)
      wake_.notify_all();
    else
      for (std::size_t k = 0; k < wakes.count; ++k) wake_.notify_one();
  }

  void Work() {
    std::vector<std::unique_ptr<AheadJob>> spent;
    std::unique_lock<std::mutex> lock(mutex_);
    ++looking_;
    for (;;) {
      if (stopping_) return;
      AheadJob* job = NextWaiting();
      if (!job) {
        --looking_;
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
        ++looking_;
        // Woken, it wakes those the jobs waiting want before it looks for its own: the waker
        // woke as many, but on a busy machine some come late.
        const Rousing wakes = Rouses(Wakes());
        if (wakes.count > 0) {
          lock.unlock();
          Rouse(wakes);
          lock.lock();
        }
        continue;
      }
      job->started = true;
      --looking_;
      spent.swap(spent_);
      // One more while jobs wait that no worker up looks for: those woken may not all come.
      const Rousing wakes = Rouses(std::min<std::size_t>(Wakes(), 1));
      lock.unlock();
      Rouse(wakes);
      Run(*job, true);
      lock.lock();
      job->done = true;
      ++looking_;
      // Those taken meanwhile too, not held until a job is next handed out.
      std::move(spent_.begin(), spent_.end(), std::back_inserter(spent));
      spent_.clear();
      lock.unlock();
      done_.notify_all();
      // Only once the job is said done: freeing a window's spent jobs took up to 2 ms (the
      // 1,500-part model: 312 times, 38 ms in all), which the part's turn waited out.
      spent.clear();
      lock.lock();
    }
  }

  // A worker reads the model as the phase's thread would (its kernel tolerances); the job
  // keeps what it throws for the part's turn.
  static void Run(AheadJob& job, bool worker) {
    std::optional<GxModelReader> reader;
    if (worker) reader.emplace();
    try {
      // The runner is the job's thread's to make, not the converting thread's: a driver and
      // its writers, the part's units read from the model.
      job.runner.reset(new GUX2STEP(AheadRunner{job.counts}, *job.owner));
      GUX2STEP& runner = *job.runner;
      runner.currentComponent_ = job.part;
      runner.SetPartUnits(job.part);
      job.job->Bind(runner);
      job.job->Run([&] {
        stepkit::DesignFragment& fragment = *job.job->Fragment();
        job.shape = fragment.create(stepkit::entity::product_definition_shape);
        job.context = fragment.create(stepkit::entity::representation_context);
        if (job.withPresentation) {
          job.presentation = fragment.create(stepkit::entity::mechanical_design_geometric_presentation_representation);
          runner.modelStore_.CurrentPresentation = job.presentation;
        }
        runner.ConvertBodyVolumes(job.volumes, job.name, job.shape, job.context, job.partRepresentation, job.reps);
        // What refers to what in the fragment, known here: its turn gives up the stand-ins and
        // the shared entities made meanwhile looking only at what names them.
        fragment.buildBackRefs();
        // Whatever this worker's next part makes goes on where this one's instances end.
        fragment.returnRoom();
        // Its rows are looked up no more: kept as lists, they join the design's by a move.
        G2SModelStore& rows = runner.modelStore_;
        for (G2SModelStore::ElementRow* row : {&rows.Faces, &rows.EdgeCurves, &rows.VertexPoints, &rows.Surfaces,
                                               &rows.Volumes, &rows.VolumeRepresentations})
          row->Pack();
        // The walk over the body is done: its isolated elements are counted beside it, under
        // the job's record like the rest.
        GxIsolatedNum counted;
        if (ax_GetBodyIsolatedNum(job.body, &counted) == 0) job.reps.isolated = counted;
      });
    } catch (...) {
      // Only what the job's own record could not hold escapes it: the part then converts at
      // its turn, which says what goes wrong.
      job.broken = true;
    }
  }

  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  // The jobs of the windows held, in the parts' order.
  std::vector<std::unique_ptr<AheadJob>> jobs_;
  std::vector<std::unique_ptr<AheadJob>> spent_;
  // Jobs are handed out only while the phase lasts.
  bool open_ = false;
  bool stopping_ = false;
  // Workers awake and on no job (between jobs, or woken), and asleep.
  std::size_t looking_ = 0, sleeping_ = 0;
  runtime::Crew crew_;
  std::optional<MessageRecord> said_;
  std::optional<MessageRecorder> recorder_;
  std::optional<GxModelReadPhase> phase_;
};

void GUX2STEP::VolumesAheadEnd::operator()(VolumesAhead* ahead) const { delete ahead; }

// On the thread that runs the job: of owner, only what stays as it is for the whole run.
GUX2STEP::GUX2STEP(AheadRunner runner, GUX2STEP& owner)
    : model_(owner.model_),
      options_(owner.options_),
      conversionStore_(runner.counts),
      run_(owner.run_),
      accessor_(owner.options_),
      progress_(owner.options_, runner.counts, owner.run_),
      unit_(owner.options_) {
  CreateGeometryWriters();
}

void GUX2STEP::StartVolumesAhead(const std::map<GxHandle, std::uint64_t>& work) {
  ahead_.reset();
  // The elements (faces, edges, volumes) of the parts that have some, on average.
  std::uint64_t elements = 0;
  const bool small = PartsTooSmall(work, run_.leastElementsPerPart, elements);
  const unsigned threads = RunThreads();
  const unsigned workers = ThreadShares().volumeWorkers;
  // What the jobs cannot yet give the one-thread file for (state of the run that a job ahead
  // does not resolve at its turn), and what changes the model while parts convert. One worker
  // beside the converting thread gains nothing over the volumes converted at their turn (the
  // 1,500-part model on two threads: 1.01 to 1.16 times the time).
  const char* off = threads <= 2                     ? "two threads or fewer"
                    : options_->ExternalReference != 0 ? "part files"
                    : run_.partJobsOnThread            ? "each job on a thread of its own"
                    : !design_                         ? "no design"
                    : AnyForcedFailure()               ? "a forced failure named"
                    : designHasPmi_ || (options_->XConvertView && accessor_.IsAP242()) ? "PMI or saved views"
                    : options_->TessellateGeometry && options_->ConvertGeometryType != 1 ? "tessellation made"
                    : options_->XConvertMaterial || options_->ConvertMassProperty || options_->ConvertDensity
                        ? "material or mass properties"
                    : (options_->ConvertValidationProperty & 1) && accessor_.IsConvertValidationProperty()
                        ? "validation properties"
                    : accessor_.IsConvertPersistentId() ? "persistent identifiers"
                    : small                                                ? "parts too small"
                    : workers == 0 ? "no workers in the share-out of threads"
                                                   : nullptr;
  if (off) {
    if (options_->DebugLevel >= 2) ShowMessageLineF(STEP_MSG_INFO, 2, "Parts' volumes converted at their turn (%s)", off);
    return;
  }
  // The converting thread runs a job itself when it meets one no worker took. A window holds
  // half as many parts as the neutral file's bodies are decoded ahead of their loading (32):
  // the next two windows' bodies are then decoded while this one converts, and loaded at once
  // (21 parts a window with 8 decoded ahead loaded in twice the time). Workers stand idle
  // while the converting thread ends a window and loads the next: 16 parts a window spread
  // that over more jobs than 8 did (8 threads, 1,500 parts: 7% less wall time, median of 12);
  // the next window's jobs, run while this one converts, keep the converting thread from
  // waiting on a window's first job.
  // The share-out of the run's threads (ExportSharesFor) gives none: a part's volumes cost a
  // worker some 1.7 times what the part's turn costs the converting thread (3,000 parts on eight
  // threads: 0.9 s of the workers' processor time against its 0.53 s), more than the time they
  // gain is worth. A test asks for them (PontrelRunKnobs::exportVolumeWorkers).
  ahead_.reset(new VolumesAhead(workers, 16));
}

void GUX2STEP::StopVolumesAhead() {
  if (!ahead_) return;
  EndVolumesWindow(true);
  if (options_->DebugLevel >= 2) {
    std::string text = "Parts' volumes:";
    for (const auto& [road, count] : ahead_->roads) text += " " + std::to_string(count) + " " + road + ",";
    text.pop_back();
    ShowMessageLine(STEP_MSG_INFO, 2, text.c_str());
  }
  ahead_.reset();
}

std::size_t GUX2STEP::NextVolumesWindow(const std::vector<GxHandle>& parts, std::size_t from) {
  // What was made before, one copy for the jobs handed out now: the directions before the jobs
  // are made, as each job's writers take them up as it is made. Worked out while the window's
  // end waits for the jobs a worker is on (a walk of every direction made, some 40 us a window;
  // the end waited for jobs at most windows): nothing that makes a direction runs meanwhile.
  auto before = std::make_shared<MadeBefore>();
  const bool copied = EndVolumesWindow(false, [&] { SnapshotDirections(*before); });
  VolumesAhead& ahead = *ahead_;
  const std::size_t window = ++ahead.converting;
  // Else beside the loads and the handing out below, which make no direction and read none of
  // what it makes; waited for before the jobs begin, and on any way out.
  struct Waited {
    BesideTask* task;
    ~Waited() {
      if (!task) return;
      try {
        task->Wait();
      } catch (...) {
      }  // leaving already: what was thrown first goes on
    }
  } beside{!copied && ahead.beside.Begin([this, before] { SnapshotDirections(*before); }) ? &ahead.beside : nullptr};
  if (!copied && !beside.task) SnapshotDirections(*before);
  std::vector<std::unique_ptr<AheadJob>> jobs;
  // The parts from index at on, loaded, and their jobs made for window number: the index after.
  auto load = [&](std::size_t at, std::size_t number, std::vector<GxHandle>& held) {
    held.clear();
    while (at < parts.size() && held.size() < ahead.Window()) {
      GxHandle part = parts[at++];
      if (part && std::find(held.begin(), held.end(), part) == held.end()) held.push_back(part);
    }
    // What the parts' conversions will read is loaded now: loading changes the model.
    for (GxHandle part : held) ax_LoadComponentBodies(part);
    for (GxHandle part : held) {
      // A part met again before its turn has its job already.
      if (ahead.Holds(part) ||
          std::any_of(jobs.begin(), jobs.end(), [&](const auto& job) { return job->part == part; }))
        continue;
      if (auto job = MakeAheadJob(part, before)) {
        job->window = number;
        jobs.push_back(std::move(job));
      }
    }
    return at;
  };
  std::size_t end;
  if (ahead.nextFrom == from && ahead.nextEnd > from) {
    // Loaded with the window before; what that window gave back is loaded again (nothing, but
    // for a body its parts share with this one's).
    end = ahead.nextEnd;
    for (GxHandle part : ahead.loaded) ax_LoadComponentBodies(part);
  } else {
    end = load(from, window, ahead.loaded);
  }
  // The next window's jobs run while this one's parts are converted and adopted.
  std::vector<GxHandle> next;
  ahead.nextFrom = end;
  ahead.nextEnd = load(end, window + 1, next);
  if (BesideTask* task = std::exchange(beside.task, nullptr)) task->Wait();
  // The shared styles as the jobs begin, one copy for them all (the jobs were made with the
  // store if it was not yet).
  if (!jobs.empty() && modelStore_.StyleStore) before->styles = modelStore_.StyleStore->Snapshot();
  // Of the shell names taken, those the jobs' shells may ask about: a shell's faces take its
  // volume's name, or that name with a number.
  for (const auto& job : jobs)
    for (const std::string& name : job->shellNames) {
      if (name.empty()) {
        before->shellNames = shellNames_;
        break;
      }
      for (auto it = shellNames_.lower_bound(name); it != shellNames_.end() && it->first.starts_with(name); ++it)
        before->shellNames.insert(*it);
    }
  ahead.loaded = std::move(next);
  ahead.Begin(std::move(jobs));
  return end;
}

void GUX2STEP::SnapshotDirections(MadeBefore& before) {
  // The design's directions only grow (none is dropped or changed): those not in the copy are
  // the ones made since. A fresh copy once they are many against it.
  const G2SPoint::DirectionCache& made = modelStore_.Directions;
  std::shared_ptr<const G2SPoint::DirectionCache>& kept = ahead_->directions;
  const std::size_t fewEnough = kept ? std::max<std::size_t>(64, kept->size() / 4) : 0;
  if (kept && made.size() >= kept->size() && made.size() - kept->size() <= fewEnough) {
    auto at = kept->begin();
    for (const auto& entry : made) {
      if (at != kept->end() && at->first == entry.first && at->second == entry.second)
        ++at;
      else
        before.newerDirections.emplace_hint(before.newerDirections.end(), entry);
    }
    if (at == kept->end() && before.newerDirections.size() == made.size() - kept->size()) {
      before.directions = kept;
      return;
    }
    before.newerDirections.clear();
  }
  kept = std::make_shared<const G2SPoint::DirectionCache>(made);
  before.directions = kept;
}

bool GUX2STEP::EndVolumesWindow(bool last, const std::function<void()>& meanwhile) {
  if (!ahead_ || !ahead_->Open()) return false;
  const std::size_t upTo = last ? std::numeric_limits<std::size_t>::max() : ahead_->converting;
  bool ran = false;
  std::exception_ptr failed;
  if (const std::size_t left = ahead_->End(upTo, meanwhile, ran, failed)) ahead_->roads["not reached"] += left;
  // The parts' bodies are given back in the order they were converted, as on one thread.
  for (GxHandle part : ahead_->converted) ax_ReleaseComponentBodies(part);
  ahead_->converted.clear();
  if (failed) std::rethrow_exception(failed);
  return ran;
}

bool GUX2STEP::HandedOutBrep(GxHandle part, GxHandle* brep) {
  if (!ahead_ || !ahead_->Open()) return false;
  GxHandle found = nullptr, polygons = nullptr;
  if (!ahead_->HandedOutReps(part, &found, &polygons) || polygons) return false;
  *brep = found;
  return true;
}

bool GUX2STEP::ReleaseWithWindow(GxHandle part) {
  if (!ahead_ || !ahead_->Open()) return false;
  ahead_->converted.push_back(part);
  return true;
}

std::unique_ptr<GUX2STEP::AheadJob> GUX2STEP::MakeAheadJob(GxHandle part,
                                                          const std::shared_ptr<const MadeBefore>& before) {
  int type = 0;
  if (!design_ || v3_GetComponentType(part, &type) != 0 || type != V3_COMPONENT_PART ||
      modelStore_.FindProductData(part))
    return nullptr;
  if (options_->ConvertGeometryType == 2) return nullptr;
  GxHandle brep = nullptr, polygonRep = nullptr;
  GetMainBrepAndPolygonRep(part, &brep, &polygonRep, nullptr);
  GxHandle body = nullptr;
  if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return nullptr;
  // A body two parts share is written by the first of them only.
  const std::set<GxHandle>& shared = conversionStore_->SharedRepresentations;
  if (shared.count(brep) || (polygonRep && shared.count(polygonRep))) return nullptr;
  int count = 0;
  GxHandle* volumes = nullptr;
  AxFreeGuard<GxHandle> volumeGuard(&volumes);
  if (ax_GetAllVolume(body, &count, &volumes) != 0 || count <= 0 || !volumes) return nullptr;

  auto job = std::make_unique<AheadJob>();
  job->part = part;
  job->brep = brep;
  job->polygonRep = polygonRep;
  job->body = body;
  for (int i = 0; i < count; ++i)
    if (volumes[i]) job->volumes.push_back(volumes[i]);
  char componentName[ov::kTextField] = {};
  int length = 0;
  if (v3_GetComponentName(part, ov::kMaxText, &length, componentName) != 0) componentName[0] = '\0';
  componentName[ov::kMaxText - 1] = '\0';
  job->name = PartWrittenName(part, componentName);
  for (GxHandle volume : job->volumes) job->shellNames.push_back(VolumeName(volume, job->name));
  job->partRepresentation = STEPUtil::GetComponentUsedRepresentation(part);
  job->before = before;
  job->owner = this;
  job->counts = conversionStore_;
  job->job = std::make_unique<VolumesJob>(*this, *before);
  job->withPresentation = accessor_.IsNotAP203FirstEdition();
  return job;
}

bool GUX2STEP::TakeVolumesAhead(GxHandle component, const std::string& name, GxHandle body,
                                const std::vector<GxHandle>& volumes, Entity shape, Entity context,
                                GxHandle partRepresentation, BodyRepresentations& reps) {
  if (!ahead_ || !ahead_->Open()) return false;
  std::unique_ptr<AheadJob> job = ahead_->Take(component);
  if (!job) {
    ++ahead_->roads["without a job"];
    return false;
  }
  Entity presentation = modelStore_.CurrentPresentation;
  auto thrownAwayBecause = [&]() -> const char* {
    if (job->broken || !job->runner) return "thrown away: the job broke";
    const GUX2STEP& runner = *job->runner;
    if (job->body != body || job->volumes != volumes || job->name != name ||
        job->partRepresentation != partRepresentation)
      return "thrown away: other volumes";
    if (runner.unit_.GetUnitKind() != unit_.GetUnitKind() || runner.unit_.GetSourceUnit() != unit_.GetSourceUnit() ||
        runner.modelStore_.StyleLengthFactor != modelStore_.StyleLengthFactor ||
        runner.currentComponent_ != currentComponent_)
      return "thrown away: other units";
    if (!shape || !context || !job->shape || !job->context || job->withPresentation != (presentation != nullptr))
      return "thrown away: no shape or context";
    if (!job->job->StillValid()) return "thrown away: what was made before changed";
    if (!job->job->ReplaceStandIns({{job->shape, shape}, {job->context, context}, {job->presentation, presentation}}))
      return "thrown away: a stand-in not replaced";
    return nullptr;
  };
  const char* thrownAway = thrownAwayBecause();
  if (thrownAway) {
    ++ahead_->roads[thrownAway];
    job->job->Discard();
    ahead_->Dispose(std::move(job));
    return false;
  }
  const std::exception_ptr failed = job->job->Failure();
  job->job->Finish();
  reps = job->reps;
  ahead_->Dispose(std::move(job));
  ++ahead_->roads["on workers"];
  // As on the converting thread: what was made before the exception is kept.
  if (failed) std::rethrow_exception(failed);
  return true;
}
