// The import driver object and its read road.
#include "NotConverted.h"
#include "STEP2GUX.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PontrelRunContext.h"
#include "S2GInputLimits.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/not_asked.h"
#include "stepkit/schema.h"
#include "stepkit/stepkit.h"
#include "wincompat/file.h"
#include "wincompat/locale.h"
#include "runtime/outfile.h"

namespace {

// Passes the reader's messages on and keeps the first errors, each with the line and the
// instance it was met at, so that a file that cannot be read says where and why.
class ReadErrors : public stepkit::Messages {
 public:
  explicit ReadErrors(stepkit::Messages& next) : next_(next) {}
  void report(stepkit::Severity severity, std::string_view context, std::string_view text) override {
    next_.report(severity, context, text);
    const bool notTaken = severity == stepkit::Severity::Warning && text.ends_with(stepkit::kValueReadAsUnset);
    if (severity < stepkit::Severity::Error && !notTaken) return;
    if (++(notTaken ? notTakenCount_ : count_) > kShown) return;
    std::string line(context);
    if (!line.empty()) line += ": ";
    line += text;
    (notTaken ? notTaken_ : lines_).push_back(std::move(line));
  }
  // WARNING lines for the values the reader could not take, and how many more there were: the
  // file's content the conversion does not get.
  void ShowValuesNotTaken() const {
    for (const std::string& line : notTaken_) ShowMessageLineF(STEP_MSG_WARNING, 0, "%s", line.c_str());
    if (notTakenCount_ > kShown)
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%zu more values not taken in reading input file", notTakenCount_ - kShown);
  }
  // ERROR lines for the errors kept, and how many more there were.
  void Log(GxHandle model) const {
    for (const std::string& line : lines_) LogError(model, 1, 0, nullptr, line.c_str());
    if (count_ > kShown) {
      const std::string more = std::to_string(count_ - kShown) + " more errors in reading input file";
      LogError(model, 1, 0, nullptr, more.c_str());
    }
  }

 private:
  static constexpr size_t kShown = 10;
  stepkit::Messages& next_;
  std::vector<std::string> lines_;
  size_t count_ = 0;
  std::vector<std::string> notTaken_;
  size_t notTakenCount_ = 0;
};

// Every design read, and the current one with them; a second call finds none.
void ReleaseDesigns(S2GRunContext& run) {
  try {
    run.currentDesign = nullptr;
    stepkit::DesignRegistry::instance().shutdown();
  } catch (...) {
  }
}
}  // namespace

// In the temporary folder (TMPDIR), never the current one: the current folder may be the user's
// work, read-only or small, and the copy of an input can be as large as its budget. Created
// exclusively under a name no one can foresee (a fixed or pid-based name could be planted as a
// link to another file), removed with `scratch` and on SIGINT/SIGTERM.
std::string S2G::MakeScratchCopy(runtime::OutputFile& scratch) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  return scratch.Create((folder / "stp2vzt.stp").string(), nullptr) ? scratch.TemporaryPath() : std::string();
}

stepkit::Messages& S2G::KitMessages() {
  if (STEPErrorReporter* reporter = GetSTEPErrorReporter()) return *reporter;
  static stepkit::NullMessages quiet;
  return quiet;
}

stepkit::Design* S2G::ReadDesign(S2GRunContext& run, const std::string& path, stepkit::Messages& messages,
                                  ExpansionBudget& budget) {
  std::unique_ptr<stepkit::Design> design;
  // Products are converted one at a time: a large file's design holds the values of the one
  // in hand.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  stepkit::ReadOptions options = run.readOptions;
  options.valuesOnDemand = !error && size >= run.knobs.valuesOnDemandFrom;
  options.pieceBytes = run.knobs.readPieceBytes;
  options.indexRun = run.knobs.readIndexRun;
  // Read on this thread: the threads of the run convert the parts, where they pay. In pieces
  // on eight threads the first pass took some twice the processor time of one (each piece's
  // instances and lists in pages faulted afresh, taken over and copied, the back references
  // laid out in chunks, each reference looked at twice) for half its wall time: at 3,000
  // parts 0.7 s of processor time more for 0.3 s less. Tests still cut files into pieces.
  if (!options.pieceBytes) options.threads = 1;
  options.budget = &budget.Reads();
  try {
    design = stepkit::read(path, options, messages);
  } catch (const std::exception& e) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception while reading %s: %s", path.c_str(), e.what());
    return nullptr;
  }
  // a file the reader had to repair is malformed: converting the rest would pass off a
  // partial model as the file's content
  if (!design || design->damaged()) {
    budget.RefuseForReads();
    return nullptr;
  }
  // Content of a type no schema holds (a misspelling, a vendor type) is not converted: said
  // once per type at any debug level.
  for (const auto& [type, count] : design->unknownTypes())
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Unknown entity type %s: %zu instance%s not converted", type.c_str(), count,
                     count == 1 ? "" : "s");
  stepkit::Design* kept = stepkit::DesignRegistry::instance().add(std::move(design));
  stepkit::DesignRegistry::instance().setCurrent(kept);
  run.currentDesign = kept;
  if (!run.pmiHeld) run.pmiHeld = S2G::DesignHoldsPmi(*kept);
  return kept;
}


