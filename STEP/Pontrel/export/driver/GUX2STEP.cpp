// The export driver's main road, the per-part files of the external-reference mode, the work
// estimate and the failure lines of the conversion members.
#include "NotConverted.h"
#include "G2SPmiKinds.h"
#include "G2SViewConverter.h"
#include "G2SGeometricVP.h"
#include "GUX2STEP.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>

#include <stepkit/stepkit.h>
#include <wincompat/file.h>
#include <runtime/outfile.h>

#include "AxFreeGuard.h"
#include "Pontrel.h"
#include "PontrelRunContext.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "ValidationPropertyException.h"
#include "gux.h"

namespace {

// Instances of a design worth a thread to free: starting one costs about what a design of some
// ten thousand instances takes to free (the 1,500-part model's 546,000: a few milliseconds).
constexpr std::size_t kDesignFreedApart = 32768;

void StatusLog(const char* text) { ax_ShowMessageInStatusLog(text); }

int ComponentType(GxHandle component) {
  int type = 0;
  if (!component || v3_GetComponentType(component, &type) != 0) return 0;
  return type;
}

// A part placed in an assembly: its first tree's root occurrence has derived occurrences.
bool IsPlacedInAssembly(GxHandle part) {
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> treeGuard(&trees);
  if (v3_GetComponentAllOccTree(part, &count, &trees) != 0 || count < 1 || !trees || !trees[0]) return false;
  GxHandle root = nullptr;
  if (v3_GetOccTreeRootOccurrence(trees[0], &root) != 0 || !root) return false;
  int derivedCount = 0;
  GxHandle* derived = nullptr;
  AxFreeGuard<GxHandle> derivedGuard(&derived);
  if (v3_GetOccurrenceAllDerivedOccurrence(root, &derivedCount, &derived) != 0) return false;
  return derivedCount > 0;
}

bool IsSplitFromAssembly(GxHandle part) {
  int split = 0;
  return part && v3_IsComponentSplitFromAssembly(part, &split, 0) == 0 && split;
}


}  // namespace

GUX2STEP::GUX2STEP(const ov_TzVztToStepOpt* options, G2SConversionStore* conversionStore, G2SRunContext* run)
    : options_(options),
      conversionStore_(conversionStore),
      ownRun_(run ? nullptr : std::make_unique<G2SRunContext>()),
      run_(run ? *run : *ownRun_),
      accessor_(options),
      progress_(options, conversionStore, run_),
      unit_(options) {
  if (ownRun_) {
    const PontrelRunKnobs& knobs = CurrentPontrelRun().knobs;
    run_.silentFileSchemaHooks = knobs.silentFileSchemaHooks;
    run_.streaming = knobs.streaming;
    run_.streamSeen = knobs.streamSeen;
    run_.releasesBodies = knobs.exportReleasesBodies;
    run_.partJobsOnThread = knobs.exportJobsOnThread;
    run_.atPartVolumes = knobs.exportAtPartVolumes;
    run_.leastElementsPerPart = knobs.exportJobLeastElementsPerPart;
    run_.threadsLeastComponents = knobs.exportThreadsLeastComponents;
    run_.threadsLeastElements = knobs.exportThreadsLeastElements;
    run_.volumeWorkers = knobs.exportVolumeWorkers;
  }
  CreateGeometryWriters();
  // The neutral model is one per process: its threads are the run's, and its helpers those the
  // run's share-out gives it.
  ax_SetModelThreads(int(run_.ThreadSetting(options->Threads)));
  SetModelHelpers(ThreadShares());
  // What the export encodes again when it gives bodies back is kept deflated, whatever allowance
  // an import earlier in the process sized by its own input.
  ax_SetModelKeptPlainBytes(0);
  // The write-progress and FILE_SCHEMA hooks are handed to the writer by G2SStepExporter on
  // every save, over the run's state.
}

GUX2STEP::~GUX2STEP() {
  // Its jobs' fragments are of the design.
  ahead_.reset();
  point_.reset();
  curve_.reset();
  surface_.reset();
  // Its instances' values and the rows of what was written take about as long to free as each
  // other, at the end of a run that waits for nothing else: a large design goes beside the rows
  // (here when no thread can be had).
  if (design_ && design_->size() >= kDesignFreedApart && RunThreads() > 1 &&
      designFreed_.Start([design = design_] { delete design; }))
    design_ = nullptr;
  delete design_;
  design_ = nullptr;
}

