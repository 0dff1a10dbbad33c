#pragma once
// Helpers shared by the assembly operations: live components, configured instances and the
// row-major 4x4 transforms of the model (translation in the last column).
#include <vector>

#include "store/store.h"
#include "v3/v3_internal.h"

namespace gux::ops {

using Matrix = GxDoubles<16>;

inline double det3(const Matrix& m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

inline Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  return r;
}

inline std::vector<GxComponent*> liveComponents() {
  std::vector<GxComponent*> out;
  for (GxComponent* c : v3::root()->components)
    if (alive(c)) out.push_back(c);
  return out;
}

inline GxOccInst* configuredOf(GxOccInst* i) { return i->configured ? i->configured.p : i; }

// Instances that carry their own transform (made by placing a tree), in model order.
inline std::vector<GxOccInst*> configuredInstances() {
  std::vector<GxOccInst*> out;
  for (GxComponent* c : liveComponents())
    for (GxOccTree* t : c->trees) {
      if (!alive(t)) continue;
      for (GxOccurrence* o : t->occurrences) {
        if (!alive(o)) continue;
        for (GxOccInst* i : o->children)
          if (alive(i) && !i->configured) out.push_back(i);
      }
    }
  return out;
}

}  // namespace gux::ops
