// Neutral-file reading (export side) and writing (import side).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "AxFreeGuard.h"
#include "Pontrel.h"
#include "PontrelModelOps.h"
#include "PontrelRunContext.h"
#include "PontrelSettings.h"
#include "ProgressLine.h"
#include "ReportMessageInternal.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_camera.h"
#include "gux_env.h"
#include "gux_log.h"
#include "gux_v3.h"
#include "kestor.h"
#include "stepkit/schema.h"
#include "wincompat/crt.h"
#include "runtime/exec.h"
#include "runtime/memory.h"

namespace {

constexpr int kStepSystemId = 198;

// Assemblies among the components of the model's top occurrence trees.
std::vector<GxHandle> TopAssemblies(GxHandle model3) {
  std::vector<GxHandle> result;
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_CollectModelTopComponentOccTree(model3, &count, &trees) != 0 || trees == nullptr) return result;
  for (int i = 0; i < count; ++i) {
    GxHandle component = nullptr;
    int type = 0;
    if (v3_GetOccTreeComponent(trees[i], &component) == 0 && component != nullptr &&
        v3_GetComponentType(component, &type) == 0 && type == V3_COMPONENT_ASSEMBLY)
      result.push_back(component);
  }
  return result;
}

// File-name part of a path without directory and extension.
std::string BaseName(const std::string& path) {
  std::size_t sep = path.find_last_of("\\/");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  std::size_t colon = name.find(':');
  if (sep == std::string::npos && colon != std::string::npos) name = name.substr(colon + 1);
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The extension of an output name with its dot, or "" when it has none: a '.' counts only
// after the last '\' (or, without one, the last '/').
std::string OutputExtension(const std::string& output) {
  std::size_t sep = output.find_last_of('\\');
  if (sep == std::string::npos) sep = output.find_last_of('/');
  std::size_t dot = output.find_last_of('.');
  if (dot == std::string::npos) return {};
  if (sep != std::string::npos && dot < sep) return {};
  return output.substr(dot);
}

std::string Stem(const char* stem, const std::string& what) {
  std::string text = stem;
  std::size_t first = text.find("%s");
  if (first != std::string::npos) text.replace(first, 2, "kestor");
  std::size_t second = text.find("%s");
  if (second != std::string::npos) text.replace(second, 2, what);
  return text;
}

}  // namespace

long Pontrel::RunPmiOptimization(const ov_TzVztToStepOpt& options) {
  static const char* const kContext = "Pontrel::ReadVzt";
  try {
    auto getCreator = reinterpret_cast<kestor::GetPolicyCreatorImplFunc>(LoadPmiPluginFunction("GetPolicyCreatorImpl"));
    if (getCreator == nullptr) return 0;
    kestor::PolicyCreator* creator = getCreator();
    if (creator == nullptr) return 0;
    creator->SetTarget(kStepSystemId);
    if (options.PmiOptimizationPolicyFile[0] != '\0') creator->SetPolicyFile(options.PmiOptimizationPolicyFile);
    auto getOptimizer = reinterpret_cast<kestor::GetOptimizerImplFunc>(LoadPmiPluginFunction("GetOptimizerImpl"));
    if (getOptimizer == nullptr) return 0;
    kestor::Optimizer* optimizer = getOptimizer();
    if (optimizer == nullptr) return 0;
    optimizer->SetPolicy(creator->GetPolicy());
    optimizer->Optimize();
  } catch (const kestor::ConfigurationError& e) {
    // This one ends the read, so it is shown as an error.
    ReportMessageWithSeverity(
        kContext, 4, 3, Stem("%s: VztOptimization for PMI was failed. Invalid configuration. (%s)", e.what()));
    return 10;
  } catch (const kestor::Error& e) {
    ReportMessage(kContext, 0,
                  Stem("%s: VztOptimization for PMI was failed. Optimizer error. (%s) Ignored.", e.what()).c_str());
  } catch (const std::exception& e) {
    ReportMessage(kContext, 0, Stem("%s: VztOptimization for PMI was failed. (%s) Ignored.", e.what()).c_str());
  } catch (...) {
    ReportMessage(kContext, 0, Stem("%s: VztOptimization for PMI was failed. (%s) Ignored.", "").c_str());
  }
  return 0;
}