void GUX2STEP::ReportComponentException(GxHandle component) {
  char name[ov::kTextField] = {};
  int length = 0;
  if (component) v3_GetComponentName(component, ov::kMaxText, &length, name);
  ReportMessage(name, 20005, nullptr);
}

// The protocol's name as a user gives it.
static const char* ProtocolName(const ov_TzVztToStepOpt& o) {
  switch (o.Protocol) {
    case 1: return "AP203";
    case 2: return "AP203 (second edition)";
    case 3: return "AP214";
    default: return "AP242";
  }
}

// PMI and saved views are off by default, and only AP242 holds them: a model that has some and
// a run that writes none of it says so, with the setting that would carry it.
void GUX2STEP::ReportLeftOutContent(int componentCount, const GxHandle* components) const {
  std::size_t annotations = 0;
  for (int i = 0; i < componentCount; ++i)
    if (components[i]) annotations += CollectComponentAnnotations(components[i]).size();
  const char* protocol = ProtocolName(*options_);
  char text[512];
  if (annotations > 0 && !accessor_.IsAP242() && options_->XConvertPMI != 0) {
    std::snprintf(text, sizeof text,
                  "PMI not written: the model holds %zu annotations and %s cannot hold them; -f242 writes them",
                  annotations, protocol);
    ReportLeftOut("PMI", text);
  } else if (annotations > 0 && !accessor_.IsConvertAnyPmi()) {
    std::snprintf(text, sizeof text,
                  "PMI not written: the model holds %zu annotations and XConvertPMI is off (the default); "
                  "XConvertPMI=1 in section [VZT2STEP] of the configuration file (-c) writes them under AP242",
                  annotations);
    ReportLeftOut("PMI", text);
  }
  if (!G2SViewConverter::PlansViews(options_, accessor_, model_)) {
    ov_TzVztToStepOpt probe = *options_;
    probe.XConvertView = true;
    probe.Protocol = 4;
    if (G2SViewConverter::PlansViews(&probe, G2SOptionAccessor(&probe), model_)) {
      if (!options_->XConvertView)
        ReportLeftOut("Saved views",
                      "Saved views not written: the model holds saved views and XConvertView is off (the default); "
                      "XConvertView=1 in section [VZT2STEP] of the configuration file (-c) writes them under AP242");
      else {
        std::snprintf(text, sizeof text, "Saved views not written: %s cannot hold them; -f242 writes them", protocol);
        ReportLeftOut("Saved views", text);
      }
    }
  }
}

// The model's parts and top assemblies, with the work each component weighs for the meter.
void GUX2STEP::CollectTopComponents(std::vector<GxHandle>& parts, std::vector<GxHandle>& assemblies,
                                    std::map<GxHandle, std::uint64_t>& work, long& pending) {
  int componentCount = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> componentGuard(&components);
  if (v3_CollectAllComponentInModel(model_, &componentCount, &components) != 0) {
    pending = 10;
    componentCount = 0;
  }
  for (int i = 0; i < componentCount; ++i)
    if (ComponentType(components[i]) == V3_COMPONENT_PART) parts.push_back(components[i]);
  for (GxHandle part : parts)
    if (HandleList(part, v3_GetComponentAllCompRep).empty())
      if (GxHandle used = STEPUtil::GetComponentUsedRepresentation(part))
        conversionStore_->SharedRepresentations.insert(used);

  ReportLeftOutContent(componentCount, components);

  CountConversionWork(this, componentCount, components, work);
  ShowProgress(run_, nullptr, 0);

  int treeCount = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> treeGuard(&trees);
  if (v3_CollectModelTopComponentOccTree(model_, &treeCount, &trees) != 0) {
    pending = 20;
    treeCount = 0;
  }
  for (int i = 0; i < treeCount; ++i) {
    GxHandle component = nullptr;
    if (trees[i] && v3_GetOccTreeComponent(trees[i], &component) == 0 &&
        ComponentType(component) == V3_COMPONENT_ASSEMBLY)
      assemblies.push_back(component);
  }
}