STEP2GUX::STEP2GUX(const ov_TzStepToVztOpt& options)
    : Options(&options), Budget(S2G::ExpansionBudget::FromOptions(options), run_.input), OptionAccessor(&options) {
  run_.fixLoopTopologyLevel = options.FixLoopTopologyLevel;
  run_.fixLoopTopologyAuto = options.FixLoopTopologyAuto;
  stepkit::ReadOptions& hooks = run_.readOptions;
  hooks.threads = RunThreadsFor(options.Threads);
  // The neutral model is one per process: its threads are the run's.
  ax_SetModelThreads(int(hooks.threads));
  hooks.schemaHook = [this](stepkit::Design& design, const std::vector<std::string>& schemaNames) {
    return SchemaCheckCallback(run_, design, schemaNames);
  };
  hooks.progress = [this](size_t count) { return ReadProgressCallback(run_, true, static_cast<int32_t>(count)); };
  hooks.progressStep = 100;
}

STEP2GUX::~STEP2GUX() = default;

std::string STEP2GUX::SetUpInputPaths(const std::string& path) {
  // Where external files are looked for, and the native file name of the components: the
  // input made absolute, so that parts beside an assembly are found from any directory.
  const WcPathParts<std::string> parts = wcSplitPath(path);
  const bool uncPath = parts.dir.rfind("\\\\", 0) == 0;
  if (!parts.drive.empty() || uncPath || (!parts.dir.empty() && parts.dir[0] == '/')) {
    InputDirectory = parts.drive + parts.dir;
  } else {
    InputDirectory = wcCurrentDirectory() + "/" + parts.dir;
  }
  run_.inputFilePath = InputDirectory + parts.fname + parts.ext;
  // the file as stored, before any copy inflates it
  CountInput(path);
  return parts.fname.substr(0, ov::kMaxTextUtf8);
}

void STEP2GUX::CountInput(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) Budget.AddInput(size);
  // The import peaks where the last bodies are given back, with the model and the STEP
  // design's instances held together. Bodies of machined solids encode to some 0.28 of their
  // STEP text, so 3/10 keeps nearly all of them plain, none deflated and inflated again for the
  // file; kept plain they hold some 0.2 of the input more than deflated, which a model of
  // thousands of small parts, whose bodies are larger against their text, can still take.
  const uint64_t allowance = Budget.InputBytes() / 10 * 3;
  ax_SetModelKeptPlainBytes(allowance > SIZE_MAX ? SIZE_MAX : std::size_t(allowance));
}

// The file itself, or a scratch copy of it when two-byte text is converted or the run reads a
// renamed copy; the copy is firstCopy's.
void STEP2GUX::ChooseFileToRead(const std::string& path, runtime::OutputFile& firstCopy, std::string& fileToRead,
                                std::string& temporary, bool& temporaryUsed) {
  const int32_t twoByte = Options->DirectConvert2ByteCharacter;
  if (twoByte == 1) wcSetLocaleCType("japanese");
  if (twoByte == 0 && !Options->ReadRenamedStepFile) {
    fileToRead = path;
  } else {
    temporary = S2G::MakeScratchCopy(firstCopy);
    bool copied = false;
    if (!temporary.empty() && twoByte != 0) {
      std::string local = STEPUtil::ConvertUtf8ToAnsi(path.c_str());
      copied = STEPUtil::CopyStepFile(local.c_str(), temporary.c_str(), Budget.Reads()) == 0;
    }
    if (!temporary.empty() && !copied && Options->ReadRenamedStepFile) {
      std::error_code error;
      copied = std::filesystem::copy_file(path, temporary, std::filesystem::copy_options::overwrite_existing, error) &&
               !error;
    }
    if (copied) {
      fileToRead = temporary;
      temporaryUsed = true;
    } else {
      firstCopy.Discard();
      ax_ShowMessageInStatusLog(twoByte != 0
                                    ? "Fail to read copied file, so 2byte character may not be converted soundly."
                                    : "Fail to rename STEP file, so read base specified STEP file.");
      fileToRead = path;
    }
  }
}

