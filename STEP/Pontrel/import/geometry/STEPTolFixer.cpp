#include "STEPTolFixer.h"

#include "S2GImportState.h"
#include "STEPUtil.h"
#include "gux.h"
#include "lumo.h"

STEPTolFixer::STEPTolFixer() {
  savedModelTolerance0 = ax_GetTolByIndex(0);
  savedModelTolerance1 = ax_GetTolByIndex(1);
  savedModelTolerance2 = ax_GetTolByIndex(2);
  nfGetTol(savedKernelTolerances, &savedKernelValue);

  double scaled[3];
  STEPUtil::GetScaledTolerances(S2G::Units, scaled);
  GxHandle model = ax_GetModel();
  for (int i = 0; i < 3; ++i) ax_SetModelTolerance(model, i, scaled[i]);
  double record[3] = {0.0, 0.0, 0.0};
  if (ax_GetTol(record) == 0) nfSetTol(record, record[2]);
}

STEPTolFixer::~STEPTolFixer() {
  GxHandle model = ax_GetModel();
  ax_SetModelTolerance(model, 0, savedModelTolerance0);
  ax_SetModelTolerance(model, 1, savedModelTolerance1);
  ax_SetModelTolerance(model, 2, savedModelTolerance2);
  nfSetTol(savedKernelTolerances, savedKernelValue);
}