// The design saved, and in external-reference mode the set of files committed together.
long GUX2STEP::SaveDesign(const G2SPath& path, _time_log_info* timeLog, ExternalFileSet& fileSet, long pending) {
  WriteLayerAssignments();
  ShowProgress(run_, nullptr, run_.progressTotal);

  auto start = std::chrono::steady_clock::now();
  G2SStepExporter exporter(options_, run_);
  CountWrittenTypes();
  bool saved = exporter.Save(design_, path);
  if (timeLog)
    timeLog->ExportStep = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!saved || ForcedFailureHook("File")) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "Failed to save STEP File");
    LogError(model_, 5, 0, nullptr, "Error in writing output file");
    return WRITE_SAVE_FAILED;
  }
  if (fileSet.Active()) {
    if (pending != 0) {
      fileSet.Discard();
      ShowMessageLine(STEP_MSG_ERROR, 0, "A part file was not written: no file of the set was written");
      return pending;
    }
    if (!fileSet.Commit()) {
      LogError(model_, 5, 0, nullptr, "Error in writing output file");
      return WRITE_SAVE_FAILED;
    }
  }
  char full[ov::kTextField];
  if (_fullpath(full, path.FullPath().c_str(), sizeof full)) ax_LogOutputNativeFileName(full);
  StatusLog("End of writing STEP file.");
  if (pending == 0) ShowWrittenSummary(path.FullPath());
  return pending;
}

long GUX2STEP::WriteStep(const std::string& output, _time_log_info* timeLog) {
  ResetNotConvertedReports();
  run_.measures.Forget();
  const std::string format = options_->FileFormat;
  G2SPath path(output);
  conversionStore_->FileStems.emplace("", 1);
  conversionStore_->FileStems.emplace(path.GetLowerCaseStem(format), 1);

  StatusLog("Start of writing STEP file.");
  if (options_->ConvertLayer == 0) ShowMessageLine(STEP_MSG_STATUS, 0, "Layer setting is not exported to STEP file.");

  // Codes outside the table would give a file without a schema.
  if (options_->Protocol < 1 || options_->Protocol > 8) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Unknown protocol code %d.", static_cast<int>(options_->Protocol));
    return WRITE_NO_DESIGN;
  }

  v3_GetModel(ax_GetModel(), &model_);
  long pending = 0;

  std::vector<GxHandle> parts;
  std::vector<GxHandle> assemblies;
  std::map<GxHandle, std::uint64_t> work;
  CollectTopComponents(parts, assemblies, work, pending);
  ChooseRunThreads(work);

  if (options_->ExternalReference == 0) {
    PlanDesignParts(parts, assemblies);
    PlanValidationProperties(parts, !assemblies.empty());
    long rc = CreateDesign(path.FileName.c_str());
    if (rc != 0) return rc;
    // Written as it is converted, so that the design holds one part's instances at a time. An
    // assembly finishes the product of a part split from it, after that part was written. The
    // anchors of PMI go before the data, so a design that will name some is written whole.
    const bool anchors = options_->WriteUuidInAnchorSection && designHasPmi_;
    if (!anchors && std::none_of(parts.begin(), parts.end(), IsSplitFromAssembly))
      G2SStepExporter(options_, run_).BeginStream(design_, path);
  }
  // In external-reference mode every part file name goes through G2SPathCreator, which keeps
  // it a plain, unique name inside the output directory.

  // The part files and the assembly file land together or not at all: each waits as a
  // temporary until the whole set is written (the guard removes them on any early return).
  ExternalFileSet fileSet(options_->ExternalReference != 0);
  if (!ConvertTopParts(parts, assemblies, work, path, pending)) return WRITE_STOPPED;

  if (options_->ExternalReference != 0) {
    PlanDesignParts({}, assemblies);  // the assembly file refers to the part files and holds no body
    PlanValidationProperties({}, !assemblies.empty());
    long rc = CreateDesign(path.FileName.c_str());
    if (rc != 0) return rc;
  }

  if (!ConvertTopAssemblies(assemblies, pending)) return WRITE_STOPPED;

  return SaveDesign(path, timeLog, fileSet, pending);
}

void GUX2STEP::CountWrittenTypes() {
  if (!design_) return;
  for (const auto& [name, count] : design_->typeCounts()) conversionStore_->WrittenTypes[name] += count;
}

