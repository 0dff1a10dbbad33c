// What one import run knows beyond its options: the driver (STEP2GUX) owns one and hands it by
// reference to the loaders it makes. Nothing of a run lives at namespace scope, so runs that
// follow one another in a process start alike, and runs on separate drivers do not meet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PontrelRunContext.h"
#include "S2GDisplayStyle.h"
#include "S2GInputLimits.h"
#include "STEPUtilUnits.h"
#include "STEPUtilValueFormat.h"
#include "gux_types.h"
#include "stepkit/stepkit.h"

struct S2GRunContext {
  // Files being read, the input first; a referenced file is on it while it is read.
  std::vector<std::string> externalFileStack;
  // Full path of the STEP file read last (UTF-8).
  std::string inputFilePath;
  // "STEP " extended once per run with the header's schema names.
  std::string schemaString = "STEP ";
  // 0 none yet, 1 AP203, 2 AP203 edition 2, 3 AP214, 4 AP242.
  int32_t headerSchemaKind = 0;

  // The test knobs in force where the driver was made.
  PontrelRunKnobs knobs = CurrentPontrelRun().knobs;
  // Whether the input was refused, and how deep products and geometry nest now.
  S2G::InputGuard input;

  // Recursion guards of the curve, point and surface loaders.
  std::vector<stepkit::Instance*> curveReplicaGuard;
  std::vector<stepkit::Instance*> pointReplicaGuard;
  std::vector<stepkit::Instance*> surfaceReplicaGuard;
  // Poly-loop segment (first point #, second point #) -> model edge.
  std::map<std::pair<int32_t, int32_t>, GxHandle> polyLoopEdgeCache;

  // Units and tolerances of the representation context read last.
  STEPUtil::UnitState units;
  // System that wrote the file, from the header's originating system; -100 none recognised.
  int32_t sourceCadId = STEPUtil::kUnknownSourceCad;
  // Loop-topology fixing level, from the options; in automatic mode loading raises it when a
  // fault it can mend is met, for this run only.
  int32_t fixLoopTopologyLevel = 0;
  bool fixLoopTopologyAuto = false;

  // Entity statistics and progress.
  int32_t totalEntityCount = 0;
  int32_t productCount = 0;
  int32_t faceCount = 0;
  int32_t edgeCount = 0;
  int32_t orientedEdgeCount = 0;
  int32_t vertexCount = 0;
  int32_t productsDone = 0;
  int32_t facesDone = 0;
  int32_t edgesDone = 0;
  int32_t loopsDone = 0;
  int32_t verticesDone = 0;
  int32_t fixedMainMeter = 2;
  int32_t externalFileCount = 0;
  uint64_t externalFilesRead = 0;
  // Parts whose shape converted as a job and was taken over, and parts whose job's result was
  // refused (converted again in the model).
  int32_t partsApart = 0;
  int32_t partsNotApart = 0;
  // Of the parts taken over, those converted on a worker ahead of their turn.
  int32_t partsOnWorkers = 0;
  // How each part's shape came to be converted where it was: on a worker, else why on the
  // converting thread. Said at debug level 2 once the run is over, so that a file whose parts
  // stay off the workers shows why.
  enum PartRoad {
    kOnWorker,
    kNoJobs,          // the run started no jobs: jobsOffBecause
    kNotPredicted,    // the walk ahead did not meet it
    kNotHandedOut,    // met, but its turn came before its job was handed out
    kWithdrawn,       // handed out, not started at its turn
    kJobFailed,       // the job gave no result that can be taken over
    kStateChanged,    // the run's state at its turn was not the job's
    kElementsKept,    // an earlier part's elements are kept by entity
    kNotApart,        // PMI, groups or bodies kept: no part converts apart
    kAssemblyShape,   // an assembly's own shape
    kSharedShape,     // uses an earlier part's shape
    kExternal,        // from a referenced file
    kPartRoads
  };
  int32_t partRoads[kPartRoads] = {};
  const char* jobsOffBecause = "not started";
  void CountPartRoad(PartRoad road) { ++partRoads[road]; }
  // What a part's conversion counts and raises, put back when the part converts again.
  struct Counts {
    int32_t faces, edges, loops, vertices, fixLoopTopologyLevel;
  };
  Counts CountsNow() const { return {facesDone, edgesDone, loopsDone, verticesDone, fixLoopTopologyLevel}; }
  void RestoreCounts(const Counts& c) {
    facesDone = c.faces;
    edgesDone = c.edges;
    loopsDone = c.loops;
    verticesDone = c.vertices;
    fixLoopTopologyLevel = c.fixLoopTopologyLevel;
  }
  // On a worker converting a part ahead of its turn: takes each progress tick with the count of
  // entities the part converted so far, for the converting thread to decide at the part's turn.
  std::function<void(int32_t)> tickElsewhere;
  // What the progress display has shown.
  int32_t lastShownPercent = -1;
  bool fullPercentShown = false;
  int32_t tickCount = 0;

  // Layer texts the style records point at; mutable as the readers that hold the run const
  // read styles too.
  mutable S2GKeptTexts layerTexts;

  // The STEP design being converted (the nested one during an external read).
  stepkit::Design* currentDesign = nullptr;
  // A file read in this run holds PMI, which the annotations link to the elements of the
  // parts' bodies: with PMI read, the bodies stay in memory.
  bool pmiHeld = false;
  // The toolkit read hooks the driver installs: schema check, progress every 100 instances.
  stepkit::ReadOptions readOptions;

  // The neutral model's length unit becomes the one of the context read last.
  void SetModelUnit() const;
  // Forgets what the progress display has shown.
  void ResetProgressDisplay() {
    lastShownPercent = -1;
    fullPercentShown = false;
    tickCount = 0;
  }
};
