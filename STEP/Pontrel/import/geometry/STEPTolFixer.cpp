#include "STEPTolFixer.h"

#include "STEPUtil.h"
#include "gux.h"
#include "lumo.h"

STEPTolFixer::STEPTolFixer(const STEPUtil::UnitState& units) {
  savedModelTolerance0 = ax_GetTolByIndex(0);
  savedModelTolerance1 = ax_GetTolByIndex(1);
  savedModelTolerance2 = ax_GetTolByIndex(2);
  nfGetTol(savedKernelTolerances, &savedKernelValue);

  double scaled[3];
  STEPUtil::GetScaledTolerances(units, scaled);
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
