// Parts converted on worker threads ahead of their turn. The converting thread walks the product
// structure as the conversion will, hands out the parts it will meet in a window of a few jobs
// per worker, and at each part's turn takes the job's result over as if the part converted then:
// the image into the shared model, the messages replayed, the counts added. A job whose starting
// state proves not to be the run's at the part's turn is thrown away unheard, and the part
// converts as on one thread.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <semaphore>
#include <unordered_map>
#include <unordered_set>

#include "MessageRecord.h"
#include "S2GImportState.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_image.h"
#include "lumo.h"
#include "lumo_kernel.h"

using S2GQuery::RefOf;
using S2GQuery::UsedIn;

struct STEP2GUX::PartJob {
  Entity productDefinition = nullptr;
  // a mapped representation no product defines, in place of a product definition
  Entity representation = nullptr;
  // the first mapped item placing the representation, which names it when it has no name
  Entity mappedItem = nullptr;
  // the component's name as the part's turn gives it, from its product; read on the worker,
  // whose reads of values cost the converting thread nothing
  std::string name;
  // Made on the converting thread as the job is handed out; the worker's alone after.
  std::unique_ptr<STEP2GUX> converter;
  // The worker that ran it (its place among the workers): what the job holds lies in that
  // worker's heap, and that worker frees it.
  std::size_t ranBy = 0;
  GxModelValues* from = nullptr;
  S2GRunContext* run = nullptr;  // the converting thread's, read at the part's turn only

  // What the job started from, to be the run's at the part's turn.
  GxModelValues* started = nullptr;
  double kernelTolerances[3] = {0, 0, 0};
  STEPUtil::UnitState units;
  int32_t fixLoopTopologyLevel = 0;
  bool gapSeamsFellBack = false;

  bool ok = false;
  bool empty = true;
  bool healed = false;
  std::vector<std::uint8_t> image;
  MessageRecord record;
  int32_t tickBase = 0;

  // What the part's turn takes from the converter, kept once it has run: the converter itself
  // is freed on the worker, whose heap holds its maps, not at the turn.
  struct Outcome {
    S2GRunContext::Counts counts{};
    STEPUtil::UnitState units;
    int32_t healingResult = 0;
    bool gapSeamsFellBack = false;
  } outcome;

  ~PartJob() {
    ax_FreeModelValues(from);
    ax_FreeModelValues(started);
  }
};

class STEP2GUX::PartJobs {
 public:
  enum State { Waiting, Running, Done };
  struct Slot {
    std::unique_ptr<PartJob> job;
    State state = Waiting;
  };