// The design read from the file, else from a fresh copy of it (secondCopy's); null, with the
// result set, when neither reads.
stepkit::Design* STEP2GUX::ReadInputDesign(const std::string& fileToRead, runtime::OutputFile& secondCopy,
                                           std::string& temporary, bool& temporaryUsed, long& result) {
  stepkit::Design* design = nullptr;
  struct stat status;
  if (::stat(fileToRead.c_str(), &status) != 0 || ::access(fileToRead.c_str(), R_OK) != 0) {
    LogError(ModelHandle, 0, 0, nullptr, "Cannot open input file");
    result = READ_INPUT_NOT_OPENED;
  } else {
    ReadErrors errors(S2G::KitMessages());
    design = S2G::ReadDesign(run_, fileToRead, errors, Budget);
    // a second try through a fresh copy, which also undoes a zipped or oddly encoded file; none
    // for a file past its budget, which a copy would only spend again
    if (!design && !run_.input.Refused()) {
      temporary = S2G::MakeScratchCopy(secondCopy);
      if (!temporary.empty() && STEPUtil::CopyStepFile(fileToRead.c_str(), temporary.c_str(), Budget.Reads()) == 0) {
        temporaryUsed = true;
        design = S2G::ReadDesign(run_, temporary, S2G::KitMessages(), Budget);
      } else {
        secondCopy.Discard();
      }
    }
    if (design && !temporaryUsed) errors.ShowValuesNotTaken();
    if (!design) {
      // what the reader met in the file as given, not in the copy
      errors.Log(ModelHandle);
      LogError(ModelHandle, 1, 0, nullptr, "Error in reading input file");
      result = READ_FAILED;
    }
  }
  return design;
}

// The selected entities, or the top products, of a design within the limits on the input.
void STEP2GUX::TranslateDesign(stepkit::Design* design, const std::string& baseName, long& result) {
  S2G::InputLimits limits;
  limits.maxOccurrences = Budget.OccurrencesLeft();
  run_.input.SetGeometryLimit(limits.maxGeometryDepth);
  // a structure past the limits is refused before the recursive conversion meets it
  const bool withinLimits = S2G::CheckProductStructure(run_.input, *design, limits);
  try {
    if (withinLimits && !Options->EntityID.empty()) {
      if (!LoadSelectedEntities(Options->EntityID, baseName.c_str())) {
        // an empty model is no answer to a selection
        LogError(ModelHandle, 1, 0, nullptr,
                 "None of the selected entities could be converted: no face, shell, solid, curve or surface "
                 "of a geometric set has the numbers given");
        result = READ_FAILED;
      }
    } else if (withinLimits) {
      ConvertTopProducts(baseName.c_str());
      ReportMappedItemLayers(*design);
      // The setting is a filter on product names: one that names no product leaves an empty model.
      if (run_.externalFileStack.size() <= 1 && ProductsNamed == 0 && ProductsNotNamed > 0)
        ShowMessageLineF(STEP_MSG_WARNING, 0,
                         "ConvertStepProductName=\"%s\" names none of the %ld products of the file: none was "
                         "converted (the setting converts only the product of that name; leave it empty to "
                         "convert them all)",
                         Options->ConvertStepProductName, ProductsNotNamed);
      // Content of types no converter looked for, said once per type: a kind the import
      // does not take, rather than silence.
      for (const auto& [type, count] : stepkit::rootsNotAskedFor(*design))
        ShowMessageLineF(STEP_MSG_INFO, 0, "%zu instance%s of %s not converted", count, count == 1 ? "" : "s",
                         type.c_str());
    }
  } catch (const std::exception& e) {
    // the model is incomplete: never report it as a success
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in STEP2GUX::ReadStep: %s", e.what());
    LogError(ModelHandle, 1, 0, nullptr, "Error in converting input file");
    result = READ_FAILED;
  }
}

