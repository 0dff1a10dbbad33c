// The cameras of the current neutral model, for tests of saved views. Header-only: it builds
// against the translator internals the test links.
#pragma once

#include <vector>

#include "AxFreeGuard.h"
#include "STEPUtil.h"
#include "gux.h"

namespace test_support {

// Every camera on a part's used representation or an assembly's root occurrence.
inline std::vector<GxHandle> ModelCameras() {
  std::vector<GxHandle> cameras;
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  if (v3_CollectAllComponentInModel(model3, &count, &components) != 0 || !components) return cameras;
  for (int i = 0; i < count; ++i) {
    int type = 0;
    if (!components[i] || v3_GetComponentType(components[i], &type) != 0) continue;
    int n = 0;
    GxHandle* list = nullptr;
    AxFreeGuard<GxHandle> listGuard(&list);
    if (type == V3_COMPONENT_ASSEMBLY) {
      if (GxHandle root = STEPUtil::GetComponentRootOccurrence(components[i]))
        v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, V3_ATTRIBUTE_CAMERA, &n, &list);
    } else if (GxHandle rep = STEPUtil::GetComponentUsedRepresentation(components[i])) {
      v3_GetCompRepAllAttributeOfTypeInMainOwner(rep, V3_ATTRIBUTE_CAMERA, &n, &list);
    }
    if (list) cameras.insert(cameras.end(), list, list + n);
  }
  return cameras;
}

}  // namespace test_support
