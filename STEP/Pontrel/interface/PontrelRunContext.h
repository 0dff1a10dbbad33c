// What the interface keeps for one translation: the settings it was given and what its
// messages have said so far. A Pontrel object owns one and binds it for its life, so that the
// code below, which has no Pontrel at hand (the text decoder, the style reader, the message
// printer registered with the neutral-model library), reads the settings and counts the
// messages of the run in progress, and a run never starts with what an earlier one left.
// The neutral model is one per process, so one translation runs at a time; helpers of that
// run on other threads see the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Pontrel.h"
#include "PontrelModelOps.h"

class STEPErrorReporter;
struct OutputStreamCounts;
struct S2GHealOps;
struct S2GRunContext;

// Presentation, text and log settings (PontrelSettings.h). A run starts from those in force
// where it is made (outside any run: the defaults, or what a test set), so that a setting made
// before a run applies to it; what the run changes ends with it.
struct PontrelRunSettings {
  long defaultLayer = -1;
  bool convertLayer = false;
  bool convertVisibility = false;
  bool convertLineType = false;
  bool convertLineWidth = false;
  long characterMode = 2;
  int textEncoding = -1;
  std::FILE* reportLog = nullptr;
  bool errorsIntoModel = false;
  std::string nativeCadSystemText = "STEP ";
};

// Knobs only tests turn, before a run, to compare its output with the usual run's or to make
// a step fail; a run only reads them. A run starts from those in force where it is made, as it
// does from the settings.
struct PontrelRunKnobs {
  // Parts' bodies given back once converted or written; off, every body stays in memory.
  bool importReleasesBodies = true;
  bool exportReleasesBodies = true;
  // Off, no part's shape is converted as a job in a model of its own: each converts in the model.
  bool importPartsApart = true;
  // Off, the parts that convert as jobs do so on the converting thread whatever Threads says.
  bool importPartsOnWorkers = true;
  // Bytes of the input per part from which parts convert on workers: a smaller part's conversion
  // may cost less than handing it over. Box parts of 5.7 kB gain (5,000 of them: 0.56-0.66 s on
  // eight threads against 1.00-1.13 s, for 11 MB more peak); none smaller was measured.
  std::uint64_t importJobLeastBytesPerPart = 4 << 10;
  // Bytes of the input from which parts convert on workers: the jobs load the geometry kernel,
  // which a file that needs none never loads, and start the workers, some 20-40 ms a run, more
  // than a smaller file's parts gain (eight threads: 47 parts in 4.0 MB, 152 ms without jobs and
  // 193 ms with; 50 machined parts in 3.6 MB, 89 against 95 ms; 1,000 boxes in 5.7 MB, 240 against
  // 185 ms; 100 machined parts in 7.3 MB, 127 against 119 ms).
  std::uint64_t importJobLeastInputBytes = 5 << 20;
  // On, the converting thread waits for a part's job that no worker has started yet instead of
  // converting the part itself: every part handed out is then converted on a worker.
  bool importWaitsForJobs = false;
  // STEP files from this size on keep only their entities once read: values are parsed again
  // when used and given back after each product. Smaller ones are read whole, which is faster
  // when a file's entities are scattered.
  std::uintmax_t valuesOnDemandFrom = std::uintmax_t(16) << 20;
  // Bytes of the pieces such a file's first pass is cut into for the run's threads; 0: the
  // first pass, its back references and its index by type on one thread (S2G::ReadDesign).
  std::size_t readPieceBytes = 0;
  // Instances per thread's run as such a file's index by type is built and its roots of types
  // no converter asked for are looked for; 0: chosen by the design's size.
  std::size_t readIndexRun = 0;
  // On, the export runs each part's volumes job on a thread of its own, waited for at once: what
  // the job takes from the converting thread's own state shows.
  bool exportJobsOnThread = false;
  // Faces, edges and volumes a part has on average, over the parts that have some, from which
  // the export converts parts' volumes on workers ahead of their turn: smaller parts cost the
  // workers more memory than they save time (5,000 boxes of 19: the same time on eight threads
  // for 20 MB more peak, over four times the file; 1,500 machined parts of 45: 0.9 times the
  // time).
  std::uint64_t exportJobLeastElementsPerPart = 32;
  // Components from which an export on every core (Threads 0) uses its threads: below, their
  // start, the fresh pages of their heaps and the hand-overs cost more than the few parts there
  // are to share gain. Eight threads against one, the export of every corpus file with fewer took
  // longer: 25 ms against 21 for an 11 kB model, 43 against 30 for a 9-part assembly, 165 against
  // 119 for 47 parts in 2 MB. The one corpus file with more (72 small parts, 1.10 times the time)
  // falls under the bound below.
  std::size_t exportThreadsLeastComponents = 64;
  // And, when the parts are too small for their volumes to go to workers
  // (exportJobLeastElementsPerPart), the faces, edges and volumes in all from which it does
  // (GUX2STEP::ChooseRunThreads).
  std::uint64_t exportThreadsLeastElements = 16000;
  // Workers converting parts' volumes ahead of their turn, which the export's share-out of its
  // threads leaves none (ExportSharesFor): 0 none; more than the threads less one, those.
  unsigned exportVolumeWorkers = 0;
  // When set, called as each part's volumes begin to convert (named as the part's body is
  // written), on the thread that converts them: a test throws there, as a conversion may.
  void (*exportAtPartVolumes)(const char* part) = nullptr;
  // FILE_SCHEMA hook calls that leave the written flag clear.
  int silentFileSchemaHooks = 0;
  // Off, the single output design is written whole at the end, as a check on the streamed file.
  bool streaming = true;
  // When set, told what each save saw of its stream.
  OutputStreamCounts* streamSeen = nullptr;
  // The neutral-model operations the import's healing calls; null: the library's.
  const S2GHealOps* healOps = nullptr;
  // When set, called on the converting thread at each part's turn (named as its component),
  // its units and tolerances set and its shape not yet converted: a test changes the run's
  // state there, as an earlier part may, under a job started before.
  void (*importAtPartTurn)(S2GRunContext& run, const char* part) = nullptr;
};