// The product structure, its placements and its units, read by the converting thread at every
// product while the workers convert the parts: their values parsed now, on every thread, rather
// than there one by one from the file, a part's text a page or more apart from the next's (a
// fifth of that thread's time in a large assembly). Within a sixteenth of the file. The kernel
// is mapped meanwhile, once the threads are made: a thread made while it maps waits for it.
void STEP2GUX::HoldProductStructure(stepkit::Design& design) {
  static const std::vector<stepkit::Design::HeldType> kStructure = {
      {stepkit::entity::product_definition_relationship},
      {stepkit::entity::product},
      {stepkit::entity::product_definition_formation},
      {stepkit::entity::product_definition},
      {stepkit::entity::product_definition_shape},
      {stepkit::entity::shape_definition_representation},
      {stepkit::entity::context_dependent_shape_representation},
      {stepkit::entity::representation_relationship},
      {stepkit::entity::shape_representation},
      {stepkit::entity::global_unit_assigned_context},
      {stepkit::entity::global_uncertainty_assigned_context},
      {stepkit::entity::named_unit},
      {stepkit::entity::uncertainty_measure_with_unit},
      // the placements an assembly's transformations name, and their points and directions
      {stepkit::entity::item_defined_transformation, 2}};
  design.holdValues(kStructure, PartJobThreads(), size_t(Budget.InputBytes() / 16), {});
}

// A design read: its header and systems, its translation, then, with its entities given back,
// the summary and the healing of the bodies.
void STEP2GUX::ConvertDesign(stepkit::Design* design, const std::string& baseName, long& result) {
  design->buildBackRefs();
  CountEntityTypes(design);
  HoldProductStructure(*design);
  run_.fixedMainMeter = -1;
  AnalyseStepHeader();

  int32_t source = 100, target = 100;
  ax_ParseProductID(Options->ProductId, &source, &target);
  ax_SetSourceSystem(198);
  ax_SetTargetSystem(target);
  ax_SetDefaultTolerance();
  ReportMessage("Translating", 1, "started translation...");

  TranslateDesign(design, baseName, result);
  // the whole model is made: what it took, the last products and placements included
  if (!run_.input.Refused()) Budget.MemoryWithinNow();

  // Values read since the first pass came from the file as it is now: a change made at any time
  // since it was opened, even one that kept its size and time stamp, may have mixed two files.
  if (design->fileChanged())
    run_.input.Refuse("The input file " + design->path.string() +
                      " changed while it was converted (its size or times of change moved); the file is not "
                      "converted");
  if (design->damaged() || run_.input.Refused()) {
    // values read again found the file changed under the import
    LogError(ModelHandle, 1, 0, nullptr, "Error in reading input file");
    result = READ_FAILED;
  }
  // Nothing after the translation reads the file's entities: they go before the last bodies
  // are encoded and healed, which is where a small file's import peaks.
  design = nullptr;
  ReleaseDesigns(run_);
  if (run_.knobs.importReleasesBodies) ax_ReleaseBody(nullptr);  // the last parts' bodies, waiting for company
  ReadProgressCallback(run_, false, run_.totalEntityCount);
  ShowTranslatedPercent(75);
  ReportMessage("Translating", 1, "finished translation");
  ax_ShowMessageInStatusLog("End of reading STEP file.");
  ax_SetModelUnit(ax_GetModel(), 1.0);
  ReportBodySummary();
  ShowTranslatedPercent(80);

  // a refused input is not written: nothing to heal
  if (!run_.input.Refused() && PostProcessHealing() != 0) {
    LogError(ModelHandle, 8, 0, nullptr, "Error in PostProcess Healing !!");
    result = READ_HEALING_FAILED;
  }
  ShowTranslatedPercent(90);
}

long STEP2GUX::ReadStep(const std::string& path) {
  ax_ShowMessageInStatusLog("Start of reading STEP file.");
  if (run_.externalFileStack.empty()) {
    ResetNotConvertedReports();
    Budget.Reset();
  }
  run_.input.Clear();
  run_.externalFileStack.push_back(path);
  const std::string baseName = SetUpInputPaths(path);

  // which file to read
  std::string fileToRead;
  bool temporaryUsed = false;
  std::string temporary;
  runtime::OutputFile firstCopy, secondCopy;
  ChooseFileToRead(path, firstCopy, fileToRead, temporary, temporaryUsed);

  long result = v3_GetModel(ax_GetModel(), &ModelHandle);
  if (result != 0 || !ModelHandle) return result != 0 ? result : READ_FAILED;

  if (!wcIsRegularFile(fileToRead.c_str())) {
    LogError(ModelHandle, 0, 0, nullptr, "Input file is not found");
    return READ_INPUT_NOT_FOUND;
  }
  stepkit::Design* design = ReadInputDesign(fileToRead, secondCopy, temporary, temporaryUsed, result);
  if (design) ConvertDesign(design, baseName, result);

  // A debugging run keeps the copy it read, as stp2vzt.stp in the current folder.
  if (temporaryUsed && Options->DebugLevel >= 3) (secondCopy.IsOpen() ? secondCopy : firstCopy).Commit(nullptr);
  firstCopy.Discard();
  secondCopy.Discard();
  ReleaseDesigns(run_);
  return result;
}