long Pontrel::ReadVzt(const std::string& input, const std::string& output, ov_TzVztToStepOpt& options,
                      long* targetSystem, _time_log_info& timeLog) {
  const PontrelRunBinding bound(*run_);
  PontrelModelOps& ops = ActivePontrelModelOps();
  GxHandle model3 = nullptr;
  if (v3_GetModel(ax_GetModel(), &model3) != 0 || model3 == nullptr) {
    ax_ShowMessageString(STEP_MSG_ERROR, 0, "v3_GetModel");
    return 501;
  }
  // The export's threads, resolved once here as its run begins.
  run_->threads = ResolveRunThreads(options.Threads);
  // The bodies the preparation loads are decoded ahead on the model's threads: the run's from the
  // read on, as in the export driver.
  ax_SetModelThreads(int(run_->threads));
  SetModelHelpers(ExportSharesFor(run_->threads, run_->knobs.exportVolumeWorkers));
  // The export's first design builds the STEP dictionary's tables, which the read needs none
  // of: with more than one thread a helper builds them meanwhile, joined when the read is done.
  // No thread to be had: the first design builds them.
  runtime::Beside dictionary;
  if (run_->threads > 1)
    dictionary.Start([] {
      runtime::ThreadHeapOnHugePages();
      stepkit::Schema::merged();
    });
  if (ax_stflrd(input.c_str()) != 0) {
    LogError(model3, 0, 0, nullptr, "Error in ax_stflrd");
    std::FILE* probe = std::fopen(input.c_str(), "rb");
    const std::string reason = probe ? "not a neutral file, or a damaged one" : std::strerror(errno);
    if (probe) std::fclose(probe);
    ShowMessageLineF(STEP_MSG_ERROR, 0, "The neutral file \"%s\" cannot be read: %s", input.c_str(), reason.c_str());
    return 150;
  }
  ax_ShowMessageString(STEP_MSG_STATUS, 0, "Reading VZT file...");
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  int rc = v3_rednut();
  QueryPerformanceCounter(&end);
  timeLog.ImportVzt = _time_log_info::Seconds(start, end, frequency);
  if (rc != 0) {
    LogError(model3, 1, 0, nullptr, "Error in reading input file");
    return 501;
  }

  if (options.PmiEnabled && RunPmiOptimization(options) != 0) return 10;

  ChangeOptionsByGuxHealingSwitches(options);

  if (options.UseFileNameAsPartName) {
    int count = 0;
    GxHandle* components = nullptr;
    AxFreeGuard<GxHandle> guard(&components);
    if (v3_CollectAllComponentInModel(model3, &count, &components) == 0 && components != nullptr)
      for (int i = 0; i < count; ++i) {
        int type = 0;
        if (v3_GetComponentType(components[i], &type) != 0 || type != V3_COMPONENT_PART) continue;
        char name[ov::kTextField] = {};
        if (v3_GetComponentTargetFileName(components[i], name) != 0) continue;
        name[ov::kMaxText] = '\0';
        if (char* dot = std::strrchr(name, '.'); dot != nullptr && std::strcmp(dot, ".dummy_ext") == 0) *dot = '\0';
        v3_SetComponentName(components[i], name);
      }
  }

  ops.CreateSkinGroups();

  if (options.ExternalReference != 0) {
    std::vector<GxHandle> before = TopAssemblies(model3);
    ops.CreateOneTopAssembly(1);
    std::vector<GxHandle> after = TopAssemblies(model3);
    if (after.size() == 1 && (before.size() != 1 || before[0] != after[0])) {
      std::string base = BaseName(output);
      if (!base.empty()) v3_SetComponentName(after[0], base.c_str());
    } else if (after.empty()) {
      if (options.ExternalReference == -2) {
        ShowMessageLine(STEP_MSG_WARNING, 0,
                        "output STEP file with specified name may be invalid, please use STEP file with part name.");
      } else {
        if (options.Protocol == 1 || options.ExternalReference >= 3) options.FileVersion = 1;
        options.ExternalReference = 0;
      }
    }
  }

  if (targetSystem != nullptr) ax_GetTargetSystem(targetSystem);

  if (ops.CheckAndModifyBadTabCylSurfAll() != 0)
    ShowMessageLine(STEP_MSG_WARNING, 0, "ax_CheckAndModifyBadTabCylSurfAll");

  long result = 0;
  if (!options.AllowMirrorInstance) {
    if (ops.CopyMirrorInstance() != 0) {
      ax_ShowMessageString(STEP_MSG_ERROR, 0, "v3_CopyMirrorInstance");
      result = 521;
    }
    if (ops.MakeComponentPerOccTree() != 0) {
      ax_ShowMessageString(STEP_MSG_ERROR, 0, "v3_MakeComponentPerOccTree");
      result = 522;
    }
  }
  if (!options.ConvertInfiniteLine) ops.ConvertLineToReferenceAxisAll();

  ax_ShowMessageString(STEP_MSG_STATUS, 0, "Finished Reading VZT file");
  ax_SetTargetSystem(kStepSystemId);
  ax_SetModelProductVer(ax_GetModel(), 11, 0, 0, 5);
  return result;
}

