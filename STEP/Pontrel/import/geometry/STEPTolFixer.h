// Scope guard: while a curve or surface is converted, the model and the NURBS kernel work
// with the tolerances of the current representation context; the previous values come back
// when the guard goes out of scope.
#pragma once

#include "STEPUtilUnits.h"

class STEPTolFixer {
 public:
  explicit STEPTolFixer(const STEPUtil::UnitState& units);
  virtual ~STEPTolFixer();
  STEPTolFixer(const STEPTolFixer&) = delete;
  STEPTolFixer& operator=(const STEPTolFixer&) = delete;

  double savedModelTolerance0 = 0.0;
  double savedModelTolerance1 = 0.0;
  double savedModelTolerance2 = 0.0;
  double savedKernelTolerances[2] = {0.0, 0.0};
  double savedKernelValue = 0.0;
};