namespace {

// Whether a type of the design's counts (one entity, or the leaves of a complex instance joined
// by "_and_", which entity names hold too) is, or has a leaf that is, one of the kinds.
bool TypeNameIsa(std::string_view name, std::span<const stepkit::EntityName> kinds) {
  const stepkit::Schema& schema = stepkit::Schema::merged();
  if (const stepkit::EntityDef* entity = schema.entity(name)) {
    for (stepkit::EntityName kind : kinds)
      if (entity->isa(kind)) return true;
    return false;
  }
  static constexpr std::string_view kAnd = "_and_";
  for (size_t at = name.find(kAnd); at != std::string_view::npos; at = name.find(kAnd, at + 1)) {
    const stepkit::EntityDef* leaf = schema.entity(name.substr(0, at));
    if (!leaf) continue;
    for (stepkit::EntityName kind : kinds)
      if (leaf->isa(kind)) return true;
    if (TypeNameIsa(name.substr(at + kAnd.size()), kinds)) return true;
  }
  return false;
}

// "<key> is off (<where>); <what turns it on> reads them", naming the source that turned the
// switch off: turned on elsewhere, the environment would still turn it off again.
std::string SwitchOffText(const char* key, const char* variable, ov_TzStepToVztOpt::SettingSource source) {
  const std::string k = key, v = variable;
  switch (source) {
    case ov_TzStepToVztOpt::SettingSource::Environment:
      return k + " is off (" + v + " in the environment); " + v + "=1 reads them";
    case ov_TzStepToVztOpt::SettingSource::ConfigurationFile:
      return k + " is off (" + k + " in section [STEP2VZT] of the configuration file); " + k + "=1 there reads them";
    case ov_TzStepToVztOpt::SettingSource::Default:
      break;
  }
  return k + " is off (the default); " + k + "=1 in section [STEP2VZT] of the configuration file (-c) reads them";
}

}  // namespace

// PMI and saved views are off by default: a file that holds some and a run that reads none of
// it says so, with the setting that would read it.
void STEP2GUX::ReportLeftOutContent(const std::map<std::string, long>& typeCounts) const {
  // by the schema's kinds, not by their names: a unit's dimensional_exponents is no dimension,
  // a flatness_tolerance is a geometric tolerance
  static const stepkit::EntityName kSemantic[] = {stepkit::entity::geometric_tolerance,
                                                  stepkit::entity::dimensional_location,
                                                  stepkit::entity::dimensional_size, stepkit::entity::datum_feature};
  static const stepkit::EntityName kCallout[] = {stepkit::entity::draughting_callout};
  static const stepkit::EntityName kCamera[] = {stepkit::entity::camera_model_d3};
  long callouts = 0, semantic = 0, cameras = 0;
  for (const auto& [name, count] : typeCounts) {
    if (TypeNameIsa(name, kCallout)) callouts += count;
    if (TypeNameIsa(name, kSemantic)) semantic += count;
    if (TypeNameIsa(name, kCamera)) cameras += count;
  }
  char text[512];
  if (callouts + semantic > 0 && !OptionAccessor.IsConvertAnyPmi()) {
    std::snprintf(text, sizeof text, "PMI not read: the file holds %ld annotations and %ld semantic PMI items and %s",
                  callouts, semantic,
                  SwitchOffText("XConvertPMI", "ORV_STEP2_CONVERT_PMI", Options->XConvertPMISource).c_str());
    ReportLeftOut("PMI", text);
  }
  if (cameras > 0 && !Options->XConvertView) {
    std::snprintf(text, sizeof text, "Saved views not read: the file holds %ld cameras and %s", cameras,
                  SwitchOffText("XConvertView", "ORV_STEP2_CONVERT_VIEW", Options->XConvertViewSource).c_str());
    ReportLeftOut("Saved views", text);
  }
}

