// Default model operations and driver runners of Pontrel.
#include "PontrelModelOps.h"

#include <vector>

#include "AxFreeGuard.h"
#include "STEPErrorReporter.h"
#include "gux_env.h"
#include "gux_v3.h"

// The model operations of the neutral-model library are taken when the library provides
// them; they are referred to weakly so that a library without them still serves.
#if __has_include("gux_ops.h")
#include "gux_ops.h"
int v3_CreateOneTopAssembly(int mode) __attribute__((weak));
int v3_CopyMirrorInstance() __attribute__((weak));
int v3_MakeComponentPerOccTree() __attribute__((weak));
int v3_MakeAllAssemblyFlat(int mode) __attribute__((weak));
int ax_ChangeCameraAndCaptureOwnerFromModelIntoEachComponent() __attribute__((weak));
int ax_ConvertLineToReferenceAxisAll() __attribute__((weak));
int ax_ModifyPlaneSizeAll(const double* tolerances) __attribute__((weak));
int ax_CheckAndModifyBadTabCylSurfAll() __attribute__((weak));
int ov_CreateSkinGroups() __attribute__((weak));
#define PONTREL_HAVE_GUX_OPS 1
#endif

#if __has_include("STEP2GUX.h")
#include "STEP2GUX.h"
#define PONTREL_HAVE_IMPORT_DRIVER 1
#endif
#if __has_include("GUX2STEP.h") && __has_include("G2SConversionStore.h")
#include "G2SConversionStore.h"
#include "GUX2STEP.h"
#define PONTREL_HAVE_EXPORT_DRIVER 1
#endif

namespace {

GxHandle Model3() {
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  return model3;
}

// Stand-ins while the library lacks an operation: the model stays as it is, except the
// one-top-assembly step, which the export of several top components needs.
int StandInCreateOneTopAssembly(int) {
  GxHandle model3 = Model3();
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_CollectModelTopComponentOccTree(model3, &count, &trees) != 0) return 1;
  if (count < 2 || trees == nullptr) return 0;
  std::vector<GxHandle> tops(trees, trees + count);
  GxHandle assembly = nullptr, tree = nullptr, root = nullptr;
  if (v3_CreateComponent(model3, V3_COMPONENT_ASSEMBLY, &assembly) != 0) return 1;
  if (v3_CreateComponentOccTree(assembly, nullptr, &tree) != 0) return 1;
  if (v3_GetOccTreeRootOccurrence(tree, &root) != 0 || root == nullptr) return 1;
  for (GxHandle top : tops) {
    GxHandle instance = nullptr;
    if (v3_AddOccurrenceChildFromOccTree(root, top, &instance) != 0) return 1;
    v3_DetachModelOccTree(model3, top);
  }
  return v3_AttachModelOccTree(model3, tree);
}

#ifdef PONTREL_HAVE_GUX_OPS
#define PONTREL_OP(name, call, fallback) (&name != nullptr ? call : fallback)
#else
#define PONTREL_OP(name, call, fallback) (fallback)
#endif

int ModifyPlaneSizeAll(double* tolerances) { return PONTREL_OP(ax_ModifyPlaneSizeAll, ax_ModifyPlaneSizeAll(tolerances), 0); }
int ChangeCameraOwner() {
  return PONTREL_OP(ax_ChangeCameraAndCaptureOwnerFromModelIntoEachComponent,
                    ax_ChangeCameraAndCaptureOwnerFromModelIntoEachComponent(), 0);
}
int CreateSkinGroups() { return PONTREL_OP(ov_CreateSkinGroups, ov_CreateSkinGroups(), 0); }
int CreateOneTopAssembly(int mode) {
  return PONTREL_OP(v3_CreateOneTopAssembly, v3_CreateOneTopAssembly(mode), StandInCreateOneTopAssembly(mode));
}
int CheckAndModifyBadTabCylSurfAll() {
  return PONTREL_OP(ax_CheckAndModifyBadTabCylSurfAll, ax_CheckAndModifyBadTabCylSurfAll(), 0);
}
int CopyMirrorInstance() { return PONTREL_OP(v3_CopyMirrorInstance, v3_CopyMirrorInstance(), 0); }
int MakeComponentPerOccTree() { return PONTREL_OP(v3_MakeComponentPerOccTree, v3_MakeComponentPerOccTree(), 0); }
int ConvertLineToReferenceAxisAll() {
  return PONTREL_OP(ax_ConvertLineToReferenceAxisAll, ax_ConvertLineToReferenceAxisAll(), 0);
}
int MakeAllAssemblyFlat(int mode) { return PONTREL_OP(v3_MakeAllAssemblyFlat, v3_MakeAllAssemblyFlat(mode), 0); }

long RunExportDriver(const std::string& output, const ov_TzVztToStepOpt& options, _time_log_info& timeLog) {
#ifdef PONTREL_HAVE_EXPORT_DRIVER
  G2SConversionStore* store = new G2SConversionStore();
  GUX2STEP* driver = new GUX2STEP(&options, store);
  long result = driver->WriteStep(output, &timeLog);
  delete driver;
  delete store;
  return result;
#else
  (void)output;
  (void)options;
  (void)timeLog;
  ShowMessageLine(STEP_MSG_ERROR, 0, "The STEP export driver is not part of this library");
  return 1;
#endif
}

long RunImportDriver(const std::string& input, const ov_TzStepToVztOpt& options) {
#ifdef PONTREL_HAVE_IMPORT_DRIVER
  STEP2GUX driver(&options);
  return driver.ReadStep(input.c_str());
#else
  (void)input;
  (void)options;
  ShowMessageLine(STEP_MSG_ERROR, 0, "The STEP import driver is not part of this library");
  return 1;
#endif
}

long WriteStatistics(const std::string&, const ov_TzStepToVztOpt&) {
  ShowMessageLine(STEP_MSG_ERROR, 0, "CAx-IF statistics are not available in this library");
  return 1;
}

const PontrelModelOps kDefaults = {
    .ModifyPlaneSizeAll = ModifyPlaneSizeAll,
    .ChangeCameraAndCaptureOwnerFromModelIntoEachComponent = ChangeCameraOwner,
    .CreateSkinGroups = CreateSkinGroups,
    .CreateOneTopAssembly = CreateOneTopAssembly,
    .CheckAndModifyBadTabCylSurfAll = CheckAndModifyBadTabCylSurfAll,
    .CopyMirrorInstance = CopyMirrorInstance,
    .MakeComponentPerOccTree = MakeComponentPerOccTree,
    .ConvertLineToReferenceAxisAll = ConvertLineToReferenceAxisAll,
    .MakeAllAssemblyFlat = MakeAllAssemblyFlat,
    .RunExportDriver = RunExportDriver,
    .RunImportDriver = RunImportDriver,
    .WriteStatistics = WriteStatistics,
};

}  // namespace

const PontrelModelOps& DefaultPontrelModelOps() { return kDefaults; }

PontrelModelOps& ActivePontrelModelOps() {
  static PontrelModelOps ops = kDefaults;
  return ops;
}