  PartJobs(unsigned workers, std::vector<PlannedPart> order, bool waitForAll)
      : order_(std::move(order)), waitForAll_(waitForAll) {
    for (std::size_t i = 0; i < order_.size(); ++i) place_.emplace(order_[i].key, i);
    window_ = std::size_t(workers) * 3;
    batch_ = std::max<std::size_t>(1, workers / 2);
    for (unsigned i = 0; i < workers; ++i) sleepers_.push_back(std::make_unique<Sleeper>());
    spent_.resize(workers);
    // Fewer when threads run out: the parts no worker takes convert at their turns.
    crew_.Start(workers, [this](std::size_t i) { Work(i); });
  }
  ~PartJobs() {
    std::vector<Sleeper*> idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
      idle.swap(idle_);
    }
    for (Sleeper* s : idle) s->go.release();
    crew_.Join();
  }

  // At least one worker started.
  bool Staffed() const { return crew_.Size() > 0; }

  // The next parts of the order to hand out, as many as the window has room for, once it has
  // room for a batch: the converting thread, which the workers wait for, wakes one idle worker
  // per batch, and each worker that takes a job wakes the next while jobs wait, so that it
  // wakes one of them per batch rather than one per part.
  template <class Make> void HandOut(Make make) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!slots_.empty() && slots_.size() + batch_ > window_) return;
    }
    while (next_ < order_.size()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.size() >= window_) return;
      }
      const PlannedPart& planned = order_[next_++];
      Entity pd = planned.key;
      std::unique_ptr<PartJob> job = make(planned);
      if (!job) continue;
      Sleeper* wake = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_[pd];
        slot.job = std::move(job);
        queue_.push_back(pd);
        wake = WakeOneLocked();
      }
      if (wake) wake->go.release();
    }
  }

  // A job done with, left to the worker that ran it to free while jobs are still to come (a
  // block freed into another thread's heap waits for that heap's lock, which its thread holds
  // as it works); past the last, the workers would free none before they stop, and the images
  // would hold memory where the run peaks.
  void GiveBack(std::unique_ptr<PartJob> job) {
    if (!job || next_ >= order_.size()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) spent_[job->ranBy].push_back(std::move(job));
  }

  // The job of pd once done; null when there is none or it had not started (withdrawn), with
  // why in road. The jobs of parts before it in the order are thrown away: the conversion went
  // past them.
  std::unique_ptr<PartJob> Take(Entity pd, S2GRunContext::PartRoad& road) {
    auto at = place_.find(pd);
    road = S2GRunContext::kNotPredicted;
    if (at == place_.end()) return nullptr;
    road = S2GRunContext::kNotHandedOut;
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      auto placed = place_.find(it->first);
      if (it->first != pd && placed->second < at->second && it->second.state != Running) {
        queue_.erase(std::remove(queue_.begin(), queue_.end(), it->first), queue_.end());
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
    auto found = slots_.find(pd);
    if (found == slots_.end()) return nullptr;
    road = S2GRunContext::kWithdrawn;
    if (found->second.state == Waiting && !waitForAll_) {
      queue_.erase(std::remove(queue_.begin(), queue_.end(), pd), queue_.end());
      slots_.erase(found);
      return nullptr;
    }
    road = S2GRunContext::kOnWorker;
    awaited_ = pd;
    done_.wait(lock, [&] { return slots_[pd].state == Done; });
    awaited_ = nullptr;
    std::unique_ptr<PartJob> job = std::move(slots_[pd].job);
    slots_.erase(pd);
    return job;
  }

 private:
  // A worker waiting for a job, each on a semaphore of its own: a wake given is never lost,
  // whoever gives it and whenever the worker comes to wait.
  struct Sleeper {
    std::binary_semaphore go{0};
  };
  // The idle worker to wake, taken off the idle list, when more jobs wait than the workers woken
  // and not yet at the queue will wake others for: one per batch. A worker woken late (the
  // machine busy) so holds up no more than a batch.
  Sleeper* WakeOneLocked() {
    if (idle_.empty() || queue_.size() <= waking_ * batch_) return nullptr;
    Sleeper* s = idle_.back();
    idle_.pop_back();
    ++waking_;
    return s;
  }

  void Work(std::size_t worker) {
    Sleeper& me = *sleepers_[worker];
    for (;;) {
      PartJob* job = nullptr;
      Entity pd = nullptr;
      Sleeper* next = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_ && queue_.empty()) {
          idle_.push_back(&me);
          lock.unlock();
          me.go.acquire();
          lock.lock();
          // only a worker taken off the idle list is woken, but all are at the end
          if (waking_ > 0) --waking_;
        }
        if (stopping_) return;
        pd = queue_.front();
        queue_.pop_front();
        Slot& slot = slots_[pd];
        slot.state = Running;
        job = slot.job.get();
        job->ranBy = worker;
        next = WakeOneLocked();
      }
      if (next) next->go.release();
      RunPartJob(*job);
      // freed here once the job is marked done: the part's turn need not wait for it
      std::unique_ptr<STEP2GUX> converter = std::move(job->converter);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = slots_.find(pd);
        // thrown away while it ran: nobody waits for it
        if (it != slots_.end() && it->second.job.get() == job) {
          it->second.state = Done;
          awaited = awaited_ == pd;
        }
      }
      // Only the converting thread waits, and for one job: woken by every job done, it would
      // wake mostly to wait again.
      if (awaited) done_.notify_one();
      converter.reset();
      std::vector<std::unique_ptr<PartJob>> spent;  // freed at the end of the turn, out of the lock
      {
        std::lock_guard<std::mutex> lock(mutex_);
        spent.swap(spent_[worker]);
      }
    }
  }

  std::vector<PlannedPart> order_;
  std::unordered_map<Entity, std::size_t> place_;
  std::size_t next_ = 0;
  std::size_t window_ = 0;
  std::size_t batch_ = 1;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::unique_ptr<Sleeper>> sleepers_;  // one per worker
  std::vector<Sleeper*> idle_;
  std::size_t waking_ = 0;  // workers woken, not yet at the queue
  std::deque<Entity> queue_;
  std::unordered_map<Entity, Slot> slots_;
  Entity awaited_ = nullptr;  // the job the converting thread waits for
  // Jobs taken over, by the worker that ran them, which frees them: what they hold lies in its
  // heap.
  std::vector<std::vector<std::unique_ptr<PartJob>>> spent_;
  bool stopping_ = false;
  const bool waitForAll_;
  runtime::Crew crew_;
};