void Pontrel::ChangeOptionsByGuxHealingSwitches(ov_TzVztToStepOpt& options) {
  int analytic = 0;
  ax_GetOrgSwitch(318, &analytic);
  if (analytic == 1) {
    options.AnalyticSurface = 255;
    options.AnalyticCurve = 31;
  }
  if (!options.FlavorForTargetSystem) return;
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  std::int32_t cadId = -1;
  if (ax_GetTargetCadIdForHealingFromHealedSwitchInfo(model3, &cadId) != 0) return;
  if (cadId == 104) {
    options.ConvertInstanceStyle = false;
    ax_ShowMessageString(STEP_MSG_INFO, 0, "Some parameter options were optimized for Creo Parametric.");
  } else if (cadId == 109) {
    options.ViewWindowConversionRule = 7;
    options.SwapMDADR = 0;
    options.ConvertInstanceStyle = false;
    ax_ShowMessageString(STEP_MSG_INFO, 0, "Some parameter options were optimized for SOLIDWORKS.");
  }
}

namespace {

// The run's last line: what the neutral file holds and where it went. Only what the model's
// structure tells is counted: the bodies were given back part by part and stay so.
void ShowWrittenModelSummary(const std::string& path) {
  constexpr int kAnnotationAttribute = 30001;
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  long parts = 0, assemblies = 0, annotations = 0, views = 0;
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  if (model3 && v3_CollectAllComponentInModel(model3, &count, &components) == 0 && components) {
    for (int i = 0; i < count; ++i) {
      int type = 0;
      if (!components[i] || v3_GetComponentType(components[i], &type) != 0) continue;
      if (type == V3_COMPONENT_PART) ++parts;
      else if (type == V3_COMPONENT_ASSEMBLY) ++assemblies;
      GxHandle representation = STEPUtil::GetComponentUsedRepresentation(components[i]);
      for (int viewType : {V3_ATTRIBUTE_CAMERA, V3_ATTRIBUTE_CAPTURE})
        views +=
            static_cast<long>(HandleList(representation, v3_GetCompRepAllAttributeOfTypeInMainOwner, viewType).size());
      // The annotations hang on the component's own root occurrence (asking the representation
      // for its first user would walk every occurrence of the model for each component).
      if (GxHandle root = STEPUtil::GetComponentRootOccurrence(components[i]))
        annotations += static_cast<long>(
            HandleList(root, v3_GetOccurrenceAllAttributeOfTypeInMainOwner, kAnnotationAttribute).size());
    }
  }
  ShowRepeatedMessageCounts();
  ShowMessageLineF(STEP_MSG_INFO, 0, "Wrote %ld parts, %ld assemblies, %ld annotations, %ld views to %s", parts,
                   assemblies, annotations, views, path.c_str());
}

}  // namespace

