// What one export run knows beyond its options and its conversion store: the top driver
// (GUX2STEP) owns one and hands it to every nested per-part driver, its progress and its
// savers. Nothing of a run lives at namespace scope, so runs that follow one another in a
// process start alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G2SGeometricVP.h"
#include "PontrelRunContext.h"

// What a save saw of its design's stream. Reads of written instances are faults of the driver
// even though the file comes out right: it would have used Unset values.
struct OutputStreamCounts {
  bool streamed = false;
  std::size_t spilledReads = 0;
  std::size_t spilledChanges = 0;
};

struct G2SRunContext {
  // Progress display: the work of the run (or of the part file being written), the main meter
  // a part file of an external-reference export takes in place of the computed one (-1 none),
  // and what was shown last.
  std::uint32_t progressTotal = 0;
  std::int32_t progressWeight = -1;
  std::int32_t lastShownPercent = -1;
  bool fullPercentShown = false;
  std::int32_t lastMainMeter = -1;

  // The test knobs as the run began (PontrelRunKnobs): FILE_SCHEMA hook calls still to leave
  // the written flag clear, whether the single output design may be streamed, where a save
  // tells what it saw of its stream, whether written parts' bodies are given back, whether a
  // part's job runs on a thread of its own.
  int silentFileSchemaHooks = 0;
  bool streaming = true;
  OutputStreamCounts* streamSeen = nullptr;
  bool releasesBodies = true;
  // Each part's volumes job on a thread of its own, waited for at once.
  bool partJobsOnThread = false;
  // Parts' volumes converted ahead from this many elements a part on average on.
  std::uint64_t leastElementsPerPart = 32;
  // The run's threads as the top driver chose them for the model (ChooseRunThreads); 0: as the
  // options say. On every core (Threads 0), one thread for a model of fewer components than
  // threadsLeastComponents, or of parts too small to convert ahead with fewer faces, edges and
  // volumes in all than threadsLeastElements (PontrelRunKnobs).
  unsigned threads = 0;
  std::size_t threadsLeastComponents = 64;
  std::uint64_t threadsLeastElements = 16000;
  // The threads the run's pools take: the choice, else the run's (RunThreadsFor).
  unsigned ThreadSetting(std::int32_t optionThreads) const { return threads ? threads : RunThreadsFor(optionThreads); }
  // Workers converting parts' volumes ahead beside the share-out (PontrelRunKnobs::exportVolumeWorkers).
  unsigned volumeWorkers = 0;
  // Called as each part's volumes begin to convert (PontrelRunKnobs::exportAtPartVolumes).
  void (*atPartVolumes)(const char* part) = nullptr;

  // What every file's header claims of the model, found once for the run (-1 not yet): whether
  // an instance has a style of its own, and whether a saved view is written. A run of a file
  // per part asked it of every occurrence for each file.
  std::int8_t plansInstanceStyles = -1;
  std::int8_t plansViews = -1;

  // The neutral model's assemblies were given their first-version form for instance
  // validation properties.
  bool vzt2AssembliesMade = false;

  // Validation-property measures already taken, and how deep their assembly walk is.
  G2SMeasureMemo measures;
};