namespace {
// A part definition whose shapes are its file's own: none is read from another file, so that its
// conversion reads only the design in hand.
bool ShapesInFile(stepkit::Instance* productDefinition) {
  for (stepkit::Instance* user : productDefinition->design().referrers(productDefinition)) {
    if (user->isa(stepkit::entity::applied_document_reference)) return false;
    if (user->isa(stepkit::entity::product_definition_relationship)) {
      stepkit::Instance* related =
          RefOf(user, stepkit::attr::related_product_definition, stepkit::entity::product_definition);
      if (related && related->isa(stepkit::entity::product_definition_with_associated_documents)) return false;
    }
  }
  return true;
}
}  // namespace

void STEP2GUX::PartJobsEnd::operator()(PartJobs* jobs) const { delete jobs; }

unsigned STEP2GUX::PartJobThreads() const { return run_.readOptions.threads; }

const char* STEP2GUX::PartJobsOffBecause() {
  // A file that names others reads them on the converting thread into the design in hand's
  // place while their parts convert: the jobs would read a design that is not current.
  if (PartJobThreads() <= 1) return "one thread";
  if (!run_.knobs.importPartsOnWorkers || !run_.knobs.importPartsApart) return "turned off";
  if (AnyForcedFailure()) return "a forced failure named";
  if (!run_.currentDesign) return "no design";
  if (run_.externalFileCount > 0) return "files named by the input";
  if (!PartRunsApart(nullptr, false)) return "no part converts apart";
  return "";
}

const char* STEP2GUX::PartJobsTooSmall(std::uint64_t parts) const {
  if (Budget.InputBytes() < run_.knobs.importJobLeastInputBytes) return "input too small";
  if (Budget.InputBytes() / parts < run_.knobs.importJobLeastBytesPerPart) return "parts too small";
  return "";
}