void STEP2GUX::CountEntityTypes(stepkit::Design* design) {
  if (!design) return;
  run_.totalEntityCount = run_.productCount = run_.faceCount = run_.edgeCount = 0;
  run_.orientedEdgeCount = run_.vertexCount = 0;
  run_.productsDone = run_.facesDone = run_.edgesDone = run_.loopsDone = run_.verticesDone = 0;
  std::map<std::string, long> table;
  for (const auto& [typeName, count] : design->typeCounts()) {
    std::string name = typeName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int32_t n = static_cast<int32_t>(count);
    table.emplace(name, n);
    if (name == "product" || name == "prdct")
      run_.productCount += n;
    else if (name == "advanced_face" || name == "advfc" || name == "face" || name == "poly_loop" || name == "plylp")
      run_.faceCount += n;
    else if (name == "edge_curve" || name == "edgcrv" || name == "trimmed_curve" || name == "trmcrv")
      run_.edgeCount += n;
    else if (name == "oriented_edge" || name == "ornedg")
      run_.orientedEdgeCount += n;
    else if (name == "vertex" || name == "vertex_point" || name == "vrtpnt")
      run_.vertexCount += n;
    run_.totalEntityCount += n;
  }
  if (run_.externalFileStack.size() <= 1) ReportLeftOutContent(table);
  char line[512];
  std::snprintf(line, sizeof line, "\tNumber of STEP entity types = %ld, Total entity count = %ld",
                static_cast<long>(table.size()), static_cast<long>(run_.totalEntityCount));
  ReportMessage("Preview", 1, line);
  ReportMessage("Preview", 1, "");
  for (const auto& [name, count] : table) {
    std::snprintf(line, sizeof line, "\t%ld \t%s", count, name.c_str());
    ReportMessage("Preview", 1, line);
  }
  ReportMessage("Preview", 1, "");
}

void STEP2GUX::ReportBodySummary() {
  if (Options->DebugLevel < 1) return;
  GxHandle model = ax_GetModel();
  GxHandle first = nullptr;
  if (!model || ax_GetModelFirstBody(model, &first) != 0) return;
  char line[600];
  long bodies = 0;
  for (GxHandle body = first; body; body = ax_GetBodyNext(body)) {
    ++bodies;
    char name[256] = "";
    long bodyId = 0;
    ax_GetBodyName(body, name);
    ax_getidx(body, &bodyId);
    std::snprintf(line, sizeof line, "Body Name=%s, Body ID=%ld", name, bodyId);
    ax_ShowMessageString(STEP_MSG_INFO, 1, line);
    long volumes = 0, closedTotal = 0, openTotal = 0;
    GxHandle firstVolume = nullptr;
    if (ax_GetBodyFirstVolume(body, &firstVolume) == 0 && firstVolume) {
      GxHandle volume = firstVolume;
      do {
        ++volumes;
        long volumeId = 0;
        ax_getidx(volume, &volumeId);
        std::snprintf(line, sizeof line, "\tVolume ID = %ld", volumeId);
        ax_ShowMessageString(STEP_MSG_INFO, 1, line);
        long closed = 0, open = 0;
        GxHandle firstShell = nullptr;
        if (ax_GetVolFirstShell(volume, &firstShell) == 0 && firstShell) {
          GxHandle shell = firstShell;
          do {
            int flag = -1;
            ax_GetShellOpenClose(shell, &flag);
            if (flag == 1) ++closed;
            else if (flag == 0) ++open;
            GxHandle next = nullptr;
            if (ax_GetShellNextInVolume(shell, &next) != 0) break;
            shell = next;
          } while (shell && shell != firstShell);
        }
        std::snprintf(line, sizeof line, "\t\tNumber of Closed Shells = %ld", closed);
        ax_ShowMessageString(STEP_MSG_INFO, 1, line);
        std::snprintf(line, sizeof line, "\t\tNumber of Open Shells = %ld", open);
        ax_ShowMessageString(STEP_MSG_INFO, 1, line);
        closedTotal += closed;
        openTotal += open;
        GxHandle next = nullptr;
        if (ax_GetVolNextInBody(volume, &next) != 0) break;
        volume = next;
      } while (volume && volume != firstVolume);
    }
    std::snprintf(line, sizeof line,
                  "\tSummary for body%ld \"%s\": Volume Count=%ld, Closed Shell Count=%ld, Open Shell Count=%ld",
                  bodyId, name, volumes, closedTotal, openTotal);
    ax_ShowMessageString(STEP_MSG_INFO, 1, line);
  }
  std::snprintf(line, sizeof line, "Total Number of Bodies = %ld", bodies);
  ax_ShowMessageString(STEP_MSG_INFO, 1, line);
}
