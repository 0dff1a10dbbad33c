// A part's B-rep volumes converted as a job into a fragment of the design (GUX2STEP_Body.cpp),
// on the converting thread or, ahead of the part's turn, on a worker by a driver of its own
// (GUX2STEP_VolumesAhead.cpp).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <stepkit/stepkit.h>

#include "G2SConversionStore.h"
#include "G2SPoint.h"
#include "GUX2STEP.h"
#include "MessageRecord.h"
#include "gux_v2.h"

class G2SStyleStore;

// The representations a part's body is written into, as the conversion makes them.
struct GUX2STEP::BodyRepresentations {
  Entity solidRep = nullptr;
  Entity surfaceRep = nullptr;
  Entity tessellatedRep = nullptr;
  std::vector<Entity> representations;
  Entity lastIsolatedRepresentation = nullptr;
  bool gathered = false;  // every exact shape is an item of the part's own representation
  // How many isolated elements of each kind the body holds, when its volumes' job ahead counted
  // them: the worker has just walked the body, and the part's turn takes them with the job's
  // other results, so the converting thread need not walk it again.
  std::optional<GxIsolatedNum> isolated;
};

// What a job begun ahead of its part's turn knows of what the design held when its window was
// handed out: the directions (a copy kept over several windows, which only grows, and those
// made since it) and the shell names taken. One copy serves the jobs handed out together,
// which only read it.
struct GUX2STEP::MadeBefore {
  std::shared_ptr<const G2SPoint::DirectionCache> directions;
  G2SPoint::DirectionCache newerDirections;
  std::map<std::string, std::uint64_t> shellNames;
  // The design's shared styles, copied once for the jobs (null: no store, no job).
  std::shared_ptr<const G2SStyleStore> styles;
};

class GUX2STEP::VolumesJob {
 public:
  // The job of driver's design, converted by driver itself: the job swaps the driver's state
  // with its own while it runs.
  explicit VolumesJob(GUX2STEP& driver) : VolumesJob(driver, nullptr) { Bind(driver); }
  // The job of owner's design converted ahead of the part's turn by a driver of its own, given
  // it (Bind) on the thread that runs it, which looks up what was made before in before. What
  // it takes of owner's state is taken here, on the converting thread.
  VolumesJob(GUX2STEP& owner, const MadeBefore& before) : VolumesJob(owner, &before) {}
  // Adopts the job (Finish) unless it was finished or thrown away.
  ~VolumesJob();
  VolumesJob(const VolumesJob&) = delete;
  VolumesJob& operator=(const VolumesJob&) = delete;

  // Runs the conversion as the job, its messages recorded: on the calling thread, or, when the
  // run asks it of a job on the converting thread, on a thread of its own waited for at once
  // (a test's way to show what the job takes from its thread). A job ahead keeps an exception
  // for its turn (Failure); one on the converting thread throws it.
  void Run(const std::function<void()>& convert);
  // The driver that runs a job ahead, before it runs: the job's state in its place.
  void Bind(GUX2STEP& runner);
  std::exception_ptr Failure() const { return failed_; }

  // Null until a job ahead is bound.
  stepkit::DesignFragment* Fragment() { return fragment_ ? &*fragment_ : nullptr; }
  // A job ahead, at its part's turn: whether what it took for made before is still what the
  // design holds (shell names, the once-only warning, the default placement), so that its
  // adoption gives the one-thread file.
  bool StillValid() const;
  // At the part's turn: the instances that stood in for what the part's turn made before the
  // volumes, to be given up for those at the adoption (each pair: stand-in, real); false when
  // one cannot be.
  bool ReplaceStandIns(const std::vector<std::pair<Entity, Entity>>& standIns);
  // Gives the owner's design and state what the job made; what the job said is said. False
  // when the design could not take the instances.
  bool Finish();
  // The job is dropped: nothing of it reaches the design or the owner.
  void Discard();

 private:
  VolumesJob(GUX2STEP& owner, const MadeBefore* before);
  void Redirect(stepkit::Design* from, stepkit::Design* to);
  void SwapOwnState();
  // The element rows, directions and shell names of the job and of its runner change places.
  void SwapRowsWithRunner();
  bool ahead() const { return before_ != nullptr; }

  GUX2STEP& owner_;
  GUX2STEP* runner_ = nullptr;
  const MadeBefore* before_;
  stepkit::Design* design_;
  // A job ahead's fragment as taken, until it is made where the job runs.
  std::optional<stepkit::DesignFragment::Start> start_;
  std::optional<stepkit::DesignFragment> fragment_;
  std::shared_ptr<G2SStyleStore> sharedStyles_;
  // What the runner is given when bound, as the owner's stood when the job was made.
  std::unique_ptr<G2SStyleStore> jobStyles_;
  Entity parameterContextBefore_ = nullptr;
  // A job ahead's style store, once adopted: freed with the job, where the job is freed.
  std::shared_ptr<G2SStyleStore> spentStyles_;
  // The run's counters: the job counts into its own.
  G2SConversionStore* sharedCounts_ = nullptr;
  G2SConversionStore counts_;
  std::vector<Entity> presentationItems_;
  G2SPoint::DirectionCache directionsAside_;
  std::map<std::string, std::uint64_t> shellNamesAside_;
  Entity defaultPlacementBefore_ = nullptr;
  MessageRecord said_;
  std::exception_ptr failed_;
  std::vector<std::pair<Entity, Entity>> standIns_;
  bool swapped_ = false;
  bool finished_ = false;
  struct {
    G2SModelStore::ElementRow faces, edgeCurves, vertexPoints, surfaces, volumes, volumeRepresentations;
    Entity parameterContext2D = nullptr;
  } own_;
};