void STEP2GUX::StartPartJobs(const std::vector<Entity>& tops) {
  const unsigned threads = PartJobThreads();
  const char*& off = run_.jobsOffBecause;
  off = PartJobsOffBecause();
  if (*off) return;
  // The order LoadProductDefinition meets the parts in: depth first, an assembly's children in
  // the order of their usages, then those its shape places by mapped items in the order of its
  // items, each definition or mapped representation once (a second use is a placed copy).
  std::vector<PlannedPart> order;
  std::unordered_set<Entity> seen;
  struct Frame {
    std::vector<PlannedPart> children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto mappedChildren = [](Entity shape, Frame& frame) {
    for (Entity item : shape->agg(stepkit::attr::items)->refs()) {
      if (!item || !item->isa(stepkit::entity::mapped_item)) continue;
      const MappedSource placed = MappedItemSource(item);
      if (Entity key = placed.product ? placed.product : placed.representation) frame.children.push_back({key, item});
    }
  };
  auto visit = [&](const PlannedPart& at) {
    Entity pd = at.key;
    if (!pd || !seen.insert(pd).second) return;
    // a mapped representation no product defines: a part of its own, or an assembly of what
    // its own mapped items place (its other shapes convert where they are met)
    if (!pd->isa(stepkit::entity::product_definition)) {
      if (!HoldsMappedItems(pd)) {
        order.push_back(at);
        return;
      }
      Frame frame;
      mappedChildren(pd, frame);
      stack.push_back(std::move(frame));
      return;
    }
    // without its product the definition is reported and read no further
    Entity formation = pd->ref(stepkit::attr::formation);
    if (!formation || !formation->ref(stepkit::attr::of_product)) return;
    const ProductKind kind = ReadProductKind(pd);
    if (!kind.isAssembly) {
      if (ShapesInFile(pd)) order.push_back(at);
      return;
    }
    Frame frame;
    for (Entity use :
         UsedIn(pd, stepkit::entity::product_definition_relationship, stepkit::attr::relating_product_definition))
      if (Entity child = RefOf(use, stepkit::attr::related_product_definition, stepkit::entity::product_definition))
        frame.children.push_back({child, nullptr});
    if (kind.mappingShape) mappedChildren(kind.mappingShape, frame);
    stack.push_back(std::move(frame));
  };
  for (Entity top : tops) {
    visit({top, nullptr});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.children.size()) {
        stack.pop_back();
        continue;
      }
      // a copy: the visit may grow the stack under frame
      const PlannedPart child = frame.children[frame.next++];
      visit(child);
    }
  }
  off = order.size() < 2 ? "fewer than two parts met" : PartJobsTooSmall(order.size());
  if (*off) return;
  // The converting thread mostly waits for the workers: on two threads two workers convert
  // (1,500 parts: 0.89 s against 1.43 s with one), from four on one fewer than the threads, and
  // four at most: each worker more reads again what the parts share and the text past its
  // part's, and fills a heap of its own, while the converting thread, which takes every part
  // over, holds the pace (on eight threads, seven workers against four: the same wall time at
  // 3,000 and 5,000 parts for a tenth more processor time).
  constexpr unsigned kMostWorkers = 4;
  Jobs.reset(new PartJobs(std::clamp(threads - 1, 2u, kMostWorkers), std::move(order),
                          run_.knobs.importWaitsForJobs));
  if (!Jobs->Staffed()) {
    Jobs.reset();
    off = "no thread to be had";
    return;
  }
  HandOutPartJobs();
}

void STEP2GUX::StopPartJobs() { Jobs.reset(); }

void STEP2GUX::HandOutPartJobs() {
  if (Jobs) Jobs->HandOut([this](const PlannedPart& planned) { return MakePartJob(planned); });
}

std::unique_ptr<STEP2GUX::PartJob> STEP2GUX::MakePartJob(const PlannedPart& planned) {
  auto job = std::make_unique<PartJob>();
  if (planned.key->isa(stepkit::entity::product_definition)) {
    job->productDefinition = planned.key;
  } else {
    job->representation = planned.key;
    job->mappedItem = planned.mappedItem;
  }
  job->run = &run_;
  job->from = ax_CopyModelValues();
  if (!job->from) return nullptr;
  auto c = std::make_unique<STEP2GUX>(*Options);
  S2GRunContext& r = c->run_;
  r.externalFileStack = run_.externalFileStack;
  r.inputFilePath = run_.inputFilePath;
  r.schemaString = run_.schemaString;
  r.headerSchemaKind = run_.headerSchemaKind;
  r.knobs = run_.knobs;
  // its limit of geometry nesting; a refusal on the worker throws the job away, and the part's
  // turn refuses the input itself
  r.input = run_.input;
  r.units = run_.units;
  r.sourceCadId = run_.sourceCadId;
  r.fixLoopTopologyLevel = run_.fixLoopTopologyLevel;
  r.fixLoopTopologyAuto = run_.fixLoopTopologyAuto;
  r.currentDesign = run_.currentDesign;
  r.pmiHeld = run_.pmiHeld;
  r.totalEntityCount = run_.totalEntityCount;
  r.productCount = run_.productCount;
  r.faceCount = run_.faceCount;
  r.edgeCount = run_.edgeCount;
  r.orientedEdgeCount = run_.orientedEdgeCount;
  r.vertexCount = run_.vertexCount;
  c->LoopTypeCheck = LoopTypeCheck;
  c->SeamMode = SeamMode;
  c->GapSeamsFellBack = GapSeamsFellBack;
  c->InputDirectory = InputDirectory;
  job->fixLoopTopologyLevel = run_.fixLoopTopologyLevel;
  job->gapSeamsFellBack = GapSeamsFellBack;
  PartJob* at = job.get();
  r.tickElsewhere = [at](int32_t count) {
    if (MessageRecord* record = ThreadMessageRecord())
      record->KeepAction([at, count] {
        S2GRunContext& run = *at->run;
        if (++run.tickCount < 100) return;
        run.tickCount = 0;
        ReadProgressCallback(run, false, at->tickBase + count);
      });
  };
  job->converter = std::move(c);
  return job;
}