// The run's last line: what the STEP file (and its part files) hold and where it went.
void GUX2STEP::ShowWrittenSummary(const std::string& path) const {
  std::uint64_t products = 0, solids = 0, faces = 0, views = 0, properties = 0;
  const std::uint64_t annotations = conversionStore_->AnnotationCount;
  auto has = [](const std::string& name, const char* part) { return name.find(part) != std::string::npos; };
  for (const auto& [name, count] : conversionStore_->WrittenTypes) {
    if (name == "product") products += count;
    if (name == "manifold_solid_brep" || name == "brep_with_voids" || name == "faceted_brep" ||
        name == "tessellated_solid" || name == "shell_based_surface_model")
      solids += count;
    if (name == "advanced_face" || name == "face_surface" || has(name, "triangulated_face") ||
        name == "tessellated_face")
      faces += count;
    if (has(name, "camera_model_d3")) views += count;
    if (name == "property_definition") properties += count;
  }
  ShowRepeatedMessageCounts();
  ShowMessageLineF(STEP_MSG_INFO, 0,
                   "Wrote %llu products, %llu solids and surface models, %llu faces, %llu annotations, %llu views, "
                   "%llu properties to %s",
                   static_cast<unsigned long long>(products), static_cast<unsigned long long>(solids),
                   static_cast<unsigned long long>(faces), static_cast<unsigned long long>(annotations),
                   static_cast<unsigned long long>(views), static_cast<unsigned long long>(properties), path.c_str());
}

GUX2STEP::ExternalFileSet::ExternalFileSet(bool active) : active_(active) {
  if (active_) runtime::BeginFileSet();
}

GUX2STEP::ExternalFileSet::~ExternalFileSet() { Discard(); }

void GUX2STEP::ExternalFileSet::Discard() {
  if (active_) runtime::DiscardFileSet();
  active_ = false;
}

bool GUX2STEP::ExternalFileSet::Commit() {
  active_ = false;
  std::vector<std::string> replaced;
  std::string error;
  const bool ok = runtime::CommitFileSet(&replaced, &error);
  for (const std::string& file : replaced)
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Replaced the existing file %s.", file.c_str());
  if (!ok) ShowMessageLineF(STEP_MSG_ERROR, 0, "Failed to save STEP File: %s", error.c_str());
  return ok;
}

unsigned GUX2STEP::RunThreads() const { return run_.ThreadSetting(options_->Threads); }

ExportThreadShares GUX2STEP::ThreadShares() const { return ExportSharesFor(RunThreads(), run_.volumeWorkers); }

bool GUX2STEP::PartsTooSmall(const std::map<GxHandle, std::uint64_t>& work, std::uint64_t leastPerPart,
                             std::uint64_t& elements) {
  elements = 0;
  std::uint64_t withElements = 0;
  for (const auto& [component, count] : work)
    if (count > 0) {
      elements += count;
      ++withElements;
    }
  return elements < leastPerPart * withElements;
}

void GUX2STEP::ChooseRunThreads(const std::map<GxHandle, std::uint64_t>& work) {
  // A thread count given is kept as asked.
  if (options_->Threads != 0 || RunThreads() <= 1) return;
  // Every core costs a small model more than it gains: the threads' start, the fresh pages of
  // their heaps, the hand-overs. Where no part's volumes go to workers, what is shared (the
  // bodies decoded ahead, the text formatted, the bodies given back) pays only for a large
  // model. Eight threads against one (medians of 25 pairs): 300 box parts of 19 elements 1.06
  // times the time, 500 1.05, 72 vendor parts in 0.6 MB 1.10, 1,000 boxes (19,000 elements)
  // 1.01, 2,000 0.94; 100 machined parts of 45 elements, whose volumes go ahead, 0.81.
  std::uint64_t elements = 0;
  const bool small = PartsTooSmall(work, run_.leastElementsPerPart, elements);
  const char* why = work.size() < run_.threadsLeastComponents                    ? "few components"
                    : small && elements < run_.threadsLeastElements ? "few small parts"
                                                                                  : nullptr;
  if (!why) return;
  run_.threads = 1;
  ax_SetModelThreads(1);
  SetModelHelpers(ThreadShares());
  if (options_->DebugLevel >= 2) ShowMessageLineF(STEP_MSG_INFO, 2, "The export runs on one thread (%s)", why);
}

