// Representations of a neutral-model component, as both directions look them up.
#include "AxFreeGuard.h"
#include "STEPUtil.h"
#include "gux.h"

namespace STEPUtil {

// Tries the caller's cast on the component's representations in list order and returns the first
// result that is not null, with the uncast handle in rep; when nothing matches or the list call
// fails, both are null.
GxHandle FindComponentRep(GxHandle component, GxHandle (*cast)(GxHandle), GxHandle* rep) {
  if (rep) *rep = nullptr;
  if (component == nullptr || cast == nullptr) return nullptr;
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || reps == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (reps[i] == nullptr) continue;
    if (GxHandle found = cast(reps[i])) {
      if (rep) *rep = reps[i];
      return found;
    }
  }
  return nullptr;
}

}  // namespace STEPUtil
