// The translator class: construction, logs, file checks and the two translation drivers.
#include "Pontrel.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "PontrelModelOps.h"
#include "PontrelRunContext.h"
#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux_env.h"
#include "gux_log.h"
#include "gux_v3.h"
#include "lumo_kernel.h"
#include "wincompat/crt.h"
#include "wincompat/locale.h"
#include "wincompat/module.h"
#include "runtime/outfile.h"

namespace {

// Pontrel::ReadStep and WriteStep add this to a driver result that is not 0, so that callers tell
// the driver's codes from their own.
constexpr long kDriverResultOffset = 1000;
// The run needed the geometry kernel module and could not load it: what needed it (measures,
// tessellation, measured healing) is missing from a result that is otherwise whole.
constexpr long kKernelMissing = 200;
// Bodies of the neutral file left empty (a damaged file): the STEP file written lacks them.
constexpr long kContentLost = 210;

long KernelMissingResult(const char* what) {
  if (!lmKernelMissing()) return 0;
  ShowMessageLineF(STEP_MSG_ERROR, 0, "%s is incomplete: the geometry kernel module could not be loaded", what);
  return kKernelMissing;
}

GxHandle Model3() {
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  return model3;
}

const char* LocaleNameOfLanguage(unsigned primary) {
  switch (primary) {
    case 1: return "arabic";
    case 4: return "chinese";
    case 5: return "czech";
    case 6: return "danish";
    case 7: return "german";
    case 8: return "greek";
    case 9: return "english";
    case 10: return "spanish";
    case 11: return "finnish";
    case 12: return "french";
    case 14: return "hungarian";
    case 15: return "icelandic";
    case 16: return "italian";
    case 17: return "japanese";
    case 18: return "korean";
    case 19: return "dutch";
    case 20: return "norwegian";
    case 21: return "polish";
    case 22: return "portuguese";
    case 25: return "russian";
    case 27: return "slovak";
    case 29: return "swedish";
    case 31: return "turkish";
    default: return nullptr;
  }
}

void ApplyDebugLevel(int level) {
  ax_stdbfg(level);
  if (level > 3)
    if (STEPErrorReporter* r = GetSTEPErrorReporter()) r->SetQuiet(false);
}

// Name the import writes to: a name whose extension is neither vzt nor qelt gets ".qelt".
std::string ImportTestName(const std::string& output) {
  std::size_t sep = output.find_last_of('\\');
  if (sep == std::string::npos) sep = output.find_last_of('/');
  if (sep == std::string::npos) sep = output.find_last_of(':');
  std::string name = sep == std::string::npos ? output : output.substr(sep + 1);
  std::size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (dot != std::string::npos && (_stricmp(ext.c_str(), "vzt") == 0 || _stricmp(ext.c_str(), "qelt") == 0))
    return output;
  return output + ".qelt";
}

// True when the file can be written: an existing regular file, or a new name in a folder that
// takes new files. Nothing is created or changed here: the output is written to a temporary and
// moved into place only when complete.
bool CanWrite(const std::string& path) {
  if (path.empty() || path.back() == '/') return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Why CanWrite said no, as the system says it.
std::string WhyNotWritable(const std::string& path) {
  if (path.empty()) return "no name";
  if (path.back() == '/') return std::strerror(EISDIR);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "cannot be written";
}

// A run of its own, with the settings and knobs in force where it is made.
std::unique_ptr<PontrelRunContext> NewRun() {
  auto run = std::make_unique<PontrelRunContext>();
  run->settings = CurrentPontrelRun().settings;
  run->knobs = CurrentPontrelRun().knobs;
  return run;
}

}  // namespace

Pontrel::Pontrel(const char* reportLogName, __tag_ax_process_type__ processType, bool part28, _time_log_info& timeLog,
                 long defaultLayer, bool convertLayer, bool convertVisibility, bool convertLineType,
                 bool convertLineWidth, long characterMode, const char* schemaPath)
    : run_(NewRun()),
      binding_(std::make_unique<PontrelRunBinding>(*run_)),
      progressShared_(false),
      xmlLogOpen_(false),
      processType_(processType),
      reportLog_(nullptr) {
  (void)timeLog;
  (void)part28;       // every format of the data layer is always available
  (void)schemaPath;   // the schemas are compiled into the data layer
  DefaultLayer(defaultLayer);
  ConvertLayer(convertLayer);
  ConvertVisibility(convertVisibility);
  ConvertLineType(convertLineType);
  ConvertLineWidth(convertLineWidth);
  Read1byteEncodedCharMode(characterMode);

  SetSTEPErrorReporter(new STEPErrorReporter());
  STEPErrorReporter* reporter = GetSTEPErrorReporter();
  reporter->SetLogFileName(reportLogName);
  reporter->SetLogFileEnabled(false);
  reporter->SetQuiet(true);
  reporter->SetExitSeverity(4);

  if (const char* name = LocaleNameOfLanguage(PRIMARYLANGID(GetUserDefaultLangID()))) wcSetLocaleCType(name);

  ax_RegisterWarningCallback(ax_GetModel(), KernelWarningCallback, nullptr);
  ax_SetFuncShowMessageString(ShowMessageLine);
}

Pontrel::~Pontrel() {
  const PontrelRunBinding bound(*run_);
  if (xmlLogOpen_) {
    ax_LogEndTime();
    ax_LogWriteAllStoredInfo();
    ax_LogTerminate();
    xmlLogOpen_ = false;
  }
  if (progressShared_) {
    ax_EndShareProgressInfoFromKernelSide();
    progressShared_ = false;
  }
  ax_TerminateStatusLogFile();
  ax_clrall();
  ShowRepeatedMessageCounts();
  CloseReportLog();
  delete GetSTEPErrorReporter();
  SetSTEPErrorReporter(nullptr);
  PontrelSettings::SetErrorsIntoModel(false);
}

void Pontrel::InitializeLog(const char* xmlLogName, const char* reportLogName, const std::string& stepPath,
                            __tag_ax_process_type__ processType) {
  const PontrelRunBinding bound(*run_);
  int rc = -1;
  if (xmlLogName != nullptr && *xmlLogName != '\0') rc = ax_LogInitialize(xmlLogName, processType, 1, 1);
  ax_LogStartTime();
  if (xmlLogName != nullptr && *xmlLogName != '\0' && rc != 0)
    ShowMessageLineF(STEP_MSG_WARNING, 0, "XML log file \"%s\" cannot be written (%s): the run goes on without it",
                     xmlLogName, WhyNotWritable(STEPUtil::ConvertUtf8ToAnsi(xmlLogName)).c_str());
  if (rc == 0) {
    xmlLogOpen_ = true;
    if (GetSTEPErrorReporter() != nullptr) PontrelSettings::SetErrorsIntoModel(true);
  }
  char module[ov::kTextField] = {};
  GetModuleFileNameA(nullptr, module, ov::kMaxText);
  ax_LogModuleName(module);
  ax_SetModelProductVer(ax_GetModel(), 11, 0, 0, 5);
  if (GxHandle model3 = Model3()) v3_SetModelNativeFileName(model3, stepPath.c_str());
  ax_LogOutputNativeFileName(stepPath.c_str());

  if (reportLogName != nullptr && *reportLogName != '\0') {
    CloseReportLog();
    std::string local = STEPUtil::ConvertUtf8ToAnsi(reportLogName);
    // Written beside its name and moved into place when the run ends: an existing file of that
    // name (or a link planted there) is never written through.
    auto file = std::make_unique<runtime::OutputFile>();
    std::string refused;
    if (file->Create(local, &refused) && file->Stream()) {
      reportLogFile_ = std::move(file);
      reportLog_ = reportLogFile_->Stream();
    }
    if (reportLog_ != nullptr) {
      PontrelSettings::SetReportLog(reportLog_);
      if (STEPErrorReporter* r = GetSTEPErrorReporter()) r->SetLogStream(reportLog_);
    } else {
      const int error = errno;
      std::fprintf(stdout, "Error opening Log file %s\n", reportLogName);
      std::fflush(stdout);
      ShowMessageLineF(STEP_MSG_WARNING, 0, "Log file \"%s\" cannot be written (%s): messages go to the console",
                       reportLogName, error == EINVAL && !refused.empty() ? refused.c_str() : std::strerror(error));
    }
  }
}

// The log of a run is kept whatever the run's outcome.
void Pontrel::CloseReportLog() {
  if (reportLog_ == nullptr) return;
  if (STEPErrorReporter* r = GetSTEPErrorReporter())
    if (r->LogStream() == reportLog_) r->SetLogStream(nullptr);
  PontrelSettings::SetReportLog(nullptr);
  reportLog_ = nullptr;
  reportLogFile_->Commit(nullptr);
  reportLogFile_.reset();
}

long Pontrel::CheckFileStatus(const std::string& input, const std::string& output,
                              __tag_ax_process_type__ processType) {
  const PontrelRunBinding bound(*run_);
  if (!input.empty()) {
    std::string local = STEPUtil::ConvertUtf8ToAnsi(input.c_str());
    std::FILE* f = std::fopen(local.c_str(), "r");
    struct stat st {};
    bool isDirectory = f != nullptr && ::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (f != nullptr) std::fclose(f);
    const int error = f == nullptr ? errno : EISDIR;
    if (f == nullptr || isDirectory) {
      LogError(Model3(), 0, 0, nullptr, "Cannot open input file");
      ShowMessageLineF(STEP_MSG_ERROR, 0, "Input file \"%s\": %s", input.c_str(), std::strerror(error));
      return 140;
    }
  }
  if (!output.empty()) {
    std::string test = processType == AX_PROCESS_STEP2GUX ? ImportTestName(output) : output;
    if (!CanWrite(STEPUtil::ConvertUtf8ToAnsi(test.c_str()))) {
      LogError(Model3(), 5, 0, nullptr, "Cannot open output file");
      const std::string local = STEPUtil::ConvertUtf8ToAnsi(test.c_str());
      ShowMessageLineF(STEP_MSG_ERROR, 0, "Output file \"%s\": %s", test.c_str(), WhyNotWritable(local).c_str());
      return 240;
    }
  }
  return 0;
}

void Pontrel::StartProgressSharing(const char* name) {
  if (name == nullptr || *name == '\0') return;
  progressShared_ = true;
  ax_StartShareProgressInfoFromKernelSide(name);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(0);
}

long Pontrel::WriteStep(const std::string& output, const ov_TzVztToStepOpt& options, _time_log_info& timeLog) {
  const PontrelRunBinding bound(*run_);
  PontrelModelOps& ops = ActivePontrelModelOps();
  if (!run_->threads) run_->threads = ResolveRunThreads(options.Threads);  // no ReadVzt before
  ApplyDebugLevel(options.DebugLevel);
  StartProgressSharing(options.ProgressShareName);
  long pending = 0;
  if ((options.AnalyticSurface & 1) == 0) {
    double tolerances[3] = {0.0, 0.0, 0.0};
    ax_GetTol(tolerances);
    if (ops.ModifyPlaneSizeAll(tolerances) != 0) {
      ax_ShowMessageString(STEP_MSG_ERROR, 0, "ax_ModifyPlaneSizeAll");
      pending = 100;
    }
  }
  if (options.ConvertViewOwnerRule) ops.ChangeCameraAndCaptureOwnerFromModelIntoEachComponent();

  long r = ops.RunExportDriver(output, options, timeLog);
  if (r != 0) {
    long result = r + kDriverResultOffset;
    char text[64];
    std::snprintf(text, sizeof text, "zQuillTool.WriteStep iRc=%ld", result);
    LogError(Model3(), 8, 0, nullptr, text);
    ShowMessageLineF(STEP_MSG_ERROR, 0, "The STEP file %s was not written (result %ld); the messages above say why",
                     output.c_str(), result);
    return result;
  }
  if (pending == 0 && run_->contentLost > 0) {
    ShowMessageLineF(STEP_MSG_ERROR, 0,
                     "The STEP file %s is incomplete: %ld bodies of the neutral file were lost (named above)",
                     output.c_str(), run_->contentLost);
    pending = kContentLost;
  }
  return pending != 0 ? pending : KernelMissingResult("The STEP file");
}

long Pontrel::ReadStep(const std::string& input, const ov_TzStepToVztOpt& options) {
  const PontrelRunBinding bound(*run_);
  run_->threads = ResolveRunThreads(options.Threads);  // the import's, resolved once as it begins
  ApplyDebugLevel(options.DebugLevel);
  PontrelSettings::SetTextEncoding(options.UseLegacyEncoding);
  StartProgressSharing(options.ProgressShareName);
  long r = ActivePontrelModelOps().RunImportDriver(input, options);
  return r != 0 ? r + kDriverResultOffset : KernelMissingResult("The translated model");
}

long Pontrel::WriteVztStatistics(const std::string& input, const ov_TzStepToVztOpt& options) {
  const PontrelRunBinding bound(*run_);
  if (!options.ExportCAxIFStatistics) return 0;
  return ActivePontrelModelOps().WriteStatistics(input, options) != 0 ? 10 : 0;
}

// ---- settings of the run ----

void Pontrel::ConvertLayer(bool on) { run_->settings.convertLayer = on; }
void Pontrel::ConvertLineType(bool on) { run_->settings.convertLineType = on; }
void Pontrel::ConvertLineWidth(bool on) { run_->settings.convertLineWidth = on; }
void Pontrel::ConvertVisibility(bool on) { run_->settings.convertVisibility = on; }
void Pontrel::DefaultLayer(long layer) { run_->settings.defaultLayer = layer < 0 ? -1 : layer; }
void Pontrel::Read1byteEncodedCharMode(long mode) { run_->settings.characterMode = mode; }
bool Pontrel::IsConvertLayer() const { return run_->settings.convertLayer; }
bool Pontrel::IsConvertLineType() const { return run_->settings.convertLineType; }
bool Pontrel::IsConvertLineWidth() const { return run_->settings.convertLineWidth; }
bool Pontrel::IsConvertVisibility() const { return run_->settings.convertVisibility; }
long Pontrel::DefaultLayer() const { return run_->settings.defaultLayer; }
long Pontrel::IsRead1byteEncodedCharMode() const { return run_->settings.characterMode; }
