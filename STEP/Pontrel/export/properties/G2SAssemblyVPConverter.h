// Assembly validation properties: the number of direct children of an assembly (on its
// product definition) and the centroid of notional solids, a point (10, 10, 10) placed once by
// each child's transform (on its product_definition_shape). Children split from the assembly
// are not counted.
#pragma once

#include <vector>

#include "G2SGeometricVP.h"
#include "G2SPropertyConverter.h"
#include "G2SVPErrorHandler.h"
#include "gux_types.h"

class G2SModelStore;
class G2SUnit;

class G2SAssemblyVPConverter {
 public:
  using Entity = stepkit::Instance*;
  G2SAssemblyVPConverter(G2SModelStore* store, Entity context, bool ap214ItemFormat, bool avoidError,
                         const G2SUnit* unit);
  virtual ~G2SAssemblyVPConverter() = default;

  // Both may throw ValidationPropertyException through the error handler.
  void ConvertNumberOfChildren(GxHandle component, Entity productDefinition);
  void ConvertNotionalSolidsCentroid(GxHandle component, Entity shape);

  static bool GetChildInstances(GxHandle component, std::vector<GxHandle>& children);
  static bool IsSplitChild(GxHandle instance);
  static bool CalculateNotionalSolidsCentroid(const std::vector<GxHandle>& children, G2SVPPoint& point);
  Entity CreateNumberOfChildrenProperty(int count);
  Entity CreateNotionalSolidsCentroidProperty(const G2SVPPoint& point);

 private:
  G2SModelStore* store_;
  G2SPropertyConverter properties_;
  G2SVPErrorHandler errors_;
  const G2SUnit* unit_;
};