// The geometry kernel is not loaded for the jobs: most runs never need it (its load, a tenth of
// the processor time of a 750-part import on one thread, and 10 MB). A job that asks for it
// before any load was tried gives no result: its part converts at its turn, and there the load
// is tried, and its one error said, by the converting thread, as on one thread.
struct KernelHeldBack {
  KernelHeldBack() { lmKernelHoldLoad(true); }
  ~KernelHeldBack() { lmKernelHoldLoad(false); }
};

void STEP2GUX::RunPartJob(PartJob& job) {
  STEP2GUX& d = *job.converter;
  stepkit::CollectMessages found;
  stepkit::WorkerValues values(found);
  const KernelHeldBack kernel;
  job.record.forcesNoFailure = true;
  MessageRecorder recorder(job.record);
  GxPrivateModel own(job.from);
  if (!own.entered()) return;
  try {
    if (job.productDefinition) {
      Entity formation = job.productDefinition->ref(stepkit::attr::formation);
      Entity product = formation ? formation->ref(stepkit::attr::of_product) : nullptr;
      if (!product) return;
      job.name = S2GQuery::Text(product, stepkit::attr::id);
      if (job.name.empty() || job.name == " ") job.name = S2GQuery::Text(product, stepkit::attr::name);
    } else {
      // named as LoadMappedRepresentationPart names it, by the first mapped item placing it
      job.name = S2GQuery::Text(job.representation, stepkit::attr::name);
      if (job.name.empty()) job.name = S2GQuery::Text(job.mappedItem, stepkit::attr::name);
    }
    d.ModelHandle = ax_GetModel();
    {
      // said by the converting thread at the part's turn
      MessageRecord said;
      said.forcesNoFailure = true;
      MessageRecorder aside(said);
      STEPUtil::UnitState& u = d.run_.units;
      d.unitsContextRead_ = nullptr;
      if (job.representation)
        d.GetContextUnits(job.representation->ref(stepkit::attr::context_of_items), &u.lengthFactor, &u.angleFactor,
                          &u.pointTolerance);
      else
        d.GetProductDefinitionUnits(job.productDefinition, &u.lengthFactor, &u.angleFactor, &u.pointTolerance);
    }
    d.ApplyContextTolerance(d.ModelHandle, nullptr, d.run_.units.lengthFactor,
                            d.run_.units.lengthFactor * d.run_.units.pointTolerance);
    job.units = d.run_.units;
    job.started = ax_CopyModelValues();
    nfGetTol(job.kernelTolerances, &job.kernelTolerances[2]);
    if (!job.started) return;

    PartShapes shapes;
    if (job.representation)
      shapes.list.push_back(job.representation);
    else if (d.CollectPartShapes(job.productDefinition, false, shapes) || shapes.external || shapes.list.empty())
      return;
    GxHandle part = nullptr;
    if (v3_CreateComponent(d.ModelHandle, 3, &part) != 0 || !part) return;
    if (!job.name.empty()) v3_SetComponentName(part, STEPUtil::DecodeStepText(job.name.c_str()).c_str());
    d.LoadShapeRepresentation(shapes.list, shapes.productDefinitionShape, part);
    job.empty = d.IsComponentEmpty(part);
    d.ConvertPartProperties(shapes.productDefinitionShape, shapes.material, part, false);
    d.HealPartBodies(part);
    job.healed = !d.HealedBodies.empty();
    const bool lastingUntouched =
        d.PartShapeCache.empty() && d.MappedRepresentationParts.empty() && d.SharedShapeParts.empty() &&
        d.ComponentByInstanceId.empty() && d.ExternalFileComponents.empty() && d.PmiConvertedComponents.empty() &&
        d.ViewConvertedComponents.empty() && d.Store.ComponentByShapeRepresentation.empty() &&
        d.Store.InstanceByAssemblyUsage.empty() && d.Store.InstanceByShapeRelation.empty() &&
        d.UsedMappedItems.empty() && d.KeptMappedItemLayers.empty();
    std::string why;
    job.ok = lastingUntouched && found.all().empty() && !d.run_.input.Refused() && !lmKernelAskedWhileHeld() &&
             ax_TakePartImage(part, &job.image, &why) == 0;
    job.outcome = {d.run_.CountsNow(), d.run_.units, d.HealingResult, d.GapSeamsFellBack};
  } catch (...) {
    // the part converts at its turn, and says there what went wrong
    job.ok = false;
  }
}