bool GUX2STEP::ConvertTopParts(const std::vector<GxHandle>& parts, const std::vector<GxHandle>& assemblies,
                               const std::map<GxHandle, std::uint64_t>& work, const G2SPath& path, long& pending) {
  std::set<GxHandle> seen;
  int index = 0;
  const int partCount = static_cast<int>(parts.size());
  StartVolumesAhead(work);
  // Whatever way the loop is left, the workers' jobs end with it.
  struct AheadStop {
    GUX2STEP& driver;
    ~AheadStop() { driver.StopVolumesAhead(); }
  } aheadStop{*this};
  std::size_t windowEnd = 0;
  for (std::size_t at = 0; at < parts.size(); ++at) {
    GxHandle part = parts[at];
    if (ahead_ && at == windowEnd) windowEnd = NextVolumesWindow(parts, at);
    if (!part || !seen.insert(part).second) continue;
    auto it = work.find(part);
    const std::uint64_t partWork = it == work.end() ? 0 : it->second;
    if (!assemblies.empty() && partWork == 0 && IsPlacedInAssembly(part)) {
      if (options_->ConvertEmptyPart) {
        if (!(options_->ExternalReference != 0 && options_->ConvertEmptyPartAsFile)) continue;
      } else {
        modelStore_.SetProductData(part, ov_TzProductData());
        continue;
      }
    }
    try {
      if (options_->ExternalReference != 0) {
        run_.progressTotal = static_cast<std::uint32_t>(partWork);
        long rc;
        {
          GUX2STEP nested(options_, conversionStore_, &run_);
          rc = nested.WriteExternalPartFile(part, path.Directory.c_str(), path.Extension.c_str());
        }
        // A part whose file was not written must not pass as exported.
        if (rc != 0 && pending == 0) pending = 10;
        run_.progressWeight = ((index + 1) * 65) / partCount + 33;
      } else {
        ov_TzProductData data;
        ConvertPart(part, data, false);
        // Nothing later reads or changes a finished part's instances: only refers to them.
        if (design_ && design_->streaming()) design_->spill();
      }
    } catch (const ValidationPropertyException&) {
      return false;
    } catch (...) {
      ReportComponentException(part);
    }
    // The part's bodies are done with once it is written: their memory goes back, so that a
    // large model never holds all of them at once. What needs one later loads it again. An
    // assembly's PMI refers to its parts' faces by the elements loaded now.
    // In a window of parts converted ahead, once the window is done.
    if (!assemblyPmi_ && run_.releasesBodies && !ReleaseWithWindow(part)) ax_ReleaseComponentBodies(part);
    ++index;
  }
  StopVolumesAhead();
  if (run_.releasesBodies && !assemblyPmi_) ax_ReleaseBody(nullptr);
  return true;
}

bool GUX2STEP::ConvertTopAssemblies(const std::vector<GxHandle>& assemblies, long& /*pending*/) {
  for (GxHandle assembly : assemblies) {
    try {
      ov_TzProductData data;
      ConvertAssembly(assembly, data);
    } catch (const ValidationPropertyException&) {
      return false;
    } catch (...) {
      ReportComponentException(assembly);
    }
  }
  return true;
}

long GUX2STEP::WriteExternalPartFile(GxHandle part, const char* directory, const char* extension) {
  if (!part) return 1;
  if (conversionStore_->PartFiles.count(part)) return 0;
  StatusLog("Start of writing STEP external reference file.");
  v3_GetModel(ax_GetModel(), &model_);
  char name[ov::kTextField] = {};
  GetComponentName(part, name);
  PlanDesignParts({part});
  PlanValidationProperties({part}, false);
  long rc = CreateDesign(name);
  if (rc != 0) return rc;
  ShowProgress(run_, nullptr, 0);
  ov_TzProductData data;
  ConvertPart(part, data, false);

  G2SPathCreator creator(options_->UseAsciiFileName, conversionStore_);
  const std::string file = creator.CreatePath(directory, name, extension);
  if (file.empty()) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "Failed to save STEP File");
    return WRITE_SAVE_FAILED;
  }
  G2SPath partPath(file);
  WriteLayerAssignments();
  ShowProgress(run_, nullptr, run_.progressTotal);
  G2SStepExporter exporter(options_, run_);
  CountWrittenTypes();
  if (!exporter.Save(design_, partPath)) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "Failed to save STEP File");
    return WRITE_SAVE_FAILED;
  }
  // Recorded only once saved, so the assembly never refers to a file that is not there.
  conversionStore_->PartFiles[part] = partPath.FileName;
  StatusLog("End of writing STEP external reference file.");
  return 0;
}