struct PontrelRunContext {
  PontrelRunSettings settings;
  PontrelRunKnobs knobs;

  // Messages: the data layer's reporter (owned by the Pontrel object), the suppression flag,
  // the step names the forced-failure hook was asked about, the kinds of content warned about
  // once, and per kind of console line how often it came.
  STEPErrorReporter* reporter = nullptr;
  bool reportSuppressed = false;
  // Reports dropped while suppressed: a silenced trial conversion tells whether it said anything.
  unsigned long reportsSuppressed = 0;
  // Step names the forced-failure hook has met: a score of names, asked at every element.
  std::vector<std::string> seenStepNames;
  std::set<std::string> warnedKinds;
  struct RepeatedKind {
    std::string prefix;
    std::string lastText;
    long count = 0;
  };
  std::map<std::string, std::size_t> repeatedIndex;  // kind -> place in `repeated`, in the order first met
  std::vector<RepeatedKind> repeated;
  // Content the neutral-model library said it lost (bodies of a damaged file left empty): a
  // translation that lost any is incomplete, whatever else went well.
  long contentLost = 0;

  // The run's threads, resolved from its Threads setting once as it begins (ResolveRunThreads);
  // 0 before, and in the context outside any run.
  unsigned threads = 0;

  // The model operations and drivers the run calls; tests make one of them fail.
  PontrelModelOps modelOps = DefaultPontrelModelOps();
};

// The threads of the run bound now for its Threads setting: those it resolved as it began, else
// (a driver run outside any, by a test or a tool) resolved from the setting.
unsigned RunThreadsFor(std::int32_t asked);

// How an export shares out its run's threads among the helpers of the layers under it, so that
// no more are busy at once than the run has, and none is started that does not pay for itself.
// The helpers that pay, in order, each taken while the threads last: the two workers decoding the
// neutral file's bodies ahead of their loads (together they keep about a quarter of a thread
// busy: one thread of the share), the stream's one formatter thread, one helper of the shared
// store's crew (the walks and encodings of bodies given back, the read's checksum). Past those,
// threads gained the export little time for much processor time: the 3,000-part model on eight
// threads took 0.80 s and 2.16 s of processor time with seven formatters, the store's crew of
// seven and three workers converting parts' volumes ahead (a part's volumes cost a worker some
// 1.7 times what they cost at the part's turn), 0.86 s and 1.66 s with the share-out, one
// thread 1.1 s (docs/performance.md, "One thread and eight").
struct ExportThreadShares {
  unsigned decoders = 0;
  unsigned formatters = 0;
  unsigned storeHelpers = 0;
  unsigned volumeWorkers = 0;
};
// The share-out of threads (the run's, resolved), with volumeWorkers asked of the knob
// (PontrelRunKnobs::exportVolumeWorkers) beside it.
ExportThreadShares ExportSharesFor(unsigned threads, unsigned volumeWorkers = 0);
// The neutral model's helpers as the share-out gives them (ax_SetModelHelpers), after its
// threads are set.
void SetModelHelpers(const ExportThreadShares& shares);

// The run bound now; outside any (a test driving one converter, a tool) a context of its own
// that no translation reads.
PontrelRunContext& CurrentPontrelRun();

// Makes a run the current one for the binding's life.
class PontrelRunBinding {
 public:
  explicit PontrelRunBinding(PontrelRunContext& run);
  ~PontrelRunBinding();
  PontrelRunBinding(const PontrelRunBinding&) = delete;
  PontrelRunBinding& operator=(const PontrelRunBinding&) = delete;

 private:
  PontrelRunContext* run_;
};