long Pontrel::WriteVzt(const std::string& output, const ov_TzStepToVztOpt& options) {
  const PontrelRunBinding bound(*run_);
  PontrelModelOps& ops = ActivePontrelModelOps();
  ax_ShowMessageInStatusLog("Start of writing VZT.");
  if (PontrelSettings::ConvertLayer() && PontrelSettings::DefaultLayer() >= 0)
    ShowMessageLineF(STEP_MSG_STATUS, 0, "The element without layer setting is converted to Number %ld layer.",
                     PontrelSettings::DefaultLayer());

  GxHandle model = ax_GetModel();
  char defaultExtension[258] = {};
  ax_GetFileExtension(defaultExtension);
  std::int32_t executionType = 0, orgCadId = 0, dstCadId = 0;
  ax_GetModelExecutionType(model, &executionType);
  ax_GetModelOrgCadId(model, &orgCadId);
  ax_GetModelDstCadId(model, &dstCadId);
  std::int32_t productId = ax_GetProductIDFromSystemID(orgCadId, dstCadId);

  std::string name = output;
  std::string extension = OutputExtension(output);
  if (!extension.empty()) {
    ax_SetFileExtension(extension.c_str());
    ax_SetFileExtensionForBody(extension.c_str());
  } else {
    name += defaultExtension;
    extension = defaultExtension;
  }

  ax_SetSwitch(142, 1);
  ax_SetSwitch(67, 1);
  if (ax_stflwt(name.c_str(), orgCadId, executionType, productId, 11, 0, 0) != 0) {
    GxHandle model3 = nullptr;
    v3_GetModel(model, &model3);
    LogError(model3, 5, 0, nullptr, "Error in ax_stflwt");
    ax_TerminateStatusLogFile();
    return 250;
  }
  ax_SetModelProductVer(model, 11, 0, 0, 5);

  std::string shown = STEPUtil::ConvertUtf8ToAnsi(name.c_str());
  if (_stricmp(extension.c_str(), ".qelt") == 0 && shown.size() >= 5) shown.resize(shown.size() - 5);
  ShowMessageLineF(STEP_MSG_STATUS, 0, "Writing %s ...", shown.c_str());

  if (options.WriteOldFile > 0) {
    if (options.WriteOldFileRev >= 0)
      ax_SetOldFileSwitchWithRev(options.WriteOldFile, options.WriteOldFileRev);
    else
      ax_SetOldFileSwitch(options.WriteOldFile);
  }
  if (options.MakeAssemblyFlat > 0) ops.MakeAllAssemblyFlat(options.MakeAssemblyFlat);

  GxHandle model3 = nullptr;
  v3_GetModel(model, &model3);
  {
    int count = 0;
    GxHandle* components = nullptr;
    AxFreeGuard<GxHandle> guard(&components);
    if (v3_CollectAllComponentInModel(model3, &count, &components) == 0 && components != nullptr)
      for (int i = 0; i < count; ++i)
        v3_SetComponentNativeCADSystem(components[i], PontrelSettings::NativeCadSystemText().c_str());
  }

  ax_ShowMessageInStatusLog("End of writing VZT.");
  ax_TerminateStatusLogFile();

  int rc = options.SkipGuxPreprocess ? v3_wrtall() : ax_WriteVztWithPreProcess(0);
  int closeRc = ax_CloseNeutralFiles();
  if (rc != 0 || closeRc != 0) {
    LogError(model3, 5, 0, nullptr, "Error in writing output file");
    return 601;
  }

  // Only a written file is announced as complete.
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file\n", 100, '%');
  ShowWrittenModelSummary(name);
  ax_ActivateProcessMeterMain(1);
  ax_SetProcessMeterMain(100);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(1);
  ax_SetProcessMeterSub(100);
  ax_ActivateProcessMeterSub(0);
  return 0;
}