void CountConversionWork(GUX2STEP* driver, std::int32_t count, GxHandle* components,
                         std::map<GxHandle, std::uint64_t>& work) {
  if (driver) driver->Run().progressTotal = 0;
  std::uint64_t total = 0;
  for (std::int32_t i = 0; driver && components && i < count; ++i) {
    GxHandle component = components[i];
    if (!component) continue;
    GxHandle brep = nullptr;
    GxHandle polygonRep = nullptr;
    driver->GetMainBrepAndPolygonRep(component, &brep, &polygonRep, nullptr);
    std::uint64_t n = 0;
    GxHandle body = nullptr;
    if (brep && v3_GetBrepVzt2Body(brep, &body) == 0 && body) {
      int edges = 0, faces = 0, volumes = 0;
      if (ax_GetBodyEdgeNum(body, &edges) == 0 && edges > 0) n += static_cast<std::uint64_t>(edges);
      if (ax_GetBodyFaceNum(body, &faces) == 0 && faces > 0) n += static_cast<std::uint64_t>(faces);
      if (ax_GetBodyVolumeNum(body, &volumes) == 0 && volumes > 0) n += static_cast<std::uint64_t>(volumes);
    }
    if (polygonRep) {
      int volumeCount = 0;
      GxHandle* volumes = nullptr;
      AxFreeGuard<GxHandle> volumeGuard(&volumes);
      if (v3_GetPolygonRepAllVolume(polygonRep, &volumeCount, &volumes) == 0) {
        for (int v = 0; v < volumeCount; ++v) {
          GxHandle set = nullptr;
          if (!volumes[v] || v3_GetPolygonVolumePolygonSet(volumes[v], &set) != 0 || !set) continue;
          int faceCount = 0;
          GxHandle* faces = nullptr;
          AxFreeGuard<GxHandle> faceGuard(&faces);
          if (v3_GetPolygonVolumeAllFace(volumes[v], &faceCount, &faces) == 0 && faceCount > 0)
            n += static_cast<std::uint64_t>(faceCount);
        }
      }
    }
    work[component] = n;
    total += n;
  }
  if (driver) driver->Run().progressTotal = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(total);
}

void LogBrepElementConversionError(GxHandle compRep, GxHandle brepElement, const char* kind, const char* name,
                                   long rc) {
  if (!brepElement) return;
  GxHandle element = nullptr;
  if (v3_GetElementFromBrepElement(brepElement, 1, &element) != 0 || !element) return;
  unsigned char type = 255;
  ax_GetElementType(brepElement, &type);
  long id = -1;
  ax_getidx(brepElement, &id);
  const char* k = kind ? kind : "";
  const char* n = name ? name : "";
  char line[1024];
  GxHandle model = nullptr;
  v3_GetModel(ax_GetModel(), &model);
  switch (type) {
    case 0: case 2: case 3: case 4: case 5: case 6: case 8: case 9: {
      GxHandle body = nullptr;
      if (!compRep || v3_GetCompRepVzt2Body(compRep, &body) != 0 || !body) ax_GetElementBody(brepElement, &body);
      long bodyId = -1;
      if (body) ax_getidx(body, &bodyId);
      std::snprintf(line, sizeof line, " failed to convert %s id=%5d, name=%s [body id=%5d], iRc=%5d\n", k,
                    static_cast<int>(id), n, static_cast<int>(bodyId), static_cast<int>(rc));
      GxHandle rep = compRep;
      if (!rep && body) v3_GetBodyVzt3CompRep(body, &rep);
      if (rep)
        LogCompRepError(rep, 8, 1, &element, line);
      else
        LogError(model, 8, 1, &element, line);
      break;
    }
    default:
      std::snprintf(line, sizeof line, " failed to convert %s id=%5d, name=%s, iRc=%5d\n", k, static_cast<int>(id),
                    n, static_cast<int>(rc));
      LogError(model, 14, 1, nullptr, line);
      break;
  }
}

void LogElementConversionError(GxHandle model, GxHandle element, const char* kind, const char* name, long rc) {
  if (!element) return;
  GxHandle element2 = nullptr;
  long id = -1;
  if (v3_GetElementVzt2Element(element, &element2) == 0 && element2) ax_getidx(element2, &id);
  char line[1024];
  std::snprintf(line, sizeof line, " failed to convert %s id=%5d, name=%s, iRc=%5d\n", kind ? kind : "",
                static_cast<int>(id), name ? name : "", static_cast<int>(rc));
  if (!model) v3_GetModel(ax_GetModel(), &model);
  LogError(model, 14, 1, &element, line);
}