bool STEP2GUX::AdoptPartJob(Entity productDefinition, GxHandle part, const char* name, bool* empty) {
  // the parts of a file named by the input convert as it is read
  if (!Jobs && run_.externalFileStack.size() > 1) {
    run_.CountPartRoad(S2GRunContext::kExternal);
    return false;
  }
  if (!Jobs) {
    run_.CountPartRoad(S2GRunContext::kNoJobs);
    return false;
  }
  S2GRunContext::PartRoad road = S2GRunContext::kNotPredicted;
  std::unique_ptr<PartJob> job = Jobs->Take(productDefinition, road);
  HandOutPartJobs();
  if (!job || !job->ok) {
    run_.CountPartRoad(job ? S2GRunContext::kJobFailed : road);
    return false;
  }
  double kernel[3] = {0, 0, 0};
  nfGetTol(kernel, &kernel[2]);
  const STEPUtil::UnitState& u = run_.units;
  const bool sameUnits = u.lengthFactor == job->units.lengthFactor && u.angleFactor == job->units.angleFactor &&
                         u.pointTolerance == job->units.pointTolerance &&
                         u.approximationTolerance == job->units.approximationTolerance &&
                         u.massFactor == job->units.massFactor;
  if (!sameUnits || std::memcmp(kernel, job->kernelTolerances, sizeof kernel) != 0 ||
      ax_ModelValuesAre(job->started) != 1 || run_.fixLoopTopologyLevel != job->fixLoopTopologyLevel ||
      GapSeamsFellBack != job->gapSeamsFellBack || job->name != (name ? name : "")) {
    run_.CountPartRoad(S2GRunContext::kStateChanged);
    return false;
  }
  std::string why;
  if (ax_AdoptPartImage(part, job->image.data(), job->image.size(), &why) != 0) {
    run_.CountPartRoad(S2GRunContext::kJobFailed);
    return false;
  }
  run_.CountPartRoad(S2GRunContext::kOnWorker);
  job->tickBase = ConvertedEntityCount(run_);
  job->record.Replay();
  const PartJob::Outcome& r = job->outcome;
  run_.facesDone += r.counts.faces;
  run_.edgesDone += r.counts.edges;
  run_.loopsDone += r.counts.loops;
  run_.verticesDone += r.counts.vertices;
  run_.fixLoopTopologyLevel = r.counts.fixLoopTopologyLevel;
  run_.units = r.units;
  HealingResult = std::max(HealingResult, r.healingResult);
  GapSeamsFellBack = r.gapSeamsFellBack;
  *empty = job->empty;
  if (job->healed) NoteBodiesHealed(part);
  ++run_.partsApart;
  ++run_.partsOnWorkers;
  Jobs->GiveBack(std::move(job));
  return true;
}

void STEP2GUX::SayPartRoads() const {
  static const char* const kRoads[S2GRunContext::kPartRoads] = {
      "on workers", "no jobs", "not predicted", "not handed out in time", "withdrawn", "job failed",
      "state changed", "elements kept by entity", "none apart", "assembly shapes", "shared shapes",
      "referenced files"};
  std::string text = "Parts converted: ";
  for (int road = 0; road < S2GRunContext::kPartRoads; ++road) {
    const int32_t count = run_.partRoads[road];
    if (count == 0) continue;
    text += std::to_string(count) + " " + kRoads[road];
    if (road == S2GRunContext::kNoJobs) text += std::string(" (") + run_.jobsOffBecause + ")";
    text += ", ";
  }
  text += std::to_string(run_.partsNotApart) + " converted again in the model";
  ShowMessageLine(STEP_MSG_INFO, 2, text.c_str());
}
